#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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

}  // namespace
}  // namespace pel::sim
