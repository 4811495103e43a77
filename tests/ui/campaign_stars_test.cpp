// The campaign levels' extra goals and the stars of a finished level.
#include <gtest/gtest.h>

#include <functional>

#include "sim/view.hpp"
#include "ui/campaign_stars.hpp"

namespace pel::ui {
namespace {

// Indexes of the player's send counters: Car, Squad, Tank, Plane, Sniper,
// AntiAir, Guard, Helicopter.
enum Sent { CAR, SQUAD, TANK, PLANE, SNIPER, ANTI_AIR, GUARD, HELICOPTER };

TEST(CampaignStars, EachLevelsExtraGoal) {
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

TEST(CampaignStars, WinsOnlyAndTheLivesKept) {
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

}  // namespace
}  // namespace pel::ui
