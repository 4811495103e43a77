// The play area, its cut-outs, the battle band and the HUD strip.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string_view>

#include "app/layout.hpp"

namespace pel::app {
namespace {

// Builds a layout with the scale argument at 1.0; the aspect text and cut-out kind stay unset
// unless a case passes them.
ScreenLayout window(std::uint32_t w, std::uint32_t h, std::optional<std::string_view> aspect = std::nullopt,
                    std::optional<std::string_view> cutout = std::nullopt) {
  return ScreenLayout::from_window(w, h, 1.0, aspect, cutout);
}

// One window size and what the layout must derive from it: play-area width, its left offset, the
// unit (play width over 540) and orientation.
struct PlayCase {
  std::uint32_t w, h;
  std::uint32_t play, left;
  float unit;
  bool landscape;
};

// In 1920x1080 the play area is 608 wide and centred, so (1920 − 608) / 2 = 656 is left of it, and
// the unit is 608/540. A 0x0 window still yields a play width of 1 and counts as landscape.
TEST(Layout, PlayAreaTable) {
  const PlayCase cases[] = {
      {1080, 1920, 1080, 0, 2.0F, false},
      {1920, 1080, 608, 656, 608.0F / 540.0F, true},
      {400, 1000, 400, 0, 400.0F / 540.0F, false},
      {540, 960, 540, 0, 1.0F, false},
      {0, 0, 1, 0, 1.0F / 540.0F, true},
  };
  for (const PlayCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h);
    ScreenLayout l = window(c.w, c.h);
    EXPECT_EQ(l.play_width(), c.play);
    EXPECT_EQ(l.left_offset(), c.left);
    EXPECT_FLOAT_EQ(l.unit(), c.unit);
    EXPECT_EQ(l.landscape, c.landscape);
    EXPECT_TRUE(l.cutouts.empty());
  }
}

TEST(Layout, TestAspect) {
  struct Case {
    const char* text;
    std::optional<float> aspect;
  };
  // Out-of-range values, NaN, inf, trailing text and empty text give no override; only 0.35 and
  // 0.5625 here are kept.
  const Case cases[] = {{"0.3", std::nullopt},  {"0.6", std::nullopt}, {"0.35", 0.35F},
                        {"0.5625", 0.5625F},    {"NaN", std::nullopt}, {"inf", std::nullopt},
                        {"0.4x", std::nullopt}, {"", std::nullopt}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(window(540, 960, c.text).aspect_override, c.aspect);
  }
  // With the 0.4 override a 1000x1000 window plays 1000 × 0.4 = 400 wide.
  EXPECT_EQ(window(1000, 1000, "0.4").play_width(), 400u);
}

TEST(Layout, TestCutouts) {
  struct Case {
    const char* kind;
    Rect rect;
  };
  // An empty kind gives the same rectangle as "notch".
  const Case cases[] = {{"left", {36, 0, 42, 68}}, {"wide", {166, 0, 208, 68}}, {"notch", {254, 0, 32, 68}},
                        {"", {254, 0, 32, 68}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ScreenLayout l = window(540, 960, std::nullopt, c.kind);
    ASSERT_EQ(l.cutouts.size(), 1u);
    EXPECT_EQ(l.cutouts[0], c.rect);
  }
  // In a wide window the cut-out sits in the play area: 36u + L.
  ScreenLayout wide = window(1920, 1080, std::nullopt, "left");
  float u = 608.0F / 540.0F;
  // Cut-out coordinates scale by the unit, then shift right by the 656-pixel left offset.
  EXPECT_FLOAT_EQ(wide.cutouts[0].x, 36 * u + 656);
  EXPECT_FLOAT_EQ(wide.cutouts[0].h, 68 * u);
  // It stays where it was made.
  wide.resize(1080, 1920);
  EXPECT_FLOAT_EQ(wide.cutouts[0].x, 36 * u + 656);
}

TEST(Layout, CutoutsInPlayArea) {
  // Cut-outs wholly outside x 656..1264 are dropped; overlapping ones shift by −656, so one
  // straddling the left edge keeps a negative x (640 → −16).
  Rect area{656, 0, 608, 1080};
  std::vector<Rect> cutouts{{10, 0, 40, 40}, {640, 0, 40, 40}, {700, 10, 20, 20}, {1300, 0, 5, 5}};
  std::vector<Rect> in = cutouts_in_play_area(cutouts, area);
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0], (Rect{-16, 0, 40, 40}));
  EXPECT_EQ(in[1], (Rect{44, 10, 20, 20}));
}

TEST(Layout, BattleBandAndHudStripWithoutCutouts) {
  ScreenLayout l = window(540, 960);
  auto band = l.battle_band();
  EXPECT_FLOAT_EQ(band[0], 98);
  EXPECT_FLOAT_EQ(band[1], 856);
  EXPECT_EQ(l.hud_strip(), (Rect{12, 805, 430, 36}));
  ScreenLayout big = window(1080, 1920);
  // At twice the size the band doubles too, 98..856 becoming 196..1712.
  EXPECT_EQ(big.battle_band(), (std::array<float, 2>{196, 1712}));
}

TEST(Layout, BottomCutoutsRaiseTheBandOnlyInTheirZone) {
  ScreenLayout l = window(540, 960);
  struct Case {
    Rect cutout;
    float bottom;
  };
  // A cut-out at y 900 lifts the band bottom by 960 − 6 − 900 = 54, to 802; the others leave it at
  // 856.
  const Case cases[] = {
      {{200, 400, 40, 40}, 856},  // upper half
      {{200, 900, 40, 40}, 856 - (960 - 6 - 900.0F)},
      {{0, 900, 10, 40}, 856},      // left of the zone
      {{200, 950, 40, 40}, 856},    // below the zone
      {{200, 820, 40, 40}, 856},    // ends above the zone
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cutout.y);
    l.cutouts = {c.cutout};
    EXPECT_FLOAT_EQ(l.battle_band()[1], c.bottom);
    // The HUD strip moves up by the same amount the band bottom rises.
    EXPECT_FLOAT_EQ(l.hud_strip().y, 805 - (856 - c.bottom));
  }
}

TEST(Layout, TopBarMovedClearOfACutoutLowersTheTop) {
  ScreenLayout l = window(540, 960, std::nullopt, "wide");
  // Stands in for the top-bar hook: the plain bar pushed below the bottom of every blocked
  // rectangle.
  auto below_blocked = [](float p, std::span<const Rect> blocked) {
    Rect bar = plain_top_bar(p, blocked);
    for (const Rect& b : blocked) bar.y = std::max(bar.y, b.y + b.h);
    return bar;
  };
  // Under the 68-high "wide" cut-out the band starts 8 below the moved bar.
  EXPECT_FLOAT_EQ(l.battle_band(below_blocked)[0], 68 + 78 + 8);
  // The HUD's own grid makes room for the notch too: the band starts lower.
  Rect bar = hud_top_bar(540, l.play_cutouts());
  // The default band top follows the HUD bar under cut-outs but never rises above the cut-out-free
  // 98.
  EXPECT_FLOAT_EQ(l.battle_band()[0], std::max(bar.y + bar.h + 8, 98.0F));
  EXPECT_GT(l.battle_band()[0], 98);
  // Without cut-outs the HUD's bar is the plain grid's.
  EXPECT_EQ(hud_top_bar(540, {}), plain_top_bar(540, {}));
  EXPECT_EQ(hud_top_bar(1080, {}), plain_top_bar(1080, {}));
}

TEST(Layout, PointerToPlayArea) {
  ScreenLayout l = window(1920, 1080);
  // The play area maps x 656..1264 to −1..1 and y 0..1080 to 1..−1.
  auto p = l.to_play(656, 0);
  EXPECT_FLOAT_EQ(p[0], -1);
  EXPECT_FLOAT_EQ(p[1], 1);
  p = l.to_play(656 + 608, 1080);
  EXPECT_FLOAT_EQ(p[0], 1);
  EXPECT_FLOAT_EQ(p[1], -1);
  EXPECT_LT(l.to_play(10, 540)[0], -1);
  EXPECT_FALSE(l.in_play_area(10, 540));
  EXPECT_TRUE(l.in_play_area(656, 0));
  // The right edge itself is outside the play area.
  EXPECT_FALSE(l.in_play_area(656 + 608, 0));
}

TEST(Layout, ResizeToZeroChangesNothing) {
  ScreenLayout l = window(540, 960);
  l.resize(0, 0);
  EXPECT_EQ(l.width, 540u);
  // A 960x540 resize turns landscape with a 304-wide play area.
  l.resize(960, 540);
  EXPECT_TRUE(l.landscape);
  EXPECT_EQ(l.play_width(), 304u);
}

}  // namespace
}  // namespace pel::app
