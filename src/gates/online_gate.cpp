/*
 * Starts the scripted part of a networked match for this copy of the game. online_check polls the
 * lobby, pressing ready while the lobby waits on this side, and once the match view shows a
 * nonzero tick it reads the scenario from the environment and pushes that scenario's timed steps
 * into the script, their times counted from now. The step builders return lists that are not
 * always in time order; only the frontier list is sorted after pushing. Two recurring actions, the
 * match watch and the army sender, re-arm themselves through poll_again until a result or the end
 * of the session stops them.
 */
#include "gates/online_gate.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/env.hpp"
#include "base/log.hpp"
#include "gates/checks.hpp"
#include "gates/match_reading.hpp"

namespace pel::gates {

namespace {

using enum data::UiActionId;
using data::TowerKind;
using data::UiAction;
using data::UnitKind;
using Build = sim::SimCommand::Build;
using Upgrade = sim::SimCommand::Upgrade;
using Specialize = sim::SimCommand::Specialize;
using Send = sim::SimCommand::Send;

// The scenario variables in the order the gate reads them.
constexpr const char* SCENARIO_VARIABLES[] = {"PEL_ONLINE_PLANNED", "PEL_ONLINE_BRANCHES", "PEL_ONLINE_DIAG",
                                              "PEL_ONLINE_LIBRARY", "PEL_ONLINE_FRONTIER", "PEL_ONLINE_TOWERS",
                                              "PEL_ONLINE_GATES",   "PEL_ONLINE_CAT"};

// Bounds for online_diag_seconds; the shortest is also its value when the variable is absent or
// not a number.
constexpr float DIAG_SHORTEST = 185.0F;
constexpr float DIAG_LONGEST = 900.0F;
constexpr float WATCH_POLL_SECONDS = 0.9F;
constexpr float ARMY_POLL_SECONDS = 1.5F;
// The guest's purchases while it watches for the result.
constexpr double SQUAD_COINS = 50.0;
// A squad is bought only while deployment_space[2] is above this, so from 5 up.
constexpr std::uint64_t SQUAD_ROOM = 4;
constexpr double PLANE_COINS = 110.0;
constexpr double TANK_COINS = 160.0;
// The frontier scenario's rally point, road distance past the first slot.
constexpr double RALLY_ALONG_ROAD = 1.0;

// Only presence counts: a variable set to any value selects its option.
bool set(const char* name) { return base::env(name).has_value(); }

GateStep ui(float at, data::UiActionId id) { return {at, action::Ui{UiAction::plain(id)}}; }
GateStep ui(float at, data::UiActionId id, std::uint8_t arg) { return {at, action::Ui{UiAction::with(id, arg)}}; }
GateStep tap(float at, data::UiActionId id) { return {at, action::TapUi{UiAction::plain(id)}}; }
GateStep tap(float at, data::UiActionId id, std::uint8_t arg) { return {at, action::TapUi{UiAction::with(id, arg)}}; }
GateStep capture(float at, std::string_view name) { return {at, action::Capture{name}}; }
// Wraps a sim or app command as an Event step; the Build, Upgrade, Send and other sim commands
// passed here convert to AppCommand.
GateStep order(float at, AppCommand command) { return {at, action::Event{std::move(command)}}; }
GateStep quit(float at) { return {at, action::Event{app_command::Quit{}}}; }

// The slot ids 0..31 of side s's territory, ascending.
std::vector<std::uint8_t> home_slots(const sim::SimView& view, std::uint8_t s) {
  std::vector<std::uint8_t> slots;
  for (std::uint8_t id = 0; id < SLOT_IDS; ++id) {
    // The slot id splits into row (id / SLOTS_PER_SIDE) and column (remainder) of slot_owners.
    if (view.slot_owners[id / sim::SLOTS_PER_SIDE][id % sim::SLOTS_PER_SIDE] == s) slots.push_back(id);
  }
  return slots;
}

// `s` is the side and `q` the slot for the Cannon. The wave editor gets entries 0 and 1, entry 0's
// delay raised six times; the PlannedStep at 17 s withdraws the first paid order, and the card is
// relaunched at 65 s after an upgrade of `q`. For the guest the list is not in time order (confirm
// at 10 s before the send at 8 s).
std::vector<GateStep> planned_steps(std::uint8_t s, std::uint8_t q) {
  const bool guest = s != 0;
  std::vector<GateStep> steps{
      order(0.4F, Build{s, q, TowerKind::Cannon}), tap(4.0F, WaveOpen), tap(5.0F, WaveAdd, 0), tap(5.3F, WaveAdd, 1)};
  // Six presses, 0.2 s apart, of the delay button for entry 0.
  for (float at : {5.6F, 5.8F, 6.0F, 6.2F, 6.4F, 6.6F}) steps.push_back(tap(at, WaveDelayMore, 0));
  // The guest commits three seconds later, so the two plans cross.
  steps.insert(steps.end(), {capture(6.8F, "plan-net-draft"), tap(guest ? 10.0F : 7.0F, WaveConfirm),
                             tap(guest ? 10.4F : 7.4F, WaveLaunch), order(8.0F, Send{s, UnitKind::Plane}),
                             capture(8.5F, "plan-net-live-editor"), capture(13.0F, "plan-net-committed"),
                             tap(15.0F, WaveOpen), tap(15.3F, WaveQueue), capture(16.0F, "plan-net-live-queue-before"),
                             {17.0F, action::PlannedStep{}}, capture(18.0F, "plan-net-cancelled"),
                             tap(19.0F, WaveClose), capture(25.0F, "plan-net-after-refund"),
                             order(45.0F, Upgrade{s, q}), tap(65.0F, WaveLaunch),
                             capture(68.0F, "plan-net-reused-card"), tap(112.0F, LibraryOpen),
                             ui(112.5F, LibraryEntry, 25), capture(113.0F, "plan-net-queue-rules"),
                             tap(guest ? 118.0F : 115.0F, LibraryClose), capture(130.0F, "plan-net-final"),
                             quit(135.0F)});
  return steps;
}

std::vector<GateStep> branch_steps(bool host, std::uint8_t s, std::uint8_t q1, std::uint8_t q2) {
  // Branch for the Cannon on `q1`: 3 when PEL_ONLINE_TCP_ONLY is set, else side 0 takes 1 and side
  // 1 takes 2. The Barracks on `q2` takes branch s + 2.
  const auto p = static_cast<std::uint8_t>(set("PEL_ONLINE_TCP_ONLY") ? 3 : s + 1);
  std::vector<GateStep> steps{
      order(0.5F, Build{s, q1, TowerKind::Cannon}),
      order(25.0F, Upgrade{s, q1}),
      order(45.0F, Upgrade{s, q1}),
      order(80.0F, Specialize{s, q1, p}),
      capture(82.0F, "branch-network-rank1"),
      order(120.0F, Specialize{s, q1, p}),
      capture(122.0F, "branch-network-rank2"),
      order(170.0F, Specialize{s, q1, p}),
      capture(172.0F, "branch-network-rank3"),
      order(200.0F, Build{s, q2, TowerKind::Barracks}),
      order(225.0F, Upgrade{s, q2}),
      order(260.0F, Upgrade{s, q2}),
      order(300.0F, Specialize{s, q2, static_cast<std::uint8_t>(s + 2)}),
      ui(303.0F, UnitSquad),
      ui(310.0F, UnitPlane),
      capture(312.0F, "branch-network-guards"),
      capture(330.0F, "branch-network-before-pause"),
      capture(340.0F, "branch-network-paused"),
      capture(352.0F, "branch-network-resumed"),
      capture(370.0F, "branch-network-final"),
      quit(375.0F),
  };
  // Only the host opens library entry 19 (branch 2) from 334 to 346 s, so its paused capture at
  // 340 s falls inside that window; the list ends with the quit at 375 s before these are
  // appended.
  if (host) {
    steps.insert(steps.end(), {tap(334.0F, LibraryOpen), ui(335.0F, LibraryEntry, 19), tap(336.0F, LibraryBranch, 2),
                               capture(337.0F, "branch-network-library"), tap(346.0F, LibraryClose)});
  }
  return steps;
}

// The list is not in time order (the squad at 8 s comes before the capture at 5 s). The quit is at
// least 185 s, after the last capture at 180 s.
std::vector<GateStep> diag_steps() {
  return {capture(0.3F, "diag-start"), ui(5.0F, UnitHelicopter), ui(8.0F, UnitSquad),
          capture(5.0F, "diag-005"),   ui(12.0F, UnitSniper),    capture(15.0F, "diag-015"),
          capture(30.0F, "diag-030"),  ui(40.0F, UnitAntiAir),   capture(60.0F, "diag-060"),
          ui(90.0F, UnitSquad),        capture(120.0F, "diag-120"), capture(180.0F, "diag-180"),
          quit(online_diag_seconds(base::env("PEL_ONLINE_DIAG_SECONDS")))};
}

// The frontier over the network: a Barracks and a Bank on the first two
// home slots, a rally, an upgrade, a sale and the rebuild. Empty when the
// side holds fewer than two slots.
std::vector<GateStep> frontier_steps(bool host, std::uint8_t s, const sim::SimView& view) {
  const std::vector<std::uint8_t> slots = home_slots(view, s);
  std::optional<sim::Vec2> first = slots.empty() ? std::nullopt : slot_position(view, slots[0]);
  // Also rejects a first slot whose position the view cannot give, since the rally is placed
  // relative to it.
  if (slots.size() < 2 || !first) {
    base::logger("pelmark::frontier_gate")->error("FRONTIER_NETWORK_FAILED: мало домашних площадок");
    return {};
  }
  const std::uint8_t f = slots[0];
  const std::uint8_t e = slots[1];
  const sim::Path& road = arena_road(view);
  // The first slot's distance along the road, moved one unit forward for side 0 and one back for
  // side 1; sample turns that distance back into a point.
  const double along = road.project((*first)[0], (*first)[1]).first + (s == 0 ? RALLY_ALONG_ROAD : -RALLY_ALONG_ROAD);
  const sim::Vec2 r = road.sample(along).first;
  // Out of time order (the Bank at 20 s precedes the rally at 8 s); online_check sorts the script
  // after pushing this scenario.
  std::vector<GateStep> steps{
      capture(0.3F, "frontier-00-start"),
      order(0.6F, Build{s, f, TowerKind::Barracks}),
      ui(4.8F, UnitSquad),
      capture(7.0F, "frontier-01-guards"),
      order(20.0F, Build{s, e, TowerKind::Bank}),
      order(8.0F, sim::SimCommand::Rally{s, f, {r[0], r[1]}}),
      capture(9.0F, "frontier-02-rally"),
      capture(24.0F, "frontier-03-paused"),
      capture(28.0F, "frontier-04-resumed"),
      order(50.0F, Upgrade{s, f}),
      capture(56.0F, "frontier-05-upgraded"),
      ui(65.0F, UnitSquad),
      ui(66.0F, Assault),
      capture(67.0F, "frontier-06-capture"),
      order(75.0F, sim::SimCommand::Sell{s, e}),
      capture(78.0F, "frontier-07-sold"),
      order(80.0F, Build{s, e, TowerKind::Bank}),
      capture(85.0F, "frontier-08-rebuilt"),
  };
  // The host keeps library entry 19 open from 22 to 27 s, around the paused capture at 24 s and
  // before the resumed one at 28 s.
  if (host) steps.insert(steps.end(), {ui(22.0F, LibraryOpen), ui(22.4F, LibraryEntry, 19), ui(27.0F, LibraryClose)});
  // The only quit in the frontier list: without PEL_ONLINE_HELICOPTER these steps end the run by
  // no quit of their own.
  if (set("PEL_ONLINE_HELICOPTER")) {
    steps.insert(steps.end(), {ui(120.0F, UnitHelicopter), capture(123.0F, "helicopter-network-spawn"),
                               capture(160.0F, "helicopter-network-battle"),
                               {168.0F, action::Burst{"helicopter-network", 0.35F, 0, 6}}, quit(175.0F)});
  }
  return steps;
}

// Order matters: a vanished match fails first; a result schedules the rematch and returns without
// polling again, so the watch ends there; otherwise the guest buys and the watch re-arms.
void watch_match(GateFrame& f) {
  const sim::SimView* view = f.view();
  if (f.networked_match_gone()) {
    f.give_up("pelmark::bus_gate", "ONLINE_GATE_FAILED: сетевой матч закончился без результата");
    return;
  }
  // OnlineCheck stage 0 sends the rematch through the lobby wait again and then into the
  // non-victory scenario steps.
  if (view && view->result) {
    // The rematch is played through the default match again.
    push_steps_at(f.script.steps,
                  {capture(0.1F, "win_result"), ui(1.0F, MatchRestart), capture(1.5F, "win_rematch_room"),
                   ui(2.5F, OnlineReady), {3.0F, action::OnlineCheck{0}}},
                  f.now);
    return;
  }
  // The guest keeps buying while the host plays on.
  if (view && f.host.local_side() == 1 && view->t > 0) {
    // Each purchase is checked against the same view, so 120 coins queue both a squad and a plane
    // although together they cost 160.
    if (view->coins[1] >= SQUAD_COINS && view->deployment_space[2] > SQUAD_ROOM) {
      f.queue(app_command::Ui{UiAction::plain(UnitSquad)});
    }
    if (view->coins[1] >= PLANE_COINS && view->deployment_space[3] != 0) {
      f.queue(app_command::Ui{UiAction::plain(UnitPlane)});
    }
  }
  f.poll_again(WATCH_POLL_SECONDS, action::OnlineMatchWatch{});
}

void send_army(GateFrame& f) {
  // A stopped session ends the sender without re-arming; a result does the same below.
  if (!f.host.session().running) return;
  const sim::SimView* view = f.view();
  if (!view) {
    f.poll_again(ARMY_POLL_SECONDS, action::OnlineSendArmy{});
    return;
  }
  if (view->result) return;
  const std::uint8_t s = f.host.local_side();
  const bool has_tank = std::any_of(view->units.begin(), view->units.end(),
                                    [&](const sim::UnitView& u) { return u.side == s && u.kind == UnitKind::Tank; });
  // A Tank is sent while the side has none and holds at least 160 coins, otherwise a Squad,
  // whatever the coins: with 170 coins and no Tank the first poll sends a Tank, and the next polls
  // send squads while it lives.
  const UnitKind kind = !has_tank && view->coins[s & 1] >= TANK_COINS ? UnitKind::Tank : UnitKind::Squad;
  f.queue(Send{s, kind});
  f.poll_again(ARMY_POLL_SECONDS, action::OnlineSendArmy{});
}

}  // namespace

OnlineScenario online_scenario() {
  // Index i maps to enumerator i because the variable table follows the enum's order; with both
  // PEL_ONLINE_PLANNED and PEL_ONLINE_TOWERS set, Planned wins.
  for (std::size_t i = 0; i < std::size(SCENARIO_VARIABLES); ++i) {
    if (set(SCENARIO_VARIABLES[i])) return static_cast<OnlineScenario>(i);
  }
  return OnlineScenario::Default;
}

float online_diag_seconds(std::optional<std::string_view> text) {
  float seconds = DIAG_SHORTEST;
  if (text) {
    float parsed = 0;
    const char* end = text->data() + text->size();
    // from_chars must consume the whole text: "300" gives 300 s, "300s" stops early and leaves 185
    // s.
    auto [at, ec] = std::from_chars(text->data(), end, parsed);
    // The finiteness test rejects "nan" and "inf", which from_chars accepts.
    if (ec == std::errc{} && at == end && std::isfinite(parsed)) seconds = parsed;
  }
  // Out-of-range numbers are pulled in: "12" gives 185 s and "1e9" gives 900 s.
  return std::clamp(seconds, DIAG_SHORTEST, DIAG_LONGEST);
}

// The Cannon always goes to slot 3 of `side`. The host's menu steps are appended after the 27 s
// capture though they come earlier in time.
std::vector<GateStep> online_default_match(bool host, std::uint8_t side) {
  std::vector<GateStep> steps{
      capture(0.3F, "04_started"),
      ui(1.0F, UnitSquad),
      order(1.6F, Build{side, 3, TowerKind::Cannon}),
      ui(2.0F, UnitSniper),
      capture(5.0F, "05_match"),
      ui(6.0F, UnitTank),
      ui(8.0F, Assault),
      capture(10.0F, "06_army"),
      capture(13.5F, "07_pause"),
      capture(17.5F, "08_resume"),
      capture(22.0F, "09_final"),
      capture(27.0F, "10_disconnect"),
  };
  if (host) {
    // The host pauses, resumes and leaves; the guest sees the disconnect.
    steps.insert(steps.end(), {quit(29.0F), ui(12.0F, MenuToggle), ui(16.0F, MenuResume), ui(24.0F, MenuToggle),
                               ui(24.2F, MenuLeave), ui(24.4F, MenuConfirmLeave)});
  } else {
    // A guest whose frames lag its host's on a busy machine is told later
    // than the wall clock's 29 s: it quits once told, within a bound.
    steps.push_back({29.0F, action::LeaveLast{29.0F + LEAVE_LAST_LIMIT}});
  }
  return steps;
}

// Both copies capture the first pause at 5 s; the host opens entry 15 at 4 s and closes at 12 s,
// the guest opens entry 18 at 6 s and closes at 14 s, so both pauses overlap from 6 to 12 s.
std::vector<GateStep> library_capture_schedule(bool host) {
  std::vector<GateStep> steps{capture(0.5F, "library-network-start"),  ui(1.0F, UnitSquad),
                              capture(9.0F, "library-both-paused"),    capture(13.0F, "library-remote-pause"),
                              capture(18.0F, "library-network-resumed"), capture(23.0F, "library-network-final"),
                              quit(25.0F)};
  if (host) {
    steps.insert(steps.end(), {tap(4.0F, LibraryOpen), ui(4.3F, LibraryEntry, 15), capture(5.0F, "library-first-paused"),
                               tap(12.0F, LibraryClose)});
  } else {
    steps.insert(steps.end(), {capture(5.0F, "library-first-paused"), tap(6.0F, LibraryOpen),
                               ui(6.3F, LibraryEntry, 18), tap(14.0F, LibraryClose)});
  }
  return steps;
}

std::vector<GateStep> online_scenario_steps(OnlineScenario scenario, bool host, std::uint8_t s,
                                            const sim::SimView& view, bool victory) {
  switch (scenario) {
    case OnlineScenario::Planned: {
      // The first home slot; every match starts with some.
      const std::vector<std::uint8_t> slots = home_slots(view, s);
      // Falls back to slot 0 when the side holds no slot.
      return planned_steps(s, slots.empty() ? std::uint8_t{0} : slots[0]);
    }
    case OnlineScenario::Branches: {
      const std::vector<std::uint8_t> slots = home_slots(view, s);
      const std::uint8_t q1 = slots.empty() ? 0 : slots[0];
      // With a single home slot the Barracks is ordered onto the Cannon's slot.
      return branch_steps(host, s, q1, slots.size() < 2 ? q1 : slots[1]);
    }
    case OnlineScenario::Diag:
      return diag_steps();
    case OnlineScenario::Library:
      return library_capture_schedule(host);
    case OnlineScenario::Frontier:
      return frontier_steps(host, s, view);
    case OnlineScenario::Towers:
      // Towers, Gates and Cat hand over to their own check actions, which poll from their first
      // stage.
      return {capture(0.3F, "02-started"), {1.0F, action::TowerCheck{0}}};
    case OnlineScenario::Gates:
      return {capture(0.3F, "02-started"), ui(0.6F, UnitSquad), {1.0F, action::RoomCheck{10}}};
    case OnlineScenario::Cat:
      return {capture(0.3F, "04_started"), {1.0F, action::OnlineSendArmy{}}, {2.0F, action::CatCheck{0}},
              ui(14.0F, ViewReset), capture(15.0F, "02-blue-carpet-overview")};
    case OnlineScenario::Default:
      // The victory variant only watches the match and films the army; the rematch comes from
      // watch_match.
      if (victory) return {{1.0F, action::OnlineMatchWatch{}}, capture(8.0F, "win_army"), capture(35.0F, "win_march")};
      return online_default_match(host, s);
  }
  // Reached only by a value outside the enumerators.
  return {};
}

void online_check(GateFrame& f, const action::OnlineCheck& check) {
  // One snapshot of the lobby serves the whole decision.
  const SessionView lobby = f.host.session();
  if (!lobby.running) {
    // Not when a step of this frame has queued commands (the script's own
    // ready among them, due with this check after a stall): a second press
    // would take the ready back.
    if (lobby.verified && lobby.ready_phase && !lobby.ready[lobby.side & 1] && !f.queued) {
      f.queue(app_command::Ui{UiAction::plain(OnlineReady)});
    }
    f.poll_again(ONLINE_POLL_SECONDS, check);
    return;
  }
  const sim::SimView* view = f.view();
  // Tick 0 means the match has not advanced yet; the scenario waits for the first tick.
  if (!view || view->tick == 0) {
    f.poll_again(ONLINE_POLL_SECONDS, check);
    return;
  }
  const OnlineScenario scenario = online_scenario();
  f.script.networked = true;
  // A check started at a nonzero stage selects the victory variant.
  push_steps_at(f.script.steps, online_scenario_steps(scenario, lobby.host, lobby.side, *view, check.stage != 0), f.now);
  // The frontier's steps interleave with what the script still holds.
  if (scenario == OnlineScenario::Frontier) sort_steps(f.script.steps);
}

void run_action(GateFrame& f, const GateStep&, const action::OnlineMatchWatch&) { watch_match(f); }
void run_action(GateFrame& f, const GateStep&, const action::OnlineSendArmy&) { send_army(f); }

}  // namespace pel::gates
