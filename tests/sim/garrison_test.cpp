/*
 * Checks how barracks guards are made, kept, killed, remade and refreshed. GarrisonMatch builds a
 * seed-5 match, clears the countdown and writes a finished, powered barracks straight into the
 * tower table. garrison_tick runs guard_check_phase before garrison_phase, and bury erases units
 * that are no longer alive. No other units exist in these matches, so the unit count is the guard
 * count. The last test instead steps the whole simulation and checks where the guards end up.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "sim/sim.hpp"
#include "sim/tick/garrison.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {
namespace {

// A match in play with one finished, powered barracks of side `side` in slot
// index `index` of that side's row.
struct GarrisonMatch {
  Sim sim = Sim::create(5);
  std::uint8_t slot = 0;

  // Slot numbers run 16 per side: side 1, index 3 gives slot 19, which barracks() and slot_pos()
  // decode back as 19/16 = 1 and 19%16 = 3.
  explicit GarrisonMatch(std::uint8_t side = 0, std::uint8_t index = 0, std::uint8_t level = 1) {
    sim.countdown = 0;
    slot = static_cast<std::uint8_t>(side * 16 + index);
    Tower t;
    t.kind = TowerKind::Barracks;
    t.side = side;
    t.slot = slot;
    t.level = level;
    // Power 35 with build_left 0 makes the barracks count as working.
    // NoGuardsUntilTheBarracksWorks shows that either build_left above zero or zero power stops
    // guards.
    t.power = 35;
    t.build_left = 0;
    t.build_total = 2.5;
    Vec2 p = slot_pos();
    // The rally point is the road point nearest the slot: project gives its road distance, and
    // sample turns that back into a position.
    t.rally = sim.path.sample(sim.path.project(p[0], p[1]).first).first;
    sim.towers[side][index] = t;
  }
  Tower& barracks() { return *sim.towers[slot / 16][slot % 16]; }
  Vec2 slot_pos() const { return sim.slots[slot / 16][slot % 16]; }
  // guard_check_phase runs first, so existing guards are checked against their barracks before
  // garrison_phase makes any new ones.
  void garrison_tick() {
    guard_check_phase(sim);
    garrison_phase(sim);
  }
  // The deaths phase removes dead units at the end of a tick.
  void bury() { std::erase_if(sim.units, [](const Unit& u) { return !u.alive(); }); }
  std::size_t guards() const { return sim.units.size(); }
};

TEST(Garrison, NewBarracksPostsThreeGuardsAroundTheRallyDirection) {
  GarrisonMatch m;
  m.garrison_tick();
  ASSERT_EQ(m.guards(), 3u);
  Vec2 p = m.slot_pos();
  Vec2 r = m.barracks().rally;
  double toward = std::atan2(r[1] - p[1], r[0] - p[0]);
  for (std::uint8_t k = 0; k < 3; ++k) {
    const Unit& u = m.sim.units[k];
    SCOPED_TRACE(int{k});
    ASSERT_TRUE(u.guard);
    EXPECT_EQ(u.kind, UnitKind::Guard);
    EXPECT_EQ(u.guard->member, k);
    EXPECT_EQ(u.guard->slot, m.slot);
    EXPECT_EQ(u.hp, 165.0);
    EXPECT_EQ(u.max_hp, 165.0);
    EXPECT_EQ(u.id, k + 1u);
    EXPECT_EQ(u.effects.hit_age, 100.0);
    EXPECT_TRUE(u.rocket_left);
    EXPECT_DOUBLE_EQ(u.guard->facing, std::numbers::pi / 2);
    Vec2 d{u.guard->pos[0] - p[0], u.guard->pos[1] - p[1]};
    EXPECT_NEAR(std::hypot(d[0], d[1]), 1.114, 1e-12);
    double turn = std::remainder(std::atan2(d[1], d[0]) - toward, 2 * std::numbers::pi);
    // Member k is turned (k-1)*0.8 rad from the slot-to-rally direction: -0.8, 0 and +0.8 for
    // members 0, 1 and 2.
    EXPECT_NEAR(turn, (k - 1.0) * 0.8, 1e-12);
    auto [s, lateral] = m.sim.path.project(u.guard->pos[0], u.guard->pos[1]);
    EXPECT_EQ(u.s, s);
    EXPECT_EQ(u.lateral, lateral);
    EXPECT_EQ(u.anim, static_cast<float>(k) * 2.13f);
  }
  // Ids 1 to 3 went to the guards, so the next id is 4.
  EXPECT_EQ(m.sim.next_id, 4u);
  EXPECT_TRUE(m.sim.events.empty());
  // Alive members keep their timers full and nobody else is made.
  m.garrison_tick();
  EXPECT_EQ(m.guards(), 3u);
  // Level 1 without a branch has a 9-second respawn time, held full on every member that is alive.
  EXPECT_EQ(m.barracks().guard_respawn, (std::array<double, 3>{9, 9, 9}));
}

TEST(Garrison, RallyOnTheSlotPutsMemberOneStraightUp) {
  GarrisonMatch m(1, 3, 2);
  // With the rally on the slot there is no direction to it, so member 1 goes straight up along +y
  // and faces -π/2.
  m.barracks().rally = m.slot_pos();
  m.garrison_tick();
  ASSERT_EQ(m.guards(), 3u);
  const Unit& u = m.sim.units[1];
  // The expected distance for this level-2 barracks is 0.85 × 1.1 × 0.84 + 0.4, about 1.185. The
  // 1.1 is taken through float so the exact comparison matches.
  double r = 0.85 * static_cast<double>(1.1f) * 0.84 + 0.4;
  EXPECT_EQ(u.guard->pos[0], m.slot_pos()[0]);
  EXPECT_EQ(u.guard->pos[1], m.slot_pos()[1] + r);
  EXPECT_DOUBLE_EQ(u.guard->facing, -std::numbers::pi / 2);
  EXPECT_EQ(u.side, 1);
  // Level 2 guards have 1.4 times the level-1 health of 165, that is 231.
  EXPECT_NEAR(u.hp, 1.4 * 165, 1e-9);
}

TEST(Garrison, NoGuardsUntilTheBarracksWorks) {
  struct Case {
    const char* name;
    double build_left;
    double power;
    TowerKind kind;
  };
  // Each case breaks exactly one of the conditions: finished, powered, and being a barracks.
  for (const Case& c : {Case{"unfinished", 1.0, 35, TowerKind::Barracks}, Case{"unpowered", 0, 0, TowerKind::Barracks},
                        Case{"not a barracks", 0, 35, TowerKind::Cannon}}) {
    SCOPED_TRACE(c.name);
    GarrisonMatch m;
    m.barracks().build_left = c.build_left;
    m.barracks().power = c.power;
    m.barracks().kind = c.kind;
    m.garrison_tick();
    EXPECT_EQ(m.guards(), 0u);
  }
}

TEST(Garrison, GuardsDieWhenTheirBarracksStopsWorking) {
  struct Case {
    const char* name;
    void (*change)(Sim&, std::uint8_t);
  };
  const Case cases[] = {
      {"sold", [](Sim& s, std::uint8_t slot) { s.towers[slot / 16][slot % 16].reset(); }},
      {"power lost", [](Sim& s, std::uint8_t slot) { s.towers[slot / 16][slot % 16]->power = 0; }},
      {"taken by the other side", [](Sim& s, std::uint8_t slot) { s.towers[slot / 16][slot % 16]->side = 1; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GarrisonMatch m;
    m.garrison_tick();
    ASSERT_EQ(m.guards(), 3u);
    c.change(m.sim, m.slot);
    guard_check_phase(m.sim);
    // Only the check phase runs, so guards of the broken barracks are left at zero hp rather than
    // erased.
    for (const Unit& u : m.sim.units) EXPECT_EQ(u.hp, 0.0);
  }
  GarrisonMatch m;
  m.garrison_tick();
  // Pointing one guard at another slot kills just that guard, while its two fellows still belong
  // to the barracks and live.
  m.sim.units[0].guard->slot = 40;
  guard_check_phase(m.sim);
  EXPECT_EQ(m.sim.units[0].hp, 0.0);
  EXPECT_GT(m.sim.units[1].hp, 0.0);
}

TEST(Garrison, LostGuardComesBackAfterItsRespawnTime) {
  struct Case {
    std::uint8_t level;
    std::uint8_t path;
    std::uint8_t rank;
    int steps;  // respawn steps until the member is made again
  };
  // 9 s, 9 x 0.94 s and 7 s, each just short of a whole number of ticks.
  for (const Case& c : {Case{1, 0, 0, 270}, Case{1, 2, 1, 254}, Case{3, 0, 0, 210}}) {
    SCOPED_TRACE(::testing::Message() << "level " << int{c.level} << " rank " << int{c.rank});
    GarrisonMatch m(0, 4, c.level);
    m.barracks().branch = BranchState{c.path, c.rank, 0, 0};
    m.garrison_tick();
    ASSERT_EQ(m.guards(), 3u);
    m.sim.units[1].hp = -3;
    m.bury();
    int steps = 0;
    while (m.guards() < 3 && steps < 400) {
      m.garrison_tick();
      ++steps;
    }
    // The counts match 30 ticks per second: 9 s is 270 ticks, 9 × 0.94 = 8.46 s rounds up to 254,
    // and level 3's 7 s is 210.
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(m.sim.units.back().guard->member, 1);
    // The remade member gets a fresh id, 4, not the dead guard's old one.
    EXPECT_EQ(m.sim.units.back().id, 4u);
    // Once the member is remade, its timer is back at the full respawn time for its level and
    // rank.
    EXPECT_EQ(m.barracks().guard_respawn[1], guard_respawn_seconds(c.level, c.rank));
  }
}

TEST(Garrison, RefreshKeepsTheShareOfHealthAndShield) {
  struct Case {
    const char* name;
    std::uint8_t level_before, path_before, rank_before;
    double hp_before, shield_before;
    std::uint8_t level_after, path_after, rank_after;
    double hp_after, max_after, shield_after;
  };
  const Case cases[] = {
      {"level 1 to 2", 1, 0, 0, 60, 0, 2, 0, 0, 84, 231, 0},
      {"hurt beyond its old maximum", 1, 0, 0, 500, 0, 1, 1, 1, 165 * 1.15, 165 * 1.15, 25},
      {"sentinels rank 1 to 2 at half shield", 3, 1, 1, 100, 12.5, 3, 1, 2, 100.0 / (1.85 * 165 * 1.15) * (1.85 * 165 * 1.35),
       1.85 * 165 * 1.35, 20},
      {"sentinels to medics keep their shield", 3, 1, 1, 50, 10, 3, 3, 1, 50, 1.85 * 165 * 1.15, 10},
      {"rangers up a rank", 3, 2, 1, 50, 0, 3, 2, 2, 50.0 / (1.85 * 165 * 1.15) * (1.85 * 165 * 1.35),
       1.85 * 165 * 1.35, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GarrisonMatch m(0, 2, c.level_before);
    m.barracks().branch = BranchState{c.path_before, c.rank_before, 0, 0};
    m.garrison_tick();
    ASSERT_EQ(m.guards(), 3u);
    Unit& u = m.sim.units[0];
    u.hp = c.hp_before;
    u.effects.guard_shield = c.shield_before;
    m.barracks().level = c.level_after;
    m.barracks().branch = BranchState{c.path_after, c.rank_after, 2.0, 1};
    guard_check_phase(m.sim);
    // Refresh keeps the share of health: 60 of 165 at level 1 becomes 60/165 × 231 = 84 at level
    // 2. Health above the old maximum is capped at the new one, and a move from sentinels to
    // medics keeps the shield as it was.
    EXPECT_NEAR(u.hp, c.hp_after, 1e-9);
    EXPECT_NEAR(u.max_hp, c.max_after, 1e-9);
    EXPECT_NEAR(u.effects.guard_shield, c.shield_after, 1e-9);
    EXPECT_EQ(u.guard->level, c.level_after);
    // The guard copies path and rank, but not the last two fields set on the barracks, which stay
    // 0.
    EXPECT_EQ(u.guard->branch, (BranchState{c.path_after, c.rank_after, 0, 0}));
  }
}

TEST(Garrison, SentinelGuardsAreMadeWithFullShields) {
  GarrisonMatch m(0, 1, 3);
  m.barracks().branch = BranchState{1, 3, 0, 0};
  m.garrison_tick();
  ASSERT_EQ(m.guards(), 3u);
  for (const Unit& u : m.sim.units) {
    EXPECT_EQ(u.effects.guard_shield, 60.0);
    // Rank 3 sentinels start with a 60 shield and 1.85 × 165 × 1.6 health.
    EXPECT_NEAR(u.max_hp, 1.85 * 165 * 1.6, 1e-9);
  }
}

TEST(Garrison, GuardsTakeTheirPostsInAPlayingMatch) {
  GarrisonMatch m(0, 4, 1);
  m.sim.ai_enabled = false;
  // The match runs 200 full simulation steps with the computer opponent off, time for guards to
  // spawn and walk to their posts.
  for (int i = 0; i < 200; ++i) m.sim.step();
  ASSERT_EQ(m.guards(), 3u);
  double s_rally = m.sim.path.project(m.barracks().rally[0], m.barracks().rally[1]).first;
  for (const Unit& u : m.sim.units) {
    SCOPED_TRACE(int{u.guard->member});
    // Posts lie along the road around the rally point: member 0 at 1.12 ahead, member 1 on it, and
    // member 2 at 1.12 behind.
    auto [p, t] = m.sim.path.sample(s_rally + (1.0 - u.guard->member) * 1.12);
    double off = u.guard->member == 1 ? 0.08 : -0.04;
    // The post is offset sideways along the road normal (-t.y, t.x): by 0.08 for member 1 and by
    // -0.04 for the others.
    Vec2 post{p[0] - t[1] * off, p[1] + t[0] * off};
    EXPECT_LT(std::hypot(u.guard->pos[0] - post[0], u.guard->pos[1] - post[1]), 0.1);
    EXPECT_FALSE(u.moving);
    EXPECT_EQ(u.hp, 165.0);
  }
}

}  // namespace
}  // namespace pel::sim
