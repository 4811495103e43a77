// Choosing a specialisation path.
#include "sim/opponents/branch_paths.hpp"

#include <algorithm>
#include <array>

#include "base/fatal.hpp"
#include "sim/opponents/commander.hpp"
#include "sim/sim.hpp"

namespace pel::sim::opponents {

namespace {

// What stands around a tower, counted from its side.
struct Surroundings {
  // Counts of living units other than the tower's side.
  double enemies = 0;
  double flyers = 0;
  double ground = 0;
  double vehicles = 0;
  // Enemies strictly within the tower's range plus 2 of its slot.
  double near = 0;
  // Living units of the tower's own side.
  double friends = 0;
  // Friends below three quarters of their maximum hit points.
  double damaged = 0;
  // Finished, powered towers of the side other than Banks, the surveyed tower included.
  double support = 0;
  std::array<double, 3> taken{};  // towers of its side and kind on paths 1..3
};

Surroundings survey(const Sim& sim, const Tower& tower) {
  Surroundings s;
  const Vec2& at = sim::slot_position(sim, tower.slot);
  double reach = tower.range() + 2;
  for (const sim::Unit& u : sim.units) {
    if (!u.alive()) continue;
    if (u.side == tower.side) {
      s.friends += 1;
      if (u.hp < 0.75 * u.max_hp) s.damaged += 1;
      continue;
    }
    s.enemies += 1;
    if (data::flies(u.kind)) s.flyers += 1;
    if (data::is_vehicle(u.kind)) s.vehicles += 1;
    if (reach > distance(u.position(sim.path), at)) s.near += 1;
  }
  // Every enemy that does not fly counts as ground, vehicles included.
  s.ground = s.enemies - s.flyers;
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE; ++g) {
    const std::optional<Tower>& t = slot_tower(sim, g);
    if (!t || t->side != tower.side) continue;
    if (t->finished() && t->powered() && t->kind != TowerKind::Bank) s.support += 1;
    // The surveyed tower never counts here, since ai_choose_branch_path only surveys a tower still
    // on path 0.
    if (t->kind == tower.kind && t->branch.path >= 1 && t->branch.path <= 3) s.taken[t->branch.path - 1] += 1;
  }
  return s;
}

// One weight per path, rising with what the survey found. For a Bank the first weight grows with
// the side's coins up to 500, so 250 coins give 1.5.
std::array<double, 3> path_weights(const Sim& sim, const Tower& tower, const Surroundings& s) {
  switch (tower.kind) {
    case TowerKind::Cannon:
      return {1 + 0.12 * s.ground + 0.13 * s.near, 1 + 0.45 * s.vehicles, 1.4 + 0.07 * s.vehicles};
    case TowerKind::Splash:
      return {1 + 0.14 * s.ground, 1 + 0.38 * s.vehicles, 1 + 0.19 * s.near};
    case TowerKind::Glue:
      return {1 + 0.17 * s.near, 0.8 + 0.6 * s.flyers, 1 + 0.14 * s.friends};
    case TowerKind::Beam:
      return {1 + 0.18 * (s.flyers + s.near), 0.7 + 0.24 * s.support, 1 + 0.2 * s.near + 0.08 * s.vehicles};
    case TowerKind::Barracks:
      return {1 + 0.13 * s.ground, 0.9 + 0.55 * s.flyers, 0.8 + 0.3 * s.damaged};
    case TowerKind::Bank:
      if (tower.side > 1) base::fatal("банк несуществующей стороны");
      return {1 + std::min(sim.coins[tower.side] / 500, 1.0), 1.3 + 0.07 * s.friends,
              1.1 + 0.05 * s.ground + 0.04 * s.vehicles};
  }
  // Reached only by a kind outside the switch.
  base::fatal("неизвестный вид башни");
}

}  // namespace

std::uint8_t ai_choose_branch_path(const Sim& sim, const Tower& tower, Rng& rng) {
  // A tower that already has a path keeps it and takes no draws.
  if (tower.branch.path != 0) return tower.branch.path;
  Surroundings s = survey(sim, tower);
  std::array<double, 3> w = path_weights(sim, tower, s);
  std::array<double, 3> score{};
  for (std::size_t p = 0; p < 3; ++p) {
    double u = unit_draw(rng);
    // Three draws in path order. Each weight is scaled by a random factor in [0.75, 1.25) and
    // divided by 1 + 0.45 per tower of the kind already on that path. For example, weight 2, draw
    // 0.5 and one taken gives 2 / 1.45, about 1.38.
    score[p] = w[p] * (0.75 + 0.5 * u) / (1 + 0.45 * s.taken[p]);
  }
  if (score[0] < 0) score[0] = 0;
  return ai_best_path(score);
}

// The rows' columns as written below. A roster of other kinds, or in
// another order, stops the build here until the rows are written for it.
static_assert(std::ranges::equal(AI_WAVE_ROSTER,
                                 std::array{UnitKind::Car, UnitKind::Squad, UnitKind::Tank, UnitKind::Plane,
                                            UnitKind::Sniper, UnitKind::AntiAir, UnitKind::Helicopter}),
              "the counter rows' columns are the roster's kinds in its order");
// The rows stop before the Bank, which has one row for every path; a tower
// kind after it needs rows of its own.
static_assert(data::enum_id(TowerKind::Bank) + 1 == data::enum_count<TowerKind>(), "the Bank is the last tower kind");

namespace {

// The factors are listed in the roster order that the static_assert above fixes.
template <std::size_t N>
constexpr CounterRow row(const double (&factors)[N]) {
  return per_roster_kind(factors);
}

}  // namespace

// Indexed by tower kind id, then path - 1; the Bank is excluded because the array is sized by its
// id.
const std::array<std::array<CounterRow, 3>, data::enum_id(TowerKind::Bank)> AI_COUNTER_MULTIPLIERS{{
    {  // Cannon
        row({1.12, 0.65, 1.12, 1.25, 1.1, 0.9, 1.12}),
        row({0.6, 1.3, 0.6, 1.45, 1.25, 1.1, 0.65}),
        row({0.9, 1.15, 1.05, 1.3, 1.1, 1.0, 1.15}),
    },
    {  // Splash
        row({1.2, 0.65, 1.15, 1.3, 1.1, 1.0, 1.2}),
        row({0.9, 0.85, 0.8, 1.35, 1.15, 1.0, 1.25}),
        row({1.2, 0.65, 1.15, 1.3, 1.1, 1.0, 1.2}),
    },
    {  // Glue
        row({0.85, 0.9, 0.9, 1.3, 1.1, 1.0, 1.2}),
        row({1.15, 1.1, 1.1, 0.7, 1.15, 1.05, 0.8}),
        row({1.1, 1.0, 1.2, 1.0, 1.15, 1.0, 1.15}),
    },
    {  // Beam
        row({1.1, 0.75, 0.9, 1.0, 1.3, 1.05, 1.0}),
        row({1.05, 1.2, 0.9, 1.0, 1.15, 1.0, 0.95}),
        row({1.1, 0.75, 0.9, 1.0, 1.3, 1.05, 1.0}),
    },
    {  // Barracks
        row({1.1, 0.85, 1.2, 1.3, 1.25, 1.0, 1.2}),
        row({1.0, 0.85, 1.25, 0.9, 1.25, 1.0, 1.15}),
        row({1.0, 0.85, 1.25, 0.9, 1.25, 1.0, 1.15}),
    },
}};
const CounterRow AI_BANK_COUNTER = row({1.0, 1.25, 0.9, 1.1, 1.15, 1.0, 1.1});

namespace {

// The row a ranked player tower bends the weights by, if any.
const CounterRow* counter_row(const Tower& t) {
  switch (t.kind) {
    // A Bank gives its row before the path check, so a Bank on path 0 also counts.
    case TowerKind::Bank: return &AI_BANK_COUNTER;  // on any path
    case TowerKind::Cannon:
    case TowerKind::Splash:
    case TowerKind::Glue:
    case TowerKind::Beam:
    case TowerKind::Barracks: break;
  }
  // Any other kind counts only when it is on path 1, 2 or 3.
  if (t.branch.path < 1 || t.branch.path > 3) return nullptr;
  return &AI_COUNTER_MULTIPLIERS[data::enum_id(t.kind)][t.branch.path - 1];
}

}  // namespace

// Only finished, powered player-side towers with rank 1 or above count. Each one moves every
// weight rank / 3 of the way toward weight times factor, then clamps it to [0.15, 8]. Towers apply
// in slot order, and their effects compound.
void ai_counter_weights(const Sim& sim, WaveWeights& w) {
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE; ++g) {
    const std::optional<Tower>& t = slot_tower(sim, g);
    if (!t || t->side != PLAYER_SIDE || !t->finished() || !t->powered() || t->branch.rank < 1) continue;
    const CounterRow* m = counter_row(*t);
    if (!m) continue;
    double h = t->branch.rank / 3.0;
    // Factor 1.3 on weight 2 gives 2.6 at rank 3 and 2 * 1.1 = 2.2 at rank 1.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = std::min(8.0, std::max(0.15, w[i] * (1 + ((*m)[i] - 1) * h)));
  }
}

// Path 3 needs a score strictly above both others, and path 2 strictly above path 1, so ties go to
// the lower path.
std::uint8_t ai_best_path(const std::array<double, 3>& score) {
  if (score[2] > std::max(score[0], score[1])) return 3;
  if (score[1] > score[0]) return 2;
  return 1;
}

}  // namespace pel::sim::opponents
