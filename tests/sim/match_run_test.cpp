#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

struct Send {
  double every;  // seconds between squads
  double first;
  UnitKind kind;
};

struct Build {
  double at;  // match time
  TowerKind kind;
};

// Each side sends its squads and builds its towers on a fixed schedule, with
// no computer side; the match runs until a gate falls or the cap is reached.
Sim play_scripted_match(std::uint64_t seed) {
  const std::vector<Send> sends[2] = {
      {{4, 1, UnitKind::Squad}, {9, 3, UnitKind::Tank}, {12, 5, UnitKind::Helicopter}, {7, 2, UnitKind::Car}},
      {{5, 1, UnitKind::Squad}, {11, 6, UnitKind::AntiAir}, {10, 4, UnitKind::Sniper}},
  };
  const std::vector<Build> builds[2] = {
      {{2, TowerKind::Cannon}, {20, TowerKind::Splash}},
      {{2, TowerKind::Cannon}, {15, TowerKind::Beam}, {30, TowerKind::Glue}},
  };
  Sim sim = Sim::create(seed);
  sim.ai_enabled = false;
  std::size_t built[2] = {0, 0};
  // Both sides build on the slots nearest their own gate.
  auto home_slot = [&](std::uint8_t side, std::size_t nth) {
    std::vector<std::pair<double, std::size_t>> by_home;
    for (std::size_t i = 0; i < sim.slots[side].size(); ++i) {
      double s = sim.path.project(sim.slots[side][i][0], sim.slots[side][i][1]).first;
      by_home.push_back({side == 0 ? s : sim.path.total - s, i});
    }
    std::sort(by_home.begin(), by_home.end());
    return by_home.at(nth).second;
  };
  const std::uint64_t cap = 90 + 30 * 60 * 20;
  while (!sim.result && sim.tick < cap) {
    if (sim.countdown <= 0) {
      const double before = sim.t;
      const double after = sim.t + TICK_SECONDS;
      for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
        for (const Send& s : sends[side]) {
          // A squad is due when the next tick crosses first + k * every.
          double k_before = std::floor((before - s.first) / s.every);
          double k_after = std::floor((after - s.first) / s.every);
          if (after >= s.first && (before < s.first || k_after > k_before))
            sim.deploy_squad(side, s.kind, unit_spec(s.kind).price);
        }
        while (built[side] < builds[side].size() && builds[side][built[side]].at <= after) {
          Tower& t = fixtures::add_tower(sim, side, builds[side][built[side]].kind, home_slot(side, built[side]));
          t.build_left = t.build_total = 2.5;
          ++built[side];
        }
      }
    }
    sim.step();
  }
  return sim;
}

TEST(ScriptedMatch, PlaysToAResultTheSameWayTwice) {
  Sim first = play_scripted_match(77);
  ASSERT_TRUE(first.result) << "t = " << first.t << ", lives " << int(first.lives[0]) << "/" << int(first.lives[1]);
  EXPECT_EQ(first.result->first, 0);
  EXPECT_EQ(first.result->second, "ВОРОТА ПРОТИВНИКА ПАЛИ");
  EXPECT_EQ(first.lives[1], 0);
  EXPECT_GT(first.shots_fired, 100u);
  EXPECT_GT(first.shots_hit, 0u);
  EXPECT_GT(first.leaked[0], 0u);
  EXPECT_LE(first.shots_hit, first.shots_fired);

  Sim second = play_scripted_match(77);
  EXPECT_TRUE(first == second);
  EXPECT_EQ(first.tick, second.tick);
  EXPECT_EQ(first.events.size(), second.events.size());
}

}  // namespace
}  // namespace pel::sim
