#ifndef PEL_SIM_INTERNALS
#error "sim/tick/damage.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_DAMAGE_HPP
#define PEL_SIM_TICK_DAMAGE_HPP
// The one rule for hurting a unit, the point every attack aims at, and the
// line event that specialisation effects draw.
#include <cmath>
#include <cstdint>

#include "sim/event.hpp"
#include "sim/match/balance.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Path;
struct Unit;

// Every source of damage goes through here: marks raise it, shields soak it
// up first, and the unit stays in the list until the deaths phase even at 0.
void damage_unit(Unit& unit, double amount);

// The unit's world position with its separation offset.
Vec2 aim_point(const Path& path, const Unit& unit);
// The same point lifted to the aim height of the unit's kind.
Vec3 aim_point_3d(const Path& path, const Unit& unit);

// Event 1: byte 1 = branch id, f32 start at 4, 8, 12 and end at 16, 20, 24.
SimEvent branch_line_event(std::uint8_t branch_id, Vec3 from, Vec3 to);

inline Vec3 lifted(Vec2 p, UnitKind kind) { return {p[0], p[1], aim_height(kind)}; }

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_DAMAGE_HPP
