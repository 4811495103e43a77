// Shot start points from the weapon mounts.
#include "sim/tick/shot_start.hpp"

#include <cmath>
#include <fmt/format.h>

#include "base/exact_math.hpp"
#include "data/weapon.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace pel::sim {

namespace {
// Converts a float mount point from the weapon data into the simulation's double Vec3, one
// component at a time; every start point in this file goes through it.
Vec3 widened(const data::Vec3f& p) {
  return {static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2])};
}
}  // namespace

// The aim yaw is the planar angle from the shooter's posed position to the target, taken in float
// with the exact atan2, and it is returned with the gun origin so the caller can reuse the same
// angle.
UnitShotStart unit_shot_start(const Sim& sim, const Unit& shooter, Vec3 target) {
  const UnitView view = shooter.pose(sim);
  const float aim =
      base::exact::atan2(static_cast<float>(target[1] - view.pos[1]), static_cast<float>(target[0] - view.pos[0]));
  return {widened(data::unit_shot_origin(shooter_pose(view), aim)), aim};
}

Vec3 rocket_pod_start(const Sim& sim, const Unit& helicopter, bool left, float aim) {
  // The mount key joins the pod side with the unit's side number, so the left pod of side 1 looks
  // up "helicopter_rocket_left_1".
  const std::string key = fmt::format("helicopter_rocket_{}_{}", left ? "left" : "right", helicopter.side);
  return widened(data::mount_point(shooter_pose(helicopter.pose(sim)), key, aim));
}

// A pass-through to the weapon data that only widens the muzzle point; the caller picks the
// recoil.
Vec3 tower_shot_start(TowerKind kind, double x, double y, std::uint8_t level, std::uint8_t path, float yaw,
                      float time, float recoil) {
  return widened(data::tower_shot_origin(kind, x, y, level, path, yaw, time, recoil));
}

Vec3 branch_shot_start(TowerKind kind, std::uint8_t side, double x, double y, std::uint8_t level,
                       std::uint8_t path, float time) {
  return widened(data::branch_shot_origin(kind, side, x, y, level, path, time));
}

}  // namespace pel::sim
