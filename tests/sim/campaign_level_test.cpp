/*
 * Tests the campaign level set-up and its wave rotation. For each of levels 1 to 10,
 * set_up_campaign_level must give a fresh Sim that level's arena, road, slots, coins, lives,
 * opponent timer and first attack plan at Easy difficulty, and must change nothing else. Any other
 * level number must leave the Sim untouched. campaign_next_kind must follow the level's pattern of
 * kinds, and must swap a kind for AntiAir once side 0 has two living flyers on the field. The data
 * table must hold its rows in level order.
 */
#include <gtest/gtest.h>

#include <array>

#include "data/campaign_levels.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/match/campaign_level.hpp"
#include "sim/sim.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using K = data::UnitKind;

// One expected set-up row, with coins and lives indexed by side. Level 1 has no attack plan, and
// every later level plans its first squad at 14 s.
struct LevelSetUp {
  std::uint8_t level;
  std::array<double, 2> coins;
  std::array<std::uint8_t, 2> lives;
  double ai_next;
  std::optional<AttackPlan> attack;
};

TEST(CampaignLevel, SetUpOfEachLevel) {
  const LevelSetUp cases[] = {
      {1, {320, 100}, {20, 5}, 3.0, std::nullopt},
      {2, {360, 200}, {20, 12}, 6.0, AttackPlan{K::Squad, 14}},
      {3, {390, 240}, {20, 15}, 6.0, AttackPlan{K::Car, 14}},
      {4, {410, 260}, {20, 16}, 6.0, AttackPlan{K::Plane, 14}},
      {5, {440, 280}, {24, 18}, 6.0, AttackPlan{K::Tank, 14}},
      {6, {480, 310}, {24, 20}, 6.0, AttackPlan{K::Car, 14}},
      {7, {650, 330}, {26, 22}, 6.0, AttackPlan{K::Tank, 14}},
      {8, {650, 350}, {26, 24}, 6.0, AttackPlan{K::Sniper, 14}},
      {9, {650, 380}, {28, 26}, 6.0, AttackPlan{K::Helicopter, 14}},
      {10, {700, 420}, {30, 30}, 6.0, AttackPlan{K::Helicopter, 14}},
  };
  for (const LevelSetUp& c : cases) {
    // int{} makes the uint8_t level print as a number rather than as a character.
    SCOPED_TRACE(int{c.level});
    Sim sim = Sim::create(5);
    // A copy from before the set-up, so the whole-object comparison at the end can prove that no
    // other field was written.
    Sim before = sim;
    set_up_campaign_level(sim, c.level);
    EXPECT_EQ(sim.arena, c.level);
    EXPECT_EQ(sim.path, Path::create(field_of_level(c.level).road));
    EXPECT_EQ(sim.slots, field_of_level(c.level).slots);
    EXPECT_EQ(sim.coins, c.coins);
    EXPECT_EQ(sim.lives, c.lives);
    EXPECT_EQ(sim.difficulty, Difficulty::Easy);
    EXPECT_EQ(sim.campaign.ai_next, c.ai_next);
    EXPECT_EQ(sim.campaign.attack, c.attack);
    EXPECT_EQ(data::campaign_level(c.level)->level, c.level);
    // Nothing else changes.
    before.arena = sim.arena;
    before.path = sim.path;
    before.slots = sim.slots;
    before.coins = sim.coins;
    before.lives = sim.lives;
    before.difficulty = sim.difficulty;
    before.campaign.ai_next = sim.campaign.ai_next;
    before.campaign.attack = sim.campaign.attack;
    EXPECT_TRUE(before == sim);
  }
}

TEST(CampaignLevel, OtherLevelsChangeNothing) {
  // Levels 0 and 11 sit just outside 1..10, and 255 is the top of the uint8_t range.
  for (std::uint8_t level : std::array<std::uint8_t, 3>{0, 11, 255}) {
    Sim sim = Sim::create(5);
    // Set to Normal, so a set-up that forced Easy here would show up as a difference.
    sim.difficulty = Difficulty::Normal;
    Sim before = sim;
    set_up_campaign_level(sim, level);
    EXPECT_TRUE(before == sim) << int{level};
  }
}

TEST(CampaignLevel, NextKindFollowsThePatternAndAnswersFlyers) {
  Sim sim = Sim::create(5);
  set_up_campaign_level(sim, 9);
  const K want[] = {K::Helicopter, K::Tank, K::AntiAir, K::Squad, K::Plane, K::Helicopter};
  // Level 9 pattern: not_before is 21 s per wave after 14 s. For example, wave 3 is not before 3 *
  // 21 + 14 = 77 s, and wave 5 gives Helicopter again.
  for (std::uint16_t w = 0; w < 6; ++w) {
    sim.campaign.ai_wave = w;
    auto plan = campaign_next_kind(sim);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->kind, want[w]) << w;
    EXPECT_EQ(plan->not_before, w * 21.0 + 14);
  }
  // Two flyers of side 0 turn every third squad into AntiAir; one does not,
  // nor do the other side's or those still waiting to deploy.
  set_up_campaign_level(sim = Sim::create(5), 2);
  // The assignment inside the call resets sim before the level 2 set-up.
  sim.campaign.ai_wave = 5;  // Tank by the pattern
  sim.units.push_back(fixtures::make_unit(0, K::Plane, 3));
  sim.units.push_back(fixtures::make_unit(1, K::Plane, 3));
  sim.deployments.push_back(fixtures::make_unit(0, K::Helicopter, 0));
  // Only one living flyer of side 0 counts here: the side 1 Plane and the side 0 Helicopter still
  // in deployments do not. The pattern's Tank stays.
  EXPECT_EQ(campaign_next_kind(sim)->kind, K::Tank);
  sim.units.push_back(fixtures::make_unit(0, K::Helicopter, 3));
  // A second living side 0 flyer turns wave 5's Tank into AntiAir, while wave 4 keeps its Sniper.
  EXPECT_EQ(campaign_next_kind(sim)->kind, K::AntiAir);
  sim.campaign.ai_wave = 4;
  EXPECT_EQ(campaign_next_kind(sim)->kind, K::Sniper);
  // With the arena set to 1, no plan comes back at all, even though level 2's campaign fields are
  // still in place.
  sim.arena = 1;
  EXPECT_FALSE(campaign_next_kind(sim));
}

TEST(CampaignLevel, RowsAreInLevelOrder) {
  // CAMPAIGN_LEVELS is zero-based, so row level - 1 holds that level.
  for (std::uint8_t level = 1; level <= 10; ++level) EXPECT_EQ(data::CAMPAIGN_LEVELS[level - 1].level, level);
  // Lookups outside 1..10 give nullptr rather than a row.
  EXPECT_EQ(data::campaign_level(0), nullptr);
  EXPECT_EQ(data::campaign_level(11), nullptr);
  EXPECT_EQ(data::campaign_level(7)->title, "Точный выстрел");
  EXPECT_EQ(data::campaign_level(10)->tower_cap, 8u);
  EXPECT_EQ(data::campaign_level(3)->send_interval, 26.0);
}

}  // namespace
}  // namespace pel::sim
