// The slingshot's contact pick: towers, gate boxes, the child in the way and the floor rules.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/sling_pick.hpp"
#include "sim/arena.hpp"

namespace pel::app {
namespace {

Point3 unit(Point3 v) {
  float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  return {v[0] / n, v[1] / n, v[2] / n};
}

sim::TowerView sling_tower(std::uint8_t side, double x, double y, std::uint8_t level = 1) {
  sim::TowerView t;
  t.side = side;
  t.pos = {x, y};
  t.level = level;
  return t;
}

// A ray that meets nothing: far off the table, pointing away.
const Point3 NOWHERE{100, 100, 100};
const Point3 AWAY{1, 0, 0};
const Point3 DOWN{0, 0, -1};

TEST(SlingPick, TowerReach) {
  EXPECT_DOUBLE_EQ(tower_reach(0), 0.72);
  EXPECT_DOUBLE_EQ(tower_reach(1), 0.72);
  EXPECT_NEAR(tower_reach(2), 0.792, 1e-12);
  EXPECT_NEAR(tower_reach(3), 0.8712, 1e-12);
  EXPECT_NEAR(tower_reach(9), 0.8712, 1e-12);
}

TEST(SlingPick, FloorHalfLine) {
  sim::SimView view;
  struct Case {
    std::uint8_t side;
    float y;
    bool found;
  };
  const Case cases[] = {{0, 0.34F, false}, {0, 0.35F, true},  {0, 5.0F, true}, {0, -5.0F, false},
                        {1, -0.35F, true}, {1, -0.34F, false}, {1, 5.0F, false}, {2, 5.0F, false},
                        {0, 19.5F, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "side " << int(c.side) << " y " << c.y);
    SlingPick pick = contact_hits(view, c.side, NOWHERE, AWAY, {1, c.y, 0.067F});
    EXPECT_EQ(pick.found, c.found);
    if (c.found) {
      EXPECT_EQ(pick.target, (Point3{1, c.y, 0.067F}));
    }
  }
  float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_FALSE(contact_hits(view, 0, NOWHERE, AWAY, {nan, 5, 0}).found);
}

TEST(SlingPick, FloorNearAnEnemyTowerOnOnesOwnHalf) {
  sim::SimView view;
  view.towers = {sling_tower(1, 0, -3, 1), sling_tower(0, 0, -1, 3)};
  // Within 0.72 of side 1's tower: accepted although on side 0's own half.
  EXPECT_TRUE(contact_hits(view, 0, NOWHERE, AWAY, {0.7F, -3, 0.067F}).found);
  EXPECT_FALSE(contact_hits(view, 0, NOWHERE, AWAY, {0.8F, -3, 0.067F}).found);
  // One's own tower does not count.
  EXPECT_FALSE(contact_hits(view, 0, NOWHERE, AWAY, {0.1F, -1, 0.067F}).found);
}

TEST(SlingPick, FieldEdgeRefusedEvenNextToATower) {
  sim::SimView view;
  view.towers = {sling_tower(1, 7.0, 3)};
  EXPECT_FALSE(contact_hits(view, 0, NOWHERE, AWAY, {7.31F, 3, 0}).found);
  EXPECT_TRUE(contact_hits(view, 0, NOWHERE, AWAY, {7.29F, 3, 0}).found);
}

TEST(SlingPick, RayAtATowerTargetsItsCentre) {
  sim::SimView view;
  view.towers = {sling_tower(1, 2, 4, 2)};
  SlingPick pick = contact_hits(view, 0, {2.3F, 4, 10}, DOWN, {2.3F, 4, 0.067F});
  ASSERT_TRUE(pick.found);
  EXPECT_EQ(pick.target, (Point3{2, 4, 0.85F}));
}

TEST(SlingPick, EarlierTowerWinsATie) {
  sim::SimView view;
  view.towers = {sling_tower(1, -0.3, 5), sling_tower(1, 0.3, 5)};
  SlingPick pick = contact_hits(view, 0, {0, 5, 10}, DOWN, {0, 5, 0.067F});
  ASSERT_TRUE(pick.found);
  EXPECT_FLOAT_EQ(pick.target[0], -0.3F);
  std::swap(view.towers[0], view.towers[1]);
  EXPECT_FLOAT_EQ(contact_hits(view, 0, {0, 5, 10}, DOWN, {0, 5, 0.067F}).target[0], 0.3F);
}

TEST(SlingPick, ChildInTheWayBlocksTheShot) {
  sim::SimView view;
  view.towers = {sling_tower(1, 0, 5)};
  Point3 origin{0, 5, 10};
  std::uint8_t asked = 9;
  auto child_at = [&](float z) {
    return [&asked, z](const sim::SimView&, std::uint8_t side, const Point3&, const Point3&) {
      asked = side;
      return std::optional<Point3>(Point3{0, 5, z});
    };
  };
  EXPECT_FALSE(contact_hits(view, 0, origin, DOWN, {0, 5, 0.067F}, child_at(3)).found);
  EXPECT_EQ(asked, 1);
  SlingPick clear = contact_hits(view, 0, origin, DOWN, {0, 5, 0.067F}, child_at(0.5F));
  ASSERT_TRUE(clear.found);
  EXPECT_FLOAT_EQ(clear.target[2], 0.85F);
  // With nothing else on the ray the child blocks the floor point as well.
  sim::SimView empty;
  EXPECT_FALSE(contact_hits(empty, 0, {0, 8, 10}, DOWN, {0, 8, 0.067F}, child_at(3)).found);
}

TEST(SlingPick, NearerGateBoxBeatsATowerBehindIt) {
  sim::SimView view;
  sim::GateBoxes boxes = sim::gate_box(0, 1);
  sim::Vec3 c = sim::box_center(boxes[0]);
  Point3 centre{static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
  // A shallow ray straight through the box centre; a level-3 tower stands
  // 3 units farther along it, where the ray still crosses its sphere.
  Point3 dir = unit({0, -10, -1});
  Point3 origin{centre[0] - dir[0] * 8, centre[1] - dir[1] * 8, centre[2] - dir[2] * 8};
  Point3 beyond{centre[0] + dir[0] * 3, centre[1] + dir[1] * 3, centre[2] + dir[2] * 3};
  view.towers = {sling_tower(1, beyond[0], beyond[1], 3)};
  SlingPick tower_only = contact_hits(view, 0, {beyond[0], beyond[1], 10}, DOWN, {0, 0, 0});
  ASSERT_TRUE(tower_only.found);
  EXPECT_FLOAT_EQ(tower_only.target[2], 0.85F);
  SlingPick pick = contact_hits(view, 0, origin, dir, {0, 0, 0});
  ASSERT_TRUE(pick.found);
  EXPECT_NEAR(pick.target[0], centre[0], 1e-4);
  EXPECT_NEAR(pick.target[1], centre[1], 1e-4);
  EXPECT_NEAR(pick.target[2], centre[2], 1e-4);
  // Without the box in the way (side 1 aims at the other gate) the floor rule decides.
  EXPECT_FALSE(contact_hits(view, 1, {0, -20, 30}, AWAY, {0, 2, 0}).found);
}

TEST(SlingPick, SlabTest) {
  std::array<double, 6> box{0, 0, 0, 1, 1, 1};
  EXPECT_NEAR(*ray_box_distance(box, {0.5F, 0.5F, 5}, DOWN), 4.0, 1e-9);
  EXPECT_FALSE(ray_box_distance(box, {1.5F, 0.5F, 5}, DOWN));
  EXPECT_FALSE(ray_box_distance(box, {0.5F, 0.5F, 0.5F}, DOWN));  // starts inside
  EXPECT_FALSE(ray_box_distance(box, {0.5F, 0.5F, -1}, DOWN));    // behind
}

}  // namespace
}  // namespace pel::app
