#pragma once
// The single orthographic orbit camera over the table: a fixed pitch from the
// room layout, a turn about the vertical axis, zoom and pan with their clamps,
// and the short intro from the room filling the window to the playing
// field. It also answers the geometric questions: world to screen, screen to
// ground, screen rays, sphere visibility and the listener distance.
#include <array>
#include <optional>
#include <string>

#include "data/maths.hpp"
#include "render/layout_unit.hpp"

namespace pel::render {

using Vec2 = std::array<float, 2>;
using Vec3 = data::Vec3f;
// 4 x 4, column-major (elements 12, 13, 14 hold the translation).
using Mat4f = data::Mat4;

struct Camera {
  // w: play-area width, h: window height, in pixels.
  Camera(float w, float h);
  Camera() : Camera(DEFAULT_VIEW_WIDTH, DEFAULT_VIEW_HEIGHT) {}

  // A new play area; keeps zoom, pan, their targets, the intro, the yaw and
  // the window aspect.
  void resize(float w, float h);
  // Rebuilds the projections, the eye and view_proj from yaw, zoom and pan.
  void refit();
  // Per frame; dt clamped to 0..0.1 s.
  void update(float dt);
  // The zoom (at least 1) and pan that frame the playing field.
  std::pair<float, Vec2> fit_field() const;
  // The least zoom at which the whole room still covers the window, its
  // height and its width, whichever asks more (never past the field fit):
  // where the intro starts, so no black band shows on any side of the room.
  float fill_zoom() const;
  // Ends any intro; the view then eases to the field fit.
  void reset_view();
  // One gesture step: pointer movement and anchor in clip units, zoom ratio.
  void pan_zoom(float dx, float dy, float factor, float ax, float ay);
  // Match start against the computer: the room filling the window, intro
  // from 0.
  void start_intro();
  // A networked match start: the side's turn, straight to the field fit.
  void start_networked(int side);
  // The field fit at once, no intro: the home screen at start.
  void show_field();
  // A return to the menu: the home screen's field fit, eased to from the
  // view the player last saw rather than from the room as a match's intro
  // does; a view turned for side 1 starts at the field fit.
  void return_home();

  // Unit vector from the target towards the eye, and the up vector.
  static std::pair<Vec3, Vec3> orientation(float yaw);

  // The point of the plane z = 0.067 seen at clip (x, y).
  Vec3 ground_point(float x, float y) const;
  std::pair<Vec3, Vec3> screen_ray(float x, float y) const;
  // Clip x, y and depth of a world point.
  Vec3 project(const Vec3& p) const;
  bool sphere_visible(const Vec3& centre, float radius) const;
  // Metres from the listener at the view centre to a world point (x, y used).
  float listener_distance(const Vec3& point) const;
  // {"zoom":..,"pan":[..],"angles":[yaw,pitch],"intro_seconds":..|null,"fixed_pitch":true}
  std::string report_json() const;

  std::optional<float> intro_seconds;
  Vec3 eye{};
  Vec3 target{};
  Mat4f view_proj{};
  float aspect = 1;
  Mat4f projection{};
  Mat4f base_projection{};
  float lift = 0;
  float visible_fraction = 1;
  float zoom = 1;
  Vec2 pan{};
  float zoom_target = 1;
  Vec2 pan_target{};
  float yaw = 0;
  float window_aspect = 1;

  static constexpr float EYE_DISTANCE = 120.0f;
  static constexpr float MIN_ZOOM = 1.0f;
  static constexpr float MAX_ZOOM = 9.0f;
};

}  // namespace pel::render
