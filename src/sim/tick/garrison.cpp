// Barracks guards: checks against their barracks and respawns.
#include "sim/tick/garrison.hpp"

#include <algorithm>
#include <cmath>

#include "base/exact_math.hpp"
#include "data/branch_catalog.hpp"
#include "data/models.hpp"
#include "data/tower_footprint.hpp"
#include "sim/geometry/angles.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

namespace sp = data::specialization;

namespace {

// Level is clamped to 1..3 before indexing, so level 0 reads index 0.
std::size_t level_index(std::uint8_t level) { return static_cast<std::size_t>(std::clamp<int>(level, 1, 3) - 1); }

// A slot number splits into row and index; an out-of-range slot gives nullptr.
const std::optional<Tower>* slot_entry(const Sim& sim, std::uint8_t slot) {
  if (slot >= 2 * SLOTS_PER_SIDE) return nullptr;
  return &sim.towers[slot / SLOTS_PER_SIDE][slot % SLOTS_PER_SIDE];
}

bool is_working_barracks(const Tower& tower) {
  return tower.kind == TowerKind::Barracks && tower.finished() && tower.powered();
}

// Scans every unit, so its cost grows with the unit count.
bool member_alive(const Sim& sim, std::uint8_t side, std::uint8_t slot, std::uint8_t member) {
  return std::any_of(sim.units.begin(), sim.units.end(), [&](const Unit& u) {
    return u.side == side && u.alive() && u.guard && u.guard->slot == slot && u.guard->member == member;
  });
}

// Keeps the fraction of hp left: 30 of 60 becomes 40 of a new 80. A sentinel moving up a rank
// keeps its shield share: with 5 of 20 left and a new full shield of 40, it gets 10. With no
// sentinel shield, guard_shield is left as it was.
void refresh_guard(Unit& unit, const Tower& barracks) {
  GuardDuty& duty = *unit.guard;
  double new_max = guard_max_hp(barracks.level, barracks.branch.rank);
  unit.hp = new_max * std::clamp(unit.hp / unit.max_hp, 0.0, 1.0);
  unit.max_hp = new_max;
  BranchState old = duty.branch;
  duty.level = barracks.level;
  duty.branch = BranchState{barracks.branch.path, barracks.branch.rank, 0.0, 0};
  double full = sentinel_shield(barracks.branch.path, barracks.branch.rank);
  if (barracks.branch.rank > 0 && full > 0) {
    double shield = full;
    // A sentinel moving up a rank keeps the share of the shield it had left.
    if (old.path == 1 && old.rank > 0) shield = shield * (unit.effects.guard_shield / sentinel_shield(1, old.rank));
    unit.effects.guard_shield = shield;
  }
}

// The post is projected onto the path to get s and lateral. Side 0 faces +HALF_PI and side 1
// −HALF_PI. The anim offset differs per member and slot. Each guard takes next_id, which is then
// advanced.
Unit make_guard(Sim& sim, const Tower& barracks, std::uint8_t member, Vec2 slot_pos) {
  Unit u;
  Vec2 post = guard_post(slot_pos, barracks.rally, member, barracks.level);
  auto [s, lateral] = sim.path.project(post[0], post[1]);
  u.guard = GuardDuty{BranchState{barracks.branch.path, barracks.branch.rank, 0.0, 0},
                      barracks.slot,
                      member,
                      barracks.level,
                      post,
                      barracks.side == 0 ? HALF_PI : -HALF_PI};
  u.hp = u.max_hp = guard_max_hp(barracks.level, barracks.branch.rank);
  u.effects = UnitEffects{};
  u.effects.guard_shield = sentinel_shield(barracks.branch.path, barracks.branch.rank);
  u.rocket_left = true;
  u.anim = static_cast<float>(member) * 2.13f + static_cast<float>(barracks.slot) * 0.37f;
  u.kind = UnitKind::Guard;
  u.side = barracks.side;
  u.s = s;
  u.lateral = lateral;
  u.id = sim.next_id;
  sim.next_id += 1;
  return u;
}

}  // namespace

// The level factor times the guard's base hp times the branch's guard_health factor for the rank.
double guard_max_hp(std::uint8_t level, std::uint8_t rank) {
  return GUARD_LEVEL_FACTOR[level_index(level)] * unit_spec(UnitKind::Guard).hp *
         sp::rank_factor(sp::branch_catalog().guard_health, rank);
}

double guard_respawn_seconds(std::uint8_t level, std::uint8_t rank) {
  return GUARD_RESPAWN_SECONDS[level_index(level)] * sp::rank_factor(sp::branch_catalog().guard_respawn, rank);
}

// Gives 0 for a missing spec or any branch other than sentinels.
double sentinel_shield(std::uint8_t path, std::uint8_t rank) {
  const sp::BranchSpec* b = sp::branch_spec(TowerKind::Barracks, path, rank);
  if (b == nullptr || b->id != sp::SENTINELS) return 0.0;
  return sp::at_rank(b->power, rank);
}

// Guards fan out from the slot toward the rally point, falling back to (0, 1) when the rally point
// sits on the slot. Member 0 turns −0.8 rad, member 1 0 and member 2 +0.8 rad. The radius grows by
// 1.1 for each level above 1, so level 3 is 1.21 times level 1, plus 0.4.
Vec2 guard_post(Vec2 slot, Vec2 rally, std::uint8_t member, std::uint8_t level) {
  Vec2 away = sub(rally, slot);
  Vec2 dir = unit_vector(away, length(away)).value_or(Vec2{0.0, 1.0});
  double turn = (static_cast<double>(member) - 1) * 0.8;
  double c = base::exact::cos(turn), s = base::exact::sin(turn);
  Vec2 d{c * dir[0] - s * dir[1], s * dir[0] + c * dir[1]};
  float grow = base::exact::pow(1.1f, static_cast<float>(std::clamp<int>(level, 1, 3) - 1));
  double r =
      data::tower_model_scale(TowerKind::Barracks) * static_cast<double>(grow) * data::TOWER_FOOTPRINT_FACTOR + 0.4;
  return {slot[0] + r * d[0], slot[1] + r * d[1]};
}

// Returns the tower only if the slot holds a barracks of that side that is finished and powered.
const Tower* working_barracks(const Sim& sim, std::uint8_t slot, std::uint8_t side) {
  const std::optional<Tower>* entry = slot_entry(sim, slot);
  if (entry == nullptr || !*entry) return nullptr;
  const Tower& t = **entry;
  return t.side == side && is_working_barracks(t) ? &t : nullptr;
}

// A guard whose barracks is gone, foreign, unfinished or unpowered is set to 0 hp, so the deaths
// phase removes it. A change of level or branch refreshes the guard in place.
void guard_check_phase(Sim& sim) {
  for (Unit& u : sim.units) {
    if (!u.guard) continue;
    const Tower* barracks = working_barracks(sim, u.guard->slot, u.side);
    if (barracks == nullptr) {
      u.hp = 0;
      continue;
    }
    const BranchState& b = u.guard->branch;
    if (barracks->level == u.guard->level && barracks->branch.path == b.path && barracks->branch.rank == b.rank)
      continue;
    refresh_guard(u, *barracks);
  }
}

// While a member lives, its timer is held at the full respawn time. Once it dies, the timer counts
// down, and at 0 a new guard is posted and the timer refilled, so a 10 s respawn takes 10 s of
// ticks.
void garrison_phase(Sim& sim) {
  for (std::size_t row = 0; row < 2; ++row) {
    for (std::size_t i = 0; i < SLOTS_PER_SIDE; ++i) {
      std::optional<Tower>& entry = sim.towers[row][i];
      if (!entry || !is_working_barracks(*entry)) continue;
      Tower& barracks = *entry;
      double full = guard_respawn_seconds(barracks.level, barracks.branch.rank);
      for (std::uint8_t k = 0; k < GUARDS_PER_BARRACKS; ++k) {
        double& timer = barracks.guard_respawn[k];
        if (member_alive(sim, barracks.side, barracks.slot, k)) {
          timer = full;
          continue;
        }
        // Capping at full makes a shorter respawn time from an upgrade take effect at once.
        timer = std::max(std::min(timer, full) - TICK_SECONDS, 0.0);
        if (timer > 0) continue;
        // A barracks whose slot has no position on this road cannot post guards.
        if (row >= sim.slots.size() || i >= sim.slots[row].size()) continue;
        // The loop runs over towers, so appending to units is harmless here; member_alive sees the
        // new guard on later checks.
        sim.units.push_back(make_guard(sim, barracks, k, sim.slots[row][i]));
        timer = full;
      }
    }
  }
}

}  // namespace pel::sim
