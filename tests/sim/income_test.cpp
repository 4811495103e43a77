/*
 * Checks each side's per-second income and the tick phase that pays it. Each case in the table
 * starts from a fresh playing sim, applies its setup and compares income(side) with a rate. The
 * bank helper places side-0 banks. A bank's bonus multiplies the base rate, while interest on
 * coins is added on top. Other tests cover the per-tick credit of income_phase, a side out of
 * range, and the fold that picks a bank's branch bonus.
 */
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "base/fatal.hpp"
#include "sim/sim.hpp"
#include "sim/tick/income.hpp"
#include "sim/tick/phases.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::playing_sim;
using fixtures::put_tower;

// Puts a Bank on side 0's slot and sets its branch path and rank, which the income cases read to
// get the bank bonus.
Tower& bank(Sim& sim, std::uint8_t slot, std::uint8_t level, std::uint8_t path = 0, std::uint8_t rank = 0) {
  Tower& t = put_tower(sim, 0, slot, TowerKind::Bank, level);
  t.branch.path = path;
  t.branch.rank = rank;
  return t;
}

TEST(Income, RateBySituation) {
  struct Case {
    const char* name;
    std::function<void(Sim&)> setup;
    std::uint8_t side;
    double rate;
  };
  // Worked numbers from the table: the base rate is 4 per second, 6 at 250 s and 8 from 500 s on.
  // A level-1 bank multiplies it by 1.18, and each branch rank adds 0.03 to that bonus, so rank 2
  // gives 4 × 1.24. The summed bonus stops at 0.9. 500 coins with a path-1 rank-3 bank add 1.75,
  // and 5000 coins add the same.
  std::vector<Case> cases{
      {"start of play", [](Sim&) {}, 0, 4},
      {"computer side, hard", [](Sim& s) { s.ai_enabled = true; }, 1, 4},
      {"computer side, easy",
       [](Sim& s) {
         s.ai_enabled = true;
         s.difficulty = Difficulty::Easy;
       },
       1, 2.4},
      {"computer side, normal",
       [](Sim& s) {
         s.ai_enabled = true;
         s.difficulty = Difficulty::Normal;
       },
       1, 4 * 0.82},
      {"easy only handicaps the computer", [](Sim& s) { s.difficulty = Difficulty::Easy; }, 1, 4},
      {"250 s", [](Sim& s) { s.t = 250; }, 0, 6},
      {"flat from 500 s", [](Sim& s) { s.t = 500; }, 0, 8},
      {"still flat later", [](Sim& s) { s.t = 2000; }, 0, 8},
      {"army income adds", [](Sim& s) { s.army_income[0] = 1.5; }, 0, 5.5},
      {"a level-1 bank", [](Sim& s) { bank(s, 0, 1); }, 0, 1.18 * 4},
      {"a level-1 bank of rank 2, any path", [](Sim& s) { bank(s, 0, 1, 3, 2); }, 0, (1 + (0.18 + 0.06)) * 4},
      {"three level-3 banks are capped at 0.9",
       [](Sim& s) {
         for (std::uint8_t i = 0; i < 3; ++i) bank(s, i, 3);
       },
       0, 1.9 * 4},
      {"the other side's bank pays nothing here", [](Sim& s) { bank(s, 0, 3); }, 1, 4},
      {"an unfinished bank", [](Sim& s) { bank(s, 0, 3).build_left = 1; }, 0, 4},
      {"an unpowered bank", [](Sim& s) { bank(s, 0, 3).power = 0; }, 0, 4},
      {"interest on 500 coins",
       [](Sim& s) {
         bank(s, 0, 1, 1, 3);
         s.coins[0] = 500;
       },
       0, 1.27 * 4 + 1.75},
      {"interest stops at 500 coins",
       [](Sim& s) {
         bank(s, 0, 1, 1, 3);
         s.coins[0] = 5000;
       },
       0, 1.27 * 4 + 1.75},
      {"no interest on nothing",
       [](Sim& s) {
         bank(s, 0, 1, 1, 3);
         s.coins[0] = 0;
       },
       0, 1.27 * 4},
      {"two interest banks: the higher rate",
       [](Sim& s) {
         bank(s, 0, 1, 1, 1);
         bank(s, 1, 1, 1, 3);
         s.coins[0] = 500;
       },
       0, (1 + (0.18 + 0.03) + (0.18 + 0.09)) * 4 + 1.75},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = playing_sim();
    c.setup(sim);
    EXPECT_NEAR(sim.income(c.side), c.rate, 1e-12);
  }
}

TEST(Income, PhaseCreditsBothSidesOneTickEach) {
  Sim sim = playing_sim();
  sim.army_income[1] = 1;
  // One call credits each side rate × TICK_SECONDS: side 0 earns 4 per second, and side 1 earns 4
  // plus its army income of 1.
  income_phase(sim);
  EXPECT_EQ(sim.coins[0], 260 + 4 * TICK_SECONDS);
  EXPECT_EQ(sim.coins[1], 260 + 5 * TICK_SECONDS);
}

// Only sides 0 and 1 exist, so asking for side 2 stops with FatalError.
TEST(Income, SideAboveOneStops) { EXPECT_THROW(playing_sim().income(2), pel::base::FatalError); }

TEST(Income, BankBranchPowerFold) {
  Sim sim = playing_sim();
  Tower& t = bank(sim, 0, 2, 2, 2);
  // The third argument is a running value that the fold keeps if it is already higher: the tower
  // gives 0.08, but 0.1 passes through unchanged. Setting the first or second argument to 1,
  // leaving the tower still building, or passing no tower gives 0.
  EXPECT_EQ(bank_branch_power(0, 2, 0, sim.towers[0][0]), 0.08);
  EXPECT_EQ(bank_branch_power(0, 2, 0.1, sim.towers[0][0]), 0.1);
  EXPECT_EQ(bank_branch_power(0, 1, 0, sim.towers[0][0]), 0.0);
  EXPECT_EQ(bank_branch_power(1, 2, 0, sim.towers[0][0]), 0.0);
  t.build_left = 0.5;
  EXPECT_EQ(bank_branch_power(0, 2, 0, sim.towers[0][0]), 0.0);
  EXPECT_EQ(bank_branch_power(0, 2, 0, std::nullopt), 0.0);
}

}  // namespace
}  // namespace pel::sim
