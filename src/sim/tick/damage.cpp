// Damage to a unit and aim points.
#include "sim/tick/damage.hpp"

#include <cmath>

#include "sim/arena.hpp"
#include "sim/unit.hpp"

namespace pel::sim {

// With mark 0.25 the amount grows 1.25 times. Both shields drop by the same absorbed amount, which
// is capped by the larger shield. For example, amount 10, shield 4 and guard 6 absorb 6, leave
// both shields at 0, and take 4 hp.
void damage_unit(Unit& unit, double amount) {
  // Written so that a NaN amount does nothing.
  if (!(amount > 0) || !(unit.hp > 0)) return;
  UnitEffects& e = unit.effects;
  if (e.mark_time > 0) amount *= (1 + e.mark);
  double absorbed = std::fmin(amount, std::fmax(e.shield, e.guard_shield));
  e.shield = std::fmax(e.shield - absorbed, 0.0);
  e.guard_shield = std::fmax(e.guard_shield - absorbed, 0.0);
  unit.hp -= amount - absorbed;
  e.hit_age = 0;
}

Vec2 aim_point(const Path& path, const Unit& unit) { return unit.position(path); }

// Adds the aim height of the unit's kind as z.
Vec3 aim_point_3d(const Path& path, const Unit& unit) { return lifted(aim_point(path, unit), unit.kind); }

// Coordinates are narrowed to f32 to fit the event layout.
SimEvent branch_line_event(std::uint8_t branch_id, Vec3 from, Vec3 to) {
  SimEvent e = SimEvent::make(EventKind::BranchEffect, branch_id);
  for (std::size_t i = 0; i < 3; ++i) {
    e.put_f32(4 + 4 * i, static_cast<float>(from[i]));
    e.put_f32(16 + 4 * i, static_cast<float>(to[i]));
  }
  return e;
}

}  // namespace pel::sim
