#pragma once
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

double planar_distance(Vec2 a, Vec2 b);
// A cheap reject before a distance test: true only when one side of the
// offset (dx, dy) is longer than r by far more than any rounding, so the
// distance from sqrt(dx * dx + dy * dy), with or without a third term added,
// fails `<= r` (and `< r`). False for NaN and whenever in doubt.
inline bool surely_beyond(double dx, double dy, double r) {
  double far = r * (1 + 1e-6) + 1e-9;
  return std::fabs(dx) > far || std::fabs(dy) > far;
}
double distance_3d(Vec3 a, Vec3 b);
// Event 1: byte 1 = branch id, f32 start at 4, 8, 12 and end at 16, 20, 24.
SimEvent branch_line_event(std::uint8_t branch_id, Vec3 from, Vec3 to);

inline Vec3 lifted(Vec2 p, UnitKind kind) { return {p[0], p[1], aim_height(kind)}; }

}  // namespace pel::sim
