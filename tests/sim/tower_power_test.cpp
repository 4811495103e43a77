/*
 * Tests the per-tick tower power and construction update, the refund for a removed tower,
 * Sim::remove_tower and Tower::range. Towers are placed with put_tower in a playing match.
 * middle_slot and slot_sector map slots to road sectors through the path projection, so a test can
 * stand a tower on ground its side holds, has lost or holds but is cut off from. tower_power_phase
 * is called directly, once per tick, and the call counts fix the tick on which something happens.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/sim.hpp"
#include "sim/tick/construction.hpp"
#include "sim/tick/phases.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::playing_sim;
using fixtures::put_tower;

// A side-0 slot whose sector lies in the open middle of the road.
std::uint8_t middle_slot(const Sim& sim) {
  // Returns the first side-0 slot, in slot order, that projects into sectors 8 to 31. In a fresh
  // playing_sim the tests expect that sector not to be connected for side 0.
  for (std::size_t i = 0; i < sim.slots[0].size(); ++i) {
    const Vec2& p = sim.slots[0][i];
    std::size_t j = sector_of(sim.path.project(p[0], p[1]).first, sim.path.total);
    if (j >= 8 && j <= 31) return static_cast<std::uint8_t>(i);
  }
  // Records the failure but still returns slot 0, so the calling test runs on and reports its own
  // checks too.
  ADD_FAILURE() << "no slot beside the middle of the road";
  return 0;
}

std::size_t slot_sector(const Sim& sim, std::uint8_t slot) {
  // Slot numbers 0 to 31 pick the side's row with slot / 16 and the index within it with slot %
  // 16. For example, slot 17 is row 1, index 1.
  const Vec2& p = sim.slots[slot / 16][slot % 16];
  return sector_of(sim.path.project(p[0], p[1]).first, sim.path.total);
}

TEST(TowerPower, HeldGroundKeepsFullPowerAndBuildsOn) {
  Sim sim = playing_sim();
  Tower& t = put_tower(sim, 0, 0, TowerKind::Cannon);
  ASSERT_LT(slot_sector(sim, 0), 8u);
  // Power starts well below full, so the test shows that held ground restores it while the build
  // runs down.
  t.power = 3;
  t.build_left = t.build_total = TOWER_BUILD_SECONDS;
  for (int i = 0; i < 75; ++i) tower_power_phase(sim);
  EXPECT_EQ(t.power, TOWER_POWER_SECONDS);
  // 2.5 s is 75 ticks of the widened 1/30 (just under 2.5000001).
  EXPECT_EQ(t.build_left, 0.0);
  EXPECT_TRUE(t.finished());
}

// A tower on ground that its side does not hold connected must survive 1049 power phases, with
// power still above 0 and no events. It goes on the 1050th phase, paying the level-1 Cannon refund
// of 36. It raises TowerRemoved, carrying the slot's coordinates at byte offsets 8 and 16, and
// then TowerUnpowered, carrying the slot number at byte 2.
TEST(TowerPower, LostGroundRemovesTheTowerOnTick1050) {
  struct Case {
    const char* name;
    bool cut_off;  // owned but not joined to the home run
  };
  for (const Case& c : std::vector<Case>{{"enemy ground", false}, {"owned, cut off", true}}) {
    SCOPED_TRACE(c.name);
    Sim sim = playing_sim();
    std::uint8_t slot = middle_slot(sim);
    // Ownership alone does not connect a sector. refresh_connected must run after owner changes so
    // that the connected flags match them.
    if (c.cut_off) sim.territory.sectors[slot_sector(sim, slot)].owner = 0;
    sim.territory.refresh_connected();
    ASSERT_FALSE(sim.territory.sectors[slot_sector(sim, slot)].connected);
    put_tower(sim, 0, slot, TowerKind::Cannon);
    double coins = sim.coins[0];
    for (int i = 0; i < 1049; ++i) tower_power_phase(sim);
    ASSERT_TRUE(sim.towers[0][slot].has_value());
    EXPECT_GT(sim.towers[0][slot]->power, 0.0);
    EXPECT_TRUE(sim.events.empty());
    tower_power_phase(sim);
    EXPECT_FALSE(sim.towers[0][slot].has_value());
    EXPECT_EQ(sim.coins[0], coins + 36);
    ASSERT_EQ(sim.events.size(), 2u);
    EXPECT_EQ(sim.events[0].kind(), EventKind::TowerRemoved);
    EXPECT_EQ(sim.events[0].side(), 0);
    EXPECT_EQ(sim.events[0].f64_at(8), sim.slots[0][slot][0]);
    EXPECT_EQ(sim.events[0].f64_at(16), sim.slots[0][slot][1]);
    EXPECT_EQ(sim.events[1].kind(), EventKind::TowerUnpowered);
    EXPECT_EQ(sim.events[1].side(), 0);
    EXPECT_EQ(sim.events[1].u8_at(2), slot);
  }
}

TEST(TowerPower, RecapturedGroundRestoresPowerAtOnce) {
  Sim sim = playing_sim();
  std::uint8_t slot = middle_slot(sim);
  Tower& t = put_tower(sim, 0, slot, TowerKind::Glue);
  for (int i = 0; i < 600; ++i) tower_power_phase(sim);
  EXPECT_LT(t.power, 16.0);
  // Giving side 0 every sector from 8 up to the slot's sector joins the slot's sector to its held
  // ground. One phase then brings power back to full, not a gradual refill.
  for (std::size_t j = 8; j <= slot_sector(sim, slot); ++j) sim.territory.sectors[j].owner = 0;
  sim.territory.refresh_connected();
  tower_power_phase(sim);
  EXPECT_EQ(t.power, TOWER_POWER_SECONDS);
}

TEST(TowerPower, ATowerInTheOtherRowUsesItsOwnSide) {
  // Side 1's tower standing in one of side 0's home slots is on enemy ground.
  Sim sim = playing_sim();
  // Stored in side 0's row, so the tower stands on side 0's home ground. Half a tick of power is
  // used up within the single phase that follows.
  put_tower(sim, 1, 0, TowerKind::Cannon).power = TICK_SECONDS / 2;
  tower_power_phase(sim);
  EXPECT_FALSE(sim.towers[0][0].has_value());
  ASSERT_EQ(sim.events.size(), 2u);
  EXPECT_EQ(sim.events[0].side(), 1);
  EXPECT_EQ(sim.events[1].u8_at(2), 0);
}

// The refund is 0.6 of everything spent. A level-1 Cannon gives 36 = 0.6 × 60. The level-3 Cannon
// with path 1 and rank 0 gives 120 = 0.6 × (60 + 55 + 85). Pencil rank 2 gives 0.6 × (200 + 160 +
// 220) = 348.
TEST(TowerRefund, LevelsAndBranches) {
  struct Case {
    TowerKind kind;
    std::uint8_t level, path, rank;
    double refund;
  };
  for (const Case& c : std::vector<Case>{
           {TowerKind::Cannon, 1, 0, 0, 36},
           {TowerKind::Cannon, 3, 1, 2, 336},  // 0.6 x (60 + 55 + 85 + 150 + 210)
           {TowerKind::Cannon, 3, 2, 2, 348},  // pencil: 160 + 220
           {TowerKind::Cannon, 3, 1, 0, 120},  // a path without rank costs nothing
           {TowerKind::Bank, 1, 0, 0, 78},
           {TowerKind::Bank, 3, 0, 0, 228},
           {TowerKind::Barracks, 2, 0, 0, 150},
       }) {
    SCOPED_TRACE(::testing::Message() << data::enum_name(c.kind) << " L" << int(c.level) << " p" << int(c.path) << " r"
                                    << int(c.rank));
    Tower t;
    t.kind = c.kind;
    t.level = c.level;
    t.branch.path = c.path;
    t.branch.rank = c.rank;
    // Only kind, level, path and rank are set. Everything else in the Tower keeps its default.
    EXPECT_DOUBLE_EQ(tower_refund(t), c.refund);
  }
}

// Each no-op case compares the whole Sim with a copy taken just before, so any change at all fails
// it. The cases are: an empty slot, the wrong side for a tower that exists, slot 32 beyond the 32
// slots, side 2, and a match already decided.
TEST(RemoveTower, DoesNothingWhereNothingIsItsToRemove) {
  struct Case {
    const char* name;
    std::uint8_t side, slot;
    bool over;
  };
  for (const Case& c : std::vector<Case>{{"empty slot", 0, 1, false},
                                         {"other side's tower", 1, 0, false},
                                         {"slot id 32", 0, 32, false},
                                         {"side 2", 2, 0, false},
                                         {"after the result", 0, 0, true}}) {
    SCOPED_TRACE(c.name);
    Sim sim = playing_sim();
    put_tower(sim, 0, 0, TowerKind::Cannon);
    if (c.over) sim.result = MatchResult{0, "won"};
    Sim before = sim;
    sim.remove_tower(c.side, c.slot);
    EXPECT_EQ(sim, before);
  }
  Sim sim = playing_sim();
  put_tower(sim, 0, 0, TowerKind::Cannon);
  sim.remove_tower(0, 0);
  EXPECT_FALSE(sim.towers[0][0].has_value());
  // The coins rise by the level-1 Cannon refund of 36. A removal on request raises TowerRemoved
  // without the TowerUnpowered that power loss adds.
  EXPECT_EQ(sim.coins[0], 296.0);
  EXPECT_EQ(fixtures::count_events(sim, EventKind::TowerRemoved), 1u);
  EXPECT_EQ(fixtures::count_events(sim, EventKind::TowerUnpowered), 0u);
}

// The level-1 Cannon reaches 2.8 and the level-3 Cannon 3.3. Branch ranks multiply the level-3
// range. The web's ranges of 3.2 and 3.9 are absolute values instead of factors.
TEST(TowerRange, LevelAndBranch) {
  struct Case {
    TowerKind kind;
    std::uint8_t level, path, rank;
    double range;
  };
  for (const Case& c : std::vector<Case>{
           {TowerKind::Cannon, 1, 0, 0, 2.8},
           {TowerKind::Beam, 3, 0, 0, 4.0},
           {TowerKind::Cannon, 3, 1, 1, 3.3 * 1.04},
           {TowerKind::Cannon, 3, 2, 2, 3.3 * 1.08 * 1.15},  // pencil reaches further
           {TowerKind::Glue, 3, 2, 1, 3.2},                  // web: its threads reach 3.2
           {TowerKind::Glue, 3, 2, 3, 3.9},
           {TowerKind::Glue, 3, 1, 3, 3.0 * 1.12},
       }) {
    SCOPED_TRACE(::testing::Message() << data::enum_name(c.kind) << " L" << int(c.level) << " p" << int(c.path) << " r"
                                    << int(c.rank));
    Tower t;
    t.kind = c.kind;
    t.level = c.level;
    t.branch.path = c.path;
    t.branch.rank = c.rank;
    EXPECT_DOUBLE_EQ(t.range(), c.range);
  }
}

}  // namespace
}  // namespace pel::sim
