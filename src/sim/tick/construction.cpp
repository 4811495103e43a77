// Towers: construction, power and removal.
#include "sim/tick/construction.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

namespace branches = data::specialization;

namespace {



}  // namespace

// Level is clamped to 1..3, so level 0 reads level 1's range. A branch applies only with a path of
// 1..3 and a rank of at least 1. The catalog's range factor for the rank applies to every branch;
// then a pencil multiplies by its radius and a web takes the larger of range and radius. For
// example, base 5 times 1.1 gives 5.5, and a web with radius 7 gives 7.
double Tower::range() const {
  double r = tower_spec(kind).range[std::clamp<std::uint8_t>(level, 1, 3) - 1];
  if (branch.path < 1 || branch.path > 3 || branch.rank < 1) return r;
  const branches::Catalog& catalog = branches::branch_catalog();
  const branches::BranchSpec* b = branches::branch_spec(kind, branch.path, branch.rank, catalog);
  if (!b) base::fatal("ветка специализации башни отсутствует в каталоге");
  r *= branches::at_rank(catalog.range, branch.rank);
  // A pencil's radius multiplies the reach; a web reaches at least as far as its threads.
  if (b->id == branches::PENCIL) r *= branches::at_rank(b->radius, branch.rank);
  if (b->id == branches::WEB) r = std::max(r, branches::at_rank(b->radius, branch.rank));
  return r;
}

// Sums the prices of levels 1..min(level, 3), so a level-2 tower counts price[0] + price[1], then
// adds what its branch ranks cost.
double tower_paid(const Tower& tower) {
  const TowerSpec& ts = tower_spec(tower.kind);
  double paid = 0;
  for (std::uint8_t l = 0; l < std::min<std::uint8_t>(tower.level, 3); ++l) paid += ts.price[l];
  return paid + branches::branch_cost_paid(tower.kind, tower.branch.path, tower.branch.rank);
}

// The refund is TOWER_REFUND_SHARE of everything counted by tower_paid.
double tower_refund(const Tower& tower) { return TOWER_REFUND_SHARE * tower_paid(tower); }

// Does nothing for a bad side or slot, after the match has a result, for an empty cell, or for the
// other side's tower. The refund is taken before reset(), since reset destroys the tower. The
// event carries the slot's x and y as f64 at bytes 8 and 16.
void Sim::remove_tower(std::uint8_t side, std::uint8_t slot) {
  if (side > 1 || slot >= 2 * SLOTS_PER_SIDE || result) return;
  std::size_t row = slot / SLOTS_PER_SIDE;
  std::size_t index = slot % SLOTS_PER_SIDE;
  std::optional<Tower>& cell = towers[row][index];
  if (!cell || cell->side != side) return;
  double refund = tower_refund(*cell);
  cell.reset();
  coins[side] += refund;
  const Vec2& at = slot_position(*this, slot);
  SimEvent e = SimEvent::make(EventKind::TowerRemoved, side);
  e.put_f64(8, at[0]);
  e.put_f64(16, at[1]);
  push_event(e);
}

// Towers that run out of power are collected first and removed after the loop, so the grid is not
// changed mid-scan. An owned, connected sector refills power to TOWER_POWER_SECONDS; any other
// sector drains it by one tick, floored at 0. build_left counts down whether the tower is powered
// or not.
void tower_power_phase(Sim& sim) {
  std::vector<std::pair<std::uint8_t, std::uint8_t>> unpowered;
  const SlotDistances::Rows& along = sim.slot_distances.of(sim.path, sim.slots);
  for (std::size_t row = 0; row < 2; ++row)
    for (std::size_t index = 0; index < SLOTS_PER_SIDE; ++index) {
      std::optional<Tower>& tower = sim.towers[row][index];
      if (!tower) continue;
      slot_position(sim, row * SLOTS_PER_SIDE + index);  // a tower without a slot is a broken invariant
      const Sector& sector = sim.territory.sectors.at(sector_of(along[row][index], sim.path.total));
      if (sector.owner == tower->side && sector.connected) {
        tower->power = TOWER_POWER_SECONDS;
      } else {
        tower->power = std::max(tower->power - TICK_SECONDS, 0.0);
        if (tower->power == 0) unpowered.emplace_back(tower->side, tower->slot);
      }
      tower->build_left = std::max(tower->build_left - TICK_SECONDS, 0.0);
    }
  // Each removal emits TowerRemoved with the refund and then TowerUnpowered, carrying the slot in
  // byte 2.
  for (auto [side, slot] : unpowered) {
    sim.remove_tower(side, slot);
    SimEvent e = SimEvent::make(EventKind::TowerUnpowered, side);
    e.put_u8(2, slot);
    sim.push_event(e);
  }
}

}  // namespace pel::sim
