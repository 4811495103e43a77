// The client's start in its fixed order. Later steps rely on it: the scene is
// built once both renderers exist, the settings are read only after the
// scene, the title is translated once the settings set the language, and the
// 3D target is made at the quality the settings and the GPU class give.
#include "app/bring_up.hpp"

#include <SDL2/SDL_thread.h>
#include <SDL2/SDL_video.h>

#include <chrono>
#include <future>

#include "app/env_text.hpp"
#include "app/frame.hpp"
#include "app/room_clock.hpp"
#include "audio/audio_engine.hpp"
#include "audio/voices.hpp"
#include "base/assets.hpp"
#include "base/log.hpp"
#include "data/localization.hpp"
#include "gates/script_catalogue.hpp"
#include "render/flat_renderer.hpp"
#include "render/gpu_context.hpp"
#include "render/material_texture.hpp"
#include "render/mesh_renderer.hpp"
#include "render/world_target.hpp"
#include "scene/gpu_bridge.hpp"
#include "scene/scene.hpp"
#include "ui/localization.hpp"
#include "ui/menu_pages.hpp"

namespace pel::app {

namespace {

using data::ui_text::operator""_ru;

constexpr std::string_view GAME_TITLE = "Пелмарки"_ru;
constexpr std::string_view DEFAULT_GATE_DIR = "works/screenshots/bustest";

std::optional<std::string_view> view_of(const std::optional<std::string>& text) {
  return text ? std::optional<std::string_view>(*text) : std::nullopt;
}

// Logs at debug level how long each step of the start took.
class StepTimer {
 public:
  void done(std::string_view step) {
    auto now = std::chrono::steady_clock::now();
    base::logger("pelmark::app")->debug("запуск: {} {:.1f} мс", step,
                                        std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

}  // namespace

std::string gate_dir_from(std::optional<std::string_view> text) {
  return text ? std::string(*text) : std::string(DEFAULT_GATE_DIR);
}

bool match_wanted(std::optional<std::string_view> pel_match, bool gate_script) {
  return !gate_script && pel_match == "1";
}

std::vector<data::UiAction> start_actions(std::optional<std::string_view> text) {
  std::vector<data::UiAction> out;
  if (!text) return out;
  std::string_view rest = *text;
  while (!rest.empty()) {
    std::size_t start = rest.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    std::string_view word = rest.substr(0, rest.find_first_of(" \t\n"));
    rest.remove_prefix(word.size());
    if (std::optional<data::UiAction> action = data::parse_ui_action(word)) {
      out.push_back(*action);
    } else {
      base::logger("pelmark::app")->warn("PEL_SHOT_ACTIONS: нет такого действия: {}", word);
    }
  }
  return out;
}

std::array<float, 16> play_area_transform(std::uint32_t surface_width, std::uint32_t surface_height,
                                          std::uint32_t play_width) {
  float W = static_cast<float>(std::max(surface_width, 1U));
  float H = static_cast<float>(std::max(surface_height, 1U));
  std::uint32_t w = std::min(std::max(play_width, 1U), std::max(surface_width, 1U));
  std::uint32_t spare = std::max(surface_width, 1U) - w;
  float sx = static_cast<float>(w) / W;
  float ox = (static_cast<float>(w) + static_cast<float>(spare - spare % 2)) / W - 1.0F;
  float sy = H / H;
  float oy = 1.0F - sy;
  return {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, ox, oy, 0, 1};
}

StartWork begin_start_work() {
  StartWork w;
  w.figures = std::async(std::launch::async, [] { return scene::prepare_figure_assets(); });
  w.fibre = std::async(std::launch::async, [] {
    return render::prepare_chain(base::asset_bytes(render::ROAD_FIBRE_ASSET), render::MATERIAL_SIZE_CAP,
                                 render::FIBRE_FORMAT);
  });
  w.scene = std::async(std::launch::async, [] { return scene::prepare_scene(); });
  return w;
}

std::unique_ptr<App> bring_up(std::unique_ptr<render::GpuContext> gpu, std::uint32_t width_px,
                              std::uint32_t height_px, double scale, audio::AudioOutput sound_output,
                              StartWork early) {
  StepTimer timer;
  if (std::optional<double> age = capture::process_age_ms()) {
    base::logger("pelmark::app")->debug("запуск: процесс живёт {:.0f} мс", *age);
  }
  // 1. Screen layout and the play area.
  ScreenLayout layout = ScreenLayout::from_window(width_px, height_px, scale);
  float play_w = static_cast<float>(layout.play_width());
  float window_h = static_cast<float>(std::max(layout.height, 1U));
  // 2. The camera, widened to the surface when that is wider.
  render::Camera camera(play_w, window_h);
  if (gpu) {
    float surface_aspect =
        static_cast<float>(gpu->surface_width()) / static_cast<float>(std::max(gpu->surface_height(), 1U));
    camera.window_aspect = std::max(camera.window_aspect, surface_aspect);
    camera.refit();
  }
  // The home screen shows the room as every return to it does once the
  // intro is over, not the whole room with bands above and below it.
  camera.show_field();
  // The settings before the renderers: the glyphs the device holds follow the language.
  Settings settings = load_settings();
  // 3, 4. Both renderers, then the scene on them.
  std::unique_ptr<render::MeshRenderer> meshes;
  std::unique_ptr<render::FlatRenderer> flat;
  std::unique_ptr<scene::Scene> built;
  if (gpu) {
    // The carpet, the start's largest picture, is decoded beside the rest of
    // the start and the first frames.
    meshes = std::make_unique<render::MeshRenderer>(*gpu, render::MeshRenderer::Material::CarpetBeside,
                                                    early.fibre.valid() ? early.fibre.get() : render::PreparedChain{});
    timer.done("MeshRenderer");
    flat = std::make_unique<render::FlatRenderer>(*gpu, ui::glyph_choice(settings.language));
    timer.done("FlatRenderer");
    if (early.scene.valid()) {
      scene::PreparedScene prepared = early.scene.get();
      prepared.uploads->finish(gpu->meshes());
      built = std::make_unique<scene::Scene>(std::move(prepared.scene));
    } else {
      scene::RendererUploader uploader(gpu->meshes());
      built = std::make_unique<scene::Scene>(scene::build_scene(uploader, scene::FigureLoad::Later));
    }
    timer.done("build_scene");
    scene::attach_figures(*built, *gpu,
                          early.figures.valid() ? early.figures.get()
                                          : scene::prepare_figure_assets(render::material_size_cap(*gpu)));
    timer.done("figures");
  }
  // 5, 6. The room clock with the settings' location permission.
  auto room_clock = std::make_unique<RoomClock>(settings.network_location);
  timer.done("settings, RoomClock");
  // 7. The interface language and the window title in it.
  ui::set_current_language(static_cast<std::uint8_t>(settings.language));
  std::string title(data::translate(settings.language, GAME_TITLE));
  if (gpu && gpu->window) SDL_SetWindowTitle(gpu->window, title.c_str());
  // 8, 9. The effective quality, for the scene and the 3D target.
  bool weak = gpu && gpu->weak_gpu;
  std::uint8_t quality = effective_quality(static_cast<std::uint8_t>(settings.quality), weak);
  std::unique_ptr<render::WorldTarget> world;
  if (gpu) {
    built->quality = quality;
    world = std::make_unique<render::WorldTarget>(*gpu, quality);
  }
  timer.done("WorldTarget");
  // 10. Sound, with the commentators in the settings' language. A device
  // that does not open leaves the game silent, never stopped. Synthesising
  // the effect bank takes a good part of the start, and nothing sounds in
  // the first frame: it is made beside it on a thread of its own.
  std::future<std::unique_ptr<audio::AudioEngine>> sound;
  if (gpu) {
    sound = std::async(std::launch::async, [wanted = audio_settings_of(settings), sound_output] {
      auto engine = std::make_unique<audio::AudioEngine>(wanted, sound_output);
      engine->attach_voices(std::make_unique<audio::Voices>(wanted.language));
      // SDL frees its per-thread data (the error text of opening the
      // device) only for threads it started itself.
      SDL_TLSCleanup();
      return engine;
    });
  }
  timer.done("AudioEngine started");

  auto app = std::make_unique<App>(std::move(layout), std::move(settings));
  app->client.gpu = std::move(gpu);
  app->client.meshes = std::move(meshes);
  app->client.flat = std::move(flat);
  app->client.scene = std::move(built);
  app->client.world = std::move(world);
  app->client.audio_pending = std::move(sound);
  app->client.room_clock = std::move(room_clock);
  app->client.camera = camera;
  app->frame.effective_quality = quality;
  app->process.window_title = std::move(title);
  // 11. The exit watchdog.
  app->scripted.exit_after = parse_exit_after(view_of(env_text("PEL_EXIT_AFTER")));
  // 12. Where scripted runs keep their frames, 13. the script PEL_BUSTEST names.
  app->scripted.gate_dir = gate_dir_from(view_of(env_text("PEL_GATE_DIR")));
  app->scripted.gate_script = gates::select_script(view_of(env_text("PEL_BUSTEST")), app->scripted.gate_dir);
  if (std::optional<std::string> name = env_text("PEL_BUSTEST")) app->scripted.wall_clock = gates::plays_on_server_clock(*name);
  app->scripted.campaign_gate = gates::CampaignGate::from_env();
  // 14. A match at once for PEL_MATCH=1 when no script runs.
  if (match_wanted(view_of(env_text("PEL_MATCH")), app->scripted.gate_script.has_value())) {
    app->push_command(SimCommand::StartMatch{test_seed_from_clock()}, OrderSource::System);
  }
  for (const data::UiAction& action : start_actions(view_of(env_text("PEL_SHOT_ACTIONS")))) {
    app->push_command(SimCommand::Ui{action}, OrderSource::System);
  }
  // 15. Frame statistics.
  app->process.frame_stats = capture::FrameStats::from_env();
  // Layers a performance run leaves out, by name (PEL_DRAW_SKIP=overlays,glass).
  if (std::optional<std::string> skip = env_text("PEL_DRAW_SKIP"); skip && app->process.frame_stats.recording()) {
    auto named = [&](std::string_view name) { return skip->find(name) != std::string::npos; };
    app->frame.draw_skip = {named("overlays"), named("glass"), named("battle"), named("ui")};
  }
  // 17. The two flat lists, glass panels.
  app->frame.ui_batch.glass_panels = 1;
  app->frame.world_batch.glass_panels = 1;
  app->frame.ui_batch.vertices.reserve(render::FlatBatch::INITIAL_VERTICES);
  app->frame.world_batch.vertices.reserve(render::FlatBatch::INITIAL_VERTICES);
  if (app->client.gpu) {
    app->presentation = make_gl_presentation(*app);
    app->sound = make_engine_sound(*app);
    app->platform = make_desktop_platform(*app);
  }
  timer.done("App");
  if (std::optional<double> age = capture::process_age_ms()) {
    base::logger("pelmark::app")->debug("запуск: процесс живёт {:.0f} мс", *age);
  }
  app->process.last_frame_at = App::Clock::now();
  return app;
}

}  // namespace pel::app
