/*
 * Tests the projectile phase from launch to landing. Sim::launch sets a flight duration, gives the
 * shot an id and records a launch event. projectile_phase then ages each shot along an arc toward
 * its aim point; homing kinds move that point with a live target. On landing it applies direct or
 * splash damage, hit counters and knock-back. Each test starts from a fresh playing_sim and calls
 * projectile_phase on its own, so no other phase moves units between steps.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::add_unit;
using fixtures::playing_sim;

// Ticks of flight until the projectile leaves the list.
int ticks_to_land(Sim& sim) {
  // The 10000 cap makes a projectile that never lands return -1 instead of hanging the test. n
  // counts the call on which the list emptied, so a shot that lands on the first call returns 1.
  for (int n = 1; n <= 10000; ++n) {
    projectile_phase(sim);
    if (sim.projectiles.empty()) return n;
  }
  return -1;
}

// Even degenerate shots must land: a zero-length flight, a NaN origin and an infinite aim all get
// the 0.075 s floor and end on the third tick. The expected tick counts match duration times 30,
// rounded up: 1.85 s gives 55.5, so 56 ticks, and 0.075 s gives 2.25, so 3.
TEST(Launch, FlightTimesAndNeverForever) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    ProjectileKind kind;
    Vec3 from, to;
    double duration;
    int ticks;
  } cases[] = {
      {"same point", ProjectileKind::Pellet, {1, 2, 0.5}, {1, 2, 0.5}, 0.075, 3},
      {"pellet 17 units", ProjectileKind::Pellet, {0, 0, 0}, {0, 17, 0}, 1.0, 30},
      {"shell 4.5 units", ProjectileKind::Shell, {0, 0, 0}, {4.5, 0, 0}, 0.5, 15},
      {"sling takes 1.85 s", ProjectileKind::Sling, {0, 0, 0}, {0, 3.7, 0}, 1.85, 56},
      {"sling never below 0.1 speed", ProjectileKind::Sling, {0, 0, 0}, {0, 0.1, 0}, 1.0, 30},
      {"NaN start", ProjectileKind::Rocket, {nan, 0, 0}, {0, 1, 0}, 0.075, 3},
      {"infinite aim", ProjectileKind::Flak, {0, 0, 0}, {inf, 0, 0}, 0.075, 3},
  };
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    sim.launch(0, c.kind, c.from, c.to, std::nullopt, 1, 0);
    ASSERT_EQ(sim.projectiles.size(), 1u) << c.name;
    // Read before ticks_to_land, because that call runs the flight until the projectile is removed
    // from the list.
    EXPECT_DOUBLE_EQ(sim.projectiles[0].duration, c.duration) << c.name;
    EXPECT_EQ(ticks_to_land(sim), c.ticks) << c.name;
  }
}

// The first launch has zero length, so its event falls back to the +y direction. The second aims
// at (3, 0, 4), a vector of length 5, so the recorded unit direction is (0.6, 0, 0.8). The f32
// offsets read origin x and z at 4 and 12, and direction x, y, z at 16, 20, 24.
TEST(Launch, EventRecordsOriginAndDirection) {
  Sim sim = playing_sim();
  sim.launch(1, ProjectileKind::Shell, {1, 2, 3}, {1, 2, 3}, 7u, 5, 0);
  sim.launch(0, ProjectileKind::Pellet, {0, 0, 0}, {3, 0, 4}, std::nullopt, 5, 0);
  ASSERT_EQ(sim.events.size(), 2u);
  const SimEvent& same = sim.events[0];
  EXPECT_EQ(same.kind(), EventKind::ProjectileLaunched);
  EXPECT_EQ(same.u8_at(1), 1);  // the projectile kind, not the side
  EXPECT_EQ(same.f32_at(4), 1.0f);
  EXPECT_EQ(same.f32_at(12), 3.0f);
  EXPECT_EQ(same.f32_at(16), 0.0f);
  EXPECT_EQ(same.f32_at(20), 1.0f);  // along +y when there is no direction
  EXPECT_EQ(same.f32_at(24), 0.0f);
  EXPECT_EQ(sim.events[1].f32_at(16), 0.6f);
  EXPECT_EQ(sim.events[1].f32_at(24), 0.8f);
  // Projectile ids start at 1 and next_projectile always points one past the last one given out.
  // shots_fired counts both launches, including the zero-length one.
  EXPECT_EQ(sim.projectiles[0].id, 1u);
  EXPECT_EQ(sim.projectiles[1].id, 2u);
  EXPECT_EQ(sim.next_projectile, 3u);
  EXPECT_EQ(sim.shots_fired, 2u);
}

TEST(Flight, ArcPeaksHalfwayAndHeadingFollowsIt) {
  Sim sim = playing_sim();
  sim.launch(0, ProjectileKind::Shell, {0, 0, 0}, {9, 0, 0}, std::nullopt, 1, 0);  // 1 s flight
  Projectile& p = sim.projectiles[0];
  // One tick short of half the flight, so the single projectile_phase call below lands the shot
  // exactly at its midpoint.
  p.age = 0.5 - TICK_SECONDS;
  projectile_phase(sim);
  const Projectile& q = sim.projectiles[0];
  double v = q.age / q.duration;
  EXPECT_NEAR(q.pos[0], 9 * v, 1e-12);
  // Height follows 4 * 0.65 * v * (1 - v), which is 0 at both ends and peaks at 0.65 when v = 0.5;
  // ground position is linear in v.
  EXPECT_NEAR(q.pos[2], 4 * 0.65 * v * (1 - v), 1e-12);
  auto [at, heading] = q.position_at();
  EXPECT_EQ(at, q.pos);
  EXPECT_GT(heading[0], 0.99);
}

// A rocket re-aims each tick at its target's current aim point, while a pellet keeps the point it
// was launched at. Once the target's hp is 0 the rocket stops following and keeps the last point,
// even though the unit moves on to s = 22.
TEST(Flight, HomingFollowsItsTargetThenItsLastPoint) {
  Sim sim = playing_sim();
  Unit& prey = add_unit(sim, 1, UnitKind::Tank, 20);
  const std::uint32_t id = prey.id;
  sim.launch(0, ProjectileKind::Rocket, {0, 0, 3}, aim_point_3d(sim.path, prey), id, 10, 0);
  sim.launch(0, ProjectileKind::Pellet, {0, 0, 3}, aim_point_3d(sim.path, prey), id, 10, 0);
  const Vec3 first_aim = sim.projectiles[0].to;

  sim.units[0].s = 21;
  projectile_phase(sim);
  const Vec3 moved = aim_point_3d(sim.path, sim.units[0]);
  EXPECT_EQ(sim.projectiles[0].to, moved);      // rockets home
  EXPECT_EQ(sim.projectiles[1].to, first_aim);  // pellets do not

  sim.units[0].hp = 0;
  sim.units[0].s = 22;
  projectile_phase(sim);
  EXPECT_EQ(sim.projectiles[0].to, moved);  // a dead target is no longer followed
}

// The lookup by id must not assume the units are sorted by id. The cases pick the first, middle
// and last units, reverse the list, and kill either the target or a different unit. Only a dead
// target stops the update; another dead unit changes nothing.
TEST(Flight, HomingFindsItsTargetInAnyUnitOrder) {
  struct Case {
    const char* name;
    bool reversed;   // units listed against the order of their ids
    int target;      // which of the five, by position in the list
    int dead;        // which one is dead, -1 for none
    bool followed;
  } cases[] = {
      {"rising ids, first", false, 0, -1, true}, {"rising ids, last", false, 4, -1, true},
      {"rising ids, middle", false, 2, -1, true}, {"rising ids, dead target", false, 2, 2, false},
      {"reversed ids", true, 1, -1, true},       {"reversed ids, dead target", true, 3, 3, false},
      {"rising ids, another dead", false, 3, 1, true},
  };
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    for (int i = 0; i < 5; ++i) add_unit(sim, 1, UnitKind::Tank, 20 + i);
    if (c.reversed) std::reverse(sim.units.begin(), sim.units.end());
    if (c.dead >= 0) sim.units[c.dead].hp = 0;
    const Unit& prey = sim.units[c.target];
    const Vec3 before = aim_point_3d(sim.path, prey);
    sim.launch(0, ProjectileKind::Rocket, {0, 0, 3}, before, prey.id, 10, 0);
    // The target moves after launch but before the phase runs, so moved is the point a following
    // rocket must take up.
    sim.units[c.target].s += 0.5;
    const Vec3 moved = aim_point_3d(sim.path, sim.units[c.target]);
    projectile_phase(sim);
    ASSERT_EQ(sim.projectiles.size(), 1u) << c.name;
    EXPECT_EQ(sim.projectiles[0].to, c.followed ? moved : before) << c.name;
  }
}

// The reach of a direct hit lies between 0.79 and 0.8: the 0.79 case hits and the 0.8 case misses.
// Either way exactly one landing event is recorded, and its byte at 2 flags the hit.
TEST(Landing, DirectHitOnlyWithinReach) {
  struct Case {
    double moved;  // how far the target walked after the shot
    bool hit;
  } cases[] = {{0.0, true}, {0.79, true}, {0.8, false}, {2.0, false}};
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    Unit& prey = add_unit(sim, 1, UnitKind::Car, 20);
    Vec3 aim = aim_point_3d(sim.path, prey);
    sim.launch(0, ProjectileKind::Pellet, {aim[0], aim[1] - 5, 1}, aim, prey.id, 10, 0);
    sim.units[0].s = 20 + c.moved;
    // Keep the aim point on a straight line: move along the road's tangent.
    auto [pos, tangent] = sim.path.sample(20);
    sim.units[0].s = 20;
    sim.units[0].avoid = {tangent[0] * c.moved, tangent[1] * c.moved};
    sim.events.clear();
    while (!sim.projectiles.empty()) projectile_phase(sim);
    const double hp = sim.units[0].hp;
    // Any damage drops hp below 160, which is what the check treats as a hit.
    EXPECT_EQ(hp < 160, c.hit) << c.moved;
    EXPECT_EQ(sim.shots_hit, c.hit ? 1u : 0u) << c.moved;
    ASSERT_EQ(fixtures::count_events(sim, EventKind::ProjectileLanded), 1u);
    EXPECT_EQ(sim.events.back().u8_at(2), c.hit ? 1 : 0);
  }
}

// Five enemy squads sit 0.2 apart laterally, from -0.4 to 0.4, around the flak's aim point and
// well inside its 1.15 radius. Each loses 10 hp (45 to 35), has recoil set to 1 and is pushed
// along +y, away from a muzzle 3 units behind on -y. The own-side squad keeps 45, and shots_hit
// rises by only 1 for the five victims.
TEST(Landing, SplashCountsOneHitAndPushesAway) {
  Sim sim = playing_sim();
  for (int i = 0; i < 5; ++i) add_unit(sim, 1, UnitKind::Squad, 20, -0.4 + 0.2 * i);
  add_unit(sim, 0, UnitKind::Squad, 20);  // own side: untouched
  Vec2 centre = aim_point(sim.path, sim.units[2]);
  sim.launch(0, ProjectileKind::Flak, {centre[0], centre[1] - 3, 0.56}, {centre[0], centre[1], 0.56}, std::nullopt,
             10, 1.15);
  while (!sim.projectiles.empty()) projectile_phase(sim);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(sim.units[i].hp, 35) << i;
    EXPECT_EQ(sim.units[i].recoil, 1.0f);
    EXPECT_GT(sim.units[i].hit_impulse[1], 0) << i;  // away from the muzzle
  }
  EXPECT_EQ(sim.units[5].hp, 45);
  EXPECT_EQ(sim.shots_hit, 1u);
}

// A shell of damage 10 with the pencil branch does 15.5 to a car, tank or helicopter and a plain
// 10 to the other kinds. hp is raised to 1000 so the hit never kills and the damage reads straight
// off the hp lost.
TEST(Landing, PencilBonusOnlyForVehicles) {
  const double bonus = 1.55;  // pencil rank 1
  struct Case {
    UnitKind kind;
    double factor;
  } cases[] = {{UnitKind::Car, bonus},    {UnitKind::Tank, bonus},   {UnitKind::Helicopter, bonus},
               {UnitKind::Squad, 1.0},    {UnitKind::Plane, 1.0},    {UnitKind::AntiAir, 1.0}};
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    Unit& prey = add_unit(sim, 1, c.kind, 20);
    prey.hp = prey.max_hp = 1000;
    Vec3 aim = aim_point_3d(sim.path, prey);
    sim.launch(0, ProjectileKind::Shell, {aim[0], aim[1] - 2, 1}, aim, prey.id, 10, 0);
    sim.projectiles[0].branch = {2, 1, 0, 0, {}};
    while (!sim.projectiles.empty()) projectile_phase(sim);
    EXPECT_DOUBLE_EQ(1000 - sim.units[0].hp, 10 * c.factor) << static_cast<int>(c.kind);
  }
}

// A 100-damage rocket with radius 1.45, fired from 3 units along -x, sets the tank's ink to full,
// pushes it 9 along +x and leaves it at 530 hp.
TEST(Landing, RocketInksAndKnocksHard) {
  Sim sim = playing_sim();
  Unit& prey = add_unit(sim, 1, UnitKind::Tank, 20);
  Vec3 aim = aim_point_3d(sim.path, prey);
  sim.launch(0, ProjectileKind::Rocket, {aim[0] - 3, aim[1], 3}, aim, prey.id, 100, 1.45);
  while (!sim.projectiles.empty()) projectile_phase(sim);
  EXPECT_EQ(sim.units[0].ink, 1.0f);
  EXPECT_NEAR(sim.units[0].hit_impulse[0], 9.0, 1e-9);
  EXPECT_EQ(sim.units[0].hp, 530);
}

}  // namespace
}  // namespace pel::sim
