#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "sim/sim.hpp"
#include "sim/tick/unit_movement.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::count_events;

TEST(Tick, CountdownThenPlay) {
  Sim sim = Sim::create(11);
  // Against an idle side 0 the commander would end the match before 300 s.
  sim.ai_enabled = false;
  Sim start = sim;
  for (int i = 0; i < 90; ++i) sim.step();
  EXPECT_EQ(sim.tick, 90u);
  EXPECT_EQ(sim.t, 0.0);
  EXPECT_LT(sim.countdown, 0.0);
  EXPECT_GT(sim.countdown, -1e-6);
  // Only the clocks moved: no income, no territory, no cat.
  Sim frozen = start;
  frozen.tick = sim.tick;
  frozen.countdown = sim.countdown;
  EXPECT_EQ(sim, frozen);
  sim.step();
  EXPECT_EQ(sim.t, 0.03333333507180214);
  // Income is paid on the clock already advanced.
  EXPECT_EQ(sim.coins[0], 260 + (4 + 0.008 * TICK_SECONDS) * TICK_SECONDS);
  for (int i = 1; i < 9000; ++i) sim.step();
  EXPECT_EQ(sim.tick, 9090u);
  EXPECT_EQ(sim.t, 300.00001564621925);
}

TEST(Tick, AfterTheResultOnlyTheTickCounts) {
  Sim sim = fixtures::playing_sim();
  sim.deploy_squad(0, UnitKind::Car, 85);
  sim.result = MatchResult{2, "draw"};
  Sim before = sim;
  for (int i = 0; i < 10; ++i) sim.step();
  before.tick += 10;
  EXPECT_EQ(sim, before);
}

// Two sides send squads on a fixed schedule; nothing fights yet. The units
// enter the road from their gates, keep their distance in their lanes and
// halt at the edge of the ground their side holds, which grows as they
// capture the sectors in front of them.
TEST(Tick, ScriptedDeploymentsEnterSpaceOutAndHoldAtTheFront) {
  struct Deploy {
    std::uint64_t play_tick;
    std::uint8_t side;
    UnitKind kind;
  };
  const std::vector<Deploy> script{
      {1, 0, UnitKind::Squad},  {1, 1, UnitKind::Car},     {20, 1, UnitKind::Squad}, {30, 0, UnitKind::Car},
      {45, 1, UnitKind::AntiAir}, {60, 0, UnitKind::Tank}, {75, 1, UnitKind::Sniper}, {90, 0, UnitKind::Sniper},
      {90, 0, UnitKind::Squad}, {120, 1, UnitKind::Tank},
  };
  std::size_t sent = 0;
  for (const Deploy& d : script) sent += unit_spec(d.kind).squad;

  Sim sim = fixtures::playing_sim(2024);
  const double total = sim.path.total;
  auto front = [&](std::uint8_t side) {
    return sim.territory.front_limit(side, side == 0 ? 0 : total, side == 0 ? total : 0, total);
  };
  bool held_at_first_front[2] = {false, false};
  for (std::uint64_t tick = 1; tick <= 30 * 20; ++tick) {
    for (const Deploy& d : script)
      if (d.play_tick == tick) sim.deploy_squad(d.side, d.kind, unit_spec(d.kind).price);
    sim.step();

    const double f[2] = {front(0), front(1)};
    for (std::size_t i = 0; i < sim.units.size(); ++i) {
      const Unit& a = sim.units[i];
      SCOPED_TRACE(::testing::Message() << "tick " << tick << ", unit " << a.id);
      // Nobody walks past its side's front.
      if (a.side == 0) {
        EXPECT_LE(a.s, f[0]);
      } else {
        EXPECT_GE(a.s, f[1]);
      }
      if (std::fabs(a.s - (a.side == 0 ? sector_center(8, total) : sector_center(31, total))) < 1e-12 && !a.moving &&
          sim.territory.sectors[a.side == 0 ? 8 : 31].owner == 2)
        held_at_first_front[a.side] = true;
      // Units of one lane keep their distance.
      for (std::size_t j = i + 1; j < sim.units.size(); ++j) {
        const Unit& b = sim.units[j];
        if (a.side != b.side || !units_overlap(a, b)) continue;
        EXPECT_GE(std::fabs(a.s - b.s), unit_half_length(a.kind) + unit_half_length(b.kind) + UNIT_GAP - 1e-9)
            << "too close to unit " << b.id;
      }
    }
  }
  EXPECT_TRUE(sim.deployments.empty());
  EXPECT_EQ(sim.units.size(), sent);
  EXPECT_EQ(count_events(sim, EventKind::UnitEntered), sent);
  EXPECT_TRUE(held_at_first_front[0]);
  EXPECT_TRUE(held_at_first_front[1]);
  // Both sides pushed their ground forward, and their squads stand spread
  // along the road behind the front.
  auto [held0, held1] = sim.territory.connected_counts();
  EXPECT_GT(held0, 10u);
  EXPECT_GT(held1, 10u);
  // Still far out of each other's reach.
  EXPECT_GT(front(1) - front(0), 15.0);
  for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
    std::vector<std::size_t> order = units_of_side(sim.units, side);
    ASSERT_FALSE(order.empty());
    EXPECT_NEAR(sim.units[order.front()].s, front(side), 1.5) << "side " << int(side);
    EXPECT_GT(std::fabs(sim.units[order.front()].s - sim.units[order.back()].s), 1.0) << "side " << int(side);
  }
}

}  // namespace
}  // namespace pel::sim
