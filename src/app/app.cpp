/*
 * Runs the client side of a match: it owns the process state, the menus and the match, and turns
 * queued commands into screen changes, settings updates and orders for the match thread. Commands
 * collect in process.commands. dispatch_passes drains them in a bounded number of rounds each
 * frame, and dispatch_one either hands sim orders to route_order or handles the rest in place.
 * route_order gives an order to the network session first, and otherwise schedules it on the match
 * thread a tick ahead. start_match and begin_network_match stop the old thread before installing a
 * new one, and return_to_menu takes the same steps back. Seed parsing and the timed demo script
 * sit alongside.
 */
#include "app/app.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <type_traits>
#include <utility>

#include "app/env_text.hpp"
#include "app/network_session.hpp"
#include "base/env.hpp"
#include "base/log.hpp"
#include "gates/fixtures.hpp"
#include "render/gpu_context.hpp"
// The client objects the App owns, complete for its destructor.
#include "app/room_clock.hpp"
#include "audio/audio_engine.hpp"
#include "render/flat_renderer.hpp"
#include "render/mesh_renderer.hpp"
#include "render/showcase.hpp"
#include "render/world_target.hpp"
#include "scene/scene.hpp"
#include "sim/match/campaign_level.hpp"
#include "sim/order.hpp"
#include "ui/campaign_levels.hpp"
#include "ui/localization.hpp"

namespace pel::app {

namespace {

using data::MenuScreen;
using data::UiActionId;

// The Unix epoch in 100-ns intervals since 1601-01-01.
constexpr std::uint64_t UNIX_EPOCH_FILETIME = 116'444'736'000'000'000ULL;
// Fixed seed returned for any clock reading before the Unix epoch, so the subtraction in
// seed_from_filetime never wraps below zero.
constexpr std::uint64_t BEFORE_1970_SEED = 42;
// Scroll pixels per unit of log zoom: a pinch of zoom 2 scrolls by 240 * ln 2, about 166 pixels,
// and zoom 1 adds nothing.
constexpr float PLANNER_ZOOM_SCROLL = 240.0F;

// A scroll moved by one wheel or drag increment; a non-finite one is ignored.
void scroll_by(Scroll& s, float increment) {
  if (!std::isfinite(increment)) return;
  // A negative max counts as 0, so content shorter than its view stays pinned at offset 0. For
  // example, offset 50 with max 100 and increment 80 ends at 100.
  s.offset = std::clamp(s.offset + increment, 0.0F, std::max(s.max, 0.0F));
}

// Clamps to 0..1, scales to percent and rounds to nearest, so 0.456 becomes 46 and 1.3 becomes
// 100. apply_slider rejects non-finite values before calling this.
std::uint8_t volume_percent(float value) {
  float v = std::clamp(value, 0.0F, 1.0F) * 100.0F;
  return static_cast<std::uint8_t>(std::round(v));
}

std::uint8_t side_of(const sim::SimCommand::Body& order) {
  // Reads the side field of whichever order alternative is held, so it compiles only while every
  // alternative has one.
  return std::visit([](const auto& o) { return o.side; }, order);
}

}  // namespace

// Keeps only the app command alternatives that is_order_command marks as sim orders, rewrapped as
// a sim body. Everything else yields nullopt and dispatch_one handles it in place.
std::optional<sim::SimCommand::Body> order_of(const SimCommand::Body& body) {
  return std::visit(
      [](const auto& c) -> std::optional<sim::SimCommand::Body> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (sim::is_order_command<T>) {
          return sim::SimCommand::Body{c};
        } else {
          return std::nullopt;
        }
      },
      body);
}

// ---------------------------------------------------------------------------
// App

ClientObjects::ClientObjects() = default;
ClientObjects::~ClientObjects() = default;

App::App(ScreenLayout layout_in, Settings settings_in) {
  process.layout = std::move(layout_in);
  process.settings = std::move(settings_in);
  // The interface speaks the stored language from the first frame.
  ui::set_current_language(static_cast<std::uint8_t>(process.settings.language));
  // The destructor, start_match and return_to_menu call through this pointer without checking it,
  // so it must be set here.
  network = std::make_unique<AppNetworkSession>();
}

App::~App() {
  // A quit says goodbye as a leave does: the peer is told the player left,
  // not that the connection was lost.
  if (network) network->close(*this);
  // The network session closes before the match thread is told to stop.
  stop_match_thread();
}

bool App::player_active() const {
  // True only with a ready surface on a battle screen; sync_pause pauses the match whenever this
  // is false.
  return process.surface_ready && data::is_battle_screen(menus.screen);
}

void App::stop_match_thread() {
  // Only asks the thread to stop; the handle stays in match.sim until it is reset or replaced.
  if (match.sim) match.sim->stop();
}

void App::reset_match_view() {
  match.sling_aim = false;
  match.rally_mode = false;
  process.gestures.clear();
  presentation->reset_gestures();
}

void App::start_match(std::uint64_t seed, std::uint8_t level) {
  sound->stop_all();
  // A local match never runs with a link still open.
  network->close(*this);
  // The old match stops before the new one is built; its handle goes once
  // the new thread runs.
  stop_match_thread();
  match.seed = seed;
  match.local_side = 0;
  menus.screen = MenuScreen::Closed;
  presentation->reset_camera();
  reset_match_view();

  // Difficulty comes from settings and is set before the level set-up, which may then adjust the
  // fresh state.
  sim::Sim state = sim::Sim::create(seed);
  state.difficulty = process.settings.difficulty;
  sim::set_up_campaign_level(state, level);
  // A scripted run may play in a test world of its own.
  if (std::optional<sim::Sim> world = gates::test_world(env_text("PEL_BUSTEST").value_or(""), seed)) {
    state = std::move(*world);
  }
  link::SimThread next =
      link::SimThread::start(std::move(state), false, false, std::nullopt, match_thread_options());
  // The old thread is destroyed here, after the new one is already running, and the new one then
  // moves into its place.
  match.sim.reset();
  match.sim.emplace(std::move(next));

  match.views.clear();
  reset_match_state(level);
  base::logger("pelmark")->info("Матч начат: зерно {}", seed);
  // Runs last so the new thread picks up the current pause: with the surface not ready, the match
  // starts paused.
  sync_pause();
}

link::SimThreadOptions App::match_thread_options() const {
  link::SimThreadOptions options;
  // Only under the script clock does the match time follow the script and keep its backlog;
  // otherwise the defaults stand.
  if (scripted.on_script_clock()) {
    options.time = scripted.match_time;
    options.keep_backlog = true;
  }
  return options;
}

void App::reset_match_state(std::uint8_t level) {
  presentation->load_room_meshes(level);
  // A new start of a level begins its lesson again.
  match.lesson.reset();
  // Level 0 is a free match and has no lesson.
  if (level != 0) {
    match.lesson.emplace();
    match.lesson->level = level;
  }
  match.running = true;
  match.build_menu_open = false;
  match.pending_build_kind = ui::NO_BUILD_KIND;
  match.slot_selected = false;
  match.last_countdown = 3;
  match.result_handled = false;
  match.views.last_view_id = 0;
  match.tower_fire = {};
  match.units_entered = {};
  // The demo steps are loaded only when PEL_DEMO is exactly "1"; otherwise the list is emptied.
  match.pending_steps = env_text("PEL_DEMO") == "1" ? demo_script() : std::vector<TimedStep>{};
}

// The caller has already started the thread. match.local_side is left as it stands and decides the
// camera below.
void App::begin_network_match(std::uint64_t seed, link::SimThread thread) {
  sound->stop_all();
  stop_match_thread();
  match.sim.reset();
  match.sim.emplace(std::move(thread));
  match.seed = seed;
  match.views.clear();
  menus.screen = MenuScreen::Closed;
  presentation->reset_camera();
  reset_match_view();
  reset_match_state(0);
  // The players' own timed steps have no place in a match of two.
  match.pending_steps.clear();
  presentation->networked_camera(match.local_side);
  screen_changed();
}

void App::return_to_menu() {
  sound->stop_all();
  network->close(*this);
  stop_match_thread();
  match.sim.reset();
  match.views.clear();
  match.lesson.reset();
  presentation->load_room_meshes(0);
  match.running = false;
  menus.screen = MenuScreen::Home;
  match.local_side = 0;
  presentation->home_camera();
  reset_match_view();
  match.pending_build_kind = ui::NO_BUILD_KIND;
  match.build_menu_open = false;
  match.slot_selected = false;
}

// With a slot already chosen, the build is ordered at once. Otherwise the kind is held until a
// slot is picked. Either way the menu closes.
void App::choose_build_kind(std::uint8_t kind) {
  if (match.slot_selected) {
    push_command(SimCommand::Build{match.local_side, match.selected_slot, static_cast<data::TowerKind>(kind)},
                 OrderSource::System);
    match.slot_selected = false;
    match.pending_build_kind = ui::NO_BUILD_KIND;
  } else {
    match.pending_build_kind = kind;
  }
  match.build_menu_open = false;
}

void App::sync_pause() {
  bool active = player_active();
  // A networked match settles its pause through the link and never reaches the local rule below.
  if (networked_match_running()) {
    AppSessionHost host(*this);
    link::sync_network_pause(net, host, active);
    return;
  }
  if (!match.sim) return;
  bool pause = !active;
  // A lesson's Read step holds the match while the player reads.
  if (active && match.lesson) pause = match.lesson->is_read_step() && !(match.views.view && match.views.view->result);
  match.sim->set_paused(pause);
}

bool queued_wave_exists(std::uint8_t side, std::uint32_t order, const sim::SimView& view) {
  // Only sides 0 and 1 have wave queues, so any other side finds nothing.
  if (side > 1) return false;
  const std::vector<sim::QueuedWave>& queue = view.wave_queues[side];
  return std::any_of(queue.begin(), queue.end(), [&](const sim::QueuedWave& w) { return w.id == order; });
}

// ---------------------------------------------------------------------------
// Dispatch

void App::push_command(SimCommand::Body command, OrderSource source) {
  process.commands.push_back(SimCommand{std::move(command), source});
}

void App::dispatch_commands(CommandBatch batch) {
  for (SimCommand& command : batch) dispatch_one(std::move(command));
}

void App::dispatch_passes() {
  // The frame drawn since they came holds the buttons they meet.
  if (!process.pointers_waiting.empty()) {
    CommandBatch later = std::exchange(process.commands, {});
    process.commands = std::exchange(process.pointers_waiting, {});
    std::move(later.begin(), later.end(), std::back_inserter(process.commands));
  }
  // Cleared before dispatching, so the held pointers now pass through dispatch_one.
  process.taps_wait_for_frame = false;
  // Commands pushed while a batch runs land in process.commands for the next round. Anything left
  // after the last round waits for the next frame.
  for (int pass = 0; pass < COMMAND_PASSES_PER_FRAME; ++pass) {
    if (process.commands.empty()) break;
    CommandBatch batch = std::exchange(process.commands, {});
    dispatch_commands(std::move(batch));
  }
}

void App::dispatch_one(SimCommand command) {
  // While taps wait for a frame, pointer commands are set aside in arrival order.
  if (process.taps_wait_for_frame && std::holds_alternative<SimCommand::Pointer>(command.body)) {
    process.pointers_waiting.push_back(std::move(command));
    return;
  }
  OrderSource source = command.source;
  if (std::optional<sim::SimCommand::Body> order = order_of(command.body)) {
    route_order(std::move(*order), source);
    return;
  }
  std::visit(
      [&](auto&& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, SimCommand::Link>) {
          // Events of a closed or replaced link.
          if (c.link_id != net.link_generation) return;
          network->link_event(*this, std::move(c.event));
        } else if constexpr (std::is_same_v<T, SimCommand::SendToPeer>) {
          AppSessionHost host(*this);
          link::send_frames_to_peer(net, host, std::move(c.frames), c.seed);
        } else if constexpr (std::is_same_v<T, SimCommand::SurfaceReady>) {
          process.surface_ready = c.ready;
          sync_pause();
        } else if constexpr (std::is_same_v<T, SimCommand::StartMatch>) {
          start_match(c.seed, 0);
        } else if constexpr (std::is_same_v<T, SimCommand::StartCampaignLevel>) {
          if (!ui::campaign_level_open(process.settings.campaign, c.level)) return;
          menus.selected_level = c.level;
          start_match(c.seed, c.level);
        } else if constexpr (std::is_same_v<T, SimCommand::RestartMatch>) {
          // A restart replays the same seed but always as a free match, level 0.
          start_match(match.seed, 0);
        } else if constexpr (std::is_same_v<T, SimCommand::LeaveOrQuit>) {
          // Inside a match this leaves to the menu; from the menus it quits.
          if (match.running) {
            return_to_menu();
          } else {
            process.quit_requested = true;
          }
        } else if constexpr (std::is_same_v<T, SimCommand::Quit>) {
          process.quit_requested = true;
        } else if constexpr (std::is_same_v<T, SimCommand::PokeToy>) {
          presentation->nudge_room_toy(c.toy, c.point);
        } else if constexpr (std::is_same_v<T, SimCommand::Ui>) {
          apply_ui_action(c.action, source);
        } else if constexpr (std::is_same_v<T, SimCommand::Slider>) {
          apply_slider(c);
        } else if constexpr (std::is_same_v<T, SimCommand::PanZoom>) {
          apply_pan_zoom(c);
        } else if constexpr (std::is_same_v<T, SimCommand::MapDrag>) {
          // Map drags count only on the campaign screen, with zoom 1 and no anchor.
          if (menus.screen == MenuScreen::Campaign) campaign_map_gesture(c.delta, 1.0F, {0, 0}, true);
        } else if constexpr (std::is_same_v<T, SimCommand::Pointer>) {
          // A position with NaN or infinity is handled as a cancel, so no non-finite point reaches
          // pointer_input.
          bool finite = std::isfinite(c.pos[0]) && std::isfinite(c.pos[1]);
          if (!finite || c.phase == POINTER_CANCEL) {
            pointer_up(c.id, true, source, c.at);
          } else if (c.phase == POINTER_UP) {
            pointer_up(c.id, false, source, c.at);
          } else if (c.phase == POINTER_DOWN || c.phase == POINTER_MOVE) {
            pointer_input(c, source);
          }
        }
      },
      std::move(command.body));
}

void App::route_order(sim::SimCommand::Body order, OrderSource source) {
  std::uint64_t offset = 1;
  // Only the local side's Plan from the waves screen, and not from the network, takes effect on
  // the current tick.
  bool planner_plan = std::holds_alternative<sim::SimCommand::Plan>(order) && side_of(order) == match.local_side &&
                      menus.screen == MenuScreen::Waves && source != OrderSource::Network;
  // A networked session takes the order itself, before any of the menu checks below.
  if (network->submit_command(*this, order, source)) return;
  if (planner_plan) {
    offset = 0;
  } else if (menus.screen != MenuScreen::Closed) {
    // Other orders are dropped while any menu is open.
    return;
  }
  if (!match.sim) return;
  std::uint64_t tick = match.sim->current_tick() + offset;
  // A campaign run's orders land just past the tick its clock has come to,
  // which the match cannot pass before they are filed: the same tick at any
  // speed, where the view's tick depends on how far the match got meanwhile.
  if (scripted.campaign_gate) {
    // For example, current tick 100 gives 101, but a due tick of 140 lifts it to 141.
    if (std::optional<std::uint64_t> due = match.sim->due_tick()) tick = std::max(tick, *due + 1);
  }
  match.sim->schedule_commands({link::ScheduledCommand{std::move(order), tick, source}});
}

void App::apply_slider(const SimCommand::Slider& slider) {
  // Sliders act only on the settings screen, and non-finite values are ignored.
  if (!std::isfinite(slider.value) || menus.screen != MenuScreen::Settings) return;
  std::uint8_t* target = nullptr;
  switch (slider.action.id) {
    case UiActionId::SoundMaster: target = &process.settings.master; break;
    case UiActionId::SoundMusic: target = &process.settings.music; break;
    case UiActionId::SoundEffects: target = &process.settings.sfx; break;
    case UiActionId::SoundVoices: target = &process.settings.voices; break;
    default: return;
  }
  *target = volume_percent(slider.value);
  sound->apply_settings(process.settings);
  // A held slider saves once, when it is let go.
  if (!menus.pressed_action) save_settings(process.settings);
}

void App::apply_pan_zoom(const SimCommand::PanZoom& pz) {
  float h = static_cast<float>(process.layout.height);
  switch (menus.screen) {
    case MenuScreen::Waves:
      // A vertical drag moves by half the screen height per unit of delta: delta 0.1 on a
      // 960-pixel layout scrolls 48 pixels, minus the zoom term.
      menus.planner.scroll_by(pz.delta[1] * h * 0.5F - PLANNER_ZOOM_SCROLL * std::log(pz.zoom));
      return;
    case MenuScreen::Pause: case MenuScreen::Settings: case MenuScreen::Language: case MenuScreen::Bluetooth:
    case MenuScreen::Devices: case MenuScreen::Online: case MenuScreen::OnlineCode: case MenuScreen::OnlineRooms:
    case MenuScreen::Leave:
      scroll_by(menus.menu_scroll, pz.delta[1] * h * 0.5F - PLANNER_ZOOM_SCROLL * std::log(pz.zoom));
      return;
    case MenuScreen::Campaign: campaign_map_gesture(pz.delta, pz.zoom, pz.anchor, false); return;
    case MenuScreen::Library: {
      // The anchor is mapped into play-area pixels before the library zooms about it.
      Vec2 at = to_play_pixels(pz.anchor, static_cast<float>(process.layout.play_width()), h);
      menus.library.zoom_gesture(pz.zoom, at[0], at[1]);
      return;
    }
    case MenuScreen::Closed:
      if (match.running) presentation->pan_camera(pz.delta, pz.zoom, pz.anchor);
      return;
    // Home and the mission card neither scroll nor zoom.
    case MenuScreen::Home: case MenuScreen::Mission: return;
  }
}

// ---------------------------------------------------------------------------
// Seeds and the demo script

std::uint64_t seed_from_filetime(std::uint64_t intervals) {
  if (intervals < UNIX_EPOCH_FILETIME) return BEFORE_1970_SEED;
  // Returns nanoseconds since the Unix epoch: an input 10 intervals past the epoch gives 1000.
  return (intervals - UNIX_EPOCH_FILETIME) * 100ULL;
}

std::uint64_t test_seed_from_clock() {
  auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
  // Converts to file-time intervals so the clock seed goes through the same path as
  // seed_from_filetime; a negative sum gets the fixed seed.
  std::int64_t intervals = ns / 100 + static_cast<std::int64_t>(UNIX_EPOCH_FILETIME);
  if (intervals < 0) return BEFORE_1970_SEED;
  return seed_from_filetime(static_cast<std::uint64_t>(intervals));
}

std::optional<std::uint64_t> parse_test_seed(std::string_view text) {
  // One leading '+' is allowed. "+12" gives 12, while "", "+", "12x", a minus sign or a value past
  // 64 bits give nullopt.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::uint64_t menu_seed() {
  // A parseable PEL_TEST_SEED wins; an unset or malformed one falls back to the clock.
  if (std::optional<std::string> text = env_text("PEL_TEST_SEED")) {
    if (std::optional<std::uint64_t> seed = parse_test_seed(*text)) return *seed;
  }
  return test_seed_from_clock();
}

std::vector<TimedStep> demo_script() {
  using data::TowerKind;
  using data::UnitKind;
  using S = SimCommand;
  // Side 1 sends first, then side 0, and each side builds on slots 0 and 5 before the later sends.
  return {
      {3.2, S::Send{1, UnitKind::Car}},
      {3.4, S::Send{1, UnitKind::Squad}},
      {4.0, S::Send{0, UnitKind::Car}},
      {4.2, S::Send{0, UnitKind::Tank}},
      {4.4, S::Send{0, UnitKind::Plane}},
      {5.0, S::Build{0, 0, TowerKind::Cannon}},
      {5.2, S::Build{0, 5, TowerKind::Glue}},
      {5.4, S::Build{1, 0, TowerKind::Splash}},
      {5.6, S::Build{1, 5, TowerKind::Beam}},
      {7.0, S::Send{1, UnitKind::Tank}},
      {7.2, S::Send{0, UnitKind::Squad}},
  };
}

// Steps due at or before now are moved out in order; later ones are appended to kept. For example,
// at now 4.0 the demo's first three steps are due. The input is emptied afterwards.
std::vector<SimCommand::Body> take_due_steps(std::vector<TimedStep>&& steps, double now,
                                             std::vector<TimedStep>& kept) {
  std::vector<SimCommand::Body> due;
  for (TimedStep& step : steps) {
    if (step.at <= now) {
      due.push_back(std::move(step.command));
    } else {
      kept.push_back(std::move(step));
    }
  }
  steps.clear();
  return due;
}

}  // namespace pel::app
