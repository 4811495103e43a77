#ifndef PEL_SIM_INTERNALS
#error "sim/tick/garrison.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_GARRISON_HPP
#define PEL_SIM_TICK_GARRISON_HPP
// Barracks guards: the numbers of the garrison, where a guard stands when it
// is made, and the steering that walks guards between posts and enemies.
#include <array>
#include <cstdint>

#include "sim/match/balance.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Sim;
struct Tower;
struct BranchState;

inline constexpr std::uint8_t GUARDS_PER_BARRACKS = 3;

// A guard's walking speed; enemies this close to the rally point draw the
// guards out; guards closer than the spacing push each other apart.
inline constexpr double GUARD_SPEED = 1.6;
inline constexpr double ENGAGE_RADIUS = 1.65;
inline constexpr double GUARD_SPACING = 0.78;
// Members stand this many road spacings apart around the rally point.
inline constexpr double GUARD_POST_SPACING = 1.12;
// Room a guard keeps beyond a passing road unit's width and the road margin.
inline constexpr double GUARD_PASSING_SLACK = 0.12;

// Full hit points of a guard of a barracks at `level` with branch `rank`.
double guard_max_hp(std::uint8_t level, std::uint8_t rank);
// Seconds a missing member of that barracks waits before it is made again.
double guard_respawn_seconds(std::uint8_t level, std::uint8_t rank);
// The shield a sentinel guard of that branch state holds when full; 0 for any
// other branch.
double sentinel_shield(std::uint8_t path, std::uint8_t rank);

// Where member 0..2 of a barracks at slot position `slot` stands when it is
// made: fanned 0.8 rad apart around the direction to the rally point.
Vec2 guard_post(Vec2 slot, Vec2 rally, std::uint8_t member, std::uint8_t level);

// The tower in a slot id if it is a finished, powered barracks of the side.
const Tower* working_barracks(const Sim& sim, std::uint8_t slot, std::uint8_t side);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_GARRISON_HPP
