/*
 * Plays the campaign by itself, set up from environment variables, and films and logs what a
 * player would meet. Each frame first takes any due picture and, in battle, logs milestones; then,
 * on a polling clock, it either walks a numbered menu phase machine until a level starts or
 * follows the lesson coach step by step. Taps are made as pointer commands at a button's centre
 * and are checked by a hit test on the last frame's button list. The mode string picks the script,
 * and phase, next_action_at, the pending capture and last_level/last_step/last_target are shared
 * across frames. Only one capture can be pending: request replaces it, so callers check
 * capture_name first.
 */
#include "gates/campaign_gate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "base/json_writer.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "gates/gate_script.hpp"
#include "sim/digest/match_json.hpp"
#include "sim/view.hpp"
#include "ui/battle_advice.hpp"
#include "ui/campaign_levels.hpp"
#include "ui/ui_kit.hpp"

namespace pel::gates {

namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;

constexpr std::string_view LOG_TARGET = "pelmark::campaign_gate";
// Start levels are clamped to it, and at it the review and the lesson run quit instead of moving
// on.
constexpr std::uint8_t LAST_LEVEL = 10;

// Pointer ids of the gate's own touches, apart from the player's and the
// gate scripts'.
constexpr std::int64_t TAP_POINTER = 910;
// The drag pointer id is shared by every drag, and the two spread pointers move together in one
// pinch.
constexpr std::int64_t DRAG_POINTER = 911;
constexpr std::int64_t SPREAD_POINTERS[2] = {912, 913};
// Phase codes of a Pointer command: a tap is DOWN then UP at one point, and a drag puts one MOVE
// between them.
constexpr std::uint8_t DOWN = 0;
constexpr std::uint8_t MOVE = 1;
constexpr std::uint8_t UP = 2;

// The menu phases that are not plain counters.
constexpr std::uint8_t PHASE_INSPECT = 20;
// Phases 40..54 each ask for one climb frame, 0.5 s apart, and phase 55 quits once the last frame
// has been taken.
constexpr std::uint8_t PHASE_CLIMB = 40;
constexpr std::uint8_t CLIMB_FRAMES = 15;
constexpr float CLIMB_STEP = 0.5F;
constexpr std::uint8_t REVEAL_FRAMES = 4;
// Indexed by the reveal phase 0..3 in house-victory: the wait after reveal-1 is 0.43 s, after
// reveal-3 it is 1.25 s.
constexpr std::array<float, REVEAL_FRAMES> REVEAL_GAPS{0.43F, 0.38F, 1.25F, 0.65F};

// A tap at a lesson target must land where the coach's ring is: these
// margins keep it off the screen's edges and the top bar.
constexpr float POINT_X_LIMIT = 0.95F;
// Projected coach points outside these bounds are not tapped and are tried again on a later poll.
constexpr float POINT_Y_LIMIT = 0.85F;

// STEP_POLL is the wait after an action step's first frame before acting, and CONTROL_POLL the
// wait after a changed target before tapping it.
constexpr float STEP_POLL = 1.2F;
constexpr float CONTROL_POLL = 0.6F;

std::shared_ptr<spdlog::logger> gate_log() { return base::logger(LOG_TARGET); }

std::optional<std::string_view> view_of(const std::optional<std::string>& s) {
  return s ? std::optional<std::string_view>(*s) : std::nullopt;
}

// A value that is not valid UTF-8 counts as unset, so every setting falls back to its default.
std::optional<std::string> env_unicode(const char* name) {
  std::optional<std::string> v = base::env(name);
  if (v && !base::valid_utf8(*v)) return std::nullopt;
  return v;
}

// An unsigned decimal that fits T, with one optional leading "+".
template <class T>
std::optional<T> unsigned_from(std::string_view text) {
  // "+7" gives 7, while "++7", "-1", "7x" and a value too big for T (such as "300" for a uint8_t)
  // give nothing, because from_chars must use the whole text with no error.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  T v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

// Play-area coordinates of a button's centre.
std::array<float, 2> centre_of(const ui::UiButton& b, std::array<float, 2> area) {
  // Maps pixels to -1..1 with y flipped. With an 800×600 area, a button at x 350, w 100, y 0, h 60
  // has its centre at (400, 30), which gives (0, 0.9).
  const float cx = b.x + b.w / 2.0F;
  const float cy = b.y + b.h / 2.0F;
  return {(cx / area[0]) * 2.0F - 1.0F, 1.0F - (cy / area[1]) * 2.0F};
}

// "None", or "Some(Slot(3))".
std::string hit_text(const UiAction& hit) {
  // The text goes into log lines only.
  if (hit == ui::NO_ACTION) return "None";
  return fmt::format("Some({})", data::to_string(hit));
}

// Both events are queued together with one pointer id, so the tap is down and up in the same
// frame.
void tap_at(CampaignHost& host, std::array<float, 2> p) {
  host.push_command(app_command::Pointer{TAP_POINTER, p, DOWN});
  host.push_command(app_command::Pointer{TAP_POINTER, p, UP});
}

bool tap_action(CampaignHost& host, const UiAction& action) {
  std::optional<std::array<float, 2>> p = campaign_tap_point(host, action);
  if (!p) return false;
  tap_at(host, *p);
  return true;
}

void drag(CampaignHost& host, std::array<float, 2> from, std::array<float, 2> to) {
  host.push_command(app_command::Pointer{DRAG_POINTER, from, DOWN});
  host.push_command(app_command::Pointer{DRAG_POINTER, to, MOVE});
  host.push_command(app_command::Pointer{DRAG_POINTER, to, UP});
}

// Two fingers start 0.28 apart about (0, 0.12) and end 0.8 apart, a pinch outward.
void spread(CampaignHost& host) {
  const auto [a, b] = SPREAD_POINTERS;
  host.push_command(app_command::Pointer{a, {-0.14F, 0.12F}, DOWN});
  host.push_command(app_command::Pointer{b, {0.14F, 0.12F}, DOWN});
  host.push_command(app_command::Pointer{a, {-0.4F, 0.12F}, MOVE});
  host.push_command(app_command::Pointer{b, {0.4F, 0.12F}, MOVE});
  host.push_command(app_command::Pointer{a, {-0.4F, 0.12F}, UP});
  host.push_command(app_command::Pointer{b, {0.4F, 0.12F}, UP});
}

void press(CampaignHost& host, UiActionId id) { host.push_command(app_command::Ui{UiAction::plain(id)}); }

// Each alternative of the sim order is moved into the AppCommand variant, so every alternative
// must also be an AppCommand alternative.
AppCommand as_app_command(sim::SimCommand::Body order) {
  return std::visit([](auto&& o) -> AppCommand { return std::forward<decltype(o)>(o); }, std::move(order));
}

// The name goes into capture file names, and the return after the switch covers values outside the
// enum.
std::string_view phase_name(ui::SquadPhase p) {
  switch (p) {
    case ui::SquadPhase::Preparing: return "Preparing";
    case ui::SquadPhase::Saving: return "Saving";
    case ui::SquadPhase::WaitingForSpace: return "WaitingForSpace";
    case ui::SquadPhase::Ready: return "Ready";
  }
  return "Preparing";
}

// A coordinate of a measure's details: null when not finite.
void coordinate(base::json::Writer& w, double v) {
  // Infinite or NaN positions become JSON null, so the line stays valid JSON.
  if (std::isfinite(v)) {
    w.number(v);
  } else {
    w.null();
  }
}

std::string target_name(const data::CoachTarget& t) {
  // Only ASCII letters and digits of the action's text are kept, so the name is usable in a file
  // name, and every point target is named "Point".
  if (const auto* b = std::get_if<data::CoachButton>(&t)) return ascii_alnum(data::to_string(b->action));
  return "Point";
}

}  // namespace

// ---------------------------------------------------------------------------
// The variables

float read_seconds_from(std::optional<std::string_view> text) {
  // Unset text or text that does not parse gives READ_SECONDS_MIN, and so do "++2", "2s", "inf"
  // and "nan". One "+" is dropped first. A parsed value, a negative one included, is clamped into
  // READ_SECONDS_MIN..READ_SECONDS_MAX.
  if (!text) return READ_SECONDS_MIN;
  std::string_view t = *text;
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty() || t.front() == '+') return READ_SECONDS_MIN;
  float v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (ec != std::errc{} || end != t.data() + t.size() || !std::isfinite(v)) return READ_SECONDS_MIN;
  return std::clamp(v, READ_SECONDS_MIN, READ_SECONDS_MAX);
}

// Unset, unparsable, overflowing ("300") or zero text starts at level 1, and "12" starts at
// LAST_LEVEL.
std::uint8_t start_level_from(std::optional<std::string_view> text) {
  std::optional<std::uint8_t> v = text ? unsigned_from<std::uint8_t>(*text) : std::nullopt;
  if (!v || *v == 0) return 1;
  return std::min(*v, LAST_LEVEL);
}

// Any nonzero number picks the second variant of a coach choice, and anything else picks the
// first.
std::uint64_t choice_from(std::optional<std::string_view> text) {
  std::optional<std::uint64_t> v = text ? unsigned_from<std::uint64_t>(*text) : std::nullopt;
  return v && *v != 0 ? 1 : 0;
}

// A NaN rate counts as 1 and other rates are clamped to 1..6, so polls come 1.5 s apart at rate 1
// and 0.25 s apart at rate 6.
float poll_interval(float rate) {
  const float r = std::isnan(rate) ? 1.0F : std::clamp(rate, 1.0F, 6.0F);
  return 1.5F / r;
}

// Without PEL_CAMPAIGN_GATE there is no gate, and an unset PEL_GATE_DIR keeps the default
// directory.
std::optional<CampaignGate> CampaignGate::from_env() {
  std::optional<std::string> mode = env_unicode("PEL_CAMPAIGN_GATE");
  if (!mode) return std::nullopt;
  CampaignGate gate;
  gate.mode = std::move(*mode);
  if (std::optional<std::string> dir = env_unicode("PEL_GATE_DIR")) gate.dir = std::move(*dir);
  gate.read_seconds = read_seconds_from(view_of(env_unicode("PEL_CAMPAIGN_READ_SECONDS")));
  gate.choice = choice_from(view_of(env_unicode("PEL_CAMPAIGN_CHOICE")));
  gate.level = start_level_from(view_of(env_unicode("PEL_CAMPAIGN_START_LEVEL")));
  return gate;
}

// ---------------------------------------------------------------------------
// Helpers

std::optional<ui::UiButton> find_button(std::span<const ui::UiButton> buttons, const UiAction& action) {
  for (const ui::UiButton& b : buttons) {
    if (b.action == action) return b;
  }
  return std::nullopt;
}

std::string ascii_alnum(std::string_view text) {
  std::string out;
  for (char c : text) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) out.push_back(c);
  }
  return out;
}

// The tap point is the button's centre, accepted only when the hit test there returns the same
// action. Otherwise the covering element is logged and nothing is returned, so the caller retries
// on a later poll.
std::optional<std::array<float, 2>> campaign_tap_point(const CampaignHost& host, const UiAction& action) {
  // A copy: the list is the last frame's, and a tap must be judged on it whole.
  const std::vector<ui::UiButton> buttons(host.buttons().begin(), host.buttons().end());
  std::optional<ui::UiButton> b = find_button(buttons, action);
  if (!b) return std::nullopt;
  const std::array<float, 2> area = host.play_area();
  const std::array<float, 2> p = centre_of(*b, area);
  const UiAction hit = ui::hit_test(buttons, p[0], p[1], area[0], area[1]);
  if (hit == action) return p;
  gate_log()->error("Касание {} перекрыто элементом {}", data::to_string(action), hit_text(hit));
  return std::nullopt;
}

// ---------------------------------------------------------------------------
// The frame

void CampaignGate::run_frame(CampaignHost& host) {
  const float now = host.clock();
  const bool capturing = take_pending_capture(host, now);
  // Runs on every frame and not only at polls, so milestones are logged at the frame they first
  // show up.
  if (in_battle && mode != "review" && host.view()) observe_battle(host, now);
  // A frame that takes a picture does not act: a tap queued now would be
  // dispatched before the picture is drawn. On a slow machine one long frame
  // may hold both the picture and the next poll; the poll waits a frame.
  if (capturing || now < next_action_at) return;
  // Set before the phase runs, so a phase that sets next_action_at itself overrides the plain
  // polling interval.
  next_action_at = now + poll_interval(host.test_rate());
  if (!in_battle) {
    menu_phase(host, now);
  } else {
    battle_logic(host, now);
  }
}

// Replaces any capture not yet taken, and at is measured from now.
void CampaignGate::request(std::string name, float now, float at) {
  capture_name = std::move(name);
  capture_at = now + at;
}

bool CampaignGate::take_pending_capture(CampaignHost& host, float now) {
  // Fires once when due: the name is cleared after queueing state, UI list and screenshot
  // requests, in that order, and a directory that cannot be created is not reported here.
  if (capture_name.empty() || capture_at > now) return false;
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  host.push_bus_request(capture::StateRequest{});
  host.push_bus_request(capture::UiListRequest{});
  host.push_bus_request(capture::ScreenshotRequest{frame_path(dir, capture_name)});
  capture_name.clear();
  return true;
}

void CampaignGate::log_measure(const CampaignHost& host, std::string_view event, float now,
                               const std::string& details) const {
  auto logger = gate_log();
  // Building the JSON is skipped when info lines would be dropped. Level, t and tick are null when
  // there is no match view.
  if (!logger->should_log(spdlog::level::info)) return;
  const sim::SimView* view = host.view();
  std::string line;
  base::json::Writer w(line);
  w.begin_object();
  w.key("details").raw(details);
  w.key("event").string(event);
  w.key("level");
  if (view) {
    w.integer(view->arena);
  } else {
    w.null();
  }
  w.key("read_seconds").number(read_seconds);
  w.key("since_start").number(now - battle_started_at);
  w.key("t");
  if (view) {
    coordinate(w, view->t);
  } else {
    w.null();
  }
  w.key("tick");
  if (view) {
    w.integer(view->tick);
  } else {
    w.null();
  }
  w.key("wall").number(now);
  w.end_object();
  logger->info("CAMPAIGN_MEASURE {}", line);
}

void CampaignGate::observe_battle(CampaignHost& host, float now) {
  const sim::SimView& view = *host.view();
  if (std::optional<ui::NextSquadStatus> status = ui::next_squad_status(view)) {
    // Logs and films a preview only when the wave, arena or squad phase changes, so one frame is
    // kept per change.
    const PreviewKey key{view.campaign.ai_wave, view.arena, static_cast<std::uint8_t>(status->phase)};
    if (preview_key != key) {
      std::string details;
      base::json::Writer w(details);
      w.begin_object();
      w.key("plan");
      if (view.campaign.attack) {
        w.value(sim::to_json_value(*view.campaign.attack));
      } else {
        w.null();
      }
      w.key("preview").raw(status->serialize());
      w.key("wave").integer(view.campaign.ai_wave);
      w.end_object();
      log_measure(host, "attack_preview", now, details);
      const ui::LessonState* lesson = host.lesson();
      // Filmed only if no other capture is pending and the lesson is not on a read step.
      if (capture_name.empty() && lesson && !lesson->is_read_step()) {
        request(fmt::format("attack-{:02}-{:03}-{}", view.arena, view.campaign.ai_wave, phase_name(status->phase)), now,
                0.0F);
      }
      preview_key = key;
    }
  }
  // The flags are reset for each new level in lesson_run, so every level logs its own first shot
  // and first kill.
  if (!first_shot_logged && view.shots_fired != 0) {
    first_shot_logged = true;
    std::string details;
    base::json::Writer w(details);
    w.begin_object();
    w.key("targets").begin_array();
    // Records the enemy units (side 1) with id, position and health, then the player's towers
    // (side 0) with slot and position.
    for (const sim::UnitView& u : view.units) {
      if (u.side != 1) continue;
      w.begin_array().integer(u.id).begin_array();
      coordinate(w, u.pos[0]);
      coordinate(w, u.pos[1]);
      w.end_array().number(u.health).end_array();
    }
    w.end_array();
    w.key("towers").begin_array();
    for (const sim::TowerView& t : view.towers) {
      if (t.side != 0) continue;
      w.begin_array().integer(t.slot).begin_array();
      coordinate(w, t.pos[0]);
      coordinate(w, t.pos[1]);
      w.end_array().end_array();
    }
    w.end_array();
    w.end_object();
    log_measure(host, "first_shot", now, details);
    if (capture_name.empty()) request(fmt::format("first-shot-{:02}", view.arena), now, 0.0F);
  }
  if (!first_success_logged && view.campaign.kills != 0) {
    first_success_logged = true;
    log_measure(host, "first_success", now, fmt::format("{{\"kills\":{}}}", view.campaign.kills));
    if (capture_name.empty()) request(fmt::format("first-success-{:02}", view.arena), now, 0.0F);
  }
}

void CampaignGate::menu_phase(CampaignHost& host, float now) {
  // The normal path runs 0 wait for Home, 1 open the campaign, 2 wait for its screen, 3 or 6 tap
  // the level, 4 wait for the brief, 5 start. Each waiting case returns and retries on the next
  // poll.
  const MenuScreen screen = host.screen();
  switch (phase) {
    case 0:
      if (screen != MenuScreen::Home) return;
      request("00-home", now, 0.15F);
      // A 1 s wait overrides the poll, so the home picture at 0.15 s is taken before the next tap.
      next_action_at = now + 1.0F;
      phase = 1;
      return;
    case 1:
      // The phase moves on only when the tap could land, and a covered button is retried.
      if (tap_action(host, UiAction::plain(UiActionId::CampaignOpen))) phase = 2;
      return;
    case 2:
      if (screen != MenuScreen::Campaign) return;
      if (mode == "house-stairs") {
        // Stairs mode jumps to the climb frames with no delay.
        next_action_at = now;
        phase = PHASE_CLIMB;
        return;
      }
      if (mode == "house-map") tap_action(host, UiAction::plain(UiActionId::ViewReset));
      request("01-levels", now, 0.42F);
      next_action_at = now + 1.0F;
      phase = mode == "house-inspect" ? PHASE_INSPECT : 3;
      return;
    case 3:
      // In house-map, while level 10 has no stars, its room is tapped first and filmed, and phase
      // 6 then skips this check. Otherwise case 3 falls through into the level tap.
      if (mode == "house-map" && host.level_stars(LAST_LEVEL) == 0) {
        tap_at(host, host.room_center(LAST_LEVEL));
        request("01b-after-locked-tap", now, 0.2F);
        next_action_at = now + 0.8F;
        phase = 6;
        return;
      }
      [[fallthrough]];
    case 6:
      // Taps the level chosen by PEL_CAMPAIGN_START_LEVEL, or the one lesson_run moved to.
      if (screen != MenuScreen::Campaign || !tap_action(host, UiAction::with(UiActionId::CampaignLevel, level))) return;
      if (mode == "house-map") {
        request("02a-zoom", now, 0.1F);
        next_action_at = now + 0.3F;
      }
      phase = 4;
      return;
    case 4:
      if (screen != MenuScreen::Mission) return;
      request("02-brief", now, 0.45F);
      next_action_at = now + 1.0F;
      phase = 5;
      return;
    case 5:
      if (!tap_action(host, UiAction::plain(UiActionId::CampaignStart))) return;
      in_battle = true;
      battle_started_at = now;
      phase = 0;
      return;
    case PHASE_INSPECT: {
      std::optional<std::array<float, 2>> p = campaign_tap_point(host, UiAction::with(UiActionId::CampaignLevel, 1));
      if (!p) return;
      // Drags from level 1's button 0.38 to the right, stopping at x 0.89.
      drag(host, *p, {std::min((*p)[0] + 0.38F, 0.89F), (*p)[1]});
      request("inspect-1-left", now, 0.4F);
      next_action_at = now + 0.6F;
      phase = PHASE_INSPECT + 1;
      return;
    }
    case PHASE_INSPECT + 1:
      spread(host);
      request("inspect-2-pinch", now, 0.4F);
      next_action_at = now + 0.6F;
      phase = PHASE_INSPECT + 2;
      return;
    case PHASE_INSPECT + 2:
      drag(host, {0.2F, 0.08F}, {-0.7F, 0.08F});
      request("inspect-3-right", now, 0.4F);
      next_action_at = now + 0.6F;
      phase = PHASE_INSPECT + 3;
      return;
    case PHASE_INSPECT + 3:
      // A mouse wheel's zoom about a point of the house.
      host.push_command(app_command::PanZoom{{0.0F, 0.0F}, {0.0F, 0.12F}, 0.32F});
      request("inspect-4-wheel", now, 0.4F);
      next_action_at = now + 0.65F;
      phase = PHASE_INSPECT + 4;
      return;
    case PHASE_INSPECT + 4:
      // Ends in the same brief and start path as the normal route.
      if (!tap_action(host, UiAction::with(UiActionId::CampaignLevel, level))) return;
      request("02a-zoom", now, 0.1F);
      next_action_at = now + 0.3F;
      phase = 4;
      return;
    default:
      break;
  }
  if (phase >= PHASE_CLIMB && phase < PHASE_CLIMB + CLIMB_FRAMES) {
    // Phase 40 films climb-01 and phase 54 films climb-15.
    request(fmt::format("climb-{:02}", phase - PHASE_CLIMB + 1), now, 0.0F);
    // Fourteen steps of 0.5 s put the last frame past the walk and its
    // linger (6.9 s to the fourth room); the house walks on the script's
    // clock, so the first frames find the toy on its way however slowly
    // the house's first frames come.
    next_action_at = now + CLIMB_STEP;
    ++phase;
  } else if (phase == PHASE_CLIMB + CLIMB_FRAMES) {
    // Quit once the last climb frame was asked for.
    if (capture_name.empty()) host.push_command(app_command::Quit{});
  }
}

void CampaignGate::battle_logic(CampaignHost& host, float now) {
  if (mode == "review") return review(host, now);
  if ((mode == "house-map" || mode == "house-inspect") && host.lesson()) {
    // House-map and house-inspect only film the lesson's first frame, then quit once that picture
    // is taken.
    if (phase == 0) {
      request("03-lesson", now, 0.2F);
      phase = 1;
    } else if (capture_name.empty()) {
      host.push_command(app_command::Quit{});
    }
    return;
  }
  if (mode == "house-victory" && host.screen() == MenuScreen::Campaign) {
    // lesson_run resets phase to 0 before this screen, so phases 0..3 film reveal-1..4 and phase 4
    // quits.
    if (phase >= REVEAL_FRAMES) {
      host.push_command(app_command::Quit{});
      return;
    }
    request(fmt::format("reveal-{}", phase + 1), now, 0.0F);
    next_action_at = now + REVEAL_GAPS[phase];
    ++phase;
    return;
  }
  lesson_run(host, now);
}

void CampaignGate::review(CampaignHost& host, float now) {
  const MenuScreen screen = host.screen();
  if (screen == MenuScreen::Campaign) {
    // After level 3 is seen, level 4's button is tapped, and a button that cannot be hit is simply
    // tried again.
    const auto next_level = static_cast<std::uint8_t>(last_level + 1);
    if (std::optional<std::array<float, 2>> p =
            campaign_tap_point(host, UiAction::with(UiActionId::CampaignLevel, next_level))) {
      tap_at(host, *p);
    }
    return;
  }
  if (screen == MenuScreen::Mission) {
    if (phase == 0) {
      request(fmt::format("brief-{:02}", host.selected_level()), now, 0.45F);
      next_action_at = now + 1.0F;
      phase = 1;
    } else if (tap_action(host, UiAction::plain(UiActionId::CampaignStart))) {
      phase = 0;
    }
    return;
  }
  const ui::LessonState* lesson = host.lesson();
  if (!lesson || !host.view()) return;
  const std::uint8_t L = lesson->level;
  if (last_level != L) {
    // The picture at 5 s comes before the 7 s wait ends, and on the next poll the battle is left
    // for the campaign screen, or the run quits at level 10.
    request(fmt::format("level-{:02}", L), now, 5.0F);
    next_action_at = now + 7.0F;
    last_level = L;
    if (lesson->is_read_step()) press(host, UiActionId::TutorialNext);
  } else if (L < LAST_LEVEL) {
    press(host, UiActionId::CampaignOpen);
  } else {
    host.push_command(app_command::Quit{});
  }
}

void CampaignGate::lesson_run(CampaignHost& host, float now) {
  const ui::LessonState* lesson = host.lesson();
  const sim::SimView* view = host.view();
  if (!lesson || !view) return;
  const std::uint8_t L = lesson->level;
  // A new level clears the per-level step, target, battle script counter and milestone flags.
  if (last_level != L) {
    last_level = L;
    last_step = NO_STEP;
    last_target.reset();
    battle_counter = 0;
    first_shot_logged = first_success_logged = false;
  }

  if (view->result) {
    const std::uint8_t winner = view->result->first;
    // The first poll after the result only films it and waits 2 s, and later polls wait until that
    // picture is taken before acting.
    if (last_step != RESULT_HANDLED) {
      request(fmt::format("won-{:02}", L), now, 0.2F);
      next_action_at = now + 2.0F;
      last_step = RESULT_HANDLED;
      return;
    }
    if (!capture_name.empty()) return;
    gate_log()->info("CAMPAIGN_RESULT level={} winner={} stars={} t={:.2f} lesson={}/{}", L, winner,
                ui::campaign_stars(*view), view->t, lesson->step + 1, lesson->step_count());
    // Winner 0 is the player. Full mode goes on to the next level, house-victory opens the
    // campaign and restarts phase 0 for the reveal, and every other case quits.
    if (winner == 0 && L < LAST_LEVEL && mode == "full") {
      press(host, UiActionId::CampaignNext);
    } else if (winner == 0 && L < LAST_LEVEL && mode == "house-victory") {
      if (tap_action(host, UiAction::plain(UiActionId::CampaignOpen))) {
        phase = 0;
        next_action_at = now + 0.39F;
      }
    } else {
      host.push_command(app_command::Quit{});
    }
    return;
  }

  const std::uint8_t S = lesson->step;
  const bool reading = lesson->is_read_step();
  const data::Goal& goal = lesson->goal();
  // The first poll of a step only films and logs it. Acting waits read_seconds for a read step and
  // STEP_POLL otherwise.
  if (S != last_step) {
    request(fmt::format("lesson-{:02}-{:02}-{}", L, S, reading ? "read" : "action"), now, 0.15F);
    last_step = S;
    last_target.reset();
    next_action_at = now + (reading ? read_seconds : STEP_POLL);
    const std::string goal_text = data::to_string(goal);
    gate_log()->info("CAMPAIGN_LESSON level={} step={} goal={} t={:.2f}", L, S, goal_text, view->t);
    std::string details;
    base::json::Writer w(details);
    w.begin_object().key("goal").string(goal_text).key("reading").boolean(reading).key("step").integer(S).end_object();
    log_measure(host, "step", now, details);
    const ui::LessonFocus focus = host.lesson_focus();
    // Logged only when the coach offers two variants, with the variant this run will take.
    if (const auto* pair = focus ? std::get_if<data::CoachChoice>(&*focus) : nullptr) {
      std::string choice_details;
      base::json::Writer c(choice_details);
      c.begin_object().key("scenario_choice").integer(choice).key("variants").begin_array();
      c.string(data::to_string(pair->first)).string(data::to_string(pair->second));
      c.end_array().end_object();
      log_measure(host, "choice_available", now, choice_details);
    }
    return;
  }
  if (reading) {
    log_measure(host, "reading_done", now, fmt::format("{{\"step\":{}}}", last_step));
    press(host, UiActionId::TutorialNext);
    return;
  }
  if (goal.kind == data::GoalKind::Battle) {
    // The battle script advances its counter and gives one order per poll, or none.
    if (std::optional<sim::SimCommand::Body> order = advance(battle_counter, *view)) {
      host.push_command(as_app_command(std::move(*order)));
    }
    return;
  }
  // The match completes a Kill step by itself.
  if (goal.kind == data::GoalKind::Kill) return;

  const ui::LessonFocus focus = host.lesson_focus();
  if (!focus) return;
  data::CoachTarget target = *focus;
  if (const auto* pair = std::get_if<data::CoachChoice>(&target)) {
    // PEL_CAMPAIGN_CHOICE picks the variant: 0 takes the first and 1 the second.
    target = data::CoachButton{choice == 0 ? pair->first : pair->second};
  }
  // The detour: the tower just built is sold instead of raised, and the
  // lesson has to walk back to its build step.
  if (mode == "recovery" && !sold && goal.kind == data::GoalKind::Upgrade && host.selected_slot()) {
    target = data::CoachButton{UiAction::plain(UiActionId::TowerSell)};
  }
  bool found = true;
  if (const auto* b = std::get_if<data::CoachButton>(&target)) found = find_button(host.buttons(), b->action).has_value();
  // A new target or a change in whether its button exists is first filmed and waited on, so a tap
  // happens only when the same target is seen on two polls.
  if (!last_target || *last_target != target || last_found != found) {
    request(fmt::format("control-{:02}-{:02}-{}-{}", L, S, target_name(target), found ? "ready" : "wait"), now, 0.15F);
    next_action_at = now + CONTROL_POLL;
    last_target = target;
    last_found = found;
    return;
  }
  act_on(host, target);
}

void CampaignGate::act_on(CampaignHost& host, const data::CoachTarget& target) {
  if (const auto* point = std::get_if<data::CoachPoint>(&target)) {
    // Coach points lie on the table, so they are projected at height 0 before the margin check.
    const std::array<float, 2> p =
        host.project({static_cast<float>(point->x), static_cast<float>(point->y), 0.0F});
    if (std::fabs(p[0]) < POINT_X_LIMIT && std::fabs(p[1]) < POINT_Y_LIMIT) tap_at(host, p);
    return;
  }
  const UiAction action = std::get<data::CoachButton>(target).action;
  const std::vector<ui::UiButton> buttons(host.buttons().begin(), host.buttons().end());
  std::optional<ui::UiButton> b = find_button(buttons, action);
  if (!b) return;
  const std::array<float, 2> area = host.play_area();
  const std::array<float, 2> p = centre_of(*b, area);
  const UiAction hit = ui::hit_test(buttons, p[0], p[1], area[0], area[1]);
  // Unlike campaign_tap_point, a covered coach target ends the run rather than waiting.
  if (!(hit == action)) {
    // The player could not press what the coach points at: the lesson is broken.
    gate_log()->error("Учебная цель {} перекрыта: касание попадает в {}", data::to_string(action), hit_text(hit));
    host.push_command(app_command::Quit{});
    return;
  }
  log_measure(host, "pointer", host.clock(),
              fmt::format("{{\"id\":\"{}\",\"step\":{}}}", data::to_string(action), last_step));
  // Marks the recovery detour as done.
  if (action.id == UiActionId::TowerSell) sold = true;
  tap_at(host, p);
}

}  // namespace pel::gates
