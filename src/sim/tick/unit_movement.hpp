#ifndef PEL_SIM_INTERNALS
#error "sim/tick/unit_movement.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_UNIT_MOVEMENT_HPP
#define PEL_SIM_TICK_UNIT_MOVEMENT_HPP
// Unit movement along the road: separation offsets, advance, spacing behind
// the unit ahead, head-on stops and the write-back of the new positions.
#include <cstdint>
#include <vector>

#include "sim/match/balance.hpp"
#include "sim/tick/unit_combat.hpp"
#include "sim/tower.hpp"
#include "sim/unit.hpp"

namespace pel::sim {

struct Sim;
struct Unit;

// Clearance kept between two units on the road, beyond their half sizes.
inline constexpr double UNIT_GAP = 0.055;
// Longest separation offset per class, and its largest change per pass.
inline constexpr double GROUND_AVOID_LIMIT = 0.65;
inline constexpr double FLYING_AVOID_LIMIT = 5.0;
inline constexpr double AVOID_STEP_LIMIT = 0.16;
// Half width and half length of a soldier on foot: a Squad's, a Sniper's
// and a guard's.
inline constexpr double SOLDIER_HALF_WIDTH = 0.18;
inline constexpr double SOLDIER_HALF_LENGTH = 0.28;
// Margins added to two half-widths when units push each other apart.
inline constexpr double GROUND_SEPARATION_MARGIN = 0.075;
inline constexpr double FLYING_SEPARATION_MARGIN = 0.3;
// From this match time on, ranged units walk between their shots.
inline constexpr double WALK_WHILE_SHOOTING_AFTER = 300.0;

// Whether two units share a lane: both on the ground, not one side's guard
// with another unit of that side, lateral offsets closer than their widths.
bool units_overlap(const Unit& a, const Unit& b);

// Indices of the side's units, front first (ties by lower index).
std::vector<std::size_t> units_of_side(const std::vector<Unit>& units, std::uint8_t side);

// Keeps each unit's proposed distance behind the one ahead of it in its lane.
// Never moves a unit behind its current position.
void space_units(const std::vector<Unit>& units, std::vector<double>& proposed, const std::vector<std::size_t>& side0,
                 const std::vector<std::size_t>& side1);

// Opposing ground units in one lane share the gap between them and stop at
// contact.
void block_head_on(const std::vector<Unit>& units, std::vector<double>& proposed);

// Radius around a tower's slot that ground units keep clear of.
double tower_footprint_radius(const Tower& tower);

// Decay and three separation passes over the `avoid` offsets.
void spread_units(Sim& sim);
// Each unit's proposed road distance, limited at its side's front. Whether a
// unit is engaged or in melee comes from the combat plan.
std::vector<double> propose_advances(const Sim& sim, const std::vector<UnitCombatTurn>& turns);
// Stores a proposal as the unit's new position, with the walk animation.
void write_back_position(Unit& unit, double proposed);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_UNIT_MOVEMENT_HPP
