// The campaign levels' extra goals, the stars of a finished level and the
// progress kept between matches.
#include <gtest/gtest.h>

#include <functional>

#include "base/fatal.hpp"
#include "data/campaign_levels.hpp"
#include "sim/view.hpp"
#include "ui/campaign_levels.hpp"

namespace pel::ui {
namespace {

// Indexes of the player's send counters: Car, Squad, Tank, Plane, Sniper,
// AntiAir, Guard, Helicopter.
enum Sent { CAR, SQUAD, TANK, PLANE, SNIPER, ANTI_AIR, GUARD, HELICOPTER };

TEST(CampaignLevels, EachLevelsExtraGoal) {
  struct Case {
    std::uint8_t level;
    std::function<void(sim::SimView&)> part;  // half the goal
    std::function<void(sim::SimView&)> rest;  // the other half
  };
  auto sent = [](Sent k, std::uint16_t n = 1) { return [=](sim::SimView& v) { v.campaign.orders[k] = n; }; };
  auto built = [](data::TowerKind k) {
    return [=](sim::SimView& v) { v.campaign.built[static_cast<std::size_t>(k)] = 1; };
  };
  auto slung = [](sim::SimView& v) { v.slings_used[0] = 1; };
  auto nothing = [](sim::SimView&) {};
  const Case cases[] = {
      {1, [&](sim::SimView& v) { built(data::TowerKind::Cannon)(v); v.campaign.upgrades = 1; sent(SQUAD)(v); },
       sent(SQUAD, 2)},
      {2, sent(TANK), sent(SNIPER)},
      {3, built(data::TowerKind::Glue), sent(CAR)},
      {4, sent(PLANE), sent(ANTI_AIR)},
      {5, built(data::TowerKind::Barracks), [](sim::SimView& v) { v.campaign.rallied = 1; }},
      {6, built(data::TowerKind::Bank), [](sim::SimView& v) { v.campaign.planned = 1; }},
      // Building anything does not stand in for the slingshot.
      {7, built(data::TowerKind::Beam), slung},
      {8, nothing, [](sim::SimView& v) { v.campaign.branched = 1; }},
      {9, sent(HELICOPTER), sent(ANTI_AIR)},
      {10, [](sim::SimView& v) { v.campaign.planned = v.campaign.branched = 1; }, slung},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.level));
    sim::SimView v;
    v.arena = c.level;
    EXPECT_FALSE(extra_goal_met(v));
    c.part(v);
    EXPECT_FALSE(extra_goal_met(v));
    c.rest(v);
    EXPECT_TRUE(extra_goal_met(v));
    // The side 1 slingshot never counts, nor does any goal outside the campaign.
    v.arena = 0;
    EXPECT_FALSE(extra_goal_met(v));
  }
  sim::SimView v;
  v.arena = 7;
  v.slings_used = {0, 3};
  EXPECT_FALSE(extra_goal_met(v));
}

TEST(CampaignLevels, WinsOnlyAndTheLivesKept) {
  sim::SimView v;
  v.arena = 1;
  v.lives = {14, 0};
  EXPECT_EQ(campaign_stars(v), 0);  // no result yet
  v.result = sim::MatchResult{0, "ВОРОТА ПРОТИВНИКА ПАЛИ"};
  EXPECT_EQ(campaign_stars(v), 2);  // 14 of 20 lives: just enough
  v.lives[0] = 13;
  EXPECT_EQ(campaign_stars(v), 1);
  v.campaign.built[0] = 1;
  v.campaign.upgrades = 1;
  v.campaign.orders[SQUAD] = 2;
  EXPECT_EQ(campaign_stars(v), 2);
  v.lives[0] = 20;
  EXPECT_EQ(campaign_stars(v), 3);
  v.result = sim::MatchResult{2, "РАВНАЯ ИГРА"};
  EXPECT_EQ(campaign_stars(v), 0);
  v.result = sim::MatchResult{0, ""};
  v.arena = 11;
  EXPECT_EQ(campaign_stars(v), 0);
}

TEST(CampaignLevels, FirstLevelWinsByTheLessonsOwnNumbers) {
  // 14 of 20 lives keeps the lives star (14 >= 14.0 in single precision),
  // 13 does not; the extra goal needs the upgraded cannon and two squads.
  sim::SimView v;
  v.arena = 1;
  v.result = sim::MatchResult{0, "ВОРОТА ПРОТИВНИКА ПАЛИ"};
  v.campaign.built[static_cast<std::size_t>(data::TowerKind::Cannon)] = 1;
  v.campaign.upgrades = 1;
  v.campaign.orders[SQUAD] = 2;
  v.lives = {14, 0};
  EXPECT_EQ(campaign_stars(v), 3);
  v.lives[0] = 13;
  EXPECT_EQ(campaign_stars(v), 2);
  // Exactly 70 % of every level's starting lives keeps the star.
  for (const data::CampaignLevel& row : data::CAMPAIGN_LEVELS) {
    SCOPED_TRACE(int(row.level));
    sim::SimView w;
    w.arena = row.level;
    w.result = sim::MatchResult{0, ""};
    w.lives[0] = static_cast<std::uint8_t>(row.lives[0] * 7 / 10);
    EXPECT_EQ(campaign_stars(w), row.lives[0] % 10 == 0 ? 2 : 1);
  }
}

TEST(CampaignLevels, OpenLevelsAndTheNextOne) {
  CampaignProgress p{};
  EXPECT_TRUE(campaign_level_open(p, 1));
  EXPECT_FALSE(campaign_level_open(p, 2));
  EXPECT_FALSE(campaign_level_open(p, 0));
  EXPECT_FALSE(campaign_level_open(p, 11));
  EXPECT_EQ(next_campaign_level(p), 1);
  p[0] = 1;
  EXPECT_TRUE(campaign_level_open(p, 2));
  EXPECT_FALSE(campaign_level_open(p, 3));
  EXPECT_EQ(next_campaign_level(p), 2);
  p = {3, 3, 3, 3, 3, 3, 3, 3, 3, 0};
  EXPECT_TRUE(campaign_level_open(p, 10));
  EXPECT_EQ(next_campaign_level(p), 10);
  p[9] = 2;
  EXPECT_EQ(next_campaign_level(p), 10);
  EXPECT_FALSE(campaign_level_open(p, 11));
}

TEST(CampaignLevels, SeedOfALevel) {
  EXPECT_EQ(campaign_seed(1, 1), 0x5851F42D4C957F2DULL + 78);
  EXPECT_EQ(campaign_seed(0, 10), 87u);
  // The product wraps.
  EXPECT_EQ(campaign_seed(2, 3), 2 * 0x5851F42D4C957F2DULL + 80);
}

TEST(CampaignLevels, ResultsOnlyEverRaiseTheStars) {
  CampaignProgress p{};
  sim::SimView v;
  v.arena = 1;
  EXPECT_FALSE(record_campaign_result(p, v));  // no result yet
  v.result = sim::MatchResult{1, "ВОРОТА ИГРОКА ПАЛИ"};
  auto lost = record_campaign_result(p, v);
  ASSERT_TRUE(lost);
  EXPECT_EQ(lost->earned, 0);
  EXPECT_EQ(lost->stored, 0);
  EXPECT_FALSE(lost->opened);

  v.result = sim::MatchResult{0, ""};
  v.lives = {20, 0};
  auto won = record_campaign_result(p, v);
  ASSERT_TRUE(won);
  EXPECT_EQ(won->earned, 2);
  EXPECT_EQ(p[0], 2);
  EXPECT_EQ(won->opened, std::optional<std::uint8_t>(2));

  // A worse win and a loss keep the two stars; only a first win opens a level.
  v.lives = {1, 0};
  auto again = record_campaign_result(p, v);
  EXPECT_EQ(again->earned, 1);
  EXPECT_EQ(again->stored, 2);
  EXPECT_FALSE(again->opened);
  v.result = sim::MatchResult{1, ""};
  record_campaign_result(p, v);
  EXPECT_EQ(p[0], 2);

  // The last level opens nothing; a skirmish records nothing.
  v.arena = 10;
  v.result = sim::MatchResult{0, ""};
  auto last = record_campaign_result(p, v);
  EXPECT_EQ(last->stored, 1);
  EXPECT_FALSE(last->opened);
  v.arena = 0;
  CampaignProgress before = p;
  EXPECT_FALSE(record_campaign_result(p, v));
  EXPECT_EQ(p, before);
  v.arena = 11;
  EXPECT_THROW(record_campaign_result(p, v), base::FatalError);
}

}  // namespace
}  // namespace pel::ui
