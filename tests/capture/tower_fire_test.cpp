// The towers' tally: their shots, and the health enemies lose to them only.
#include <gtest/gtest.h>

#include "capture/tower_fire.hpp"
#include "sim/view.hpp"

namespace pel::capture {
namespace {

// Side 1's unit id; each tower in these tests belongs to side 0, so any credit lands in hurt[0].
constexpr std::uint32_t ENEMY = 7;

// A finished cannon by default (build 1.0) with range 3.0; the build argument lets a case leave it
// half built, where it must earn nothing.
sim::TowerView cannon(std::uint8_t side, sim::Vec2 at, float build = 1.0F) {
  sim::TowerView t;
  t.kind = data::TowerKind::Cannon;
  t.side = side;
  t.pos = at;
  t.range = 3.0;
  t.build = build;
  return t;
}

sim::UnitView unit(std::uint32_t id, std::uint8_t side, sim::Vec2 at, float health,
                   data::UnitKind kind = data::UnitKind::Squad) {
  sim::UnitView u;
  u.id = id;
  u.side = side;
  u.pos = at;
  u.health = health;
  u.kind = kind;
  return u;
}

// The tally compares a unit across two views, so each scene holds the view before a step and the
// view after it.
struct Scene {
  sim::SimView before;
  sim::SimView now;
};

// Side 0's cannon at the origin, side 1's unit two metres off it losing a
// quarter of its health between the views.
Scene hurt_in_range() {
  // The unit stands 2 m from the cannon and ends about 2.01 m off, inside the 3.0 range; its
  // health falls from 1.0 to 0.75, so the expected hurt is 0.25.
  Scene s;
  s.before.towers.push_back(cannon(0, {0.0, 0.0}));
  s.now.towers = s.before.towers;
  s.before.units.push_back(unit(ENEMY, 1, {2.0, 0.0}, 1.0F));
  s.now.units.push_back(unit(ENEMY, 1, {2.0, 0.2}, 0.75F));
  return s;
}

// A Beam's burn ticks and a Glue tower's pulses are no shots: a beam that
// burns a minute is 1,800 of them.
TEST(TowerFire, CountsShotsBurnsAndPulsesApartBySide) {
  // Events carry a side, and every tally array is indexed by that side (0 or 1).
  sim::SimView v;
  v.events.push_back(sim::SimEvent::make(sim::EventKind::TowerFired, 0));
  v.events.push_back(sim::SimEvent::make(sim::EventKind::TowerFired, 1));
  for (int tick = 0; tick < 3; ++tick) v.events.push_back(sim::SimEvent::make(sim::EventKind::BeamBurn, 1));
  v.events.push_back(sim::SimEvent::make(sim::EventKind::GlueHit, 0));
  // A unit's shot is no tower's.
  v.events.push_back(sim::SimEvent::make(sim::EventKind::ProjectileLaunched, 0));
  TowerFireTally tally;
  // With no earlier view, only the events are counted; no health can be compared, so hurt stays
  // zero on both sides.
  tally.observe(nullptr, v);
  EXPECT_EQ(tally.shots, (std::array<std::uint64_t, 2>{1, 1}));
  EXPECT_EQ(tally.burn_ticks, (std::array<std::uint64_t, 2>{0, 3}));
  EXPECT_EQ(tally.glue_pulses, (std::array<std::uint64_t, 2>{1, 0}));
  EXPECT_EQ(tally.hurt, (std::array<double, 2>{0.0, 0.0}));
}

// fired() is true for a side once any of its three tower event kinds has been seen, and for no
// other side.
TEST(TowerFire, ASideFiredByAnyOfItsTowersWays) {
  struct Case {
    const char* what;
    sim::EventKind kind;
  };
  for (const Case& c : {Case{"a shell", sim::EventKind::TowerFired}, Case{"a burn", sim::EventKind::BeamBurn},
                        Case{"a pulse", sim::EventKind::GlueHit}}) {
    sim::SimView v;
    v.events.push_back(sim::SimEvent::make(c.kind, 1));
    TowerFireTally tally;
    EXPECT_FALSE(tally.fired(1)) << c.what;
    tally.observe(nullptr, v);
    EXPECT_TRUE(tally.fired(1)) << c.what;
    EXPECT_FALSE(tally.fired(0)) << c.what;
  }
}

// Every case starts from hurt_in_range and changes one thing; only side 0 has a tower, so hurt[1]
// must stay 0 in every case.
TEST(TowerFire, HealthLostInRangeCountsOnlyWhereNoUnitOrBrickOfTheSideCouldHaveDoneIt) {
  struct Case {
    const char* what;
    void (*change)(Scene&);
    double hurt;
  };
  // The far soldier stands 10 m from the enemy and leaves the 0.25 in place, while one at 2 m
  // voids it; a Sling brick of the side that is already airborne in the earlier view also voids
  // it, and a health gain counts as no loss rather than as a negative one.
  const Case cases[] = {
      {"in range, nobody else near", [](Scene&) {}, 0.25},
      {"out of range", [](Scene& s) { s.before.units[0].pos = s.now.units[0].pos = {9.0, 0.0}; }, 0.0},
      {"the tower still being built",
       [](Scene& s) { s.before.towers[0].build = s.now.towers[0].build = 0.5F; }, 0.0},
      {"a soldier of the side within its reach",
       [](Scene& s) { s.now.units.push_back(unit(8, 0, {4.0, 0.0}, 1.0F)); }, 0.0},
      {"a soldier of the side far off",
       [](Scene& s) { s.now.units.push_back(unit(8, 0, {12.0, 0.0}, 1.0F)); }, 0.25},
      {"a brick of the side in the air",
       [](Scene& s) {
         sim::ProjectileView brick;
         brick.kind = sim::ProjectileKind::Sling;
         brick.side = 0;
         s.before.projectiles.push_back(brick);
       },
       0.0},
      {"health gained", [](Scene& s) { s.now.units[0].health = 1.0F; s.before.units[0].health = 0.5F; }, 0.0},
  };
  for (const Case& c : cases) {
    Scene s = hurt_in_range();
    c.change(s);
    TowerFireTally tally;
    // The earlier view goes in by pointer, so the same call also serves the event-only form seen
    // above with nullptr.
    tally.observe(&s.before, s.now);
    EXPECT_DOUBLE_EQ(tally.hurt[0], c.hurt) << c.what;
    EXPECT_EQ(tally.hurt[1], 0.0) << c.what;
  }
}

}  // namespace
}  // namespace pel::capture
