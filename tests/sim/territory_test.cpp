/*
 * Tests territory along the path, which is cut into 40 equal sectors, each with an owner, a
 * claimant, a progress value and a connected flag. territory_phase updates them once per call from
 * the living ground units in each sector. The cases trace a capture from claim to ownership, how
 * contests and rival claims behave, and how losing a sector cuts off those behind it. They also
 * cover how front_limit stops a side's units at the middle of the first sector it does not hold
 * connected. An owner or claimant of 2 means no side.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::make_guard;
using fixtures::make_unit;
using fixtures::playing_sim;

// Units are placed by path distance, here at a sector's centre.
double middle_of(const Sim& sim, std::size_t sector) { return sector_center(sector, sim.path.total); }

// Runs territory updates until sector j changes owner; the update count, or 0.
int updates_to_capture(Sim& sim, std::size_t j, int limit) {
  std::uint8_t before = sim.territory.sectors[j].owner;
  // Counting starts at 1, so a return of 0 can only mean no change within the limit.
  for (int n = 1; n <= limit; ++n) {
    territory_phase(sim);
    if (sim.territory.sectors[j].owner != before) return n;
  }
  return 0;
}

TEST(Territory, SectorOfDistance) {
  const double total = 56.13125426085912;
  struct Case {
    double s;
    std::size_t sector;
  };
  // Sectors are total / 40 long; negative distances and NaN map to sector 0, and total or beyond
  // clamps to 39, so there is no sector 40.
  for (const Case& c : std::vector<Case>{{0, 0},
                                         {-3, 0},
                                         {std::numeric_limits<double>::quiet_NaN(), 0},
                                         {total / 40 - 1e-9, 0},
                                         {total / 40, 1},
                                         {total / 2, 20},
                                         {total, 39},
                                         {total * 5, 39}}) {
    SCOPED_TRACE(c.s);
    EXPECT_EQ(sector_of(c.s, total), c.sector);
  }
}

TEST(Territory, CaptureTimesByFighters) {
  // The first update only stakes the claim; then each adds dt / 3 s, more with
  // company (two fighters 1.12 times, three or more 1.24 times).
  struct Case {
    std::uint8_t arena;
    int fighters;
    int updates;
  };
  // For arena 0 with one fighter, 1 / (TICK_SECONDS / 3) is 90 gains after the claiming update, 91
  // in all; two fighters need 90 / 1.12 rounded up, 81, plus 1 is 82; three need 90 / 1.24 rounded
  // up, 73, plus 1 is 74, and five gain no more than three.
  for (const Case& c : std::vector<Case>{{0, 1, 91}, {0, 2, 82}, {0, 3, 74}, {0, 5, 74}, {1, 1, 24}}) {
    SCOPED_TRACE(::testing::Message() << "arena " << int(c.arena) << ", fighters " << c.fighters);
    Sim sim = playing_sim();
    sim.arena = c.arena;
    for (int i = 0; i < c.fighters; ++i) sim.units.push_back(make_unit(0, UnitKind::Squad, middle_of(sim, 8)));
    // probe is copied before any update, so it can be run one update short of the capture.
    Sim probe = sim;
    EXPECT_EQ(updates_to_capture(sim, 8, 200), c.updates);
    const Sector& s = sim.territory.sectors[8];
    EXPECT_EQ(s.owner, 0);
    // A finished capture clears the claim: claimant back to none and progress to zero.
    EXPECT_EQ(s.claimant, 2);
    EXPECT_EQ(s.progress, 0.0);
    EXPECT_TRUE(s.connected);
    // One update earlier it was still a claim in progress.
    for (int n = 1; n < c.updates; ++n) territory_phase(probe);
    EXPECT_EQ(probe.territory.sectors[8].owner, 2);
    EXPECT_EQ(probe.territory.sectors[8].claimant, 0);
  }
}

TEST(Territory, WhoPushesAndWhoContests) {
  struct Case {
    const char* name;
    std::vector<Unit> units;
    std::uint8_t claimant;
    bool contested;
  };
  Sim base = playing_sim();
  double mid8 = middle_of(base, 8);
  // Only living ground fighters push; a guard helps to contest but not to push, aircraft count for
  // neither, and a side needs connected ground beside the sector.
  std::vector<Case> cases{
      {"a lone fighter claims", {make_unit(0, UnitKind::Car, mid8)}, 0, false},
      {"a guard alone does not push", {make_guard(0, mid8, {0, 0})}, 2, false},
      {"a guard with an enemy contests", {make_guard(0, mid8, {0, 0}), make_unit(1, UnitKind::Car, mid8)}, 2, true},
      {"aircraft neither push nor contest", {make_unit(0, UnitKind::Plane, mid8)}, 2, false},
      {"the dead do not count", {[&] { Unit u = make_unit(0, UnitKind::Car, mid8); u.hp = 0; return u; }()}, 2,
       false},
      // Side 1 has no connected ground next to sector 8.
      {"side 1 cannot push from nowhere", {make_unit(1, UnitKind::Car, mid8)}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = base;
    sim.units = c.units;
    territory_phase(sim);
    EXPECT_EQ(sim.territory.sectors[8].claimant, c.claimant);
    EXPECT_EQ(sim.territory.sectors[8].contested, c.contested);
  }
}

TEST(Territory, ContestedSectorKeepsItsClaim) {
  Sim sim = playing_sim();
  Sector& s = sim.territory.sectors[8];
  s.claimant = 0;
  s.progress = 0.4;
  sim.units = {make_unit(0, UnitKind::Car, middle_of(sim, 8)), make_unit(1, UnitKind::Car, middle_of(sim, 8))};
  // Thirty updates with both sides present leave the claim and its progress frozen.
  for (int i = 0; i < 30; ++i) territory_phase(sim);
  EXPECT_TRUE(s.contested);
  EXPECT_EQ(s.claimant, 0);
  EXPECT_EQ(s.progress, 0.4);
}

TEST(Territory, OldClaimDrainsBeforeTheNewOne) {
  Sim sim = playing_sim();
  Sector& s = sim.territory.sectors[8];
  s.claimant = 1;
  s.progress = 0.5;
  sim.units = {make_unit(0, UnitKind::Car, middle_of(sim, 8))};
  territory_phase(sim);
  EXPECT_EQ(s.claimant, 1);
  // A rival claim drains at 0.7 per second before side 0 can start its own.
  EXPECT_DOUBLE_EQ(s.progress, 0.5 - 0.7 * TICK_SECONDS);
  // 0.5 / (0.7 / 30) is just over 21 updates.
  for (int i = 1; i < 22; ++i) territory_phase(sim);
  EXPECT_EQ(s.claimant, 0);
  EXPECT_EQ(s.progress, 0.0);
  // An abandoned claim drains and is given up.
  sim.units.clear();
  s.progress = 0.01;
  territory_phase(sim);
  EXPECT_EQ(s.claimant, 2);
}

TEST(Territory, LosingASectorCutsOffTheRunBehindIt) {
  Sim sim = playing_sim();
  auto& sec = sim.territory.sectors;
  for (std::size_t j = 8; j <= 15; ++j) sec[j].owner = 0;
  // Sectors 8 to 15 are given to side 0 and the connected flags recomputed before the loss.
  sim.territory.refresh_connected();
  // Sector 12 falls to side 1 (say, taken while side 0 was elsewhere).
  sec[12].owner = 1;
  // One update recomputes connection: 13 to 15 stay side 0's but are cut off, so side 0's front
  // falls back to the middle of sector 12.
  territory_phase(sim);
  for (std::size_t j = 13; j <= 15; ++j) {
    EXPECT_EQ(sec[j].owner, 0);
    EXPECT_FALSE(sec[j].connected);
  }
  EXPECT_TRUE(sec[11].connected);
  EXPECT_FALSE(sec[12].connected);
  EXPECT_EQ(sim.territory.front_limit(0, 0, 100, sim.path.total), middle_of(sim, 12));
  // Side 0 keeps sectors 0 to 11 connected, twelve in all, and side 1 counts eight; sector 12 is
  // not connected, so it does not count.
  EXPECT_EQ(sim.territory.connected_counts(), (std::pair<std::uint64_t, std::uint64_t>{12, 8}));
}

TEST(Territory, FrontLimit) {
  Sim sim = playing_sim();
  const double total = sim.path.total;
  const double f0 = middle_of(sim, 8);
  // At the start side 0's front is the middle of sector 8 and side 1's the middle of sector 31;
  // side 1 moves toward smaller distances.
  const double f1 = middle_of(sim, 31);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::uint8_t side;
    double current, proposed, expected;
  };
  // A move is clipped only when it would cross the front from behind; a unit already past it, a
  // NaN position or a side above 1 keeps the proposal.
  for (const Case& c : std::vector<Case>{
           {"side 0 behind the front stops at it", 0, f0 - 0.01, f0 + 0.05, f0},
           {"side 0 short of the front walks on", 0, 1.0, 1.06, 1.06},
           {"side 0 already beyond keeps going", 0, f0 + 0.01, f0 + 0.07, f0 + 0.07},
           {"side 1 behind the front stops at it", 1, f1 + 0.01, f1 - 0.05, f1},
           {"side 1 beyond keeps going", 1, f1 - 0.01, f1 - 0.07, f1 - 0.07},
           {"a NaN position keeps the proposal", 0, nan, f0 + 1, f0 + 1},
           {"a side above 1 keeps the proposal", 2, 0, total, total},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(sim.territory.front_limit(c.side, c.current, c.proposed, total), c.expected);
  }
  // Everything up to 31 held by side 0: the first gap is side 1's home.
  for (std::size_t j = 8; j <= 31; ++j) sim.territory.sectors[j].owner = 0;
  sim.territory.refresh_connected();
  EXPECT_EQ(sim.territory.front_limit(0, 1.0, 50.0, total), 50.0);
}

TEST(Territory, OwnerConnectedAt) {
  Sim sim = playing_sim();
  auto [p0, t0] = sim.path.sample(middle_of(sim, 2));
  auto [p8, t8] = sim.path.sample(middle_of(sim, 8));
  auto [p39, t39] = sim.path.sample(middle_of(sim, 39));
  // Sector 2 is side 0's connected ground, sector 8 is not yet held, and sector 39 is side 1's;
  // side 2 is refused everywhere.
  EXPECT_TRUE(sim.territory.owner_connected_at(0, sim.path, p0[0], p0[1]));
  EXPECT_FALSE(sim.territory.owner_connected_at(1, sim.path, p0[0], p0[1]));
  EXPECT_FALSE(sim.territory.owner_connected_at(0, sim.path, p8[0], p8[1]));
  EXPECT_TRUE(sim.territory.owner_connected_at(1, sim.path, p39[0], p39[1]));
  EXPECT_FALSE(sim.territory.owner_connected_at(2, sim.path, p0[0], p0[1]));
}

}  // namespace
}  // namespace pel::sim
