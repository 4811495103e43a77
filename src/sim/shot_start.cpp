// Shot start points.
//
// STAND-IN: these bodies place the muzzle at the shooter's aim point (units)
// or above the slot (towers, add-ons). Replace them with the weapon-mount
// origins (unit_shot_origin, mount_point with "helicopter_rocket_{left|right}_{side}",
// tower_shot_origin, branch_shot_origin) once the mount table exists; the
// callers already pass everything those need.
#include "sim/shot_start.hpp"

#include <cmath>

#include "sim/damage.hpp"
#include "sim/sim.hpp"

namespace pel::sim {

namespace {
// The mounts hand out single-precision points; keep the same rounding.
Vec3 widened(float x, float y, float z) {
  return {static_cast<double>(x), static_cast<double>(y), static_cast<double>(z)};
}
}  // namespace

Vec3 unit_shot_start(const Sim& sim, const Unit& shooter, float, float) {
  Vec3 p = aim_point_3d(sim.path, shooter);
  return widened(static_cast<float>(p[0]), static_cast<float>(p[1]), static_cast<float>(p[2]));
}

Vec3 rocket_pod_start(const Sim& sim, const Unit& helicopter, bool left, float aim) {
  Vec3 p = aim_point_3d(sim.path, helicopter);
  float side = left ? 0.3f : -0.3f;
  float x = static_cast<float>(p[0]) - side * std::sin(aim);
  float y = static_cast<float>(p[1]) + side * std::cos(aim);
  return widened(x, y, static_cast<float>(p[2]) - 0.2f);
}

Vec3 tower_shot_start(TowerKind, double x, double y, std::uint8_t, std::uint8_t, float, float, float) {
  return widened(static_cast<float>(x), static_cast<float>(y), 1.0f);
}

Vec3 branch_shot_start(TowerKind, std::uint8_t, double x, double y, std::uint8_t, std::uint8_t, float) {
  return widened(static_cast<float>(x), static_cast<float>(y), 0.8f);
}

}  // namespace pel::sim
