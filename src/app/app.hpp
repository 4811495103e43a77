#pragma once
// The App: the whole client state of the process, owned by the window loop
// on the main thread. Every input becomes a command in its queue; the frame
// dispatches the queue, and only the dispatcher hands orders to the match.
//
// Contents:
//   ClientHooks      the calls into the renderer, scene, interface, sound and
//                    network session, each a narrow seam the bring-up wires
//   HouseWalk        the campaign house's walking toy
//   App              the record, field groups in their order
//   match            start, return to the menu, pause, build choice
//   dispatch         the queue, routing, sliders, pan and zoom
//   seeds and demo   the clock seed, PEL_TEST_SEED, the PEL_DEMO script
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "app/command.hpp"
#include "app/gestures.hpp"
#include "app/layout.hpp"
#include "app/settings.hpp"
#include "app/view_history.hpp"
#include "capture/frame_capture.hpp"
#include "capture/frame_stats.hpp"
#include "data/kinds.hpp"
#include "data/ui_action.hpp"
#include "gates/campaign_gate.hpp"
#include "gates/gate_script.hpp"
#include "link/link_handle.hpp"
#include "link/link_status.hpp"
#include "link/sim_thread.hpp"
#include "render/camera.hpp"
#include "render/flat_batch.hpp"
#include "sim/view.hpp"
#include "ui/campaign_lessons.hpp"
#include "ui/command_bar.hpp"
#include "ui/hud.hpp"
#include "ui/library_ui.hpp"
#include "ui/menu_pages.hpp"
#include "ui/wave_planner.hpp"

namespace pel::render {
class FlatBatch;
class GpuContext;
}

namespace pel::render {
class FlatRenderer;
class MeshRenderer;
class Showcase;
class WorldTarget;
}  // namespace pel::render
namespace pel::scene {
struct Scene;
}
namespace pel::audio {
class AudioEngine;
}

namespace pel::app {

struct App;
class RoomClock;

// ---------------------------------------------------------------------------
// ClientHooks
//
// What the App asks of the subsystems that own the GPU, the scene, the
// interface screens, gestures, sound and the network session. An empty hook
// is a subsystem not wired in: its call does nothing.

struct ClientHooks {
  // The window's title, in the language just chosen.
  std::function<void(const std::string& title)> set_window_title;
  // The network session's lobby buttons.
  std::function<void(App&, const data::UiAction&, OrderSource)> lobby_action;
  // The privacy page in the browser; false when it could not be opened.
  std::function<bool(data::Language)> open_privacy_page;
  // The room clock's permission to look the region up over the network.
  std::function<void(bool allowed)> set_network_location;
  // Camera and scene answers for taps, in play-area coordinates: the ground
  // point under a pointer, the ray through it (origin, unit direction), the
  // room toy it touches (id, hit point), a toy's centre and radius (x, y, r),
  // and where the camera's pan target lies on screen.
  std::function<std::optional<std::array<float, 3>>(Vec2 pos)> ground_point;
  std::function<std::optional<std::array<std::array<float, 3>, 2>>(Vec2 pos)> screen_ray;
  std::function<std::optional<std::pair<std::uint8_t, std::array<float, 2>>>(Vec2 pos)> pick_room_toy;
  std::function<std::optional<std::array<float, 3>>(std::uint8_t toy)> room_toy;
  std::function<Vec2()> camera_target_on_screen;
  std::function<void()> reset_view;
  // Sound.
  std::function<void()> stop_all_sound;
  std::function<void(const Settings&)> apply_sound_settings;
  std::function<void(std::string_view name, float gain)> play_effect;
  // A new snapshot's events, to the scene and then the sound (the HUD's
  // toasts follow).
  std::function<void(const sim::SimView& snapshot, std::uint8_t local_side)> on_snapshot;
  // Scene.
  std::function<void(std::uint8_t level)> load_room_meshes;
  std::function<void(std::uint8_t toy, std::array<float, 2> point)> nudge_room_toy;
  // Camera: the match-start reset (orbit 0, zoom 1, pan 0, intro again),
  // a pan-and-zoom about an anchor, and the per-frame step.
  std::function<void()> reset_camera;
  std::function<void(std::array<float, 2> delta, float zoom, std::array<float, 2> anchor)> pan_camera;
  std::function<void(float step)> update_camera;
  // The campaign house map's pan, zoom and turn (the area check is the App's).
  std::function<void(App&, std::array<float, 2> delta, float zoom, std::array<float, 2> anchor, bool one_finger)>
      campaign_map_gesture;
  std::function<void()> reset_gestures;
  // Network session.
  std::function<void(App&)> close_network_session;
  std::function<void(App&, link::LinkEvent)> link_event;
  // Takes an order into a networked match; false when none runs.
  std::function<bool(App&, const sim::SimCommand::Body&, OrderSource)> submit_network_command;
  std::function<void(App&, std::string text)> end_network_match;

  // Frame stages 2 and 3: the room clock, other interface timers, the
  // campaign's extra goal, and the world's per-frame advance (listener,
  // ambience, figures, cat, scene) with the frame's render view.
  std::function<void(float step)> poll_room_clock;
  // Seconds since the room clock's reference instant plus its time of day;
  // none until the room clock is wired.
  std::function<std::optional<double>()> room_clock_seconds;
  std::function<void(const std::array<float, 3>& hands)> set_clock_hands;
  // The effective 3D quality 1..3 for the scene, the glass panels and the
  // reduced-resolution world target.
  std::function<void(App&, std::uint8_t quality)> set_quality;
  bool weak_gpu = false;
  // Sound listener: the camera's distance to a world point, and the engine's
  // listener and ambience.
  std::function<float(const std::array<float, 3>& point)> listener_distance;
  std::function<void(float distance)> set_listener_distance;
  std::function<void(float step, bool match_running, bool quiet, std::uint8_t local_side)> update_ambience;
  std::function<void(float step)> advance_ui_timers;
  std::function<bool(const sim::SimView&)> extra_goal_met;
  std::function<void(App&, float step)> advance_world;
  // Frame stages 5 to 10. A false acquire ends the frame after stage 4.
  std::function<bool(App&)> acquire_surface;
  std::function<capture::RenderCounters(App&)> draw_world;
  std::function<void(App&)> draw_ui;
  std::function<void(App&)> submit;
  std::function<void(App&)> write_capture;
  std::function<void(App&)> present;
  // The window's surface: a new size while it is ready (the camera follows),
  // and a fresh surface on resume.
  std::function<void(App&, std::uint32_t width, std::uint32_t height)> resize_surface;
  std::function<void(App&)> recreate_surface;
  // The sound engine's paused flag: set while the App is suspended.
  std::function<void(bool paused)> set_sound_paused;
};

// ---------------------------------------------------------------------------
// HouseWalk

struct HouseWalk {
  struct None {};
  struct LevelOpened {
    std::uint8_t level = 0;
  };
  struct Walking {
    float started = 0;  // App clock
    std::uint8_t target = 0;
  };
  std::variant<None, LevelOpened, Walking> state;
};

// Scroll of a list with its largest offset.
struct Scroll {
  float offset = 0;
  float max = 0;
};

constexpr int COMMAND_PASSES_PER_FRAME = 3;
constexpr float STATE_LOG_FIRST = 5.0F;
constexpr float STATE_LOG_EVERY = 10.0F;

// ---------------------------------------------------------------------------
// App

struct App {
  using Clock = std::chrono::steady_clock;

  // Built for a window of the given size; settings loaded by the caller.
  App(ScreenLayout layout, Settings settings);
  // Owns threads and handles by address: never copied or moved.
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  ClientHooks hooks;

  // The encyclopedia's page, scroll, showcase camera and screen to return to.
  ui::LibraryView library;
  // The lesson of a campaign match; none in any other match and in the menus.
  std::optional<ui::LessonState> lesson;
  // Match views, their index and the last view's tick and arrival.
  ViewHistory views;
  // Network session.
  std::optional<link::LinkHandle> link;
  link::Metrics link_metrics;
  Clock::time_point order_window_start = Clock::now();
  std::optional<Clock::time_point> connect_started;
  std::uint64_t session = 0;
  std::uint64_t session_seed = 0;
  std::uint64_t order_seq = 0;
  std::uint64_t peer_order_seq = 0;
  std::uint32_t orders_in_window = 0;
  std::array<bool, 2> paused{};
  bool host = false;
  bool hello_ok = false;
  bool net_running = false;
  bool online = false;
  // The match on its thread.
  std::optional<link::SimThread> sim;
  ScreenLayout layout;
  // Commands waiting for dispatch, in arrival order.
  std::vector<SimCommand> commands;
  // UI frame: the battle HUD (buttons, toast, highlight, timers) and the
  // menu screens' scroll.
  ui::Hud hud;
  Scroll menu_scroll;
  // Lobby texts and the pressed button.
  std::string status_text;
  std::vector<link::PeerDevice> devices;
  std::string peer_name;
  std::string room_code;
  std::string code_entry;
  std::string net_line;
  std::vector<std::string> rooms;
  std::int64_t pressed_pointer = 0;
  std::optional<data::UiAction> pressed_action;  // a held slider, among others
  std::uint8_t device_page = 0;
  std::uint8_t room_page = 0;
  // Campaign house.
  HouseWalk house_walk;
  // Lobby flags.
  std::array<bool, 2> ready{};
  bool lobby_busy = false;
  bool ready_enabled = false;
  bool room_creator = false;
  bool status_is_failure = false;
  bool open_room = false;
  // Screens.
  std::uint8_t settings_tab = 0;
  data::MenuScreen previous_screen = data::MenuScreen::Home;
  data::MenuScreen screen = data::MenuScreen::Home;
  std::uint8_t selected_level = 1;
  // The wave planner; its draft restarts from the saved plan at every opening.
  ui::WavePlanner planner;
  Settings settings;
  // Timed commands of the PEL_DEMO script.
  std::vector<TimedStep> pending_steps;
  // The GL context on the window with its surface; none without a window.
  std::unique_ptr<render::GpuContext> gpu;
  // What the bring-up makes around the context; each none in the headless
  // App, which draws nothing. Declared after the context: their GL objects
  // go before it does.
  std::unique_ptr<render::MeshRenderer> meshes;
  std::unique_ptr<render::FlatRenderer> flat;
  std::unique_ptr<render::WorldTarget> world;
  std::unique_ptr<scene::Scene> scene;
  // The encyclopedia's 3D showcase, made on the first frame that shows a
  // model, and its last report for the state documents.
  std::unique_ptr<render::Showcase> showcase;
  std::optional<std::string> showcase_report;
  std::unique_ptr<audio::AudioEngine> audio;
  // The sound engine while its bank is still being made beside the first
  // frame; it becomes `audio` once that frame is presented.
  std::future<std::unique_ptr<audio::AudioEngine>> audio_pending;
  std::unique_ptr<RoomClock> room_clock;
  render::Camera camera;
  // The frame's interface and world-overlay lists.
  render::FlatBatch ui_batch;
  render::FlatBatch world_batch;
  // The frame's output target and whether its 3D passes were skipped.
  std::uint32_t frame_target = 0;
  bool world_skipped = false;
  // The 3D target waits to be composed onto the output: done just before the
  // interface pass, so the rasteriser finishes the world while the interface
  // is being built.
  bool compose_pending = false;
  // The 3D quality drawn this frame, 1..3.
  std::uint8_t effective_quality_level = 3;
  // Where scripted runs write their frames.
  std::string gate_dir = "works/screenshots/bustest";
  // The command bus: requests, answers waiting for the next capture
  // document, and the capture armed by a request or the --shot timer.
  capture::Bus bus;
  gates::CampaignGate campaign_gate;
  std::optional<gates::GateScript> gate_script;
  std::optional<float> exit_after;
  // Frame clocks and statistics; the view the frame draws.
  Clock::time_point last_frame_at = Clock::now();
  capture::FrameStats frame_stats{std::nullopt};
  std::optional<sim::SimView> render_view;
  std::uint64_t link_generation = 0;
  std::uint64_t match_seed = 1;
  std::array<double, 2> cursor{};  // window pixels
  float state_log_timer = STATE_LOG_FIRST;
  std::int32_t last_countdown = 3;
  float clock = 0;  // seconds, the unclamped sum of frame times
  // Selection and input flags.
  bool slot_selected = false;
  std::uint8_t selected_slot = 0;
  bool rally_mode = false;
  std::uint8_t rally_slot = 0;
  bool motion_preview = false;
  bool pan_held = false;
  bool match_running = false;
  bool build_menu_open = false;
  bool surface_ready = true;
  bool suspended = false;
  bool quit_requested = false;
  bool result_handled = false;
  bool sling_aim = false;
  std::uint8_t pending_build_kind = ui::NO_BUILD_KIND;
  std::uint8_t local_side = 0;
  // Interface: the menu body's scroll key; the active touches; the window
  // title; when the mission card opened (App clock).
  ui::FormScrollKey menu_scroll_key;
  Gestures gestures;
  std::string window_title;
  float mission_opened_at = 0;

  // -------------------------------------------------------------------------
  // Match

  // Level 0 is a match against the computer, 1..10 a campaign level.
  void start_match(std::uint64_t seed, std::uint8_t level);
  void return_to_menu();
  // The simulation runs only while the player can see and act on it.
  void sync_pause();
  void choose_build_kind(std::uint8_t kind);
  // Whether the player is looking at the match (battle view or planner).
  bool player_active() const;

  // -------------------------------------------------------------------------
  // Frame

  // One displayed frame: stages 01 to 10 (frame.cpp).
  void run_frame();
  // The gate script's due steps (gate_glue.cpp); a scripted run ends by
  // 240 s at the latest.
  void run_gate();
  // A finished match, once: stars or the win/loss count, saved, and its sound.
  void settle_result(const sim::SimView& snapshot);
  // Schedules a capture `PEL_SHOT_AT` seconds (default 1.5) from now.
  void arm_shot(std::string path, bool quit_after);
  // Reads the frame back and writes the PNG and its document (frame_capture.cpp).
  void write_capture();

  // -------------------------------------------------------------------------
  // Command bus (bus.cpp)

  // Stage 04: every queued request, in order.
  void serve_bus_requests();
  // Stage 07, once the interface is drawn: the target list for the UiList
  // requests served this frame.
  void answer_ui_lists();
  // The application state document as compact text.
  std::string state_document() const;

  // -------------------------------------------------------------------------
  // Dispatch

  void push_command(SimCommand::Body command, OrderSource source);
  // Each command completely before the next; what handlers push goes to
  // the queue, not into this batch.
  void dispatch_commands(CommandBatch batch);
  // Up to COMMAND_PASSES_PER_FRAME passes over the queue; what the last one
  // queues waits for the next frame.
  void dispatch_passes();

  // -------------------------------------------------------------------------
  // Interface actions and pointers (ui_actions.cpp)

  void apply_ui_action(const data::UiAction& action, OrderSource source);
  // True when it took the action.
  bool campaign_action(const data::UiAction& action, OrderSource source);
  // A completed tap at a play-area position.
  void tap(Vec2 pos, OrderSource source);
  // Pointer down and move; release and cancel.
  void pointer_input(const SimCommand::Pointer& pointer, OrderSource source);
  void pointer_up(std::int64_t id, bool cancelled, OrderSource source);
  // The encyclopedia's own press, drag, pinch and tap rules.
  void library_pointer(const SimCommand::Pointer& pointer, OrderSource source);
  void campaign_map_gesture(Vec2 delta, float zoom, Vec2 anchor, bool one_finger);
  // The menu screens of this frame into `batch`, their buttons into the HUD.
  void draw_menus(render::FlatBatch& batch, std::uint8_t effective_quality);

  // -------------------------------------------------------------------------
  // Wave planner and lessons (planner_and_lessons.cpp)

  // The planner's actions; true when it took the action.
  bool planner_action(const data::UiAction& action, OrderSource source);
  // The planner screen into `batch`, its buttons into the HUD, on Waves.
  void draw_planner(render::FlatBatch& batch);
  // The frame's lesson step: goals met by the match, else by the interface;
  // a step that moved closes the battle menus and re-evaluates the pause.
  // True when it moved.
  bool advance_lesson();
  // What the lesson machine reads of the interface now.
  ui::LessonUiState lesson_ui_state() const;

 private:
  void dispatch_one(SimCommand command);
  void route_order(sim::SimCommand::Body order, OrderSource source);
  void apply_slider(const SimCommand::Slider& slider);
  void apply_pan_zoom(const SimCommand::PanZoom& pz);
  // What every screen change ends with.
  void screen_changed();
  void launch_saved_formation(OrderSource source);
  void battle_action(const data::UiAction& action, OrderSource source);
  void battlefield_tap(Vec2 pos, OrderSource source);
  void slider_at(const data::UiAction& slider, Vec2 pos, OrderSource source);
  void send_to_peer(SimCommand::SendToPeer frames);
  void send_packet(link::Packet packet);
  void stop_match_thread();
  void reset_match_view();
  void frame_network();
  void frame_snapshot(Clock::time_point now, float step);
  void frame_actors(Clock::time_point now, float step);
  void frame_bus_camera(float step);
  void frame_render();
};

// What the coach points at now: none unless a campaign match without a result
// shows the battle or the planner and its step is no Read step.
ui::LessonFocus current_lesson_focus(const App& app);

// Whether `side`'s queue of waves in the view holds the wave `order`.
bool queued_wave_exists(std::uint8_t side, std::uint32_t order, const sim::SimView& view);
// Whether `side` may aim the slingshot: 1000 coins, no cooldown, no result.
bool sling_ready(std::uint8_t side, const sim::SimView& view);
// The match's rally rule judged on a view: the arena's road and the view's
// road sectors.
bool rally_allowed_in_view(const sim::SimView& view, std::uint8_t side, std::array<double, 2> anchor, double radius,
                           std::array<double, 2> target);
// Whether a finished, powered Barracks of `side` stands in the selected slot.
bool has_barracks_at(std::uint8_t side, bool slot_selected, std::uint8_t slot,
                     const std::vector<sim::TowerView>& towers);

// ---------------------------------------------------------------------------
// Seeds and the demo script

// Nanoseconds since 1970 from a count of 100-ns intervals since 1601;
// 42 for a time before 1970.
std::uint64_t seed_from_filetime(std::uint64_t intervals_since_1601);
std::uint64_t test_seed_from_clock();
// PEL_TEST_SEED's text as an unsigned decimal (a leading + allowed).
std::optional<std::uint64_t> parse_test_seed(std::string_view text);
// PEL_TEST_SEED when it parses, else the clock seed.
std::uint64_t menu_seed();

// The eleven timed steps of PEL_DEMO.
std::vector<TimedStep> demo_script();
// Consumes `steps`: returns the commands due at `now` in order and appends
// the rest (and every step at NaN) to `kept`.
std::vector<SimCommand::Body> take_due_steps(std::vector<TimedStep>&& steps, double now,
                                             std::vector<TimedStep>& kept);

}  // namespace pel::app
