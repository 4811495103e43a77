/*
 * Test doubles for the App's seams. StubPresentation owns an inner Presentation, a
 * NullPresentation unless one is passed, and forwards every call to it. Some std::function hooks
 * only watch a call and then still forward it, while others replace the inner call outright. Five
 * drawing calls append their stage name to stages as they run. StubSound and StubPlatform count or
 * record what they receive, StubNetworkSession does nothing unless a hook is set, and install
 * swaps a stub into an App's seam and keeps a reference for the test.
 */
#pragma once
// Seams for the App tests: each forwards to an inner seam (the null one
// unless given) and lets a test take over single calls with a function, or
// log the frame stages it sees.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/app.hpp"

namespace pel::app::testing {

class StubPresentation final : public Presentation {
 public:
  explicit StubPresentation(std::unique_ptr<Presentation> inner = std::make_unique<NullPresentation>())
      : inner_(std::move(inner)) {}

  // Frame stages 5 to 10 in the order they were called.
  std::vector<std::string> stages;
  // Hooks come in two kinds: pan_camera_fn, load_room_meshes_fn, update_camera_fn, on_snapshot_fn
  // and draw_world_fn run first and the inner call still follows, while ground_point_fn,
  // acquire_surface_fn, write_capture_fn, reports_fn and toy_targets_fn take the inner call's
  // place. An empty function means plain forwarding.
  std::function<void(Vec2, float, Vec2)> pan_camera_fn;
  std::function<void(std::uint8_t)> load_room_meshes_fn;
  std::function<std::optional<Point3>(Vec2)> ground_point_fn;
  std::function<void(float)> update_camera_fn;
  std::function<void(const sim::SimView&)> on_snapshot_fn;
  std::function<bool(App&)> acquire_surface_fn;
  std::function<void(App&)> draw_world_fn;
  std::function<void(App&)> write_capture_fn;
  std::function<PictureReports()> reports_fn;
  std::function<std::optional<ToyTargets>()> toy_targets_fn;

  bool weak_gpu() const override { return inner_->weak_gpu(); }
  // When the hook is set, the inner seam is never asked, so a test can make any screen position
  // hit or miss the ground.
  std::optional<Point3> ground_point(Vec2 pos) override {
    return ground_point_fn ? ground_point_fn(pos) : inner_->ground_point(pos);
  }
  std::optional<ScreenRay> screen_ray(Vec2 pos) override { return inner_->screen_ray(pos); }
  std::optional<ToyHit> pick_room_toy(Vec2 pos) override { return inner_->pick_room_toy(pos); }
  std::optional<ToyPlace> room_toy(std::uint8_t toy) override { return inner_->room_toy(toy); }
  Vec2 camera_target_on_screen() override { return inner_->camera_target_on_screen(); }
  std::optional<float> listener_distance(const Point3& point) override { return inner_->listener_distance(point); }
  // The hook only sees the level number; the inner seam still loads, so a recorded level does not
  // change what the inner seam holds.
  void load_room_meshes(std::uint8_t level) override {
    if (load_room_meshes_fn) load_room_meshes_fn(level);
    inner_->load_room_meshes(level);
  }
  void nudge_room_toy(std::uint8_t toy, std::array<float, 2> point) override { inner_->nudge_room_toy(toy, point); }
  void reset_view() override { inner_->reset_view(); }
  void reset_camera() override { inner_->reset_camera(); }
  void home_camera() override { inner_->home_camera(); }
  void networked_camera(std::uint8_t side) override { inner_->networked_camera(side); }
  void pan_camera(Vec2 delta, float zoom, Vec2 anchor) override {
    if (pan_camera_fn) pan_camera_fn(delta, zoom, anchor);
    inner_->pan_camera(delta, zoom, anchor);
  }
  void reset_gestures() override { inner_->reset_gestures(); }
  void set_room_light(const render::RoomLighting& light) override { inner_->set_room_light(light); }
  void set_clock_hands(const std::array<float, 3>& hands) override { inner_->set_clock_hands(hands); }
  void set_quality(App& app, std::uint8_t quality) override { inner_->set_quality(app, quality); }
  void advance_ui_timers(float step) override { inner_->advance_ui_timers(step); }
  void advance_world(App& app, float step) override { inner_->advance_world(app, step); }
  void on_snapshot(const sim::SimView& snapshot) override {
    if (on_snapshot_fn) on_snapshot_fn(snapshot);
    inner_->on_snapshot(snapshot);
  }
  void update_camera(float step) override {
    if (update_camera_fn) update_camera_fn(step);
    inner_->update_camera(step);
  }
  // The stage is logged before the hook decides, so a frame whose surface is refused still shows
  // "acquire" and no later stage that the App skips.
  bool acquire_surface(App& app) override {
    stages.emplace_back("acquire");
    return acquire_surface_fn ? acquire_surface_fn(app) : inner_->acquire_surface(app);
  }
  // The hook cannot change the counters: they always come from the inner draw, which runs after
  // the hook.
  capture::RenderCounters draw_world(App& app) override {
    stages.emplace_back("world");
    if (draw_world_fn) draw_world_fn(app);
    return inner_->draw_world(app);
  }
  void draw_ui(App& app) override {
    stages.emplace_back("ui");
    inner_->draw_ui(app);
  }
  void submit(App& app) override { inner_->submit(app); }
  // With a hook set the inner capture is skipped entirely, so a test can stand in its own capture
  // writer.
  void write_capture(App& app) override {
    stages.emplace_back("capture");
    if (write_capture_fn) {
      write_capture_fn(app);
    } else {
      inner_->write_capture(app);
    }
  }
  void present(App& app) override {
    stages.emplace_back("present");
    inner_->present(app);
  }
  void resize_surface(App& app, std::uint32_t width, std::uint32_t height) override {
    inner_->resize_surface(app, width, height);
  }
  void recreate_surface(App& app) override { inner_->recreate_surface(app); }
  bool paces_frames() const override { return inner_->paces_frames(); }
  void hold_missing_glyphs() override { inner_->hold_missing_glyphs(); }
  void hold_glyphs(data::Language language) override { inner_->hold_glyphs(language); }
  Vec2 project(const Point3& world) const override { return inner_->project(world); }
  std::optional<Vec2> screen_pixel(const Point3& world, float width, float height) const override {
    return inner_->screen_pixel(world, width, height);
  }
  Vec2 pan_target() const override { return inner_->pan_target(); }
  float zoom_target() const override { return inner_->zoom_target(); }
  SceneCounts scene_counts() const override { return inner_->scene_counts(); }
  nlohmann::json projectile_visuals() const override { return inner_->projectile_visuals(); }
  // reports and toy_targets replace the inner answer only while their hook is set; clearing the
  // hook restores forwarding.
  PictureReports reports() const override { return reports_fn ? reports_fn() : inner_->reports(); }
  std::optional<ToyTargets> toy_targets() const override {
    return toy_targets_fn ? toy_targets_fn() : inner_->toy_targets();
  }
  std::optional<std::string> device_objects_text() const override { return inner_->device_objects_text(); }

 private:
  // Owned for the stub's lifetime; each forwarding call dereferences it.
  std::unique_ptr<Presentation> inner_;
};

// Records sound calls for assertions; anything not overridden falls back to NullSound.
class StubSound final : public NullSound {
 public:
  std::vector<std::pair<std::string, float>> effects;
  std::vector<bool> paused;
  int stops = 0;
  int settings_applied = 0;

  // Only counts; no effects list or pause log is cleared here.
  void stop_all() override { ++stops; }
  void apply_settings(const Settings&) override { ++settings_applied; }
  void play_effect(std::string_view name, float gain) override { effects.emplace_back(name, gain); }
  void set_paused(bool p) override { paused.push_back(p); }
};

class StubPlatform final : public NullPlatform {
 public:
  std::vector<std::string> titles;
  std::vector<bool> network_location;
  int privacy_pages = 0;

  void set_window_title(const std::string& title) override { titles.push_back(title); }
  // Each call counts and reports the page as not opened.
  bool open_privacy_page(data::Language) override {
    ++privacy_pages;
    return false;
  }
  void set_network_location(bool allowed) override { network_location.push_back(allowed); }
};

// With no hook set, every call does nothing.
class StubNetworkSession final : public NullNetworkSession {
 public:
  std::function<void(App&, const data::UiAction&, OrderSource)> lobby_action_fn;
  std::function<void(App&, link::LinkEvent)> link_event_fn;
  std::function<bool(App&, const sim::SimCommand::Body&, OrderSource)> submit_command_fn;
  std::function<void(App&, std::string)> end_match_fn;

  void lobby_action(App& app, const data::UiAction& action, OrderSource source) override {
    if (lobby_action_fn) lobby_action_fn(app, action, source);
  }
  void link_event(App& app, link::LinkEvent event) override {
    if (link_event_fn) link_event_fn(app, std::move(event));
  }
  bool submit_command(App& app, const sim::SimCommand::Body& order, OrderSource source) override {
    // Without a hook the command counts as not submitted, since the && yields false.
    return submit_command_fn && submit_command_fn(app, order, source);
  }
  void end_match(App& app, std::string text) override {
    if (end_match_fn) end_match_fn(app, std::move(text));
  }
};

// Puts a stub in place of the App's seam and hands it back.
template <class Stub, class Seam, class... Args>
Stub& install(std::unique_ptr<Seam>& seam, Args&&... args) {
  auto stub = std::make_unique<Stub>(std::forward<Args>(args)...);
  // The reference is taken before the move, because stub is empty afterwards; it stays valid only
  // while the seam keeps owning this object.
  Stub& out = *stub;
  seam = std::move(stub);
  return out;
}

}  // namespace pel::app::testing
