/*
 * Tests the queries that point a lesson at places on the board, all read from a SimView. view_of
 * gives a level with neutral ground and no towers, own marks slots as side 0's ground, and tower
 * builds a TowerView positioned from level 0's layout. The queries pick a free slot for a tower
 * kind, the span of free slots along the road, the road point beside a side-0 barracks and the
 * weakest enemy tower. A final test walks an iterator over empty slots.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "base/fatal.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/match/lesson_queries.hpp"
#include "sim/tick/sling.hpp"
#include "sim/view.hpp"

namespace pel::sim {
namespace {

// A view of a level with every slot's ground neutral and no tower.
SimView view_of(std::uint8_t level) {
  SimView v;
  v.arena = level;
  // Owner 2 is neutral, so no slot counts as side 0's until own marks it.
  for (auto& row : v.slot_owners) row.fill(2);
  return v;
}

void own(SimView& v, std::initializer_list<std::uint8_t> slots) {
  for (std::uint8_t s : slots) v.slot_owners[s / SLOTS_PER_SIDE][s % SLOTS_PER_SIDE] = 0;
}

TowerView tower(std::uint8_t slot, std::uint8_t side, TowerKind kind = TowerKind::Cannon, std::uint8_t level = 1,
                std::uint8_t hits = 0) {
  TowerView t;
  t.slot = slot;
  t.side = side;
  t.kind = kind;
  t.level = level;
  t.sling_hits = hits;
  const Field& f = field_of_level(0);
  t.pos = f.slots[slot / SLOTS_PER_SIDE][slot % SLOTS_PER_SIDE];
  return t;
}

TEST(LessonQueries, BestFreeSlotSkipsTakenAndForeignSlots) {
  SimView v = view_of(0);
  own(v, {0, 1, 2, 3});
  v.slot_owners[0][4] = 1;  // enemy ground
  // Slots 0 and 1 hold towers (of either side) and slot 4 is enemy ground, so for every kind only
  // 2 or 3 may be hinted.
  v.towers = {tower(0, 0), tower(1, 1)};
  for (TowerKind kind : {TowerKind::Cannon, TowerKind::Splash, TowerKind::Glue, TowerKind::Beam, TowerKind::Barracks,
                         TowerKind::Bank}) {
    auto hint = best_free_slot_hint(v, kind);
    ASSERT_TRUE(hint);
    EXPECT_TRUE(*hint == 2 || *hint == 3) << int{*hint};
  }
  v.towers.push_back(tower(2, 0));
  v.towers.push_back(tower(3, 1));
  // A side-1 tower still blocks slot 3 on side 0's ground, so neither query finds a free slot.
  EXPECT_FALSE(best_free_slot_hint(v, TowerKind::Cannon));
  EXPECT_FALSE(free_slot_span(v));
}

TEST(LessonQueries, BankTakesTheSlotNearestTheRoadStart) {
  SimView v = view_of(3);
  own(v, {0, 1, 2, 3, 4, 5, 16, 17});
  const Field& f = field_of_level(3);
  Path road = Path::create(f.road);
  // Reference for the bank rule: among the candidates, take the smallest arc length along the road
  // by projecting each slot's point, and keep the first one on a tie.
  auto nearest = [&](std::initializer_list<std::uint8_t> ids) {
    std::uint8_t best = 255;
    double best_s = 1e9;
    for (std::uint8_t id : ids) {
      const Vec2& p = f.slots[id / 16][id % 16];
      double s = road.project(p[0], p[1]).first;
      if (s < best_s) best = id, best_s = s;
    }
    return best;
  };
  EXPECT_EQ(best_free_slot_hint(v, TowerKind::Bank), nearest({0, 1, 2, 3, 4, 5, 16, 17}));
  EXPECT_EQ(nearest({0, 1, 2, 3, 4, 5, 16, 17}), 0);
  v.towers = {TowerView{}};
  v.towers[0].slot = 0;
  EXPECT_EQ(best_free_slot_hint(v, TowerKind::Bank), nearest({1, 2, 3, 4, 5, 16, 17}));
}

TEST(LessonQueries, EqualCoverageGoesToTheLaterSlot) {
  // Level 1's road is straight and point-symmetric: slot 0 and its reflection,
  // slot 16, cover the same road.
  SimView v = view_of(1);
  own(v, {0, 16});
  EXPECT_EQ(best_free_slot_hint(v, TowerKind::Cannon), 16);
  // The other way round the reflection, the first candidate, still loses.
  own(v, {0});
  v.slot_owners[1][0] = 2;
  EXPECT_EQ(best_free_slot_hint(v, TowerKind::Cannon), 0);
}

TEST(LessonQueries, FreeSlotSpan) {
  SimView v = view_of(1);
  // Level 1's slots lie at y -10.8, -13.312 and -1.68 along a straight road.
  own(v, {0, 1, 2, 16, 17});
  // The span pairs row 0's free slots at the road's extremes, slot 1 at y -13.312 first and slot 2
  // at -1.68 second. Slots 16 and 17 stay out of it. Once slot 2 is taken, slot 0 at -10.8 becomes
  // the far end.
  EXPECT_EQ(free_slot_span(v), (std::pair<std::uint8_t, std::uint8_t>{1, 2}));
  v.towers = {tower(2, 1)};
  EXPECT_EQ(free_slot_span(v), (std::pair<std::uint8_t, std::uint8_t>{1, 0}));
  v.slot_owners[0][0] = 1;
  EXPECT_FALSE(free_slot_span(v));  // one free slot of row 0 is no span
}

TEST(LessonQueries, BarracksRoadPoint) {
  SimView v = view_of(1);
  EXPECT_FALSE(barracks_road_point(v));
  TowerView enemy = tower(16, 1, TowerKind::Barracks);
  TowerView own = tower(0, 0, TowerKind::Barracks);
  // tower() takes positions from level 0's layout, so the own barracks is moved to level 1's slot
  // 0 before its road point is checked.
  own.pos = field_of_level(1).slots[0][0];
  v.towers = {enemy, tower(1, 0, TowerKind::Cannon), own};
  auto p = barracks_road_point(v);
  ASSERT_TRUE(p);
  // The straight road of level 1 runs along x = 0.
  EXPECT_EQ((*p)[0], 0.0);
  EXPECT_NEAR((*p)[1], own.pos[1], 1e-9);
}

TEST(LessonQueries, WeakestEnemyTower) {
  SimView v = view_of(0);
  // With no enemy tower, the query falls back to the side-1 gate offset.
  EXPECT_EQ(weakest_enemy_tower(v), home_gate_offset(1));
  TowerView worn = tower(20, 1, TowerKind::Cannon, 3, 3);  // margin 0
  TowerView fresh = tower(17, 1, TowerKind::Cannon, 1, 0);  // margin 1
  v.towers = {tower(0, 0, TowerKind::Cannon, 1, 0), fresh, worn};
  EXPECT_EQ(weakest_enemy_tower(v), worn.pos);
  TowerView also_worn = tower(21, 1, TowerKind::Splash, 2, 4);  // margin 0 too, later
  v.towers.push_back(also_worn);
  // On equal margins, the tower listed first stays the answer.
  EXPECT_EQ(weakest_enemy_tower(v), worn.pos);
}

TEST(LessonQueries, EmptySlotsOfTheBuiltInLayout) {
  SimView v = view_of(4);  // the arena does not matter
  v.towers = {tower(16, 1), tower(18, 0), tower(1, 1)};
  // The order {1, 0} walks row 1 before row 0. Towers of both sides remove slots, and positions
  // come from the built-in layout whatever the arena.
  EmptySlots it(v, {1, 0});
  std::vector<std::uint8_t> ids;
  while (auto next = it.next()) {
    ids.push_back(next->first);
    EXPECT_EQ(next->second, tower_slot_layout()[next->first / 16][next->first % 16]);
  }
  std::vector<std::uint8_t> want;
  for (std::uint8_t id = 17; id < 16 + tower_slot_layout()[1].size(); ++id)
    if (id != 18) want.push_back(id);
  for (std::uint8_t id = 0; id < tower_slot_layout()[0].size(); ++id)
    if (id != 1) want.push_back(id);
  EXPECT_EQ(ids, want);
  EmptySlots bad(v, {0, 2});
  // Row 0 yields every slot but the taken slot 1; the next call then reaches row 2, which fails
  // with FatalError.
  for (std::size_t i = 0; i < tower_slot_layout()[0].size() - 1; ++i) ASSERT_TRUE(bad.next());
  EXPECT_THROW(bad.next(), base::FatalError);
}

}  // namespace
}  // namespace pel::sim
