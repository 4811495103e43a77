/*
 * Fixes the start state and basic stepping of a Sim. Sim::create seeds the main generator with the
 * match seed as is, and seeds the sling and commander generators with that seed XORed with their
 * own constants. It also sets territory, the cat and the commander to fixed starting values. The
 * step tests check the 3-second countdown, that a finished match only counts ticks, and that
 * timers stop at zero. The rest pin the event payload encoding and the balance tables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "sim/sim.hpp"

namespace pel::sim {
namespace {

TEST(Rng, SeedsAndDrawsFixedValues) {
  // Seeding and the first draws give fixed values, so any change to the generator shows up here.
  Rng r = Rng::from_seed(42);
  EXPECT_EQ(r.x, 0x91778aed87ee5eb1ULL);
  EXPECT_EQ(r.next(), 0x13e184d4ba71dfd4ULL);
  EXPECT_EQ(r.unit(), 0.6106141196636482);
  EXPECT_EQ(r.next(), 0x5d20ec5d1fb6ba39ULL);
}

TEST(Rng, StateNeverZero) {
  // Seeds 0 and all-ones are the edge inputs, and every generator must still come out with nonzero
  // state.
  for (std::uint64_t s : {std::uint64_t{0}, std::numeric_limits<std::uint64_t>::max()}) {
    Sim sim = Sim::create(s);
    EXPECT_NE(sim.rng.x, 0u);
    EXPECT_NE(sim.sling_rng.x, 0u);
    EXPECT_NE(sim.ai.rng.x, 0u);
  }
}

TEST(SimCreate, StartValues) {
  Sim sim = Sim::create(7);
  EXPECT_EQ(sim.arena, 0);
  EXPECT_EQ(sim.tick, 0u);
  EXPECT_EQ(sim.coins, (std::array<double, 2>{260, 260}));
  EXPECT_EQ(sim.lives, (std::array<std::uint8_t, 2>{30, 30}));
  EXPECT_EQ(sim.countdown, 3.0);
  EXPECT_EQ(sim.t, 0.0);
  EXPECT_EQ(sim.difficulty, Difficulty::Hard);
  EXPECT_TRUE(sim.ai_enabled);
  EXPECT_FALSE(sim.result);
  EXPECT_EQ(sim.next_id, 1u);
  EXPECT_EQ(sim.next_projectile, 1u);
  EXPECT_EQ(sim.next_wave_id, 1u);
  EXPECT_FALSE(sim.campaign.attack);
  EXPECT_TRUE(sim.units.empty() && sim.deployments.empty() && sim.projectiles.empty() && sim.events.empty());
  EXPECT_EQ(sim.path.pts.size(), BUILTIN_ROAD_POINTS);
  EXPECT_EQ(sim.slots, tower_slot_layout());
  for (const auto& row : sim.towers)
    for (const auto& slot : row) EXPECT_FALSE(slot);
  EXPECT_EQ(sim.rng, Rng::from_seed(7));
  // XORing with a fixed constant keeps the sling stream apart from the main stream for the same
  // seed.
  EXPECT_EQ(sim.sling_rng, Rng::from_seed(7 ^ 0x736C696E675F3930ULL));
  EXPECT_EQ(sim.order_book.commands_applied, 0u);
  EXPECT_TRUE(sim.order_book.command_receipts.empty());
}

TEST(SimCreate, Sectors) {
  Sim sim = Sim::create(1);
  ASSERT_EQ(sim.territory.sectors.size(), 40u);
  for (std::size_t j = 0; j < 40; ++j) {
    const Sector& s = sim.territory.sectors[j];
    SCOPED_TRACE(j);
    // Sectors 0–7 start as side 0's, 32–39 as side 1's, and 8–31 neutral; only owned sectors start
    // connected.
    std::uint8_t owner = j < 8 ? 0 : j >= 32 ? 1 : 2;
    EXPECT_EQ(s.owner, owner);
    EXPECT_EQ(s.claimant, 2);
    EXPECT_EQ(s.progress, 0.0);
    EXPECT_FALSE(s.contested);
    EXPECT_EQ(s.connected, owner != 2);
  }
}

TEST(SimCreate, CatOnItsBed) {
  Sim sim = Sim::create(3);
  EXPECT_EQ(sim.cat.bed, (Vec2{-22.8125, -6.406249523162842}));
  EXPECT_EQ(sim.cat.position, sim.cat.bed);
  EXPECT_EQ(sim.cat.bed_angle, 0.0);
  EXPECT_EQ(sim.cat.phase, Phase::Sleep);
  // At 1/30 s per tick, 840 to 1319 ticks is 28 s to about 44 s of sleep.
  EXPECT_GE(sim.cat.sleep_ticks, 840u);
  EXPECT_LT(sim.cat.sleep_ticks, 1320u);
  EXPECT_EQ(sim.cat.return_best, std::numeric_limits<double>::infinity());
}

TEST(SimCreate, Commander) {
  struct Case {
    std::uint64_t seed;
    double next_saving;
  };
  // next_saving varies with the seed, while the commander's timers start at fixed values.
  for (Case c : {Case{0, 160}, Case{1, 159}, Case{42, 202}}) {
    Sim sim = Sim::create(c.seed);
    SCOPED_TRACE(c.seed);
    EXPECT_EQ(sim.ai.next_saving, c.next_saving);
    EXPECT_EQ(sim.ai.rng, Rng::from_seed(c.seed ^ 0x9E3779B97F4A7C15ULL));
    EXPECT_EQ(sim.ai.decide_t, 0.25f);
    EXPECT_EQ(sim.ai.attack_t, 1.7f);
    EXPECT_EQ(sim.ai.waves, 0u);
    EXPECT_TRUE(sim.ai.pending.empty());
    EXPECT_FALSE(sim.ai.saving);
  }
}

TEST(SimCreate, SameSeedSameStateOneBitApartDiffers) {
  EXPECT_EQ(Sim::create(99), Sim::create(99));
  Sim a = Sim::create(98), b = Sim::create(99);
  EXPECT_NE(a.rng, b.rng);
  EXPECT_NE(a.sling_rng, b.sling_rng);
  EXPECT_NE(a.ai.rng, b.ai.rng);
  EXPECT_NE(a.cat.rng, b.cat.rng);
}

TEST(SimStep, CountdownThenPlay) {
  Sim sim = Sim::create(5);
  // TICK_SECONDS is 1/30 rounded to float, slightly above it, so 90 ticks take about 3.00000016 s
  // off the 3-second countdown. The countdown ends just below zero while t stays 0, and tick 91 is
  // the first to advance t.
  for (int i = 0; i < 90; ++i) sim.step();
  EXPECT_EQ(sim.t, 0.0);
  EXPECT_LT(sim.countdown, 0.0);
  EXPECT_GT(sim.countdown, -1e-6);
  sim.step();
  EXPECT_EQ(sim.t, 0.03333333507180214);
  EXPECT_EQ(sim.tick, 91u);
}

TEST(SimStep, AfterTheResultOnlyTheTickMoves) {
  Sim sim = Sim::create(5);
  sim.result = MatchResult{2, "РАВНАЯ ИГРА"};
  Sim before = sim;
  sim.step();
  before.tick += 1;
  // Once a result is set, step changes nothing but the tick counter.
  EXPECT_EQ(sim, before);
}

TEST(SimStep, TimersRunDownNotBelowZero) {
  Sim sim = Sim::create(5);
  sim.countdown = 0;
  sim.assaults[0] = {0.02, 1.0, 1};
  Tower tower;
  tower.branch.cooldown = 0.5;
  sim.towers[1][3] = tower;
  sim.step();
  // A remaining time of 0.02 is less than one tick, so it is clamped at 0, while the longer
  // cooldowns drop by exactly one tick.
  EXPECT_EQ(sim.assaults[0].remaining, 0.0);
  EXPECT_EQ(sim.assaults[0].cooldown, 1.0 - TICK_SECONDS);
  EXPECT_EQ(sim.towers[1][3]->branch.cooldown, 0.5 - TICK_SECONDS);
}

TEST(SimEvent, PayloadLittleEndian) {
  SimEvent e = SimEvent::make(EventKind::CoinsCredited, 1);
  e.put_f64(8, 12.5);
  e.put_u32(40, 0x01020304u);
  e.put_f32(44, -1.5f);
  // Byte 0 holds the event kind. Multi-byte payload values are stored least significant byte
  // first, so 0x01020304 puts 0x04 at offset 40.
  EXPECT_EQ(e.bytes[0], 26);
  EXPECT_EQ(e.side(), 1);
  EXPECT_EQ(e.f64_at(8), 12.5);
  EXPECT_EQ(e.bytes[40], 0x04);
  EXPECT_EQ(e.u32_at(40), 0x01020304u);
  EXPECT_EQ(e.f32_at(44), -1.5f);
  // Every event is a fixed 64-byte record.
  EXPECT_EQ(sizeof(SimEvent), 64u);
}

TEST(Balance, TablesByKind) {
  EXPECT_EQ(unit_spec(UnitKind::Helicopter).price, 200);
  EXPECT_EQ(unit_spec(UnitKind::Squad).squad, 5);
  EXPECT_EQ(aim_height(UnitKind::Plane), 2.35);
  EXPECT_EQ(tower_spec(TowerKind::Glue).slow[2], 0.55);
  EXPECT_EQ(tower_spec(TowerKind::Bank).price, (std::array<double, 3>{130, 100, 150}));
  EXPECT_EQ(TICK_SECONDS, 0.03333333507180214);
}

}  // namespace
}  // namespace pel::sim
