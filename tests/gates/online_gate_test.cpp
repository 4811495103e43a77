// The online gate's scenarios and companions, and the tower and room checks
// it hands over to, against a stand-in App and synthetic views.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "gates/checks.hpp"
#include "gates/gate_runner.hpp"
#include "gates/match_reading.hpp"
#include "gates/online_gate.hpp"
#include "gates/scripts.hpp"
#include "data/room_layout.hpp"
#include "log_capture.hpp"
#include "sim/arena.hpp"
#include "sim/sim.hpp"
#include "stand_in_host.hpp"

namespace pel::gates {
namespace {

using data::TowerKind;
using data::UiActionId;
using data::UnitKind;
using testing::LogCapture;

constexpr const char* VARIABLES[] = {"PEL_ONLINE_PLANNED", "PEL_ONLINE_BRANCHES", "PEL_ONLINE_DIAG",
                                     "PEL_ONLINE_DIAG_SECONDS", "PEL_ONLINE_LIBRARY", "PEL_ONLINE_FRONTIER",
                                     "PEL_ONLINE_HELICOPTER", "PEL_ONLINE_TOWERS", "PEL_ONLINE_GATES",
                                     "PEL_ONLINE_CAT", "PEL_ONLINE_TCP_ONLY"};

// Every slot of each half owned by that half's side.
sim::SimView home_view() {
  sim::SimView view;
  view.tick = 30;
  for (auto& owner : view.slot_owners[1]) owner = 1;
  return view;
}

sim::TowerView online_tower(std::uint8_t slot, std::uint8_t side, std::uint8_t level = 1,
                     TowerKind kind = TowerKind::Cannon) {
  sim::TowerView t;
  t.slot = slot;
  t.side = side;
  t.level = level;
  t.kind = kind;
  t.pos = {static_cast<double>(slot), -static_cast<double>(slot)};
  return t;
}

template <class A>
const A* find_action(const GateScript& s, std::size_t from = 0) {
  for (std::size_t i = from; i < s.steps.size(); ++i) {
    if (const auto* a = std::get_if<A>(&s.steps[i].action)) return a;
  }
  return nullptr;
}

// The time of the first step that taps or presses the action.
std::optional<float> time_of(const std::vector<GateStep>& steps, UiActionId id) {
  for (const GateStep& step : steps) {
    if (const auto* t = std::get_if<action::TapUi>(&step.action); t && t->action.id == id) return step.at;
    if (const auto* u = std::get_if<action::Ui>(&step.action); u && u->action.id == id) return step.at;
  }
  return std::nullopt;
}

class OnlineGate : public ::testing::Test {
 protected:
  void SetUp() override { clear(); }
  void TearDown() override { clear(); }
  static void clear() {
    for (const char* v : VARIABLES) ::unsetenv(v);
  }

  // Runs a check for `side` in a running match with `view` at App-clock
  // 20 s; the steps it appended.
  std::vector<GateStep> start(std::uint8_t side, const sim::SimView& view, std::uint8_t stage = 0) {
    host = StandInHost{};
    host.side = side;
    host.lobby.running = true;
    host.lobby.host = side == 0;
    host.lobby.side = side;
    host.match = view;
    host.now = 20.0F;
    script = GateScript{{{20.0F, action::OnlineCheck{stage}}}, "out", false};
    run_gate(host, script);
    return script->steps;
  }

  StandInHost host;
  std::optional<GateScript> script;
};

TEST_F(OnlineGate, TheFirstVariableSetChoosesTheScenario) {
  EXPECT_EQ(online_scenario(), OnlineScenario::Default);
  struct Case {
    std::vector<const char*> set;
    OnlineScenario expected;
  };
  const Case cases[] = {
      {{"PEL_ONLINE_PLANNED", "PEL_ONLINE_CAT"}, OnlineScenario::Planned},
      {{"PEL_ONLINE_CAT", "PEL_ONLINE_BRANCHES"}, OnlineScenario::Branches},
      {{"PEL_ONLINE_DIAG", "PEL_ONLINE_LIBRARY"}, OnlineScenario::Diag},
      {{"PEL_ONLINE_LIBRARY"}, OnlineScenario::Library},
      {{"PEL_ONLINE_TOWERS", "PEL_ONLINE_FRONTIER"}, OnlineScenario::Frontier},
      {{"PEL_ONLINE_GATES", "PEL_ONLINE_TOWERS"}, OnlineScenario::Towers},
      {{"PEL_ONLINE_CAT", "PEL_ONLINE_GATES"}, OnlineScenario::Gates},
      {{"PEL_ONLINE_CAT"}, OnlineScenario::Cat},
      // Only the scenario variables choose; the diagnosis's length alone does not.
      {{"PEL_ONLINE_DIAG_SECONDS", "PEL_ONLINE_HELICOPTER", "PEL_ONLINE_TCP_ONLY"}, OnlineScenario::Default},
  };
  for (const Case& c : cases) {
    clear();
    // An empty value counts as set.
    for (const char* name : c.set) ::setenv(name, "", 1);
    EXPECT_EQ(online_scenario(), c.expected) << c.set.front();
  }
}

TEST_F(OnlineGate, EachScenarioStartsItsStepsForEitherRole) {
  struct Case {
    const char* variable;  // none: the default match
    std::size_t host_steps;
    std::size_t guest_steps;
  };
  const Case cases[] = {
      {nullptr, 18, 13},  {"PEL_ONLINE_PLANNED", 32, 32}, {"PEL_ONLINE_BRANCHES", 26, 21},
      {"PEL_ONLINE_DIAG", 13, 13}, {"PEL_ONLINE_LIBRARY", 11, 11}, {"PEL_ONLINE_FRONTIER", 21, 18},
      {"PEL_ONLINE_TOWERS", 2, 2}, {"PEL_ONLINE_GATES", 3, 3}, {"PEL_ONLINE_CAT", 5, 5},
  };
  for (const Case& c : cases) {
    clear();
    if (c.variable) ::setenv(c.variable, "1", 1);
    const std::string label = c.variable ? c.variable : "default";
    std::vector<GateStep> host_steps = start(0, home_view());
    EXPECT_EQ(host_steps.size(), c.host_steps) << label;
    // Every step lies ahead of the check, none is lost to a past time.
    for (const GateStep& step : host_steps) EXPECT_GT(step.at, 20.0F) << label;
    EXPECT_EQ(start(1, home_view()).size(), c.guest_steps) << label;
  }
  // The frontier with the helicopter ends at its own quit, in time order.
  clear();
  ::setenv("PEL_ONLINE_FRONTIER", "", 1);
  ::setenv("PEL_ONLINE_HELICOPTER", "", 1);
  std::vector<GateStep> steps = start(0, home_view());
  ASSERT_EQ(steps.size(), 26u);
  EXPECT_TRUE(std::is_sorted(steps.begin(), steps.end(),
                             [](const GateStep& a, const GateStep& b) { return a.at < b.at; }));
  EXPECT_EQ(steps.back(), (GateStep{20.0F + 175.0F, action::Event{app_command::Quit{}}}));
  // The victory variant watches for the result instead.
  clear();
  steps = start(1, home_view(), 1);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<action::OnlineMatchWatch>(steps[0].action));
}

TEST_F(OnlineGate, ScenarioDetailsFollowTheSideAndTheVariables) {
  // The guest confirms and launches its wave three seconds after the host,
  // on its own first home slot.
  std::vector<GateStep> host_plan = online_scenario_steps(OnlineScenario::Planned, true, 0, home_view(), false);
  std::vector<GateStep> guest_plan = online_scenario_steps(OnlineScenario::Planned, false, 1, home_view(), false);
  EXPECT_FLOAT_EQ(*time_of(guest_plan, UiActionId::WaveConfirm) - *time_of(host_plan, UiActionId::WaveConfirm), 3.0F);
  EXPECT_FLOAT_EQ(*time_of(guest_plan, UiActionId::WaveLaunch) - *time_of(host_plan, UiActionId::WaveLaunch), 3.0F);
  EXPECT_EQ(guest_plan[0].action, (GateAction{action::Event{sim::SimCommand::Build{1, 16, TowerKind::Cannon}}}));

  // The branch path: the side's own, or the third over the stream alone.
  auto path = [](const std::vector<GateStep>& steps) {
    for (const GateStep& step : steps) {
      if (const auto* e = std::get_if<action::Event>(&step.action)) {
        if (const auto* sp = std::get_if<sim::SimCommand::Specialize>(&e->command)) return sp->path;
      }
    }
    return std::uint8_t{255};
  };
  EXPECT_EQ(path(online_scenario_steps(OnlineScenario::Branches, false, 1, home_view(), false)), 2);
  ::setenv("PEL_ONLINE_TCP_ONLY", "", 1);
  EXPECT_EQ(path(online_scenario_steps(OnlineScenario::Branches, false, 1, home_view(), false)), 3);

  // The diagnosis ends within 185 .. 900 s whatever the variable says.
  const std::pair<const char*, float> lengths[] = {
      {nullptr, 185.0F}, {"60", 185.0F}, {"2000", 900.0F}, {"abc", 185.0F}, {"300.5", 300.5F}, {"nan", 185.0F}};
  for (auto [text, seconds] : lengths) {
    EXPECT_FLOAT_EQ(online_diag_seconds(text ? std::optional<std::string_view>(text) : std::nullopt), seconds)
        << (text ? text : "unset");
  }
}

TEST_F(OnlineGate, FrontierNeedsTwoHomeSlots) {
  LogCapture log("pelmark::frontier_gate", "%v", spdlog::level::err);
  ::setenv("PEL_ONLINE_FRONTIER", "1", 1);
  sim::SimView view = home_view();
  // Side 1 holds one slot only.
  for (auto& owner : view.slot_owners[1]) owner = 2;
  view.slot_owners[1][5] = 1;
  EXPECT_TRUE(start(1, view).empty());
  EXPECT_TRUE(log.has("FRONTIER_NETWORK_FAILED"));
  EXPECT_FALSE(script->finished);
  // Side 0's rally point lies on the road a step past its first slot.
  std::vector<GateStep> steps = start(0, home_view());
  const auto* rally = [&]() -> const sim::SimCommand::Rally* {
    for (const GateStep& step : steps) {
      if (const auto* e = std::get_if<action::Event>(&step.action)) {
        if (const auto* r = std::get_if<sim::SimCommand::Rally>(&e->command)) return r;
      }
    }
    return nullptr;
  }();
  ASSERT_NE(rally, nullptr);
  EXPECT_EQ(rally->slot, 0);
  const sim::Path road = sim::Path::create(sim::builtin_road());
  EXPECT_LT(sim::distance_to_road(road, rally->target[0], rally->target[1]), 1e-6);
}

TEST_F(OnlineGate, ArmySenderAndMatchWatch) {
  host.lobby.running = true;
  host.side = 1;
  host.match = home_view();
  host.match->coins = {0.0, 200.0};
  script = GateScript{{{0.0F, action::OnlineSendArmy{}}}, "out", false};
  auto sent = [&] {
    host.commands.clear();
    host.now += 2.0F;
    run_gate(host, script);
    const auto* send = host.commands.empty() ? nullptr : std::get_if<sim::SimCommand::Send>(&host.commands[0]);
    return send ? std::optional<UnitKind>(send->kind) : std::nullopt;
  };
  // No Tank yet and coins for one: a Tank; a Tank alive: a Squad; short of
  // coins: a Squad.
  EXPECT_EQ(sent(), UnitKind::Tank);
  sim::UnitView tank;
  tank.side = 1;
  tank.kind = UnitKind::Tank;
  host.match->units.push_back(tank);
  EXPECT_EQ(sent(), UnitKind::Squad);
  host.match->units.clear();
  host.match->coins[1] = 159.0;
  EXPECT_EQ(sent(), UnitKind::Squad);
  // The other side's Tank does not count.
  tank.side = 0;
  host.match->units.push_back(tank);
  host.match->coins[1] = 160.0;
  EXPECT_EQ(sent(), UnitKind::Tank);
  // A result ends the sender.
  host.match->result = sim::MatchResult{};
  EXPECT_EQ(sent(), std::nullopt);
  EXPECT_TRUE(script->steps.empty());

  // The guest's watch buys a squad with room on the ground and a plane with
  // room in the air; after a result it goes for the rematch.
  host.match->result.reset();
  host.match->t = 5.0;
  host.match->coins = {0.0, 120.0};
  host.match->deployment_space = {0, 0, 5, 1};
  script = GateScript{{{host.now, action::OnlineMatchWatch{}}}, "out", false};
  host.commands.clear();
  run_gate(host, script);
  ASSERT_EQ(host.commands.size(), 2u);
  EXPECT_EQ(host.commands[1], AppCommand{app_command::Ui{data::UiAction::plain(UiActionId::UnitPlane)}});
  host.match->deployment_space = {0, 0, 4, 0};
  host.commands.clear();
  host.now += 1.0F;
  run_gate(host, script);
  EXPECT_TRUE(host.commands.empty());
  host.match->result = sim::MatchResult{};
  host.now += 1.0F;
  run_gate(host, script);
  ASSERT_EQ(script->steps.size(), 5u);
  EXPECT_EQ(script->steps.back().action, (GateAction{action::OnlineCheck{0}}));
}

// --- The tower check ---------------------------------------------------------

class TowerGate : public ::testing::Test {
 protected:
  void SetUp() override {
    host.lobby.running = true;
    host.match = home_view();
  }
  // One poll at stage k; what it queued.
  std::vector<AppCommand> poll(std::uint8_t stage) {
    host.commands.clear();
    host.requests.clear();
    host.now += 1.0F;
    script = GateScript{{{host.now, action::TowerCheck{stage}}}, "out", false, true};
    run_gate(host, script);
    return host.commands;
  }
  void place(std::vector<sim::TowerView> towers) { host.match->towers = std::move(towers); }

  StandInHost host;
  std::optional<GateScript> script;
};

TEST_F(TowerGate, EachSideBuildsItsOwnThreeMirrored) {
  using sim::SimCommand;
  struct Case {
    std::uint8_t side;
    std::vector<sim::TowerView> towers;
    AppCommand expected;
  };
  const Case cases[] = {
      {0, {}, SimCommand::Build{0, 2, TowerKind::Glue}},
      {0, {online_tower(2, 0)}, SimCommand::Build{0, 5, TowerKind::Splash}},
      {0, {online_tower(2, 0), online_tower(5, 0)}, SimCommand::Upgrade{0, 5}},
      {0, {online_tower(2, 0), online_tower(5, 0, 2)}, SimCommand::Build{0, 9, TowerKind::Beam}},
      {0, {online_tower(2, 0), online_tower(5, 0, 2), online_tower(9, 0, 2)}, SimCommand::Upgrade{0, 9}},
      {1, {}, SimCommand::Build{1, 18, TowerKind::Glue}},
      {1, {online_tower(18, 1), online_tower(21, 1, 2)}, SimCommand::Build{1, 25, TowerKind::Beam}},
      // Another side's tower on a slot passes the chain on.
      {1, {online_tower(18, 0), online_tower(21, 0)}, SimCommand::Build{1, 25, TowerKind::Beam}},
  };
  for (const Case& c : cases) {
    host.side = c.side;
    place(c.towers);
    EXPECT_EQ(poll(0), std::vector<AppCommand>{c.expected}) << "side " << int{c.side} << ", " << c.towers.size();
    EXPECT_EQ(script->steps.back().action, (GateAction{action::TowerCheck{0}}));
  }
  // All three up: ready, then the slinging stage.
  LogCapture log("pelmark::tower_gate");
  host.side = 0;
  place({online_tower(2, 0), online_tower(5, 0, 2), online_tower(9, 0, 3)});
  EXPECT_TRUE(poll(0).empty());
  EXPECT_TRUE(log.has("TOWER_GATE_READY: сторона 0"));
  EXPECT_EQ(script->steps.back().action, (GateAction{action::TowerCheck{1}}));
}

TEST_F(TowerGate, BuildsWhereItsSideHoldsTheGroundAtTheStart) {
  // A real match's first view: a side may build only on its own ground.
  sim::Sim match = sim::Sim::create(7);
  const sim::SimView fresh = match.view();
  for (std::uint8_t side : {std::uint8_t{0}, std::uint8_t{1}}) {
    host.side = side;
    host.match = fresh;
    for (int tower = 0; tower < 3; ++tower) {
      const std::vector<AppCommand> queued = poll(0);
      ASSERT_EQ(queued.size(), 1u);
      const auto* build = std::get_if<sim::SimCommand::Build>(&queued[0]);
      ASSERT_NE(build, nullptr);
      EXPECT_EQ(slot_owner(fresh, build->slot), side) << "side " << int{side} << ", slot " << int{build->slot};
      host.match->towers.push_back(online_tower(build->slot, side, 3));
    }
  }
}

TEST_F(TowerGate, SlingsWaitForCoinsCooldownAndTheOtherSide) {
  host.side = 1;
  place({online_tower(2, 0), online_tower(5, 0), online_tower(9, 0)});
  // Side 1 aims at side 0's first tower once it has 1000 coins.
  host.match->coins = {0.0, 999.0};
  EXPECT_TRUE(poll(1).empty());
  ASSERT_EQ(script->steps.size(), 1u);
  EXPECT_FLOAT_EQ(script->steps[0].at, host.now + 0.4F);
  host.match->coins[1] = 1000.0;
  poll(1);
  const auto* tap = find_action<action::TapWorld>(*script);
  ASSERT_NE(tap, nullptr);
  EXPECT_EQ(tap->point, (std::array<float, 3>{2.0F, -2.0F, 0.85F}));
  ASSERT_NE(find_action<action::Burst>(*script), nullptr);
  EXPECT_EQ(find_action<action::Burst>(*script)->name, "l1-parts");
  // The second throw goes at the second target, without a burst.
  host.match->slings_used = {0, 1};
  poll(1);
  EXPECT_EQ(find_action<action::TapWorld>(*script)->point[0], 5.0F);
  EXPECT_EQ(find_action<action::Burst>(*script), nullptr);

  // Six thrown here, but not yet by the other side: wait.
  place({});
  host.match->slings_used = {5, 6};
  host.match->sling_cd = {0.0, 0.0};
  poll(1);
  EXPECT_EQ(script->steps.size(), 1u);
  // Six each, but a brick of either side still winding up or in the air:
  // wait for it to land, whatever the cooldowns (late in a match a cast's
  // starts at 12 s).
  host.match->slings_used = {6, 6};
  host.match->sling_cd = {12.0, 3.0};
  host.match->casts = {sim::CastView{{0.0, 18.0}, 0.5F, 0}};
  poll(1);
  EXPECT_EQ(script->steps.size(), 1u);
  host.match->casts.clear();
  sim::ProjectileView brick;
  brick.kind = sim::ProjectileKind::Sling;
  brick.side = 1;
  host.match->projectiles = {brick};
  poll(1);
  EXPECT_EQ(script->steps.size(), 1u);
  host.match->projectiles.clear();
  // A tower left on a target slot fails the run with its own frame.
  LogCapture log("pelmark::tower_gate", "%v", spdlog::level::err);
  place({online_tower(9, 0, 3, TowerKind::Beam)});
  poll(1);
  EXPECT_TRUE(log.has("TOWER_GATE_FAILED: шесть ударов не освободили все три слота (t=0.0, стоят: 9)"));
  // Its frame is due at once.
  EXPECT_EQ(host.screenshots().back(), "out/failed-slots.png");
  // All three freed: the side's own first slot, freed by the other side,
  // is built on again. The other side may have built its own again first.
  place({online_tower(2, 0, 1, TowerKind::Cannon)});
  poll(1);
  EXPECT_EQ(host.screenshots().back(), "out/28-all-destroyed.png");
  EXPECT_EQ(find_action<action::Event>(*script)->command, (AppCommand{sim::SimCommand::Build{1, 18, TowerKind::Cannon}}));
}

TEST_F(TowerGate, ReclaimCompletesOnAnUnhitOwnTowerAndAnEndedMatchFails) {
  host.side = 0;
  sim::TowerView rebuilt = online_tower(2, 0);
  rebuilt.sling_hits = 1;
  place({rebuilt});
  poll(2);
  EXPECT_EQ(script->steps.size(), 1u);
  EXPECT_EQ(script->steps[0].action, (GateAction{action::TowerCheck{2}}));
  LogCapture log("pelmark::tower_gate");
  place({online_tower(2, 0)});
  poll(2);
  EXPECT_TRUE(log.has("TOWER_GATE_COMPLETE: сторона 0, шесть попаданий, башни 1/2/3 разрушены, слот 2 занят заново"));
  EXPECT_TRUE(std::holds_alternative<action::LeaveLast>(script->steps.back().action));

  // The link gone before the check: its failure frame and a quit.
  host.lobby.running = false;
  poll(1);
  EXPECT_TRUE(log.has("TOWER_GATE_FAILED: матч закончился до проверки, стадия 1"));
  EXPECT_EQ(host.screenshots().back(), "out/failed.png");
}

TEST_F(TowerGate, TheHostLeavesLastAndTheGuestOnceTheHostsRebuildShows) {
  // Either side may pass first; whoever leaves first ends the other's match,
  // so the host waits for the guest, and the guest for the host's rebuild.
  host.side = 1;
  place({online_tower(18, 1)});
  poll(2);
  const GateAction guest_end = script->steps.back().action;
  EXPECT_EQ(guest_end, (GateAction{action::TowerCheck{3}}));
  auto ends_in_quit = [&] {
    return !script->steps.empty() && script->steps.back().action == GateAction{action::Event{app_command::Quit{}}};
  };
  // The host's slot 2 empty, hit again, or the other side's: the guest waits.
  sim::TowerView hit = online_tower(2, 0);
  hit.sling_hits = 1;
  for (const sim::TowerView& t : {hit, online_tower(2, 1)}) {
    place({online_tower(18, 1), t});
    poll(3);
    EXPECT_EQ(script->steps.back().action, guest_end);
  }
  place({online_tower(18, 1)});
  poll(3);
  EXPECT_EQ(script->steps.back().action, guest_end);
  place({online_tower(18, 1), online_tower(2, 0)});
  poll(3);
  EXPECT_TRUE(ends_in_quit());
  // The host gone first: nothing left to wait for, and no failure.
  LogCapture log("pelmark::tower_gate", "%v", spdlog::level::err);
  place({online_tower(18, 1)});
  host.lobby.running = false;
  EXPECT_EQ(poll(3), std::vector<AppCommand>{app_command::Quit{}});
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(host.screenshots().empty());
}

TEST_F(TowerGate, LeaveLastQuitsOnceTheOtherPlayerHasGoneOrAtItsDeadline) {
  struct Case {
    bool running;
    float deadline_after;  // seconds after the poll
    bool quits;
  };
  const Case cases[] = {{true, 10.0F, false}, {false, 10.0F, true}, {true, 0.0F, true}, {true, -1.0F, true}};
  for (const Case& c : cases) {
    host.lobby.running = c.running;
    host.commands.clear();
    host.now += 1.0F;
    script = GateScript{{{host.now, action::LeaveLast{host.now + c.deadline_after}}}, "out", false, true};
    run_gate(host, script);
    const bool quit = host.commands == std::vector<AppCommand>{app_command::Quit{}};
    EXPECT_EQ(quit, c.quits) << c.running << " " << c.deadline_after;
    if (!c.quits) {
      ASSERT_EQ(script->steps.size(), 1u);
      EXPECT_TRUE(std::holds_alternative<action::LeaveLast>(script->steps[0].action));
      EXPECT_GT(script->steps[0].at, host.now);
    }
  }
}

// --- A networked match that is gone ---------------------------------------

TEST_F(TowerGate, NetworkedChecksSaySoAndQuitOnceTheMatchIsGone) {
  // The link closed: the view may stay or go with it. Each check logs its
  // failure at once, writes its frame and quits, whatever it waited for.
  struct Case {
    GateAction check;
    const char* log_target;
    std::string_view line;
    std::string_view frame;
  };
  const Case cases[] = {
      {action::TowerCheck{1}, "pelmark::tower_gate", "TOWER_GATE_FAILED: матч закончился до проверки, стадия 1",
       "out/failed.png"},
      {action::RoomCheck{10}, "pelmark::room_gate", "ROOM_GATE_FAILED: матч закончился до удара по обоим воротам",
       "out/failed.png"},
      {action::OnlineMatchWatch{}, "pelmark::bus_gate", "ONLINE_GATE_FAILED: сетевой матч закончился без результата",
       "out/failed.png"},
      {action::CatCheck{3}, "pelmark::cat_gate", "CAT_GATE: матч закончился до приёмки стадии 3", "out/failed.png"},
  };
  for (const Case& c : cases) {
    for (bool view_stays : {true, false}) {
      LogCapture log(c.log_target, "%v", spdlog::level::err);
      host.lobby.running = false;
      host.match = view_stays ? std::optional<sim::SimView>(home_view()) : std::nullopt;
      host.requests.clear();
      script = GateScript{{{host.now, c.check}}, "out", false, true};
      run_gate(host, script);
      const std::string what = fmt::format("{}, view {}", action_name(c.check), view_stays);
      EXPECT_EQ(log.lines(), std::vector<std::string>{std::string(c.line)}) << what;
      EXPECT_EQ(host.screenshots(), std::vector<std::string>{std::string(c.frame)}) << what;
      ASSERT_FALSE(script->steps.empty()) << what;
      EXPECT_EQ(script->steps.back().action, (GateAction{action::Event{app_command::Quit{}}})) << what;
    }
  }
  // A cat check of a match against the computer has no link to lose: it
  // waits for its view.
  host.match.reset();
  script = GateScript{{{host.now, action::CatCheck{0}}}, "out", false};
  run_gate(host, script);
  ASSERT_EQ(script->steps.size(), 1u);
  EXPECT_EQ(script->steps[0].action, (GateAction{action::CatCheck{0}}));
}

// --- The room check ----------------------------------------------------------

class RoomGate : public TowerGate {
 protected:
  std::vector<AppCommand> poll_room(std::uint8_t stage) { return poll_room(action::RoomCheck{stage}); }
  std::vector<AppCommand> poll_room(action::RoomCheck check) {
    host.commands.clear();
    host.requests.clear();
    host.now += 1.0F;
    script = GateScript{{{host.now, check}}, "out", false, true};
    run_gate(host, script);
    return host.commands;
  }
};

TEST_F(RoomGate, TowerReviewBuildsNearItsOwnEndAndUpgradesWithTheCoins) {
  // Each side picks its free slot nearest its own end of the table.
  for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
    host.side = side;
    place({});
    // The slot is tapped at once.
    const std::vector<AppCommand> tapped = poll_room(0);
    ASSERT_EQ(tapped.size(), 1u);
    const auto* slot = std::get_if<app_command::Ui>(&tapped[0]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->action.id, UiActionId::Slot);
    EXPECT_EQ(slot->action.small / sim::SLOTS_PER_SIDE, side);
    const data::Layout& layout = data::room_layout();
    const double end = (side == 0 ? -1.0 : 1.0) * (layout.child_y_metres / layout.metres_per_unit);
    auto distance = [&](const sim::Vec2& p) { return p[0] * p[0] + (p[1] - end) * (p[1] - end); };
    const std::vector<sim::Vec2>& row = sim::tower_slot_layout()[side];
    const double chosen = distance(row[slot->action.small % sim::SLOTS_PER_SIDE]);
    for (const sim::Vec2& other : row) EXPECT_LE(chosen, distance(other)) << "side " << int{side};
  }
  // A level-1 Cannon: 54 coins wait, 55 upgrade.
  host.side = 0;
  place({online_tower(3, 0)});
  host.match->coins = {54.0, 0.0};
  poll_room(1);
  EXPECT_EQ(script->steps.size(), 1u);
  host.match->coins[0] = 55.0;
  poll_room(1);
  // The camera goes at once; the frames follow.
  EXPECT_EQ(host.commands.size(), 1u);
  ASSERT_NE(find_action<action::Capture>(*script), nullptr);
  EXPECT_EQ(find_action<action::Capture>(*script)->name, "03-level-1-glass");
  // Stage 1 with the tower already at level 2 waits.
  place({online_tower(3, 0, 2)});
  host.match->coins[0] = 1000.0;
  poll_room(1);
  EXPECT_EQ(script->steps.size(), 1u);
  // Level 3: the low-quality review, then the wait for a tower's fire.
  place({online_tower(3, 0, 3)});
  poll_room(3);
  EXPECT_EQ(script->steps.size() + host.commands.size(), 15u);
  EXPECT_EQ(script->steps.back().action, (GateAction{action::RoomCheck{ROOM_TOWER_FIRE_STAGE}}));
}

TEST_F(RoomGate, TheLastFrameWaitsForAFinishedTowerOfItsSideWithAnEnemyInRange) {
  struct Case {
    const char* what;
    float build;
    std::uint8_t tower_side;
    std::uint8_t unit_side;
    double off;
    bool over;
    bool aimed;
    bool framed;
  };
  const Case cases[] = {
      {"in range", 1.0F, 0, 1, 3.0, false, true, false},
      {"out of range", 1.0F, 0, 1, 3.5, false, false, false},
      {"its own side's unit", 1.0F, 0, 0, 1.0, false, false, false},
      {"the other side's tower", 1.0F, 1, 0, 1.0, false, false, false},
      {"the tower unfinished", 0.5F, 0, 1, 1.0, false, false, false},
      // Nothing more comes once the match is over: framed at once.
      {"the match over", 1.0F, 0, 1, 9.0, true, false, true},
  };
  host.side = 0;
  for (const Case& c : cases) {
    sim::TowerView cannon = online_tower(3, c.tower_side, 3);
    cannon.build = c.build;
    cannon.range = 3.3;
    sim::UnitView enemy;
    enemy.side = c.unit_side;
    enemy.health = 1.0F;
    enemy.pos = {cannon.pos[0] + c.off, cannon.pos[1]};
    place({cannon});
    host.match->units = {enemy};
    host.match->result.reset();
    if (c.over) host.match->result = sim::MatchResult{1, "over"};
    poll_room(ROOM_TOWER_FIRE_STAGE);
    const bool framed = host.screenshots() == std::vector<std::string>{"out/10-tower-fire.png"};
    EXPECT_EQ(framed, c.framed) << c.what;
    if (c.framed) {
      EXPECT_EQ(script->steps.back().action, (GateAction{action::Event{app_command::Quit{}}})) << c.what;
    } else {
      // Aimed: the camera goes to the tower and the check counts its polls.
      const action::RoomCheck next{ROOM_TOWER_FIRE_STAGE, static_cast<std::uint8_t>(c.aimed ? 1 : 0)};
      EXPECT_EQ(script->steps.back().action, GateAction{next}) << c.what;
    }
  }
}

// Once aimed, the frame waits for the side's towers to have hurt an enemy
// (a shot still in the air is not enough), a second at least for the camera,
// and gives up after eight.
TEST_F(RoomGate, TheTowerFrameWaitsForTheTowersToHurt) {
  struct Case {
    const char* what;
    std::uint8_t polls;
    std::uint64_t shots;
    double hurt;
    bool framed;
  };
  const Case cases[] = {
      {"nothing fired yet", 5, 0, 0.0, false},
      {"a shot still on its way", 5, 2, 0.0, false},
      {"hurt, the camera still moving", 2, 2, 0.3, false},
      {"hurt, the camera there", 5, 2, 0.3, true},
      {"idle towers, given up", 40, 0, 0.0, true},
  };
  host.side = 1;
  for (const Case& c : cases) {
    host.fire = {};
    host.fire.shots[1] = c.shots;
    host.fire.hurt[1] = c.hurt;
    // The other side's tally counts for nothing.
    host.fire.shots[0] = 9;
    host.fire.hurt[0] = 2.0;
    place({});
    host.match->result.reset();
    poll_room(action::RoomCheck{ROOM_TOWER_FIRE_STAGE, c.polls});
    const bool framed = host.screenshots() == std::vector<std::string>{"out/10-tower-fire.png"};
    EXPECT_EQ(framed, c.framed) << c.what;
    if (!c.framed) {
      const action::RoomCheck next{ROOM_TOWER_FIRE_STAGE, static_cast<std::uint8_t>(c.polls + 1)};
      EXPECT_EQ(script->steps.back().action, GateAction{next}) << c.what;
    }
  }
}

TEST_F(RoomGate, GateHitsTakeTurnsAndWaitForTheLastHit) {
  host.match->coins = {1000.0, 1000.0};
  // Side 1 waits for side 0's hit first.
  host.side = 1;
  poll_room(10);
  EXPECT_EQ(script->steps.size(), 1u);
  host.side = 0;
  // Nothing slung while the last brick is still on its way.
  sim::ProjectileView brick;
  brick.kind = sim::ProjectileKind{3};
  host.match->projectiles.push_back(brick);
  poll_room(10);
  EXPECT_EQ(script->steps.size(), 1u);
  host.match->projectiles.clear();
  poll_room(10);
  EXPECT_NE(find_action<action::TapWorld>(*script), nullptr);
  // Side 1's gate hit: side 1's turn.
  host.match->gate_hits = {0, 1};
  poll_room(10);
  EXPECT_EQ(script->steps.size(), 1u);
  host.side = 1;
  poll_room(10);
  EXPECT_NE(find_action<action::TapWorld>(*script), nullptr);
  // Both gates hit: complete at once.
  LogCapture log("pelmark::room_gate");
  host.match->gate_hits = {1, 1};
  host.match->slings_used = {1, 1};
  host.match->lives = {29, 29};
  poll_room(10);
  EXPECT_TRUE(log.has("ROOM_GATE_COMPLETE hits=[1, 1] used=[1, 1] lives=[29, 29] BUS_ONLY=1"));
  // The guest quits; the host, likely first to see the last hit, stays
  // until the guest's own check has seen it and gone.
  EXPECT_EQ(script->steps.back().action, (GateAction{action::Event{app_command::Quit{}}}));
  host.side = 0;
  poll_room(10);
  EXPECT_TRUE(std::holds_alternative<action::LeaveLast>(script->steps.back().action));
}

}  // namespace
}  // namespace pel::gates
