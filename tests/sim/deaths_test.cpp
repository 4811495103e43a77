/*
 * The deaths phase is tested on hand-built matches covering several outcomes. Units reaching the
 * far end cost the other side lives by kind and time, refund the sender and count as leaks. The
 * dead pay a bounty to the enemy and salvage to banks, and the cat's kills pay no bounty. The
 * result is chosen by which gates fell, and a decided match stops changing. Each case starts from
 * playing_sim, with 30 lives and 260 coins a side, places units and towers, calls deaths_phase
 * once, and reads lives, coins, units and events.
 */
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "sim/tick/phases.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::add_tower;
using fixtures::add_unit;
using fixtures::count_events;
using fixtures::playing_sim;

// A unit of the side standing at the far end of the road.
Unit& at_enemy_gate(Sim& sim, std::uint8_t side, UnitKind kind) {
  // Side 0 walks towards the road's total length and side 1 towards 0, so each is placed at the
  // other side's gate.
  return add_unit(sim, side, kind, side == 0 ? sim.path.total : 0.0);
}

TEST(Leaks, LivesByKindAndTime) {
  struct Case {
    UnitKind kind;
    double t;
    int lives;
  } cases[] = {
      {UnitKind::Car, 0, 1},           {UnitKind::Car, 479.9, 1},    {UnitKind::Car, 480, 2},
      {UnitKind::Tank, 500, 6},        {UnitKind::Helicopter, 700, 12}, {UnitKind::Helicopter, 659, 8},
      {UnitKind::Squad, 660, 3},
  };
  for (const Case& c : cases) {
    for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
      Sim sim = playing_sim();
      sim.t = c.t;
      Unit& u = at_enemy_gate(sim, side, c.kind);
      // The paid value is read first, because the leaked unit is removed and `u` no longer refers
      // to it.
      const double paid = u.paid_value;
      deaths_phase(sim);
      const std::uint8_t gate = side ^ 1;
      EXPECT_EQ(sim.lives[gate], 30 - c.lives) << static_cast<int>(c.kind) << " at " << c.t;
      EXPECT_EQ(sim.lives[side], 30);
      EXPECT_TRUE(sim.units.empty());
      EXPECT_EQ(sim.leaked[side], 1u);
      // The leaking side gets back 0.3 of what it paid, on top of its starting 260.
      EXPECT_DOUBLE_EQ(sim.coins[side], 260 + 0.3 * paid);
      ASSERT_EQ(sim.events.size(), 1u);  // the refund comes without a coin event
      EXPECT_EQ(sim.events[0].kind(), EventKind::GateBreached);
      EXPECT_EQ(sim.events[0].side(), gate);
    }
  }
}

TEST(Leaks, GuardsNeverLeakAndTheDeadDoNotEither) {
  Sim sim = playing_sim();
  // A guard at the gate, a Tank with 0 hp and a Car 0.01 short of the end: only the Tank is
  // removed, and as a death, not a leak.
  Unit& guard = at_enemy_gate(sim, 0, UnitKind::Guard);
  guard.guard = GuardDuty{};
  guard.guard->level = 1;
  at_enemy_gate(sim, 0, UnitKind::Tank).hp = 0;
  add_unit(sim, 0, UnitKind::Car, sim.path.total - 0.01);
  deaths_phase(sim);
  EXPECT_EQ(sim.lives[1], 30);
  EXPECT_EQ(sim.units.size(), 2u);  // the guard and the car short of the gate
  EXPECT_EQ(sim.leaked[0], 0u);
  EXPECT_EQ(count_events(sim, EventKind::UnitDied), 1u);
}

TEST(Result, WhoseGateFell) {
  struct Case {
    std::uint8_t lives0, lives1;  // before two Tanks of each listed side leak
    bool side0_leaks, side1_leaks;
    std::optional<MatchResult> result;
  } cases[] = {
      {30, 5, true, false, MatchResult{0, "ВОРОТА ПРОТИВНИКА ПАЛИ"}},
      {5, 30, false, true, MatchResult{1, "ВОРОТА ИГРОКА ПАЛИ"}},
      {6, 6, true, true, MatchResult{2, "РАВНАЯ ИГРА"}},
      {7, 7, true, true, std::nullopt},
  };
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    sim.lives = {c.lives0, c.lives1};
    for (int k = 0; k < 2; ++k) {
      if (c.side0_leaks) at_enemy_gate(sim, 0, UnitKind::Tank);
      if (c.side1_leaks) at_enemy_gate(sim, 1, UnitKind::Tank);
    }
    deaths_phase(sim);
    EXPECT_EQ(sim.result, c.result) << int(c.lives0) << " " << int(c.lives1);
  }
}

TEST(Result, TheMatchStopsOnceDecided) {
  Sim sim = playing_sim();
  sim.lives = {30, 1};
  at_enemy_gate(sim, 0, UnitKind::Car);
  add_unit(sim, 1, UnitKind::Car, 50);
  sim.step();
  ASSERT_TRUE(sim.result);
  const Sim decided = sim;
  sim.step();
  // Once decided, a further step only advances the tick; with the tick restored, the whole
  // simulation equals the copy.
  EXPECT_EQ(sim.tick, decided.tick + 1);
  sim.tick = decided.tick;
  EXPECT_TRUE(sim == decided);
}

TEST(Deaths, BountySalvageAndTheCat) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> salvage_ranks;  // side 0's salvage banks
    bool cat_kill;
    double own_credit;    // side 0, as a share of the paid value
    double enemy_credit;  // side 1
  } cases[] = {
      {"plain death", {}, false, 0, 0.55},
      {"salvage rank 1", {1}, false, 0.1, 0.55},
      {"two banks never add up", {1, 3}, false, 0.22, 0.55},
      {"the cat's kill pays no bounty", {2}, true, 0.16, 0},
  };
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    for (std::size_t i = 0; i < c.salvage_ranks.size(); ++i) {
      Tower& bank = add_tower(sim, 0, TowerKind::Bank, i, 3);
      // A level-3 Bank on path 3 is the salvage bank; its rank sets the share.
      bank.branch.path = 3;
      bank.branch.rank = c.salvage_ranks[i];
    }
    Unit& u = add_unit(sim, 0, UnitKind::Tank, 40);
    u.hp = -3;
    if (c.cat_kill) sim.cat.killed.push_back(u.id);
    deaths_phase(sim);
    EXPECT_TRUE(sim.units.empty()) << c.name;
    EXPECT_DOUBLE_EQ(sim.coins[0], 260 + c.own_credit * 110) << c.name;
    EXPECT_DOUBLE_EQ(sim.coins[1], 260 + c.enemy_credit * 110) << c.name;
    std::size_t credits = (c.own_credit > 0 ? 1 : 0) + (c.enemy_credit > 0 ? 1 : 0);
    // Each side that earned coins gets one CoinsCredited event.
    EXPECT_EQ(count_events(sim, EventKind::CoinsCredited), credits) << c.name;
  }
}

TEST(Deaths, EventRecordAndCampaignKills) {
  Sim sim = playing_sim();
  sim.arena = 2;
  sim.campaign.kills = 65534;
  add_unit(sim, 1, UnitKind::Squad, 40).hp = 0;
  Unit& g = add_unit(sim, 1, UnitKind::Guard, 41);
  g.hp = -1;
  // The guard's duty and animation fields are set to distinct values, so each can be found at its
  // offset in the death record.
  g.guard = GuardDuty{BranchState{2, 3, 1.5, 0}, 20, 1, 3, {1, 2}, 0};
  g.anim = 0.25f;
  g.ink = 0.5f;
  g.hit_impulse = {1.5, -2};
  // The next push_back may move the units: keep the guard's id, not `g`.
  const std::uint32_t guard_id = g.id;
  add_unit(sim, 0, UnitKind::Car, 40);
  deaths_phase(sim);
  EXPECT_EQ(sim.campaign.kills, 65535);
  ASSERT_EQ(count_events(sim, EventKind::UnitDied), 2u);
  // The guard's record carries the kind at byte 3 and the id at 4. Animation and ink sit at 12 and
  // 16, the post as doubles at 24 and 32, and the impulse as floats at 40 and 44. Its branch
  // values are at 48, 56 and 57.
  const SimEvent& e = sim.events.back();
  EXPECT_EQ(e.side(), 1);
  EXPECT_EQ(e.u8_at(2), 3);
  EXPECT_EQ(e.u8_at(3), static_cast<std::uint8_t>(UnitKind::Guard));
  EXPECT_EQ(e.u32_at(4), guard_id);
  EXPECT_EQ(e.f32_at(12), 0.25f);
  EXPECT_EQ(e.f32_at(16), 0.5f);
  EXPECT_EQ(e.f64_at(24), 1.0);  // a guard's aim point is its post
  EXPECT_EQ(e.f64_at(32), 2.0);
  EXPECT_EQ(e.f32_at(40), 1.5f);
  EXPECT_EQ(e.f32_at(44), -2.0f);
  EXPECT_EQ(e.f64_at(48), 1.5);
  EXPECT_EQ(e.u8_at(56), 2);
  EXPECT_EQ(e.u8_at(57), 3);
  // Only side 0's healthy Car remains.
  EXPECT_EQ(sim.units.size(), 1u);
}

}  // namespace
}  // namespace pel::sim
