#pragma once
// Where a slingshot tap aims: the ray through the tapped pixel picks the
// nearest tower or gate box of the other side; the other side's child can
// stand in the way. With nothing hit, the floor point under the pointer is
// the target, but only on the other side's half or near one of its towers.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "sim/view.hpp"

namespace pel::app {

using Point3 = std::array<float, 3>;

// The hit point of the ray on the child figure of `side`, if any; the scene
// knows the figure's capsules at its current pose.
using ChildContact =
    std::function<std::optional<Point3>(const sim::SimView& view, std::uint8_t side, const Point3& origin,
                                        const Point3& dir)>;

// How far from a tower's centre a pebble still counts as hitting it.
double tower_reach(std::uint8_t level);

// Distance along the ray to an axis-aligned box (min x, y, z, max x, y, z),
// by slabs in double precision; nothing when the ray misses it or starts
// inside it.
std::optional<double> ray_box_distance(const std::array<double, 6>& box, const Point3& origin, const Point3& dir);

// The child of `side` as the scene poses it: its contact capsules, turned
// with a running cast.
std::optional<Point3> scene_child_contact(const sim::SimView& view, std::uint8_t side, const Point3& origin,
                                          const Point3& dir);

struct SlingPick {
  bool found = false;
  Point3 target{};
};

// The target for `side` aiming along the unit ray from `origin`, with
// `ground` the floor point under the pointer.
SlingPick contact_hits(const sim::SimView& view, std::uint8_t side, const Point3& origin, const Point3& dir,
                       const Point3& ground, const ChildContact& child = {});

}  // namespace pel::app
