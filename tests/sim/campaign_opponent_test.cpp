// The campaign opponent: its pace, the rotation and its blocks, the first
// lesson's rule, building, upgrading and specialising.
#include <gtest/gtest.h>

#include <variant>

#include "data/campaign_levels.hpp"
#include "opponent_fixture.hpp"
#include "sim/match/campaign_level.hpp"
#include "sim/opponents/campaign_opponent.hpp"

namespace pel::sim::opponents::testing {
namespace {

using sim::fixtures::add_unit;

// Level `level` in play at time t, the opponent due now.
Sim level_at(std::uint8_t level, double t) {
  // A fresh Sim set up for the level, then put into play.
  Sim sim = Sim::create(5);
  set_up_campaign_level(sim, level);
  // A zero countdown means the match has started.
  sim.countdown = 0;
  // The ordinary computer side is switched off, so only the campaign opponent issues commands.
  sim.ai_enabled = false;
  sim.t = t;
  // With ai_next equal to t, the opponent is due on the very first step.
  sim.campaign.ai_next = t;
  return sim;
}

// Runs one opponent step. The opponent is expected to give at most one command per step, and that
// command is returned if there is one.
std::optional<SimCommand> act(Sim& sim) {
  std::vector<SimCommand> out = campaign_opponent_step(sim);
  EXPECT_LE(out.size(), 1u);
  if (out.empty()) return std::nullopt;
  return out.front();
}

// A send order of a single kind for the opponent's side.
SimCommand send1(UnitKind k) { return SimCommand{SimCommand::Send{AI_SIDE, k}}; }

// No squad due for a long while.
void no_squad_due(Sim& sim) { sim.campaign.attack = AttackPlan{UnitKind::Car, 1e9}; }

TEST(CampaignOpponent, WaitsForItsTimeThenActsEveryTwoAndAHalfSeconds) {
  Sim sim = level_at(2, 20);
  // ai_next is 0.01 s ahead, so the opponent is not yet due. The step returns nothing and leaves
  // the whole Sim unchanged.
  sim.campaign.ai_next = 20.01;
  Sim before = sim;
  EXPECT_EQ(act(sim), std::nullopt);
  EXPECT_EQ(sim, before);

  sim.t = 20.01;
  (void)act(sim);
  // Once it acts, the next turn is 2.5 s after the current time: 20.01 + 2.5 = 22.51.
  EXPECT_EQ(sim.campaign.ai_next, 20.01 + 2.5);

  // Outside the campaign it never acts.
  Sim skirmish = fixtures::playing_sim();
  // A skirmish Sim is not a campaign level, so the step returns nothing and does not touch it.
  Sim untouched = skirmish;
  EXPECT_TRUE(campaign_opponent_step(skirmish).empty());
  EXPECT_EQ(skirmish, untouched);
}

TEST(CampaignOpponent, LevelTwoSendsItsFirstSquadAtFourteenSeconds) {
  // At 13.9 s the squad planned for 14 s is not due yet. Another action is allowed, but not this
  // send.
  Sim sim = level_at(2, 13.9);
  ASSERT_EQ(sim.campaign.attack, (AttackPlan{UnitKind::Squad, 14}));
  EXPECT_NE(act(sim), send1(UnitKind::Squad));

  sim.t = sim.campaign.ai_next = 14;
  EXPECT_EQ(act(sim), send1(UnitKind::Squad));
  EXPECT_EQ(sim.campaign.ai_wave, 1);
  // The send advances the wave counter to 1 and plans a Sniper no earlier than 42 s, which is 28 s
  // after the first squad.
  EXPECT_EQ(sim.campaign.attack, (AttackPlan{UnitKind::Sniper, 42}));
}

TEST(CampaignOpponent, DueSquadWaitsForCoinsAndForRoomOfItsOwnClass) {
  Sim sim = level_at(9, 100);
  sim.coins[1] = 1000;
  // A not_before of 0 makes the helicopter due at once, and 1000 coins rule out price as the
  // obstacle.
  sim.campaign.attack = AttackPlan{UnitKind::Helicopter, 0};
  // Four side 1 Planes waiting to deploy leave no room for another flyer. The helicopter is held
  // back, and both the wave counter and the plan stay as they were.
  for (int i = 0; i < 4; ++i) sim.deployments.push_back(make_unit(1, UnitKind::Plane, 0));
  std::uint16_t wave = sim.campaign.ai_wave;
  std::optional<SimCommand> c = act(sim);
  EXPECT_NE(c, send1(UnitKind::Helicopter));
  EXPECT_EQ(sim.campaign.ai_wave, wave);
  EXPECT_EQ(sim.campaign.attack->kind, UnitKind::Helicopter);

  // The flyers waiting do not hold back a ground squad.
  sim.t = sim.campaign.ai_next;
  // A Tank is ground, so the waiting flyers do not block it.
  sim.campaign.attack = AttackPlan{UnitKind::Tank, 0};
  EXPECT_EQ(act(sim), send1(UnitKind::Tank));

  // Nor does anything but the price: a squad it cannot pay stays planned.
  sim.t = sim.campaign.ai_next;
  sim.campaign.attack = AttackPlan{UnitKind::Tank, 0};
  // 109 coins do not pay for the Tank, so the step leaves the plan exactly as it was, due time
  // included.
  sim.coins[1] = 109;
  EXPECT_NE(act(sim), send1(UnitKind::Tank));
  EXPECT_EQ(sim.campaign.attack, (AttackPlan{UnitKind::Tank, 0}));
}

TEST(CampaignOpponent, FirstLessonSendsOneSquadAtATimeOnceThePlayerHasUpgraded) {
  // Level 1 at 40 s sends nothing until the player, side 0, owns a finished upgraded tower.
  Sim sim = level_at(1, 40);
  EXPECT_EQ(act(sim), std::nullopt);  // no upgraded tower yet

  // A level 2 cannon that is still building does not count.
  put_tower(sim, 0, 2, TowerKind::Cannon, 2).build_left = 1;  // still building
  sim.campaign.ai_next = sim.t;
  EXPECT_EQ(act(sim), std::nullopt);

  // Once the cannon is finished it does count: the squad goes at once and the wave counter becomes
  // 1.
  sim.towers[0][2]->build_left = 0;
  sim.campaign.ai_next = sim.t;
  EXPECT_EQ(act(sim), send1(UnitKind::Squad));
  EXPECT_EQ(sim.campaign.ai_wave, 1);

  // One squad sent: the next not before 30 s, and not while one is on the field.
  struct Case {
    double t;
    bool own_unit;
    std::uint16_t kills;
    bool sends;
  };
  // After the first squad there are four cases. At 59.9 s nothing is sent. At 60 s, a side 1 squad
  // on the field blocks the send, and so does a kills value of 1. Only at 60 s with neither does a
  // squad go.
  for (Case c : {Case{59.9, false, 0, false}, Case{60, true, 0, false}, Case{60, false, 1, false},
                 Case{60, false, 0, true}}) {
    // Each case works on its own copy, so the cases cannot affect one another.
    Sim s = sim;
    s.t = s.campaign.ai_next = c.t;
    s.campaign.ai_wave = 2;
    if (c.own_unit) add_unit(s, 1, UnitKind::Squad, 10);
    s.campaign.kills = c.kills;
    EXPECT_EQ(act(s).has_value(), c.sends) << c.t << " " << c.own_unit << " " << c.kills;
  }
}

TEST(CampaignOpponent, BuildsNothingOrUpgradesNothingWithoutTheCoins) {
  // Level 3 at 100 s with no squad due leaves building as the only move. 119 coins buy nothing.
  Sim sim = level_at(3, 100);
  no_squad_due(sim);
  sim.coins[1] = 119;
  EXPECT_EQ(act(sim), std::nullopt);
  // The failed step may have moved ai_next, so time is set to it to make the opponent due again
  // before trying with 120 coins.
  sim.t = sim.campaign.ai_next;
  sim.coins[1] = 120;
  std::optional<SimCommand> c = act(sim);
  ASSERT_TRUE(c.has_value());
  EXPECT_TRUE(std::holds_alternative<SimCommand::Build>(c->body));
}

TEST(CampaignOpponent, LevelThreeUpgradesUpToLevelTwoOnly) {
  // Level 3 at 61 s with 231 coins upgrades the finished level 1 Glue in slot 18. It skips the
  // level 2 Cannon and the Splash that is still building.
  Sim sim = level_at(3, 61);
  no_squad_due(sim);
  sim.coins[1] = 231;
  put_tower(sim, 1, 16, TowerKind::Cannon, 2);
  put_tower(sim, 1, 17, TowerKind::Splash, 1).build_left = 3;  // still building
  put_tower(sim, 1, 18, TowerKind::Glue, 1);
  EXPECT_EQ(act(sim), (SimCommand{SimCommand::Upgrade{AI_SIDE, 18}}));

  // Not at 230 coins, not at 60 s, and never a level-2 tower.
  for (auto change : {+[](Sim& s) { s.coins[1] = 230; }, +[](Sim& s) { s.t = s.campaign.ai_next = 60; },
                      +[](Sim& s) { s.towers[1][2]->level = 2; }}) {
    Sim s = sim;
    // Making each copy due, so that only the change decides the outcome.
    s.campaign.ai_next = s.t;
    change(s);
    EXPECT_EQ(act(s), std::nullopt);
  }
}

TEST(CampaignOpponent, LevelTenBuildsABankOnTheLastFreeCandidate) {
  // Level 10 with 500 coins and the territory split at 19.
  Sim sim = level_at(10, 100);
  no_squad_due(sim);
  split_territory(sim, 19);
  sim.coins[1] = 500;
  std::vector<std::uint8_t> ground = own_ground_slots(sim, 0);
  // The candidate list is side 0's own ground slots followed by side 1's.
  for (std::uint8_t g : own_ground_slots(sim, 1)) ground.push_back(g);
  ASSERT_GE(ground.size(), 7u);
  // Five unfinished cannons occupy the first five candidates. The expected Bank goes on the last
  // one in the list.
  for (std::size_t i = 0; i < 5; ++i) put_tower(sim, 1, ground[i], TowerKind::Cannon, 1).build_left = 5;
  EXPECT_EQ(act(sim), (SimCommand{SimCommand::Build{AI_SIDE, ground.back(), TowerKind::Bank}}));
}

TEST(CampaignOpponent, BuildKindsFollowTheLevelAndSlotsFollowTheRoad) {
  // Level 2 builds Cannon, Splash, Cannon, ...; the score prefers road cover.
  Sim sim = level_at(2, 30);
  no_squad_due(sim);
  // The same split at 19 as above.
  split_territory(sim, 19);
  sim.coins[1] = 500;
  std::optional<SimCommand> first = act(sim);
  ASSERT_TRUE(first.has_value());
  const auto& b = std::get<SimCommand::Build>(first->body);
  EXPECT_EQ(b.kind, TowerKind::Cannon);
  const Vec2& at = sim::slot_position(sim, b.slot);
  // Scores every ground slot with the same 2.8 argument. The chosen slot must score at least as
  // high as any other, and above 0.
  double best = slot_score(sim, at, 2.8, {});
  for (std::uint8_t g : own_ground_slots(sim, 0)) EXPECT_LE(slot_score(sim, sim::slot_position(sim, g), 2.8, {}), best);
  for (std::uint8_t g : own_ground_slots(sim, 1)) EXPECT_LE(slot_score(sim, sim::slot_position(sim, g), 2.8, {}), best);
  EXPECT_GT(best, 0);
  // With 0 in place of 2.8, the chosen spot scores exactly 0.
  EXPECT_EQ(slot_score(sim, at, 0, {}), 0);

  // Putting the first cannon in place moves the level's build sequence on to Splash.
  put_tower(sim, 1, b.slot, TowerKind::Cannon).build_left = 5;
  sim.t = sim.campaign.ai_next;
  std::optional<SimCommand> second = act(sim);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(std::get<SimCommand::Build>(second->body).kind, TowerKind::Splash);
  // Its own tower crowds the spot: half the score.
  const Tower* own = &*slot_tower(sim, b.slot);
  // Listing the opponent's own tower in the last argument halves the chosen spot's score.
  EXPECT_DOUBLE_EQ(slot_score(sim, at, 2.8, {own}), best / 2);
}

// A level, the path and rank given to the first tower, and the specialisation path expected for
// slot 16, or none.
struct PathCase {
  std::uint8_t level;
  std::uint8_t path;
  std::uint8_t rank;
  std::optional<std::uint8_t> expected;
};

// For the first tower at path 0 and rank 0, level 8 picks path 3, level 9 path 1 and level 10 path
// 2. Level 8 again picks path 2 for a tower already on path 2 at rank 1, and nothing once it
// reaches rank 2. Level 7 never specialises.
TEST(CampaignOpponent, LastLevelsSpecialiseLevelThreeTowers) {
  const PathCase cases[] = {
      {8, 0, 0, 3}, {9, 0, 0, 1}, {10, 0, 0, 2}, {8, 2, 1, 2}, {8, 2, 2, std::nullopt}, {7, 0, 0, std::nullopt},
  };
  for (const PathCase& c : cases) {
    SCOPED_TRACE(::testing::Message() << "level " << int(c.level) << " path " << int(c.path) << " rank " << int(c.rank));
    Sim sim = level_at(c.level, 100);
    no_squad_due(sim);
    sim.coins[1] = 1000;
    // The level's cap of towers, all at level 3 and rank 2 but the first.
    std::uint64_t cap = data::campaign_level(c.level)->tower_cap;
    for (std::uint8_t i = 0; i < cap; ++i) {
      // Towers go in slots 16 upward, all at level 3 on path 1 at rank 2.
      Tower& t = put_tower(sim, 1, static_cast<std::uint8_t>(16 + i), TowerKind::Cannon, 3);
      t.branch = {1, 2, 0, 0};
    }
    // towers[1][0] is the tower in slot 16, which the expected command names.
    sim.towers[1][0]->branch = {c.path, c.rank, 0, 0};
    std::optional<SimCommand> got = act(sim);
    if (c.expected) {
      EXPECT_EQ(got, (SimCommand{SimCommand::Specialize{AI_SIDE, 16, *c.expected}}));
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

}  // namespace
}  // namespace pel::sim::opponents::testing
