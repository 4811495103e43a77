#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "data/mesh.hpp"
#include "sim/arena.hpp"

namespace pel::sim {
namespace {

// Two posts of a gate: one left of the centre line, one right, one vertex
// under the table, and the right post moved up by its part matrix.
data::Model two_posts() {
  data::Model m;
  data::MeshPart left;
  left.name = "left";
  for (data::Vec3f p : {data::Vec3f{-1.0f, -0.2f, 0.0f}, data::Vec3f{-0.6f, 0.2f, 1.5f},
                        data::Vec3f{-0.8f, 0.0f, -0.5f}})
    left.vertices.push_back({p});
  data::MeshPart right;
  right.name = "right";
  right.matrix[14] = 0.25f;  // translation along height
  for (data::Vec3f p : {data::Vec3f{0.6f, -0.1f, 0.0f}, data::Vec3f{1.0f, 0.3f, 1.0f}}) right.vertices.push_back({p});
  m.parts = {left, right};
  return m;
}

void expect_box(const Box& got, const Box& want) {
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(got[i], want[i], 1e-12) << i;
}

TEST(GateBoxes, SplitBySideAndRounded) {
  GateBoxes b = gate_boxes_of(two_posts(), false);
  expect_box(b[0], {-1.0, -0.2, 0.0, -0.6, 0.2, 1.5});
  expect_box(b[1], {0.6, -0.1, 0.25, 1.0, 0.3, 1.25});
  // Rounded to 0.0001: the f32 0.2 lands on 0.2 exactly.
  EXPECT_EQ(b[0][4], 0.2);
}

TEST(GateBoxes, FarGateIsTurnedAround) {
  GateBoxes b = gate_boxes_of(two_posts(), true);
  // The split uses the model's own x: the left post stays box 1.
  expect_box(b[0], {0.6, -0.2, 0.0, 1.0, 0.2, 1.5});
  expect_box(b[1], {-1.0, -0.3, 0.25, -0.6, 0.1, 1.25});
}

TEST(GateBoxes, EmptyBoxKeepsInfiniteBounds) {
  data::Model m = two_posts();
  m.parts.pop_back();
  GateBoxes b = gate_boxes_of(m, false);
  EXPECT_EQ(b[1][0], std::numeric_limits<double>::infinity());
  EXPECT_EQ(b[1][3], -std::numeric_limits<double>::infinity());
}

TEST(GateBoxes, BuiltinGatesOnTheRoad) {
  Path road = Path::create(builtin_road());
  const auto& models = gate_model_boxes();
  for (std::uint8_t gate = 0; gate < 2; ++gate) {
    SCOPED_TRACE(int(gate));
    const Vec2& at = gate == 0 ? road.pts.front() : road.pts.back();
    GateBoxes boxes = gate_box(road, gate);
    for (int b = 0; b < 2; ++b) {
      const Box& m = models[gate][b];
      // Two posts standing on the table, one each side of the road.
      EXPECT_LT(m[0], m[3]);
      EXPECT_LT(m[2], m[5]);
      EXPECT_GE(m[2], 0.0);
      for (int i : {0, 3}) EXPECT_EQ(boxes[b][i], m[i] + at[0]);
      for (int i : {1, 4}) EXPECT_EQ(boxes[b][i], m[i] + at[1]);
      for (int i : {2, 5}) EXPECT_EQ(boxes[b][i], m[i] + 0.08);
      // Each box's centre hits that box.
      Vec3 c = box_center(boxes[b]);
      auto hit = gate_hit(road, gate, c[0], c[1]);
      ASSERT_TRUE(hit);
      EXPECT_EQ(*hit, c);
    }
    EXPECT_TRUE(boxes[0][3] < boxes[1][0] || boxes[1][3] < boxes[0][0]) << "the boxes overlap";
    EXPECT_EQ(gate_center(road, gate), box_center(boxes[0]));
    // Between the posts, on the road itself: nothing.
    EXPECT_FALSE(gate_hit(road, gate, at[0], at[1]));
  }
  // Gate 1 faces gate 0: its boxes mirror gate 0's through the table centre.
  for (int b = 0; b < 2; ++b) {
    EXPECT_EQ(models[1][b][0], -models[0][b][3]);
    EXPECT_EQ(models[1][b][5], models[0][b][5]);
  }
}

TEST(GateBoxes, BrokenInvariantsStop) {
  Path road = Path::create(builtin_road());
  EXPECT_THROW(gate_box(road, 2), base::FatalError);
  Path empty;
  EXPECT_THROW(gate_box(empty, 0), base::FatalError);
}

}  // namespace
}  // namespace pel::sim
