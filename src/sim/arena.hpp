#pragma once
// The road, the tower slots beside it and the gates at its two ends.
#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "sim/vec.hpp"

namespace pel::sim {

// The road polyline with cumulative lengths; never changed once built.
struct Path {
  std::vector<Vec2> pts;   // at least two points
  std::vector<double> cum; // cum[0] = 0, then each segment's length added
  double total = 0;        // the last cum entry

  // Fewer than two points is a broken invariant.
  static Path create(std::vector<Vec2> points);

  // (distance along the road of the nearest road point, signed lateral
  // offset, positive to the left of the road direction).
  std::pair<double, double> project(double x, double y) const;
  // (position, unit tangent) at road distance s, clamped to the road.
  std::pair<Vec2, Vec2> sample(double s) const;

  friend bool operator==(const Path&, const Path&) = default;
};

inline constexpr std::size_t BUILTIN_ROAD_POINTS = 385;

// A copy of the built-in road, side 0's gate first.
std::vector<Vec2> builtin_road();

// Tower slot positions per side; side 1's are side 0's negated.
using SlotLayout = std::array<std::vector<Vec2>, 2>;

// The slot layout of the built-in road, computed once.
const SlotLayout& tower_slot_layout();

// The slot layout rules, for any road: candidates beside it on side 0's half,
// then the most spread-out 16 of them.
SlotLayout compute_slot_layout(const Path& path);

// Distance from (x, y) to the road polyline.
double distance_to_road(const Path& path, double x, double y);

}  // namespace pel::sim
