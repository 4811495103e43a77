// The living gate against synthetic views: its towers, plans, sling casts
// and assaults for side 0, and the hand-over to Finish at the result.
#include <gtest/gtest.h>

#include <algorithm>

#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "log_capture.hpp"
#include "sim/match/balance.hpp"
#include "stand_in_host.hpp"

namespace pel::gates {
namespace {

using data::TowerKind;
using data::UiAction;
using data::UiActionId;
using data::UnitKind;
using data::WaveOrder;

// An owner value that is neither side 0 nor side 1, so SetUp can mark every slot as ground the
// living side does not hold.
constexpr std::uint8_t NOT_OURS = 2;

// Each case builds a SimView by hand, runs the gate once and then reads two things back: the
// commands queued on the host and the steps left in the script.
class LivingGate : public ::testing::Test {
 protected:
  void SetUp() override {
    // A single LivingCheck at 4.7 s with output under "out". Because run() defaults to 10 s, this
    // step is already due on the first run.
    script = GateScript{{{4.7F, action::LivingCheck{}}}, "out", false};
    // A fresh empty view, so towers, units and coins from an earlier case in a loop do not leak
    // into the next one.
    host.match = sim::SimView{};
    // No ground of its own unless a case gives it some: no tower goes up.
    for (auto& row : host.match->slot_owners) row.fill(NOT_OURS);
  }
  sim::SimView& view() { return *host.match; }
  // Slots sit in rows of 16, so slot 17 is row 1, column 1. An owner of 0 marks the slot as side
  // 0's ground.
  void own_slot(std::uint8_t slot) { view().slot_owners[slot / 16][slot % 16] = 0; }
  void tower(std::uint8_t side, std::uint8_t slot, TowerKind kind = TowerKind::Cannon) {
    sim::TowerView t;
    t.side = side;
    t.slot = slot;
    t.kind = kind;
    // The position is dereferenced straight from slot_position, so the slot must be one that
    // slot_position resolves.
    t.pos = *slot_position(view(), slot);
    view().towers.push_back(t);
  }
  void unit(std::uint8_t side, UnitKind kind, float progress = 0.3F, bool attacking = false) {
    sim::UnitView u;
    // Unit ids start at 1 and follow the order in which units are added.
    u.id = static_cast<std::uint32_t>(view().units.size() + 1);
    u.side = side;
    u.kind = kind;
    u.progress = progress;
    u.attacking = attacking;
    view().units.push_back(u);
  }
  // The commands are cleared so each read sees only this run's output. The script itself keeps its
  // rescheduled steps from run to run.
  void run(float now = 10.0F) {
    host.now = now;
    host.commands.clear();
    run_gate(host, script);
  }
  // Picks out the commands holding alternative T, in the order they were queued.
  template <class T>
  std::vector<T> queued() const {
    std::vector<T> found;
    for (const AppCommand& c : host.commands)
      if (const T* t = std::get_if<T>(&c)) found.push_back(*t);
    return found;
  }
  std::vector<sim::SimCommand::Build> builds() const { return queued<sim::SimCommand::Build>(); }
  // Every plan must be for side 0 and cancel nothing, so only the order lists are compared.
  std::vector<std::vector<WaveOrder>> plans() const {
    std::vector<std::vector<WaveOrder>> out;
    for (const auto& p : queued<sim::SimCommand::Plan>()) {
      EXPECT_EQ(p.side, 0);
      EXPECT_TRUE(p.cancel.empty());
      out.push_back(p.orders);
    }
    return out;
  }

  StandInHost host;
  std::optional<GateScript> script;
};

// With a view, the check reschedules itself 0.9 s ahead. Without a match view it queues nothing
// and looks again after 0.5 s.
TEST_F(LivingGate, ATurnPollsAgainAndWithoutAViewWaitsHalfASecond) {
  run(10.0F);
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{10.0F + 0.9F, action::LivingCheck{}}}));
  host.match.reset();
  run(20.0F);
  EXPECT_TRUE(host.commands.empty());
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{20.0F + 0.5F, action::LivingCheck{}}}));
}

// Side 1, named "AI", has won. The logged time 321.4 shows as 321s, and the watchdog is pulled
// down from 425 to now plus 2, which is 302.
TEST_F(LivingGate, TheResultHandsOverToFinishAndBringsTheWatchdogClose) {
  testing::LogCapture log("pelmark::bus_gate");
  host.watchdog = 425.0F;
  view().result = sim::MatchResult{1, "AI"};
  view().t = 321.4;
  view().lives = {0, 12};
  run(300.0F);
  // Finish was due at once and ran in the same frame.
  EXPECT_TRUE(log.has("BUSTEST_RESULT winner=AI t=321s lives=(0/12)")) << log.text();
  EXPECT_TRUE(script->finished);
  EXPECT_TRUE(script->steps.empty());
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"out/result.png"});
  EXPECT_EQ(host.watchdog, 302.0F);
  EXPECT_TRUE(host.commands.empty());
}

// The cases show the rules. At 10 s, 110 coins buy the first Cannon and 109.9 buy nothing. At 44 s
// three towers is the cap. From 45 s up to five towers are allowed and the next is a Splash, while
// five towers stop building.
TEST_F(LivingGate, TowersThreeInTheOpeningFiveLaterTheSecondKindSplash) {
  struct Case {
    double t;
    std::size_t cannons;  // own, on slots 0, 1, ...
    double coins;
    std::optional<TowerKind> built;
  };
  const Case CASES[] = {
      {10.0, 0, 109.9, std::nullopt},
      {10.0, 0, 110.0, TowerKind::Cannon},
      {44.0, 3, 1000.0, std::nullopt},
      {45.0, 3, 1000.0, TowerKind::Splash},
      {45.0, 4, 1000.0, TowerKind::Splash},
      {45.0, 5, 1000.0, std::nullopt},
      // A Splash tower needs its price and a margin in hand.
      {45.0, 1, 149.0, std::nullopt},
      {45.0, 1, 150.0, TowerKind::Splash},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(::testing::Message() << c.t << " s, " << c.cannons << " towers, " << c.coins << " coins");
    // SetUp runs again by hand because the fixture calls it only once per TEST_F, not once per
    // case.
    SetUp();
    view().t = c.t;
    view().coins = {c.coins, 0.0};
    // All of row 0 becomes side 0's ground, so only money, time and tower count decide the
    // outcome.
    for (std::uint8_t s = 0; s < 16; ++s) own_slot(s);
    for (std::size_t i = 0; i < c.cannons; ++i) tower(0, static_cast<std::uint8_t>(i));
    run();
    std::vector<sim::SimCommand::Build> b = builds();
    ASSERT_EQ(b.size(), c.built ? 1u : 0u);
    if (c.built) {
      EXPECT_EQ(b[0].side, 0);
      EXPECT_EQ(b[0].kind, *c.built);
      // Existing towers fill slots 0 up to cannons minus 1, so a new one must go at or past that
      // index.
      EXPECT_GE(b[0].slot, c.cannons);  // a free slot
    }
  }
}

TEST_F(LivingGate, ATowerGoesOnFreeOwnGroundWhereItCoversRoad) {
  // Two slots of our own: the one nearest the road and the one farthest from it.
  const sim::Path& road = arena_road(view());
  // The candidates are slots 0 to 15, all in row 0.
  std::vector<std::uint8_t> slots(16);
  for (std::uint8_t s = 0; s < 16; ++s) slots[s] = s;
  auto off_road = [&](std::uint8_t s) {
    sim::Vec2 p = *slot_position(view(), s);
    return sim::distance_to_road(road, p[0], p[1]);
  };
  // minmax_element returns the first slot with the smallest road distance and the last with the
  // largest.
  auto [near, far] = std::minmax_element(slots.begin(), slots.end(),
                                         [&](std::uint8_t a, std::uint8_t b) { return off_road(a) < off_road(b); });
  view().coins = {500.0, 0.0};
  // Owning the far slot first shows that the choice follows road cover, not the order in which
  // ground was taken.
  own_slot(*far);
  own_slot(*near);
  run();
  ASSERT_EQ(builds().size(), 1u);
  EXPECT_EQ(builds()[0].slot, *near);

  // Taken, it is not built on again; ground that is not ours never is.
  SetUp();
  view().coins = {500.0, 0.0};
  own_slot(*near);
  // The tower belongs to side 1, yet it still makes the slot taken. Every other slot stays
  // NOT_OURS from SetUp.
  tower(1, *near);
  run();
  EXPECT_TRUE(builds().empty());
}

TEST_F(LivingGate, PlansLeadWithWhatTheEnemyFieldsAndFollowWhileCoinsLast) {
  struct Case {
    std::vector<std::pair<std::uint8_t, UnitKind>> units;  // side, kind
    double coins;
    double discount;
    std::uint64_t tick;
    std::vector<std::vector<WaveOrder>> plans;
  };
  using K = UnitKind;
  // Eleven units of our own: one Tank, two Snipers and eight Squads. with() puts these ahead of
  // any extra units a case adds.
  const std::vector<std::pair<std::uint8_t, UnitKind>> full_army{
      {0, K::Tank},  {0, K::Sniper}, {0, K::Sniper}, {0, K::Squad}, {0, K::Squad}, {0, K::Squad},
      {0, K::Squad}, {0, K::Squad},  {0, K::Squad},  {0, K::Squad}, {0, K::Squad}};
  auto with = [&](std::vector<std::pair<std::uint8_t, UnitKind>> more) {
    more.insert(more.begin(), full_army.begin(), full_army.end());
    return more;
  };
  // With the full army the tick chooses the lead: tick 3 gives Plane and tick 4 gives Car. Without
  // it, owning a Tank and a Sniper makes the lead a Sniper. At 145 coins with no discount only the
  // lead Tank is paid for.
  const Case CASES[] = {
      // Enemy planes and no anti-air of ours: anti-air first.
      {{{1, K::Plane}}, 1000, 0, 0, {{{K::AntiAir, 0}, {K::Squad, 15}, {K::Sniper, 15}}}},
      {{{1, K::Helicopter}, {0, K::Car}}, 1000, 0, 0, {{{K::AntiAir, 0}, {K::Squad, 15}, {K::Sniper, 15}}}},
      // With anti-air of our own the usual order holds.
      {{{1, K::Plane}, {0, K::AntiAir}}, 1000, 0, 0, {{{K::Tank, 0}, {K::Squad, 15}, {K::Sniper, 15}}}},
      {{}, 1000, 0, 0, {{{K::Tank, 0}, {K::Squad, 15}, {K::Sniper, 15}}}},
      {{{0, K::Tank}, {0, K::Sniper}}, 1000, 0, 0, {{{K::Sniper, 0}, {K::Squad, 15}, {K::Sniper, 15}}}},
      {with({}), 1000, 0, 3, {{{K::Plane, 0}, {K::Squad, 15}, {K::Sniper, 15}}}},
      {with({}), 1000, 0, 4, {{{K::Car, 0}, {K::Squad, 15}, {K::Sniper, 15}}}},
      // The lead's full price and the margin, or nothing.
      {{}, 144.9, 0, 0, {}},
      {{}, 145, 0, 0, {{{K::Tank, 0}}}},
      // Followers at their discounted price: 145 - 55 leaves 90, a Squad
      // at 25 leaves 65, short of a Sniper at 35 and the margin.
      {{}, 145, 0.5, 0, {{{K::Tank, 0}, {K::Squad, 15}}}},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(::testing::Message() << c.units.size() << " units, " << c.coins << " coins, tick " << c.tick);
    SetUp();
    view().coins = {c.coins, 0.0};
    // Only side 0 gets the case's discount; side 1's stays at 0.
    view().unit_discounts = {c.discount, 0.0};
    view().tick = c.tick;
    // Every unit keeps the defaults of progress 0.3 and not attacking.
    for (auto [side, kind] : c.units) unit(side, kind);
    run();
    EXPECT_EQ(plans(), c.plans);
  }
}

// A single wave still queued for side 0 blocks any plan, even with 1000 coins in hand.
TEST_F(LivingGate, NoPlanWhileAWaveIsStillQueued) {
  view().coins = {1000.0, 0.0};
  view().wave_queues[0].push_back(sim::QueuedWave{1, UnitKind::Tank, 90, 110});
  run();
  EXPECT_TRUE(plans().empty());
}

// An attacking unit triggers an assault at any progress, here 0.5 or 0.2. A unit that is not
// attacking needs at least 0.84, so 0.83 fails. A positive cooldown of 2.5 blocks the assault,
// while -0.1 counts as ready.
TEST_F(LivingGate, AssaultsWhenTheFrontPressesAndFilmsOnlyTheFirst) {
  struct Case {
    double cooldown;
    std::uint32_t used;
    float progress;
    bool attacking;
    bool assault;
  };
  const Case CASES[] = {
      {0, 0, 0.5F, true, true},  {0, 0, 0.84F, false, true}, {0, 0, 0.83F, false, false},
      {2.5, 0, 0.9F, true, false}, {-0.1, 3, 0.2F, true, true},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(::testing::Message() << c.cooldown << " " << c.used << " " << c.progress << " " << c.attacking);
    SetUp();
    view().assaults[0] = sim::Assault{0, c.cooldown, c.used};
    unit(0, UnitKind::Squad, c.progress, c.attacking);
    view().wave_queues[0].push_back({});  // no plan in the way
    run();
    auto ui = queued<app_command::Ui>();
    EXPECT_EQ(ui.size(), c.assault ? 1u : 0u);
    if (c.assault) {
      EXPECT_EQ(ui[0].action, UiAction::plain(UiActionId::Assault));
    }
    // The check always comes back 0.9 s later. On the first assault, when used is 0, three film
    // steps are placed ahead of it, so the burst at 11.0 s sits before the check at 10.9 s in the
    // exact order compared.
    std::vector<GateStep> pending{{10.0F + 0.9F, action::LivingCheck{}}};
    if (c.assault && c.used == 0) {
      pending.insert(pending.begin(), {{10.0F + 0.25F, action::FocusUnit{}},
                                       {10.0F + 0.65F, action::Capture{"10-first-assault"}},
                                       {10.0F + 1.0F, action::Burst{"skirmish", 0.125F, 0, 19}}});
    }
    EXPECT_EQ(script->steps, pending);
  }
}

TEST_F(LivingGate, SlingsAtTheEnemyGateLateAndRich) {
  struct Case {
    double t;
    double coins;
    double cooldown;
    bool cast;
  };
  // A cast needs three things at once: a time past 405.0 s (405.5 passes), at least 1250 coins,
  // and no sling cooldown. The cooldown of 0.5 blocks it even at 5000 coins.
  const Case CASES[] = {
      {405.5, 1250, 0, true}, {405.0, 5000, 0, false}, {500, 1249, 0, false}, {500, 5000, 0.5, false},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.t);
    SetUp();
    view().t = c.t;
    view().coins = {c.coins, 0.0};
    view().sling_cd = {c.cooldown, 0.0};
    run();
    auto casts = queued<sim::SimCommand::Sling>();
    ASSERT_EQ(casts.size(), c.cast ? 1u : 0u);
    if (!c.cast) continue;
    // The sling aims at the x and y of side 1's gate centre.
    sim::Vec3 gate = sim::gate_center(view().arena, 1);
    EXPECT_EQ(casts[0], (sim::SimCommand::Sling{0, {gate[0], gate[1]}}));
    // What is left after the cast, 250, still pays a Tank plan.
    EXPECT_EQ(plans(), (std::vector<std::vector<WaveOrder>>{{{UnitKind::Tank, 0}, {UnitKind::Squad, 15}}}));
  }
}

}  // namespace
}  // namespace pel::gates
