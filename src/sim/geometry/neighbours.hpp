#ifndef PEL_SIM_INTERNALS
#error "sim/geometry/neighbours.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_GEOMETRY_NEIGHBOURS_HPP
#define PEL_SIM_GEOMETRY_NEIGHBOURS_HPP
// The tick's one neighbour search over points of the table: the points of a
// list sorted along the axis they spread over most, so that a search near
// one point stops once the axis offset alone rules the rest out.
//
// A sweep exists only when every point it sorts is finite: a NaN has no
// place in the order. Where it does not, the caller looks at every pair (or
// every candidate) in index order, which is the one fallback; the sweep only
// skips what that full pass would look at and reject, so both give the same
// bits.
//
// The spacing along the road (tick/unit_movement.cpp: spacing behind the
// unit ahead, head-on stops) works on road distances with windows of its own
// and stays apart.
#include <algorithm>
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "sim/vec.hpp"

namespace pel::sim {

struct NeighbourSweep {
  std::size_t axis = 0;
  std::vector<std::size_t> sorted;  // members by axis coordinate, then index
};

// The members of `points` (indices) sorted along their wider spread, or
// nothing when one of them is not finite.
std::optional<NeighbourSweep> neighbour_sweep(const std::vector<Vec2>& points, const std::vector<std::size_t>& members);

// Visits the entries of `sorted` (sorted along `axis` as a sweep sorts) outward
// from the coordinate `at`: first upward from the first entry not below it,
// then downward from the entry before that; each way stops at the first
// visit that returns false.
template <class Visit>
void walk_out(const std::vector<std::size_t>& sorted, const std::vector<Vec2>& points, std::size_t axis, double at,
              Visit visit) {
  auto mid = std::lower_bound(sorted.begin(), sorted.end(), at,
                              [&](std::size_t i, double v) { return points[i][axis] < v; });
  for (auto it = mid; it != sorted.end() && visit(*it); ++it) {
  }
  for (auto it = mid; it != sorted.begin() && visit(*(it - 1)); --it) {
  }
}

// Appends to `out` every pair (lower index, higher index) of the sweep no
// farther apart along its axis than `reach` and kept by `keep(i, j)`, in
// sweep order; the caller sorts them when it needs index order.
template <class Keep>
void sweep_pairs(const NeighbourSweep& sweep, const std::vector<Vec2>& points, double reach, Keep keep,
                 std::vector<std::pair<std::size_t, std::size_t>>& out) {
  const std::vector<std::size_t>& list = sweep.sorted;
  const std::size_t ax = sweep.axis;
  for (std::size_t p = 0; p < list.size(); ++p)
    for (std::size_t q = p + 1; q < list.size() && !(points[list[q]][ax] > points[list[p]][ax] + reach); ++q) {
      std::size_t i = std::min(list[p], list[q]);
      std::size_t j = std::max(list[p], list[q]);
      if (keep(i, j)) out.emplace_back(i, j);
    }
}

}  // namespace pel::sim

#endif  // PEL_SIM_GEOMETRY_NEIGHBOURS_HPP
