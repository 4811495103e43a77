// Unit combat: target choice, melee, ranged shots, helicopter rockets and the
// per-unit combat timers.
#include "sim/tick/unit_combat.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

#include "base/exact_math.hpp"
#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "data/enum_table.hpp"
#include "sim/match/balance.hpp"
#include "sim/geometry/float_key.hpp"
#include "sim/geometry/neighbours.hpp"
#include "sim/sim.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/garrison.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/shot_start.hpp"

namespace pel::sim {

namespace spec = data::specialization;

namespace {

// Shots per second by UnitKind id.
constexpr auto UNIT_FIRE_RATE = data::per_value<UnitKind>({5.0, 0.72, 3.2, 3.2, 0.85, 1.0, 1.2, 5.0});
// Splash radius of a unit's shot.
constexpr auto UNIT_SHOT_RADIUS = data::per_value<UnitKind>({0.0, 0.55, 0.0, 0.0, 0.0, 1.15, 0.0, 0.0});
// Projectile kind by UnitKind id, indexed like the two tables above.
constexpr auto UNIT_SHOT_KIND = data::per_value<UnitKind>({
    ProjectileKind::Pellet, ProjectileKind::Shell, ProjectileKind::Pellet, ProjectileKind::Pellet,
    ProjectileKind::Pellet, ProjectileKind::Flak,  ProjectileKind::Shell,  ProjectileKind::Pellet,
});

// A guard is a ranger when its branch path equals this; the same value finds the rangers' branch
// in the catalog.
constexpr std::uint8_t RANGERS_PATH = 2;
// Melee swings are counted in 1/24 steps; a strike lands as the phase passes 0.48.
constexpr float MELEE_STEP = 1.0f / 24.0f;
constexpr float MELEE_STRIKE_AT = 0.48f;
// Base damage of one soldier strike, before the hit factor.
constexpr double MELEE_DAMAGE = 13;
// Length of the knock-back vector each strike adds to its target's push.
constexpr double MELEE_PUSH = 1.3;
// Road shift per unit of push along the road tangent. A push of 1.3 straight along the road moves
// the unit 0.0585.
constexpr double KNOCKBACK_SHIFT = 0.045;

std::size_t kind_index(UnitKind k) { return static_cast<std::size_t>(k); }

bool is_ranger(const Unit& u) { return u.guard && u.guard->branch.path == RANGERS_PATH; }

const spec::BranchSpec& rangers_branch() {
  const spec::BranchSpec* b = spec::branch_by_kind_path(TowerKind::Barracks, RANGERS_PATH);
  // A catalog without the rangers' branch stops the simulation.
  if (b == nullptr) base::fatal("в каталоге нет ветки стрелков");
  return *b;
}

// at() throws for a side the assault table does not hold.
bool assault_running(const Sim& sim, std::uint8_t side) { return sim.assaults.at(side).remaining > 0; }

// Who a unit may aim at besides the side: fliers only, ground only, or both.
enum class Prey : std::uint8_t { Ground, Air, Any };

// Each kind says whom it aims at, so a new one must.
Prey prey_of_kind(UnitKind k) {
  // There is no default case, so compiler switch warnings can flag a kind that is added later; the
  // return after the switch is reached only for a value outside the enumerators.
  switch (k) {
    case UnitKind::AntiAir: return Prey::Air;
    case UnitKind::Helicopter: return Prey::Any;
    case UnitKind::Car:
    case UnitKind::Tank:
    case UnitKind::Squad:
    case UnitKind::Plane:
    case UnitKind::Sniper:
    case UnitKind::Guard: return Prey::Ground;
  }
  return Prey::Ground;
}

// A rangers' guard shoots at fliers too.
Prey prey_of(const Unit& u) { return is_ranger(u) ? Prey::Any : prey_of_kind(u.kind); }

// Air matches only fliers and Ground only non-fliers.
bool is_prey(Prey prey, UnitKind kind) {
  bool flies = data::flies(kind);
  return prey == Prey::Any || (prey == Prey::Air) == flies;
}

// The live units of each side and prey class, in the order of one neighbour
// sweep over all of them. Only used when every live unit's aim point is
// finite and every side is 0 or 1; otherwise the full scan picks.
struct TargetSweep {
  // When false, every unit falls back to nearest_by_scan.
  bool usable = false;
  std::size_t axis = 0;
  // Indexed [side][Prey]: each list is sorted along `axis`, and the Any list holds both the ground
  // and air units.
  std::array<std::array<std::vector<std::size_t>, 3>, 2> lists;
};

TargetSweep target_sweep(const Sim& sim, const std::vector<Vec2>& aim) {
  TargetSweep out;
  std::vector<std::size_t> live;
  live.reserve(aim.size());
  for (std::size_t i = 0; i < aim.size(); ++i) {
    const Unit& c = sim.units[i];
    // A single unit on a side above 1, even a dead one, leaves the sweep unusable.
    if (c.side > 1) return out;
    if (c.hp > 0) live.push_back(i);
  }
  std::optional<NeighbourSweep> sweep = neighbour_sweep(aim, live);
  // No sweep, for example when some aim point is not finite, means the scan is used instead.
  if (!sweep) return out;
  out.usable = true;
  out.axis = sweep->axis;
  for (std::size_t i : sweep->sorted) {
    const Unit& c = sim.units[i];
    auto& side = out.lists[c.side];
    // Prey values double as list indexes: Ground 0, Air 1, Any 2.
    side[static_cast<std::size_t>(data::flies(c.kind) ? Prey::Air : Prey::Ground)].push_back(i);
    side[static_cast<std::size_t>(Prey::Any)].push_back(i);
  }
  return out;
}

// The nearest candidate as the full scan in unit order picks it: the
// smallest squared distance in total order, the lowest index on a tie.
struct Nearest {
  std::optional<std::size_t> index;
  double d2 = 0;

  void offer(std::size_t ci, double d2_ci) {
    // total_less orders all doubles. On equal distances the lower index wins, so the pick matches
    // the scan whatever order the sweep visits candidates in.
    if (!index || total_less(d2_ci, d2) || (d2_ci == d2 && ci < *index)) {
      index = ci;
      d2 = d2_ci;
    }
  }
};

Nearest nearest_by_scan(const Sim& sim, const std::vector<Vec2>& aim, std::size_t ui, Prey prey) {
  const Unit& u = sim.units[ui];
  Nearest best;
  for (std::size_t ci = 0; ci < aim.size(); ++ci) {
    const Unit& c = sim.units[ci];
    if (c.side == u.side || !(c.hp > 0) || !is_prey(prey, c.kind)) continue;
    double d2 = distance_sq(aim[ci], aim[ui]);
    // A strict comparison over ascending indexes keeps the lowest index on a tie.
    if (!best.index || total_less(d2, best.d2)) {
      best.index = ci;
      best.d2 = d2;
    }
  }
  return best;
}

// The same pick among the candidates within `reach`; farther ones may be
// skipped, as a pick beyond reach is never used. Walks out both ways along
// the sorted axis and stops a way once the axis offset alone rules out a
// nearer or equal candidate (the squared distance is never below the
// squared axis offset), or puts it surely beyond reach.
Nearest nearest_by_sweep(const std::vector<Vec2>& aim, std::size_t ui, const std::vector<std::size_t>& sorted,
                         std::size_t axis, double reach) {
  Nearest best;
  const double at = aim[ui][axis];
  walk_out(sorted, aim, axis, at, [&](std::size_t ci) {
    double da = aim[ci][axis] - at;
    // Returning false ends the walk in this direction only.
    if (surely_beyond(da, 0.0, reach) || (best.index && da * da > best.d2)) return false;
    best.offer(ci, distance_sq(aim[ci], aim[ui]));
    return true;
  });
  return best;
}

}  // namespace

double unit_hit_factor(const Unit& unit) {
  if (unit.guard) {
    std::uint8_t level = unit.guard->level;
    // Levels 1..3 index the table, so level 2 reads GUARD_LEVEL_FACTOR[1]; any other level is
    // fatal.
    if (level < 1 || level > 3) base::fatal(fmt::format("уровень охранника вне 1..3: {}", level));
    return GUARD_LEVEL_FACTOR[level - 1];
  }
  // A kind with spec hp 100 and max_hp raised to 150 gets 1.5.
  return unit.max_hp / unit_spec(unit.kind).hp;
}

UnitCombatPlan plan_unit_combat(Sim& sim) {
  const std::size_t n = sim.units.size();
  UnitCombatPlan plan;
  // One default turn per unit: not engaged and not melee. Units that skip below still collect
  // melee damage and pushes from others.
  plan.turns.resize(n);
  std::vector<Vec2> aim(n);
  // Aim points are computed once, so every unit chooses its target from the same pre-combat
  // positions.
  for (std::size_t i = 0; i < n; ++i) aim[i] = aim_point(sim.path, sim.units[i]);
  const TargetSweep sweep = target_sweep(sim, aim);

  for (std::size_t ui = 0; ui < n; ++ui) {
    const Unit& u = sim.units[ui];
    // Dead or frozen units neither aim nor strike.
    if (!(u.hp > 0) || u.effects.frozen > 0) continue;
    const UnitSpec& us = unit_spec(u.kind);
    if (!(us.damage > 0)) continue;
    const bool ranger = is_ranger(u);

    const Prey prey = prey_of(u);
    Nearest best;
    if (sweep.usable) {
      // The opposing side is side ^ 1, which holds because a usable sweep has only sides 0 and 1.
      const std::vector<std::size_t>& sorted = sweep.lists[u.side ^ 1][static_cast<std::size_t>(prey)];
      if (sorted.empty()) continue;
      double reach = us.range;
      if (ranger && u.guard->branch.rank > 0) reach = spec::at_rank(rangers_branch().radius, u.guard->branch.rank);
      best = nearest_by_sweep(aim, ui, sorted, sweep.axis, reach);
    } else {
      best = nearest_by_scan(sim, aim, ui, prey);
    }
    // With no candidate the turn stays unengaged.
    if (!best.index) continue;
    const std::size_t ti = *best.index;
    const Unit& t = sim.units[ti];
    const double d = std::sqrt(best.d2);

    bool melee = false;
    // Soldiers sent down the road close in on soldiers; guards keep their own rule.
    if (data::on_foot(u.kind) && u.kind != UnitKind::Guard) {
      // For example, a squad 0.8 away from an enemy squad but 1.2 apart in road distance keeps
      // shooting rather than closing in.
      melee = data::on_foot(t.kind) && d < 0.84 && std::abs(u.s - t.s) < 1.15;
    } else if (u.guard && !ranger) {
      melee = d < 0.96;
    }

    double reach = us.range;
    if (ranger && u.guard->branch.rank > 0) reach = spec::at_rank(rangers_branch().radius, u.guard->branch.rank);
    // The negated test also drops a NaN distance.
    if (!(d <= reach)) continue;

    UnitCombatTurn& turn = plan.turns[ui];
    turn.engaged = true;
    turn.target = t.id;
    turn.melee = melee;

    if (melee) {
      float p = u.melee_phase;
      // The strike needs a melee flag kept from the previous tick. The phase steps 1/24 per settle
      // from 0, so the strike comes when p is 11/24 (0.458 + 0.042 reaches 0.48), and then once
      // per 24 ticks after the phase wraps.
      if (u.melee && p < MELEE_STRIKE_AT && MELEE_STRIKE_AT <= p + MELEE_STEP) {
        double f = unit_hit_factor(u);
        double dmg = 0;
        if (u.kind != UnitKind::Guard) {
          dmg = f * MELEE_DAMAGE;
        } else {
          std::uint8_t rank = u.guard ? u.guard->branch.rank : 0;
          const spec::Catalog& cat = spec::branch_catalog();
          // A guard strikes with 0.8 of its kind's damage, scaled by the damage and rate rank
          // factors.
          dmg = f * (unit_spec(UnitKind::Guard).damage * 0.8) * spec::rank_factor(cat.guard_damage, rank) *
                spec::rank_factor(cat.rate, rank);
        }
        // Hits are added to the target's turn and applied in settle_unit_combat, so several
        // attackers add up whatever their unit order.
        UnitCombatTurn& hit = plan.turns[ti];
        hit.melee_damage += dmg;
        // If the distance is zero or not finite, the push keeps its length of 1.3 but points along
        // +y.
        Vec2 dir{0, 1.3};
        if (d != 0 && std::isfinite(d)) {
          dir = {MELEE_PUSH * ((aim[ti][0] - aim[ui][0]) / d), MELEE_PUSH * ((aim[ti][1] - aim[ui][1]) / d)};
        }
        hit.push[0] += dir[0];
        hit.push[1] += dir[1];
        SimEvent e = SimEvent::make(EventKind::MeleeStrike, u.side);
        e.put_f64(8, aim[ti][0]);
        e.put_f64(16, aim[ti][1]);
        sim.push_event(e);
      }
    } else if (u.attack_cd <= 0) {
      const std::size_t k = kind_index(u.kind);
      double g = 1;
      double h = 1;
      if (u.guard) {
        std::uint8_t rank = u.guard->branch.rank;
        const spec::Catalog& cat = spec::branch_catalog();
        g = spec::rank_factor(cat.guard_damage, rank) * (ranger ? spec::rank_factor(rangers_branch().power, rank) : 1.0);
        h = spec::rank_factor(cat.rate, rank);
      }
      QueuedUnitShot shot;
      shot.shooter = ui;
      // Dividing by the fire rate keeps damage per second at the hit factor times spec damage
      // times g; a Car at 5 shots per second deals a fifth of that per shot.
      shot.damage = unit_hit_factor(u) * us.damage * g / UNIT_FIRE_RATE[k];
      // A Tank at 0.72 shots per second waits about 1.39 s, less during its side's assault and at
      // higher ranks.
      shot.next_cd = 1 / UNIT_FIRE_RATE[k] / (assault_running(sim, u.side) ? ASSAULT_FIRE_FACTOR : 1.0) / h;
      shot.to = lifted(aim[ti], t.kind);
      shot.radius = UNIT_SHOT_RADIUS[k];
      shot.target = t.id;
      shot.kind = UNIT_SHOT_KIND[k];
      shot.side = u.side;
      sim.unit_shot_queue.push_back(shot);
    }
  }
  return plan;
}

void settle_unit_combat(Sim& sim, const UnitCombatPlan& plan, std::size_t i) {
  Unit& u = sim.units.at(i);
  const UnitCombatTurn& turn = plan.turns.at(i);
  u.attacking = turn.engaged;
  u.attack_target = turn.target;
  // Cooldowns count down by one tick and stop at zero.
  u.attack_cd = std::fmax(u.attack_cd - TICK_SECONDS, 0.0);
  u.rocket_cd = std::fmax(u.rocket_cd - TICK_SECONDS, 0.0);
  u.ink = std::fmax(u.ink - 0.0018518519f, 0.0f);
  // The phase advances only through consecutive melee ticks and wraps at 1; any break resets it to
  // 0.
  u.melee_phase = (turn.melee && u.melee) ? std::fmod(u.melee_phase + MELEE_STEP, 1.0f) : 0.0f;
  u.melee = turn.melee;
  u.recoil = std::fmax(u.recoil - 0.2f, 0.0f);
  const Vec2& p = turn.push;
  // Only a tick with a strike sets the impulse, restarts the recoil and shifts the unit along the
  // road, clamped to the path's ends.
  if (p[0] * p[0] + p[1] * p[1] > 0) {
    u.hit_impulse = p;
    u.recoil = 1.0f;
    Vec2 tangent = sim.path.sample(u.s).second;
    double along = p[0] * tangent[0] + p[1] * tangent[1];
    u.s = std::fmin(std::fmax(u.s + KNOCKBACK_SHIFT * along, 0.0), sim.path.total);
  }
  // Damage lands after the knock-back, once per tick, as the sum of every strike.
  if (turn.melee_damage > 0) damage_unit(u, turn.melee_damage);
  u.slow_t = std::fmax(u.slow_t - TICK_SECONDS, 0.0);
  // The slow amount is cleared once its timer runs out.
  if (u.slow_t <= 0) u.slow_amt = 0;
}

void unit_shots_phase(Sim& sim) {
  std::vector<QueuedUnitShot> queue;
  // Swapping empties the sim's queue, so no shot is launched twice.
  queue.swap(sim.unit_shot_queue);
  for (const QueuedUnitShot& shot : queue) {
    Unit& u = sim.units.at(shot.shooter);
    // The shooter's cooldown and recoil are set when the shot actually launches.
    u.attack_cd = shot.next_cd;
    u.recoil = 1.0f;
    const Vec3 start = unit_shot_start(sim, u, shot.to).point;
    sim.launch(shot.side, shot.kind, start, shot.to, shot.target, shot.damage, shot.radius);
  }

  // Every rocket check runs before any rocket is launched.
  struct Rocket {
    std::size_t shooter;
    Vec3 start;
    Vec3 to;
    std::uint32_t target;
    float aim;
  };
  std::vector<Rocket> rockets;
  const double reach = unit_spec(UnitKind::Helicopter).range;
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    const Unit& h = sim.units[i];
    // Only a live helicopter with a ready rocket cooldown and a remembered target can fire a
    // rocket.
    if (h.kind != UnitKind::Helicopter || !(h.hp > 0) || h.rocket_cd > 0 || !h.attack_target) continue;
    Unit* t = living_unit(sim.units, *h.attack_target);
    if (t == nullptr) continue;
    Vec2 a = aim_point(sim.path, h);
    Vec2 b = aim_point(sim.path, *t);
    // The negated test also skips a NaN distance.
    if (!(distance(a, b) <= reach)) continue;
    float aim = base::exact::atan2(static_cast<float>(b[1] - a[1]), static_cast<float>(b[0] - a[0]));
    rockets.push_back({i, rocket_pod_start(sim, h, h.rocket_left, aim), lifted(b, t->kind), t->id, aim});
  }
  for (const Rocket& r : rockets) {
    Unit& h = sim.units[r.shooter];
    // Pods alternate between left and right with each rocket.
    h.rocket_left = !h.rocket_left;
    h.rocket_cd = assault_running(sim, h.side) ? ROCKET_COOLDOWN / ASSAULT_FIRE_FACTOR : ROCKET_COOLDOWN;
    h.rocket_aim = r.aim;
    // Damage scales with raised hit points, in the same way that unit_hit_factor scales it for
    // non-guards.
    double damage = ROCKET_DAMAGE * h.max_hp / unit_spec(UnitKind::Helicopter).hp;
    sim.launch(h.side, ProjectileKind::Rocket, r.start, r.to, r.target, damage, ROCKET_RADIUS);
  }
}

}  // namespace pel::sim
