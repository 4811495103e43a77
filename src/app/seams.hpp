#pragma once
// What the App asks of the rest of the client, as four typed seams, each
// with a null implementation that does nothing and answers "none": a headless
// App (tests, tools) runs whole frames with nothing wired, and a test replaces
// one call by deriving from the null seam.
//
// Contents:
//   Presentation     the GPU surface, the camera, the scene and the interface
//                    screens: tap answers, scene changes, frame stages 5 to 10
//   Sound            the sound engine
//   Platform         the window, the browser, the room clock
//   NetworkSession   the lobby and the networked match
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/command.hpp"
#include "capture/frame_stats.hpp"
#include "capture/ui_targets.hpp"
#include "data/localization.hpp"
#include "data/ui_action.hpp"
#include "link/link_handle.hpp"
#include "render/gpu_context.hpp"
#include "sim/command.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::app {

struct App;
struct Settings;

using Point3 = std::array<float, 3>;

// A ray through a play-area point: origin and unit direction.
struct ScreenRay {
  Point3 origin{};
  Point3 direction{};
};

// A room toy under a tap: its id and the hit point on the table.
struct ToyHit {
  std::uint8_t toy = 0;
  std::array<float, 2> point{};
};

// Where a room toy stands: centre x, y and its radius.
struct ToyPlace {
  float x = 0;
  float y = 0;
  float radius = 0;
};

// The scene's moving pieces for the frame statistics.
struct SceneCounts {
  std::size_t debris = 0;
  std::size_t projectiles = 0;
  std::size_t effects = 0;
};

// What the state documents read of the picture; each null, or an empty list,
// where nothing is drawn.
struct PictureReports {
  nlohmann::json camera;                                  // Camera::report_json
  nlohmann::json render;                                  // WorldTarget::report_json
  nlohmann::json debris = nlohmann::json::array();        // projectiles_json
  nlohmann::json room_toys = nlohmann::json::array();     // room_toys_json
  std::optional<nlohmann::json> library_preview;          // the showcase's last render report
  std::optional<nlohmann::json> children;                 // the children's figures
  std::optional<nlohmann::json> cat_render;               // the cat's figure
};

// The room toys a tap can reach and the camera's view they are seen through.
struct ToyTargets {
  std::vector<capture::ToyPoint> toys;
  std::array<float, 16> view_proj{};
};

// ---------------------------------------------------------------------------
// Presentation

class Presentation {
 public:
  virtual ~Presentation() = default;

  // A weak GPU draws at quality 1 when the setting is "auto".
  virtual bool weak_gpu() const = 0;

  // Camera and scene answers for taps, in play-area coordinates.
  virtual std::optional<Point3> ground_point(Vec2 pos) = 0;
  virtual std::optional<ScreenRay> screen_ray(Vec2 pos) = 0;
  virtual std::optional<ToyHit> pick_room_toy(Vec2 pos) = 0;
  virtual std::optional<ToyPlace> room_toy(std::uint8_t toy) = 0;
  // Where the camera's pan target lies on screen.
  virtual Vec2 camera_target_on_screen() = 0;
  // The camera's distance to a world point; none without a camera.
  virtual std::optional<float> listener_distance(const Point3& point) = 0;

  // The room of a campaign level (0: the plain room) and a nudged toy.
  virtual void load_room_meshes(std::uint8_t level) = 0;
  virtual void nudge_room_toy(std::uint8_t toy, std::array<float, 2> point) = 0;
  // The player's "view reset": the camera frames the field again.
  virtual void reset_view() = 0;
  // The match-start reset: orbit 0, zoom 1, pan 0, the intro again.
  virtual void reset_camera() = 0;
  // The return to the menu: from the view last seen to the home screen's.
  virtual void home_camera() = 0;
  // A networked match's start: the camera looks from the local side's end.
  virtual void networked_camera(std::uint8_t side) = 0;
  virtual void pan_camera(Vec2 delta, float zoom, Vec2 anchor) = 0;
  virtual void reset_gestures() = 0;

  // Frame stages 2 to 4: the room's light and clock hands, the effective
  // 3D quality, the interface timers, the world's advance, a new snapshot's events, and the camera's step.
  virtual void set_room_light(const render::RoomLighting& light) = 0;
  // Second, minute and hour hands, radians.
  virtual void set_clock_hands(const std::array<float, 3>& hands) = 0;
  virtual void set_quality(App& app, std::uint8_t quality) = 0;
  virtual void advance_ui_timers(float step) = 0;
  virtual void advance_world(App& app, float step) = 0;
  virtual void on_snapshot(const sim::SimView& snapshot) = 0;
  virtual void update_camera(float step) = 0;

  // Frame stages 5 to 10. A false acquire ends the frame after stage 4.
  virtual bool acquire_surface(App& app) = 0;
  virtual capture::RenderCounters draw_world(App& app) = 0;
  virtual void draw_ui(App& app) = 0;
  virtual void submit(App& app) = 0;
  virtual void write_capture(App& app) = 0;
  virtual void present(App& app) = 0;

  // The window's surface: a new size while it is ready (the camera follows),
  // and a fresh surface on resume.
  virtual void resize_surface(App& app, std::uint32_t width, std::uint32_t height) = 0;
  virtual void recreate_surface(App& app) = 0;
  // Whether presenting waits for the display; without that the window loop
  // paces its frames itself.
  virtual bool paces_frames() const = 0;

  // Text: before a frame lays any out, the glyphs the atlas still lacks are
  // held for it; a new language holds its own glyph set.
  virtual void hold_missing_glyphs() = 0;
  virtual void hold_glyphs(data::Language language) = 0;

  // The camera as the scripts and the coach see it: a world point in clip
  // x and y, the same point in play-area pixels (none behind the eye), and
  // where the pan and zoom are heading.
  virtual Vec2 project(const Point3& world) const = 0;
  virtual std::optional<Vec2> screen_pixel(const Point3& world, float width, float height) const = 0;
  virtual Vec2 pan_target() const = 0;
  virtual float zoom_target() const = 0;

  // Reports: the frame statistics' counts, the thrown pieces in flight, the
  // state documents' sections, the tap targets in the world, and what lives
  // on the device (none without one).
  virtual SceneCounts scene_counts() const = 0;
  virtual nlohmann::json projectile_visuals() const = 0;
  virtual PictureReports reports() const = 0;
  virtual std::optional<ToyTargets> toy_targets() const = 0;
  virtual std::optional<std::string> device_objects_text() const = 0;
};

class NullPresentation : public Presentation {
 public:
  bool weak_gpu() const override { return false; }
  std::optional<Point3> ground_point(Vec2) override { return std::nullopt; }
  std::optional<ScreenRay> screen_ray(Vec2) override { return std::nullopt; }
  std::optional<ToyHit> pick_room_toy(Vec2) override { return std::nullopt; }
  std::optional<ToyPlace> room_toy(std::uint8_t) override { return std::nullopt; }
  Vec2 camera_target_on_screen() override { return {0, 0}; }
  std::optional<float> listener_distance(const Point3&) override { return std::nullopt; }
  void load_room_meshes(std::uint8_t) override {}
  void nudge_room_toy(std::uint8_t, std::array<float, 2>) override {}
  void reset_view() override {}
  void reset_camera() override {}
  void home_camera() override {}
  void networked_camera(std::uint8_t) override {}
  void pan_camera(Vec2, float, Vec2) override {}
  void reset_gestures() override {}
  void set_room_light(const render::RoomLighting&) override {}
  void set_clock_hands(const std::array<float, 3>&) override {}
  void set_quality(App&, std::uint8_t) override {}
  void advance_ui_timers(float) override {}
  void advance_world(App&, float) override {}
  void on_snapshot(const sim::SimView&) override {}
  void update_camera(float) override {}
  bool acquire_surface(App&) override { return true; }
  capture::RenderCounters draw_world(App&) override { return {}; }
  void draw_ui(App&) override {}
  void submit(App&) override {}
  void write_capture(App&) override {}
  void present(App&) override {}
  void resize_surface(App&, std::uint32_t, std::uint32_t) override {}
  void recreate_surface(App&) override {}
  bool paces_frames() const override { return false; }
  void hold_missing_glyphs() override {}
  void hold_glyphs(data::Language) override {}
  // A camera that never moved: everything at the centre, zoom 1.
  Vec2 project(const Point3&) const override { return {0, 0}; }
  std::optional<Vec2> screen_pixel(const Point3&, float, float) const override { return std::nullopt; }
  Vec2 pan_target() const override { return {0, 0}; }
  float zoom_target() const override { return 1; }
  SceneCounts scene_counts() const override { return {}; }
  nlohmann::json projectile_visuals() const override { return nlohmann::json::array(); }
  PictureReports reports() const override { return {}; }
  std::optional<ToyTargets> toy_targets() const override { return std::nullopt; }
  std::optional<std::string> device_objects_text() const override { return std::nullopt; }
};

// ---------------------------------------------------------------------------
// Sound

class Sound {
 public:
  virtual ~Sound() = default;
  virtual void stop_all() = 0;
  virtual void apply_settings(const Settings& settings) = 0;
  virtual void play_effect(std::string_view name, float gain) = 0;
  // Set while the App is suspended.
  virtual void set_paused(bool paused) = 0;
  virtual void set_listener_distance(float distance) = 0;
  virtual void update_ambience(float step, bool match_running, bool quiet, std::uint8_t local_side) = 0;
  // A new snapshot's events, after the scene's.
  virtual void on_snapshot(const sim::SimView& snapshot, std::uint8_t local_side) = 0;
  // The engine made beside the first frame, taken in once that frame is
  // presented: true the one time it comes in.
  virtual bool take_started_engine() = 0;
  // The engine's report for the state documents; null without one.
  virtual nlohmann::json status_json() const = 0;
};

class NullSound : public Sound {
 public:
  void stop_all() override {}
  void apply_settings(const Settings&) override {}
  void play_effect(std::string_view, float) override {}
  void set_paused(bool) override {}
  void set_listener_distance(float) override {}
  void update_ambience(float, bool, bool, std::uint8_t) override {}
  void on_snapshot(const sim::SimView&, std::uint8_t) override {}
  bool take_started_engine() override { return false; }
  nlohmann::json status_json() const override { return nullptr; }
};

// ---------------------------------------------------------------------------
// Platform

class Platform {
 public:
  virtual ~Platform() = default;
  // The window's title, in the language just chosen.
  virtual void set_window_title(const std::string& title) = 0;
  // The privacy page in the browser; false when it could not be opened.
  virtual bool open_privacy_page(data::Language language) = 0;
  // The room clock's permission to look the region up over the network.
  virtual void set_network_location(bool allowed) = 0;
  // The room clock's step; the room's light for this frame, none without a clock.
  virtual std::optional<render::RoomLighting> poll_room_clock(float step) = 0;
  // Seconds into the local day by the room clock; none without one.
  virtual std::optional<double> room_clock_seconds() = 0;
  // The room clock's report for the state documents; null without one.
  virtual nlohmann::json room_clock_report() const = 0;
};

class NullPlatform : public Platform {
 public:
  void set_window_title(const std::string&) override {}
  bool open_privacy_page(data::Language) override { return false; }
  void set_network_location(bool) override {}
  std::optional<render::RoomLighting> poll_room_clock(float) override { return std::nullopt; }
  std::optional<double> room_clock_seconds() override { return std::nullopt; }
  nlohmann::json room_clock_report() const override { return nullptr; }
};

// ---------------------------------------------------------------------------
// NetworkSession

class NetworkSession {
 public:
  virtual ~NetworkSession() = default;
  // The lobby's buttons.
  virtual void lobby_action(App& app, const data::UiAction& action, OrderSource source) = 0;
  virtual void close(App& app) = 0;
  virtual void link_event(App& app, link::LinkEvent event) = 0;
  // Takes an order into a networked match; false when none runs.
  virtual bool submit_command(App& app, const sim::SimCommand::Body& order, OrderSource source) = 0;
  virtual void end_match(App& app, std::string text) = 0;
};

class NullNetworkSession : public NetworkSession {
 public:
  void lobby_action(App&, const data::UiAction&, OrderSource) override {}
  void close(App&) override {}
  void link_event(App&, link::LinkEvent) override {}
  bool submit_command(App&, const sim::SimCommand::Body&, OrderSource) override { return false; }
  void end_match(App&, std::string) override {}
};

}  // namespace pel::app
