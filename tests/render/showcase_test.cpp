// The showcase's turntable framing: eye, fit, zoom and viewport.
#include "render/showcase.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace pel::render {
namespace {

// Multiplies a column-major 4x4 matrix, where row r of column c sits at m[4c + r], by the point
// with w = 1, and returns the clip coordinates before the perspective divide.
std::array<float, 4> clip_of(const Mat4f& m, const Vec3& p) {
  std::array<float, 4> c{};
  for (int r = 0; r < 4; ++r) c[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  return c;
}

ShowcaseView view_of(float yaw, float pitch, float zoom) {
  ShowcaseView v;
  v.yaw = yaw;
  v.pitch = pitch;
  v.zoom = zoom;
  v.preview = {20, 192, 500, 250};
  v.unit = 1;
  return v;
}

constexpr ShowcaseBox BOX{{1, 2, 3}, {0.5f, 0.4f, 1.2f}};

TEST(ShowcaseFrame, EyeOnTheTurntableAndTheBoxFilled) {
  for (float yaw : {0.5f, 2.65f, -1.0f}) {
    for (float pitch : {-0.12f, 0.28f, 1.2f}) {
      ShowcaseFrame f = frame_showcase(BOX, view_of(yaw, pitch, 1), {0, 0, 540, 960});
      // r is the length of BOX's half-extents, sqrt(1.85) ≈ 1.36, so the eye should sit about 10.9
      // from the centre (1, 2, 3).
      const float r = std::sqrt(0.25f + 0.16f + 1.44f);
      Vec3 d{f.eye[0] - 1, f.eye[1] - 2, f.eye[2] - 3};
      EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), 8 * r, 1e-4);
      // Pitch lifts the eye along z, and yaw turns it about z, so the x offset is
      // cos(pitch)·sin(yaw) of the distance.
      EXPECT_NEAR(d[2], 8 * r * std::sin(pitch), 1e-4);
      EXPECT_NEAR(d[0], 8 * r * std::cos(pitch) * std::sin(yaw), 1e-4);
      // Every corner inside the picture with the margin left over, in front of the eye.
      float widest = 0;
      for (float sx : {-1.0f, 1.0f})
        for (float sy : {-1.0f, 1.0f})
          for (float sz : {-1.0f, 1.0f}) {
            auto c = clip_of(f.view_proj, {1 + sx * 0.5f, 2 + sy * 0.4f, 3 + sz * 1.2f});
            widest = std::max({widest, std::fabs(c[0] / c[3]), std::fabs(c[1] / c[3])});
            // A depth z/w strictly between 0 and 1 puts each corner between the near and far
            // planes.
            EXPECT_GT(c[2] / c[3], 0);
            EXPECT_LT(c[2] / c[3], 1);
          }
      // The corner reaching farthest in x or y lands at 1/1.08 ≈ 0.926 in normalised coordinates,
      // which is an 8% margin whichever axis binds.
      EXPECT_NEAR(widest, 1 / 1.08f, 1e-4) << yaw << " " << pitch;
    }
  }
}

TEST(ShowcaseFrame, ZoomScalesTheHalfHeight) {
  ShowcaseFrame one = frame_showcase(BOX, view_of(0.5f, 0.28f, 1), {0, 0, 540, 960});
  ShowcaseFrame close = frame_showcase(BOX, view_of(0.5f, 0.28f, 2.4f), {0, 0, 540, 960});
  ShowcaseFrame far = frame_showcase(BOX, view_of(0.5f, 0.28f, 0.7f), {0, 0, 540, 960});
  // Half-height is inversely proportional to zoom: 2.4 times the zoom gives 1/2.4 of the height.
  EXPECT_NEAR(close.half_height, one.half_height / 2.4f, 1e-5);
  EXPECT_GT(far.half_height, one.half_height);
  // A point-sized box still frames something.
  ShowcaseFrame dot = frame_showcase({{0, 0, 0}, {0, 0, 0}}, view_of(0.5f, 0.28f, 1), {0, 0, 540, 960});
  // A zero-size box falls back to a half-height of 0.01, still widened by the 1.08 margin.
  EXPECT_NEAR(dot.half_height, 0.01f * 1.08f, 1e-6);
}

TEST(ShowcaseFrame, ViewportInsideThePreview) {
  ShowcaseView v = view_of(0.5f, 0.28f, 1);
  v.unit = 2;
  ShowcaseFrame f = frame_showcase(BOX, v, {100, 0, 1080, 1920});
  EXPECT_FLOAT_EQ(f.x, 100 + 20 + 20);
  EXPECT_FLOAT_EQ(f.y, 192 + 4);
  EXPECT_FLOAT_EQ(f.w, 500 - 40);
  EXPECT_FLOAT_EQ(f.h, 250 - 68);
  // A preview shorter than its hint line still gets a pixel.
  v.preview = {10.5f, 20.25f, 10, 30};
  f = frame_showcase(BOX, v, {0, 0, 540, 960});
  Viewport vp = showcase_viewport(f);
  // With unit 2 still set, 10.5 + 20 = 30.5 becomes 30 and 20.25 + 4 becomes 24. Width 10 − 40 and
  // height 30 − 68 go negative and clamp to 1.
  EXPECT_EQ(vp.x, 30);
  EXPECT_EQ(vp.y, 24);
  EXPECT_EQ(vp.width, 1U);
  EXPECT_EQ(vp.height, 1U);
}

TEST(ShowcaseSubjectText, VariantAndPayload) {
  // Each subject prints its alternative's name, then its payload in parentheses; Gate has no
  // payload and prints bare.
  EXPECT_EQ(to_string(showcase::Tower{data::TowerKind::Cannon}), "Tower(Cannon)");
  EXPECT_EQ(to_string(showcase::Branch{data::TowerKind::Glue, 3}), "Branch(Glue, 3)");
  EXPECT_EQ(to_string(showcase::GuardBranch{2}), "GuardBranch(2)");
  EXPECT_EQ(to_string(showcase::Unit{data::UnitKind::Helicopter}), "Unit(Helicopter)");
  EXPECT_EQ(to_string(showcase::Child{true}), "Child(true)");
  EXPECT_EQ(to_string(showcase::Gate{}), "Gate");
}

}  // namespace
}  // namespace pel::render
