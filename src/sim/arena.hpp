#pragma once
// The road, the tower slots beside it and the gates at its two ends.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sim/vec.hpp"

namespace pel::data {
struct Model;
}

namespace pel::sim {

// The road polyline with cumulative lengths; never changed once built.
struct Path {
  std::vector<Vec2> pts;   // at least two points
  std::vector<double> cum; // cum[0] = 0, then each segment's length added
  double total = 0;        // the last cum entry
  // Bounding boxes (min x, min y, max x, max y) of runs of PROJECT_BLOCK
  // segments, so `project` can skip runs that cannot hold the nearest one.
  // Empty when the road is too far out for the skip to be safe.
  std::vector<std::array<double, 4>> blocks;
  // The same for runs of PROJECT_GROUP blocks.
  std::vector<std::array<double, 4>> groups;

  // Per end point k of a segment (index 0 unused): the segment's length and
  // the two directions `sample` blends, computed once.
  std::vector<std::array<double, 5>> sample_parts;
  // One guess per equal stretch of the road, sample_scale of them per unit
  // of distance: where `sample` starts looking for its segment. Empty unless
  // `cum` rises steadily through finite values.
  std::vector<std::uint32_t> sample_starts;
  double sample_scale = 0;
  // project(pts[i]).first for each point, for callers that walk the points.
  std::vector<double> point_distances;

  static constexpr std::size_t PROJECT_BLOCK = 8;
  static constexpr std::size_t PROJECT_GROUP = 8;

  // Fewer than two points is a broken invariant.
  static Path create(std::vector<Vec2> points);
  // Recomputes `blocks`, `groups`, `sample_parts`, `sample_starts` and
  // `point_distances` from `pts` and `cum`.
  void build_blocks();

  // (distance along the road of the nearest road point, signed lateral
  // offset, positive to the left of the road direction).
  std::pair<double, double> project(double x, double y) const;
  // project(pts[i][0], pts[i][1]).first, from the table when it is there.
  double point_distance(std::size_t i) const;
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

// The road distance of each slot's nearest road point, as `Path::project`
// gives it. Keeps copies of the slots and of what `project` reads of the road,
// and projects again when either differs, so whoever replaces the slots or
// the road never leaves it stale.
class SlotDistances {
 public:
  using Rows = std::array<std::vector<double>, 2>;  // parallel to the layout's rows

  const Rows& of(const Path& path, const SlotLayout& slots);

  // A copy of derived values, not part of any state: all are alike.
  friend bool operator==(const SlotDistances&, const SlotDistances&) { return true; }

 private:
  bool filled_ = false;
  SlotLayout slots_;
  std::vector<Vec2> pts_;
  std::vector<double> cum_;
  std::vector<std::array<double, 4>> blocks_;
  std::vector<std::array<double, 4>> groups_;
  Rows distances_;
};

// The slot layout rules, for any road: candidates beside it on side 0's half,
// then the most spread-out 16 of them.
SlotLayout compute_slot_layout(const Path& path);

// Distance from (x, y) to the road polyline.
double distance_to_road(const Path& path, double x, double y);

// An axis-aligned box: min x, min y, min height, max x, max y, max height.
using Box = std::array<double, 6>;
// A gate's two boxes, relative to its road point: box 1 holds the model's
// parts at negative x, box 2 the rest.
using GateBoxes = std::array<Box, 2>;

// The boxes of one gate model, every number rounded to 0.0001. Gate 1 faces
// the other way, so its x and y are negated (the split still uses its own x).
GateBoxes gate_boxes_of(const data::Model& model, bool negate);
// The boxes of the two built-in gate models, computed once.
const std::array<GateBoxes, 2>& gate_model_boxes();

Vec3 box_center(const Box& box);

// Gate 0 stands at the road's first point, gate 1 at its last.
GateBoxes gate_box(const Path& road, std::uint8_t gate);
// The centre of the first box whose x and y ranges hold (x, y), if any.
std::optional<Vec3> gate_hit(const Path& road, std::uint8_t gate, double x, double y);
// The centre of box 1.
Vec3 gate_center(const Path& road, std::uint8_t gate);

// The same on the road of a level's field (levels above 10 read level 10).
GateBoxes gate_box(std::uint8_t level, std::uint8_t gate);
std::optional<Vec3> gate_hit(std::uint8_t level, std::uint8_t gate, double x, double y);
Vec3 gate_center(std::uint8_t level, std::uint8_t gate);

}  // namespace pel::sim
