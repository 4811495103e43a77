// Unit movement and spacing.
#include "sim/tick/unit_movement.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <utility>

#include "base/exact_math.hpp"
#include "base/fatal.hpp"
#include "data/models.hpp"
#include "data/tower_footprint.hpp"
#include "sim/geometry/float_key.hpp"
#include "sim/geometry/neighbours.hpp"
#include "sim/sim.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

namespace {

// Radii of the plane and helicopter models seen from above.
const std::pair<double, double>& flying_footprint() { return data::model_footprint(); }


Vec2 clamp_length(Vec2 v, double limit) {
  double len = length(v);
  if (len > limit) {
    double k = limit / len;
    v = {v[0] * k, v[1] * k};
  }
  return v;
}

double direction_of(std::uint8_t side) { return side == 0 ? 1.0 : -1.0; }

// Unit::position without the separation offset, by the same formula.
Vec2 road_position(const Unit& u, const Path& path) {
  if (u.guard) return u.guard->pos;
  auto [q, t] = path.sample(u.s);
  return {q[0] + u.lateral * -t[1], q[1] + u.lateral * t[0]};
}

bool ground(const Unit& u) { return !data::flies(u.kind); }

bool same_lane(const Unit& a, const Unit& b) {
  return std::fabs(a.lateral - b.lateral) < unit_half_width(a.kind) + unit_half_width(b.kind) + UNIT_GAP;
}

}  // namespace

namespace {

// Half width and half length of one kind; the flying ones from their models.
struct HalfSize {
  double width = 0;
  double length = 0;
};

HalfSize half_size_of(UnitKind kind) {
  switch (kind) {
    case UnitKind::Car: return {0.43, 0.68};
    case UnitKind::Tank: return {0.54, 0.72};
    case UnitKind::AntiAir: return {0.23, 0.32};
    case UnitKind::Plane: return {flying_footprint().first, flying_footprint().first};
    case UnitKind::Helicopter: return {flying_footprint().second, flying_footprint().second};
    case UnitKind::Squad:
    case UnitKind::Sniper:
    case UnitKind::Guard: return {SOLDIER_HALF_WIDTH, SOLDIER_HALF_LENGTH};
  }
  base::fatal("неизвестный вид отряда");
}

// By kind id, read in the tightest loops of the tick. A byte that names no
// kind (entry_reach asks every byte) has a soldier's size.
const HalfSize& half_size(UnitKind kind) {
  static const auto sizes = [] {
    std::array<HalfSize, data::enum_count<UnitKind>()> out{};
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = half_size_of(static_cast<UnitKind>(k));
    return out;
  }();
  static constexpr HalfSize NO_KIND = {SOLDIER_HALF_WIDTH, SOLDIER_HALF_LENGTH};
  auto k = static_cast<std::size_t>(kind);
  return k < sizes.size() ? sizes[k] : NO_KIND;
}

}  // namespace

double unit_half_width(UnitKind kind) { return half_size(kind).width; }

double unit_half_length(UnitKind kind) { return half_size(kind).length; }

bool units_overlap(const Unit& a, const Unit& b) {
  if (data::flies(a.kind) || data::flies(b.kind)) return false;
  if (a.side == b.side && (a.guard || b.guard)) return false;
  return same_lane(a, b);
}

std::vector<std::size_t> units_of_side(const std::vector<Unit>& units, std::uint8_t side) {
  std::vector<std::pair<std::uint64_t, std::size_t>> keyed;
  for (std::size_t i = 0; i < units.size(); ++i)
    if (units[i].side == side) keyed.emplace_back(total_order_key(units[i].s * direction_of(side)), i);
  std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  std::vector<std::size_t> out;
  out.reserve(keyed.size());
  for (const auto& k : keyed) out.push_back(k.second);
  return out;
}

namespace {

// What the lane checks read of a unit, gathered once per call.
struct LaneInfo {
  double s;
  double lateral;
  double half_width;
  double half_length;
  bool ground;
  bool guard;
  std::uint8_t side;
};

std::vector<LaneInfo> lane_infos(const std::vector<Unit>& units) {
  std::vector<LaneInfo> out;
  out.reserve(units.size());
  for (const Unit& u : units)
    out.push_back({u.s, u.lateral, unit_half_width(u.kind), unit_half_length(u.kind), ground(u), u.guard.has_value(), u.side});
  return out;
}

// gap_behind, from gathered values.
double gap_behind(const LaneInfo& a, const LaneInfo& b) { return a.half_length + b.half_length + UNIT_GAP; }

// same_lane, from gathered values.
bool same_lane(const LaneInfo& a, const LaneInfo& b) {
  return std::fabs(a.lateral - b.lateral) < a.half_width + b.half_width + UNIT_GAP;
}

// Bounds that let the spacing passes skip units too far away to matter, or
// nothing when some value is not finite and every pair must be looked at.
struct Reach {
  double lag;       // no proposal lies farther behind its unit than this
  double longest;   // no two half lengths and the gap add up to more
};

// `ordered` holds the lanes of `order`, which runs front first toward `dir`.
std::optional<Reach> spacing_reach(const std::vector<LaneInfo>& ordered, const std::vector<double>& proposed,
                                   const std::vector<std::size_t>& order, double dir) {
  Reach r{0, 0};
  double half = 0;
  for (std::size_t k = 0; k < order.size(); ++k) {
    double s = ordered[k].s, p = proposed[order[k]];
    if (!std::isfinite(s) || !std::isfinite(p) || !std::isfinite(ordered[k].half_length)) return std::nullopt;
    // The reach is found by a search over distances, so the order must be
    // front first as promised.
    if (k > 0 && ordered[k - 1].s * dir < s * dir) return std::nullopt;
    r.lag = std::max(r.lag, (s - p) * dir);
    half = std::max(half, ordered[k].half_length);
  }
  r.longest = (2 * half + UNIT_GAP) * (1 + 1e-9);
  return r;
}

// Room for rounding around a reach test at distance `at`.
double reach_slack(double at, const Reach& r) { return 1e-9 * (1 + std::fabs(at) + r.lag + r.longest); }

// Kept apart from the neighbour search (geometry/neighbours.hpp): it looks
// along the road distance, not at table points, over the side's own
// front-first order, and its window moves with each unit's proposal (which
// the pass itself changes); a point sweep would need all of that handed in.
//
// One side's spacing, DIR 1 for side 0 and -1 for side 1: each unit keeps
// behind the units ahead of it in its lane, but not behind where it stands.
// A unit ahead holds the unit back only when the unit ahead's proposal, less
// a gap, falls short of the unit's own; proposals only ever move back toward
// their units, so units farther ahead than that are skipped.
template <int DIR>
void space_side(const std::vector<LaneInfo>& lanes, std::vector<double>& proposed, const std::vector<std::size_t>& order) {
  std::vector<LaneInfo> ordered;
  ordered.reserve(order.size());
  for (std::size_t i : order) ordered.push_back(lanes[i]);
  auto keeps_lane = [](const LaneInfo& a, const LaneInfo& b) {
    return a.ground && b.ground && ((!a.guard && !b.guard) || a.side != b.side) && same_lane(a, b);
  };
  std::optional<Reach> reach = spacing_reach(ordered, proposed, order, DIR);
  for (std::size_t k = 1; k < order.size(); ++k) {
    const LaneInfo& lk = ordered[k];
    double& pk = proposed[order[k]];
    auto before = ordered.begin() + static_cast<std::ptrdiff_t>(k);
    std::size_t first = 0;
    if (reach) {
      if constexpr (DIR > 0) {
        double beyond = pk + reach->lag + reach->longest;
        beyond += reach_slack(beyond, *reach);
        first = static_cast<std::size_t>(
            std::partition_point(ordered.begin(), before, [&](const LaneInfo& l) { return l.s >= beyond; }) -
            ordered.begin());
      } else {
        double beyond = pk - reach->lag - reach->longest;
        beyond -= reach_slack(beyond, *reach);
        first = static_cast<std::size_t>(
            std::partition_point(ordered.begin(), before, [&](const LaneInfo& l) { return l.s <= beyond; }) -
            ordered.begin());
      }
    }
    for (std::size_t j = first; j < k; ++j) {
      const LaneInfo& lj = ordered[j];
      if (!keeps_lane(lk, lj)) continue;
      if constexpr (DIR > 0) pk = std::min(pk, std::max(proposed[order[j]] - gap_behind(lk, lj), lk.s));
      else pk = std::max(pk, std::min(proposed[order[j]] + gap_behind(lk, lj), lk.s));
    }
  }
}

void space_units(const std::vector<LaneInfo>& lanes, std::vector<double>& proposed,
                 const std::vector<std::size_t>& side0, const std::vector<std::size_t>& side1) {
  space_side<1>(lanes, proposed, side0);
  space_side<-1>(lanes, proposed, side1);
}

// Kept apart from the neighbour search as well: a one-way window along the
// road from each unit of side 0, as wide as the tick's longest advances.
void block_head_on(const std::vector<Unit>& units, const std::vector<LaneInfo>& lanes, std::vector<double>& proposed) {
  // Only a pair whose advances together outrun the room between them moves,
  // and sharing the room only shortens advances; pairs with more room than
  // the longest two advances are skipped. The pairs left keep their order.
  std::vector<std::pair<std::size_t, std::size_t>> pairs;
  bool sure = true;
  double advance = 0, half = 0;
  for (std::size_t i = 0; i < units.size() && sure; ++i) {
    const LaneInfo& l = lanes[i];
    if (l.side > 1 || !l.ground) continue;
    double e = l.side == 0 ? proposed[i] - units[i].s : units[i].s - proposed[i];
    sure = std::isfinite(e) && std::isfinite(units[i].s) && std::isfinite(l.half_length);
    advance = std::max(advance, e);
    half = std::max(half, l.half_length);
  }
  if (sure) {
    double room = (2 * advance * (1 + 1e-6) + 2 * half + UNIT_GAP) * (1 + 1e-9) + 1e-9;
    // Side 1's ground units by distance; each unit of side 0 meets those
    // within `room` ahead of it, or behind it.
    std::vector<std::pair<double, std::size_t>> ahead;
    for (std::size_t j = 0; j < units.size(); ++j)
      if (lanes[j].side == 1 && lanes[j].ground) ahead.emplace_back(units[j].s, j);
    std::sort(ahead.begin(), ahead.end());
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (lanes[i].side != 0 || !lanes[i].ground) continue;
      double until = units[i].s + room;
      until += 1e-9 * std::fabs(until);
      for (const auto& [s, j] : ahead) {
        if (s > until) break;
        if (same_lane(lanes[i], lanes[j])) pairs.emplace_back(std::min(i, j), std::max(i, j));
      }
    }
    std::sort(pairs.begin(), pairs.end());
  } else {
    for (std::size_t i = 0; i < units.size(); ++i)
      for (std::size_t j = i + 1; j < units.size(); ++j) pairs.emplace_back(i, j);
  }
  // Neither hit points nor guards are checked: whatever stands in the lane
  // stops the enemy.
  for (auto [i, j] : pairs) {
    const LaneInfo& li = lanes[i];
    if (li.side > 1 || !li.ground) continue;
    const LaneInfo& lj = lanes[j];
    if (li.side == lj.side || lj.side > 1) continue;
    if (!lj.ground || !same_lane(li, lj)) continue;
    const Unit& ui = units[i];
    std::size_t ia = ui.side == 0 ? i : j;
    std::size_t ib = ui.side == 0 ? j : i;
    const Unit& a = units[ia];
    const Unit& b = units[ib];
    double gap = std::max(b.s - a.s - lanes[ia].half_length - lanes[ib].half_length - UNIT_GAP, 0.0);
    double ea = std::max(proposed[ia] - a.s, 0.0);
    double eb = std::max(b.s - proposed[ib], 0.0);
    if (ea + eb > gap && ea + eb > 0) {
      proposed[ia] = a.s + ea * gap / (ea + eb);
      proposed[ib] = b.s - eb * gap / (ea + eb);
    }
  }
}

}  // namespace

void space_units(const std::vector<Unit>& units, std::vector<double>& proposed, const std::vector<std::size_t>& side0,
                 const std::vector<std::size_t>& side1) {
  space_units(lane_infos(units), proposed, side0, side1);
}

void block_head_on(const std::vector<Unit>& units, std::vector<double>& proposed) {
  block_head_on(units, lane_infos(units), proposed);
}

double tower_footprint_radius(const Tower& tower) {
  auto scale = static_cast<float>(data::tower_model_scale(tower.kind));
  int level = std::clamp<int>(tower.level, 1, 3);
  float grow = 1.0f;
  for (int l = 1; l < level; ++l) grow *= 1.1f;
  return static_cast<double>(scale * grow * static_cast<float>(data::TOWER_FOOTPRINT_FACTOR));
}
static_assert(static_cast<float>(data::TOWER_FOOTPRINT_FACTOR) == 0.84f,
              "narrowed, the footprint factor is the single-precision 0.84 the road units have kept to");

namespace {

// The built towers in slot order, as the ground units meet them.
struct TowerBody {
  Vec2 at;
  double radius;
};

// A unit's class while spreading; ground and air are also sweep list indices.
constexpr std::uint8_t GROUND = 0, AIR = 1, DEAD = 2;

// exp(-1.1 * dt): the offsets fade within a second or two.
void fade_offsets(std::vector<Unit>& units) {
  static const double decay = base::exact::exp(-1.1 * TICK_SECONDS);
  for (Unit& u : units) {
    u.avoid[0] *= decay;
    u.avoid[1] *= decay;
  }
}

// One tick's separation: what holds over its three passes (road positions,
// classes, reaches, the towers each ground unit may touch) and the
// positions and pushes of the pass under way. Nobody dies while spreading.
class Spreading {
 public:
  explicit Spreading(Sim& sim) : sim_(sim), units_(sim.units), n_(sim.units.size()) {
    gather_units();
    gather_towers();
  }

  // Units that overlap push each other apart, ground units push off the
  // towers, and every offset moves by its clamped push.
  void pass() {
    place_units();
    bool swept = find_pairs();
    std::size_t next = 0;
    for (std::size_t i = 0; i < n_; ++i) {
      if (cls_[i] == DEAD) continue;
      if (swept) {
        for (; next < pairs_.size() && pairs_[next].first == i; ++next) push_apart(i, pairs_[next].second);
      } else {
        for (std::size_t j = i + 1; j < n_; ++j) push_apart(i, j);
      }
      if (cls_[i] == GROUND) push_off_towers(i);
    }
    apply_pushes();
  }

 private:
  // Ground units only push ground units and fliers only fliers: one sweep
  // each, [0] ground and [1] air.
  void gather_units() {
    base_.resize(n_);
    half_width_.resize(n_);
    cls_.resize(n_);
    pos_.resize(n_);
    push_.resize(n_);
    double widest[2] = {0, 0};
    for (std::size_t i = 0; i < n_; ++i) {
      base_[i] = road_position(units_[i], sim_.path);
      half_width_[i] = unit_half_width(units_[i].kind);
      cls_[i] = !units_[i].alive() ? DEAD : data::flies(units_[i].kind) ? AIR : GROUND;
      if (cls_[i] != DEAD) widest[cls_[i]] = std::fmax(widest[cls_[i]], half_width_[i]);
    }
    // No pair farther apart than this along an axis can touch; generous
    // against rounding, since only pairs beyond it are skipped.
    for (std::size_t c = 0; c < 2; ++c)
      reach_[c] = (2 * widest[c] + (c == AIR ? FLYING_SEPARATION_MARGIN : GROUND_SEPARATION_MARGIN)) * 1.001 + 1e-6;
    for (std::size_t i = 0; i < n_; ++i)
      if (cls_[i] != DEAD) members_[cls_[i]].push_back(i);
  }

  // The towers each ground unit may touch in any pass, in slot order: an
  // offset is either the decayed one or clamped to the ground limit, so no
  // pass takes a unit farther than that from its road position. A NaN keeps
  // every tower.
  void gather_towers() {
    for (std::size_t row = 0; row < 2; ++row)
      for (std::size_t index = 0; index < SLOTS_PER_SIDE; ++index) {
        const std::optional<Tower>& tower = sim_.towers[row][index];
        if (!tower || index >= sim_.slots[row].size()) continue;
        bodies_.push_back({sim_.slots[row][index], tower_footprint_radius(*tower)});
      }
    towers_from_.assign(n_ + 1, 0);
    for (std::size_t i = 0; i < n_; ++i) {
      towers_from_[i] = towers_near_.size();
      if (cls_[i] != GROUND) continue;
      double drift = std::max(length(units_[i].avoid), GROUND_AVOID_LIMIT) * 1.001 + 1e-6;
      for (std::size_t t = 0; t < bodies_.size(); ++t)
        if (!surely_beyond(base_[i][0] - bodies_[t].at[0], base_[i][1] - bodies_[t].at[1],
                           half_width_[i] + bodies_[t].radius + GROUND_SEPARATION_MARGIN + drift))
          towers_near_.push_back(static_cast<std::uint8_t>(t));
    }
    towers_from_[n_] = towers_near_.size();
  }

  // As Unit::position adds the offset.
  void place_units() {
    for (std::size_t i = 0; i < n_; ++i) {
      pos_[i] = {base_[i][0] + units_[i].avoid[0], base_[i][1] + units_[i].avoid[1]};
      push_[i] = {0, 0};
    }
  }

  // The candidate pairs (lower index, higher index) in the order the full
  // pair scan visits them; false when some position or reach is not finite
  // and the pass looks at every pair instead.
  bool find_pairs() {
    pairs_.clear();
    std::optional<NeighbourSweep> sweep[2];
    bool all_finite = std::isfinite(reach_[0]) && std::isfinite(reach_[1]);
    for (std::size_t c = 0; c < 2 && all_finite; ++c) {
      sweep[c] = neighbour_sweep(pos_, members_[c]);
      all_finite = sweep[c].has_value();
    }
    if (!all_finite) return false;
    for (std::size_t c = 0; c < 2; ++c)
      sweep_pairs(*sweep[c], pos_, reach_[c], [&](std::size_t i, std::size_t j) {
        return !surely_beyond(pos_[j][0] - pos_[i][0], pos_[j][1] - pos_[i][1], contact_distance(i, j, c == AIR));
      }, pairs_);
    std::sort(pairs_.begin(), pairs_.end());
    return true;
  }

  double contact_distance(std::size_t i, std::size_t j, bool air) const {
    return half_width_[i] + half_width_[j] + (air ? FLYING_SEPARATION_MARGIN : GROUND_SEPARATION_MARGIN);
  }

  // One pair's push, in the order the full pair scan meets it.
  void push_apart(std::size_t i, std::size_t j) {
    const Unit& ui = units_[i];
    const Unit& uj = units_[j];
    bool air = data::flies(ui.kind);
    if (!uj.alive() || data::flies(uj.kind) != air) return;
    // A guard and a fighter of its own side keep out of each other's way
    // by other means.
    if (ui.side == uj.side && ui.guard.has_value() != uj.guard.has_value()) return;
    double r = contact_distance(i, j, air);
    Vec2 v{pos_[j][0] - pos_[i][0], pos_[j][1] - pos_[i][1]};
    double d = length(v);
    if (!(d < r)) return;
    Vec2 nv = unit_vector(v, d).value_or(Vec2{1, 0});
    Vec2 p{(r - d) * 0.51 * nv[0], (r - d) * 0.51 * nv[1]};
    if (air) {
      // Fliers meeting head-on swerve aside.
      bool swerve = ui.side == uj.side;
      if (!swerve) {
        Vec2 ti = sim_.path.sample(ui.s).second;
        Vec2 tj = sim_.path.sample(uj.s).second;
        double di = direction_of(ui.side), dj = direction_of(uj.side);
        swerve = (ti[0] * di) * (tj[0] * dj) + (ti[1] * di) * (tj[1] * dj) < -0.4;
      }
      if (swerve) {
        double side_step = std::min((r - d) * 0.35, 0.12);
        p[0] += side_step * -nv[1];
        p[1] += side_step * nv[0];
      }
    }
    push_[i][0] -= p[0];
    push_[i][1] -= p[1];
    push_[j][0] += p[0];
    push_[j][1] += p[1];
  }

  void push_off_towers(std::size_t i) {
    double hw = half_width_[i];
    for (std::size_t k = towers_from_[i]; k < towers_from_[i + 1]; ++k) {
      const TowerBody& tower = bodies_[towers_near_[k]];
      double reach = hw + tower.radius + GROUND_SEPARATION_MARGIN;
      Vec2 w{pos_[i][0] - tower.at[0], pos_[i][1] - tower.at[1]};
      double len = length(w);
      if (!(len < reach)) continue;
      Vec2 out = unit_vector(w, len).value_or(Vec2{1, 0});
      push_[i][0] += (reach - len) * out[0];
      push_[i][1] += (reach - len) * out[1];
    }
  }

  void apply_pushes() {
    for (std::size_t i = 0; i < n_; ++i) {
      Unit& u = units_[i];
      Vec2 step = clamp_length(push_[i], AVOID_STEP_LIMIT);
      u.avoid[0] += step[0];
      u.avoid[1] += step[1];
      u.avoid = clamp_length(u.avoid, data::flies(u.kind) ? FLYING_AVOID_LIMIT : GROUND_AVOID_LIMIT);
    }
  }

  Sim& sim_;
  std::vector<Unit>& units_;
  std::size_t n_;
  // The road part of each position; spreading moves only `avoid`, so it
  // holds for all three passes.
  std::vector<Vec2> base_;
  std::vector<double> half_width_;
  std::vector<std::uint8_t> cls_;
  std::vector<std::size_t> members_[2];
  double reach_[2] = {0, 0};
  std::vector<TowerBody> bodies_;
  std::vector<std::size_t> towers_from_;
  std::vector<std::uint8_t> towers_near_;
  std::vector<Vec2> pos_;
  std::vector<Vec2> push_;
  std::vector<std::pair<std::size_t, std::size_t>> pairs_;
};

}  // namespace

void spread_units(Sim& sim) {
  fade_offsets(sim.units);
  Spreading spreading(sim);
  for (int pass = 0; pass < 3; ++pass) spreading.pass();
}

std::vector<double> propose_advances(const Sim& sim, const std::vector<UnitCombatTurn>& turns) {
  std::vector<double> proposed(sim.units.size());
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    const Unit& u = sim.units[i];
    if (!u.alive() || u.effects.frozen > 0) {
      proposed[i] = u.s;
      continue;
    }
    double step = 0;
    if (!u.guard) {
      bool assault = sim.assaults[u.side & 1].remaining > 0;
      double slow = u.slow_t > 0 ? 1 - u.slow_amt : 1.0;
      double a = slow * unit_spec(u.kind).speed * direction_of(u.side) * (assault ? ASSAULT_SPEED : 1.0) * TICK_SECONDS;
      const UnitCombatTurn& e = turns.at(i);
      bool advance = true;
      if (e.engaged) {
        if (e.melee || data::flies(u.kind)) advance = false;
        else if (assault) advance = true;
        // Late in the match ranged units walk between shots and stop just
        // before each.
        else if (sim.t < WALK_WHILE_SHOOTING_AFTER) advance = false;
        else advance = u.attack_cd >= unit_aim_hold(u.kind);
      }
      if (advance) step = a;
    }
    double p = u.s + step;
    if (ground(u) && !u.guard) p = sim.territory.front_limit(u.side, u.s, p, sim.path.total);
    proposed[i] = p;
  }
  return proposed;
}

void write_back_position(Unit& u, double proposed) {
  double moved = std::fabs(proposed - u.s);
  u.s = proposed;
  u.moving = moved > 1e-5;
  if (u.guard) return;
  u.walk_blend += ((u.moving ? 1.0f : 0.0f) - u.walk_blend) * 0.22f;
  if (u.kind == UnitKind::Helicopter) u.anim += 0.033333335f;
  else if (u.moving) u.anim += static_cast<float>(moved * 2.2);
}

void movement_phase(Sim& sim) {
  spread_units(sim);
  // Targets are chosen from the spread positions; who is engaged decides
  // who stands.
  UnitCombatPlan plan = plan_unit_combat(sim);
  std::vector<double> proposed = propose_advances(sim, plan.turns);
  std::vector<std::size_t> side0 = units_of_side(sim.units, 0);
  std::vector<std::size_t> side1 = units_of_side(sim.units, 1);
  // Positions and lanes hold until the write-back.
  std::vector<LaneInfo> lanes = lane_infos(sim.units);
  space_units(lanes, proposed, side0, side1);
  block_head_on(sim.units, lanes, proposed);
  space_units(lanes, proposed, side0, side1);
  // One pass: each unit's new position, then its combat timers and the hits
  // it took, which may shift it again.
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    write_back_position(sim.units[i], proposed[i]);
    settle_unit_combat(sim, plan, i);
  }
}

}  // namespace pel::sim
