// Frame stages 5 to 10 on the client objects the App owns: acquire the
// surface, draw the 3D world at reduced resolution, compose it and draw the
// interface at full resolution, capture, present; and the presentation seam
// on the GPU, the camera and the scene.
#include <chrono>
#include <cmath>

#include <fmt/format.h>

#include "app/bring_up.hpp"
#include "app/env_text.hpp"
#include "base/assets.hpp"
#include "base/json.hpp"
#include "base/log.hpp"
#include "data/localization.hpp"
#include "data/mesh.hpp"
#include "render/flat_renderer.hpp"
#include "render/material_texture.hpp"
#include "render/gl_device.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "render/mesh_store.hpp"
#include "render/showcase.hpp"
#include "render/world_target.hpp"
#include "scene/gpu_bridge.hpp"
#include "scene/scene.hpp"
#include "scene/showcase_draw.hpp"
#include "scene/world_overlays.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "ui/banners.hpp"
#include "ui/battle_hud.hpp"
#include "ui/house_map.hpp"
#include "ui/library_ui.hpp"
#include "ui/menu_pages.hpp"

namespace pel::app {

namespace {

using data::MenuScreen;
constexpr render::Rgba CUTOUT_COLOUR{0, 0, 0, 1};
// Stored ready to upload by tools/housegen: opening the house decodes nothing.
constexpr std::string_view HOUSE_ATLAS = "ui/house_atlas.rgba";

// A report another part gives as text; building the document never fails,
// so text that does not read is null.
nlohmann::json parsed_report(const std::string& text) {
  try {
    return base::json::parse(text);
  } catch (const base::json::Error&) {
    return nullptr;
  }
}

// The surface exactly the play area, showing the campaign house without a match.
bool world_skipped(const App& app) {
  bool house = data::is_house_screen(app.menus.screen);
  return house && !app.match.running && app.client.gpu->surface_width() == app.process.layout.play_width() &&
         app.client.gpu->surface_height() == app.process.layout.height;
}

capture::RenderCounters draw_world_pass(App& app) {
  render::GpuContext& gpu = *app.client.gpu;
  render::MeshRenderer& meshes = *app.client.meshes;
  app.frame.world_skipped = world_skipped(app);
  if (app.frame.world_skipped) {
    meshes.reserve_instances(0);
    meshes.upload_instances();
    return {};
  }
  scene::Scene& sc = *app.client.scene;
  const sim::SimView* view = app.match.running && app.frame.render_view ? &*app.frame.render_view : nullptr;
  std::uint64_t count = scene::count_instances(sc, app.match.running ? view : nullptr);
  meshes.reserve_instances(static_cast<std::uint32_t>(std::min<std::uint64_t>(count, UINT32_MAX)));

  std::array<float, 16> vp = data::mat4_mul(
      play_area_transform(gpu.surface_width(), gpu.surface_height(), app.process.layout.play_width()),
      app.client.camera.view_proj);
  auto [eye_dir, up] = render::Camera::orientation(app.client.camera.yaw);
  render::fit_road_detail(gpu, vp, app.client.world->width, app.client.world->height,
                          render::Camera::MAX_ZOOM / app.client.camera.zoom,
                          app.client.camera.zoom_target / app.client.camera.zoom);
  meshes.write_view(vp, eye_dir);

  // The overlays are built before the pass so their upload precedes it.
  scene::RenderFlags flags = scene::render_flags(gpu);
  app.frame.world_batch.clear();
  if (view && flags.world_fx && !app.frame.draw_skip.overlays) {
    render::FlatView fv = scene::flat_view(app.client.camera, static_cast<float>(app.process.layout.height));
    fv.view_proj = vp;
    bool highlight = app.match.rally_mode || app.match.slot_selected;
    std::uint8_t slot = app.match.slot_selected ? app.match.selected_slot : app.match.rally_slot;
    scene::draw_world_overlays(sc, app.frame.world_batch, fv, *view, highlight, slot, app.match.local_side);
  }
  std::uint32_t overlay_vertices = app.client.flat->upload(true, app.frame.world_batch);

  scene::RendererSink sink(meshes);
  scene::CameraView volume(app.client.camera);
  // The still room comes from its own picture, drawn again only when the
  // camera, the light or the arena has changed.
  bool room_shown = flags.room && (!app.match.running || view);
  if (room_shown) {
    bool far = scene::room_far_view(sc, volume, app.match.running);
    render::StillLayerKey key;
    key.view_proj = vp;
    key.eye = eye_dir;
    key.light = render::light_values(gpu.light());
    key.room_revision = sc.room_revision;
    key.carpet = gpu.material.carpet;
    key.far_view = far;
    if (app.client.world->begin_still_pass(gpu, key)) {
      scene::push_room_parts(sc, far, sink, true, scene::RoomLayer::Still);
      meshes.upload_instances();
      gpu.device().end_pass();
    }
    flags.room_layer = scene::RoomLayer::Moving;
  }
  // The draws are recorded and their instances written before the pass
  // begins: its first command copies the still picture, which the write
  // would otherwise wait for.
  if (app.match.running) {
    if (view && app.frame.draw_skip.battle) {
      scene::push_room_parts(sc, scene::far_view(sc, volume), sink, flags.room, flags.room_layer, &volume);
    } else if (view) {
      scene::compose_battle(sc, sink, volume, *view, flags);
    }
  } else {
    scene::compose_room(sc, sink, flags.room, flags.room_layer);
  }
  meshes.write_instances();
  // The children and the cat write their buffers before the pass too.
  scene::FigureDraws figures = scene::prepare_figures(sc, app.client.camera, vp);
  app.client.world->begin_main_pass(gpu, room_shown);
  meshes.upload_instances();
  scene::draw_figures(sc);
  app.client.flat->draw(true, 0, overlay_vertices);
  gpu.device().end_pass();
  render::make_finer_carpet(gpu);
  const render::RenderCounters& c = meshes.counters();
  capture::RenderCounters counters{c.draw_calls + figures.draw_calls, c.instances + figures.draw_calls,
                                   c.triangles + figures.triangles, c.uploaded_bytes + figures.uploaded_bytes};
  app.frame.compose_pending = true;
  return counters;
}

}  // namespace

std::optional<std::array<float, 2>> play_pixel(const render::Camera& camera, const std::array<float, 3>& point,
                                               float w, float H) {
  data::Vec4f c = data::clip_point(camera.view_proj, point);
  if (!(c[3] > 1e-6F)) return std::nullopt;
  return std::array<float, 2>{(0.5F + 0.5F * c[0] / c[3]) * w, (0.5F - 0.5F * c[1] / c[3]) * H};
}

std::vector<ui::SlotMarker> slot_targets(const App& app, const sim::SimView& view, float w, float H) {
  constexpr float LIFT = 0.3F;
  constexpr float ACROSS = 0.38F;
  constexpr float MIN_RADIUS = 18.0F;
  std::array<float, 2> band = app.process.layout.battle_band();
  auto to_pixels = [&](float x, float y) { return play_pixel(app.client.camera, {x, y, LIFT}, w, H); };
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
  if (app.menus.screen != MenuScreen::Library) return std::nullopt;
  return app.menus.library.showcase_subject();
}

// The encyclopedia's model over the interface, in the preview the page just
// laid out.
void draw_showcase(App& app) {
  std::optional<render::ShowcaseSubject> subject = showcase_subject(app);
  if (!subject) return;
  ClientObjects& client = app.client;
  if (!client.showcase) client.showcase = std::make_unique<render::Showcase>(*client.gpu);
  render::PlayRect play{static_cast<std::int32_t>(app.process.layout.left_offset()), 0,
                        app.process.layout.play_width(), app.process.layout.height};
  std::optional<scene::ShowcaseReport> report = scene::render_showcase(
      *client.showcase, *client.gpu, *client.scene, *subject, app.menus.library.showcase_view(), play);
  if (!report) return;
  std::string json = report->json();
  // Once per model shown, not per frame.
  bool same = client.showcase_report && client.showcase_report->starts_with(R"x({"model":")x" + report->model + '"');
  if (!same) base::logger("pelmark::gpu")->info("Витрина библиотеки: {}, треугольников {}", report->model, report->triangles);
  client.showcase_report = std::move(json);
}

// The house atlas on the device from the finest level the house drew this
// frame (the texture is read only when the frame is rendered, after this):
// the opening view at 540 x 960 reads from the second level, so the top one,
// three quarters of the chain's 33 MB, goes up only once a zoom reads it.
void fit_house_atlas(App& app, int finest) {
  render::FlatRenderer& flat = *app.client.flat;
  const auto bytes = base::asset_bytes(HOUSE_ATLAS);
  const std::uint32_t cap = render::material_size_cap(*app.client.gpu);
  if (finest < 0) return;
  if (flat.illustrations()) {
    const std::uint32_t first = flat.illustration_first_level();
    if (static_cast<std::uint32_t>(finest) >= first) return;
    // The finest level the device's cap lets through is as fine as it gets.
    render::BlockChainRead chain = render::read_block_chain(bytes);
    std::uint32_t capped = 0;
    while (capped + 1 < chain.levels.size() && std::max(chain.levels[capped].width, chain.levels[capped].height) > cap)
      ++capped;
    if (first <= capped) return;
    const render::Handle old = flat.illustrations();
    flat.set_illustrations(0);
    app.client.gpu->device().destroy_texture(old);
  }
  const auto start = std::chrono::steady_clock::now();
  render::ChainFill fill =
      render::begin_block_chain(*app.client.gpu, bytes, cap, "атлас-дома", static_cast<std::uint32_t>(finest));
  render::fill_block_chain(*app.client.gpu, bytes, fill, SIZE_MAX);
  flat.set_illustrations(fill.texture, fill.first);
  base::logger("pelmark::gpu")
      ->debug("Атлас дома на устройстве за {:.1f} мс (с уровня {})",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(), fill.first);
}

// The campaign house on its two screens; its atlas is uploaded the first
// time it shows, so a start that never opens the campaign does not pay for
// it, and goes again while a match is played away from the house (with its
// levels up to some 33 MB on the device): the house uploads it anew when it
// next shows.
void draw_house(App& app, render::FlatBatch& batch, std::span<const render::PixelRect> blocked) {
  const bool mission = app.menus.screen == MenuScreen::Mission;
  if (!data::is_house_screen(app.menus.screen)) {
    if (render::Handle atlas = app.client.flat->illustrations(); atlas && app.match.running) {
      app.client.flat->set_illustrations(0);
      app.client.gpu->device().destroy_texture(atlas);
    }
    return;
  }
  ui::HouseFrame f;
  f.W = static_cast<float>(app.process.layout.play_width());
  f.H = static_cast<float>(app.process.layout.height);
  f.blocked = blocked;
  f.mission_card = mission;
  f.chosen_level = app.menus.selected_level;
  // The house moves on the run's clock, as the frames a script takes of it do.
  f.since_open = app.run_clock() - app.menus.mission_opened;
  f.clock = app.run_clock();
  f.hands = app.menus.clock_hands;
  if (const auto* walk = std::get_if<HouseWalk::Walking>(&app.menus.house_walk.state)) {
    f.walk_to = walk->target;
    f.walk_start = walk->started;
  }
  ui::draw_campaign_house(app.menus.hud.buttons, batch, app.menus.house_view, f, app.process.settings.campaign,
                          &app.menus.house_drawn);
  fit_house_atlas(app, batch.finest_illustration_level);
}

void draw_ui_pass(App& app) {
  render::GpuContext& gpu = *app.client.gpu;
  float w = static_cast<float>(app.process.layout.play_width());
  float H = static_cast<float>(app.process.layout.height);
  float s = app.process.layout.unit();
  render::FlatBatch& batch = app.frame.ui_batch;
  batch.clear();
  batch.glass_panels = app.frame.effective_quality == 1 || app.frame.draw_skip.glass ? 0 : 1;

  // Every screen fills the button list anew; the next press is tested against it.
  app.menus.hud.buttons.clear();
  std::vector<Rect> cutouts = app.process.layout.play_cutouts();
  std::vector<render::PixelRect> blocked;
  for (const Rect& r : cutouts) blocked.push_back({r.x, r.y, r.w, r.h});
  // A menu over the battle hides it: glass panels cover the HUD, but the
  // bordered ones of the lowest quality would let its texts show through,
  // and the menu takes the HUD's buttons anyway.
  bool menu_over_battle = ui::draws_menu_screen(app.menus.screen);
  if (app.match.running && app.menus.screen != MenuScreen::Library && !menu_over_battle && app.match.views.view) {
    const sim::SimView& view = *app.match.views.view;
    std::vector<ui::SlotMarker> markers = slot_targets(app, view, w, H);
    const sim::TowerView* selected = nullptr;
    if (app.match.slot_selected) {
      for (const sim::TowerView& t : view.towers) {
        if (t.slot == app.match.selected_slot && t.side == app.match.local_side) selected = &t;
      }
    }
    ui::draw_battle_hud(app.menus.hud, app.match.sling_aim, app.match.rally_mode, batch, view, w, H,
                        app.match.pending_build_kind, app.match.build_menu_open, selected, app.match.slot_selected,
                        app.match.selected_slot, markers, app.match.local_side, blocked,
                        app.process.settings.formation);
  }
  app.draw_menus(batch, app.frame.effective_quality);
  if (app.menus.screen == MenuScreen::Closed) ui::draw_library_shortcut(app.menus.hud, batch, w, H, blocked);
  if (app.menus.screen == MenuScreen::Library) {
    ui::draw_library_ui(app.menus.hud.buttons, batch, app.menus.library, w, H, blocked, app.match.running);
  }
  app.draw_planner(batch);
  app.draw_lesson_coach(batch);
  draw_house(app, batch, blocked);

  if (app.networked_match_running() && app.menus.screen == MenuScreen::Closed) {
    if (link::reconnect_banner_shown(app.net, std::chrono::steady_clock::now())) {
      ui::draw_session_banner(batch, ui::SessionBanner::Reconnecting, s, w, H);
    } else if (app.net.paused[app.match.local_side == 0 ? 1 : 0]) {
      ui::draw_session_banner(batch, ui::SessionBanner::PeerPaused, s, w, H);
    }
  }
  if (env_text("PEL_TEST_CUTOUT")) {
    for (const Rect& r : cutouts) batch.rounded_rect(r.x, r.y, r.w, r.h, std::min(r.w, r.h) / 2, w, H, CUTOUT_COLOUR);
  }
  if (save_failed()) ui::draw_save_failed_panel(batch, blocked, s, w, H);

  if (app.frame.draw_skip.ui) batch.clear();
  std::uint32_t vertices = app.client.flat->upload(false, batch);
  if (app.frame.compose_pending) {
    app.frame.compose_pending = false;
    app.client.world->compose(gpu, app.frame.target, app.client.world->colour);
  }
  render::begin_ui_pass(gpu, app.frame.target, app.process.layout.left_offset(), app.process.layout.play_width(),
                        app.frame.world_skipped);
  app.client.flat->draw(false, 0, vertices);
  gpu.device().end_pass();
  draw_showcase(app);
}

}  // namespace

namespace {

// The presentation on the GL context, the camera and the scene the App owns.
class GlPresentation final : public Presentation {
 public:
  explicit GlPresentation(ClientObjects& client) : client_(client) {}

  bool weak_gpu() const override { return client_.gpu->weak_gpu; }

  std::optional<Point3> ground_point(Vec2 pos) override { return client_.camera.ground_point(pos[0], pos[1]); }
  std::optional<ScreenRay> screen_ray(Vec2 pos) override {
    auto [origin, direction] = client_.camera.screen_ray(pos[0], pos[1]);
    return ScreenRay{origin, direction};
  }
  std::optional<ToyHit> pick_room_toy(Vec2 pos) override {
    if (auto hit = scene::pick_room_toy(*client_.scene, client_.camera, pos[0], pos[1])) {
      return ToyHit{hit->first, hit->second};
    }
    return std::nullopt;
  }
  std::optional<ToyPlace> room_toy(std::uint8_t id) override {
    for (const scene::RoomToy& toy : client_.scene->room_toys) {
      if ((toy.id & 0xFF) == id) return ToyPlace{toy.position[0], toy.position[1], toy.radius};
    }
    return std::nullopt;
  }
  Vec2 camera_target_on_screen() override {
    render::Vec3 c = client_.camera.project(client_.camera.target);
    return {c[0], c[1]};
  }
  std::optional<float> listener_distance(const Point3& point) override {
    return client_.camera.listener_distance(point);
  }

  void load_room_meshes(std::uint8_t level) override {
    scene::RendererUploader uploader(client_.gpu->meshes());
    scene::load_room_meshes(*client_.scene, uploader, level);
  }
  void nudge_room_toy(std::uint8_t toy, std::array<float, 2> p) override {
    scene::nudge_room_toy(*client_.scene, toy, p[0], p[1]);
  }
  void reset_view() override { client_.camera.reset_view(); }
  void reset_camera() override { client_.camera.start_intro(); }
  void home_camera() override { client_.camera.return_home(); }
  void networked_camera(std::uint8_t side) override { client_.camera.start_networked(side); }
  void pan_camera(Vec2 d, float zoom, Vec2 anchor) override {
    client_.camera.pan_zoom(d[0], d[1], zoom, anchor[0], anchor[1]);
  }
  void reset_gestures() override {}

  void set_room_light(const render::RoomLighting& light) override { client_.gpu->write_light(light); }
  void set_clock_hands(const std::array<float, 3>& hands) override {
    // The frame gives second, minute, hour; the clock model takes them the other way round.
    client_.scene->clock_angles = {hands[2], hands[1], hands[0]};
  }
  // The scene, the glass panels, the 3D target and its backdrop.
  void set_quality(App& app, std::uint8_t q) override {
    app.frame.effective_quality = q;
    client_.scene->quality = q;
    app.frame.ui_batch.glass_panels = q == 1 ? 0 : 1;
    if (client_.world->resize(*client_.gpu, q) || !client_.flat->backdrop_set()) {
      client_.flat->set_backdrop(client_.world->colour);
    }
    client_.scene->far_zoom = scene::far_view_zoom(client_.world->height);
  }
  // The interface has no timers of its own to advance yet.
  void advance_ui_timers(float) override {}
  void advance_world(App& app, float step) override {
    const sim::SimView* view = app.match.running && app.frame.render_view ? &*app.frame.render_view : nullptr;
    scene::update_figures(*client_.scene, view, step);
    scene::advance_scene(*client_.scene, step);
  }
  void on_snapshot(const sim::SimView& snapshot) override { scene::apply_sim_events(*client_.scene, snapshot); }
  void update_camera(float step) override { client_.camera.update(step); }

  bool acquire_surface(App& app) override {
    // The showcase draws with a depth of its own, which the window's own
    // framebuffer cannot take: those frames go through the surface.
    client_.gpu->window_frames = !showcase_subject(app).has_value();
    std::optional<render::Handle> target = client_.gpu->acquire();
    if (!target) return false;
    app.frame.target = *target;
    return true;
  }
  capture::RenderCounters draw_world(App& app) override { return draw_world_pass(app); }
  void draw_ui(App& app) override { draw_ui_pass(app); }
  void submit(App&) override {}
  void write_capture(App& app) override { app.write_capture(); }
  void present(App&) override { client_.gpu->present(); }

  // The surface follows the window; the camera follows the play area.
  void resize_surface(App& app, std::uint32_t w, std::uint32_t height) override {
    client_.gpu->surface.resize(w, height);
    render::Camera& camera = client_.camera;
    camera.resize(static_cast<float>(app.process.layout.play_width()), static_cast<float>(std::max(height, 1U)));
    camera.window_aspect = std::max(static_cast<float>(w) / static_cast<float>(std::max(height, 1U)), camera.aspect);
    camera.refit();
  }
  void recreate_surface(App&) override { client_.gpu->surface.recreate(); }
  bool paces_frames() const override { return true; }

  void hold_missing_glyphs() override { client_.flat->hold_missing_glyphs(); }
  void hold_glyphs(data::Language language) override { client_.flat->hold_glyphs(ui::glyph_choice(language)); }

  Vec2 project(const Point3& world) const override {
    render::Vec3 clip = client_.camera.project(world);
    return {clip[0], clip[1]};
  }
  std::optional<Vec2> screen_pixel(const Point3& world, float width, float height) const override {
    return play_pixel(client_.camera, world, width, height);
  }
  Vec2 pan_target() const override { return client_.camera.pan_target; }
  float zoom_target() const override { return client_.camera.zoom_target; }

  SceneCounts scene_counts() const override {
    const scene::Scene& sc = *client_.scene;
    return {sc.debris.drops.size(), sc.projectile_visuals.size(), sc.effects.size()};
  }
  nlohmann::json projectile_visuals() const override { return scene::projectiles_json(client_.scene->projectile_visuals); }
  PictureReports reports() const override {
    PictureReports r;
    r.camera = parsed_report(client_.camera.report_json());
    r.render = parsed_report(client_.world->report_json());
    r.debris = projectile_visuals();
    r.room_toys = scene::room_toys_json(client_.scene->room_toys);
    if (client_.showcase_report) r.library_preview = parsed_report(*client_.showcase_report);
    r.children = parsed_report(scene::skin_render_report_json(client_.scene->children));
    r.cat_render = parsed_report(scene::cat_render_json(client_.scene->cat));
    return r;
  }
  std::optional<ToyTargets> toy_targets() const override {
    ToyTargets t;
    for (const scene::RoomToy& toy : client_.scene->room_toys) {
      t.toys.push_back({static_cast<std::uint8_t>(toy.id & 0xFF), toy.position, toy.radius});
    }
    t.view_proj = client_.camera.view_proj;
    return t;
  }
  std::optional<std::string> device_objects_text() const override {
    if (!client_.gpu->gl()) return std::nullopt;
    const render::MeshStore& m = client_.gpu->meshes();
    return render::stored_objects_text(client_.gpu->gl()->stored_objects()) +
           fmt::format("  the mesh store uses {} of {} vertices, {} of {} indices\n", m.vertices().used(),
                       m.vertices().capacity(), m.indices().used(), m.indices().capacity());
  }

 private:
  ClientObjects& client_;
};

}  // namespace

std::unique_ptr<Presentation> make_gl_presentation(App& app) { return std::make_unique<GlPresentation>(app.client); }

}  // namespace pel::app
