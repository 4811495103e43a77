/*
 * Tests how units get onto the road: the wave queue phase, the room each side has left, squad
 * deployment and the staggered entry of waiting units. Every case starts from playing_sim and adds
 * units with make_unit, or queue entries with the local queue helper. wave_queue_phase takes a due
 * head off a side's queue. deploy_squad splits one order into members that either join sim.units
 * at once or wait in sim.deployments until deployment_phase or entry_step lets them in. A
 * randomised case checks entry_step against a pair-by-pair reference, and the last cases cover the
 * army income cap, campaign counters and log lines, and rounding a wait up to whole seconds.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "sim/match/balance.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/unit_movement.hpp"
#include "sim/tick/wave_queue.hpp"
#include "sim_fixtures.hpp"
#include "log_capture.hpp"

namespace pel::sim {
namespace {

using fixtures::count_events;
using fixtures::make_unit;
using fixtures::playing_sim;

// Appends an entry straight to a side's wave queue, with a fresh id from next_wave_id and the
// kind's price from unit_spec, so a test can choose the wait directly.
void queue(Sim& sim, std::uint8_t side, UnitKind kind, std::uint32_t wait) {
  sim.wave_queues[side].push_back({sim.next_wave_id++, kind, wait, unit_spec(kind).price});
}

TEST(WaveQueue, HeadIsDueAfterItsWait) {
  struct Case {
    std::uint32_t wait;
    int deployed_in_tick;
  };
  // A wait of 0 or 1 both deploy on the first phase call, and a wait of 3 on the third. The loop
  // counts phase calls until the queue empties and stops at 10, so a head that never leaves fails
  // the check instead of hanging.
  for (const Case& c : std::vector<Case>{{0, 1}, {1, 1}, {3, 3}}) {
    SCOPED_TRACE(c.wait);
    Sim sim = playing_sim();
    queue(sim, 0, UnitKind::Car, c.wait);
    int tick = 0;
    while (sim.wave_queues[0].size() == 1 && tick < 10) {
      ++tick;
      wave_queue_phase(sim);
    }
    EXPECT_EQ(tick, c.deployed_in_tick);
    // The head leaves the queue as exactly one unit on the road.
    EXPECT_EQ(sim.units.size(), 1u);
  }
}

TEST(WaveQueue, AHeadWithoutRoomHoldsUpTheQueue) {
  Sim sim = playing_sim();
  // A car standing at the gate keeps the waiting ones off the road.
  sim.units.push_back(make_unit(0, UnitKind::Car, 0));
  // With eighteen waiting cars, side 0's ground room comes to 2, as send_room reports below. That
  // is too little for a squad's five members, while air room stays at 4.
  for (int i = 0; i < 18; ++i) sim.deployments.push_back(make_unit(0, UnitKind::Car, 0));
  queue(sim, 0, UnitKind::Squad, 0);
  queue(sim, 0, UnitKind::Plane, 0);  // would fit, but waits behind the squad
  queue(sim, 1, UnitKind::Tank, 0);   // the other side is not held up
  // Five calls with a head whose wait is already 0: the squad stays at the head, its wait stays at
  // 0 rather than going below it, and side 1's tank leaves because each side has its own queue.
  for (int i = 0; i < 5; ++i) wave_queue_phase(sim);
  ASSERT_EQ(sim.wave_queues[0].size(), 2u);
  EXPECT_EQ(sim.wave_queues[0][0].kind, UnitKind::Squad);
  EXPECT_EQ(sim.wave_queues[0][0].wait_ticks, 0u);
  EXPECT_TRUE(sim.wave_queues[1].empty());
  EXPECT_EQ(sim.send_room(0, UnitKind::Squad), 2u);
  EXPECT_EQ(sim.send_room(0, UnitKind::Plane), 4u);
  // Room frees up: the squad goes, and the plane the tick after.
  sim.deployments.resize(15);
  wave_queue_phase(sim);
  ASSERT_EQ(sim.wave_queues[0].size(), 1u);
  EXPECT_EQ(sim.wave_queues[0][0].kind, UnitKind::Plane);
  wave_queue_phase(sim);
  EXPECT_TRUE(sim.wave_queues[0].empty());
}

// Room is counted per side and per class. Side 0's three waiting helicopters use 3 of its air
// room, leaving 1, and none of its ground room, which stays at 20. Side 1's 25 waiting squad
// members overrun its ground room, which reports 0 rather than a negative or wrapped count, and
// leave its air room at 4.
TEST(SendRoom, ByClass) {
  Sim sim = playing_sim();
  for (int i = 0; i < 3; ++i) sim.deployments.push_back(make_unit(0, UnitKind::Helicopter, 0));
  for (int i = 0; i < 25; ++i) sim.deployments.push_back(make_unit(1, UnitKind::Squad, 0));
  EXPECT_EQ(sim.send_room(0, UnitKind::Plane), 1u);
  EXPECT_EQ(sim.send_room(0, UnitKind::Tank), 20u);
  EXPECT_EQ(sim.send_room(1, UnitKind::Car), 0u);
  EXPECT_EQ(sim.send_room(1, UnitKind::Helicopter), 4u);
}

TEST(DeploySquad, HitPointsByMatchTime) {
  struct Case {
    double t;
    double hp;
  };
  // Members keep the base 45 hit points up to t = 300 and then grow: 92.25 (45 × 2.05) at t = 390
  // and 45 × 3.2 at t = 480.
  for (const Case& c : std::vector<Case>{{0, 45}, {300, 45}, {390, 92.25}, {480, 45 * (1 + 2 + 0.2)}}) {
    SCOPED_TRACE(c.t);
    Sim sim = playing_sim();
    sim.t = c.t;
    sim.deploy_squad(0, UnitKind::Squad, 50);
    // A squad always makes five members, split between the road and the waiting list.
    ASSERT_EQ(sim.units.size() + sim.deployments.size(), 5u);
    for (const Unit& u : sim.units) {
      EXPECT_DOUBLE_EQ(u.hp, c.hp);
      EXPECT_EQ(u.max_hp, u.hp);
      // The price of 50 is spread over the five members, 10 each.
      EXPECT_EQ(u.paid_value, 10.0);
    }
  }
}

TEST(DeploySquad, NewUnitsStartAtTheirGate) {
  for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
    SCOPED_TRACE(int(side));
    Sim sim = playing_sim();
    sim.deploy_squad(side, UnitKind::Helicopter, 200);
    ASSERT_EQ(sim.units.size(), 1u);
    const Unit& u = sim.units[0];
    // Side 0 enters at the start of the path and side 1 at its far end. The lateral jitter stays
    // within 0.0175 of the centre line.
    EXPECT_EQ(u.s, side == 0 ? 0.0 : sim.path.total);
    EXPECT_LE(std::fabs(u.lateral), 0.0175);
    EXPECT_EQ(u.id, 1u);
    EXPECT_EQ(sim.next_id, 2u);
    EXPECT_EQ(u.rocket_cd, 0.8);
    EXPECT_TRUE(u.rocket_left);
    // The aim is mirrored by side: the same angle with the opposite sign.
    EXPECT_EQ(u.rocket_aim, side == 0 ? 1.5707964f : -1.5707964f);
    EXPECT_TRUE(u.moving);
    EXPECT_EQ(u.walk_blend, 1.0f);
    EXPECT_EQ(u.effects.hit_age, 100.0);
    EXPECT_GE(u.anim, 0.0f);
    // The animation phase starts somewhere within one full turn, [0, 2π).
    EXPECT_LT(u.anim, 6.2831855f);
    EXPECT_FALSE(u.guard.has_value());
    // Army income, then the unit on the road.
    ASSERT_EQ(sim.events.size(), 2u);
    EXPECT_EQ(sim.events[0].kind(), EventKind::ArmyIncome);
    // Payload offsets: the kind sits at byte 2 and the income amount at byte 8. A helicopter adds
    // 0.3.
    EXPECT_EQ(sim.events[0].u8_at(2), static_cast<std::uint8_t>(UnitKind::Helicopter));
    EXPECT_DOUBLE_EQ(sim.events[0].f64_at(8), 0.3);
    EXPECT_EQ(sim.events[1].kind(), EventKind::UnitEntered);
    EXPECT_EQ(sim.events[1].side(), side);
    Vec2 at = u.position(sim.path);
    // The entry event carries the unit's world position from position(path), at payload offsets 8
    // and 16.
    EXPECT_EQ(sim.events[1].f64_at(8), at[0]);
    EXPECT_EQ(sim.events[1].f64_at(16), at[1]);
  }
}

TEST(DeploySquad, SquadLateralOffsetsAndStaggeredEntry) {
  for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
    SCOPED_TRACE(int(side));
    Sim sim = playing_sim(5);
    sim.deploy_squad(side, UnitKind::Squad, 50);
    std::vector<Unit> all = sim.units;
    all.insert(all.end(), sim.deployments.begin(), sim.deployments.end());
    ASSERT_EQ(all.size(), 5u);
    // Side 1's offsets are side 0's with the sign flipped, so left and right follow each side's
    // direction of travel.
    const double d = side == 0 ? 1 : -1;
    const double base[5] = {-0.28, 0.28, -0.28, 0.28, 0};
    for (std::size_t m = 0; m < 5; ++m) {
      // Ids are handed out in member order, from 1 to 5, across the road and the waiting list
      // together.
      EXPECT_EQ(all[m].id, m + 1);
      EXPECT_NEAR(all[m].lateral, d * base[m], 0.0175) << "member " << m + 1;
    }
    // The two outer ones enter at once; the rest wait for the lane ahead to clear.
    ASSERT_EQ(sim.units.size(), 2u);
    EXPECT_EQ(count_events(sim, EventKind::UnitEntered), 2u);
    double ahead = 0.28 + 0.28 + UNIT_GAP;  // 0.615
    // The thresholds are placed 1e-9 on either side of the clearance. Side 1 measures its distance
    // down from path.total.
    sim.units[0].s = side == 0 ? ahead - 1e-9 : sim.path.total - (ahead - 1e-9);
    deployment_phase(sim);
    EXPECT_EQ(sim.units.size(), 2u);
    sim.units[0].s = side == 0 ? ahead + 1e-9 : sim.path.total - (ahead + 1e-9);
    deployment_phase(sim);
    EXPECT_EQ(sim.units.size(), 3u);  // member 3 behind member 1
    // Moving member 2 level with member 1 releases member 4. Member 5, in the middle, still
    // overlaps members 3 and 4, which are still at the gate.
    sim.units[1].s = sim.units[0].s;
    deployment_phase(sim);
    // Member 4 behind member 2; the middle one still overlaps member 3 and 4.
    EXPECT_EQ(sim.units.size(), 4u);
    ASSERT_EQ(sim.deployments.size(), 1u);
    EXPECT_EQ(sim.deployments[0].id, 5u);
  }
}

// Every waiting unit is tested against the whole field, earlier entrants
// included, one pair at a time.
void entry_step_pair_by_pair(Sim& sim) {
  std::vector<Unit> waiting;
  // Each admitted unit joins sim.units at once, so later waiting units in the same pass are
  // checked against it too. Both lists keep their order.
  for (Unit& c : sim.deployments) {
    bool blocked = false;
    // Once one unit blocks, the || skips entry_blocked for the rest of the field.
    for (const Unit& p : sim.units) blocked = blocked || entry_blocked(c, p, sim);
    if (blocked) {
      waiting.push_back(c);
    } else {
      sim.units.push_back(c);
    }
  }
  sim.deployments = std::move(waiting);
}

// The pass that tests only the units near each gate must let in exactly the
// units the pair-by-pair rule does: crowds at both gates, guards, aircraft,
// units just inside and outside reach, and distances that are not numbers.
TEST(EntryStep, MatchesThePairByPairRule) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // A fixed seed makes all 300 rounds the same on every run.
  std::mt19937_64 rng(11);
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE(round);
    Sim sim = playing_sim();
    const double total = sim.path.total;
    std::uniform_int_distribution<int> kind(0, 7), side(0, 1), pick(0, 9);
    std::uniform_real_distribution<double> near(-1.6, 1.6), lateral(-0.7, 0.7), far(0, total);
    auto at_gate = [&](std::uint8_t s) { return s == 0 ? 0.0 : total; };
    std::uint32_t id = 1;
    // Between 0 and 36 units on the road, in steps of 4. Most stand within ±1.6 of their own gate,
    // one in ten anywhere on the path, and then one in ten has its s replaced by NaN or infinity,
    // half each way.
    for (int i = 0, n = pick(rng) * 4; i < n; ++i) {
      auto sd = static_cast<std::uint8_t>(side(rng));
      double s = pick(rng) == 0 ? far(rng) : at_gate(sd) + near(rng);
      if (pick(rng) == 0) s = pick(rng) < 5 ? nan : inf;
      Unit u = make_unit(sd, static_cast<UnitKind>(kind(rng)), s, lateral(rng));
      // About half the Guard units get a GuardDuty whose pos pairs a random offset within ±1.6
      // with the unit's s.
      if (u.kind == UnitKind::Guard && pick(rng) < 5) {
        u.guard = GuardDuty{};
        u.guard->pos = {near(rng), s};
      }
      u.id = id++;
      sim.units.push_back(u);
    }
    for (int i = 0, n = pick(rng) * 2; i < n; ++i) {
      auto sd = static_cast<std::uint8_t>(side(rng));
      // Between 0 and 18 waiting units, mostly exactly at their gate. One in ten is placed
      // elsewhere, half of those at NaN and half anywhere on the path.
      double s = pick(rng) == 0 ? (pick(rng) < 5 ? nan : far(rng)) : at_gate(sd);
      Unit u = make_unit(sd, static_cast<UnitKind>(kind(rng)), s, lateral(rng));
      u.id = id++;
      sim.deployments.push_back(u);
    }
    // A copy, so both rules start from the same state.
    Sim expected = sim;
    entry_step_pair_by_pair(expected);
    entry_step(sim);
    auto ids = [](const std::vector<Unit>& units) {
      std::vector<std::uint32_t> out;
      for (const Unit& u : units) out.push_back(u.id);
      return out;
    };
    // Ids are compared in order, so entry_step must also keep the reference's order, not just
    // admit the same set.
    EXPECT_EQ(ids(sim.units), ids(expected.units));
    EXPECT_EQ(ids(sim.deployments), ids(expected.deployments));
  }
}

TEST(DeploySquad, ArmyIncomeStopsAtThree) {
  Sim sim = playing_sim();
  sim.army_income[1] = 2.9;
  sim.deploy_squad(1, UnitKind::Helicopter, 200);
  // 2.9 + 0.3 is capped at 3.0, and the event reports only the gain actually added, 0.1 up to
  // rounding.
  EXPECT_EQ(sim.army_income[1], 3.0);
  EXPECT_NEAR(sim.events[0].f64_at(8), 0.1, 1e-12);
  sim.deploy_squad(1, UnitKind::Car, 85);
  EXPECT_EQ(sim.army_income[1], 3.0);
  // At the cap the income event is still sent with an amount of 0. It sits second from the end.
  EXPECT_EQ(sim.events[sim.events.size() - 2].kind(), EventKind::ArmyIncome);
  EXPECT_EQ(sim.events[sim.events.size() - 2].f64_at(8), 0.0);
}

TEST(DeploySquad, AHelicopterWaitsForAirspace) {
  Sim sim = playing_sim();
  sim.deploy_squad(1, UnitKind::Helicopter, 200);
  sim.deploy_squad(1, UnitKind::Helicopter, 200);
  ASSERT_EQ(sim.units.size(), 1u);
  ASSERT_EQ(sim.deployments.size(), 1u);
  // A ground unit in the way does not matter to it; the first helicopter does.
  sim.units.push_back(make_unit(1, UnitKind::Tank, sim.path.total));
  double clear = 2 * unit_half_width(UnitKind::Helicopter) + 0.3;
  double step = 0.05;
  int moves = 0;
  // The cap of 1000 moves makes a gate that never clears fail instead of looping.
  while (!sim.deployments.empty() && moves < 1000) {
    // Side 1 travels toward s = 0, so lowering s walks the first helicopter away from its gate,
    // 0.05 per step.
    sim.units[0].s -= step;
    ++moves;
    deployment_phase(sim);
  }
  ASSERT_TRUE(sim.deployments.empty());
  Vec2 a = sim.units[0].position(sim.path);
  Vec2 b = sim.units.back().position(sim.path);
  double gap = std::hypot(a[0] - b[0], a[1] - b[1]);
  EXPECT_GE(gap, clear);
  // The second helicopter enters on the first step past the clearance: the gap is at least 2 ×
  // half-width + 0.3 and less than that plus one step and 0.02 of slack.
  EXPECT_LT(gap, clear + step + 0.02);
}

TEST(DeploySquad, CampaignAccounting) {
  Sim sim = playing_sim();
  sim.arena = 3;
  sim.deploy_squad(0, UnitKind::Tank, 110);
  sim.deploy_squad(0, UnitKind::Squad, 50);
  sim.deploy_squad(1, UnitKind::Car, 85);
  // In arena 3 only side 0's orders are counted, by kind. The saturation check below shows that
  // index 2 belongs to the Tank. Side 1's car adds nothing, and arena 0 counts nothing at all.
  EXPECT_EQ(sim.campaign.orders, (std::array<std::uint16_t, 8>{0, 1, 1, 0, 0, 0, 0, 0}));
  Sim arena0 = playing_sim();
  arena0.deploy_squad(0, UnitKind::Tank, 110);
  EXPECT_EQ(arena0.campaign.orders, (std::array<std::uint16_t, 8>{}));
  sim.campaign.orders[2] = 65535;
  sim.deploy_squad(0, UnitKind::Tank, 110);
  // The u16 counter stops at 65535 instead of wrapping to 0.
  EXPECT_EQ(sim.campaign.orders[2], 65535);
}

TEST(DeploySquad, CampaignOpponentLogLine) {
  // Numbers are printed with at least one decimal, and NaN or infinity become null so the line
  // stays valid JSON.
  EXPECT_EQ(campaign_deploy_line(4, 2, UnitKind::AntiAir, 42.5, 65),
            R"(CAMPAIGN_DEPLOY {"arena":4,"wave":2,"kind":"AntiAir","t":42.5,"price":65.0})");
  EXPECT_EQ(campaign_deploy_line(10, 0, UnitKind::Car, std::numeric_limits<double>::quiet_NaN(),
                                 std::numeric_limits<double>::infinity()),
            R"(CAMPAIGN_DEPLOY {"arena":10,"wave":0,"kind":"Car","t":null,"price":null})");

  // The capture runs at debug level with the pattern "%l %v", so each captured line starts with
  // the level name.
  pel::testing::LogCapture log("pelmark::campaign_ai", "%l %v", spdlog::level::debug);
  struct Case {
    std::uint8_t arena, side;
    bool logged;
  };
  // Arena 2 logs for side 1. Arenas 0 and 1 do not, and side 0 does not even in arena 5.
  for (const Case& c : std::vector<Case>{{2, 1, true}, {1, 1, false}, {0, 1, false}, {5, 0, false}}) {
    Sim sim = playing_sim();
    sim.arena = c.arena;
    sim.campaign.ai_wave = 7;
    sim.t = 30;
    std::size_t before = log.lines().size();
    sim.deploy_squad(c.side, UnitKind::Tank, 110);
    auto lines = log.lines();
    // The capture keeps every line across cases, so only the lines added by this deployment are
    // counted.
    EXPECT_EQ(lines.size() - before, c.logged ? 1u : 0u) << "arena " << int(c.arena) << " side " << int(c.side);
    if (c.logged && !lines.empty()) {
      EXPECT_EQ(lines.back(),
                "debug CAMPAIGN_DEPLOY {\"arena\":2,\"wave\":7,\"kind\":\"Tank\",\"t\":30.0,\"price\":110.0}");
    }
  }
}

}  // namespace
}  // namespace pel::sim

// The planner and the command bar show a wait in whole seconds, a second
// begun counting whole.
TEST(WaitSeconds, ASecondBegunCountsWhole) {
  struct Case {
    std::uint64_t ticks, seconds;
  };
  // Thirty ticks make a second: 30 gives 1 and 31 gives 2. The largest u32 tick count, 4294967295
  // / 30 = 143165576.5, rounds up to 143165577.
  const Case cases[] = {{0, 0}, {1, 1}, {29, 1}, {30, 1}, {31, 2}, {90, 3}, {0xFFFFFFFFu, 143165577}};
  for (const Case& c : cases) EXPECT_EQ(pel::sim::whole_seconds_up(c.ticks), c.seconds) << c.ticks;
}
