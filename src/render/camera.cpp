/*
 * Keeps one orthographic camera over the room and derives all its matrices from yaw, zoom and pan.
 * refit is the one place those fields become base_projection, projection, eye, target and
 * view_proj, so the methods that change them end by calling it, and the ground, ray, projection
 * and visibility queries read the matrices it left. The view-starting methods and pan_zoom set
 * targets for zoom and pan. update moves the current values towards those targets each frame,
 * either along the intro curve or by exponential easing.
 */
#include "render/camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/number_text.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "render/layout_unit.hpp"

namespace pel::render {
namespace {

constexpr float GROUND_HEIGHT = 0.067f;

using data::add;
using data::scaled;
using data::sub;
using Vec2f = std::array<float, 2>;

// π / 180, turning the layout's pitch in degrees into radians.
constexpr float DEGREES_TO_RADIANS = static_cast<float>(0.01745329251994329576923690768489);

float pitch_radians() { return data::room_layout().pitch_degrees * DEGREES_TO_RADIANS; }

// View x and y extents of a set of world points.
struct Rect {
  // Starts inverted so the first add sets both bounds; a Rect with no points has negative size.
  Vec2f lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  Vec2f hi{-std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};
  // Widens the bounds by the point's view-space x and y only; its depth is ignored.
  void add(const Mat4f& view, const Vec3& p) {
    data::Vec4f v = data::mat4_mul_vec4(view, {p[0], p[1], p[2], 1.0f});
    for (std::size_t i = 0; i < 2; ++i) {
      lo[i] = std::min(lo[i], v[i]);
      hi[i] = std::max(hi[i], v[i]);
    }
  }
  Vec2f size() const { return {hi[0] - lo[0], hi[1] - lo[1]}; }
  Vec2f centre() const { return {(lo[0] + hi[0]) * 0.5f, (lo[1] + hi[1]) * 0.5f}; }
};

// The view at zoom 1 with no pan: the eye sits EYE_DISTANCE along the orientation's direction from
// the origin and looks at it.
Mat4f base_view(float yaw) {
  auto [dir, up] = Camera::orientation(yaw);
  return data::look_at(scaled(dir, Camera::EYE_DISTANCE), {0.0f, 0.0f, 0.0f}, up);
}

// The room's box with the near wall cut down, as the view sees it.
Rect room_view_bounds(const Mat4f& view) {
  const data::Layout& l = data::room_layout();
  float m = l.metres_per_unit;
  // Heights are measured from the playing surface and turned from metres into layout units by
  // dividing by metres_per_unit.
  float floor = (0.0f - l.surface_in_metres) / m;
  Rect r;
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f}) {
      // The +y side keeps the full wall height and the -y side is cut to 0.3 m, so the eight
      // corners span the floor and these two heights.
      float top = ((sy > 0 ? l.wall_height : 0.3f) - l.surface_in_metres) / m;
      for (float z : {floor, top}) r.add(view, {sx * l.room_half_width / m, sy * l.room_half_length / m, z});
    }
  return r;
}

// Half the height the base projection shows: the whole room, with a margin.
float room_scale(const Rect& room, float visible_fraction, float window_aspect) {
  // Takes half the vertical extent over the visible fraction or half the horizontal extent over
  // the window aspect, whichever is larger, plus 2.5%. Example: sizes 40 by 30, fraction 0.75,
  // aspect 1.6 give max(20, 12.5) × 1.025 = 20.5.
  return 1.025f * std::max(room.size()[1] / 2.0f / visible_fraction, room.size()[0] / 2.0f / window_aspect);
}

Vec2 clamp_pan(Vec2 p, float z) {
  const data::Layout& l = data::room_layout();
  // The pan may reach 1 - 1/z of the room's half extents: none at zoom 1, half at zoom 2.
  float k = 1.0f - 1.0f / z;
  float bx = k * l.room_half_width / l.metres_per_unit;
  float by = k * l.room_half_length / l.metres_per_unit;
  return {std::clamp(p[0], -bx, bx), std::clamp(p[1], -by, by)};
}

// Non-finite values print as null, so report_json stays valid JSON.
std::string num(double v) { return std::isfinite(v) ? base::format_f64(v) : "null"; }

}  // namespace

Camera::Camera(float w, float h) {
  // Width and height are floored at 1 pixel, so the aspect and the divisions by height stay
  // finite.
  float hh = std::max(h, 1.0f);
  aspect = std::max(w, 1.0f) / hh;
  lift = 6.0f * unit_of(w) / hh;
  // The share of the height that the room is fitted into, never below 0.35.
  visible_fraction = std::max(1.0f - 202.0f * unit_of(w) / hh, 0.35f);
  window_aspect = aspect;
  // Identity placeholders until refit, just below, builds the real matrices.
  view_proj = projection = base_projection = data::IDENTITY;
  refit();
}

void Camera::resize(float w, float h) {
  // The new camera recomputes aspect, lift and visible_fraction for the new size. The copied
  // fields carry the view state across, and window_aspect is restored because the constructor sets
  // it to the new aspect.
  Camera fresh(w == 0 ? 1.0f : w, h == 0 ? 1.0f : h);
  fresh.zoom = zoom;
  fresh.pan = pan;
  fresh.zoom_target = zoom_target;
  fresh.pan_target = pan_target;
  fresh.intro_seconds = intro_seconds;
  fresh.yaw = yaw;
  fresh.window_aspect = window_aspect;
  *this = fresh;
  refit();
}

std::pair<Vec3, Vec3> Camera::orientation(float yaw) {
  // Yaw 0 gives direction (0, -sin p, cos p) and up (0, 1, 0), so the eye sits above the -y side
  // looking towards +y; yaw π mirrors that.
  float p = pitch_radians();
  return {{std::sin(yaw) * std::sin(p), -std::cos(yaw) * std::sin(p), std::cos(p)},
          {-std::sin(yaw), std::cos(yaw), 0.0f}};
}

void Camera::refit() {
  auto [dir, up] = orientation(yaw);
  Rect r = room_view_bounds(base_view(yaw));
  float s = room_scale(r, visible_fraction, window_aspect);
  Vec2f c = r.centre();
  // Centred on the room's view centre, with half-height s and half-width aspect × s, so zoom 1
  // shows the whole room.
  base_projection = data::ortho(c[0] - aspect * s, c[0] + aspect * s, c[1] - s, c[1] + s, 0.1f, 4096.0f);
  // Pan moves the look-at point over the ground, and the eye follows at the fixed distance.
  target = {pan[0], pan[1], 0.0f};
  eye = add(target, scaled(dir, EYE_DISTANCE));
  // Scaling first and lifting after zooms about the base centre, then shifts the picture up by
  // lift in clip units at any zoom.
  projection = data::mat4_mul(
      data::mat4_mul(data::mat4_translation(0.0f, lift, 0.0f), data::mat4_scale(zoom, zoom, 1.0f)), base_projection);
  view_proj = data::mat4_mul(projection, data::look_at(eye, target, up));
}

std::pair<float, Vec2> Camera::fit_field() const {
  const data::Layout& l = data::room_layout();
  Mat4f view = base_view(yaw);
  Rect room = room_view_bounds(view);
  // The field box is half the table plus 0.015 m wide each way, in layout units, runs ±24 units
  // along y and rises from 0 to 6.7 units.
  float fx = (l.table_size_metres[0] / 2.0f + 0.015f) / l.metres_per_unit;
  Rect field;
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f})
      for (float z : {0.0f, 6.7f}) field.add(view, {sx * fx, sy * 24.0f, z});
  float fs = std::max(field.size()[1] / 2.0f / visible_fraction, field.size()[0] / 2.0f / aspect);
  // The zoom is the ratio of the room's scale to the field's, with a 1.5% margin, and never under
  // 1.
  float z = std::max(1.0f, room_scale(room, visible_fraction, window_aspect) / (fs * 1.015f));
  // The ground displacement whose view offset is the field's centre minus
  // the room's: solve along the view's right and up vectors.
  Vec2f fc = field.centre(), rc = room.centre();
  Vec2f d{fc[0] - rc[0], fc[1] - rc[1]};
  // In the column-major view matrix, elements 0, 4 and 8 hold the camera's right axis in world
  // terms and 1, 5 and 9 its up axis. Only their x and y parts enter the 2 × 2 solve, because the
  // pan lies in the ground plane.
  Vec3 right{view[0], view[4], view[8]};
  Vec3 upv{view[1], view[5], view[9]};
  float det = right[0] * upv[1] - right[1] * upv[0];
  Vec2 g{0.0f, 0.0f};
  // A degenerate basis leaves the pan at zero rather than dividing by almost nothing.
  if (std::fabs(det) > 1e-12f) {
    g[0] = (d[0] * upv[1] - right[1] * d[1]) / det;
    g[1] = (right[0] * d[1] - d[0] * upv[0]) / det;
  }
  return {z, g};
}

float Camera::fill_zoom() const {
  Rect room = room_view_bounds(base_view(yaw));
  float s = room_scale(room, visible_fraction, window_aspect);
  // Height: the lift moves the picture up, so the room must reach that much
  // further down. Width: the window's sides, which lie beyond the play
  // area's when the window is the wider.
  float tall = s * (1.0f + lift) / (room.size()[1] / 2.0f);
  float wide = window_aspect * s / (room.size()[0] / 2.0f);
  float z = 1.01f * std::max(tall, wide);
  // A non-finite result, such as one from a room of zero size, falls back to 1.
  z = std::isfinite(z) ? std::max(1.0f, z) : 1.0f;
  // Never past the field fit the intro eases to: it would zoom out into
  // whatever the field fit leaves uncovered.
  return std::min(z, fit_field().first);
}

void Camera::reset_view() {
  intro_seconds.reset();
  auto [z, p] = fit_field();
  // Only the targets change, so update eases there from the current view.
  zoom_target = z;
  pan_target = p;
}

void Camera::start_intro() {
  yaw = 0;
  // The intro's first frame is yaw 0, no pan and the zoom at which the room fills the window;
  // update carries on from here while intro_seconds is set.
  zoom = zoom_target = fill_zoom();
  pan = pan_target = {0, 0};
  intro_seconds = 0.0f;
  refit();
}

void Camera::start_networked(int side) {
  // Side 0 looks from yaw 0; any other side looks from yaw π.
  yaw = side == 0 ? 0.0f : data::PI;
  intro_seconds.reset();
  // The new yaw applies at once, while zoom and pan are left to ease to the field fit.
  refit();
  auto [z, p] = fit_field();
  zoom_target = z;
  pan_target = p;
}

void Camera::show_field() {
  intro_seconds.reset();
  auto [z, p] = fit_field();
  zoom = zoom_target = z;
  pan = pan_target = p;
  refit();
}

void Camera::return_home() {
  // A turned view snaps, because easing covers only zoom and pan, not yaw.
  if (yaw != 0.0f) {
    yaw = 0.0f;
    show_field();
    return;
  }
  reset_view();
}

void Camera::update(float dt) {
  // Non-finite steps count as 0 and long ones as 0.1 s, so one stalled frame cannot jump the
  // easing.
  dt = std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, 0.1f);
  if (intro_seconds) {
    float t = *intro_seconds;
    // The intro holds the room view for its first second, eases for five seconds and ends at 6 s;
    // c = 0.5 at 3.5 s.
    float c = std::clamp((t + dt - 1.0f) / 5.0f, 0.0f, 1.0f);
    // Smootherstep 6c⁵ − 15c⁴ + 10c³ has zero slope at both ends and maps 0.5 to 0.5.
    c = c * c * c * (c * (6.0f * c - 15.0f) + 10.0f);
    auto [fz, fp] = fit_field();
    // 1/zoom is blended linearly, so the visible width changes evenly: a field fit of 2, a fill of
    // 1 and c = 0.5 give 1 / (0.25 + 0.5) ≈ 1.33.
    zoom = zoom_target = 1.0f / (c / fz + (1.0f - c) / fill_zoom());
    pan = pan_target = {c * fp[0], c * fp[1]};
    if (t + dt >= 6.0f)
      intro_seconds.reset();
    else
      intro_seconds = t + dt;
  } else {
    // Easing independent of frame rate: at dt = 1/60, k ≈ 0.21 of the remaining zoom gap is
    // covered.
    float k = 1.0f - std::exp(-14.0f * dt);
    float z0 = zoom;
    float z1 = z0 + (zoom_target - z0) * k;
    float m = k;
    float span = 1.0f / z0 - 1.0f / zoom_target;
    // m is the share of the 1/zoom gap that this step closes. The pan uses it too, so pan and
    // visible width arrive together; when 1/zoom barely changes, m stays k.
    if (std::fabs(span) > 1e-6f) m = (1.0f / z0 - 1.0f / z1) / span;
    m = std::clamp(m, 0.0f, 1.0f);
    zoom = z1;
    pan = {pan[0] + m * (pan_target[0] - pan[0]), pan[1] + m * (pan_target[1] - pan[1])};
    float pd = std::hypot(pan[0] - pan_target[0], pan[1] - pan_target[1]);
    // Once both values are within tolerance they snap onto the targets, so the easing ends
    // exactly.
    if (std::fabs(zoom_target - z1) < 1e-5f && pd < 1e-4f) {
      zoom = zoom_target;
      pan = pan_target;
    }
  }
  refit();
}

void Camera::pan_zoom(float dx, float dy, float factor, float ax, float ay) {
  for (float v : {dx, dy, factor, ax, ay})
    if (!std::isfinite(v)) return;
  // A gesture cancels the intro and continues from the view on screen.
  if (intro_seconds) {
    intro_seconds.reset();
    zoom_target = zoom;
    pan_target = pan;
  }
  // The pointer's movement becomes a ground displacement, applied to the pan and its target, so
  // the ground under the pointer follows it.
  Vec3 a = ground_point(dx, dy), b = ground_point(0, 0);
  float hx = a[0] - b[0], hy = a[1] - b[1];
  pan = {pan[0] - hx, pan[1] - hy};
  pan_target = {pan_target[0] - hx, pan_target[1] - hy};
  refit();

  // The zoom is worked out on a copy set to the target state, so successive wheel steps build on
  // the target rather than on the eased view.
  Camera copy = *this;
  copy.zoom = zoom_target;
  copy.pan = pan_target;
  copy.refit();
  Vec3 q0 = copy.ground_point(ax, ay);
  float f = std::clamp(factor, 0.25f, 4.0f);
  // The exponent falls from 1.12 at zoom 1 to 0.80 at zoom 9, so steps shrink when zoomed in; a
  // factor of 2 at zoom 1 gives 2^1.12 ≈ 2.17.
  copy.zoom = std::clamp(zoom_target * std::pow(f, 1.12f - 0.04f * (zoom_target - 1.0f)), MIN_ZOOM, MAX_ZOOM);
  copy.refit();
  Vec3 q1 = copy.ground_point(ax, ay);
  // Shifts the pan by how far the anchor's ground point moved, so the point under the anchor stays
  // put through the zoom.
  copy.pan = {copy.pan[0] + (q0[0] - q1[0]), copy.pan[1] + (q0[1] - q1[1])};
  pan_target = clamp_pan(copy.pan, copy.zoom);
  zoom_target = copy.zoom;
  // The current pan is clamped for the current zoom, and the target pan for the target zoom.
  pan = clamp_pan(pan, zoom);
  refit();
}

Vec3 Camera::ground_point(float x, float y) const {
  auto [d, up] = orientation(yaw);
  // Inverting only the projection gives view-space x and y; the right and up axes rebuilt below
  // place them around the target in world space.
  data::Vec4f v = data::mat4_mul_vec4(data::mat4_inverse(projection), {x, y, 0.5f, 1.0f});
  float w = v[3];
  for (float& c : v) c /= w;
  Vec3 f = scaled(d, -1.0f);
  Vec3 right = data::normalize(data::cross(f, up));
  Vec3 upv = data::cross(right, f);
  Vec3 p = add(add(target, scaled(right, v[0])), scaled(upv, v[1]));
  // Slides along the view direction from the plane through the target down to the ground plane;
  // d[2] is the cosine of the pitch.
  float t = (GROUND_HEIGHT - p[2]) / d[2];
  return add(p, scaled(d, t));
}

std::pair<Vec3, Vec3> Camera::screen_ray(float x, float y) const {
  Mat4f inv = data::mat4_inverse(view_proj);
  // Unprojecting one clip point at depths 0 and 1 gives two points on its ray, which starts at the
  // first.
  data::Vec4f a = data::mat4_mul_vec4(inv, {x, y, 0.0f, 1.0f});
  data::Vec4f b = data::mat4_mul_vec4(inv, {x, y, 1.0f, 1.0f});
  Vec3 o{a[0] / a[3], a[1] / a[3], a[2] / a[3]};
  Vec3 e{b[0] / b[3], b[1] / b[3], b[2] / b[3]};
  return {o, data::normalize(sub(e, o))};
}

Vec3 Camera::project(const Vec3& p) const {
  data::Vec4f c = data::clip_point(view_proj, p);
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

bool Camera::sphere_visible(const Vec3& centre, float radius) const {
  const Mat4f& m = view_proj;
  // Row i against (centre, 1), summed in pairs; the rows' xyz lengths.
  data::Vec4f c = data::mat4_mul_vec4(m, {centre[0], centre[1], centre[2], 1.0f});
  float x = c[0], y = c[1], z = c[2], w = c[3];
  // The length of row i's xyz part scales the radius into that clip axis.
  auto row_length = [&](std::size_t i) { return data::length({m[i], m[4 + i], m[8 + i]}); };
  float l0 = row_length(0), l1 = row_length(1), l2 = row_length(2);
  // A sphere counts as visible unless its centre lies more than a scaled radius outside |x| = w,
  // |y| = w, z = 0 or z = w.
  return std::fabs(x) <= w + radius * l0 && std::fabs(y) <= w + radius * l1 && z >= -radius * l2 &&
         z <= w + radius * l2;
}

float Camera::listener_distance(const Vec3& point) const {
  float m = data::room_layout().metres_per_unit;
  Vec3 g0 = ground_point(0, 0), g1 = ground_point(0, 1), g2 = ground_point(0, -1);
  // The ground distance between the top and bottom centre of the screen, in metres.
  float span = data::length(sub(g1, g2)) * m;
  float dx = g0[0] - point[0], dy = g0[1] - point[1];
  float d2 = (dx * dx + dy * dy) * (m * m);
  // The listener hovers 0.48 × span above the view centre: a span of 2 m and a point 0.5 m away
  // give √(0.96² + 0.5²) ≈ 1.08 m.
  return std::sqrt((0.48f * span) * (0.48f * span) + d2);
}

std::string Camera::report_json() const {
  std::string s = "{\"zoom\":" + num(zoom) + ",\"pan\":[" + num(pan[0]) + "," + num(pan[1]) + "],\"angles\":[" +
                  num(yaw) + "," + num(static_cast<double>(pitch_radians())) + "],\"intro_seconds\":";
  s += intro_seconds ? num(*intro_seconds) : "null";
  s += ",\"fixed_pitch\":true}";
  return s;
}

}  // namespace pel::render
