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
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/command.hpp"
#include "app/layout.hpp"
#include "app/settings.hpp"
#include "app/view_history.hpp"
#include "data/kinds.hpp"
#include "data/ui_action.hpp"
#include "gates/campaign_gate.hpp"
#include "gates/gate_script.hpp"
#include "link/link_handle.hpp"
#include "link/link_status.hpp"
#include "link/sim_thread.hpp"
#include "sim/view.hpp"

namespace pel::app {

struct App;

// ---------------------------------------------------------------------------
// ClientHooks
//
// What the App asks of the subsystems that own the GPU, the scene, the
// interface screens, gestures, sound and the network session. An empty hook
// is a subsystem not wired in: its call does nothing.

struct ClientHooks {
  // Sound.
  std::function<void()> stop_all_sound;
  std::function<void(const Settings&)> apply_sound_settings;
  std::function<void(std::string_view name, float gain)> play_effect;
  // A new snapshot's events, in order to the scene, the sound and the toasts.
  std::function<void(const sim::SimView& snapshot, std::uint8_t local_side)> on_snapshot;
  // Scene.
  std::function<void(std::uint8_t level)> load_room_meshes;
  std::function<void(std::uint8_t toy, std::array<float, 2> point)> nudge_room_toy;
  // Camera: the match-start reset (orbit 0, zoom 1, pan 0, intro again),
  // a pan-and-zoom about an anchor, and the per-frame step.
  std::function<void()> reset_camera;
  std::function<void(std::array<float, 2> delta, float zoom, std::array<float, 2> anchor)> pan_camera;
  std::function<void(float step)> update_camera;
  // Interface actions; when set, it replaces the App's own minimal handling.
  std::function<void(App&, const data::UiAction&, OrderSource)> apply_ui_action;
  // Pointers and gestures: down and move, and a release or cancel.
  std::function<void(App&, const SimCommand::Pointer&)> pointer_press;
  std::function<void(App&, std::int64_t id, std::array<float, 2> pos, bool cancel)> pointer_up;
  std::function<void(App&, std::array<float, 2> delta, float zoom, std::array<float, 2> anchor, bool one_finger)>
      campaign_map_gesture;
  std::function<void()> reset_gestures;
  // Network session.
  std::function<void(App&)> close_network_session;
  std::function<void(App&, link::LinkEvent)> link_event;
  // Takes an order into a networked match; false when none runs.
  std::function<bool(App&, const sim::SimCommand::Body&, OrderSource)> submit_network_command;
  std::function<void(App&, std::string text)> end_network_match;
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

// The lesson the match teaches: its campaign level and current step. The
// interface's lesson step machine takes its place when wired.
struct LessonProgress {
  std::uint8_t level = 0;
  std::uint8_t step = 0;
};

// Scroll of a list with its largest offset.
struct Scroll {
  float offset = 0;
  float max = 0;
};

// What the encyclopedia's pan and zoom move.
struct LibraryPan {
  Rect showcase;  // window pixels
  float showcase_zoom = 1;
  Scroll list;
  float list_scale = 1;
};

constexpr int COMMAND_PASSES_PER_FRAME = 3;
constexpr std::uint8_t NO_TOWER_KIND = 6;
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

  // Encyclopedia view (pan and zoom part).
  LibraryPan library;
  // Lesson state.
  std::optional<LessonProgress> lesson;
  std::uint8_t lesson_level = 0;
  std::uint8_t lesson_step = 0;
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
  // UI frame: the menu screens' scroll.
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
  // Wave planner.
  Scroll planner_scroll;
  bool planner_open = false;
  Settings settings;
  // Timed commands of the PEL_DEMO script.
  std::vector<TimedStep> pending_steps;
  gates::CampaignGate campaign_gate;
  std::optional<std::string> capture_path;
  std::optional<gates::GateScript> gate_script;
  std::optional<float> capture_at;
  std::optional<float> exit_after;
  // Frame clocks.
  Clock::time_point last_frame_at = Clock::now();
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
  bool capture_requested = false;
  bool quit_after_capture = false;
  bool quit_requested = false;
  bool result_handled = false;
  bool sling_aim = false;
  std::uint8_t pending_build_kind = NO_TOWER_KIND;
  std::uint8_t local_side = 0;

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
  // Dispatch

  void push_command(SimCommand::Body command, OrderSource source);
  // Each command completely before the next; what handlers push goes to
  // the queue, not into this batch.
  void dispatch_commands(CommandBatch batch);
  // Up to COMMAND_PASSES_PER_FRAME passes over the queue; what the last one
  // queues waits for the next frame.
  void dispatch_passes();

 private:
  void dispatch_one(SimCommand command);
  void route_order(sim::SimCommand::Body order, OrderSource source);
  void apply_slider(const SimCommand::Slider& slider);
  void apply_pan_zoom(const SimCommand::PanZoom& pz);
  void apply_ui_action(const data::UiAction& action, OrderSource source);
  void send_to_peer(SimCommand::SendToPeer frames);
  void send_packet(link::Packet packet);
  void stop_match_thread();
  void reset_match_view();
};

// Whether `side`'s queue of waves in the view holds the wave `order`.
bool queued_wave_exists(std::uint8_t side, std::uint32_t order, const sim::SimView& view);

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
