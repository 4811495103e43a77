#ifndef PEL_SIM_INTERNALS
#error "sim/tick/unit_combat.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_UNIT_COMBAT_HPP
#define PEL_SIM_TICK_UNIT_COMBAT_HPP
// Unit combat inside the tick. Movement calls plan_unit_combat once after
// separation (it needs the flags to decide who stands), then
// settle_unit_combat for each unit in its write-back pass; the ranged shots
// queued by the plan are launched by unit_shots_phase.
#include <cstdint>
#include <optional>
#include <vector>

#include "sim/tick/projectiles.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Sim;
struct Unit;

// What one unit does this tick, and what is done to it.
struct UnitCombatTurn {
  bool engaged = false;  // has a target in reach
  std::optional<std::uint32_t> target;
  bool melee = false;
  double melee_damage = 0;  // struck by others this tick, applied once
  Vec2 push{};              // knock-back from melee strikes this tick
};

// A ranged shot waiting to be launched after movement.
struct QueuedUnitShot {
  std::size_t shooter = 0;  // index in Sim::units
  Vec3 to{};                // the target's aim point at its aim height
  double damage = 0;
  double radius = 0;
  std::uint32_t target = 0;
  ProjectileKind kind = ProjectileKind::Pellet;
  std::uint8_t side = 0;
  double next_cd = 0;  // the shooter's cooldown once it fires

  friend bool operator==(const QueuedUnitShot&, const QueuedUnitShot&) = default;
};

// Per-tick working lists, one turn per unit in unit order.
struct UnitCombatPlan {
  std::vector<UnitCombatTurn> turns;
};

// Target choice, melee strikes and shot queueing for every unit, in unit
// order. Appends melee events and fills Sim::unit_shot_queue.
UnitCombatPlan plan_unit_combat(Sim& sim);

// Combat timers and hit reactions of unit i, after its new road position is
// written.
void settle_unit_combat(Sim& sim, const UnitCombatPlan& plan, std::size_t i);

// The hit factor: guards by barracks level, everyone else by how much their
// hit points were raised.
double unit_hit_factor(const Unit& unit);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_UNIT_COMBAT_HPP
