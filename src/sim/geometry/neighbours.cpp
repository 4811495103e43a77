/*
 * Builds the neighbour sweep in two passes. The first finds the members' bounding box and refuses
 * any non-finite coordinate. The wider spread picks the axis, with x on a tie. The second sorts
 * (coordinate, index) pairs, so equal coordinates fall back to index order. An empty member list
 * gives axis 0 and an empty order.
 */
#include "sim/geometry/neighbours.hpp"

#include <cmath>

namespace pel::sim {

std::optional<NeighbourSweep> neighbour_sweep(const std::vector<Vec2>& points, const std::vector<std::size_t>& members) {
  Vec2 lo{0, 0};
  Vec2 hi{0, 0};
  bool first = true;
  for (std::size_t i : members) {
    if (!std::isfinite(points[i][0]) || !std::isfinite(points[i][1])) return std::nullopt;
    for (std::size_t a = 0; a < 2; ++a) {
      lo[a] = first ? points[i][a] : std::fmin(lo[a], points[i][a]);
      hi[a] = first ? points[i][a] : std::fmax(hi[a], points[i][a]);
    }
    first = false;
  }
  NeighbourSweep sweep;
  sweep.axis = hi[1] - lo[1] > hi[0] - lo[0] ? 1 : 0;
  std::vector<std::pair<double, std::size_t>> keyed;
  keyed.reserve(members.size());
  for (std::size_t i : members) keyed.push_back({points[i][sweep.axis], i});
  std::sort(keyed.begin(), keyed.end());
  sweep.sorted.reserve(keyed.size());
  for (const auto& k : keyed) sweep.sorted.push_back(k.second);
  return sweep;
}

}  // namespace pel::sim
