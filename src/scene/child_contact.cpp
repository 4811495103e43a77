/*
 * Gives pointer rays something to hit, both on the children and on boxes. child_capsules places a
 * side's contact-pose capsules in world space, and child_contact_capsules keeps the nearest
 * capsule hit above a minimum height. segment_box_slab keeps the nearest box entered, optionally
 * against an earlier best, so results from several calls can be chained. A capsule end goes to
 * world units in steps: the upper body turns about the clip's pivot, then the side's turn, scale
 * and base offset apply.
 */
#include "scene/child_contact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "data/child_poses.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "sim/arena.hpp"

namespace pel::scene {

namespace {

constexpr double PI = data::PI_F64;
// child_contact_capsules skips capsule hits lower than this height.
constexpr double MIN_HEIGHT = 0.05;
// A direction component smaller than this counts as parallel to that axis's slab.
constexpr double AXIS_EPSILON = 1e-8;

using V3 = std::array<double, 3>;

double dot(const V3& a, const V3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 sub(const V3& a, const V3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 widen(const Point3& p) { return {p[0], p[1], p[2]}; }

}  // namespace

ContactPlacement child_contact_placement(std::uint8_t side) {
  const data::Layout& l = data::room_layout();
  const double m = l.metres_per_unit;
  const double d = l.child_y_metres / m;
  // Side 0 stands at negative y turned by pi, and side 1 at positive y turned by 0. The base z
  // lies the surface height below world zero.
  return {{0, side == 0 ? -d : d, -l.surface_in_metres / m}, side == 0 ? PI : 0.0, l.child_scale_metres / m};
}

std::array<double, 3> capsule_point_world(const std::array<double, 3>& p, const ContactPlacement& placement,
                                          const ContactAim* aim) {
  V3 q = p;
  // The aim turns in the x-y plane about the pivot only; z is untouched.
  if (aim) {
    double c = std::cos(aim->angle), s = std::sin(aim->angle);
    double x = q[0] - aim->pivot[0], y = q[1] - aim->pivot[1];
    q[0] = aim->pivot[0] + x * c - y * s;
    q[1] = aim->pivot[1] + x * s + y * c;
  }
  double c = std::cos(placement.turn), s = std::sin(placement.turn);
  double x = q[0] * c - q[1] * s, y = q[0] * s + q[1] * c;
  return {x * placement.k + placement.base[0], y * placement.k + placement.base[1],
          q[2] * placement.k + placement.base[2]};
}

std::vector<PlacedCapsule> child_capsules(std::span<const sim::CastView> casts, std::uint8_t side) {
  const ContactPlacement place = child_contact_placement(side);
  const sim::CastView* cast = nullptr;
  for (const sim::CastView& c : casts) {
    if (c.side == side) {
      cast = &c;
      break;
    }
  }
  double e = 0, aim_angle = 0;
  if (cast) {
    // Cast progress maps onto 5.4 s of the sling clip, the same mapping the drawn child uses.
    e = 5.4 * static_cast<double>(cast->progress);
    // Gives the bearing from the child's base to the target, relative to its turn. The base x is
    // 0, so only its y is subtracted.
    double q = data::wrap_angle(std::atan2(cast->target[1] - place.base[1], cast->target[0]) + PI / 2 - place.turn);
    // The aim fades in from 1.1 to 2.0 s and out from 3.7 to 4.8 s. For example at e = 2.7
    // (progress 0.5), w1 is 1 and w2 is 0, so the full angle applies.
    double w1 = data::smoothstep((e - 1.1) / 0.9), w2 = data::smoothstep((e - 3.7) / 1.1);
    aim_angle = (1 - w2) * w1 * q;
  }
  const data::contact::Clip& clip = data::child_clip(cast ? "sling" : "idle");
  const data::contact::Sample sample = data::contact::sample(clip, e);
  const ContactAim aim{sample.pivot(), aim_angle};
  std::vector<PlacedCapsule> out;
  for (std::size_t i = 0; i < sample.capsule_count(); ++i) {
    data::contact::Capsule c = sample.capsule(i);
    // Only capsules flagged upper take the aim.
    const ContactAim* turn = c.upper ? &aim : nullptr;
    out.push_back({capsule_point_world(c.a, place, turn), capsule_point_world(c.b, place, turn), c.radius * place.k});
  }
  return out;
}

// Tests against a sphere of the capsule's radius around the segment point closest to the ray's
// line. s is the clamped segment parameter and w that point's distance along the ray, which is why
// dir must be unit. t is where the ray enters that sphere.
std::optional<CapsuleHit> ray_capsule_hit(const Point3& origin, const Point3& dir, const PlacedCapsule& capsule) {
  const V3 o = widen(origin), d = widen(dir);
  // The point of the segment nearest the ray's line.
  const V3 u = sub(capsule.b, capsule.a);
  const V3 w0 = sub(capsule.a, o);
  const double a = dot(u, u), b = dot(u, d), c = dot(d, d), dd = dot(u, w0), e = dot(d, w0);
  // The floor keeps a ray parallel to the segment from dividing by zero.
  const double denom = std::max(a * c - b * b, 1e-14);
  const double s = std::clamp((b * e - c * dd) / denom, 0.0, 1.0);
  const V3 p{capsule.a[0] + u[0] * s, capsule.a[1] + u[1] * s, capsule.a[2] + u[2] * s};
  const double w = dot(d, sub(p, o));
  // A closest point at or behind the origin is no hit.
  if (w <= 0) return std::nullopt;
  const V3 near{o[0] + w * d[0] - p[0], o[1] + w * d[1] - p[1], o[2] + w * d[2] - p[2]};
  const double q = dot(near, near);
  const double r2 = capsule.radius * capsule.radius;
  if (r2 < q) return std::nullopt;
  const double t = w - std::sqrt(r2 - q);
  return CapsuleHit{t, {static_cast<float>(o[0] + t * d[0]), static_cast<float>(o[1] + t * d[1])}, o[2] + t * d[2]};
}

std::optional<CapsuleHit> child_contact_capsules(std::span<const sim::CastView> casts, std::uint8_t side,
                                                 const Point3& origin, const Point3& dir) {
  std::optional<CapsuleHit> best;
  for (const PlacedCapsule& c : child_capsules(casts, side)) {
    std::optional<CapsuleHit> hit = ray_capsule_hit(origin, dir, c);
    if (!hit || hit->height < MIN_HEIGHT) continue;
    // Strict less keeps the first of equal hits.
    if (!best || hit->t < best->t) best = hit;
  }
  return best;
}

// Uses the slab method: each axis narrows the parameter interval [low, high], starting from [0,
// infinity). For example origin (0,0,0), direction (1,0,0) and a box spanning x 2..3 around y, z =
// 0 give [2, 3], so 2 is returned. A ray starting inside leaves low at 0 and is rejected.
std::optional<double> box_entry(const Box& box, const Point3& origin, const Point3& dir) {
  double low = 0;
  double high = std::numeric_limits<double>::infinity();
  for (int j = 0; j < 3; ++j) {
    const double o = origin[j], d = dir[j], lo = box[j], hi = box[j + 3];
    if (std::abs(d) < AXIS_EPSILON) {
      if (o < lo || o > hi) return std::nullopt;
      continue;
    }
    const double t1 = (lo - o) / d, t2 = (hi - o) / d;
    low = std::max(low, std::min(t1, t2));
    high = std::min(high, std::max(t1, t2));
  }
  if (low > 0 && low <= high) return low;
  return std::nullopt;
}

std::optional<BoxHit> segment_box_slab(const Point3& origin, const Point3& dir, std::span<const Box> boxes,
                                       std::optional<BoxHit> previous_best) {
  std::optional<BoxHit> best = previous_best;
  for (const Box& box : boxes) {
    std::optional<double> t = box_entry(box, origin, dir);
    // Only a strictly nearer entry replaces the best, so a tie keeps previous_best.
    if (!t || (best && !(*t < best->t))) continue;
    // The hit reports the box's centre, not the entry point.
    const sim::Vec3 c = sim::box_center(box);
    best = BoxHit{*t, {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])}};
  }
  return best;
}

}  // namespace pel::scene
