// The commander's towers: slot and upgrade waits, kinds, rally; and the
// specialisation path choice.
#include <gtest/gtest.h>

#include <variant>

#include "opponent_fixture.hpp"
#include "sim/opponents/commander.hpp"
#include "sim/opponents/branch_paths.hpp"

namespace pel::sim::opponents::testing {
namespace {

// Hard at time t, the commander holding sectors 20..39.
Sim wide_match(double t) {
  // Splitting at 19 hands the commander sectors 20..39. 1000 coins keep price out of the way
  // unless a test lowers them.
  Sim sim = match_at(Difficulty::Hard, t);
  split_territory(sim, 19);
  sim.coins[1] = 1000;
  return sim;
}

// A ready time of 1e9 shuts every slot, so a test can reopen exactly one.
void block_all_slots(AiCommander& ai) { ai.slot_ready.fill(1e9); }

TEST(CommanderTowers, LostSlotWaitsForItsRebuildTime) {
  Sim sim = wide_match(30);
  std::vector<std::uint8_t> slots = own_ground_slots(sim, 1);
  ASSERT_FALSE(slots.empty());
  const std::uint8_t g = slots.back();

  // The observation that finds the tower gone sets the wait: 1 to 4 s on hard.
  AiCommander ai = sim.ai;
  ai.known_levels[g] = 1;
  // observe_t at 0 forces an observation this tick, and decide_t at 100 keeps the decision pass
  // out.
  ai.observe_t = 0;
  ai.decide_t = 100;
  (void)ai.update(sim, DT);
  // The slot was known at level 1 but is found empty, so its known level drops to 0 and it reopens
  // 1 to 4 s past t = 30.
  EXPECT_EQ(ai.known_levels[g], 0);
  EXPECT_GE(ai.slot_ready[g], 31.0);
  EXPECT_LT(ai.slot_ready[g], 34.0);

  // Only slot g is open: nothing before its time, a Cannon on it after.
  block_all_slots(ai);
  ai.slot_ready[g] = 32;
  sim.t = 31.9;
  // The early call runs on a copy, so the commander used at t = 32 is unchanged by it.
  AiCommander early = ai;
  EXPECT_EQ(ai_tower_step(early, sim), std::nullopt);
  sim.t = 32;
  EXPECT_EQ(ai_tower_step(ai, sim), (SimCommand{SimCommand::Build{AI_SIDE, g, TowerKind::Cannon}}));
}

TEST(CommanderTowers, FirstTowerWaitsTwelveSecondsWhateverBuildFromSays) {
  Sim sim = wide_match(11.9);
  AiCommander ai = sim.ai;
  EXPECT_EQ(ai_tower_step(ai, sim), std::nullopt);
  sim.t = 12;
  std::optional<SimCommand> first = ai_tower_step(ai, sim);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(std::get<SimCommand::Build>(first->body).kind, TowerKind::Cannon);
}

TEST(CommanderTowers, UnaffordableKindFallsBackToCannon) {
  // Two towers, a crowd of player foot soldiers: a Splash is wanted.
  Sim sim = wide_match(30);
  std::vector<std::uint8_t> slots = own_ground_slots(sim, 1);
  ASSERT_GE(slots.size(), 3u);
  put_tower(sim, 1, slots[0], TowerKind::Cannon);
  put_tower(sim, 1, slots[1], TowerKind::Barracks);
  for (int i = 0; i < 6; ++i) sim.units.push_back(make_unit(0, UnitKind::Squad, 5));
  AiCommander ai = sim.ai;
  ai.known_levels[slots[0]] = ai.known_levels[slots[1]] = 1;
  // Seek a stream whose first draw skips the random kind.
  while (Rng(ai.rng).unit() < 0.18) ai.rng.next();

  // The Splash is tried on a copy so `ai` keeps the same stream for the cheaper try below.
  AiCommander rich = ai;
  auto built = ai_tower_step(rich, sim);
  ASSERT_TRUE(built.has_value());
  EXPECT_EQ(std::get<SimCommand::Build>(built->body).kind, TowerKind::Splash);

  sim.coins[1] = 140;  // Splash 100 + margin 50 is too dear, Cannon 60 + 50 is not
  auto cheap = ai_tower_step(ai, sim);
  ASSERT_TRUE(cheap.has_value());
  EXPECT_EQ(std::get<SimCommand::Build>(cheap->body).kind, TowerKind::Cannon);
}

TEST(CommanderTowers, UpgradeWaitsForObservationAndItsTime) {
  Sim sim = wide_match(30);
  std::vector<std::uint8_t> slots = own_ground_slots(sim, 1);
  ASSERT_GE(slots.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) put_tower(sim, 1, slots[i], TowerKind::Cannon);
  const std::uint8_t g = slots[2];
  // Slot numbers start at 16, so slot g's position is at index g − 16; the Car is put on the road
  // where that position projects.
  const Vec2& at = sim.slots[1][g - 16];
  Unit near = make_unit(0, UnitKind::Car, sim.path.project(at[0], at[1]).first);
  sim.units.push_back(near);

  AiCommander ai = sim.ai;
  block_all_slots(ai);
  for (std::size_t i = 0; i < 4; ++i) {
    ai.known_levels[slots[i]] = 1;
    ai.upgrade_ready[slots[i]] = 1e9;
  }
  // Only g has an upgrade time within reach. At t = 30 it is still 1 s early.
  ai.upgrade_ready[g] = 31;
  AiCommander waiting = ai;
  EXPECT_EQ(ai_tower_step(waiting, sim), std::nullopt);

  sim.t = 31;
  AiCommander unseen = ai;
  // The upgrade needs the last observed level to match the tower's real level 1.
  unseen.known_levels[g] = 2;  // the last observation saw another level
  EXPECT_EQ(ai_tower_step(unseen, sim), std::nullopt);

  EXPECT_EQ(ai_tower_step(ai, sim), (SimCommand{SimCommand::Upgrade{AI_SIDE, g}}));

  // With fewer than three towers nothing is improved.
  sim.towers[1][slots[0] - 16].reset();
  sim.towers[1][slots[1] - 16].reset();
  EXPECT_EQ(ai_tower_step(ai, sim), std::nullopt);
}

TEST(CommanderTowers, GrownTowerIsSeenWithAWait) {
  Sim sim = wide_match(50);
  put_tower(sim, 1, 20, TowerKind::Cannon, 2);
  AiCommander ai = sim.ai;
  ai.known_levels[20] = 1;
  ai.observe_t = 0;
  ai.decide_t = 100;
  (void)ai.update(sim, DT);
  EXPECT_EQ(ai.known_levels[20], 2);
  // A tower seen to grow from level 1 to 2 at t = 50 waits 1.5 to 3.5 s before its next upgrade.
  EXPECT_GE(ai.upgrade_ready[20], 51.5);
  EXPECT_LT(ai.upgrade_ready[20], 53.5);
}

TEST(CommanderTowers, RallyMovesOneBarracksTowardsThePlayer) {
  Sim sim = wide_match(60);
  std::vector<std::uint8_t> slots = own_ground_slots(sim, 1);
  // Two barracks slots that reach some own road.
  std::vector<std::uint8_t> reaching;
  // Each slot is tried alone on a copy holding one Barracks. Those for which a rally is issued are
  // kept.
  for (std::uint8_t g : slots) {
    Sim alone = sim;
    put_tower(alone, 1, g, TowerKind::Barracks);
    if (ai_rally_step(alone)) reaching.push_back(g);
  }
  ASSERT_GE(reaching.size(), 2u);
  slots = reaching;
  Tower& first = put_tower(sim, 1, slots[0], TowerKind::Barracks);
  Tower& second = put_tower(sim, 1, slots[1], TowerKind::Barracks);

  std::optional<SimCommand> rally = ai_rally_step(sim);
  ASSERT_TRUE(rally.has_value());
  const auto& r = std::get<SimCommand::Rally>(rally->body);
  EXPECT_EQ(r.slot, slots[0]);
  // The target is the reachable own road point nearest the player's gate.
  const Vec2& at = sim.slots[1][slots[0] - 16];
  double target_s = sim.path.project(r.target[0], r.target[1]).first;
  // Every road point within the Barracks' range on connected own territory must lie at least as
  // far along the road as the target, so the target has the smallest path distance among them.
  for (const Vec2& p : sim.path.pts) {
    if (distance(p, at) <= first.range() && sim.territory.owner_connected_at(1, sim.path, p[0], p[1])) {
      EXPECT_GE(sim.path.project(p[0], p[1]).first, target_s);
    }
  }

  // Close enough already: the next barracks is moved instead.
  first.rally = {r.target[0] + 0.6, r.target[1]};
  std::optional<SimCommand> next = ai_rally_step(sim);
  ASSERT_TRUE(next.has_value());
  EXPECT_EQ(std::get<SimCommand::Rally>(next->body).slot, slots[1]);
  second.rally = std::get<SimCommand::Rally>(next->body).target;
  EXPECT_EQ(ai_rally_step(sim), std::nullopt);
}

TEST(CommanderTowers, AntiAirUpgradeGoesToTheTowerNearestAFlyer) {
  Sim sim = wide_match(100);
  std::vector<std::uint8_t> slots = own_ground_slots(sim, 1);
  ASSERT_GE(slots.size(), 2u);
  Tower& low = put_tower(sim, 1, slots[0], TowerKind::Cannon, 1);
  Tower& top = put_tower(sim, 1, slots[1], TowerKind::Beam, 3);
  const Vec2& at = sim.slots[1][slots[1] - 16];
  // The Helicopter stands on the road where the Beam's slot projects.
  sim.units.push_back(make_unit(0, UnitKind::Helicopter, sim.path.project(at[0], at[1]).first));

  auto up = ai_anti_air_upgrade(sim, 1000, top);
  ASSERT_TRUE(up.has_value());
  // The level-3 Beam is offered path-3 specialisation. The level-1 Cannon may instead be offered a
  // plain upgrade, whose second value is no smaller than the Beam's.
  EXPECT_EQ(up->first, (SimCommand{SimCommand::Specialize{AI_SIDE, slots[1], 3}}));
  auto cannon = ai_anti_air_upgrade(sim, 1000, low);
  if (cannon) {
    EXPECT_EQ(cannon->first, (SimCommand{SimCommand::Upgrade{AI_SIDE, slots[0]}}));
    EXPECT_GE(cannon->second, up->second);
  }
  // Too poor, or no rank allowed yet.
  EXPECT_EQ(ai_anti_air_upgrade(sim, 5, top), std::nullopt);
  // At t = 30 no rank is allowed yet, even with 1000 coins.
  sim.t = 30;
  EXPECT_EQ(ai_anti_air_upgrade(sim, 1000, top), std::nullopt);
}

TEST(CommanderPaths, ATowerKeepsItsPathWithoutADraw) {
  Sim sim = wide_match(100);
  Tower& t = put_tower(sim, 1, 20, TowerKind::Glue, 3);
  t.branch.path = 2;
  Rng rng = Rng::from_seed(4);
  EXPECT_EQ(ai_choose_branch_path(sim, t, rng), 2);
  // A tower already on a path keeps it, and the stream is left exactly as seeded.
  EXPECT_EQ(rng, Rng::from_seed(4));
}

TEST(CommanderPaths, WeighsThreePathsSpreadOverTheSameKind) {
  Sim sim = wide_match(100);
  Tower& t = put_tower(sim, 1, 20, TowerKind::Cannon, 3);
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    for (int taken3 = 0; taken3 < 2; ++taken3) {
      if (taken3) put_tower(sim, 1, 21, TowerKind::Cannon, 3).branch.path = 3;
      Rng rng = Rng::from_seed(seed);
      Rng copy = rng;
      std::array<double, 3> expect{};
      // No units: Cannon weights 1, 1, 1.4; a second Cannon on path 3 divides by 1.45.
      const std::array<double, 3> w{1, 1, 1.4};
      // The copy's three draws reproduce the expected scores, so the chooser takes exactly three
      // draws. Each path weight is scaled by 0.75 + 0.5u, and path 3 is divided by 1.45 when
      // another Cannon already holds it.
      for (std::size_t p = 0; p < 3; ++p) expect[p] = w[p] * (0.75 + 0.5 * copy.unit()) / (p == 2 && taken3 ? 1.45 : 1.0);
      EXPECT_EQ(ai_choose_branch_path(sim, t, rng), ai_best_path(expect)) << seed;
      EXPECT_EQ(rng, copy);
      // Slot 21 sits at index 5, so resetting it removes the second Cannon before the next
      // iteration.
      sim.towers[1][5].reset();
    }
  }
}

TEST(CommanderPaths, TiesTakeTheLowerPath) {
  struct Case {
    std::array<double, 3> score;
    std::uint8_t path;
  };
  // The highest score wins, and a tie goes to the lower path: {1, 2, 2} gives 2, and {1, 1, 2}
  // gives 3.
  for (const Case& c : {Case{{1, 1, 1}, 1}, Case{{1, 2, 2}, 2}, Case{{2, 1, 2}, 1}, Case{{1, 1, 2}, 3},
                        Case{{0, 1, 1}, 2}, Case{{3, 1, 2}, 1}, Case{{1, 2, 1}, 2}})
    EXPECT_EQ(ai_best_path(c.score), c.path) << c.score[0] << " " << c.score[1] << " " << c.score[2];
}

}  // namespace
}  // namespace pel::sim::opponents::testing
