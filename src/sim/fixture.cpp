/*
 * Stages test worlds by writing straight into a Sim's fields, with no orders and no tick run. Unit
 * edits find their unit by id among the units on the road only. send_squad reuses the match's own
 * send rule, then moves everything it made onto the road. Territory claims recompute connectivity
 * once the owners are set.
 */
#include "sim/fixture.hpp"

#include <algorithm>
#include <iterator>
#include <limits>

namespace pel::sim::fixture {

namespace {

// A linear scan that returns the first match. Units still waiting in deployments are not searched,
// so edits to them fail.
Unit* unit_on_road(Sim& sim, std::uint32_t id) {
  for (Unit& u : sim.units)
    if (u.id == id) return &u;
  return nullptr;
}

}  // namespace

void set_computer(Sim& sim, bool on) { sim.ai_enabled = on; }

void set_countdown(Sim& sim, double seconds) { sim.countdown = seconds; }

void set_coins(Sim& sim, std::array<double, 2> coins) { sim.coins = coins; }

void set_army_income(Sim& sim, std::array<double, 2> income) { sim.army_income = income; }

// The counter is the cat's nap in ticks; the largest signed 32-bit count is
// some two years of play.
void keep_cat_asleep(Sim& sim) { sim.cat.sleep_ticks = std::numeric_limits<std::int32_t>::max(); }

void drop_events(Sim& sim) { sim.events.clear(); }

void claim_road(Sim& sim, std::uint8_t side, double road_distance) {
  // Any side other than 0 or 1 is ignored silently.
  if (side > 1) return;
  std::vector<Sector>& sectors = sim.territory.sectors;
  const std::size_t last = sector_of(road_distance, sim.path.total);
  for (std::size_t j = 0; j < sectors.size(); ++j) {
    // With 10 sectors and last = 3, side 0 gets sectors 0 to 3 and side 1 gets sectors 3 to 9. The
    // sector holding the distance goes to both sides' claims.
    const bool claimed = side == 0 ? j <= last : j >= last;
    if (!claimed) continue;
    sectors[j].owner = side;
    sectors[j].claimant = 2;
    sectors[j].progress = 0;
    sectors[j].contested = false;
  }
  // Joined status depends on the owners just written, so it is refreshed after the loop.
  sim.territory.refresh_connected();
}

std::vector<std::uint32_t> send_squad(Sim& sim, std::uint8_t side, UnitKind kind) {
  // The ids issued from here on mark the new units. A refused order issues none, so the list comes
  // back empty.
  const std::uint32_t first = sim.next_id;
  sim.send_squad(side, kind);
  // The squad's units are the ones numbered since; some may still wait to
  // enter the road behind others.
  std::vector<Unit> squad;
  auto take = [&](std::vector<Unit>& list) {
    // stable_partition keeps older units in place and moves the new ones, in order, to the tail.
    auto made = std::stable_partition(list.begin(), list.end(), [&](const Unit& u) { return u.id < first; });
    std::move(made, list.end(), std::back_inserter(squad));
    list.erase(made, list.end());
  };
  take(sim.units);
  take(sim.deployments);
  // The new units are merged from two lists, so sorting by id restores the order in which they
  // were made.
  std::stable_sort(squad.begin(), squad.end(), [](const Unit& a, const Unit& b) { return a.id < b.id; });
  std::vector<std::uint32_t> ids;
  for (Unit& u : squad) {
    ids.push_back(u.id);
    sim.units.push_back(std::move(u));
  }
  return ids;
}

bool place_unit(Sim& sim, std::uint32_t id, double road_distance) {
  Unit* u = unit_on_road(sim, id);
  if (!u) return false;
  // Clamped to [0, total], so -5 becomes 0.
  u->s = std::min(sim.path.total, std::max(0.0, road_distance));
  return true;
}

bool set_unit_health(Sim& sim, std::uint32_t id, double hp, double max_hp) {
  Unit* u = unit_on_road(sim, id);
  if (!u) return false;
  u->hp = hp;
  u->max_hp = max_hp;
  return true;
}

bool hold_fire(Sim& sim, std::uint32_t id, double seconds) {
  Unit* u = unit_on_road(sim, id);
  if (!u) return false;
  u->rocket_cd = seconds;
  u->attack_cd = seconds;
  return true;
}

double road_length(const Sim& sim) { return sim.path.total; }

double slot_road_distance(const Sim& sim, std::uint8_t slot) {
  const Vec2& p = slot_position(sim, slot);
  // The projection's first member is the distance along the road.
  return sim.path.project(p[0], p[1]).first;
}

}  // namespace pel::sim::fixture
