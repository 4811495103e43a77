#pragma once
// The children's bodies for pointer rays: fifteen capsules a frame from the
// built-in contact poses (the drawn child's own clips, baked), placed at a
// side's end of the table, the upper body turned towards the slingshot's
// target while a cast runs; and the slab test of rays against boxes.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/view.hpp"

namespace pel::scene {

using Point3 = std::array<float, 3>;
using Box = std::array<double, 6>;  // min x, y, z, max x, y, z

// A capsule in world units.
struct PlacedCapsule {
  std::array<double, 3> a{};
  std::array<double, 3> b{};
  double radius = 0;
};

struct CapsuleHit {
  double t = 0;                 // along the ray
  std::array<float, 2> point{};  // where on the table plane
  double height = 0;
};

// Where a side's child stands: its base point on the floor, its turn about
// the vertical (pi for side 0) and its scale (figure units to world units).
struct ContactPlacement {
  std::array<double, 3> base{};
  double turn = 0;
  double k = 1;
};
ContactPlacement child_contact_placement(std::uint8_t side);

// The upper-body turn of a cast: about `pivot` (figure units) by `angle`.
struct ContactAim {
  std::array<double, 3> pivot{};
  double angle = 0;
};

// One capsule end from figure units to world units; `aim` for the capsules
// of the upper body.
std::array<double, 3> capsule_point_world(const std::array<double, 3>& p, const ContactPlacement& placement,
                                          const ContactAim* aim);

// The side's capsules now: the "sling" clip at the cast's time and aim when
// the side casts, else the "idle" pose.
std::vector<PlacedCapsule> child_capsules(std::span<const sim::CastView> casts, std::uint8_t side);

// The ray (unit direction) against one capsule: nothing when it passes
// wide or the capsule lies behind.
std::optional<CapsuleHit> ray_capsule_hit(const Point3& origin, const Point3& dir, const PlacedCapsule& capsule);

// Where the ray first touches the side's child above 0.05 of height: the
// table point and the height there.
std::optional<CapsuleHit> child_contact_capsules(std::span<const sim::CastView> casts, std::uint8_t side,
                                                 const Point3& origin, const Point3& dir);

// Distance along the ray to where it enters a box; nothing when it misses
// or starts inside.
std::optional<double> box_entry(const Box& box, const Point3& origin, const Point3& dir);

struct BoxHit {
  double t = 0;
  Point3 centre{};
};
// The nearest box the ray enters, or `previous_best` when that is nearer
// (or as near).
std::optional<BoxHit> segment_box_slab(const Point3& origin, const Point3& dir, std::span<const Box> boxes,
                                       std::optional<BoxHit> previous_best = std::nullopt);

}  // namespace pel::scene
