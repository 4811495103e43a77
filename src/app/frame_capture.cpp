// The capture of one presented frame: read back, PNG, and the document
// beside it carrying every command-bus answer since the previous capture.
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>

#include "base/json.hpp"

#include "app/app.hpp"
#include "app/room_clock.hpp"
#include "app/settings.hpp"
#include "data/localization.hpp"
#include "base/log.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "scene/scene.hpp"

namespace pel::app {

namespace {

capture::CaptureFacts facts_of(App& app, std::uint32_t width, std::uint32_t height) {
  capture::CaptureFacts f;
  f.alive_s = app.process.clock;
  f.camera_eye = app.client.camera.eye;
  f.camera_target = app.client.camera.target;
  f.width = width;
  f.height = height;
  if (app.client.room_clock) f.local_environment = base::json::write(app.client.room_clock->report_json());
  if (app.client.meshes) {
    const render::RenderCounters& c = app.client.meshes->counters();
    f.render = {c.draw_calls, c.instances, c.triangles, c.uploaded_bytes};
  }
  f.seed = app.match.seed;
  if (const std::optional<sim::SimView>& view = app.match.views.view) {
    f.coins = view->coins;
    std::vector<std::array<std::uint32_t, 3>> towers;
    towers.reserve(view->towers.size());
    for (const sim::TowerView& t : view->towers) towers.push_back({t.side, t.slot, t.level});
    f.towers = std::move(towers);
    std::vector<std::string> units;
    units.reserve(view->units.size());
    for (const sim::UnitView& u : view->units) {
      units.emplace_back(capture::unit_kind_name(static_cast<std::uint8_t>(u.kind)));
    }
    f.units = std::move(units);
  }
  f.viewport = capture::play_viewport(app.process.layout.width, app.process.layout.height, app.process.layout.aspect_override);
  if (app.client.scene) {
    f.visual_effects = {app.client.scene->debris.drops.size(), app.client.scene->projectile_visuals.size(),
                        app.client.scene->effects.size()};
    // The children and the cat draw beside the meshes.
    const scene::Scene& sc = *app.client.scene;
    f.render.draw_calls += sc.figure_draw_calls;
    f.render.instances += sc.figure_draw_calls;
    f.render.triangles += sc.figure_triangles;
    f.figures = scene::skin_render_report_json(sc.children);
    f.cat = scene::cat_render_json(sc.cat);
  }
  return f;
}

using data::ui_text::operator""_ru;
constexpr std::string_view PICTURE_SAVED_TEXT = "Снимок сохранён: {}"_ru;
constexpr std::string_view PICTURE_FAILED_TEXT = "Не удалось сохранить снимок: {}"_ru;

// A new file in the pictures folder beside the settings (the current
// folder's when there is none), named for the local time.
std::string player_picture_path() {
  std::optional<std::filesystem::path> settings = settings_path();
  std::filesystem::path folder =
      (settings ? settings->parent_path() : std::filesystem::path(".")) / capture::PICTURES_FOLDER;
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return capture::fresh_picture_path(folder, local);
}

}  // namespace

void App::arm_player_picture() {
  // A capture already armed or a path already named keeps its own file.
  if (!scripted.bus.capture_armed && !scripted.bus.shot_path) scripted.bus.player_picture = true;
  scripted.bus.capture_armed = true;
}

void App::write_capture() {
  auto log = base::logger("pelmark");
  if (!client.gpu) {
    log->warn("СКРИНШОТ: маппинг не удался");
    return;
  }
  std::uint32_t w = client.gpu->surface_width();
  std::uint32_t h = client.gpu->surface_height();
  std::vector<std::uint8_t> pixels = client.gpu->device().read_pixels(frame.target ? frame.target : client.gpu->surface_target, 0,
                                                               0, w, h);
  if (pixels.size() != std::size_t{w} * h * 4) {
    log->warn("СКРИНШОТ: маппинг не удался");
    return;
  }
  // The surface keeps alpha from blending; the picture is opaque.
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  const bool player = std::exchange(scripted.bus.player_picture, false) && !scripted.bus.shot_path;
  std::string path = player ? player_picture_path()
                            : scripted.bus.shot_path.value_or(std::string(capture::DEFAULT_SHOT_PATH));
  bool ok = capture::write_png(path, w, h, pixels);
  scripted.bus.observations.push_back(capture::ScreenshotAnswer{path, ok});
  if (player) {
    // The player is told where the picture went, in the interface's language.
    const data::Language language = process.settings.language;
    if (ok) {
      log->info("{}", data::translate_template(language, PICTURE_SAVED_TEXT, {path}));
    } else {
      log->error("{}", data::translate_template(language, PICTURE_FAILED_TEXT, {path}));
    }
  } else if (ok) {
    log->info("СКРИНШОТ: {}", path);
  } else {
    log->error("Не удалось сохранить кадр: {}", path);
  }
  capture::CaptureFacts facts = facts_of(*this, w, h);
  facts.observations = std::exchange(scripted.bus.observations, {});
  // An empty path names no file, so there is nothing to put a document beside.
  if (!path.empty()) capture::write_text(capture::document_path(path), capture::capture_document(std::move(facts)));
  scripted.bus.shot_path.reset();
}

}  // namespace pel::app
