// The orders Specialize, Rally, Sling and Assault.
#include "sim/orders/tactical_orders.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "data/branch_catalog.hpp"
#include "sim/match/balance.hpp"
#include "sim/orders/order_checks.hpp"
#include "sim/sim.hpp"

namespace pel::sim {

namespace branches = data::specialization;
using namespace order_checks;

namespace {

// How far from the road's centre line a rally point may lie.
constexpr double RALLY_ROAD_REACH = 0.62;
// The table's edges, for sling targets.
constexpr double SLING_MAX_X = 7.3;
// These are the same table edges target_on_table uses, so a Sling order that passes is_valid also
// passes this bound.
constexpr double SLING_MAX_Y = 19.0;
// Side 0 must cast past this y (side 1 below its negation) unless it aims at a tower.
constexpr double SLING_OWN_HALF = 0.35;
// Height of the aim point when a sling hits the ground rather than a gate or a tower.
constexpr double GROUND_AIM_HEIGHT = 0.28;
// Minimum cooldown set on a tower right after it specialises.
constexpr double SPECIALIZE_COOLDOWN = 0.35;

// Refusals and the plain notices carry nothing but kind and side.
void notify(Sim& sim, EventKind kind, std::uint8_t side) { sim.push_event(SimEvent::make(kind, side)); }

}  // namespace

// Checks in order: a finite target, within radius of the anchor, within RALLY_ROAD_REACH of a road
// with at least two points, then connected territory of the side. The negated comparisons also
// reject a NaN distance.
bool rally_point_allowed(const Path& road, const Territory& territory, std::uint8_t side, Vec2 anchor, double radius,
                         Vec2 target) {
  if (!std::isfinite(target[0]) || !std::isfinite(target[1])) return false;
  if (!(distance(target, anchor) <= radius)) return false;
  if (road.pts.size() < 2 || !(distance_to_road(road, target[0], target[1]) <= RALLY_ROAD_REACH)) return false;
  if (side > 1) return false;
  return territory.owner_connected_at(side, road, target[0], target[1]);
}

void apply_specialize(Sim& sim, const SimCommand::Specialize& c) {
  // Returns silently for a bad path or side, arenas 1 to 7, an ended match or a slot with no
  // position. Foreign territory and a coin shortfall raise events.
  if (c.path < 1 || c.path > 3 || c.side > 1) return;
  // Branches open in the eighth lesson.
  if (sim.arena >= 1 && sim.arena <= 7) return;
  if (ended(sim)) return;
  auto pos = slot_point(sim, c.slot);
  if (!pos) return;
  if (!sim.territory.owner_connected_at(c.side, sim.path, (*pos)[0], (*pos)[1]))
    return notify(sim, EventKind::NotOwnTerritory, c.side);

  const branches::Catalog& catalog = branches::branch_catalog();
  auto& t = slot_tower(sim, c.slot);
  if (!t || t->side != c.side || t->level != catalog.base_level || !t->finished() || !t->powered()) return;
  // A tower keeps its first path.
  if (t->branch.rank >= catalog.max_rank || (t->branch.path != 0 && t->branch.path != c.path)) return;
  const branches::BranchSpec* b = branches::branch_by_kind_path(t->kind, c.path, catalog);
  if (!b) return;
  // The cost is indexed by the current rank, clamped to 2, so every rank from the third on uses
  // the third cost entry.
  double cost = b->cost.at(std::min<std::size_t>(t->branch.rank, 2));
  if (cost > sim.coins[c.side]) return notify(sim, EventKind::NotEnoughCoins, c.side);

  sim.coins[c.side] -= cost;
  t->branch.path = c.path;
  t->branch.rank += 1;
  count_for_campaign(sim, c.side, sim.campaign.branched);
  // fmax keeps a longer cooldown already running and otherwise sets SPECIALIZE_COOLDOWN.
  t->branch.cooldown = std::fmax(t->branch.cooldown, SPECIALIZE_COOLDOWN);
  t->branch.burst = 0;

  SimEvent e = SimEvent::make(EventKind::TowerSpecialised, c.side);
  e.put_u8(2, c.path);
  e.put_u8(3, t->branch.rank);
  e.put_u8(4, data::enum_id(t->kind));
  e.put_f64(8, (*pos)[0]);
  e.put_f64(16, (*pos)[1]);
  sim.push_event(e);
}

void apply_rally(Sim& sim, const SimCommand::Rally& c) {
  if (c.side > 1 || ended(sim)) return;
  if (!std::isfinite(c.target[0]) || !std::isfinite(c.target[1])) return;
  // The bound is checked before slot_tower, which indexes without checking.
  if (c.slot >= 2 * SLOTS_PER_SIDE) return;
  auto& t = slot_tower(sim, c.slot);
  if (!t || t->side != c.side || t->kind != TowerKind::Barracks || !t->finished() || !t->powered()) return;
  auto pos = slot_point(sim, c.slot);
  // The rally radius is the barracks' current range, measured from its slot.
  if (!pos || !rally_point_allowed(sim.path, sim.territory, c.side, *pos, t->range(), c.target)) return;
  t->rally = c.target;
  count_for_campaign(sim, c.side, sim.campaign.rallied);
  notify(sim, EventKind::RallySet, c.side);
}

void apply_sling(Sim& sim, const SimCommand::Sling& c) {
  if (c.side > 1) return;
  // The slingshot comes with the seventh lesson.
  if (sim.arena >= 1 && sim.arena <= 6) return;
  if (ended(sim) || counting_down(sim)) return;
  double x = c.target[0], y = c.target[1];
  // The negated comparisons make NaN fail too, and the order is dropped silently.
  if (!std::isfinite(x) || !std::isfinite(y) || !(std::fabs(x) <= SLING_MAX_X) || !(std::fabs(y) <= SLING_MAX_Y)) return;
  std::optional<std::uint8_t> tower = sling_tower_at(sim, c.side, x, y);
  // A target that hits no tower must lie in the opponent's half: side 0 needs y ≥ 0.35, and side 1
  // needs y ≤ -0.35. For example, side 0 aiming at (1.0, 0.2) on bare ground is dropped.
  if (!tower && (c.side == 0 ? !(y >= SLING_OWN_HALF) : !(y <= -SLING_OWN_HALF))) return;
  // One sling per side at a time: a running cooldown, or a cast of that side still in
  // sim.sling_casts, blocks the next.
  if (sim.sling_cd[c.side] > 0) return;
  if (std::any_of(sim.sling_casts.begin(), sim.sling_casts.end(),
                  [&](const SlingCast& cast) { return cast.side == c.side; }))
    return;
  if (sim.coins[c.side] < SLING_PRICE) return notify(sim, EventKind::NotEnoughCoins, c.side);

  sim.coins[c.side] -= SLING_PRICE;
  sim.sling_cd[c.side] = sling_cooldown_at(sim.t);
  SlingCast cast;
  cast.side = c.side;
  // Target precedence: the opposing side's gate if the point hits it, then the aimed tower's slot,
  // then the ground point.
  if (auto centre = gate_hit(sim.arena, static_cast<std::uint8_t>(1 - c.side), x, y)) {
    cast.target = *centre;
    cast.gate = true;
  } else if (tower) {
    const Vec2& p = sim.slots[*tower / SLOTS_PER_SIDE][*tower % SLOTS_PER_SIDE];
    cast.target = {p[0], p[1], SLING_TOWER_AIM_HEIGHT};
  } else {
    cast.target = {x, y, GROUND_AIM_HEIGHT};
  }
  sim.sling_casts.push_back(cast);
  sim.slings_used[c.side] += 1;
}

void apply_assault(Sim& sim, const SimCommand::Assault& c) {
  if (c.side > 1 || ended(sim) || counting_down(sim)) return;
  // An assault needs at least one living unit of the acting side.
  if (std::none_of(sim.units.begin(), sim.units.end(), [&](const Unit& u) { return u.side == c.side && u.hp > 0; }))
    return;
  Assault& a = sim.assaults[c.side];
  // The cooldown gates reuse. Starting an assault sets both its active time and its cooldown and
  // counts one use.
  if (a.cooldown > 0) return;
  a.remaining = ASSAULT_SECONDS;
  a.cooldown = ASSAULT_COOLDOWN;
  a.used += 1;
  notify(sim, EventKind::AssaultStarted, c.side);
}

}  // namespace pel::sim
