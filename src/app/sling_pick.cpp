/*
 * Picks the slingshot target from a tap ray: the other side's child, its towers treated as
 * spheres, and its gate boxes are all measured on one distance scale along the ray. contact_hits
 * measures the child first, takes the nearest tower, and lets gate boxes beat it. It drops the
 * pick when the child stands at or before whatever was hit. With no hit it falls back to the floor
 * point under the pointer, and the result must then pass the field bounds and either the half-line
 * rule or a nearness to a tower. tower_reach sets both the sphere radius and that nearness test.
 */
#include "app/sling_pick.hpp"

#include <cmath>

#include "scene/child_contact.hpp"
#include "sim/arena.hpp"
#include "sim/match/balance.hpp"

namespace pel::app {

namespace {

// The height of every tower sphere's centre and of the aim point a tower hit returns.
constexpr auto TOWER_AIM_HEIGHT = static_cast<float>(sim::SLING_TOWER_AIM_HEIGHT);
// Single-precision limits: the floor point arrives in f32, so a tap at
// exactly the half line's 0.35 counts as on it.
constexpr double FIELD_HALF_WIDTH = 7.3F;
constexpr double FIELD_HALF_LENGTH = 19.0F;
// Side 0 needs a floor point at y >= 0.35 and side 1 at y <= -0.35, so a strip around the centre
// line is out unless a tower is near.
constexpr double HALF_LINE_MARGIN = 0.35F;

// Projection of p - origin onto dir; with a unit dir this is the distance along the ray, so the
// child, tower, box and ground distances compare directly.
float along(const Point3& p, const Point3& origin, const Point3& dir) {
  return (p[0] - origin[0]) * dir[0] + (p[1] - origin[1]) * dir[1] + (p[2] - origin[2]) * dir[2];
}

// A hit's ray distance and the point it aims at, which is the tower centre or the box centre
// rather than the surface point the ray touched.
struct Candidate {
  double t = 0;
  Point3 point{};
};

Point3 box_aim(const std::array<double, 6>& box) {
  sim::Vec3 c = sim::box_center(box);
  return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

}  // namespace

// Level 0 counts as 1 and levels above 3 as 3; each level adds 10%: level 1 gives the base reach,
// level 2 gives 1.1 times it, level 3 gives 1.21 times it.
double tower_reach(std::uint8_t level) {
  int l = level == 0 ? 1 : std::min<int>(level, 3);
  return sim::SLING_TOWER_REACH * std::pow(1.1, l - 1);
}

std::optional<double> ray_box_distance(const std::array<double, 6>& box, const Point3& origin, const Point3& dir) {
  return scene::box_entry(box, origin, dir);
}

std::optional<Point3> scene_child_contact(const sim::SimView& view, std::uint8_t side, const Point3& origin,
                                          const Point3& dir) {
  std::optional<scene::CapsuleHit> hit = scene::child_contact_capsules(view.casts, side, origin, dir);
  if (!hit) return std::nullopt;
  // The capsule's height becomes z, so along() measures the ray to that point.
  return Point3{hit->point[0], hit->point[1], static_cast<float>(hit->height)};
}

SlingPick contact_hits(const sim::SimView& view, std::uint8_t side, const Point3& origin, const Point3& dir,
                       const Point3& ground, const ChildContact& child) {
  // Only sides 0 and 1 can aim; the target side is the other one.
  if (side > 1) return {};
  std::uint8_t other = 1 - side;

  // Stays empty with no callback or no hit, and then the child never blocks.
  std::optional<float> t_child;
  if (child) {
    if (std::optional<Point3> hit = child(view, other, origin, dir)) t_child = along(*hit, origin, dir);
  }

  // Towers as spheres; the earlier tower keeps a tie.
  std::optional<Candidate> best;
  for (const sim::TowerView& tower : view.towers) {
    if (tower.side != other) continue;
    float cx = static_cast<float>(tower.pos[0]);
    float cy = static_cast<float>(tower.pos[1]);
    float r = static_cast<float>(tower_reach(tower.level));
    float vx = origin[0] - cx;
    float vy = origin[1] - cy;
    float vz = origin[2] - TOWER_AIM_HEIGHT;
    // Ray-sphere test with a unit dir, taking the near root. For example, a centre 10 ahead on the
    // ray with r = 2 gives b = -10, c = 100, disc = 4 and t = 8.
    float b = vx * dir[0] + vy * dir[1] + vz * dir[2];
    float c = vx * vx + vy * vy + vz * vz;
    float disc = b * b - c + r * r;
    if (disc < 0) continue;
    float t = -b - std::sqrt(disc);
    // A ray starting inside the sphere, or a sphere behind it, gives t <= 0; NaN also fails this
    // test.
    if (!(t > 0)) continue;
    if (!best || t < best->t) best = Candidate{t, {cx, cy, TOWER_AIM_HEIGHT}};
  }

  // The gate's boxes: after a tower both may be nearer; with no tower the
  // first box hit is the candidate and only the second can beat it.
  sim::GateBoxes boxes = sim::gate_box(view.arena, other);
  // The index where the second loop resumes: just past the first box hit when no tower was found,
  // 0 after a tower hit, and the box count when nothing at all was hit, which skips the second
  // loop.
  std::size_t first_box = 0;
  if (!best) {
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      if (std::optional<double> t = ray_box_distance(boxes[i], origin, dir)) {
        best = Candidate{*t, box_aim(boxes[i])};
        first_box = i + 1;
        break;
      }
    }
    if (!best) first_box = boxes.size();
  }
  if (best) {
    for (std::size_t i = first_box; i < boxes.size(); ++i) {
      std::optional<double> t = ray_box_distance(boxes[i], origin, dir);
      if (t && *t < best->t) best = Candidate{*t, box_aim(boxes[i])};
    }
  }

  Point3 g = ground;
  if (best) {
    // The child at the same distance or nearer blocks the shot outright rather than falling back
    // to the ground point.
    if (t_child && best->t >= *t_child) return {};
    g = best->point;
  } else if (t_child && along(g, origin, dir) >= *t_child) {
    return {};
  }

  double gx = g[0];
  double gy = g[1];
  if (!std::isfinite(gx) || !std::isfinite(gy) || !std::isfinite(g[2])) return {};
  if (std::abs(gx) > FIELD_HALF_WIDTH || std::abs(gy) > FIELD_HALF_LENGTH) return {};
  bool near_tower = false;
  // The nearness test uses the planar distance to each enemy tower's position with the same reach
  // as the sphere.
  for (const sim::TowerView& tower : view.towers) {
    if (tower.side != other) continue;
    if (std::hypot(gx - tower.pos[0], gy - tower.pos[1]) <= tower_reach(tower.level)) {
      near_tower = true;
      break;
    }
  }
  if (!near_tower) {
    bool on_their_half = side == 0 ? gy >= HALF_LINE_MARGIN : gy <= -HALF_LINE_MARGIN;
    if (!on_their_half) return {};
  }
  // The target is a tower centre at aim height, a gate box centre, or the floor point.
  return {true, g};
}

}  // namespace pel::app
