// Frame stages 5 to 10 on the objects the App owns: acquire the surface,
// draw the 3D world at reduced resolution, compose it and draw the interface
// at full resolution, capture, present. The seams of the frame driver and of
// the dispatcher are wired here to the scene, the camera, the sound engine
// and the room clock.
#include <SDL2/SDL_video.h>

#include <cmath>
#include <cstring>

#include "app/bring_up.hpp"
#include "app/env_text.hpp"
#include "app/platform/privacy_page.hpp"
#include "app/room_clock.hpp"
#include "audio/audio_engine.hpp"
#include "base/log.hpp"
#include "data/localization.hpp"
#include "render/flat_renderer.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "render/showcase.hpp"
#include "render/text.hpp"
#include "render/world_target.hpp"
#include "scene/gpu_bridge.hpp"
#include "scene/scene.hpp"
#include "scene/showcase_draw.hpp"
#include "scene/world_overlays.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "ui/battle_hud.hpp"
#include "ui/campaign_stars.hpp"
#include "ui/library_ui.hpp"
#include "ui/localization.hpp"

namespace pel::app {

namespace {

using data::MenuScreen;
using data::ui_text::operator""_ru;

constexpr std::string_view RECONNECTING_TEXT = "Восстанавливаем связь. Бой подождёт."_ru;
constexpr std::string_view PEER_PAUSED_TEXT = "Друг открыл меню. Матч на паузе."_ru;
constexpr std::string_view SAVE_FAILED_TEXT = "Не удалось сохранить прогресс. Проверьте свободное место."_ru;
constexpr render::Rgba BANNER_COLOUR{0.04F, 0.13F, 0.18F, 0.92F};
constexpr render::Rgba BANNER_TEXT_COLOUR{1.0F, 0.85F, 0.45F, 1.0F};
constexpr render::Rgba SAVE_PANEL_COLOUR{0.035F, 0.11F, 0.16F, 0.86F};
constexpr render::Rgba CUTOUT_COLOUR{0, 0, 0, 1};

std::array<float, 16> multiply(const std::array<float, 16>& a, const std::array<float, 16>& b) {
  std::array<float, 16> out{};
  for (int c = 0; c < 4; ++c) {
    for (int r = 0; r < 4; ++r) {
      float v = 0;
      for (int k = 0; k < 4; ++k) v += a[k * 4 + r] * b[c * 4 + k];
      out[c * 4 + r] = v;
    }
  }
  return out;
}

render::RoomLighting lighting_of(const RoomLight& light) {
  render::RoomLighting out{};
  static_assert(sizeof(out) == sizeof(light));
  std::memcpy(&out, &light, sizeof out);
  return out;
}

// Text fitted and centred in a box, at most at `size`.
void fitted_text(render::FlatBatch& batch, std::string_view text, float size, const render::PixelRect& box, float W, float H,
                 const render::Rgba& colour) {
  render::FittedText fit = render::fit_text(text, size, box.x, box.y, box.w, box.h);
  batch.text(text, fit.pen_x, fit.pen_y, fit.size, W, H, colour);
}

// The surface exactly the play area, showing the campaign house without a match.
bool world_skipped(const App& app) {
  bool house = app.screen == MenuScreen::Campaign || app.screen == MenuScreen::Mission;
  return house && !app.match_running && app.gpu->surface_width() == app.layout.play_width() &&
         app.gpu->surface_height() == app.layout.height;
}

capture::RenderCounters draw_world(App& app) {
  render::GpuContext& gpu = *app.gpu;
  render::MeshRenderer& meshes = *app.meshes;
  app.world_skipped = world_skipped(app);
  if (app.world_skipped) {
    meshes.reserve_instances(0);
    meshes.upload_instances();
    return {};
  }
  scene::Scene& sc = *app.scene;
  const sim::SimView* view = app.match_running && app.render_view ? &*app.render_view : nullptr;
  std::uint64_t count = scene::count_instances(sc, app.match_running ? view : nullptr);
  meshes.reserve_instances(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX)));

  std::array<float, 16> vp = multiply(
      play_area_transform(gpu.surface_width(), gpu.surface_height(), app.layout.play_width()), app.camera.view_proj);
  auto [eye_dir, up] = render::Camera::orientation(app.camera.yaw);
  meshes.write_view(vp, eye_dir);

  // The overlays are built before the pass so their upload precedes it.
  scene::RenderFlags flags = scene::render_flags(gpu);
  app.world_batch.clear();
  if (view && flags.world_fx) {
    render::FlatView fv = scene::flat_view(app.camera, static_cast<float>(app.layout.height));
    fv.view_proj = vp;
    bool highlight = app.rally_mode || app.slot_selected;
    std::uint8_t slot = app.slot_selected ? app.selected_slot : app.rally_slot;
    scene::draw_world_overlays(sc, app.world_batch, fv, *view, highlight, slot, app.local_side);
  }
  std::uint32_t overlay_vertices = app.flat->upload(true, app.world_batch);

  scene::RendererSink sink(meshes);
  scene::CameraView volume(app.camera);
  // The still room comes from its own picture, drawn again only when the
  // camera, the light or the arena has changed.
  bool room_shown = flags.room && (!app.match_running || view);
  if (room_shown) {
    bool far = scene::room_far_view(sc, volume, app.match_running);
    render::StillLayerKey key;
    key.view_proj = vp;
    key.eye = eye_dir;
    static_assert(sizeof(key.light) == sizeof(render::RoomLighting));
    std::memcpy(key.light.data(), &gpu.light(), sizeof key.light);
    key.room_revision = sc.room_revision;
    key.carpet = gpu.material.carpet;
    key.far_view = far;
    if (app.world->begin_still_pass(gpu, key)) {
      scene::push_room_parts(sc, far, sink, true, scene::RoomLayer::Still);
      meshes.upload_instances();
      gpu.device().end_pass();
    }
    flags.room_layer = scene::RoomLayer::Moving;
  }
  // The draws are recorded and their instances written before the pass
  // begins: its first command copies the still picture, which the write
  // would otherwise wait for.
  if (app.match_running) {
    if (view) scene::compose_battle(sc, sink, volume, *view, flags);
  } else {
    scene::compose_room(sc, sink, flags.room, flags.room_layer);
  }
  meshes.write_instances();
  app.world->begin_main_pass(gpu, room_shown);
  meshes.upload_instances();
  app.flat->draw(true, 0, overlay_vertices);
  gpu.device().end_pass();
  const render::RenderCounters& c = meshes.counters();
  capture::RenderCounters counters{c.draw_calls, c.instances, c.triangles, c.uploaded_bytes};
  app.compose_pending = true;
  return counters;
}

}  // namespace

std::vector<ui::SlotMarker> slot_targets(const App& app, const sim::SimView& view, float w, float H) {
  constexpr float LIFT = 0.3F;
  constexpr float ACROSS = 0.38F;
  constexpr float MIN_RADIUS = 18.0F;
  std::array<float, 2> band = app.layout.battle_band();
  auto to_pixels = [&](float x, float y) -> std::optional<std::array<float, 2>> {
    const render::Mat4f& m = app.camera.view_proj;
    float cx = m[0] * x + m[4] * y + m[8] * LIFT + m[12];
    float cy = m[1] * x + m[5] * y + m[9] * LIFT + m[13];
    float cw = m[3] * x + m[7] * y + m[11] * LIFT + m[15];
    if (!(std::abs(cw) > 1e-6F)) return std::nullopt;
    return std::array<float, 2>{(0.5F + 0.5F * cx / cw) * w, (0.5F - 0.5F * cy / cw) * H};
  };
  std::vector<ui::SlotMarker> out;
  const sim::Field& field = sim::field_of_level(std::min<std::uint8_t>(view.arena, 10));
  for (std::uint8_t side = 0; side < 2; ++side) {
    const std::vector<sim::Vec2>& row = field.slots[side];
    for (std::size_t i = 0; i < row.size(); ++i) {
      auto x = static_cast<float>(row[i][0]);
      auto y = static_cast<float>(row[i][1]);
      std::optional<std::array<float, 2>> p = to_pixels(x, y);
      std::optional<std::array<float, 2>> q = to_pixels(x + ACROSS, y);
      if (!p || !q) continue;
      float r = std::max(std::abs((*q)[0] - (*p)[0]), MIN_RADIUS);
      float px = (*p)[0];
      float py = (*p)[1];
      if (!(px >= r && px <= w - r && py >= band[0] + r && py <= band[1] - r)) continue;
      out.push_back({px, py, static_cast<std::uint8_t>(side * 16 + i), r});
    }
  }
  return out;
}

namespace {

// The encyclopedia's model shown this frame, if any.
std::optional<render::ShowcaseSubject> showcase_subject(const App& app) {
  if (app.screen != MenuScreen::Library) return std::nullopt;
  return app.library.showcase_subject();
}

// The encyclopedia's model over the interface, in the preview the page just
// laid out.
void draw_showcase(App& app) {
  std::optional<render::ShowcaseSubject> subject = showcase_subject(app);
  if (!subject) return;
  if (!app.showcase) app.showcase = std::make_unique<render::Showcase>(*app.gpu);
  render::PlayRect play{static_cast<std::int32_t>(app.layout.left_offset()), 0, app.layout.play_width(),
                        app.layout.height};
  std::optional<scene::ShowcaseReport> report =
      scene::render_showcase(*app.showcase, *app.gpu, *app.scene, *subject, app.library.showcase_view(), play);
  if (!report) return;
  std::string json = report->json();
  // Once per model shown, not per frame.
  bool same = app.showcase_report && app.showcase_report->starts_with(R"x({"model":")x" + report->model + '"');
  if (!same) base::logger("pelmark::gpu")->info("Витрина библиотеки: {}, треугольников {}", report->model, report->triangles);
  app.showcase_report = std::move(json);
}

// A networked match's banner: a panel with its text fitted in the middle.
void banner(App& app, std::string_view text, float s, float w, float H) {
  app.ui_batch.panel(24 * s, 110 * s, w - 48 * s, 64 * s, 16 * s, w, H, BANNER_COLOUR);
  fitted_text(app.ui_batch, ui::translate(text), 2 * s, {36 * s, 122 * s, w - 72 * s, 40 * s}, w, H,
              BANNER_TEXT_COLOUR);
}

void draw_ui(App& app) {
  render::GpuContext& gpu = *app.gpu;
  float w = static_cast<float>(app.layout.play_width());
  float H = static_cast<float>(app.layout.height);
  float s = app.layout.unit();
  render::FlatBatch& batch = app.ui_batch;
  batch.clear();
  batch.glass_panels = app.effective_quality_level == 1 ? 0 : 1;

  // Every screen fills the button list anew; the next press is tested against it.
  app.hud.buttons.clear();
  std::vector<render::PixelRect> blocked;
  for (const Rect& r : app.layout.play_cutouts()) blocked.push_back({r.x, r.y, r.w, r.h});
  if (app.match_running && app.screen != MenuScreen::Library && app.views.view) {
    const sim::SimView& view = *app.views.view;
    std::vector<ui::SlotMarker> markers = slot_targets(app, view, w, H);
    const sim::TowerView* selected = nullptr;
    if (app.slot_selected) {
      for (const sim::TowerView& t : view.towers) {
        if (t.slot == app.selected_slot && t.side == app.local_side) selected = &t;
      }
    }
    ui::draw_battle_hud(app.hud, app.sling_aim, app.rally_mode, batch, view, w, H, app.pending_build_kind,
                        app.build_menu_open, selected, app.slot_selected, app.selected_slot, markers, app.local_side,
                        blocked, app.settings.formation);
  }
  app.draw_menus(batch, app.effective_quality_level);
  if (app.screen == MenuScreen::Closed) ui::draw_library_shortcut(app.hud, batch, w, H, blocked);
  if (app.screen == MenuScreen::Library)
    ui::draw_library_ui(app.hud.buttons, batch, app.library, w, H, blocked, app.match_running);
  app.draw_planner(batch);

  if (app.net_running && app.screen == MenuScreen::Closed) {
    if (app.link_metrics.reconnecting) {
      banner(app, RECONNECTING_TEXT, s, w, H);
    } else if (app.paused[app.local_side == 0 ? 1 : 0]) {
      banner(app, PEER_PAUSED_TEXT, s, w, H);
    }
  }
  std::vector<Rect> cutouts = app.layout.play_cutouts();
  if (env_text("PEL_TEST_CUTOUT")) {
    for (const Rect& r : cutouts) batch.rounded_rect(r.x, r.y, r.w, r.h, std::min(r.w, r.h) / 2, w, H, CUTOUT_COLOUR);
  }
  if (save_failed()) {
    // Under the lowest cut-out that reaches the top of the play area.
    float top = 8 * s;
    for (const Rect& r : cutouts) {
      if (r.y < top + 58 * s) top = std::max(top, r.y + r.h + 4 * s);
    }
    float x = 12 * s;
    batch.panel(x, top, w - 2 * x, 58 * s, 28 * s, w, H, SAVE_PANEL_COLOUR);
    fitted_text(batch, ui::translate(SAVE_FAILED_TEXT), 2 * s, {x + 20 * s, top + 9 * s, w - 2 * x - 40 * s, 40 * s},
                w, H, BANNER_TEXT_COLOUR);
  }

  std::uint32_t vertices = app.flat->upload(false, batch);
  if (app.compose_pending) {
    app.compose_pending = false;
    app.world->compose(gpu, app.frame_target, app.world->colour);
  }
  render::begin_ui_pass(gpu, app.frame_target, app.layout.left_offset(), app.layout.play_width(), app.world_skipped);
  app.flat->draw(false, 0, vertices);
  gpu.device().end_pass();
  draw_showcase(app);
}

}  // namespace

void wire_client(App& app) {
  ClientHooks& h = app.hooks;
  h.weak_gpu = app.gpu->weak_gpu;

  // Sound; none until the engine made beside the first frame is in.
  h.stop_all_sound = [&app] {
    if (app.audio) app.audio->stop_all();
  };
  h.apply_sound_settings = [&app](const Settings& s) {
    if (app.audio) app.audio->apply_settings({s.master, s.music, s.sfx, s.voices, s.language});
  };
  h.play_effect = [&app](std::string_view name, float gain) {
    if (app.audio) app.audio->play_effect(name, gain);
  };
  h.set_sound_paused = [&app](bool paused) {
    if (!app.audio) return;
    if (paused) {
      app.audio->suspend();
    } else {
      app.audio->resume();
    }
  };
  h.set_listener_distance = [&app](float d) {
    if (app.audio) app.audio->set_cat_distance(d);
  };
  h.update_ambience = [&app](float step, bool running, bool quiet, std::uint8_t side) {
    if (app.audio) app.audio->update_ambience(step, running, quiet, side);
  };
  // A snapshot's events: the scene first, then the sound.
  h.on_snapshot = [&app](const sim::SimView& snapshot, std::uint8_t side) {
    scene::apply_sim_events(*app.scene, snapshot);
    if (app.audio) app.audio->on_sim_frame(snapshot, side);
  };

  // Scene.
  h.load_room_meshes = [&app](std::uint8_t level) {
    scene::RendererUploader uploader(app.gpu->device());
    scene::load_room_meshes(*app.scene, uploader, level);
  };
  h.nudge_room_toy = [&app](std::uint8_t toy, std::array<float, 2> p) {
    scene::nudge_room_toy(*app.scene, toy, p[0], p[1]);
  };
  h.advance_world = [](App& a, float step) { scene::advance_scene(*a.scene, step); };
  h.extra_goal_met = [](const sim::SimView& v) { return ui::extra_goal_met(v); };
  h.set_clock_hands = [&app](const std::array<float, 3>& hands) {
    // The frame gives second, minute, hour; the clock model takes them the other way round.
    app.scene->clock_angles = {hands[2], hands[1], hands[0]};
  };

  // Taps through the camera: the ground and the ray under a play-area point,
  // the toy there, and where the view's centre lies.
  h.ground_point = [&app](Vec2 pos) -> std::optional<std::array<float, 3>> {
    return app.camera.ground_point(pos[0], pos[1]);
  };
  h.screen_ray = [&app](Vec2 pos) -> std::optional<std::array<std::array<float, 3>, 2>> {
    auto [origin, direction] = app.camera.screen_ray(pos[0], pos[1]);
    return std::array<std::array<float, 3>, 2>{origin, direction};
  };
  h.pick_room_toy = [&app](Vec2 pos) { return scene::pick_room_toy(*app.scene, app.camera, pos[0], pos[1]); };
  h.room_toy = [&app](std::uint8_t id) -> std::optional<std::array<float, 3>> {
    for (const scene::RoomToy& toy : app.scene->room_toys) {
      if ((toy.id & 0xFF) == id) return std::array<float, 3>{toy.position[0], toy.position[1], toy.radius};
    }
    return std::nullopt;
  };
  h.camera_target_on_screen = [&app]() -> Vec2 {
    render::Vec3 c = app.camera.project(app.camera.target);
    return {c[0], c[1]};
  };
  h.reset_view = [&app] { app.camera.reset_view(); };

  // The window and the platform.
  h.set_window_title = [&app](const std::string& title) {
    if (app.gpu->window) SDL_SetWindowTitle(app.gpu->window, title.c_str());
  };
  h.open_privacy_page = [](data::Language language) { return platform::open_privacy_page(language); };
  h.set_network_location = [&app](bool allowed) { app.room_clock->set_network_location(allowed); };

  // Camera.
  h.reset_camera = [&app] { app.camera.start_intro(); };
  h.pan_camera = [&app](std::array<float, 2> d, float zoom, std::array<float, 2> anchor) {
    app.camera.pan_zoom(d[0], d[1], zoom, anchor[0], anchor[1]);
  };
  h.update_camera = [&app](float step) { app.camera.update(step); };
  h.listener_distance = [&app](const std::array<float, 3>& p) { return app.camera.listener_distance(p); };

  // Room clock: its light goes to the lit pipelines every frame.
  h.poll_room_clock = [&app](float step) {
    app.room_clock->poll(step);
    app.gpu->write_light(lighting_of(app.room_clock->light()));
  };
  h.room_clock_seconds = [&app]() -> std::optional<double> { return app.room_clock->local_time_of_day(); };

  // The frame's quality: scene, glass panels, 3D target and its backdrop.
  h.set_quality = [](App& a, std::uint8_t q) {
    a.effective_quality_level = q;
    a.scene->quality = q;
    a.ui_batch.glass_panels = q == 1 ? 0 : 1;
    if (a.world->resize(*a.gpu, q) || !a.flat->backdrop_set()) a.flat->set_backdrop(a.world->colour);
  };

  // Stages 5 to 10.
  h.acquire_surface = [](App& a) {
    // The showcase draws with a depth of its own, which the window's own
    // framebuffer cannot take: those frames go through the surface.
    a.gpu->window_frames = !showcase_subject(a).has_value();
    std::optional<render::Handle> target = a.gpu->acquire();
    if (!target) return false;
    a.frame_target = *target;
    return true;
  };
  h.draw_world = [](App& a) { return draw_world(a); };
  h.draw_ui = [](App& a) { draw_ui(a); };
  h.write_capture = [](App& a) { a.write_capture(); };
  h.present = [](App& a) { a.gpu->present(); };

  // The surface follows the window; the camera follows the play area.
  h.resize_surface = [](App& a, std::uint32_t w, std::uint32_t height) {
    a.gpu->surface.resize(w, height);
    a.camera.resize(static_cast<float>(a.layout.play_width()), static_cast<float>(std::max(height, 1U)));
    a.camera.window_aspect =
        std::max(static_cast<float>(w) / static_cast<float>(std::max(height, 1U)), a.camera.aspect);
    a.camera.refit();
  };
  h.recreate_surface = [](App& a) { a.gpu->surface.recreate(); };
}

}  // namespace pel::app
