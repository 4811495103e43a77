// The children's contact capsules: placed where each child is drawn, turned
// with a cast, hit by rays; and rays against boxes.
#include <gtest/gtest.h>

#include <cmath>

#include "data/child_poses.hpp"
#include "scene/child_contact.hpp"
#include "scene/child_figures.hpp"

using namespace pel::scene;

namespace {

pel::sim::CastView cast_at(std::uint8_t side, double seconds, pel::sim::Vec2 target) {
  pel::sim::CastView c;
  c.side = side;
  c.progress = static_cast<float>(seconds / 5.4);
  c.target = target;
  return c;
}

// The drawn figure's world bounds: the skinned vertices of its pose.
std::pair<std::array<double, 3>, std::array<double, 3>> drawn_bounds(const ChildFigures& f, int side) {
  const Character& c = f.figures[side];
  std::vector<pel::data::Mat4> globals, palette;
  f.model.palette(c.pose, globals, palette);
  pel::data::Mat4 m = figure_matrix(side, c.facing);
  std::array<double, 3> lo{1e9, 1e9, 1e9}, hi{-1e9, -1e9, -1e9};
  for (const pel::render::SkinVertex& v : f.model.vertices) {
    std::array<float, 3> p{0, 0, 0};
    for (int k = 0; k < 4; ++k) {
      if (v.weights[k] == 0) continue;
      auto q = pel::data::transform_point(palette[v.joints[k]], v.pos);
      for (int r = 0; r < 3; ++r) p[r] += v.weights[k] * q[r];
    }
    auto w = pel::data::transform_point(m, p);
    for (int r = 0; r < 3; ++r) {
      lo[r] = std::min<double>(lo[r], w[r]);
      hi[r] = std::max<double>(hi[r], w[r]);
    }
  }
  return {lo, hi};
}

}  // namespace

// What a ray hits is what is drawn: the idle capsules, radius and all, lie
// within the drawn child's bounds on both sides of the table.
TEST(ChildContact, IdleCapsulesLieInsideTheDrawnFigure) {
  ChildFigures f = load_child_figures();
  for (std::uint8_t side = 0; side < 2; ++side) {
    f.figures[side] = idle_actor(f.model, side);
    f.model.sample("idle", 0, f.figures[side].pose);
    auto [lo, hi] = drawn_bounds(f, side);
    auto capsules = child_capsules({}, side);
    ASSERT_EQ(capsules.size(), 15u);
    for (std::size_t i = 0; i < capsules.size(); ++i) {
      const PlacedCapsule& c = capsules[i];
      for (int r = 0; r < 3; ++r) {
        EXPECT_GE(std::min(c.a[r], c.b[r]) - c.radius, lo[r] - 0.05) << "side " << int(side) << " capsule " << i;
        EXPECT_LE(std::max(c.a[r], c.b[r]) + c.radius, hi[r] + 0.05) << "side " << int(side) << " capsule " << i;
      }
    }
  }
}

TEST(ChildContact, WithoutACastTheIdleFrameIsPlacedAndTurnedBySide) {
  const auto& rest = pel::data::child_clip("idle")[0];
  for (std::uint8_t side = 0; side < 2; ++side) {
    ContactPlacement p = child_contact_placement(side);
    auto capsules = child_capsules({}, side);
    for (std::size_t i = 0; i < capsules.size(); ++i) {
      auto a = rest.capsules[i].a;
      double sx = side == 0 ? -1 : 1;
      EXPECT_NEAR(capsules[i].a[0], sx * a[0] * p.k + p.base[0], 1e-9);
      EXPECT_NEAR(capsules[i].a[1], sx * a[1] * p.k + p.base[1], 1e-9);
      EXPECT_NEAR(capsules[i].a[2], a[2] * p.k + p.base[2], 1e-9);
      EXPECT_NEAR(capsules[i].radius, rest.capsules[i].radius * p.k, 1e-9);
    }
  }
  // Another side's cast leaves this side at rest.
  std::vector<pel::sim::CastView> casts{cast_at(0, 2.0, {3, 10})};
  EXPECT_EQ(child_capsules(casts, 1)[0].a, child_capsules({}, 1)[0].a);
}

TEST(ChildContact, TheAimTurnsTheUpperBodyBetweenItsTimes) {
  // Side 1's child aims along -y: a target straight ahead of it gives q = 0.
  auto ahead = [](double e) { return std::vector<pel::sim::CastView>{cast_at(1, e, {0, -10})}; };
  auto aside = [](double e) { return std::vector<pel::sim::CastView>{cast_at(1, e, {12, 22.34375})}; };
  const auto& rest = pel::data::child_clip("idle")[0];
  auto turned = [&](double e) {
    auto straight = child_capsules(ahead(e), 1);
    auto aimed = child_capsules(aside(e), 1);
    double most = 0;
    for (std::size_t i = 0; i < aimed.size(); ++i) {
      double d = std::hypot(aimed[i].a[0] - straight[i].a[0], aimed[i].a[1] - straight[i].a[1]);
      if (!rest.capsules[i].upper) {
        EXPECT_NEAR(d, 0, 1e-9) << "lower capsule " << i << " at " << e;
      }
      most = std::max(most, d);
    }
    return most;
  };
  // No turn until 1.1 s, the whole turn from 2.0 s to 3.7 s, none from 4.8 s.
  EXPECT_NEAR(turned(1.1), 0, 1e-9);
  EXPECT_NEAR(turned(4.8), 0, 1e-9);
  EXPECT_GT(turned(2.0), 1.0);
  EXPECT_GT(turned(3.7), 1.0);

  // The same rule aims side 0's child, turned by pi, along +y.
  auto zero_ahead = child_capsules(std::vector{cast_at(0, 2.0, {0, 10})}, 0);
  ContactPlacement p = child_contact_placement(0);
  auto& sling = pel::data::child_clip("sling");
  auto s = pel::data::contact::sample(sling, 2.0);
  auto c0 = s.capsule(0);
  EXPECT_NEAR(zero_ahead[0].a[0], -c0.a[0] * p.k + p.base[0], 1e-9);
  EXPECT_NEAR(zero_ahead[0].a[1], -c0.a[1] * p.k + p.base[1], 1e-9);
}

TEST(ChildContact, RaysHitCapsulesFromOutsideAndInsideButNotBelowTheFloorMark) {
  PlacedCapsule c{{0, 0, 1}, {0, 0, 3}, 0.5};
  // From the side at the height of the segment's middle.
  auto hit = ray_capsule_hit({-5, 0, 2}, {1, 0, 0}, c);
  ASSERT_TRUE(hit);
  EXPECT_NEAR(hit->t, 4.5, 1e-9);
  EXPECT_NEAR(hit->point[0], -0.5f, 1e-6f);
  EXPECT_NEAR(hit->height, 2, 1e-9);
  // Wide of it, and pointing away.
  EXPECT_FALSE(ray_capsule_hit({-5, 1, 2}, {1, 0, 0}, c));
  EXPECT_FALSE(ray_capsule_hit({-5, 0, 2}, {-1, 0, 0}, c));
  // Starting inside the radius: the entry lies behind, t < 0, still a hit.
  auto inside = ray_capsule_hit({-0.2f, 0, 2}, {1, 0, 0}, c);
  ASSERT_TRUE(inside);
  EXPECT_LT(inside->t, 0);

  // Under the table top (height below 0.05) the child is hidden: a ray
  // through its hips meets a capsule, but the child gives no contact.
  ContactPlacement p = child_contact_placement(1);
  const float hips = static_cast<float>(p.base[2] + 0.3 * p.k);
  ASSERT_LT(hips, 0.05f);
  bool touches = false;
  for (const PlacedCapsule& capsule : child_capsules({}, 1))
    touches = touches || ray_capsule_hit({30, static_cast<float>(p.base[1]), hips}, {-1, 0, 0}, capsule);
  EXPECT_TRUE(touches);
  EXPECT_FALSE(child_contact_capsules({}, 1, {30, static_cast<float>(p.base[1]), hips}, {-1, 0, 0}));
}

TEST(ChildContact, ChildContactTakesTheNearestHitAboveTheMark) {
  // A ray across side 1's child at the height of its head, from its left.
  ContactPlacement p = child_contact_placement(1);
  const float chest = static_cast<float>(p.base[2] + 0.8 * p.k);
  auto hit = child_contact_capsules({}, 1, {30, static_cast<float>(p.base[1]), chest}, {-1, 0, 0});
  ASSERT_TRUE(hit);
  EXPECT_GT(hit->point[0], 0.0f);
  EXPECT_LT(hit->point[0], 0.2f * static_cast<float>(p.k));
  EXPECT_NEAR(hit->height, chest, 1e-3);
  // The same ray well above the child's head meets nothing.
  EXPECT_FALSE(child_contact_capsules({}, 1, {30, static_cast<float>(p.base[1]), chest + 30}, {-1, 0, 0}));
}

TEST(ChildContact, BoxSlabsTakeTheNearestEntryAndSkipParallelMissesAndStartsInside) {
  const Box near{1, -1, -1, 2, 1, 1}, far{5, -1, -1, 6, 1, 1}, around{-1, -1, -1, 1, 1, 1};
  std::array<Box, 2> two{far, near};
  auto hit = segment_box_slab({0, 0, 0}, {1, 0, 0}, std::span<const Box>(two));
  ASSERT_TRUE(hit);
  EXPECT_DOUBLE_EQ(hit->t, 1);
  EXPECT_EQ(hit->centre, (Point3{1.5f, 0, 0}));
  // A nearer previous best stays.
  auto kept = segment_box_slab({0, 0, 0}, {1, 0, 0}, std::span<const Box>(two), BoxHit{0.5, {9, 9, 9}});
  EXPECT_DOUBLE_EQ(kept->t, 0.5);
  // Parallel to the y faces and outside the box's y slab: a miss.
  EXPECT_FALSE(box_entry(near, {0, 3, 0}, {1, 0, 0}));
  // Starting inside: its entry is at 0, not a hit.
  EXPECT_FALSE(box_entry(around, {0, 0, 0}, {1, 0, 0}));
  EXPECT_FALSE(segment_box_slab({0, 0, 0}, {1, 0, 0}, std::span<const Box>(&around, 1)));
}
