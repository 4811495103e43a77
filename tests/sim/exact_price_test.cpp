// Every order that costs coins succeeds with exactly its price on hand and is
// refused with one coin less, leaving the purse as it was.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "data/branch_catalog.hpp"
#include "sim/sim.hpp"
#include "sim_fixtures.hpp"

using namespace pel::sim;
using pel::data::OrderSource;

namespace {

using C = SimCommand;

// Slot index in side 0's row that every build, upgrade and specialise case orders into and whose
// tower each done check reads.
constexpr std::uint8_t SLOT = 3;

// One priced order: an optional setup that puts the needed tower in place, the command side 0
// sends, the exact coin cost, and a check that the order took effect.
struct PriceCase {
  std::string what;
  std::function<void(Sim&)> setup;  // the tower or room the order needs
  C::Body command;
  double price;
  std::function<bool(const Sim&)> done;  // the order's effect is there
};

// Each run starts from the seed-7 playing fixture with every sector owned by side 0 and connected.
// A fresh Sim per run keeps the two coin amounts from affecting each other.
Sim ready() {
  Sim sim = fixtures::playing_sim(7);
  for (Sector& s : sim.territory.sectors) {
    s.owner = 0;
    s.connected = true;
  }
  return sim;
}

std::vector<PriceCase> price_cases() {
  std::vector<PriceCase> out;
  for (UnitKind k : {UnitKind::Car, UnitKind::Squad, UnitKind::Tank, UnitKind::Plane, UnitKind::Sniper,
                     UnitKind::AntiAir, UnitKind::Helicopter}) {
    out.push_back({"send " + std::string(pel::data::enum_name(k)), nullptr, C::Send{0, k}, unit_spec(k).price,
                   [](const Sim& s) { return !s.deployments.empty() || !s.units.empty(); }});
  }
  for (std::uint8_t id = 0; id < 6; ++id) {
    auto k = static_cast<TowerKind>(id);
    const TowerSpec& spec = tower_spec(k);
    std::string name(pel::data::enum_name(k));
    out.push_back({"build " + name, nullptr, C::Build{0, SLOT, k}, spec.price[0],
                   [](const Sim& s) { return s.towers[0][SLOT].has_value(); }});
    // Upgrading from level L costs price[L] and must leave level L+1. From level 2, for example,
    // the case pays price[2] and expects level 3.
    for (std::uint8_t level = 1; level <= 2; ++level) {
      out.push_back({"upgrade " + name + " from level " + std::to_string(level),
                     [k, level](Sim& s) { fixtures::put_tower(s, 0, SLOT, k, level); }, C::Upgrade{0, SLOT},
                     spec.price[level],
                     [level](const Sim& s) { return s.towers[0][SLOT]->level == level + 1; }});
    }
    const auto& catalog = pel::data::specialization::branch_catalog();
    for (std::uint8_t path = 1; path <= 3; ++path) {
      const auto* branch = pel::data::specialization::branch_by_kind_path(k, path, catalog);
      if (!branch) continue;
      // Ranks run from 0 to max_rank-1. A rank-0 tower gets no path set, while higher ranks
      // already sit on the path. Reaching rank r+1 costs cost.at(r).
      for (std::uint8_t rank = 0; rank < catalog.max_rank; ++rank) {
        out.push_back({"specialise " + name + " path " + std::to_string(path) + " to rank " + std::to_string(rank + 1),
                       [k, path, rank, &catalog](Sim& s) {
                         Tower& t = fixtures::put_tower(s, 0, SLOT, k, catalog.base_level);
                         if (rank > 0) t.branch.path = path;
                         t.branch.rank = rank;
                       },
                       C::Specialize{0, SLOT, path}, branch->cost.at(rank),
                       [rank](const Sim& s) { return s.towers[0][SLOT]->branch.rank == rank + 1; }});
      }
    }
  }
  return out;
}

}  // namespace

TEST(ExactPrice, ThePriceSucceedsOneCoinLessIsRefused) {
  const std::vector<PriceCase> cases = price_cases();
  // Seven sends, plus a build and two upgrades for each of the six tower kinds, give 25 cases
  // before any specialisation.
  ASSERT_GE(cases.size(), 7u + 6u * 3u);
  for (const PriceCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Keeps price minus one positive, so the refused run still holds coins.
    ASSERT_GT(c.price, 1.0);
    for (double coins : {c.price, c.price - 1.0}) {
      Sim sim = ready();
      if (c.setup) c.setup(sim);
      sim.coins[0] = coins;
      sim.apply_commands({SimCommand{c.command, OrderSource::Pc}});
      // Only the exact price affords the order: with a price of 50, 50 coins succeed and 49 are
      // refused.
      const bool afford = coins == c.price;
      EXPECT_EQ(sim.order_book.command_receipts.back().changed, afford) << "coins " << coins;
      EXPECT_EQ(c.done(sim), afford) << "coins " << coins;
      // Success spends every coin. Refusal leaves the purse untouched and raises exactly one
      // NotEnoughCoins event.
      EXPECT_EQ(sim.coins[0], afford ? 0.0 : coins);
      EXPECT_EQ(fixtures::count_events(sim, EventKind::NotEnoughCoins), afford ? 0u : 1u);
    }
  }
}
