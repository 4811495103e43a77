#pragma once
// The App: the whole client state of the process, owned by the window loop
// on the main thread. Every input becomes a command in its queue; the frame
// dispatches the queue, and only the dispatcher hands orders to the match.
//
// Contents:
//   HouseWalk        the campaign house's walking toy
//   records          the App's state split by lifetime: process, scripted run,
//                    client objects, frame, match, menus, network session
//   App              the records and the seams (app/seams.hpp)
//   match            start, return to the menu, pause, build choice
//   dispatch         the queue, routing, sliders, pan and zoom
//   seeds and demo   the clock seed, PEL_TEST_SEED, the PEL_DEMO script
#include <array>
#include <chrono>
#include <cstdint>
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
#include "app/seams.hpp"
#include "app/settings.hpp"
#include "app/view_history.hpp"
#include "capture/frame_capture.hpp"
#include "capture/frame_stats.hpp"
#include "capture/tower_fire.hpp"
#include "capture/units_entered.hpp"
#include "data/kinds.hpp"
#include "data/ui_action.hpp"
#include "gates/campaign_gate.hpp"
#include "gates/gate_script.hpp"
#include "link/link_handle.hpp"
#include "link/link_status.hpp"
#include "link/local_match.hpp"
#include "link/sim_thread.hpp"
#include "render/camera.hpp"
#include "render/flat_batch.hpp"
#include "sim/view.hpp"
#include "ui/campaign_lessons.hpp"
#include "ui/command_bar.hpp"
#include "ui/house_map.hpp"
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
// HouseWalk

struct HouseWalk {
  struct None {};
  struct LevelOpened {
    std::uint8_t level = 0;
  };
  struct Walking {
    float started = 0;  // App::run_clock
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
// Records, by how long what they hold lives

// As long as the process: the window's layout, the settings, the command
// queue, the input devices' state and the frame clock.
struct ProcessState {
  using Clock = std::chrono::steady_clock;

  ScreenLayout layout;
  Settings settings;
  std::string window_title;
  // Commands waiting for dispatch, in arrival order.
  std::vector<SimCommand> commands;
  // A tap acted in this frame: the button list no longer shows what the
  // next frame draws (a closed menu's buttons, a screen left), so the
  // pointer events after it wait, in order, for the frame that shows the
  // tap's result. A press acts on what the player sees drawn.
  bool taps_wait_for_frame = false;
  std::vector<SimCommand> pointers_waiting;
  // The active touches; the mouse in window pixels; the right button's pan.
  Gestures gestures;
  std::array<double, 2> cursor{};
  bool pan_held = false;
  bool surface_ready = true;
  bool suspended = false;
  bool quit_requested = false;
  // What the process ends with once quit: 0, or SCRIPT_CUT_SHORT_STATUS.
  int exit_status = 0;
  // Frame clocks and statistics.
  Clock::time_point last_frame_at = Clock::now();
  float clock = 0;  // seconds, the unclamped sum of frame times
  capture::FrameStats frame_stats{std::nullopt};
  float state_log_timer = STATE_LOG_FIRST;
};

// Scripted runs and the command bus: where runs write, when they end, the
// bus's requests, the answers waiting for the next capture document and the
// capture armed by a request or the --shot timer.
struct ScriptedRun {
  std::string gate_dir = "works/screenshots/bustest";
  std::optional<gates::GateScript> gate_script;
  // The campaign gate of PEL_CAMPAIGN_GATE; none when the variable is unset.
  std::optional<gates::CampaignGate> campaign_gate;
  // The script's clock: the sum of the frame steps since the App was made,
  // each frame's time but at most MAX_FRAME_STEP, as every animation moves.
  // A slow or stalled frame (the first ones, a busy machine) then moves a
  // script no further than a fast one, and steps due seconds apart never
  // fall into one frame. The watchdog of a scripted run counts on it too.
  // It waits for a match that has not yet stepped to it (advance_script_clock).
  float clock = 0;
  // The same clock for the match of a scripted run, so that a machine that
  // draws slowly plays the match as much slower as the script.
  std::shared_ptr<link::SteppedTime> match_time = std::make_shared<link::SteppedTime>();
  // The script plays through the game server: it keeps to the App clock
  // (gates::plays_on_server_clock), as the server fixes the match's ticks by
  // the wall clock.
  bool wall_clock = false;
  // A guest's script follows the ticks its host fixes: from where its clock
  // and the match's tick stood when the match last ran on (not paused, no
  // result), the clock moves as the ticks do.
  struct Follow {
    float clock = 0;
    std::uint64_t tick = 0;
  };
  std::optional<Follow> follow;
  // Whether this frame moved the clock: a campaign run's gate acts only then.
  bool clock_moved = false;
  // When the next GATE_CLOCK line is due, on the run's clock.
  float next_clock_line = 0;
  // A gate script of its own or the campaign gate: both the run and its
  // match keep to the script's clock.
  bool on_script_clock() const { return (gate_script && !wall_clock) || campaign_gate; }
  std::optional<float> exit_after;
  capture::Bus bus;
};

// The client objects around the GL context, made by the bring-up; each none
// in a headless App. Declared after the context, their GL objects go before
// it does.
struct ClientObjects {
  ClientObjects();
  ClientObjects(const ClientObjects&) = delete;
  ClientObjects& operator=(const ClientObjects&) = delete;
  ~ClientObjects();

  std::unique_ptr<render::GpuContext> gpu;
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
};

// What one frame draws and where: rebuilt every frame.
struct FrameState {
  // The interface and world-overlay lists.
  render::FlatBatch ui_batch;
  render::FlatBatch world_batch;
  // The output target and whether the 3D passes were skipped.
  std::uint32_t target = 0;
  bool world_skipped = false;
  // The 3D target waits to be composed onto the output: done just before the
  // interface pass, so the rasteriser finishes the world while the interface
  // is being built.
  bool compose_pending = false;
  // The 3D quality drawn, 1..3.
  std::uint8_t effective_quality = 3;
  // The view the frame draws.
  std::optional<sim::SimView> render_view;
  // What a performance run leaves out of the picture to see what each part
  // costs: the benchmark sets these; PEL_DRAW_SKIP names them with PEL_PERF_OUT.
  struct DrawSkip {
    bool overlays = false;  // the world overlays (rings, bars, markers)
    bool glass = false;     // the glass panels' blur (bordered panels instead)
    bool battle = false;    // towers, units, pieces and projectiles
    bool ui = false;        // the whole interface
  } draw_skip;
};

// One match, from its start to the return to the menu.
struct MatchState {
  // The match on its thread.
  std::optional<link::SimThread> sim;
  // Its views, their index and the last view's tick and arrival.
  ViewHistory views;
  // What its towers did, for the state documents.
  capture::TowerFireTally tower_fire;
  // The units each side's gate let onto the road, for the state documents.
  capture::UnitsEntered units_entered;
  std::uint64_t seed = 1;
  std::uint8_t local_side = 0;
  bool running = false;
  bool result_handled = false;
  std::int32_t last_countdown = 3;
  // The lesson of a campaign match; none in any other match.
  std::optional<ui::LessonState> lesson;
  // Timed commands of the PEL_DEMO script.
  std::vector<TimedStep> pending_steps;
  // Selection and the armed tools.
  bool slot_selected = false;
  std::uint8_t selected_slot = 0;
  bool rally_mode = false;
  std::uint8_t rally_slot = 0;
  bool build_menu_open = false;
  bool sling_aim = false;
  std::uint8_t pending_build_kind = ui::NO_BUILD_KIND;
};

// The screens: which one shows, their scrolls and pans, the battle HUD and
// the pressed button.
struct MenuState {
  data::MenuScreen screen = data::MenuScreen::Home;
  data::MenuScreen previous_screen = data::MenuScreen::Home;
  std::uint8_t settings_tab = 0;
  // The battle HUD (buttons, toast, highlight, timers); every screen fills
  // its button list anew.
  ui::Hud hud;
  Scroll menu_scroll;
  ui::FormScrollKey menu_scroll_key;
  std::int64_t pressed_pointer = 0;
  std::optional<data::UiAction> pressed_action;  // a held slider, among others
  // Campaign house: the picture's view, when the mission card opened
  // (App::run_clock) and the room clock's hands (second, minute, hour; radians).
  std::uint8_t selected_level = 1;
  HouseWalk house_walk;
  ui::HouseView house_view;
  // What the house last drew of the progress, for the state documents.
  ui::HouseDrawn house_drawn;
  float mission_opened = 0;
  std::array<float, 3> clock_hands{};
  // The wave planner; its draft restarts from the saved plan at every opening.
  ui::WavePlanner planner;
  // The encyclopedia's page, scroll, showcase camera and screen to return to.
  ui::LibraryView library;
};

// The network session and its lobby, from the first connection to its close:
// the link's own record, moved along by link/local_match.hpp.
using NetworkState = link::SessionState;

// ---------------------------------------------------------------------------
// App

struct App {
  using Clock = ProcessState::Clock;

  // Built for a window of the given size; settings loaded by the caller.
  App(ScreenLayout layout, Settings settings);
  // Owns threads and handles by address: never copied or moved.
  App(const App&) = delete;
  App& operator=(const App&) = delete;
  ~App();

  ProcessState process;
  ScriptedRun scripted;
  ClientObjects client;
  FrameState frame;
  MatchState match;
  MenuState menus;
  NetworkState net;

  // The seams; the null ones until the bring-up wires the client.
  std::unique_ptr<Presentation> presentation = std::make_unique<NullPresentation>();
  std::unique_ptr<Sound> sound = std::make_unique<NullSound>();
  std::unique_ptr<Platform> platform = std::make_unique<NullPlatform>();
  std::unique_ptr<NetworkSession> network = std::make_unique<NullNetworkSession>();

  // -------------------------------------------------------------------------
  // Match

  // Level 0 is a match against the computer, 1..10 a campaign level.
  void start_match(std::uint64_t seed, std::uint8_t level);
  // The App's side of a networked match start, with its thread.
  void begin_network_match(std::uint64_t seed, link::SimThread thread);
  // How a match thread the App starts, or a host's, keeps time: on the
  // script's clock in a scripted run of its own, else on the wall clock.
  link::SimThreadOptions match_thread_options() const;
  void return_to_menu();
  // The simulation runs only while the player can see and act on it.
  void sync_pause();
  void choose_build_kind(std::uint8_t kind);
  // Whether the player is looking at the match (battle view or planner).
  bool player_active() const;
  // The match that runs is the networked one.
  bool networked_match_running() const { return link::networked_match_running(net, match.running); }

  // -------------------------------------------------------------------------
  // Frame

  // The clock the watchdog and the --shot timer count on: the script's in a
  // scripted run of its own (a gate script, the campaign gate), else the App
  // clock.
  float run_clock() const;
  // The script's clock after a frame of `step` seconds (frame.cpp): it
  // waits while the match's thread has not yet stepped to it, and a guest's
  // follows the host's ticks, so that a script and its match keep one clock
  // however the machine shares its time between their threads.
  void advance_script_clock(float step);
  // The GATE_CLOCK line of a scripted run, every CLOCK_LINE_EVERY seconds.
  void log_run_clock();
  // One displayed frame: stages 01 to 10 (frame.cpp).
  void run_frame();
  // The gate script's due steps (gate_glue.cpp); a scripted run ends by
  // 240 s at the latest.
  void run_gate();
  // The campaign gate's frame (gate_glue.cpp), after the lesson step.
  void run_campaign_gate();
  // A finished match, once: stars or the win/loss count, saved, and its sound.
  void settle_result(const sim::SimView& snapshot);
  // Schedules a capture `PEL_SHOT_AT` seconds (default 1.5) from now.
  void arm_shot(std::string path, bool quit_after);
  // Reads the frame back and writes the PNG and its document (frame_capture.cpp).
  void write_capture();
  // The screenshot key: the next presented frame is captured; with no path
  // named, into a new file in the player's pictures folder.
  void arm_player_picture();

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
  // What every screen change ends with.
  void screen_changed();
  // True when it took the action.
  bool campaign_action(const data::UiAction& action, OrderSource source);
  // A completed tap at a play-area position.
  // `seen`: the slot marker the press landed on, which the tap acts on.
  void tap(Vec2 pos, OrderSource source, std::optional<data::UiAction> seen = std::nullopt);
  // What the tap does: queues it, or nothing.
  void act_on_tap(Vec2 pos, OrderSource source, std::optional<data::UiAction> seen);
  // Pointer down and move; release and cancel.
  void pointer_input(const SimCommand::Pointer& pointer, OrderSource source);
  void pointer_up(std::int64_t id, bool cancelled, OrderSource source, std::optional<Clock::time_point> at = {});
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
  // The lesson coach over the battle or the planner, or the level's result
  // panel, into `batch` and the HUD's buttons, on Closed and Waves in a
  // campaign match.
  void draw_lesson_coach(render::FlatBatch& batch);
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
  void launch_saved_formation(OrderSource source);
  void battle_action(const data::UiAction& action, OrderSource source);
  void battlefield_tap(Vec2 pos, OrderSource source);
  void slider_at(const data::UiAction& slider, Vec2 pos, OrderSource source);
  void stop_match_thread();
  void reset_match_view();
  // The per-match state of a start, after the thread and the views.
  void reset_match_state(std::uint8_t level);
  void frame_network();
  void frame_snapshot(Clock::time_point now, float step);
  // The match thread's latest view with its events, if new; `wait` waits
  // out a publish instead of leaving the view for the next frame.
  void take_match_view(Clock::time_point now, bool wait);
  void frame_actors(Clock::time_point now, float step);
  void frame_bus_camera(float step);
  void frame_render();
  // After the frame is presented: the watchdog's quit, and the exit status
  // of a script it cut short.
  void check_watchdog();
};

// The house's walking toy now: inactive unless a walk runs.
ui::HouseWalkPose house_pose(const App& app);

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
