#include "render/camera.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/type_ptr.hpp>

#include "base/number_text.hpp"
#include "data/room_layout.hpp"

namespace pel::render {
namespace {

constexpr float GROUND_HEIGHT = 0.067f;

glm::vec3 v3(const Vec3& a) { return {a[0], a[1], a[2]}; }
Vec3 a3(const glm::vec3& v) { return {v.x, v.y, v.z}; }

glm::mat4 m4(const Mat4f& m) {
  glm::mat4 r;
  std::memcpy(glm::value_ptr(r), m.data(), sizeof(float) * 16);
  return r;
}

Mat4f a16(const glm::mat4& m) {
  Mat4f r;
  std::memcpy(r.data(), glm::value_ptr(m), sizeof(float) * 16);
  return r;
}

float pitch_radians() { return glm::radians(data::room_layout().pitch_degrees); }

// View x and y extents of a set of world points.
struct Rect {
  glm::vec2 lo{std::numeric_limits<float>::max()};
  glm::vec2 hi{-std::numeric_limits<float>::max()};
  void add(const glm::mat4& view, glm::vec3 p) {
    glm::vec4 v = view * glm::vec4(p, 1.0f);
    lo = glm::min(lo, glm::vec2(v));
    hi = glm::max(hi, glm::vec2(v));
  }
  glm::vec2 size() const { return hi - lo; }
  glm::vec2 centre() const { return (lo + hi) * 0.5f; }
};

glm::mat4 base_view(float yaw) {
  auto [dir, up] = Camera::orientation(yaw);
  return glm::lookAtRH(v3(dir) * Camera::EYE_DISTANCE, glm::vec3(0.0f), v3(up));
}

// The room's box with the near wall cut down, as the view sees it.
Rect room_view_bounds(const glm::mat4& view) {
  const data::Layout& l = data::room_layout();
  float m = l.metres_per_unit;
  float floor = (0.0f - l.surface_in_metres) / m;
  Rect r;
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f}) {
      float top = ((sy > 0 ? l.wall_height : 0.3f) - l.surface_in_metres) / m;
      for (float z : {floor, top}) r.add(view, {sx * l.room_half_width / m, sy * l.room_half_length / m, z});
    }
  return r;
}

Vec2 clamp_pan(Vec2 p, float z) {
  const data::Layout& l = data::room_layout();
  float k = 1.0f - 1.0f / z;
  float bx = k * l.room_half_width / l.metres_per_unit;
  float by = k * l.room_half_length / l.metres_per_unit;
  return {std::clamp(p[0], -bx, bx), std::clamp(p[1], -by, by)};
}

std::string num(double v) { return std::isfinite(v) ? base::format_f64(v) : "null"; }

}  // namespace

Camera::Camera(float w, float h) {
  float hh = std::max(h, 1.0f);
  aspect = std::max(w, 1.0f) / hh;
  lift = 6.0f * (w / 540.0f) / hh;
  visible_fraction = std::max(1.0f - 202.0f * (w / 540.0f) / hh, 0.35f);
  window_aspect = aspect;
  Mat4f id = a16(glm::mat4(1.0f));
  view_proj = projection = base_projection = id;
  refit();
}

void Camera::resize(float w, float h) {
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
  float p = pitch_radians();
  return {{std::sin(yaw) * std::sin(p), -std::cos(yaw) * std::sin(p), std::cos(p)},
          {-std::sin(yaw), std::cos(yaw), 0.0f}};
}

void Camera::refit() {
  auto [dir, up] = orientation(yaw);
  Rect r = room_view_bounds(base_view(yaw));
  float s = 1.025f * std::max(r.size().y / 2.0f / visible_fraction, r.size().x / 2.0f / window_aspect);
  glm::vec2 c = r.centre();
  glm::mat4 base = glm::orthoRH_ZO(c.x - aspect * s, c.x + aspect * s, c.y - s, c.y + s, 0.1f, 4096.0f);
  base_projection = a16(base);
  target = {pan[0], pan[1], 0.0f};
  glm::vec3 e = v3(target) + EYE_DISTANCE * v3(dir);
  eye = a3(e);
  glm::mat4 proj = glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, lift, 0.0f)) *
                   glm::scale(glm::mat4(1.0f), glm::vec3(zoom, zoom, 1.0f)) * base;
  projection = a16(proj);
  view_proj = a16(proj * glm::lookAtRH(e, v3(target), v3(up)));
}

std::pair<float, Vec2> Camera::fit_field() const {
  const data::Layout& l = data::room_layout();
  glm::mat4 view = base_view(yaw);
  Rect room = room_view_bounds(view);
  float rs = std::max(room.size().y / 2.0f / visible_fraction, room.size().x / 2.0f / window_aspect);
  float fx = (l.table_size_metres[0] / 2.0f + 0.015f) / l.metres_per_unit;
  Rect field;
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f})
      for (float z : {0.0f, 6.7f}) field.add(view, {sx * fx, sy * 24.0f, z});
  float fs = std::max(field.size().y / 2.0f / visible_fraction, field.size().x / 2.0f / aspect);
  float z = std::max(1.0f, (rs * 1.025f) / (fs * 1.015f));
  // The ground displacement whose view offset is the field's centre minus
  // the room's: solve along the view's right and up vectors.
  glm::vec2 d = field.centre() - room.centre();
  glm::vec3 right(view[0][0], view[1][0], view[2][0]);
  glm::vec3 upv(view[0][1], view[1][1], view[2][1]);
  float det = right.x * upv.y - right.y * upv.x;
  Vec2 g{0.0f, 0.0f};
  if (std::fabs(det) > 1e-12f) {
    g[0] = (d.x * upv.y - right.y * d.y) / det;
    g[1] = (right.x * d.y - d.x * upv.x) / det;
  }
  return {z, g};
}

void Camera::reset_view() {
  intro_seconds.reset();
  auto [z, p] = fit_field();
  zoom_target = z;
  pan_target = p;
}

void Camera::start_intro() {
  yaw = 0;
  zoom = zoom_target = 1;
  pan = pan_target = {0, 0};
  intro_seconds = 0.0f;
  refit();
}

void Camera::start_networked(int side) {
  yaw = side == 0 ? 0.0f : glm::pi<float>();
  intro_seconds.reset();
  refit();
  auto [z, p] = fit_field();
  zoom_target = z;
  pan_target = p;
}

void Camera::update(float dt) {
  dt = std::clamp(std::isfinite(dt) ? dt : 0.0f, 0.0f, 0.1f);
  if (intro_seconds) {
    float t = *intro_seconds;
    float c = std::clamp((t + dt - 1.0f) / 5.0f, 0.0f, 1.0f);
    c = c * c * c * (c * (6.0f * c - 15.0f) + 10.0f);
    auto [fz, fp] = fit_field();
    zoom = zoom_target = 1.0f / (c / fz + (1.0f - c));
    pan = pan_target = {c * fp[0], c * fp[1]};
    if (t + dt >= 6.0f)
      intro_seconds.reset();
    else
      intro_seconds = t + dt;
  } else {
    float k = 1.0f - std::exp(-14.0f * dt);
    float z0 = zoom;
    float z1 = z0 + (zoom_target - z0) * k;
    float m = k;
    float span = 1.0f / z0 - 1.0f / zoom_target;
    if (std::fabs(span) > 1e-6f) m = (1.0f / z0 - 1.0f / z1) / span;
    m = std::clamp(m, 0.0f, 1.0f);
    zoom = z1;
    pan = {pan[0] + m * (pan_target[0] - pan[0]), pan[1] + m * (pan_target[1] - pan[1])};
    float pd = std::hypot(pan[0] - pan_target[0], pan[1] - pan_target[1]);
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
  if (intro_seconds) {
    intro_seconds.reset();
    zoom_target = zoom;
    pan_target = pan;
  }
  Vec3 a = ground_point(dx, dy), b = ground_point(0, 0);
  float hx = a[0] - b[0], hy = a[1] - b[1];
  pan = {pan[0] - hx, pan[1] - hy};
  pan_target = {pan_target[0] - hx, pan_target[1] - hy};
  refit();

  Camera copy = *this;
  copy.zoom = zoom_target;
  copy.pan = pan_target;
  copy.refit();
  Vec3 q0 = copy.ground_point(ax, ay);
  float f = std::clamp(factor, 0.25f, 4.0f);
  copy.zoom = std::clamp(zoom_target * std::pow(f, 1.12f - 0.04f * (zoom_target - 1.0f)), MIN_ZOOM, MAX_ZOOM);
  copy.refit();
  Vec3 q1 = copy.ground_point(ax, ay);
  copy.pan = {copy.pan[0] + (q0[0] - q1[0]), copy.pan[1] + (q0[1] - q1[1])};
  pan_target = clamp_pan(copy.pan, copy.zoom);
  zoom_target = copy.zoom;
  pan = clamp_pan(pan, zoom);
  refit();
}

Vec3 Camera::ground_point(float x, float y) const {
  auto [dir, up] = orientation(yaw);
  glm::vec4 v = glm::inverse(m4(projection)) * glm::vec4(x, y, 0.5f, 1.0f);
  v /= v.w;
  glm::vec3 d = v3(dir);
  glm::vec3 f = -d;
  glm::vec3 right = glm::normalize(glm::cross(f, v3(up)));
  glm::vec3 upv = glm::cross(right, f);
  glm::vec3 p = v3(target) + right * v.x + upv * v.y;
  float t = (GROUND_HEIGHT - p.z) / d.z;
  return a3(p + d * t);
}

std::pair<Vec3, Vec3> Camera::screen_ray(float x, float y) const {
  glm::mat4 inv = glm::inverse(m4(view_proj));
  glm::vec4 a = inv * glm::vec4(x, y, 0.0f, 1.0f);
  glm::vec4 b = inv * glm::vec4(x, y, 1.0f, 1.0f);
  glm::vec3 o = glm::vec3(a) / a.w;
  glm::vec3 e = glm::vec3(b) / b.w;
  return {a3(o), a3(glm::normalize(e - o))};
}

Vec3 Camera::project(const Vec3& p) const {
  glm::vec4 c = m4(view_proj) * glm::vec4(v3(p), 1.0f);
  return {c.x / c.w, c.y / c.w, c.z / c.w};
}

bool Camera::sphere_visible(const Vec3& centre, float radius) const {
  const Mat4f& m = view_proj;
  auto row = [&](int i) { return glm::vec4(m[i], m[4 + i], m[8 + i], m[12 + i]); };
  glm::vec4 c(v3(centre), 1.0f);
  glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
  float x = glm::dot(r0, c), y = glm::dot(r1, c), z = glm::dot(r2, c), w = glm::dot(r3, c);
  float l0 = glm::length(glm::vec3(r0)), l1 = glm::length(glm::vec3(r1)), l2 = glm::length(glm::vec3(r2));
  return std::fabs(x) <= w + radius * l0 && std::fabs(y) <= w + radius * l1 && z >= -radius * l2 &&
         z <= w + radius * l2;
}

float Camera::listener_distance(const Vec3& point) const {
  float m = data::room_layout().metres_per_unit;
  Vec3 g0 = ground_point(0, 0), g1 = ground_point(0, 1), g2 = ground_point(0, -1);
  float span = glm::length(v3(g1) - v3(g2)) * m;
  float dx = g0[0] - point[0], dy = g0[1] - point[1];
  float d2 = (dx * dx + dy * dy) * (m * m);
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
