/*
 * Keeps running per-side tallies of what towers did, built up one view at a time. observe counts
 * the tower event kinds found in each view. Given the view before, it also matches units by id and
 * charges a unit's health loss to the other side's towers. That charge is made only when a
 * finished fighting tower of that side had the unit in range in either view, no living unit of
 * that side was in reach, and no brick of that side was in the air. The tallies only grow, so
 * feeding the same view twice counts its events twice.
 */
#include "capture/tower_fire.hpp"

#include <unordered_map>

#include "sim/match/balance.hpp"
#include "sim/view.hpp"

namespace pel::capture {

namespace {

// A unit's drawn position keeps its separation offset, which the towers'
// aim leaves out.
constexpr double TOWER_REACH_SLACK = 0.5;
// Projectile kind id 3, written as "brick" in the match section.
constexpr std::uint8_t BRICK = 3;

// Barracks and Banks are left out of the range test, since they do not fight.
bool fights(data::TowerKind kind) { return kind != data::TowerKind::Barracks && kind != data::TowerKind::Bank; }

bool in_tower_range(const sim::SimView& view, std::uint8_t side, const sim::Vec2& at) {
  for (const sim::TowerView& t : view.towers) {
    // Only finished towers of the side count; a tower still building (build below 1) never takes
    // the credit.
    if (t.side != side || !fights(t.kind) || t.build < 1.0F) continue;
    const double reach = t.range + TOWER_REACH_SLACK;
    if (sim::distance_sq(t.pos, at) <= reach * reach) return true;
  }
  return false;
}

bool unit_in_reach(const sim::SimView& view, std::uint8_t side, const sim::Vec2& at) {
  for (const sim::UnitView& u : view.units) {
    // Only living units of the side count; a dead unit standing nearby does not block the credit.
    if (u.side != side || !(u.health > 0)) continue;
    const double reach = sim::unit_spec(u.kind).range + UNIT_REACH_SLACK;
    if (sim::distance_sq(u.pos, at) <= reach * reach) return true;
  }
  return false;
}

bool brick_in_air(const sim::SimView& view, std::uint8_t side) {
  for (const sim::ProjectileView& p : view.projectiles) {
    if (p.side == side && static_cast<std::uint8_t>(p.kind) == BRICK) return true;
  }
  return false;
}

}  // namespace

bool TowerFireTally::fired(std::uint8_t side) const {
  // Side & 1 folds any byte into 0 or 1, so the arrays are never read out of bounds.
  const std::size_t s = side & 1;
  return shots[s] > 0 || burn_ticks[s] > 0 || glue_pulses[s] > 0;
}

void TowerFireTally::observe(const sim::SimView* before, const sim::SimView& now) {
  for (const sim::SimEvent& e : now.events) {
    const std::size_t side = e.side() & 1;
    switch (e.kind()) {
      case sim::EventKind::TowerFired:
        shots[side] += 1;
        break;
      case sim::EventKind::BeamBurn:
        burn_ticks[side] += 1;
        break;
      case sim::EventKind::GlueHit:
        glue_pulses[side] += 1;
        break;
      default:
        break;
    }
  }
  // The match's first view has no earlier one, so only its events are counted.
  if (before == nullptr) return;
  std::unordered_map<std::uint32_t, const sim::UnitView*> earlier;
  for (const sim::UnitView& u : before->units) earlier[u.id] = &u;
  // Only units present in both views are compared: a unit gone from now, even one killed this
  // tick, adds nothing.
  for (const sim::UnitView& u : now.units) {
    auto it = earlier.find(u.id);
    if (it == earlier.end()) continue;
    // For example, health going from 0.8 to 0.5 gives a loss of 0.3; a gain, no change or a NaN
    // fails the test below and is skipped.
    const double lost = static_cast<double>(it->second->health) - static_cast<double>(u.health);
    if (!(lost > 0)) continue;
    // The unit's enemies are the side whose towers may have hurt it.
    const auto towers = static_cast<std::uint8_t>(1 - (u.side & 1));
    // Both positions are tried, since the unit may have moved into or out of range between the
    // views.
    if (!in_tower_range(now, towers, u.pos) && !in_tower_range(*before, towers, it->second->pos)) continue;
    // Any possible other cause in either view takes the loss away from the towers.
    if (unit_in_reach(now, towers, u.pos) || unit_in_reach(*before, towers, it->second->pos)) continue;
    if (brick_in_air(now, towers) || brick_in_air(*before, towers)) continue;
    hurt[towers] += lost;
  }
}

}  // namespace pel::capture
