// Specialisation effects: unit effect timers, paint puddles, support casts,
// and what specialised projectiles do when they land.
#include "sim/tick/branch_effects.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "data/branch_catalog.hpp"
#include "sim/geometry/float_key.hpp"
#include "sim/sim.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/garrison.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/shot_start.hpp"

namespace pel::sim {

namespace sp = data::specialization;

namespace {

using sp::BUBBLES;
using sp::CONFETTI;
using sp::INK;
using sp::MEDICS;
using sp::PAINT;
using sp::RICOCHET;
// A support tower that found nobody to serve looks again this soon.
constexpr double SUPPORT_RETRY_SECONDS = 0.2;
// A unit in paint stays slowed this long after it steps out.
constexpr double PAINT_SLOW_HOLD = 0.2;

double count_down(double v) { return std::max(v - TICK_SECONDS, 0.0); }

// Smaller key first, then the lower id.
bool before(double a, std::uint32_t a_id, double b, std::uint32_t b_id) {
  // Compares through total_order_key, and the lower id breaks ties, so equal values still give one
  // fixed order.
  std::uint64_t ka = total_order_key(a), kb = total_order_key(b);
  return ka != kb ? ka < kb : a_id < b_id;
}

bool contains(const std::vector<std::uint32_t>& ids, std::uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

void run_timers(Unit& u) {
  UnitEffects& e = u.effects;
  e.hit_age += TICK_SECONDS;
  e.shield_time = count_down(e.shield_time);
  if (e.shield_time == 0) e.shield = 0;
  e.shield_lock = count_down(e.shield_lock);
  e.heal_lock = count_down(e.heal_lock);
  e.frozen = count_down(e.frozen);
  e.freeze_immune = count_down(e.freeze_immune);
  e.mark_time = count_down(e.mark_time);
  if (e.mark_time == 0) e.mark = 0;
  // Rate and time are read before the step, so the last partial tick still burns: at rate 10 with
  // 0.01 s left, less than a tick, the unit takes 0.1 even though dot is zeroed now.
  const double rate = e.dot;
  const double left = e.dot_time;
  e.dot_time = std::max(left - TICK_SECONDS, 0.0);
  if (e.dot_time == 0) e.dot = 0;
  damage_unit(u, std::min(left, TICK_SECONDS) * rate);
  if (u.guard) {
    const BranchState& b = u.guard->branch;
    const sp::BranchSpec* branch = sp::branch_spec(TowerKind::Barracks, b.path, b.rank);
    // A sentinel's shield comes back once it has been out of the fight long enough.
    if (branch != nullptr && branch->id == sp::SENTINELS && e.hit_age >= sp::at_rank(branch->period, b.rank))
      e.guard_shield = sp::at_rank(branch->power, b.rank);
  }
}

void run_puddles(Sim& sim) {
  // Each puddle loses a tick first and is removed once its time is up, before any unit is tested
  // against it.
  for (PaintField& f : sim.fields) f.left -= TICK_SECONDS;
  std::erase_if(sim.fields, [](const PaintField& f) { return f.left <= 0; });
  if (sim.fields.empty()) return;
  for (Unit& u : sim.units) {
    if (!u.alive() || data::flies(u.kind)) continue;
    Vec2 at = aim_point(sim.path, u);
    // Overlapping puddles never add up: the strongest slow and burn count.
    double slow = 0, burn = 0;
    for (const PaintField& f : sim.fields) {
      // Only ground units of other sides are touched, and a NaN distance fails the test, so it
      // counts as outside.
      if (f.side == u.side || !(distance(at, f.pos) <= f.radius)) continue;
      slow = std::fmax(slow, f.slow);
      burn = std::fmax(burn, f.damage);
    }
    // Burn rides on the slow: a puddle whose slow is zero deals no damage either. The slow is held
    // for at least 0.2 s and is never weakened by a milder puddle.
    if (!(slow > 0)) continue;
    u.slow_t = std::fmax(u.slow_t, PAINT_SLOW_HOLD);
    u.slow_amt = std::fmax(u.slow_amt, slow);
    damage_unit(u, burn * TICK_SECONDS);
  }
}

// A caster found this tick: its tower, the slot's position and the branch spec at its rank; the
// pointer refers into sim.towers.
struct SupportTower {
  Tower* tower = nullptr;
  Vec2 slot_pos{};
  const sp::BranchSpec* branch = nullptr;
};

bool has_live_guard(const Sim& sim, const Tower& tower) {
  return std::any_of(sim.units.begin(), sim.units.end(), [&](const Unit& u) {
    return u.side == tower.side && u.alive() && u.guard && u.guard->slot == tower.slot;
  });
}

void cast_support(Sim& sim, const SupportTower& st) {
  Tower& tower = *st.tower;
  const sp::BranchSpec& b = *st.branch;
  const sp::Catalog& catalog = sp::branch_catalog();
  const std::uint8_t rank = tower.branch.rank;
  const bool medics = b.id == MEDICS;
  // Medics with no living guard return without setting a cooldown, so the tower looks again next
  // tick.
  if (medics && !has_live_guard(sim, tower)) return;
  const Vec2 centre = medics ? tower.rally : st.slot_pos;
  const double reach = sp::at_rank(b.radius, rank);
  const double power = sp::at_rank(b.power, rank);

  std::vector<std::size_t> wanted;
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    const Unit& u = sim.units[i];
    if (u.side != tower.side || !u.alive()) continue;
    if (!(distance(aim_point(sim.path, u), centre) <= reach)) continue;
    const UnitEffects& e = u.effects;
    // A heal goes only to units missing more than 0.001 hp. A bubble goes only where its power
    // beats both shields the unit already has, so it never lowers one.
    bool eligible = medics ? e.heal_lock <= 0 && u.hp < u.max_hp - 0.001
                           : e.shield_lock <= 0 && power > std::max(e.shield, e.guard_shield);
    if (eligible) wanted.push_back(i);
  }
  // The most hurt first.
  std::stable_sort(wanted.begin(), wanted.end(), [&](std::size_t a, std::size_t b_) {
    const Unit& ua = sim.units[a];
    const Unit& ub = sim.units[b_];
    // Compares hp fractions, so a unit at 50/100 goes before one at 40/50, and bubbles use the
    // same order.
    return before(ua.hp / ua.max_hp, ua.id, ub.hp / ub.max_hp, ub.id);
  });
  const std::uint64_t count = sp::at_rank(b.count, rank);
  if (wanted.size() > count) wanted.resize(static_cast<std::size_t>(count));

  const Vec3 origin = branch_shot_start(tower.kind, tower.side, st.slot_pos[0], st.slot_pos[1], tower.level,
                                        tower.branch.path, static_cast<float>(sim.t));
  for (std::size_t i : wanted) {
    Unit& u = sim.units[i];
    if (medics) {
      u.hp = std::min(u.hp + power, u.max_hp);
      u.effects.heal_lock = catalog.heal_lock;
    } else {
      u.effects.shield = power;
      u.effects.shield_time = sp::at_rank(b.duration, rank);
      u.effects.shield_lock = catalog.shield_refresh_lock;
    }
    sim.push_event(branch_line_event(b.id, origin, aim_point_3d(sim.path, u)));
  }
  // Serving nobody costs only the 0.2 s retry, not the full period.
  tower.branch.cooldown = wanted.empty() ? SUPPORT_RETRY_SECONDS : sp::at_rank(b.period, rank);
}

void run_support_casts(Sim& sim) {
  std::vector<SupportTower> casters;
  for (std::size_t row = 0; row < 2; ++row)
    for (std::size_t i = 0; i < SLOTS_PER_SIDE; ++i) {
      std::optional<Tower>& t = sim.towers[row][i];
      // Only finished, powered towers off cooldown with a bubbles or medics branch cast, and a row
      // or slot with no stored position is skipped.
      if (!t || !t->finished() || !t->powered() || t->branch.cooldown > 0) continue;
      const sp::BranchSpec* b = sp::branch_spec(t->kind, t->branch.path, t->branch.rank);
      if (b == nullptr || (b->id != BUBBLES && b->id != MEDICS)) continue;
      if (row >= sim.slots.size() || i >= sim.slots[row].size()) continue;
      casters.push_back({&*t, sim.slots[row][i], b});
    }
  // Higher ranks serve first.
  std::stable_sort(casters.begin(), casters.end(), [](const SupportTower& a, const SupportTower& b) {
    if (a.tower->branch.rank != b.tower->branch.rank) return a.tower->branch.rank > b.tower->branch.rank;
    // Equal ranks go by slot. Casts run one after another, so a unit served by an earlier tower
    // gets a heal or shield lock that, when positive, keeps later towers off it this tick.
    return a.tower->slot < b.tower->slot;
  });
  for (const SupportTower& st : casters) cast_support(sim, st);
}

// The first id in hits goes into the first empty (zero) slot of visited, and is not recorded when
// no slot is empty; visited units are never picked again.
void ricochet(Sim& sim, const Projectile& p, const sp::BranchSpec& b, const std::vector<std::uint32_t>& hits) {
  if (hits.empty()) return;
  BranchShot next = p.branch;
  for (std::uint32_t& slot : next.visited)
    if (slot == 0) {
      slot = hits.front();
      break;
    }
  if (p.branch.remaining == 0) return;
  const double reach = sp::at_rank(b.radius, p.branch.rank);
  const Unit* best = nullptr;
  double best_d2 = 0;
  Vec3 best_at{};
  for (const Unit& u : sim.units) {
    if (u.side == p.side || !u.alive()) continue;
    if (std::find(next.visited.begin(), next.visited.end(), u.id) != next.visited.end()) continue;
    Vec3 at = aim_point_3d(sim.path, u);
    double dx = at[0] - p.pos[0], dy = at[1] - p.pos[1], dz = at[2] - p.pos[2];
    double d2 = dx * dx + dy * dy + dz * dz;
    // Range is tested with distance_3d, while the squared distance only orders candidates, with
    // ties going to the lower id.
    if (!(distance_3d(at, p.pos) <= reach)) continue;
    if (best == nullptr || before(d2, u.id, best_d2, best->id)) {
      best = &u;
      best_d2 = d2;
      best_at = at;
    }
  }
  if (best == nullptr) return;
  next.remaining = static_cast<std::uint8_t>(p.branch.remaining - 1);
  // Each bounce multiplies damage by the rank's power: at 0.5, a 20-damage hit bounces for 10,
  // then for 5.
  sim.launch(p.side, ProjectileKind::Pellet, p.pos, best_at, best->id, p.damage * sp::at_rank(b.power, p.branch.rank),
             0.0);
  // The new pellet, taken as the last projectile, carries the visited list and one fewer bounce,
  // so its own landing can bounce again.
  sim.projectiles.back().branch = next;
}

// Splashes enemies not already hit that lie strictly outside the projectile's radius and within
// the branch reach, nearest first, at most count of them, each taking power times the shot's
// damage.
void confetti(Sim& sim, const Projectile& p, const sp::BranchSpec& b, const std::vector<std::uint32_t>& hits) {
  const double reach = sp::at_rank(b.radius, p.branch.rank);
  struct Candidate {
    std::size_t index;
    double d;
    Vec3 at;
  };
  std::vector<Candidate> near;
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    const Unit& u = sim.units[i];
    if (u.side == p.side || !u.alive() || contains(hits, u.id)) continue;
    Vec3 at = aim_point_3d(sim.path, u);
    double d = distance_3d(at, p.pos);
    if (d > p.radius && d <= reach) near.push_back({i, d, at});
  }
  std::stable_sort(near.begin(), near.end(), [&](const Candidate& a, const Candidate& c) {
    return before(a.d, sim.units[a.index].id, c.d, sim.units[c.index].id);
  });
  const std::uint64_t count = sp::at_rank(b.count, p.branch.rank);
  const double damage = sp::at_rank(b.power, p.branch.rank) * p.damage;
  for (std::size_t k = 0; k < near.size() && k < count; ++k) {
    damage_unit(sim.units[near[k].index], damage);
    sim.push_event(branch_line_event(CONFETTI, p.pos, near[k].at));
  }
}

void ink(Sim& sim, const Projectile& p, const sp::BranchSpec& b, const std::vector<std::uint32_t>& hits) {
  const double rate = sp::at_rank(b.power, p.branch.rank);
  const double lasts = sp::at_rank(b.duration, p.branch.rank);
  for (Unit& u : sim.units) {
    if (!u.alive() || !contains(hits, u.id)) continue;
    UnitEffects& e = u.effects;
    // Stronger ink takes over at once; weaker ink only once the old has run out.
    if (e.dot <= rate || e.dot_time <= 0) {
      e.dot = rate;
      // Time only grows: ink at 5/s with 4 s left, hit by 5/s lasting 3 s, keeps its 4 s. Weaker
      // ink on a still-burning unit changes nothing, though ink is set to 1 either way.
      e.dot_time = std::max(e.dot_time, lasts);
    }
    u.ink = 1.0f;
  }
}

// A tower at its own cap first loses its earliest puddle, since fields are appended at the back;
// then, if the whole list is at its cap, the front puddle goes.
void paint(Sim& sim, const Projectile& p, const sp::BranchSpec& b) {
  const sp::Catalog& catalog = sp::branch_catalog();
  auto from_tower = [&](const PaintField& f) { return f.side == p.side && f.source == p.branch.source; };
  const auto own = static_cast<std::uint64_t>(std::count_if(sim.fields.begin(), sim.fields.end(), from_tower));
  if (own >= catalog.field_per_tower_cap) {
    auto oldest = std::find_if(sim.fields.begin(), sim.fields.end(), from_tower);
    if (oldest != sim.fields.end()) sim.fields.erase(oldest);
  }
  if (!sim.fields.empty() && sim.fields.size() >= catalog.field_cap) sim.fields.erase(sim.fields.begin());
  const double lasts = sp::at_rank(b.duration, p.branch.rank);
  sim.fields.push_back(PaintField{p.side, p.branch.source, {p.pos[0], p.pos[1]}, sp::at_rank(b.radius, p.branch.rank),
                                  sp::at_rank(b.power, p.branch.rank),
                                  sp::at_rank(catalog.paint_damage, p.branch.rank), lasts, lasts});
}

}  // namespace

// Timers run before casts so a lock or shield that ran out this tick can be renewed at once, and
// DoT and puddle damage land before any support healing.
void effects_phase(Sim& sim) {
  for (Unit& u : sim.units) run_timers(u);
  run_puddles(sim);
  run_support_casts(sim);
}

// hits holds the ids of the units the shot struck, and paint ignores them; an unknown effect id or
// a branch with no landing effect does nothing.
void projectile_landing_effect(Sim& sim, const Projectile& landed, const std::vector<std::uint32_t>& hits) {
  const sp::BranchSpec* b = sp::branch_by_id(landed.branch.effect);
  if (b == nullptr) return;
  switch (b->id) {
    case RICOCHET: ricochet(sim, landed, *b, hits); break;
    case CONFETTI: confetti(sim, landed, *b, hits); break;
    case INK: ink(sim, landed, *b, hits); break;
    case PAINT: paint(sim, landed, *b); break;
    default: break;
  }
}

}  // namespace pel::sim
