// The commander's towers: which kind to build and where, which tower to
// upgrade or specialise, and where a barracks rallies its guards.
#include <algorithm>
#include <array>
#include <cmath>

#include "base/exact_math.hpp"
#include "base/fatal.hpp"
#include "sim/geometry/float_key.hpp"
#include "sim/opponents/commander.hpp"
#include "sim/opponents/branch_paths.hpp"
#include "sim/sim.hpp"

namespace pel::sim::opponents {

namespace {

// No build or improvement may leave less than this over its price.
constexpr double IMPROVE_MARGIN = 75.0;
// The first tower waits this long into the match.
constexpr double FIRST_BUILD_AT = 12.0;

bool working(const Tower& t) { return t.finished() && t.powered(); }

// Whether the point's road sector is the commander's and connected.
bool own_ground(const Sim& sim, const Vec2& p) { return sim.territory.owner_connected_at(AI_SIDE, sim.path, p[0], p[1]); }

// Level plus branch rank is the value known_levels records per slot, so settled sees a
// specialisation as a change too.
std::uint8_t level_and_rank(const Tower& t) { return static_cast<std::uint8_t>(t.level + t.branch.rank); }

// Seen by the last observation as it is now, and past its wait.
bool settled(const AiCommander& ai, const Tower& t, double now) {
  // A tower is settled only when the last observation matches it and its slot's upgrade wait has
  // passed.
  return ai.known_levels[t.slot] == level_and_rank(t) && now >= ai.upgrade_ready[t.slot];
}

bool player_unit_in_reach(const Sim& sim, const Tower& t) {
  const Vec2& at = sim::slot_position(sim, t.slot);
  // Two units beyond the tower's range count as in reach.
  double reach = t.range() + 2;
  for (const sim::Unit& u : sim.units)
    if (u.side == PLAYER_SIDE && reach > distance(u.position(sim.path), at)) return true;
  return false;
}

// The road a tower of this reach at `at` would cover, shared out with the
// towers already covering each piece.
double slot_base(const Sim& sim, const std::vector<const Tower*>& own, const Vec2& at, double reach) {
  // Each road segment whose midpoint lies within reach adds its length divided by 1+0.8 per own
  // tower already covering that midpoint. Example: a segment of length 2 with one cover adds
  // 2/1.8≈1.11.
  const std::vector<Vec2>& pts = sim.path.pts;
  double base = 0;
  for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
    Vec2 m = midpoint(pts[j], pts[j + 1]);
    if (!(distance(m, at) <= reach)) continue;
    double covering = 0;
    for (const Tower* t : own)
      if (t->range() > distance(sim::slot_position(sim, t->slot), m)) covering += 1;
    base += distance(pts[j + 1], pts[j]) / (1 + 0.8 * covering);
  }
  return base;
}

// A snapshot built once per ai_tower_step. spare is coins above the reserve, floored at 0.
struct StepContext {
  double t;
  double spare;
  bool calm;
  std::vector<const Tower*> own;
  std::uint8_t allowed_rank;
};

TowerKind choose_kind(AiCommander& ai, const Sim& sim, const StepContext& cx, bool f) {
  std::size_t banks = 0;
  std::size_t barracks = 0;
  for (const Tower* t : cx.own) {
    if (t->kind == TowerKind::Bank) banks += 1;
    if (t->kind == TowerKind::Barracks) barracks += 1;
  }
  // A bank or barracks choice returns before any rng draw, so the random state advances only for
  // the other choices.
  if (cx.t > 40 && f && cx.calm && banks < (cx.t > 210 ? 2u : 1u)) return TowerKind::Bank;
  if (cx.t > 12 && cx.calm && barracks < (cx.own.size() >= 8 ? 2u : 1u)) return TowerKind::Barracks;
  if (unit_draw(ai.rng) < 0.18) {
    static constexpr std::array<TowerKind, 4> ANY{TowerKind::Cannon, TowerKind::Splash, TowerKind::Glue, TowerKind::Beam};
    // The low two bits of the draw index the four combat kinds.
    return ANY[state_draw(ai.rng) & 3];
  }
  std::uint64_t fast = 0, foot = 0, heavy = 0;
  for (const sim::Unit& u : sim.units) {
    if (u.side != PLAYER_SIDE) continue;
    switch (u.kind) {
      case UnitKind::Car:
      case UnitKind::Plane: fast += 1; break;
      case UnitKind::Squad:
      case UnitKind::Sniper:
      case UnitKind::AntiAir:
      case UnitKind::Guard: foot += 1; break;
      case UnitKind::Tank:
      case UnitKind::Helicopter: heavy += 1; break;
    }
  }
  // Tests run in this order, so a foot-heavy player gets Splash even with heavy units present.
  if (foot > 3) return TowerKind::Splash;
  if (heavy > 0) return TowerKind::Beam;
  if (fast >= 3) return TowerKind::Glue;
  return TowerKind::Cannon;
}

// Among settled, working cannons and beams on own ground, the tower with the nearest flying player
// unit wins, compared with total_less.
std::optional<SimCommand> anti_air_upgrade(const Sim& sim, const AiCommander& ai, const StepContext& cx) {
  std::optional<std::pair<SimCommand, double>> best;
  for (const Tower* t : cx.own) {
    if (!working(*t) || (t->kind != TowerKind::Cannon && t->kind != TowerKind::Beam)) continue;
    if (!settled(ai, *t, cx.t) || !own_ground(sim, sim::slot_position(sim, t->slot))) continue;
    auto candidate = ai_anti_air_upgrade(sim, cx.spare, *t);
    if (candidate && (!best || sim::total_less(candidate->second, best->second))) best = std::move(candidate);
  }
  if (!best) return std::nullopt;
  return std::move(best->first);
}

std::optional<std::uint8_t> choose_slot(AiCommander& ai, const Sim& sim, const StepContext& cx, TowerKind kind) {
  double reach = sim::tower_spec(kind).range[0];
  std::optional<std::uint8_t> best;
  double best_value = 0;
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE; ++g) {
    // The arena's rows may hold fewer than 16 slots.
    if (g % sim::SLOTS_PER_SIDE >= sim.slots[g / sim::SLOTS_PER_SIDE].size()) continue;
    const Vec2& p = sim::slot_position(sim, g);
    // A slot qualifies only if it is empty, on own connected ground, recorded as level 0 in
    // known_levels, and past its ready time.
    if (!own_ground(sim, p) || slot_tower(sim, g) || ai.known_levels[g] != 0 || !(ai.slot_ready[g] <= cx.t)) continue;
    double score = 0;
    if (kind == TowerKind::Bank) {
      // Banks sit back towards the commander's own gate.
      score = 4 * sim.path.project(p[0], p[1]).first / sim.path.total + 3;
    } else {
      // Non-banks get up to 18% extra near y=2. At y=9, q=1 and the factor is 1+0.18·e⁻¹≈1.066.
      double q = (p[1] - 2) / 7;
      score = slot_base(sim, cx.own, p, reach) * (1 + 0.18 * base::exact::exp(-(q * q)));
    }
    // Jitter of ±6%. One draw per qualifying slot, so the rng state depends on how many slots
    // qualify.
    double value = (0.94 + 0.12 * unit_draw(ai.rng)) * score;
    if (!best || value > best_value) {
      best = static_cast<std::uint8_t>(g);
      best_value = value;
    }
  }
  return best;
}

std::optional<SimCommand> specialise_pass(AiCommander& ai, const Sim& sim, const StepContext& cx) {
  std::optional<SimCommand> best;
  double best_score = 0;
  for (const Tower* t : cx.own) {
    if (!working(*t) || t->level < 3 || t->branch.rank >= cx.allowed_rank || !settled(ai, *t, cx.t)) continue;
    const Vec2& at = sim::slot_position(sim, t->slot);
    if (!own_ground(sim, at) || (t->kind == TowerKind::Bank && !cx.calm)) continue;
    // The branch path is drawn for every candidate tower, chosen or not.
    std::uint8_t path = ai_choose_branch_path(sim, *t, ai.rng);
    SimCommand command{SimCommand::Specialize{AI_SIDE, t->slot, path}};
    double cost = ai_command_cost(sim, command);
    if (cost + IMPROVE_MARGIN > cx.spare) continue;
    double reach = t->range() + 2;
    double n = 0;
    for (const sim::Unit& u : sim.units)
      if (u.side == PLAYER_SIDE && reach > distance(u.position(sim.path), at)) n += 1;
    // The score is threatening player units plus one (banks use a flat 2) per coin, discounted 25%
    // per existing rank. Example: 3 units, cost 200, rank 1 give 4/250=0.016. Equal scores keep
    // the earlier tower.
    double score = (t->kind == TowerKind::Bank ? 2.0 : n + 1) / (cost * (1 + 0.25 * t->branch.rank));
    if (!best || score > best_score) {
      best = std::move(command);
      best_score = score;
    }
  }
  return best;
}

std::optional<SimCommand> upgrade_pass(const AiCommander& ai, const Sim& sim, const StepContext& cx) {
  const Tower* best = nullptr;
  double best_value = 0;
  for (const Tower* t : cx.own) {
    if (!working(*t) || !own_ground(sim, sim::slot_position(sim, t->slot))) continue;
    if ((t->level != 1 && t->level != 2) || ai.known_levels[t->slot] != t->level || !(cx.t >= ai.upgrade_ready[t->slot]))
      continue;
    // Banks upgrade only when calm; other towers only with a player unit in reach.
    if (t->kind == TowerKind::Bank ? !cx.calm : !player_unit_in_reach(sim, *t)) continue;
    if (!(cx.spare >= sim::tower_spec(t->kind).price[t->level] + IMPROVE_MARGIN)) continue;
    double value = ai_tower_value(sim, cx.calm, *t);
    // Of equal values the later tower wins.
    if (!best || value >= best_value) {
      best = t;
      best_value = value;
    }
  }
  if (!best) return std::nullopt;
  return SimCommand{SimCommand::Upgrade{AI_SIDE, best->slot}};
}

}  // namespace

// Requires a living flying player unit within range+6. A tower at level 3 or above specialises
// instead, keeping its branch path or else taking 2 for Cannon and 3 otherwise. The nearest
// distance returns as the ranking key, and spare must exceed cost by 10.
std::optional<std::pair<SimCommand, double>> ai_anti_air_upgrade(const Sim& sim, double spare, const Tower& tower) {
  const Vec2& at = sim::slot_position(sim, tower.slot);
  std::optional<double> nearest;
  for (const sim::Unit& u : sim.units) {
    if (u.side != PLAYER_SIDE || !u.alive() || !data::flies(u.kind)) continue;
    double d = distance(u.position(sim.path), at);
    if (!nearest || d < *nearest) nearest = d;
  }
  if (!nearest || *nearest > tower.range() + 6) return std::nullopt;
  SimCommand command{SimCommand::Upgrade{AI_SIDE, tower.slot}};
  if (tower.level >= 3) {
    if (tower.branch.rank >= ai_allowed_rank(sim.t, sim.difficulty)) return std::nullopt;
    std::uint8_t path = tower.branch.path != 0 ? tower.branch.path : tower.kind == TowerKind::Cannon ? 2 : 3;
    command.body = SimCommand::Specialize{AI_SIDE, tower.slot, path};
  }
  double cost = ai_command_cost(sim, command);
  if (!(spare >= cost + 10)) return std::nullopt;
  return std::pair{std::move(command), *nearest};
}

double ai_tower_value(const Sim& sim, bool calm, const Tower& tower) {
  // Only levels 1 and 2 have a next upgrade price to divide by.
  if (tower.level < 1 || tower.level > 2) base::fatal("ценность башни: уровень вне 1..2");
  double covered = 0;
  if (tower.kind == TowerKind::Bank) {
    covered = calm ? 6 : 0;
  } else {
    const Vec2& at = sim::slot_position(sim, tower.slot);
    double reach = tower.range();
    const std::vector<Vec2>& pts = sim.path.pts;
    for (std::size_t j = 0; j + 1 < pts.size(); ++j)
      if (reach > distance(midpoint(pts[j], pts[j + 1]), at)) covered += distance(pts[j + 1], pts[j]);
  }
  // The value is road length covered per coin of the next upgrade. A bank counts 6 when calm and 0
  // otherwise.
  return covered / sim::tower_spec(tower.kind).price[tower.level];
}

std::optional<SimCommand> ai_tower_step(AiCommander& ai, const Sim& sim) {
  StepContext cx;
  cx.t = sim.t;
  cx.spare = std::max(sim.coins[AI_SIDE] - ai.reserve, 0.0);
  cx.calm = ai_calm(sim);
  cx.own = own_towers(sim);
  cx.allowed_rank = ai_allowed_rank(cx.t, sim.difficulty);
  // Most rules read "not exactly one tower": a lone first tower is left alone.
  bool f = cx.own.size() != 1;
  // The coins left after a build: 50 before the first wave, 20 below 10 lives, else 45.
  double margin = ai.waves == 0 ? 50 : sim.lives[AI_SIDE] < 10 ? 20 : 45;

  TowerKind kind = choose_kind(ai, sim, cx, f);

  // Anti-air improvement comes first. It is skipped with a lone tower and on Easy before 300 s.
  if (f && ai_anti_air_need(sim) > 0 && !(sim.difficulty == Difficulty::Easy && cx.t < 300))
    if (std::optional<SimCommand> up = anti_air_upgrade(sim, ai, cx)) return up;

  std::uint64_t cap = ai_tower_cap(sim);
  // Before FIRST_BUILD_AT, building is blocked except when exactly one tower stands, so the very
  // first tower still waits.
  if (cx.own.size() < cap && !(cx.t < FIRST_BUILD_AT && f)) {
    auto price0 = [](TowerKind k) { return sim::tower_spec(k).price[0]; };
    // The first tower is always a Cannon. An unaffordable combat kind falls back to Cannon, but an
    // unaffordable Bank or Barracks is kept and simply not built.
    if (cx.own.empty()) {
      kind = TowerKind::Cannon;
    } else if (kind != TowerKind::Bank && kind != TowerKind::Barracks && price0(kind) + margin > cx.spare) {
      kind = TowerKind::Cannon;
    }
    // If no slot qualifies, control falls through to the improvement passes.
    if (!(cx.spare < price0(kind) + margin))
      if (std::optional<std::uint8_t> slot = choose_slot(ai, sim, cx, kind))
        return SimCommand{SimCommand::Build{AI_SIDE, *slot, kind}};
  }

  // Improvements start at three towers, and a specialisation is preferred over an upgrade.
  if (cx.own.size() < 3) return std::nullopt;
  if (std::optional<SimCommand> s = specialise_pass(ai, sim, cx)) return s;
  return upgrade_pass(ai, sim, cx);
}

// For each working barracks, picks the road point in reach with the smallest distance along the
// road on connected own territory. The first barracks whose rally sits more than 0.65 from that
// point yields the one command per call.
std::optional<SimCommand> ai_rally_step(const Sim& sim) {
  for (const Tower* b : own_towers(sim)) {
    if (b->kind != TowerKind::Barracks || !working(*b)) continue;
    const Vec2& at = sim::slot_position(sim, b->slot);
    double reach = b->range();
    std::optional<Vec2> best;
    double best_s = 0;
    const std::vector<Vec2>& pts = sim.path.pts;
    for (std::size_t i = 0; i < pts.size(); ++i) {
      const Vec2& p = pts[i];
      if (!(distance(p, at) <= reach)) continue;
      // The road's own points: their distances come from the road's table.
      double s = sim.path.point_distance(i);
      if (!sim.territory.owner_connected_along(AI_SIDE, s, sim.path.total)) continue;
      if (!best || s < best_s) {
        best = p;
        best_s = s;
      }
    }
    if (best && distance(*best, b->rally) > 0.65) return SimCommand{SimCommand::Rally{AI_SIDE, b->slot, *best}};
  }
  return std::nullopt;
}

}  // namespace pel::sim::opponents
