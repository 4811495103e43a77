#ifndef PEL_SIM_INTERNALS
#error "sim/tick/tower_combat.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_TOWER_COMBAT_HPP
#define PEL_SIM_TICK_TOWER_COMBAT_HPP
// Tower targeting, open for the tests and for other phases that pick targets
// the way towers do.
#include <cstdint>
#include <vector>

#include "sim/match/balance.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Sim;

// A live unit as the towers see it, taken once at the start of their phase.
struct TargetInfo {
  Vec2 point{};  // aim point
  double s = 0;
  std::uint32_t id = 0;
  std::uint8_t side = 0;
  UnitKind kind = UnitKind::Car;
  bool slowed = false;
  std::size_t index = 0;  // in Sim::units

  Vec3 point_3d() const { return {point[0], point[1], aim_height(kind)}; }
};

// Every unit with hp > 0, in unit order.
std::vector<TargetInfo> target_infos(const Sim& sim);

// Smaller is preferred: how close the unit is to the tower side's own gate,
// less a bonus for a crowd (Splash) or for speed (Glue).
double target_key(TowerKind kind, std::uint8_t side, double road_length, const TargetInfo& c,
                  const std::vector<TargetInfo>& all, double area);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_TOWER_COMBAT_HPP
