#include <gtest/gtest.h>

#include <cstring>

#include "ui/hud_layout.hpp"

using namespace pel::ui;

namespace {
constexpr float WIDE_W = 1080.0f;  // unit 2
constexpr float U = 2.0f;
bool same(const HudLayout& a, const HudLayout& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

TEST(HudLayout, DefaultsScaleWithWidth) {
  HudLayout l = HudLayout::for_width(WIDE_W);
  EXPECT_EQ(l.bar.w, WIDE_W - 16 * U);
  EXPECT_EQ(l.corner.x, WIDE_W - 72 * U);
  EXPECT_EQ(l.right_x, WIDE_W - 220 * U);
  EXPECT_EQ(l.column_width, 132 * U);
  EXPECT_EQ(l.centre_x, WIDE_W / 2 - 32 * U);
}

TEST(HudLayout, BlockedAreas) {
  const HudLayout base = HudLayout::for_width(WIDE_W);
  {
    // Nothing, or only areas below 160 units: unchanged.
    for (std::vector<PixelRect> blocked : {std::vector<PixelRect>{}, std::vector<PixelRect>{{0, 161 * U, WIDE_W, 50}}}) {
      HudLayout l = base;
      l.avoid_blocked(blocked);
      EXPECT_TRUE(same(l, base));
    }
  }
  {
    // A rectangle over the left column's top 20 units: left rows and wide line drop by its bottom minus 2 units.
    HudLayout l = base;
    const PixelRect r{0, 0, 200 * U, 20 * U};
    l.avoid_blocked(std::span(&r, 1));
    EXPECT_FLOAT_EQ(l.row_y[0], base.row_y[0] + 18 * U);
    EXPECT_FLOAT_EQ(l.row_y[2], base.row_y[2] + 18 * U);
    EXPECT_FLOAT_EQ(l.wide_y, base.wide_y + 18 * U);
    EXPECT_EQ(l.row_y[1], base.row_y[1]);
    EXPECT_GE(l.bar.h, base.bar.h);
  }
  {
    // A notch at the top centre: the centre element moves into the widest gap.
    HudLayout l = base;
    const PixelRect notch{200 * U, 0, 140 * U, 40 * U};
    l.avoid_blocked(std::span(&notch, 1));
    auto gap = widest_gap(10 * U, 26 * U, base.left_x + base.column_width + 8 * U, base.right_x - 8 * U,
                          std::span(&notch, 1), 8 * U, 72 * U);
    ASSERT_FALSE(gap);  // the span between the columns is too narrow beside this notch
    EXPECT_FLOAT_EQ(l.centre_y, 24 * U + 40 * U);
    EXPECT_FLOAT_EQ(l.centre_bar.y, l.centre_y + 4 * U);
    EXPECT_GE(l.bar.y + l.bar.h, l.centre_bar.y + l.centre_bar.h + 10 * U - 1e-3f);
  }
  {
    // A small notch leaves room: the centre element sits 36 units right of
    // the widest gap's left edge (164..242 beats 288..312).
    HudLayout l = base;
    const PixelRect notch{250 * U, 0, 30 * U, 30 * U};
    l.avoid_blocked(std::span(&notch, 1));
    EXPECT_FLOAT_EQ(l.centre_x, 164 * U + 36 * U);
    EXPECT_EQ(l.centre_y, base.centre_y);
  }
  {
    // A corner cut-out over the corner control pushes it below.
    HudLayout l = base;
    const PixelRect corner{WIDE_W - 60 * U, 0, 60 * U, 30 * U};
    l.avoid_blocked(std::span(&corner, 1));
    EXPECT_FLOAT_EQ(l.corner.y, 38 * U);
  }
}

// The same obstacle in layout units moves the parts by the same units at every width.
TEST(HudLayout, ScalesWithThePlayWidth) {
  for (float width : {360.0f, 540.0f, 1080.0f, 1440.0f}) {
    const float u = width / 540.0f;
    HudLayout base = HudLayout::for_width(width), l = base;
    const PixelRect blocked[] = {{0, 0, 200 * u, 20 * u}, {width - 60 * u, 0, 60 * u, 30 * u}};
    l.avoid_blocked(blocked);
    EXPECT_NEAR(l.row_y[0] - base.row_y[0], 18 * u, 1e-3f) << width;
    EXPECT_NEAR(l.corner.y, 38 * u, 1e-3f) << width;
    EXPECT_NEAR(l.row_y[1], base.row_y[1], 1e-3f) << width;
  }
}

TEST(HudLayout, WidestGap) {
  const PixelRect rects[] = {{100, 0, 100, 10}};
  // [0, 300] minus [90, 210]: two gaps of 90; the right one wins.
  auto g = widest_gap(0, 10, 0, 300, rects, 10, 20);
  ASSERT_TRUE(g);
  EXPECT_EQ(g->x, 210.0f);
  EXPECT_EQ(g->width, 90.0f);
  EXPECT_FALSE(widest_gap(0, 10, 0, 300, rects, 10, 100));
  // A rectangle outside the band changes nothing.
  auto whole = widest_gap(20, 10, 0, 300, rects, 10, 20);
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->width, 300.0f);
}
