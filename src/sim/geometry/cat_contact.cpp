/*
 * Measures how far a point lies outside the cat's outline. The point is moved into the outline's
 * own frame by undoing the cat's position and turn and dividing by the scale. Its distance to each
 * capsule's core segment is then found, and the smallest of these, scaled back and reduced by the
 * capsule radius, `extra` and the margin, is returned.
 */
#include "sim/geometry/cat_contact.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/exact_math.hpp"
#include "data/bodies.hpp"
#include "data/room_layout.hpp"

namespace pel::sim {

double cat_clearance(double cx, double cy, double angle, double px, double py, double extra) {
  const data::Layout& room = data::room_layout();
  const data::Body& body = data::cat_outline();
  // One outline unit in table units.
  double k = static_cast<double>(room.cat_scale_metres) / static_cast<double>(room.metres_per_unit);
  double dx = px - cx, dy = py - cy;
  double c = base::exact::cos(angle), s = base::exact::sin(angle);
  // Rotating by minus `angle` and dividing by k turns table units into outline units.
  double lx = (dx * c + dy * s) / k;
  double ly = (-dx * s + dy * c) / k;
  double best = std::numeric_limits<double>::infinity();
  for (const data::Capsule& cap : body.capsules) {
    double ex = cap.b[0] - cap.a[0], ey = cap.b[1] - cap.a[1];
    double len2 = ex * ex + ey * ey;
    double t = 0;
    // A capsule whose ends coincide (squared length below 1e-12) keeps t = 0, so it acts as a
    // circle around its first end; otherwise t is the projection onto the segment, clamped to its
    // ends.
    if (len2 >= 1e-12) t = std::clamp(((lx - cap.a[0]) * ex + (ly - cap.a[1]) * ey) / len2, 0.0, 1.0);
    double qx = lx - (cap.a[0] + t * ex), qy = ly - (cap.a[1] + t * ey);
    double distance = std::sqrt(qx * qx + qy * qy);
    // Only the distance and the radius are in outline units and are scaled by k; `extra` and the
    // margin are already in table units.
    double clearance = k * distance - k * cap.radius - extra - body.margin;
    best = std::fmin(best, clearance);
  }
  return best;
}

}  // namespace pel::sim
