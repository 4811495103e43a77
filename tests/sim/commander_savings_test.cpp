// The commander's coins: saving phases, reserves, the anti-air burst, the
// tower cap and command costs.
#include <gtest/gtest.h>

#include <array>

#include "data/branch_catalog.hpp"
#include "opponent_fixture.hpp"
#include "sim/opponents/commander.hpp"

namespace pel::sim::opponents::testing {
namespace {

// Hard, with `towers` level-1 Cannons of the commander.
Sim with_towers(std::size_t towers, double t) {
  Sim sim = match_at(Difficulty::Hard, t);
  for (std::size_t i = 0; i < towers; ++i) put_tower(sim, 1, static_cast<std::uint8_t>(16 + i), TowerKind::Cannon);
  return sim;
}

struct PhaseCase {
  const char* name;
  bool saving;         // before
  std::size_t own;
  bool air_heavy;
  std::uint64_t deep;
  std::uint8_t lives;
  double t;
  double next_saving;
  bool expect_saving;  // after
};

// Each case builds a Hard match at time t with `own` level-1 Cannons, sets the commander's lives,
// and runs one savings step; `deep` 2 counts as pressed but 1 does not, per the "continues" and
// "stops when pressed" rows.
TEST(CommanderSaving, PhasesStartAndStop) {
  // From the rows: Hard's first saving time falls after 140 and no later than 200. Nine lives stop
  // a phase at t=300 but not at 410 or against air. A phase needs three towers both to start and
  // to continue.
  const std::vector<PhaseCase> cases{
      {"starts", false, 3, false, 0, 30, 200, 160, true},
      {"not before next_saving", false, 3, false, 0, 30, 170, 175, false},
      {"not before the difficulty's first time", false, 3, false, 0, 30, 140, 100, false},
      {"not with two towers", false, 2, false, 0, 30, 200, 160, false},
      {"not while pressed", false, 3, false, 2, 30, 200, 160, false},
      {"deep units do not press an air-heavy player", false, 3, true, 2, 30, 200, 160, true},
      {"continues", true, 3, false, 1, 30, 200, 0, true},
      {"stops below three towers", true, 2, false, 0, 30, 200, 0, false},
      {"stops when pressed", true, 3, false, 2, 30, 200, 0, false},
      {"stops at low lives", true, 3, false, 0, 9, 300, 0, false},
      {"low lives against air", true, 3, true, 0, 9, 300, 0, true},
      {"low lives in the endgame", true, 3, false, 0, 9, 410, 0, true},
  };
  for (const PhaseCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = with_towers(c.own, c.t);
    sim.lives[1] = c.lives;
    AiCommander ai = sim.ai;
    ai.saving = c.saving;
    // A running phase starts with a reserve of 100, so a stop can be seen clearing it to 0.
    ai.reserve = c.saving ? 100 : 0;
    ai.next_saving = c.next_saving;
    // last_coins equals the current coins, so this step earns nothing and reserve growth cannot
    // change the outcome.
    ai.last_coins = sim.coins[1];
    ai_savings_step(ai, sim, c.own, c.air_heavy, c.deep);
    EXPECT_EQ(ai.saving, c.expect_saving);
    // Only a phase that was running and has now stopped is checked for the reset and the 45 s
    // restart wait.
    if (c.saving && !c.expect_saving) {
      EXPECT_EQ(ai.reserve, 0);
      // A stop cannot restart at once.
      EXPECT_EQ(ai.next_saving, c.t + 45);
    }
  }
}

TEST(CommanderSaving, ReservesGrowFromGainWithinTheirLimits) {
  // Level-1 towers have room to grow: 0.35 of the gain goes to development,
  // 0.45 to the reserve.
  Sim sim = with_towers(3, 200);
  // Coins 500 against last_coins 400 give a gain of 100, so 0.35 × 100 = 35 goes to development
  // and 0.45 × 100 = 45 to the reserve.
  sim.coins[1] = 500;
  AiCommander ai = sim.ai;
  ai.saving = true;
  ai.last_coins = 400;
  ai_savings_step(ai, sim, 3, false, 0);
  EXPECT_DOUBLE_EQ(ai.development_reserve, 35);
  EXPECT_DOUBLE_EQ(ai.reserve, 45);

  // Without anything to develop the reserve takes 0.65.
  Sim done = with_towers(3, 200);
  // All three towers are made level 3 with branch rank 3, leaving nothing to develop. The
  // development reserve of 80 is then dropped to 0, and the reserve takes 0.65 × 100 = 65.
  for (std::uint8_t slot : std::array<std::uint8_t, 3>{16, 17, 18}) {
    Tower& t = *done.towers[1][slot - 16];
    t.level = 3;
    t.branch = BranchState{1, 3};
  }
  done.coins[1] = 500;
  ai = done.ai;
  ai.saving = true;
  ai.last_coins = 400;
  ai.development_reserve = 80;
  ai_savings_step(ai, done, 3, false, 0);
  EXPECT_EQ(ai.development_reserve, 0);
  EXPECT_DOUBLE_EQ(ai.reserve, 65);

  // Capped by the coins less 60, by 1000, and against air by the package price.
  struct Cap {
    double coins, reserve;
    bool air_heavy;
    double expect;
  };
  // Traces, each with a gain of 100 except the last. 230 + 45 = 275 is cut to 300 − 60 = 240. 990
  // + 45 = 1035 is cut to 1000. Against air, 300 + 45 = 345 is cut to the package price 305 (110 +
  // 3 × 65). With no gain, 120 stays 120.
  for (const Cap& c : {Cap{300, 230, false, 240}, Cap{5000, 990, false, 1000}, Cap{5000, 300, true, 305},
                       Cap{500, 120, false, 120}}) {
    // Each case restarts from the match's commander, but `sim` still holds its three level-1
    // Cannons, so development room remains.
    ai = sim.ai;
    sim.coins[1] = c.coins;
    ai.saving = true;
    ai.reserve = c.reserve;
    ai.last_coins = c.coins == 500 ? 600 : c.coins - 100;  // the last case earns nothing
    ai_savings_step(ai, sim, 3, c.air_heavy, 0);
    EXPECT_DOUBLE_EQ(ai.reserve, c.expect) << c.coins << " " << c.reserve;
  }

  // Development never takes more than the coins less the reserve less 45, nor 400.
  sim.coins[1] = 200;
  // Gain 100 adds 35 to 150, giving 185. With the reserve at 20, the limit is 200 − 20 − 45 = 135.
  ai = sim.ai;
  ai.development_reserve = 150;
  ai.reserve = 20;
  ai.last_coins = 100;
  ai_savings_step(ai, sim, 3, false, 0);
  EXPECT_DOUBLE_EQ(ai.development_reserve, 135);
  // With 5000 coins the coin limit is far off, so 390 + 35 = 425 is held at the fixed 400.
  sim.coins[1] = 5000;
  ai.development_reserve = 390;
  ai.last_coins = 4900;
  ai_savings_step(ai, sim, 3, false, 0);
  EXPECT_DOUBLE_EQ(ai.development_reserve, 400);
}

TEST(CommanderSaving, AntiAirBurstSpendsAFullReserve) {
  Sim sim = with_towers(3, 200);
  // One player Helicopter makes side 0 air-heavy, the same setup that commander_test asserts with
  // player_air_heavy.
  sim.units.push_back(make_unit(0, UnitKind::Helicopter, 10));
  sim.coins[1] = 400;
  const double package = 110 + 3 * 65;
  AiCommander ai = sim.ai;
  ai.saving = true;
  ai.reserve = package;
  std::vector<SimCommand> out = ai_anti_air_burst(ai, sim);
  // A full reserve buys one Tank followed by three AntiAir. The phase ends, the reserve empties,
  // and the next phase waits 45 to under 75 s past t = 200.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], send(UnitKind::Tank));
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(out[i], send(UnitKind::AntiAir));
  EXPECT_FALSE(ai.saving);
  EXPECT_EQ(ai.reserve, 0);
  EXPECT_GE(ai.next_saving, 245);
  EXPECT_LT(ai.next_saving, 275);

  // Not quite full, no room for four ground units, or no longer air-heavy: nothing.
  ai = sim.ai;
  ai.saving = true;
  ai.reserve = package - 0.00001;
  EXPECT_TRUE(ai_anti_air_burst(ai, sim).empty());
  // A refused burst leaves the commander's random stream untouched, so no draw is spent when
  // nothing is sent.
  EXPECT_EQ(ai.rng, sim.ai.rng);

  Sim crowded = sim;
  // With 17 of the commander's units already deployed, the four units of the burst do not fit.
  for (int i = 0; i < 17; ++i) crowded.deployments.push_back(make_unit(1, UnitKind::Squad, 0));
  ai.reserve = package;
  EXPECT_TRUE(ai_anti_air_burst(ai, crowded).empty());

  Sim defended = sim;
  // Two side-0 towers make the player no longer air-heavy for this check, so the same full reserve
  // sends nothing.
  put_tower(defended, 0, 0, TowerKind::Cannon);
  put_tower(defended, 0, 1, TowerKind::Glue);
  EXPECT_TRUE(ai_anti_air_burst(ai, defended).empty());
}

TEST(CommanderSaving, TowerCapByDifficultyClockAndLives) {
  struct CapCase {
    Difficulty d;
    double t;
    std::uint8_t lives;
    std::size_t last0;  // side 0's last sector; 31 is the start
    std::uint64_t cap;
  };
  // From the rows: Easy allows 1 at the start, 2 at 75 s and 4 late. Hard allows 4, and 5 at 10
  // lives but not at 11. Losing ground to side 0 (last sector 19) raises Hard to 6. Five lives
  // with side 0 on sector 0 give 9 on Hard, 5 on Easy and 7 on Normal.
  const std::vector<CapCase> cases{
      {Difficulty::Easy, 0, 30, 31, 1},    {Difficulty::Easy, 75, 30, 31, 2},   {Difficulty::Easy, 1000, 30, 31, 4},
      {Difficulty::Normal, 0, 30, 31, 2},  {Difficulty::Normal, 55, 30, 31, 3}, {Difficulty::Hard, 0, 30, 31, 4},
      {Difficulty::Hard, 0, 10, 31, 5},    {Difficulty::Hard, 0, 11, 31, 4},    {Difficulty::Hard, 0, 30, 19, 6},
      {Difficulty::Hard, 0, 5, 0, 9},      {Difficulty::Easy, 1000, 5, 0, 5},   {Difficulty::Normal, 1000, 5, 0, 7},
  };
  for (const CapCase& c : cases) {
    Sim sim = match_at(c.d, c.t);
    sim.lives[1] = c.lives;
    // Territory is split only when side 0's last sector differs from the starting 31.
    if (c.last0 != 31) split_territory(sim, c.last0);
    EXPECT_EQ(ai_tower_cap(sim), c.cap) << static_cast<int>(c.d) << " t " << c.t << " lives " << int(c.lives)
                                        << " sectors " << c.last0;
  }
}

TEST(CommanderSaving, CommandCosts) {
  namespace spec = data::specialization;
  Sim sim = match_at(Difficulty::Hard, 100);
  // Side 1 gets a level-1 Splash at 16, a Beam at 17 on path 2 rank 1, and a maxed Glue at 18.
  // Side 0 gets a level-3 Cannon at slot 3.
  put_tower(sim, 1, 16, TowerKind::Splash, 1);
  put_tower(sim, 0, 3, TowerKind::Cannon, 3);
  Tower& ranked = put_tower(sim, 1, 17, TowerKind::Beam, 3);
  ranked.branch = BranchState{2, 1};
  put_tower(sim, 1, 18, TowerKind::Glue, 3).branch = BranchState{1, 3};
  const spec::BranchSpec* beam2 = spec::branch_by_kind_path(TowerKind::Beam, 2);
  const spec::BranchSpec* beam3 = spec::branch_by_kind_path(TowerKind::Beam, 3);
  ASSERT_TRUE(beam2 && beam3);

  struct CostCase {
    SimCommand command;
    double cost;
  };
  // A build costs the kind's price, Cannon 60 and Bank 130. An upgrade costs the next level,
  // Splash level 2 at 90. Specialising the Beam costs entry 1 of the chosen path's cost table.
  // Empty slots, level-3 towers, rank-3 towers and paths 0 or 4 cost nothing, as do sends, plans,
  // slings and assaults.
  const std::vector<CostCase> cases{
      {{SimCommand::Build{1, 20, TowerKind::Cannon}}, 60},
      {{SimCommand::Build{1, 20, TowerKind::Bank}}, 130},
      {{SimCommand::Build{1, 32, TowerKind::Bank}}, 0},
      {{SimCommand::Upgrade{1, 16}}, 90},  // Splash level 2
      {{SimCommand::Upgrade{1, 3}}, 0},    // level 3, of either side
      {{SimCommand::Upgrade{1, 25}}, 0},   // empty
      {{SimCommand::Upgrade{1, 40}}, 0},
      {{SimCommand::Specialize{1, 17, 2}}, beam2->cost[1]},
      {{SimCommand::Specialize{1, 17, 3}}, beam3->cost[1]},
      {{SimCommand::Specialize{1, 17, 0}}, 0},
      {{SimCommand::Specialize{1, 17, 4}}, 0},
      {{SimCommand::Specialize{1, 18, 1}}, 0},  // rank 3
      {{SimCommand::Specialize{1, 25, 1}}, 0},
      {send(UnitKind::Tank), 0},
      {{SimCommand::Plan{1, {{UnitKind::Tank, 0}}, {}}}, 0},
      {{SimCommand::Sling{1, {0, 0}}}, 0},
      {{SimCommand::Assault{1}}, 0},
  };
  // The case index is streamed so a failure names its row.
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ai_command_cost(sim, cases[i].command), cases[i].cost) << i;
}

}  // namespace
}  // namespace pel::sim::opponents::testing
