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
#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/saturating.hpp"
#include "data/campaign_levels.hpp"
#include "data/localization.hpp"
#include "data/room_layout.hpp"
#include "audio/audio_engine.hpp"
#include "scene/scene.hpp"

namespace pel::app {

namespace {

constexpr std::uint8_t DRAW = 2;
using data::MenuScreen;
using data::ui_text::operator""_ru;

constexpr std::string_view HELLO_TIMEOUT_TEXT = "Не удалось согласовать версии игры"_ru;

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
  constexpr double TAU = 6.283185307179586;
  return {static_cast<float>(std::fmod(t, 60.0) / 60.0 * TAU), static_cast<float>(std::fmod(t, 3600.0) / 3600.0 * TAU),
          static_cast<float>(std::fmod(t, 43200.0) / 43200.0 * TAU)};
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
  bus.shot_path = std::move(path);
  bus.quit_after_capture = quit_after;
  std::optional<std::string> text = env_text("PEL_SHOT_AT");
  bus.shot_at = clock + capture::shot_delay(text ? std::optional<std::string_view>(*text) : std::nullopt);
}

void App::run_frame() {
  Clock::time_point start = Clock::now();
  frame_stats.start_frame(start);
  frame_network();
  frame_stats.mark("01_network");

  Clock::time_point now = Clock::now();
  float dt = seconds_between(last_frame_at, now);
  last_frame_at = now;
  clock += dt;
  float step = std::min(dt, MAX_FRAME_STEP);
  frame_stats.record_frame(clock, dt, views.view ? views.view->units.size() : 0);
  frame_snapshot(now, step);
  frame_stats.mark("02_snapshot");

  frame_actors(now, step);
  frame_stats.mark("03_actors_effects");

  frame_bus_camera(step);
  frame_stats.mark("04_bus_camera");

  frame_render();
}

void App::frame_network() {
  if (link) {
    for (link::LinkEvent& event : take_up_to(link->events(), LINK_EVENTS_PER_FRAME)) {
      push_command(SimCommand::Link{std::move(event), link_generation}, OrderSource::Network);
    }
  }
  if (net_running && sim) {
    if (std::optional<std::string> error = sim->take_error()) {
      push_command(SimCommand::Link{link::LinkEvent{link::LinkEvent::Failed{*error}}, link_generation},
                   OrderSource::System);
    }
    std::vector<link::TickFrame> frames = take_up_to(sim->tick_receiver(), TICK_FRAMES_PER_FRAME);
    if (!frames.empty()) push_command(SimCommand::SendToPeer{std::move(frames), match_seed}, OrderSource::System);
  }
  if (!hello_ok && connect_started &&
      std::chrono::duration<double>(Clock::now() - *connect_started).count() >= HELLO_DEADLINE_SECONDS) {
    push_command(SimCommand::Link{link::LinkEvent{link::LinkEvent::Failed{std::string(HELLO_TIMEOUT_TEXT)}},
                                  link_generation},
                 OrderSource::System);
    connect_started.reset();
  }
}

void App::frame_snapshot(Clock::time_point now, float step) {
  if (hooks.poll_room_clock) hooks.poll_room_clock(step);
  if (hooks.room_clock_seconds && hooks.set_clock_hands) {
    if (std::optional<double> t = hooks.room_clock_seconds()) hooks.set_clock_hands(clock_hands(*t));
  }
  hud.age(step);
  if (hooks.advance_ui_timers) hooks.advance_ui_timers(step);
  if (hooks.set_quality) {
    hooks.set_quality(*this, effective_quality(static_cast<std::uint8_t>(settings.quality), hooks.weak_gpu));
  }
  if (!sim) return;
  std::optional<std::uint64_t> known;
  if (views.view) known = views.view->tick;
  std::optional<sim::SimView> snapshot = sim->take_snapshot(known);
  if (!snapshot) return;
  if (views.is_new(*snapshot)) {
    views.advance(*snapshot, now);
    if (hooks.on_snapshot) hooks.on_snapshot(*snapshot, local_side);
    hud.toast_battle_events(snapshot->events, local_side);
    if (countdown_step(last_countdown, snapshot->countdown) && hooks.play_effect) {
      hooks.play_effect("countdown", COUNTDOWN_GAIN);
    }
    if (snapshot->result && !result_handled) {
      settle_result(*snapshot);
      result_handled = true;
    }
  }
  views.replace(std::move(*snapshot));
}

void App::settle_result(const sim::SimView& snapshot) {
  if (screen == MenuScreen::Waves) {
    screen = MenuScreen::Closed;
    pressed_action.reset();
    if (hooks.reset_gestures) hooks.reset_gestures();
    sling_aim = false;
    sync_pause();
  }
  std::uint8_t winner = snapshot.result->first;
  std::uint8_t level = snapshot.arena;
  if (level > CAMPAIGN_LEVELS) base::fatal(fmt::format("уровень кампании вне таблицы: {}", level));
  if (level >= 1) {
    std::uint8_t stars = 0;
    if (winner == 0) {
      const data::CampaignLevel* row = data::campaign_level(level);
      bool extra = hooks.extra_goal_met && hooks.extra_goal_met(snapshot);
      bool lives_kept = row != nullptr && snapshot.lives[0] >= 0.7 * row->lives[0];
      stars = static_cast<std::uint8_t>(1 + (extra ? 1 : 0) + (lives_kept ? 1 : 0));
    }
    std::uint8_t& stored = settings.campaign[level - 1];
    bool first_win = winner == 0 && stored == 0;
    stored = std::max(stored, stars);
    if (first_win && level != CAMPAIGN_LEVELS) {
      house_walk.state = HouseWalk::LevelOpened{static_cast<std::uint8_t>(level + 1)};
    }
  } else if (!link) {
    if (winner == local_side) {
      ++settings.wins;
    } else {
      ++settings.losses;
    }
  }
  save_settings(settings);
  if (!hooks.play_effect) return;
  if (winner == DRAW) {
    hooks.play_effect("click", DRAW_GAIN);
  } else if (winner == local_side) {
    hooks.play_effect("win", RESULT_GAIN);
  } else {
    hooks.play_effect("lose", RESULT_GAIN);
  }
}

void App::frame_actors(Clock::time_point now, float step) {
  bool on_battle = screen == MenuScreen::Closed || screen == MenuScreen::Waves;
  advance_lesson();
  if (hooks.listener_distance && hooks.set_listener_distance) {
    float d = hooks.listener_distance(listener_point());
    if (std::isfinite(d)) hooks.set_listener_distance(std::max(d, MIN_LISTENER_DISTANCE));
  }
  if (hooks.update_ambience) {
    bool quiet = !surface_ready || !on_battle;
    hooks.update_ambience(step, match_running, quiet, local_side);
  }
  render_view.reset();
  if (match_running) render_view = views.render_view(now);
  if (hooks.advance_world) hooks.advance_world(*this, step);
  if (screen == MenuScreen::Library) library.advance(step);
}

void App::frame_bus_camera(float step) {
  if (!pending_steps.empty()) {
    double now = views.view ? views.view->t : 0.0;
    std::vector<TimedStep> kept;
    std::vector<SimCommand::Body> due = take_due_steps(std::move(pending_steps), now, kept);
    pending_steps = std::move(kept);
    for (SimCommand::Body& command : due) push_command(std::move(command), OrderSource::System);
  }
  if (env_text("PEL_STATELOG")) {
    state_log_timer -= step;
    if (state_log_timer <= 0) {
      state_log_timer = STATE_LOG_EVERY;
      if (views.view) base::logger("pelmark")->info("{}", state_line(*views.view));
    }
  }
  run_gate();
  dispatch_passes();
  serve_bus_requests();
  if (gate_script && gate_script->finished && bus.capture_armed) bus.quit_after_capture = true;
  if (hooks.update_camera) hooks.update_camera(step);
  if (bus.shot_at && clock >= *bus.shot_at) {
    bus.shot_at.reset();
    // The --shot picture carries the state and the target list of its frame.
    bus.observations.push_back(capture::StateAnswer{state_document()});
    ++bus.pending_ui_lists;
    bus.capture_armed = true;
  }
}

void App::frame_render() {
  if (hooks.acquire_surface && !hooks.acquire_surface(*this)) {
    render_view.reset();
    return;
  }
  frame_stats.mark("05_acquire");
  // The render view again when dispatch changed the match under it.
  if (match_running && views.view && (!render_view || render_view->tick != views.view->tick)) {
    render_view = views.render_view(Clock::now());
  } else if (!views.view) {
    render_view.reset();
  }
  capture::RenderCounters counters;
  if (hooks.draw_world) counters = hooks.draw_world(*this);
  frame_stats.mark("06_world");
  if (scene) {
    frame_stats.record_render(counters, scene->debris.drops.size(), scene->projectile_visuals.size(),
                              scene->effects.size());
  } else {
    frame_stats.record_render(counters, 0, 0, 0);
  }
  if (hooks.draw_ui) hooks.draw_ui(*this);
  answer_ui_lists();
  frame_stats.mark("07_ui");
  if (hooks.submit) hooks.submit(*this);
  frame_stats.mark("08_submit");
  if (bus.capture_armed) {
    if (hooks.write_capture) hooks.write_capture(*this);
    bus.capture_armed = false;
    if (bus.quit_after_capture) quit_requested = true;
  }
  frame_stats.mark("09_capture");
  if (hooks.present) hooks.present(*this);
  frame_stats.mark("10_present");
  frame_stats.record_first_present();
  if (audio_pending.valid()) {
    audio = audio_pending.get();
    // The start's decoding buffers are gone: hand their pages back.
    ::malloc_trim(0);
  }
  render_view.reset();
  if (exit_after && clock >= *exit_after) {
    base::logger("pelmark")->info("PEL_EXIT_AFTER={}: завершаем процесс по ватчдогу", *exit_after);
    quit_requested = true;
  }
}

}  // namespace pel::app
