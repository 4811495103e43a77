// The frame driver: one call of App::run_frame is one displayed frame, in
// ten stages each closed by a mark of the frame statistics. Nothing here
// waits: every queue is read without blocking and with a per-frame limit.
#include "app/frame.hpp"

#include <malloc.h>

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "app/app.hpp"
#include "app/env_text.hpp"
#include "app/network_session.hpp"
#include "base/assets.hpp"
#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/saturating.hpp"
#include "base/start_heap.hpp"
#include "data/localization.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "sim/match/balance.hpp"
#include "ui/campaign_levels.hpp"

namespace pel::app {

namespace {

constexpr std::uint8_t DRAW = 2;
using data::MenuScreen;
using data::ui_text::operator""_ru;

float seconds_between(App::Clock::time_point from, App::Clock::time_point to) {
  if (to <= from) return 0;
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count();
  return static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9F;
}

}  // namespace

bool countdown_step(std::int32_t& last, float countdown_seconds) {
  std::int32_t c = base::saturating_cast<std::int32_t>(std::ceil(static_cast<double>(countdown_seconds)));
  if (c < 1 || c == last) return false;
  last = c;
  return true;
}

std::string state_line(const sim::SimView& view) {
  std::array<int, 2> units{};
  for (const sim::UnitView& u : view.units) {
    if (u.side < 2) ++units[u.side];
  }
  std::array<int, 2> towers{};
  for (const sim::TowerView& t : view.towers) {
    if (t.side < 2) ++towers[t.side];
  }
  // Whole coins, a tie to the even one.
  return fmt::format("STATE t={} coins=({:.0f}/{:.0f}) lives=({}/{}) units=({}/{}) towers=({}/{})", view.t,
                     std::nearbyint(view.coins[0]), std::nearbyint(view.coins[1]), view.lives[0], view.lives[1],
                     units[0], units[1], towers[0], towers[1]);
}

std::array<float, 3> clock_hands(double t) {
  using data::TAU_F64;
  return {static_cast<float>(std::fmod(t, 60.0) / 60.0 * TAU_F64),
          static_cast<float>(std::fmod(t, 3600.0) / 3600.0 * TAU_F64),
          static_cast<float>(std::fmod(t, 43200.0) / 43200.0 * TAU_F64)};
}

std::uint8_t effective_quality(std::uint8_t setting, bool weak_gpu) {
  if (setting >= 1 && setting <= 3) return setting;
  return weak_gpu ? 1 : 3;
}

std::array<float, 3> listener_point() {
  const data::Layout& room = data::room_layout();
  const std::array<float, 3>& cat = room.cat_position_metres;
  return {cat[0] / room.metres_per_unit, cat[1] / room.metres_per_unit,
          (cat[2] - room.surface_in_metres) / room.metres_per_unit};
}

std::optional<float> parse_exit_after(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string s(*text);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  if (end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
  return v;
}

void App::arm_shot(std::string path, bool quit_after) {
  scripted.bus.shot_path = std::move(path);
  scripted.bus.quit_after_capture = quit_after;
  std::optional<std::string> text = env_text("PEL_SHOT_AT");
  scripted.bus.shot_at = run_clock() + capture::shot_delay(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

void App::run_frame() {
  Clock::time_point start = Clock::now();
  process.frame_stats.start_frame(start);
  // Before any text of this frame is laid out against the atlas's places.
  presentation->hold_missing_glyphs();
  frame_network();
  process.frame_stats.mark("01_network");

  Clock::time_point now = Clock::now();
  float dt = seconds_between(process.last_frame_at, now);
  process.last_frame_at = now;
  process.clock += dt;
  float step = std::min(dt, MAX_FRAME_STEP);
  process.frame_stats.record_frame(process.clock, dt, match.views.view ? match.views.view->units.size() : 0);
  frame_snapshot(now, step);
  // After the snapshot: the script then meets the match its clock has come
  // to, and the match's thread steps on to the new time while this frame runs.
  advance_script_clock(step);
  log_run_clock();
  process.frame_stats.mark("02_snapshot");

  frame_actors(now, step);
  process.frame_stats.mark("03_actors_effects");

  frame_bus_camera(step);
  process.frame_stats.mark("04_bus_camera");

  frame_render();
}

void App::frame_network() {
  AppSessionHost host(*this);
  for (link::NetworkInput& input : link::take_network_input(net, host)) {
    if (auto* e = std::get_if<link::TaggedLinkEvent>(&input)) {
      push_command(SimCommand::Link{std::move(e->event), e->generation}, e->source);
    } else {
      auto& frames = std::get<link::PeerFrames>(input);
      push_command(SimCommand::SendToPeer{std::move(frames.frames), frames.seed}, OrderSource::System);
    }
  }
}

void App::frame_snapshot(Clock::time_point now, float step) {
  if (std::optional<render::RoomLighting> light = platform->poll_room_clock(step)) presentation->set_room_light(*light);
  if (std::optional<double> t = platform->room_clock_seconds()) {
    menus.clock_hands = clock_hands(*t);
    presentation->set_clock_hands(menus.clock_hands);
  }
  if (menus.screen == MenuScreen::Campaign) {
    menus.house_view.ease(step);
    menus.house_view.settle(!process.gestures.touches.empty());
  }
  menus.hud.age(step);
  presentation->advance_ui_timers(step);
  presentation->set_quality(*this,
                            effective_quality(static_cast<std::uint8_t>(process.settings.quality), presentation->weak_gpu()));
  take_match_view(now, false);
}

void App::take_match_view(Clock::time_point now, bool wait) {
  if (!match.sim) return;
  std::optional<std::uint64_t> known;
  if (match.views.view) known = match.views.view->tick;
  std::optional<sim::SimView> snapshot = match.sim->take_snapshot(known, wait);
  if (!snapshot) return;
  if (match.views.is_new(*snapshot)) {
    match.views.advance(*snapshot, now);
    match.tower_fire.observe(match.views.prev_view ? &*match.views.prev_view : nullptr, *snapshot);
    match.units_entered.observe(*snapshot);
    presentation->on_snapshot(*snapshot);
    sound->on_snapshot(*snapshot, match.local_side);
    menus.hud.toast_battle_events(snapshot->events, match.local_side);
    if (countdown_step(match.last_countdown, snapshot->countdown)) sound->play_effect("countdown", COUNTDOWN_GAIN);
    if (snapshot->result && !match.result_handled) {
      settle_result(*snapshot);
      match.result_handled = true;
    }
  }
  match.views.replace(std::move(*snapshot));
}

void App::settle_result(const sim::SimView& snapshot) {
  if (menus.screen == MenuScreen::Waves) {
    menus.screen = MenuScreen::Closed;
    menus.pressed_action.reset();
    presentation->reset_gestures();
    match.sling_aim = false;
    sync_pause();
  }
  std::uint8_t winner = snapshot.result->first;
  if (std::optional<ui::CampaignResult> r = ui::record_campaign_result(process.settings.campaign, snapshot)) {
    if (r->opened) menus.house_walk.state = HouseWalk::LevelOpened{*r->opened};
  } else if (!net.link) {
    if (winner == match.local_side) {
      ++process.settings.wins;
    } else {
      ++process.settings.losses;
    }
  }
  save_settings(process.settings);
  if (winner == DRAW) {
    sound->play_effect("click", DRAW_GAIN);
  } else if (winner == match.local_side) {
    sound->play_effect("win", RESULT_GAIN);
  } else {
    sound->play_effect("lose", RESULT_GAIN);
  }
}

void App::frame_actors(Clock::time_point now, float step) {
  bool on_battle = data::is_battle_screen(menus.screen);
  advance_lesson();
  run_campaign_gate();
  if (std::optional<float> d = presentation->listener_distance(listener_point()); d && std::isfinite(*d)) {
    sound->set_listener_distance(std::max(*d, MIN_LISTENER_DISTANCE));
  }
  bool quiet = !process.surface_ready || !on_battle;
  sound->update_ambience(step, match.running, quiet, match.local_side);
  frame.render_view.reset();
  if (match.running) frame.render_view = match.views.render_view(now);
  presentation->advance_world(*this, step);
  if (menus.screen == MenuScreen::Library) menus.library.advance(step);
}

void App::frame_bus_camera(float step) {
  // The gate runner first: what it queues is dispatched and answered below,
  // in this frame.
  run_gate();
  if (!match.pending_steps.empty()) {
    double now = match.views.view ? match.views.view->t : 0.0;
    std::vector<TimedStep> kept;
    std::vector<SimCommand::Body> due = take_due_steps(std::move(match.pending_steps), now, kept);
    match.pending_steps = std::move(kept);
    for (SimCommand::Body& command : due) push_command(std::move(command), OrderSource::System);
  }
  if (env_text("PEL_STATELOG")) {
    process.state_log_timer -= step;
    if (process.state_log_timer <= 0) {
      process.state_log_timer = STATE_LOG_EVERY;
      if (match.views.view) base::logger("pelmark")->info("{}", state_line(*match.views.view));
    }
  }
  dispatch_passes();
  serve_bus_requests();
  if (scripted.gate_script && scripted.gate_script->finished && scripted.bus.capture_armed) scripted.bus.quit_after_capture = true;
  presentation->update_camera(step);
  if (scripted.bus.shot_at && run_clock() >= *scripted.bus.shot_at) {
    scripted.bus.shot_at.reset();
    // The --shot picture carries the state and the target list of its frame.
    scripted.bus.observations.push_back(capture::StateAnswer{state_document()});
    ++scripted.bus.pending_ui_lists;
    scripted.bus.capture_armed = true;
  }
}

void App::frame_render() {
  if (!presentation->acquire_surface(*this)) {
    frame.render_view.reset();
    return;
  }
  process.frame_stats.mark("05_acquire");
  // A match this frame's dispatch started has no view yet, but its thread
  // holds the first one from the start: taken now, the frame that starts it
  // shows the room, the table and the interface, not the figures on black.
  if (match.running && !match.views.view) take_match_view(Clock::now(), true);
  // The render view again when dispatch changed the match under it.
  if (match.running && match.views.view && (!frame.render_view || frame.render_view->tick != match.views.view->tick)) {
    frame.render_view = match.views.render_view(Clock::now());
  } else if (!match.views.view) {
    frame.render_view.reset();
  }
  capture::RenderCounters counters;
  counters = presentation->draw_world(*this);
  process.frame_stats.mark("06_world");
  SceneCounts scene = presentation->scene_counts();
  process.frame_stats.record_render(counters, scene.debris, scene.projectiles, scene.effects);
  presentation->draw_ui(*this);
  answer_ui_lists();
  process.frame_stats.mark("07_ui");
  presentation->submit(*this);
  process.frame_stats.mark("08_submit");
  if (scripted.bus.capture_armed) {
    presentation->write_capture(*this);
    scripted.bus.capture_armed = false;
    if (scripted.bus.quit_after_capture) process.quit_requested = true;
  }
  process.frame_stats.mark("09_capture");
  presentation->present(*this);
  process.frame_stats.mark("10_present");
  process.frame_stats.record_first_present();
  if (sound->take_started_engine()) {
    // The start's readers of the embedded files (models, pictures, sounds)
    // are done and their decoding buffers gone: hand both sets of pages back.
    base::release_all_asset_pages();
    base::end_start_heap();
    ::malloc_trim(0);
  }
  frame.render_view.reset();
  check_watchdog();
}

void App::advance_script_clock(float step) {
  float next = scripted.clock + (scripted.campaign_gate ? CAMPAIGN_FRAME_STEP : step);
  const sim::SimView* view = match.views.view ? &*match.views.view : nullptr;
  const bool playing = scripted.on_script_clock() && match.sim && view && !view->result;
  bool following = false;
  if (playing && match.sim->follower()) {
    // The host's ticks are its script's clock: a guest that drew faster or
    // slower than its host still acts where the host's match stands.
    following = !match.sim->paused();
    if (following) {
      if (!scripted.follow || view->tick < scripted.follow->tick) {
        scripted.follow = ScriptedRun::Follow{scripted.clock, view->tick};
      }
      const float ran = static_cast<float>(view->tick - scripted.follow->tick) * sim::TICK_SECONDS_F32;
      next = std::max(scripted.clock, scripted.follow->clock + ran);
    }
  } else if (playing) {
    // A starved match thread holds the script back instead of letting it act
    // on a match that lags its clock by more and more.
    std::optional<std::uint64_t> due = match.sim->due_tick();
    if (due && view->tick < *due) next = scripted.clock;
  }
  if (!following) scripted.follow.reset();
  scripted.clock_moved = next != scripted.clock;
  scripted.clock = next;
  scripted.match_time->move_to(scripted.clock);
}

float App::run_clock() const {
  // A scripted run's deadline and shot are on the script's clock, so that a
  // slow machine gets as far into the script before them as a fast one.
  return scripted.on_script_clock() ? scripted.clock : process.clock;
}

void App::log_run_clock() {
  // A scripted run says now and then where its clocks stand: the runner
  // takes a run whose log stays silent for minutes as hung.
  if (!scripted.gate_script && !scripted.campaign_gate) return;
  float now = run_clock();
  if (now < scripted.next_clock_line) return;
  scripted.next_clock_line = now + CLOCK_LINE_EVERY;
  std::string t = match.views.view ? fmt::format("{:.1f}", match.views.view->t) : std::string("-");
  base::logger("pelmark::bus_gate")->info("GATE_CLOCK run={:.1f} match={} wall={:.1f}", now, t, process.clock);
}

void App::check_watchdog() {
  const std::optional<gates::GateScript>& script = scripted.gate_script;
  if (!scripted.exit_after || run_clock() < *scripted.exit_after) return;
  base::logger("pelmark")->info("PEL_EXIT_AFTER={}: завершаем процесс по ватчдогу", *scripted.exit_after);
  process.quit_requested = true;
  if (script && !script->finished && !script->steps.empty()) {
    const gates::GateStep& next = script->steps.front();
    base::logger("pelmark")->error("PEL_EXIT_AFTER={}: сценарий не доведён до конца, осталось шагов: {} (первый: {} в {:.2f} с)",
                                   *scripted.exit_after, script->steps.size(), gates::action_name(next.action), next.at);
    process.exit_status = SCRIPT_CUT_SHORT_STATUS;
  }
}

}  // namespace pel::app
