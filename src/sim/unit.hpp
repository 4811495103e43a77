#pragma once
// One soldier or vehicle on the road, or a barracks guard.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "sim/match/balance.hpp"
#include "sim/tower.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Path;
struct Sim;
struct UnitView;

// Half the size of a unit across the road and along it; the aircraft take
// the footprint of their models. The state documents measure the cat's
// clearance by the same width.
double unit_half_width(UnitKind kind);
double unit_half_length(UnitKind kind);

// Lasting effects on a unit; all in seconds or points.
struct UnitEffects {
  double shield = 0;         // bubble shield points
  double shield_time = 0;    // seconds the bubble lasts
  double shield_lock = 0;    // seconds before another bubble may be given
  double guard_shield = 0;   // a sentinel guard's own shield points
  double frozen = 0;         // seconds frozen
  double freeze_immune = 0;  // seconds before another freeze may take
  double mark = 0;           // extra damage fraction taken
  double mark_time = 0;      // seconds the mark lasts
  double dot = 0;            // damage per second over time
  double dot_time = 0;       // seconds of damage over time left
  double heal_lock = 0;      // seconds before another heal
  double hit_age = 100;      // seconds since the unit last took damage; a new unit is long untouched

  friend bool operator==(const UnitEffects&, const UnitEffects&) = default;
};

// The post of one barracks guard.
struct GuardDuty {
  BranchState branch;        // the barracks' specialisation when made or refreshed
  std::uint8_t slot = 0;     // slot id of its barracks
  std::uint8_t member = 0;   // 0..2
  std::uint8_t level = 0;    // barracks level when made or refreshed
  Vec2 pos{};                // the post
  double facing = 0;         // +pi/2 for side 0, -pi/2 for side 1

  friend bool operator==(const GuardDuty&, const GuardDuty&) = default;
};

struct Unit {
  UnitEffects effects;
  double paid_value = 0;  // squad price / squad size; 0 for guards
  Vec2 avoid{};           // separation offset added to the road position
  float ink = 0;          // ink stain level
  double rocket_cd = 0;
  bool rocket_left = false;
  float rocket_aim = 0;
  std::optional<GuardDuty> guard;
  std::uint32_t id = 0;
  std::uint8_t side = 0;
  UnitKind kind = UnitKind::Car;
  double s = 0;        // distance along the road
  double lateral = 0;  // positive to the left of the road direction
  double hp = 0;
  double max_hp = 0;
  double slow_t = 0;
  double slow_amt = 0;
  float anim = 0;
  bool moving = false;
  float walk_blend = 0;
  bool attacking = false;
  std::optional<std::uint32_t> attack_target;
  bool melee = false;
  float melee_phase = 0;
  float recoil = 0;
  double attack_cd = 0;
  Vec2 hit_impulse{};

  bool alive() const { return hp > 0; }
  // A guard stands at its post; anyone else on the road at `s`, moved by
  // `lateral` along the left normal. Both add the separation offset.
  Vec2 position(const Path& path) const;
  // `position` of a unit on the road, from path.sample(s) taken already.
  Vec2 position_on_road(const std::pair<Vec2, Vec2>& sampled) const;
  // The unit as drawn (sim/view.hpp).
  UnitView pose(const Sim& sim) const;

  friend bool operator==(const Unit&, const Unit&) = default;
};

// The first unit with the id, in unit order, or null.
inline const Unit* unit_by_id(const std::vector<Unit>& units, std::uint32_t id) {
  for (const Unit& u : units)
    if (u.id == id) return &u;
  return nullptr;
}

// The first living unit with the id, in unit order, or null.
inline const Unit* living_unit(const std::vector<Unit>& units, std::uint32_t id) {
  for (const Unit& u : units)
    if (u.id == id && u.alive()) return &u;
  return nullptr;
}
inline Unit* living_unit(std::vector<Unit>& units, std::uint32_t id) {
  return const_cast<Unit*>(living_unit(std::as_const(units), id));
}

}  // namespace pel::sim
