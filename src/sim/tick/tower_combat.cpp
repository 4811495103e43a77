// Tower combat: target choice and the fire of Cannon, Splash, Glue and Beam
// towers with their specialisations.
#include <algorithm>
#include <cmath>

#include "base/exact_math.hpp"
#include "base/fatal.hpp"
#include "base/saturating.hpp"
#include "data/branch_catalog.hpp"
#include "sim/geometry/float_key.hpp"
#include "sim/sim.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/shot_start.hpp"
#include "sim/tick/tower_combat.hpp"

namespace pel::sim {

namespace spec = data::specialization;

namespace {

// The branches that change how a tower fires.
using spec::DRUM;
using spec::FROST;
using spec::INK;
using spec::MARKER;
using spec::PENCIL;
using spec::PRISM;
using spec::PULSE;
using spec::RICOCHET;
using spec::WEB;

// The flash fades from 1 to 0 over six ticks.
constexpr float FLASH_FADE = 1.0f / 6.0f;
// Seconds of slow that a glue hit gives; the fmax below keeps any longer slow already on the unit.
constexpr double GLUE_SLOW_SECONDS = 1.2;
// Secondary prism beams are drawn at most this often; they hurt every tick.
constexpr double PRISM_EVENT_PERIOD = 0.14;

// A level outside 1..3 uses index 2, the top level's stats.
std::size_t level_index(std::uint8_t level) { return level >= 1 && level <= 3 ? level - 1u : 2u; }

// Returns null when the tower has no rank or its path is outside 1..3; a valid path and rank that
// the catalog lacks stops the program.
const spec::BranchSpec* tower_branch(const Tower& tower) {
  const BranchState& b = tower.branch;
  if (b.rank == 0 || b.path < 1 || b.path > 3) return nullptr;
  const spec::BranchSpec* found = spec::branch_spec(tower.kind, b.path, b.rank);
  if (found == nullptr) base::fatal("в каталоге нет ветки башни");
  return found;
}

// Null-safe: a tower with no branch matches no id.
bool has_branch(const spec::BranchSpec* b, std::uint8_t id) { return b != nullptr && b->id == id; }

// Gun shots are queued while the towers are scanned and launched only after every tower has acted.
struct QueuedTowerShot {
  Vec3 from{};
  Vec3 to{};
  double damage = 0;
  double radius = 0;
  std::uint32_t target = 0;
  ProjectileKind kind = ProjectileKind::Pellet;
  std::uint8_t side = 0;
  BranchShot branch;
};

// Orders by key first, then by lower id, so equal keys always resolve the same way whatever order
// the candidates come in.
bool key_order(double ka, std::uint32_t ia, double kb, std::uint32_t ib) {
  if (total_less(ka, kb)) return true;
  if (total_less(kb, ka)) return false;
  return ia < ib;
}

// Glue and its web threads.
void glue_fire(Sim& sim, Tower& tower, Vec2 at, const spec::BranchSpec* branch, const TargetInfo& target,
               Vec3 muzzle, double area, const std::vector<TargetInfo>& infos) {
  // Cooldown is one over the fire rate: with a rate of 2 and a rank factor of 1 it is 0.5 seconds.
  const std::size_t lv = level_index(tower.level);
  const TowerSpec& ts = tower_spec(tower.kind);
  const spec::Catalog& cat = spec::branch_catalog();
  const std::uint8_t rank = tower.branch.rank;
  tower.cd = static_cast<float>(1 / (ts.rate[lv] * spec::rank_factor(cat.rate, rank)));
  tower.flash = 1.0f;
  const Vec3 aim = target.point_3d();
  std::size_t in_area = 0;
  // Hits every live enemy whose 3D aim point lies within area of the target's 3D point, the target
  // included; each one takes damage, and its slow time and amount only ever grow.
  for (Unit& u : sim.units) {
    if (u.side == tower.side || !(u.hp > 0)) continue;
    if (!(distance_3d(aim_point_3d(sim.path, u), aim) <= area)) continue;
    in_area += 1;
    damage_unit(u, ts.damage[lv] * spec::rank_factor(cat.damage, rank));
    u.slow_t = std::fmax(u.slow_t, GLUE_SLOW_SECONDS);
    u.slow_amt = std::fmax(u.slow_amt, ts.slow[lv]);
    // Frost affects ground units only; it freezes a unit only when the unit's freeze immunity is
    // at or below zero, and then sets that immunity to the branch period.
    if (has_branch(branch, FROST) && !data::flies(u.kind)) {
      u.slow_amt = std::fmax(u.slow_amt, spec::at_rank(branch->power, rank));
      if (u.effects.freeze_immune <= 0) {
        u.effects.frozen = spec::at_rank(branch->duration, rank);
        u.effects.freeze_immune = spec::at_rank(branch->period, rank);
      }
    }
  }
  // Web threads go to enemies within reach of the tower's own position, not of the target. The
  // sort puts unslowed units first, then orders by the same key and id as target choice, and
  // stable_sort keeps equal entries in unit order.
  if (has_branch(branch, WEB)) {
    const double reach = spec::at_rank(branch->radius, rank);
    std::vector<const TargetInfo*> threads;
    for (const TargetInfo& c : infos)
      if (c.side != tower.side && distance(c.point, at) <= reach) threads.push_back(&c);
    const double length = sim.path.total;
    std::stable_sort(threads.begin(), threads.end(), [&](const TargetInfo* a, const TargetInfo* b) {
      if (a->slowed != b->slowed) return !a->slowed;
      return key_order(target_key(tower.kind, tower.side, length, *a, infos, area), a->id,
                       target_key(tower.kind, tower.side, length, *b, infos, area), b->id);
    });
    // The catalog count is converted with saturation to the thread limit.
    const std::size_t count = base::saturating_cast<std::size_t>(
        static_cast<double>(spec::at_rank(branch->count, rank)));
    const Vec3 origin = branch_shot_start(tower.kind, tower.side, at[0], at[1], tower.level, tower.branch.path,
                                          static_cast<float>(sim.t));
    // Up to count units take the web slow, each with a drawn thread from the add-on's origin.
    for (std::size_t k = 0; k < threads.size() && k < count; ++k) {
      Unit& u = sim.units.at(threads[k]->index);
      u.slow_t = std::fmax(u.slow_t, spec::at_rank(branch->duration, rank));
      u.slow_amt = std::fmax(u.slow_amt, spec::at_rank(branch->power, rank));
      sim.push_event(branch_line_event(WEB, origin, threads[k]->point_3d()));
    }
  }
  // The hit event and the line are sent only when at least one unit was in the area; with no
  // branch the line is drawn as FROST.
  if (in_area > 0) {
    SimEvent e = SimEvent::make(EventKind::GlueHit, tower.side);
    e.put_f64(8, area);
    e.put_f64(16, target.point[0]);
    e.put_f64(24, target.point[1]);
    sim.push_event(e);
    sim.push_event(branch_line_event(branch != nullptr ? branch->id : FROST, muzzle, aim));
  }
}

void beam_fire(Sim& sim, Tower& tower, Vec2 at, const spec::BranchSpec* branch, const TargetInfo& target,
               Vec3 muzzle, const std::vector<TargetInfo>& infos) {
  const std::size_t lv = level_index(tower.level);
  const TowerSpec& ts = tower_spec(tower.kind);
  const spec::Catalog& cat = spec::branch_catalog();
  const std::uint8_t rank = tower.branch.rank;
  // Each second on the same target adds half the base damage.
  const double d = (static_cast<double>(tower.lock_t) * 0.5 + 1) * ts.damage[lv] * spec::rank_factor(cat.damage, rank) *
                   ts.rate[lv] * spec::rank_factor(cat.rate, rank) * TICK_SECONDS;
  Unit& victim = sim.units.at(target.index);
  // A new mark replaces the old one when the old one has run out or the new power is at least as
  // strong.
  if (has_branch(branch, MARKER)) {
    double power = spec::at_rank(branch->power, rank);
    if (victim.effects.mark_time <= 0 || power >= victim.effects.mark) {
      victim.effects.mark = power;
      victim.effects.mark_time = spec::at_rank(branch->duration, rank);
    }
  }
  damage_unit(victim, d);
  SimEvent e = SimEvent::make(EventKind::BeamBurn, tower.side);
  e.put_u8(2, static_cast<std::uint8_t>(target.kind));
  e.put_f32(4, static_cast<float>(muzzle[0]));
  e.put_f32(8, static_cast<float>(muzzle[1]));
  e.put_f32(12, static_cast<float>(muzzle[2]));
  e.put_f64(16, target.point[0]);
  e.put_f64(24, target.point[1]);
  sim.push_event(e);

  const Vec3 aim = target.point_3d();
  const float now = static_cast<float>(sim.t);
  // Prism spreads to other enemies within reach of the target's 3D point, nearest to the target in
  // the plane first; up to count of them take power times d every tick, but lines are drawn only
  // while the branch cooldown is at or below zero, and that cooldown then restarts at
  // PRISM_EVENT_PERIOD.
  if (has_branch(branch, PRISM)) {
    const double reach = spec::at_rank(branch->radius, rank);
    std::vector<std::pair<double, const TargetInfo*>> near;
    for (const TargetInfo& c : infos)
      if (c.side != tower.side && c.id != target.id && distance_3d(c.point_3d(), aim) <= reach)
        near.push_back({distance(c.point, target.point), &c});
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) {
      return key_order(a.first, a.second->id, b.first, b.second->id);
    });
    const std::size_t count = base::saturating_cast<std::size_t>(
        static_cast<double>(spec::at_rank(branch->count, rank)));
    const double power = spec::at_rank(branch->power, rank);
    const bool draw = tower.branch.cooldown <= 0;
    const Vec3 origin =
        branch_shot_start(tower.kind, tower.side, at[0], at[1], tower.level, tower.branch.path, now);
    for (std::size_t k = 0; k < near.size() && k < count; ++k) {
      damage_unit(sim.units.at(near[k].second->index), power * d);
      if (draw) sim.push_event(branch_line_event(PRISM, origin, near[k].second->point_3d()));
    }
    if (tower.branch.cooldown <= 0) tower.branch.cooldown = PRISM_EVENT_PERIOD;
  }
  // Pulse deals its flat power to every enemy within reach of the target on the ticks when the
  // branch cooldown has run out, then waits the branch period.
  if (has_branch(branch, PULSE) && tower.branch.cooldown <= 0) {
    const double reach = spec::at_rank(branch->radius, rank);
    const double power = spec::at_rank(branch->power, rank);
    for (Unit& u : sim.units)
      if (u.side != tower.side && distance_3d(aim_point_3d(sim.path, u), aim) <= reach) damage_unit(u, power);
    const Vec3 origin =
        branch_shot_start(tower.kind, tower.side, at[0], at[1], tower.level, tower.branch.path, now);
    sim.push_event(branch_line_event(PULSE, origin, aim));
    tower.branch.cooldown = spec::at_rank(branch->period, rank);
  }
}

QueuedTowerShot gun_fire(Sim& sim, Tower& tower, Vec2 at, const spec::BranchSpec* branch, const TargetInfo& target,
                         Vec3 muzzle, double area) {
  const std::size_t lv = level_index(tower.level);
  const TowerSpec& ts = tower_spec(tower.kind);
  const spec::Catalog& cat = spec::branch_catalog();
  const std::uint8_t rank = tower.branch.rank;
  double w = ts.damage[lv] * spec::rank_factor(cat.damage, rank);
  bool paced = false;
  // Drum loads a burst of count shots when none remain and spends one per shot; while shots are
  // left the cooldown is the short period, and the last shot uses the normal rate. With count 3,
  // shots one and two wait the period, shot three waits the rate, and the burst reloads on the
  // next shot.
  if (has_branch(branch, DRUM)) {
    if (tower.branch.burst == 0)
      tower.branch.burst = base::saturating_cast<std::uint8_t>(static_cast<double>(spec::at_rank(branch->count, rank)));
    if (tower.branch.burst > 0) tower.branch.burst -= 1;
    // The drum multiplier applies to every shot of the burst.
    w *= spec::at_rank(branch->power, rank);
    if (tower.branch.burst > 0) {
      tower.cd = static_cast<float>(spec::at_rank(branch->period, rank));
      paced = true;
    }
  }
  if (!paced) tower.cd = static_cast<float>(1 / (ts.rate[lv] * spec::rank_factor(cat.rate, rank)));
  tower.flash = 1.0f;

  QueuedTowerShot shot;
  shot.from = muzzle;
  shot.to = target.point_3d();
  shot.damage = w;
  shot.target = target.id;
  shot.side = tower.side;
  // Cannon shots count only on a direct hit (radius 0); Splash shots use the tower's area.
  if (tower.kind == TowerKind::Cannon) {
    shot.kind = has_branch(branch, PENCIL) ? ProjectileKind::Shell : ProjectileKind::Pellet;
    shot.radius = 0;
  } else {
    shot.kind = has_branch(branch, INK) ? ProjectileKind::Rocket : ProjectileKind::Flak;
    shot.radius = area;
  }
  if (branch != nullptr) {
    shot.branch.effect = branch->id;
    shot.branch.rank = rank;
    shot.branch.source = tower.slot;
    // Ricochet keeps count minus one bounces: a count of 3 leaves 2 bounces after the first hit,
    // saturated to the uint8 range.
    if (branch->id == RICOCHET) {
      std::uint64_t c = spec::at_rank(branch->count, rank);
      shot.branch.remaining = base::saturating_cast<std::uint8_t>(static_cast<double>(c) - 1);
    }
  }
  SimEvent e = SimEvent::make(EventKind::TowerFired, tower.side);
  e.put_u8(2, static_cast<std::uint8_t>(target.kind));
  e.put_u8(3, static_cast<std::uint8_t>(tower.kind));
  e.put_f64(8, at[0]);
  e.put_f64(16, at[1]);
  e.put_f64(24, target.point[0]);
  e.put_f64(32, target.point[1]);
  sim.push_event(e);
  return shot;
}

}  // namespace

// A snapshot taken once per phase: damage dealt later in the phase does not remove a unit from it,
// and index points back into sim.units.
std::vector<TargetInfo> target_infos(const Sim& sim) {
  std::vector<TargetInfo> infos;
  infos.reserve(sim.units.size());
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    const Unit& u = sim.units[i];
    if (!(u.hp > 0)) continue;
    infos.push_back({aim_point(sim.path, u), u.s, u.id, u.side, u.kind, u.slow_t > 0, i});
  }
  return infos;
}

double target_key(TowerKind kind, std::uint8_t side, double road_length, const TargetInfo& c,
                  const std::vector<TargetInfo>& all, double area) {
  // Progress runs from 0 to 1 toward the tower side's own gate, reversed for side 1. Splash
  // subtracts 2 for each unit of the same side and the same flying class within area, c itself
  // included: p 0.3 with three such units gives -5.7.
  double p = side == 0 ? c.s / road_length : 1 - c.s / road_length;
  if (kind == TowerKind::Splash) {
    const bool flying = data::flies(c.kind);
    double n = 0;
    for (const TargetInfo& o : all)
      if (o.side == c.side && data::flies(o.kind) == flying && distance(o.point, c.point) <= area) n += 1;
    return p - 2 * n;
  }
  // Glue prefers fast units, subtracting 0.4 times speed, and adds 4 for units already slowed,
  // which puts them behind unslowed ones.
  if (kind == TowerKind::Glue) return p - 0.4 * unit_spec(c.kind).speed + (c.slowed ? 4 : 0);
  return p;
}

void tower_combat_phase(Sim& sim) {
  const std::vector<TargetInfo> infos = target_infos(sim);
  const spec::Catalog& cat = spec::branch_catalog();
  std::vector<QueuedTowerShot> shots;
  for (auto& row : sim.towers) {
    for (auto& slot : row) {
      if (!slot) continue;
      Tower& tower = *slot;
      // Such towers lose their target, and their cooldown and flash do not run down.
      if (!tower.finished() || !tower.powered() || tower.kind == TowerKind::Barracks || tower.kind == TowerKind::Bank) {
        tower.target.reset();
        continue;
      }
      // Cooldown and flash run down before a target is chosen, so a tower whose cooldown reaches
      // zero on this tick fires on this tick.
      tower.cd = std::fmax(tower.cd - TICK_SECONDS_F32, 0.0f);
      tower.flash = std::fmax(tower.flash - FLASH_FADE, 0.0f);
      const Vec2 at = slot_position(sim, tower.slot);
      const double reach = tower.range();
      const double area = tower_spec(tower.kind).area[level_index(tower.level)] * spec::rank_factor(cat.area, tower.branch.rank);

      const TargetInfo* chosen = nullptr;
      double chosen_key = 0;
      for (const TargetInfo& c : infos) {
        if (c.side == tower.side) continue;
        // Compares squared distances; the negated test also skips NaN.
        if (!(distance_sq(c.point, at) <= reach * reach)) continue;
        // A Beam keeps its current target whenever it is still in range, ending the scan at once.
        if (tower.kind == TowerKind::Beam && tower.target == c.id) {
          chosen = &c;
          break;
        }
        double key = target_key(tower.kind, tower.side, sim.path.total, c, infos, area);
        if (chosen == nullptr || key_order(key, c.id, chosen_key, chosen->id)) {
          chosen = &c;
          chosen_key = key;
        }
      }
      // With no target in range, the lock time and any drum burst in progress are reset.
      if (chosen == nullptr) {
        tower.target.reset();
        tower.lock_t = 0;
        tower.branch.burst = 0;
        continue;
      }
      const TargetInfo& target = *chosen;
      // Lock time adds one tick while the target stays the same and starts again at 0 on a new
      // target.
      tower.lock_t = tower.target == target.id ? tower.lock_t + TICK_SECONDS_F32 : 0.0f;
      tower.target = target.id;
      const float theta = static_cast<float>(base::exact::atan2(target.point[1] - at[1], target.point[0] - at[0]));
      const float recoil = tower.kind == TowerKind::Beam ? 0.0f : 1.0f;
      const Vec3 muzzle = tower_shot_start(tower.kind, at[0], at[1], tower.level, tower.branch.path, theta,
                                           static_cast<float>(sim.t), recoil);
      const spec::BranchSpec* branch = tower_branch(tower);
      switch (tower.kind) {
        case TowerKind::Glue:
          // Glue and guns wait for their cooldown; a Beam burns on every tick that it has a
          // target.
          if (tower.cd <= 0) glue_fire(sim, tower, at, branch, target, muzzle, area, infos);
          break;
        case TowerKind::Beam:
          beam_fire(sim, tower, at, branch, target, muzzle, infos);
          break;
        case TowerKind::Cannon:
        case TowerKind::Splash:
          if (tower.cd <= 0) shots.push_back(gun_fire(sim, tower, at, branch, target, muzzle, area));
          break;
        // Guards fight for the barracks; a bank does not fire.
        case TowerKind::Barracks:
        case TowerKind::Bank:
          break;
      }
    }
  }
  // Shots are launched in queue order after all towers have acted, and each shot's branch payload
  // is copied onto the last projectile right after its launch.
  for (const QueuedTowerShot& shot : shots) {
    sim.launch(shot.side, shot.kind, shot.from, shot.to, shot.target, shot.damage, shot.radius);
    sim.projectiles.back().branch = shot.branch;
  }
}

}  // namespace pel::sim
