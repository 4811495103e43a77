#ifndef PEL_SIM_INTERNALS
#error "sim/tick/shot_start.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_SHOT_START_HPP
#define PEL_SIM_TICK_SHOT_START_HPP
// Where shots leave their shooter: the muzzle points of the weapon mounts,
// posed the way the shooter is drawn, widened to the match's doubles.
#include <cstdint>

#include "sim/match/balance.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Sim;
struct Unit;

// A unit's gun, aimed at `target`, with the aim yaw it turned to.
struct UnitShotStart {
  Vec3 point{};
  float aim = 0;
};
UnitShotStart unit_shot_start(const Sim& sim, const Unit& shooter, Vec3 target);
// A helicopter's rocket pod, left or right, turned to the world yaw `aim`.
Vec3 rocket_pod_start(const Sim& sim, const Unit& helicopter, bool left, float aim);
// A tower's muzzle; recoil 1 for every kind but Beam.
Vec3 tower_shot_start(TowerKind kind, double x, double y, std::uint8_t level, std::uint8_t path, float yaw,
                      float time, float recoil);
// The specialisation add-on of a tower.
Vec3 branch_shot_start(TowerKind kind, std::uint8_t side, double x, double y, std::uint8_t level,
                       std::uint8_t path, float time);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_SHOT_START_HPP
