#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "data/room_layout.hpp"
#include "render/camera.hpp"

using namespace pel::render;

namespace {

// The start-up camera: play width and window height, then the window aspect.
Camera make_camera(float play_w, float win_w, float win_h) {
  Camera c(play_w, win_h);
  c.window_aspect = std::max(win_w / win_h, c.aspect);
  c.refit();
  return c;
}

}  // namespace

TEST(Camera, FitsTheFieldOnANineBySixteenWindow) {
  Camera c = make_camera(540, 540, 960);
  auto [zoom, pan] = c.fit_field();
  EXPECT_NEAR(zoom, 1.957f, 0.001f);
  EXPECT_NEAR(pan[0], 0.0f, 1e-4f);
  EXPECT_NEAR(pan[1], -2.95f, 0.01f);
}

TEST(Camera, AWiderWindowFitsWithLessZoom) {
  Camera c = make_camera(540, 960, 960);
  EXPECT_FLOAT_EQ(c.window_aspect, 1.0f);
  EXPECT_NEAR(c.fit_field().first, 1.78f, 0.005f);
}

TEST(Camera, IntroHoldsTheRoomForASecondAndReachesTheFieldAtSix) {
  Camera c = make_camera(540, 540, 960);
  c.start_intro();
  auto [fz, fp] = c.fit_field();
  // Steps of 1/16 s add up exactly.
  const float dt = 0.0625f;
  const float start = c.zoom;
  EXPECT_EQ(start, c.fill_zoom());
  EXPECT_LT(start, fz);
  for (int i = 0; i < 16; ++i) c.update(dt);  // 1.0 s
  EXPECT_FLOAT_EQ(c.zoom, start);
  EXPECT_TRUE(c.intro_seconds.has_value());
  EXPECT_NE(c.report_json().find("\"intro_seconds\":1.0"), std::string::npos) << c.report_json();
  for (int i = 0; i < 40; ++i) c.update(dt);  // 3.5 s
  EXPECT_GT(c.zoom, start);
  EXPECT_LT(c.zoom, fz);
  for (int i = 0; i < 39; ++i) c.update(dt);  // 5.9375 s
  EXPECT_TRUE(c.intro_seconds.has_value());
  c.update(dt);  // 6.0 s
  EXPECT_FALSE(c.intro_seconds.has_value());
  EXPECT_NEAR(c.zoom, fz, 1e-5f);
  EXPECT_NEAR(c.pan[1], fp[1], 1e-4f);
  EXPECT_NE(c.report_json().find("\"intro_seconds\":null"), std::string::npos);
}

// The start's home view: the field fit at once, where an intro ends.
TEST(Camera, ShowFieldIsWhereTheIntroEnds) {
  Camera shown = make_camera(540, 540, 960);
  shown.start_intro();
  shown.show_field();
  EXPECT_FALSE(shown.intro_seconds.has_value());
  Camera after = make_camera(540, 540, 960);
  after.start_intro();
  for (int i = 0; i < 70 && after.intro_seconds; ++i) after.update(0.1f);
  ASSERT_FALSE(after.intro_seconds.has_value());
  EXPECT_NEAR(shown.zoom, after.zoom, 1e-5f);
  EXPECT_EQ(shown.zoom_target, shown.zoom);
  EXPECT_NEAR(shown.pan[1], after.pan[1], 1e-4f);
  EXPECT_EQ(shown.pan_target, shown.pan);
  // It stays there: nothing left to ease towards.
  const float zoom = shown.zoom;
  shown.update(0.1f);
  EXPECT_EQ(shown.zoom, zoom);
}

// The return to the menu starts from the view last seen and eases to the
// home screen's field fit, never through the whole room on the way (unless
// the player was looking at it); a view turned for side 1 lands at once.
TEST(Camera, ReturnHomeEasesFromTheLastViewToTheFieldFit) {
  Camera home = make_camera(540, 540, 960);
  home.show_field();
  struct Case {
    const char* name;
    float zoom_factor;  // a pinch before leaving (1: none)
    int side;
  };
  for (const Case& c : {Case{"at the field fit", 1.0f, 0}, Case{"zoomed in", 2.5f, 0},
                        Case{"zoomed out to the room", 0.25f, 0}, Case{"from the other end", 1.0f, 1}}) {
    SCOPED_TRACE(c.name);
    Camera cam = make_camera(540, 540, 960);
    if (c.side == 0) {
      cam.show_field();
    } else {
      cam.start_networked(1);
    }
    cam.pan_zoom(0, 0, c.zoom_factor, 0.1f, 0.1f);
    for (int i = 0; i < 40; ++i) cam.update(0.1f);
    const float seen = cam.zoom;
    cam.return_home();
    EXPECT_FALSE(cam.intro_seconds.has_value());
    EXPECT_EQ(cam.yaw, 0.0f);
    if (c.side == 0) {
      EXPECT_EQ(cam.zoom, seen) << "starts from the view last seen";
    } else {
      EXPECT_EQ(cam.zoom, home.zoom);
    }
    float lowest = cam.zoom;
    for (int i = 0; i < 20; ++i) {
      cam.update(0.05f);
      lowest = std::min(lowest, cam.zoom);
    }
    EXPECT_GE(lowest, std::min(seen, home.zoom) - 1e-5f);
    EXPECT_NEAR(cam.zoom, home.zoom, 1e-4f);
    EXPECT_NEAR(cam.pan[0], home.pan[0], 1e-4f);
    EXPECT_NEAR(cam.pan[1], home.pan[1], 1e-4f);
  }
}

TEST(Camera, ALongFrameAdvancesATenthOfASecond) {
  Camera c = make_camera(540, 540, 960);
  c.start_intro();
  c.update(0.5f);
  ASSERT_TRUE(c.intro_seconds.has_value());
  EXPECT_FLOAT_EQ(*c.intro_seconds, 0.1f);
  c.update(-1.0f);
  EXPECT_FLOAT_EQ(*c.intro_seconds, 0.1f);
}

TEST(Camera, PinchFactorsAreClampedAndZoomStaysWithinOneToNine) {
  struct Case {
    float factor;
    float acts_as;
  };
  const Case cases[] = {{10.0f, 4.0f}, {0.1f, 0.25f}, {1.4f, 1.4f}};
  for (const Case& k : cases) {
    Camera a = make_camera(540, 540, 960);
    a.zoom = a.zoom_target = 2.0f;
    a.refit();
    Camera b = a;
    a.pan_zoom(0, 0, k.factor, 0, 0);
    b.pan_zoom(0, 0, k.acts_as, 0, 0);
    EXPECT_FLOAT_EQ(a.zoom_target, b.zoom_target) << k.factor;
  }
  Camera c = make_camera(540, 540, 960);
  for (int i = 0; i < 10; ++i) c.pan_zoom(0, 0, 10.0f, 0.3f, 0.2f);
  EXPECT_FLOAT_EQ(c.zoom_target, 9.0f);
  for (int i = 0; i < 200; ++i) c.update(0.1f);
  EXPECT_FLOAT_EQ(c.zoom, 9.0f);
  for (int i = 0; i < 10; ++i) c.pan_zoom(0, 0, 0.1f, -0.5f, 0.5f);
  EXPECT_FLOAT_EQ(c.zoom_target, 1.0f);
  EXPECT_FLOAT_EQ(c.pan_target[0], 0.0f);
  EXPECT_FLOAT_EQ(c.pan_target[1], 0.0f);
}

TEST(Camera, PanIsClampedByZoomAndIgnoredAtZoomOne) {
  Camera c = make_camera(540, 540, 960);
  c.pan_zoom(0.5f, 0.5f, 1.0f, 0, 0);
  EXPECT_EQ(c.pan, (Vec2{0, 0}));
  EXPECT_EQ(c.pan_target, (Vec2{0, 0}));
  c.zoom = c.zoom_target = 2.0f;
  c.refit();
  for (int i = 0; i < 50; ++i) c.pan_zoom(2.0f, 2.0f, 1.0f, 0, 0);
  const auto& l = pel::data::room_layout();
  EXPECT_LE(std::fabs(c.pan[0]), 0.5f * l.room_half_width / l.metres_per_unit + 1e-4f);
  EXPECT_LE(std::fabs(c.pan[1]), 0.5f * l.room_half_length / l.metres_per_unit + 1e-4f);
  EXPECT_GT(std::fabs(c.pan[0]), 1.0f);
}

TEST(Camera, NonFiniteGesturesAreIgnoredAndEndNoIntro) {
  Camera c = make_camera(540, 540, 960);
  c.start_intro();
  c.pan_zoom(NAN, 0, 1, 0, 0);
  c.pan_zoom(0, 0, INFINITY, 0, 0);
  EXPECT_TRUE(c.intro_seconds.has_value());
  c.pan_zoom(0, 0, 1.4f, 0, 0);
  EXPECT_FALSE(c.intro_seconds.has_value());
}

TEST(Camera, AnchorStaysPutUnderAZoomStep) {
  Camera c = make_camera(540, 540, 960);
  c.zoom = c.zoom_target = 3.0f;
  c.refit();
  Vec3 before = c.ground_point(0.2f, -0.1f);
  c.pan_zoom(0, 0, 1.4f, 0.2f, -0.1f);
  for (int i = 0; i < 300; ++i) c.update(0.1f);
  Vec3 after = c.ground_point(0.2f, -0.1f);
  EXPECT_NEAR(before[0], after[0], 0.05f);
  EXPECT_NEAR(before[1], after[1], 0.05f);
}

TEST(Camera, ProjectAndGroundPointAreInverse) {
  Camera c = make_camera(540, 540, 960);
  c.zoom = 2.0f;
  c.pan = {1.5f, -3.0f};
  c.refit();
  Vec3 g = c.ground_point(0.3f, -0.4f);
  EXPECT_NEAR(g[2], 0.067f, 1e-4f);
  Vec3 p = c.project(g);
  EXPECT_NEAR(p[0], 0.3f, 1e-4f);
  EXPECT_NEAR(p[1], -0.4f, 1e-4f);
  EXPECT_GT(p[2], 0.0f);
  EXPECT_LT(p[2], 1.0f);
  auto [o, d] = c.screen_ray(0.3f, -0.4f);
  float t = (0.067f - o[2]) / d[2];
  EXPECT_NEAR(o[0] + d[0] * t, g[0], 1e-2f);
  EXPECT_NEAR(o[1] + d[1] * t, g[1], 1e-2f);
}

TEST(Camera, SphereJustOutsideTheLeftPlaneByLessThanItsRadiusIsVisible) {
  Camera c = make_camera(540, 540, 960);
  Vec3 left = c.ground_point(-1.0f, 0.0f);
  Vec3 right = c.ground_point(1.0f, 0.0f);
  float dx = right[0] - left[0];
  Vec3 outside{left[0] - 0.01f * dx, left[1], left[2]};
  EXPECT_FALSE(c.sphere_visible(outside, 0.001f));
  EXPECT_TRUE(c.sphere_visible(outside, 0.05f * dx));
  EXPECT_TRUE(c.sphere_visible({0, 0, 0}, 0.1f));
}

TEST(Camera, ListenerDistanceGrowsWithTheViewAndTheOffset) {
  Camera c = make_camera(540, 540, 960);
  Vec3 centre = c.ground_point(0, 0);
  float d0 = c.listener_distance(centre);
  EXPECT_GT(d0, 0.0f);
  EXPECT_GT(c.listener_distance({centre[0] + 10, centre[1], 0}), d0);
  c.zoom = 4;
  c.refit();
  EXPECT_LT(c.listener_distance(c.ground_point(0, 0)), d0);
}

TEST(Camera, ReportKeysInOrder) {
  Camera c = make_camera(540, 540, 960);
  std::string r = c.report_json();
  std::size_t z = r.find("\"zoom\""), p = r.find("\"pan\""), a = r.find("\"angles\""),
              i = r.find("\"intro_seconds\""), f = r.find("\"fixed_pitch\":true");
  ASSERT_NE(f, std::string::npos) << r;
  EXPECT_LT(z, p);
  EXPECT_LT(p, a);
  EXPECT_LT(a, i);
  EXPECT_LT(i, f);
  EXPECT_EQ(r.substr(0, 26), "{\"zoom\":1.0,\"pan\":[0.0,0.0");
}

TEST(Camera, ResizeKeepsTheViewState) {
  Camera c = make_camera(540, 540, 960);
  c.start_intro();
  c.update(0.05f);
  c.zoom = c.zoom_target = 3;
  c.yaw = 1;
  c.resize(0, 0);
  EXPECT_FLOAT_EQ(c.zoom, 3);
  EXPECT_FLOAT_EQ(c.yaw, 1);
  EXPECT_TRUE(c.intro_seconds.has_value());
  EXPECT_FLOAT_EQ(c.aspect, 1.0f);
}

// Where the room reaches in clip units (the play area spans -1..1; a wider
// window's sides lie beyond): the box of its floor, walls and cut-down near
// wall as the camera sees it.
struct Reach {
  float left, right, bottom, top;
};

Reach room_reach(const Camera& c) {
  const pel::data::Layout& l = pel::data::room_layout();
  const float m = l.metres_per_unit;
  Reach r{1e9f, -1e9f, 1e9f, -1e9f};
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f}) {
      float top = ((sy > 0 ? l.wall_height : 0.3f) - l.surface_in_metres) / m;
      for (float z : {-l.surface_in_metres / m, top}) {
        pel::data::Vec4f v =
            pel::data::mat4_mul_vec4(c.view_proj, {sx * l.room_half_width / m, sy * l.room_half_length / m, z, 1.0f});
        r.left = std::min(r.left, v[0] / v[3]);
        r.right = std::max(r.right, v[0] / v[3]);
        r.bottom = std::min(r.bottom, v[1] / v[3]);
        r.top = std::max(r.top, v[1] / v[3]);
      }
    }
  return r;
}

// A match's intro, from its first view to the field fit six seconds later,
// never shows black beside the room: at every step the room reaches past
// the window's four edges, at the portrait sizes, the smallest window
// (whose sides lie beyond the play area's) and windows wide enough that
// their sides, not the height, ask the most of the start. The start is the
// least zoom that does it, short of the field fit.
TEST(Camera, TheIntroShowsTheRoomToEveryEdgeOfTheWindow) {
  struct Size {
    float play_w, win_w, win_h;
  };
  for (Size s : {Size{540, 540, 960}, Size{270, 320, 480}, Size{720, 720, 1280}, Size{540, 800, 960},
                 Size{506.25f, 900, 900}}) {
    SCOPED_TRACE(std::to_string(s.win_w) + "x" + std::to_string(s.win_h));
    Camera c = make_camera(s.play_w, s.win_w, s.win_h);
    const float side = s.win_w / s.play_w;  // the window's side in clip units
    c.start_intro();
    EXPECT_GT(c.zoom, 1.0f);
    EXPECT_LT(c.zoom, c.fit_field().first);
    // The first view is the least that covers: a little less leaves a band.
    {
      Camera less = c;
      less.zoom *= 0.97f;
      less.refit();
      Reach r = room_reach(less);
      EXPECT_TRUE(r.left > -side || r.right < side || r.bottom > -1.0f || r.top < 1.0f) << "not the least zoom";
    }
    for (int step = 0; c.intro_seconds && step < 200; ++step) {
      Reach r = room_reach(c);
      SCOPED_TRACE("intro at " + std::to_string(*c.intro_seconds) + " s, zoom " + std::to_string(c.zoom));
      EXPECT_LE(r.left, -side);
      EXPECT_GE(r.right, side);
      EXPECT_LE(r.bottom, -1.0f);
      EXPECT_GE(r.top, 1.0f);
      if (::testing::Test::HasFailure()) return;
      c.update(1.0f / 16.0f);
    }
    EXPECT_FALSE(c.intro_seconds.has_value());
    // And where it ends, the field fit.
    Reach r = room_reach(c);
    EXPECT_LE(r.left, -side);
    EXPECT_GE(r.right, side);
    EXPECT_LE(r.bottom, -1.0f);
    EXPECT_GE(r.top, 1.0f);
  }
}
