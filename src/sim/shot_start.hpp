#pragma once
// Where shots leave their shooter. The muzzle points come from the weapon
// mounts of the models; until those are wired in, these return plain points
// near the shooter (see shot_start.cpp).
#include <cstdint>

#include "sim/balance.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Sim;
struct Unit;

// A unit's gun, turned to the world yaw `aim`, at match time `time`.
Vec3 unit_shot_start(const Sim& sim, const Unit& shooter, float aim, float time);
// A helicopter's rocket pod, left or right.
Vec3 rocket_pod_start(const Sim& sim, const Unit& helicopter, bool left, float aim);
// A tower's muzzle; recoil 1 for every kind but Beam.
Vec3 tower_shot_start(TowerKind kind, double x, double y, std::uint8_t level, std::uint8_t path, float yaw,
                      float time, float recoil);
// The specialisation add-on of a tower.
Vec3 branch_shot_start(TowerKind kind, std::uint8_t side, double x, double y, std::uint8_t level,
                       std::uint8_t path, float time);

}  // namespace pel::sim
