// The slingshot: casts wind up, leave the child's slingshot and fly.
#include "sim/tick/sling.hpp"

#include <algorithm>
#include <cmath>

#include "base/exact_math.hpp"
#include "data/bodies.hpp"
#include "data/room_layout.hpp"
#include "sim/geometry/angles.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

namespace {

// The record of a cast stays until the flight is surely over.
constexpr double CAST_LIFE_SECONDS = 5.4;

// Late in the match casts grow stronger and come faster.
double lateness(double t) { return std::max(0.0, (t - LATE_START_SECONDS) / LATE_STEP_SECONDS); }

// Divides by the layout's metres per table unit, so a length twice metres_per_unit comes out as 2
// table units.
double table_units(float metres) {
  return static_cast<double>(metres) / static_cast<double>(data::room_layout().metres_per_unit);
}

// Rotates (x, y) counterclockwise by angle about the origin.
Vec2 turned(double angle, double x, double y) {
  double c = base::exact::cos(angle), s = base::exact::sin(angle);
  return {c * x - s * y, s * x + c * y};
}

}  // namespace

// Both children stand on the y axis, the same distance from the centre: side 0 on the negative
// side, any other side on the positive side.
Vec2 home_gate_offset(std::uint8_t side) {
  double d = table_units(data::room_layout().child_y_metres);
  return {0.0, side == 0 ? -d : d};
}

// Builds the release point from the child figure: the arm offset from the torso pivot turns with
// the aim, the pivot itself turns by a fixed base per side, both are scaled by the child's size in
// table units, and the sum is placed at the child's stand.
Vec3 sling_release_point(std::uint8_t side, double dir_x, double dir_y) {
  const data::Layout& room = data::room_layout();
  const auto& figure = data::child_figure();
  std::array<double, 3> release = data::child_release(figure);
  std::array<double, 2> pivot = data::child_torso_pivot(figure);
  double k = table_units(room.child_scale_metres);
  // The extra quarter turn lines up the figure's own frame with the aim direction.
  double yaw = base::exact::atan2(dir_y, dir_x) + PI / 2;
  double base = side == 0 ? PI : 0.0;
  Vec2 arm = turned(yaw, release[0] - pivot[0], release[1] - pivot[1]);
  Vec2 torso = turned(base, pivot[0], pivot[1]);
  Vec2 stand = home_gate_offset(side);
  // The height is the scaled release height less the table surface height, both in table units.
  return {stand[0] + k * (arm[0] + torso[0]), stand[1] + k * (arm[1] + torso[1]),
          k * release[2] - table_units(room.surface_in_metres)};
}

double sling_reach(std::uint8_t level) {
  // Levels outside 1..3 are clamped, so level 0 reaches like level 1; each level adds 10%, so
  // level 3 reaches 1.1 squared, 1.21 times SLING_TOWER_REACH.
  int l = std::clamp<int>(level, 1, 3);
  return SLING_TOWER_REACH * static_cast<double>(base::exact::pow(1.1f, static_cast<float>(l - 1)));
}

std::optional<std::uint8_t> sling_tower_at(const Sim& sim, std::uint8_t side, double x, double y) {
  std::optional<std::uint8_t> best;
  double best_d2 = 0;
  for (std::size_t row = 0; row < 2; ++row)
    for (std::size_t i = 0; i < SLOTS_PER_SIDE; ++i) {
      const auto& t = sim.towers[row][i];
      // Skips empty slots, towers of the casting side and slot indices that have no position in
      // sim.slots.
      if (!t || t->side == side || i >= sim.slots[row].size()) continue;
      const Vec2& p = sim.slots[row][i];
      double d2 = distance_sq(p, {x, y});
      // The negated test also skips a distance that is NaN.
      if (!(std::sqrt(d2) <= sling_reach(t->level))) continue;
      // Rows and slots run in slot id order, so an equal distance keeps the lower id.
      if (!best || d2 < best_d2) {
        // Slot id is row times SLOTS_PER_SIDE plus the index in the row.
        best = static_cast<std::uint8_t>(row * SLOTS_PER_SIDE + i);
        best_d2 = d2;
      }
    }
  return best;
}

double sling_cooldown_at(double t) {
  double k = lateness(t);
  // Before LATE_START_SECONDS k is 0, the divisor is 1 and the full SLING_COOLDOWN applies; at k =
  // 1 the divisor is LATE_GROWTH_SQUARE + 2; the result never drops below SLING_MIN_COOLDOWN.
  return std::max(SLING_MIN_COOLDOWN, SLING_COOLDOWN / (LATE_GROWTH_SQUARE * k * k + (k + 1)));
}

double sling_damage_at(double t) {
  double k = lateness(t);
  return SLING_BASE_DAMAGE * late_strength(k);
}

void sling_phase(Sim& sim) {
  // Cooldowns run down by one tick and stop at zero.
  for (double& cd : sim.sling_cd) cd = std::max(cd - TICK_SECONDS, 0.0);
  std::vector<SlingCast> released;
  std::vector<SlingCast> kept;
  // Each cast is a copy that goes back into kept; the released flag makes a cast fire only on the
  // tick its age first reaches the wind-up, while its record stays until CAST_LIFE_SECONDS.
  for (SlingCast c : sim.sling_casts) {
    c.age += TICK_SECONDS;
    if (c.age >= SLING_WIND_UP_SECONDS && !c.released) {
      c.released = true;
      released.push_back(c);
    }
    // The release is queued before this check, so a cast that releases and expires on the same
    // tick still fires.
    if (c.age < CAST_LIFE_SECONDS) kept.push_back(c);
  }
  sim.sling_casts = std::move(kept);
  for (const SlingCast& c : released) {
    Vec2 stand = home_gate_offset(c.side);
    double dx = c.target[0] - stand[0], dy = c.target[1] - stand[1];
    double len = std::sqrt(dx * dx + dy * dy);
    Vec2 dir{0.0, 1.0};
    // A zero or non-finite length from stand to target falls back to aiming along +y.
    if (len > 0 && std::isfinite(len)) dir = {dx / len, dy / len};
    Vec3 from = sling_release_point(c.side, dir[0], dir[1]);
    // Gate casts fly with zero damage and zero radius, and that zero radius is what makes
    // sling_landing_strikes treat the landing as a gate strike rather than a tower strike.
    if (c.gate)
      sim.launch(c.side, ProjectileKind::Sling, from, c.target, std::nullopt, 0.0, 0.0);
    else
      sim.launch(c.side, ProjectileKind::Sling, from, c.target, std::nullopt, sling_damage_at(sim.t), SLING_CAST_RADIUS);
  }
}

}  // namespace pel::sim
