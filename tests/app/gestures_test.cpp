// Tap, pan and pinch recognition with the clock stepped by hand.
#include "app/gestures.hpp"

#include <gtest/gtest.h>

#include <chrono>

#include "portrait_screen.hpp"

namespace pel::app {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using Clock = Gestures::Clock;

using pel::testing::H;
using pel::testing::W;
constexpr float A = W / H;

// Play-area coordinates of a pixel offset from the centre (x right, y down).
Vec2 px(float dx, float dy) { return from_play_pixels({W / 2 + dx, H / 2 + dy}, W, H); }

const Clock::time_point T0{};

struct TapCase {
  const char* name;
  Clock::duration held;
  float travel_px;  // out along x, then back
  bool taps;
};

class TapThresholds : public ::testing::TestWithParam<TapCase> {};

TEST_P(TapThresholds, HeldAndTravelled) {
  const TapCase& c = GetParam();
  Gestures g;
  EXPECT_TRUE(g.touch_down(3, px(0, 0), false, T0));
  GestureResult out = g.touch_move(3, px(c.travel_px, 0), A, H, T0 + milliseconds(5));
  GestureResult back = g.touch_move(3, px(0, 0), A, H, T0 + milliseconds(10));
  GestureResult up = g.touch_up(3, false, T0 + c.held);
  if (c.taps) {
    EXPECT_EQ(out.kind, GestureResult::NOTHING);
    EXPECT_EQ(back.kind, GestureResult::NOTHING);
    ASSERT_EQ(up.kind, GestureResult::TAP);
    EXPECT_NEAR(up.delta[0], 0, 1e-5);
    EXPECT_NEAR(up.delta[1], 0, 1e-5);
  } else {
    EXPECT_EQ(up.kind, GestureResult::NOTHING);
  }
  EXPECT_TRUE(g.touches.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Gestures, TapThresholds,
    ::testing::Values(TapCase{"held_450ms", milliseconds(450), 0, true},
                      // 450.9 ms counts as 450 whole milliseconds
                      TapCase{"held_450_9ms", microseconds(450'900), 0, true},
                      TapCase{"held_451ms", milliseconds(451), 0, false},
                      TapCase{"moved_7_9px", milliseconds(100), 7.9F, true},
                      TapCase{"moved_8px", milliseconds(100), 8.0F, false}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Gestures, EightPixelsPansAndEveryLaterMoveStepsOn) {
  Gestures g;
  g.touch_down(-1, px(0, 0), false, T0);
  GestureResult first = g.touch_move(-1, px(8, 0), A, H, T0);
  ASSERT_EQ(first.kind, GestureResult::PAN);
  EXPECT_FALSE(first.two_fingers);
  EXPECT_NEAR(first.delta[0], 16.0F / W, 1e-5);
  EXPECT_FLOAT_EQ(first.zoom, 1);
  // Back inside the 8 pixels it still pans: the touch has moved.
  GestureResult second = g.touch_move(-1, px(2, 0), A, H, T0);
  ASSERT_EQ(second.kind, GestureResult::PAN);
  EXPECT_NEAR(second.delta[0], -12.0F / W, 1e-5);
  EXPECT_NEAR(second.anchor[0], px(2, 0)[0], 1e-6);
}

TEST(Gestures, ConsumedTouchNeitherTapsNorPans) {
  Gestures g;
  g.touch_down(1, px(0, 0), true, T0);
  EXPECT_EQ(g.touch_move(1, px(40, 0), A, H, T0).kind, GestureResult::NOTHING);
  EXPECT_EQ(g.touch_up(1, false, T0).kind, GestureResult::NOTHING);
}

TEST(Gestures, CancelNeverTaps) {
  Gestures g;
  g.touch_down(1, px(0, 0), false, T0);
  EXPECT_EQ(g.touch_up(1, true, T0).kind, GestureResult::NOTHING);
  EXPECT_EQ(g.touch_up(1, false, T0).kind, GestureResult::NOTHING);  // gone already
}

TEST(Gestures, SecondFingerSpoilsBothTaps) {
  for (std::int64_t lifted : {1, 2}) {
    Gestures g;
    EXPECT_TRUE(g.touch_down(1, px(0, 0), false, T0));
    EXPECT_FALSE(g.touch_down(2, px(50, 0), false, T0));
    EXPECT_EQ(g.touch_up(lifted, false, T0 + milliseconds(10)).kind, GestureResult::NOTHING);
    EXPECT_EQ(g.touch_up(3 - lifted, false, T0 + milliseconds(20)).kind, GestureResult::NOTHING);
  }
}

TEST(Gestures, SamePointerPressedAgainReplacesItsTouch) {
  Gestures g;
  g.touch_down(4, px(0, 0), false, T0);
  EXPECT_TRUE(g.touch_down(4, px(10, 0), false, T0));
  EXPECT_EQ(g.touches.size(), 1U);
}

// Two fingers 100 px apart on a horizontal line.
Gestures two_fingers() {
  Gestures g;
  g.touch_down(1, px(-50, 0), false, T0);
  g.touch_down(2, px(50, 0), false, T0);
  return g;
}

TEST(Gestures, FingersApartBecomePinch) {
  Gestures g = two_fingers();
  // Each finger outwards by 6 px: together 12 px apart more, the centre still.
  EXPECT_EQ(g.touch_move(1, px(-56, 0), A, H, T0 + milliseconds(5)).kind, GestureResult::NOTHING);
  GestureResult r = g.touch_move(2, px(56, 0), A, H, T0 + milliseconds(10));
  ASSERT_EQ(r.kind, GestureResult::PAN);
  EXPECT_TRUE(r.two_fingers);
  EXPECT_EQ(g.pinch.mode, PinchState::PINCH);
  EXPECT_NEAR(r.zoom, 112.0F / 100.0F, 1e-4);
  EXPECT_FLOAT_EQ(r.delta[0], 0);
  EXPECT_NEAR(r.anchor[0], 0, 1e-6);
  // A pinch stays a pinch, step by step.
  GestureResult next = g.touch_move(1, px(-62, 0), A, H, T0 + milliseconds(15));
  EXPECT_NEAR(next.zoom, 118.0F / 112.0F, 1e-4);
}

TEST(Gestures, ParallelFingersBecomeDragWithoutWaiting) {
  Gestures g = two_fingers();
  EXPECT_EQ(g.touch_move(1, px(-50, 2.5F), A, H, T0).kind, GestureResult::NOTHING);
  // Both have travelled 2.5 px (> 0.3 x 8) the same way: drag at once.
  GestureResult r = g.touch_move(2, px(50, 2.5F), A, H, T0);
  ASSERT_EQ(r.kind, GestureResult::PAN);
  EXPECT_EQ(g.pinch.mode, PinchState::DRAG);
  EXPECT_FLOAT_EQ(r.zoom, 1);
  EXPECT_TRUE(r.two_fingers);
  EXPECT_NEAR(r.delta[1], -5.0F / H, 1e-5);  // the centre moved 2.5 px down
  GestureResult next = g.touch_move(1, px(-50, 12.5F), A, H, T0);
  EXPECT_NEAR(next.delta[1], -10.0F / H, 1e-5);
}

TEST(Gestures, OneFingerSlideWaitsThenDrags) {
  Gestures g = two_fingers();
  // Only one finger travels: the gesture waits 40 ms for the other.
  EXPECT_EQ(g.touch_move(1, px(-50, 3), A, H, T0).kind, GestureResult::NOTHING);
  EXPECT_EQ(g.touch_move(1, px(-50, 6), A, H, T0 + milliseconds(39)).kind, GestureResult::NOTHING);
  GestureResult r = g.touch_move(1, px(-50, 20), A, H, T0 + milliseconds(40));
  ASSERT_EQ(r.kind, GestureResult::PAN);
  // Sideways 20 px: distance grows ~2 px, the centre travels 10 px: a drag.
  EXPECT_EQ(g.pinch.mode, PinchState::DRAG);
}

TEST(Gestures, ThirdFingerTakesNoPart) {
  Gestures g = two_fingers();
  g.touch_down(7, px(0, 100), false, T0);
  EXPECT_EQ(g.touch_move(7, px(0, 200), A, H, T0 + milliseconds(100)).kind, GestureResult::NOTHING);
}

TEST(Gestures, MouseSortsAfterFingers) {
  Gestures g;
  g.touch_down(-1, px(0, 0), false, T0);
  g.touch_down(1, px(-50, 0), false, T0);
  g.touch_down(2, px(50, 0), false, T0);
  // Fingers 1 and 2 make the pair; the mouse is third.
  EXPECT_EQ(g.touch_move(-1, px(0, 50), A, H, T0 + milliseconds(100)).kind, GestureResult::NOTHING);
}

TEST(CampaignMapArea, LeavesTitleAndCardClear) {
  Rect area = campaign_map_area(540, 960, {});
  EXPECT_FLOAT_EQ(area.x, 20);  // 8 + 12
  EXPECT_FLOAT_EQ(area.w, 500);
  EXPECT_FLOAT_EQ(area.y, 8 + 12 + 90);
  EXPECT_FLOAT_EQ(area.h, 944 - 24 - 248);
  // A notch at the top pushes the area down; one at half height is a bottom one.
  Rect notch{200, 0, 140, 40};
  Rect low{0, 480, 540, 20};
  std::vector<Rect> cuts{notch, low};
  Rect cut = campaign_map_area(540, 960, cuts);
  EXPECT_FLOAT_EQ(cut.y, 48 + 12 + 90);
  EXPECT_FLOAT_EQ(cut.h, std::max(1.0F, (472.0F - 48.0F) - 24 - 248));
  // Far too short a screen still gives a positive height.
  EXPECT_GE(campaign_map_area(540, 200, {}).h, 1.0F);
}

TEST(PlayPixels, RoundTrip) {
  Vec2 p{0.25F, -0.5F};
  Vec2 pix = to_play_pixels(p, W, H);
  EXPECT_FLOAT_EQ(pix[0], 337.5F);
  EXPECT_FLOAT_EQ(pix[1], 720);
  Vec2 back = from_play_pixels(pix, W, H);
  EXPECT_FLOAT_EQ(back[0], p[0]);
  EXPECT_FLOAT_EQ(back[1], p[1]);
}

}  // namespace
}  // namespace pel::app
