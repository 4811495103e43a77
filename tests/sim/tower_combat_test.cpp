/*
 * Tests how towers choose targets and fire in one call of tower_combat_phase. The Range helper
 * puts a side-0 tower in slot 0. It places side-1 enemies at offsets from where that slot projects
 * onto the road, and gives them so many hit points that none dies. Each case builds a fresh Range,
 * so no state leaks between cases. target_key is checked directly on hand-made TargetInfo lists.
 * The other tests run the phase and read the tower's target, cooldown and branch state, along with
 * projectiles, unit hit points and events. The expected numbers are built from level, branch path
 * and rank factors.
 */
#include <gtest/gtest.h>

#include <vector>

#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/tower_combat.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::add_tower;
using fixtures::add_unit;
using fixtures::count_events;
using fixtures::playing_sim;

// A side-0 tower in slot 0 and the road distance and offset of its slot, so
// enemies can be placed right beside it.
struct Range {
  // Each Range owns its own match, so cases never see each other's towers, units or events.
  Sim sim = playing_sim();
  double s0 = 0;
  double lat0 = 0;

  // tower() must be called before enemy(): s0 and lat0 stay 0 until the slot's position has been
  // projected onto the road here.
  Tower& tower(TowerKind kind, std::uint8_t level = 1, std::uint8_t path = 0, std::uint8_t rank = 0) {
    Tower& t = add_tower(sim, 0, kind, 0, level);
    t.branch.path = path;
    t.branch.rank = rank;
    auto [s, lat] = sim.path.project(sim.slots[0][0][0], sim.slots[0][0][1]);
    s0 = s;
    lat0 = lat;
    return t;
  }
  // Looks the tower up again through sim.towers instead of keeping the reference that tower()
  // returned.
  Tower& placed() { return *sim.towers[0][0]; }
  Unit& enemy(UnitKind kind, double ds, double dlat = 0) {
    Unit& u = add_unit(sim, 1, kind, s0 + ds, lat0 + dlat);
    // With 1e6 hit points, the damage a test expects can be read as 1e6 minus hp.
    u.hp = u.max_hp = 1e6;  // nobody dies here
    return u;
  }
};

// Every TargetInfo built here is on side 1, so it is an enemy of the side-0 towers that target_key
// scores.
TargetInfo info(std::uint32_t id, UnitKind kind, double s, Vec2 point, bool slowed = false) {
  TargetInfo t;
  t.id = id;
  t.kind = kind;
  t.s = s;
  t.point = point;
  t.side = 1;
  t.slowed = slowed;
  return t;
}

// All candidates stand at s = 40 on a road of length 100, so the base key is 40/100 = 0.4 for a
// side-0 tower and 1 - 0.4 = 0.6 for side 1. Splash subtracts 2 for each counted neighbour. Glue
// scales the base by the kind and adds 4 for a slowed target, for example 0.4 - 0.4 × 1.8 + 4 for
// the slowed Car.
TEST(TargetKey, ByKind) {
  const double length = 100;
  std::vector<TargetInfo> all{
      info(1, UnitKind::Squad, 40, {0, 0}),     info(2, UnitKind::Squad, 40, {0.5, 0}),
      info(3, UnitKind::Squad, 40, {3, 0}),     info(4, UnitKind::Plane, 40, {0.2, 0}),
      info(5, UnitKind::Car, 40, {9, 9}, true),
  };
  // candidate is an index into all; key is the exact value target_key must return.
  struct Case {
    TowerKind kind;
    std::uint8_t side;
    std::size_t candidate;
    double key;
  } cases[] = {
      {TowerKind::Cannon, 0, 0, 0.4},
      {TowerKind::Cannon, 1, 0, 0.6},
      {TowerKind::Beam, 0, 4, 0.4},
      {TowerKind::Splash, 0, 0, 0.4 - 2 * 2},  // itself and its ground neighbour, not the plane
      {TowerKind::Splash, 0, 2, 0.4 - 2 * 1},
      {TowerKind::Splash, 0, 3, 0.4 - 2 * 1},  // planes count planes only
      {TowerKind::Glue, 0, 0, 0.4 - 0.4 * 1.5},
      {TowerKind::Glue, 0, 4, 0.4 - 0.4 * 1.8 + 4},
  };
  // EXPECT_DOUBLE_EQ allows a few units of rounding in sums such as 0.4 - 0.4 × 1.5.
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(target_key(c.kind, c.side, length, all[c.candidate], all, 1.1), c.key)
        << static_cast<int>(c.kind) << " " << c.candidate;
}

// Offsets are relative to the tower's slot. chosen indexes the enemies list, and the test compares
// it through the unit ids it collected. In the first case the Cannon must take the enemy at -0.5,
// the one with the lower key.
TEST(TowerTargets, Preferences) {
  struct Enemy {
    UnitKind kind;
    double ds, dlat;
    bool slowed;
  };
  struct Case {
    const char* name;
    TowerKind kind;
    std::vector<Enemy> enemies;
    std::size_t chosen;
  } cases[] = {
      {"the most advanced", TowerKind::Cannon, {{UnitKind::Car, 0.5, 0, false}, {UnitKind::Car, -0.5, 0, false}}, 1},
      {"same key: lower id", TowerKind::Cannon, {{UnitKind::Car, 0.2, 0, false}, {UnitKind::Car, 0.2, 0, false}}, 0},
      {"splash: a group beats a slightly more advanced loner",
       TowerKind::Splash,
       {{UnitKind::Squad, -0.3, 0, false},
        {UnitKind::Squad, 0.3, 0, false},
        {UnitKind::Squad, 0.3, 0.3, false},
        {UnitKind::Squad, 0.3, -0.3, false}},
       1},
      {"glue: the fast one", TowerKind::Glue, {{UnitKind::Tank, 0, 0, false}, {UnitKind::Car, 0, 0.3, false}}, 1},
      {"glue: the unslowed one", TowerKind::Glue, {{UnitKind::Car, 0, 0.3, true}, {UnitKind::Tank, 0, 0, false}}, 1},
  };
  for (const Case& c : cases) {
    Range r;
    r.tower(c.kind);
    std::vector<std::uint32_t> ids;
    for (const Enemy& e : c.enemies) {
      Unit& u = r.enemy(e.kind, e.ds, e.dlat);
      // Any positive slow_t counts as slowed for the glue cases.
      if (e.slowed) u.slow_t = 1;
      ids.push_back(u.id);
    }
    // Swapping puts the higher id first in sim.units, so this case checks that the tie goes to the
    // lower id, not to the earlier unit in storage.
    if (std::string(c.name) == "same key: lower id") std::swap(r.sim.units[0], r.sim.units[1]);
    tower_combat_phase(r.sim);
    EXPECT_EQ(r.placed().target, ids[c.chosen]) << c.name;
  }
}

// damage and cd are what one shot at a Tank beside the slot must produce. cd is the reciprocal of
// the fire rate: level 3 fires at 1.35, and ricochet rank 2 raises that by 1.18, so cd = 1/(1.35 ×
// 1.18).
TEST(TowerFire, CannonShotsByLevelAndBranch) {
  struct Case {
    const char* name;
    std::uint8_t level, path, rank;
    double damage;
    float cd;
    ProjectileKind kind;
    BranchShot branch;
  } cases[] = {
      {"level 1", 1, 0, 0, 9, static_cast<float>(1 / 1.1), ProjectileKind::Pellet, {}},
      {"level 7 reads level 3", 7, 0, 0, 22, static_cast<float>(1 / 1.35), ProjectileKind::Pellet, {}},
      {"ricochet rank 2", 3, 1, 2, 22 * 1.28, static_cast<float>(1 / (1.35 * 1.18)), ProjectileKind::Pellet,
       {1, 2, 0, 2, {}}},
      {"pencil rank 1", 3, 2, 1, 22 * 1.12, static_cast<float>(1 / (1.35 * 1.08)), ProjectileKind::Shell,
       {2, 1, 0, 0, {}}},
  };
  for (const Case& c : cases) {
    Range r;
    r.tower(TowerKind::Cannon, c.level, c.path, c.rank);
    Unit& u = r.enemy(UnitKind::Tank, 0);
    tower_combat_phase(r.sim);
    ASSERT_EQ(r.sim.projectiles.size(), 1u) << c.name;
    const Projectile& p = r.sim.projectiles[0];
    EXPECT_DOUBLE_EQ(p.damage, c.damage) << c.name;
    EXPECT_EQ(p.kind, c.kind) << c.name;
    EXPECT_EQ(p.radius, 0) << c.name;
    EXPECT_EQ(p.target, u.id) << c.name;
    EXPECT_EQ(p.branch, c.branch) << c.name;
    // cd is stored as float, so the expected value is rounded to float first and then compared
    // exactly.
    EXPECT_EQ(r.placed().cd, c.cd) << c.name;
    EXPECT_EQ(r.placed().flash, 1.0f) << c.name;
    EXPECT_EQ(count_events(r.sim, EventKind::TowerFired), 1u);
    // The shot must start within 1.5 of the slot, so it leaves from the tower rather than from the
    // target.
    EXPECT_LT(distance(r.sim.slots[0][0], {p.from[0], p.from[1]}), 1.5) << c.name;
  }
}

// A level-2 Splash fires one Flak with an area radius of 1.3 and a damage of 10.
TEST(TowerFire, SplashShellsHomeWithTheirArea) {
  Range r;
  r.tower(TowerKind::Splash, 2);
  r.enemy(UnitKind::Squad, 0);
  tower_combat_phase(r.sim);
  ASSERT_EQ(r.sim.projectiles.size(), 1u);
  EXPECT_EQ(r.sim.projectiles[0].kind, ProjectileKind::Flak);
  EXPECT_EQ(r.sim.projectiles[0].radius, 1.3);
  EXPECT_EQ(r.sim.projectiles[0].damage, 10);
}

TEST(TowerFire, DrumBurstsAndStartsAfreshOnANewTarget) {
  Range r;
  // Each drum shot deals 22 × 1.12 × 0.64: the level-3 damage times the rank-1 factor times the
  // drum's share.
  r.tower(TowerKind::Cannon, 3, 3, 1);  // drum: three shots 0.14 s apart
  r.enemy(UnitKind::Tank, 0);
  std::vector<float> cds;
  // The loop stops after four shots, or after 200 phases if fewer come.
  for (int tick = 0; tick < 200 && cds.size() < 4; ++tick) {
    std::size_t before = r.sim.projectiles.size();
    tower_combat_phase(r.sim);
    if (r.sim.projectiles.size() > before) {
      cds.push_back(r.placed().cd);
      EXPECT_DOUBLE_EQ(r.sim.projectiles.back().damage, 22 * 1.12 * 0.64);
    }
  }
  const float pace = static_cast<float>(1 / (1.35 * 1.08));
  // The first two shots set the short 0.14 gap, the third ends the burst with the full pace, and
  // the fourth starts a new burst, which leaves burst at 2.
  EXPECT_EQ(cds, (std::vector<float>{0.14f, 0.14f, pace, 0.14f}));
  EXPECT_EQ(r.placed().branch.burst, 2);

  // Removing every unit leaves nothing to aim at, so the next phase must clear target and burst.
  r.sim.units.clear();
  tower_combat_phase(r.sim);
  EXPECT_EQ(r.placed().branch.burst, 0);
  EXPECT_FALSE(r.placed().target);
  const float kept = r.placed().cd;
  EXPECT_GT(kept, 0.0f);  // a lost target keeps the cooldown running
}

// One phase locks onto the first tank. A more advanced tank is then added, but the target must not
// change. Each tick's damage is (lock_t × 0.5 + 1) × 6 × TICK_SECONDS, so after 60 more ticks, 2 s
// of lock, the factor reaches 2.
TEST(TowerFire, BeamKeepsItsLockAndRamps) {
  Range r;
  r.tower(TowerKind::Beam);
  Unit& first = r.enemy(UnitKind::Tank, 0.5);
  const std::uint32_t first_id = first.id;
  tower_combat_phase(r.sim);
  EXPECT_EQ(r.placed().target, first_id);
  r.enemy(UnitKind::Tank, -0.5);  // more advanced, but the beam is locked
  double lost = 0;
  for (int tick = 1; tick <= 60; ++tick) {
    double before = r.sim.units[0].hp;
    tower_combat_phase(r.sim);
    lost = before - r.sim.units[0].hp;
    EXPECT_EQ(r.placed().target, first_id);
    EXPECT_NEAR(lost, (static_cast<double>(r.placed().lock_t) * 0.5 + 1) * 6 * TICK_SECONDS, 1e-9);
  }
  // Two seconds locked: double the base damage.
  EXPECT_NEAR(lost / (6 * TICK_SECONDS), 2.0, 1e-5);
  // The second tank is never hit. There are 61 BeamBurn events, one for each phase including the
  // first, and the beam makes no projectile.
  EXPECT_EQ(r.sim.units[1].hp, 1e6);
  EXPECT_EQ(count_events(r.sim, EventKind::BeamBurn), 61u);
  EXPECT_TRUE(r.sim.projectiles.empty());
}

TEST(TowerFire, GlueSlowsTheAreaAndFrostFreezesTheGround) {
  Range r;
  r.tower(TowerKind::Glue, 3, 1, 1);  // frost
  Unit& tank = r.enemy(UnitKind::Tank, 0);
  // Set to 0 so the assertions can see the freeze land and the immunity of 5.0 that it leaves
  // behind.
  tank.effects.freeze_immune = 0;
  r.enemy(UnitKind::Squad, 0.5);
  Unit& far = r.enemy(UnitKind::Squad, 0, 4);
  // The far squad stands 6 along and 4 across from the slot, and it keeps all its hit points.
  far.s = r.s0 + 6;
  tower_combat_phase(r.sim);
  const Unit& a = r.sim.units[0];
  const Unit& b = r.sim.units[1];
  // The tank and the near squad both take 5 × 1.12. cd is 1/(1.5 × 1.08), the level-3 glue rate
  // raised by the rank-1 factor.
  EXPECT_NEAR(1e6 - a.hp, 5 * 1.12, 1e-9);
  EXPECT_NEAR(1e6 - b.hp, 5 * 1.12, 1e-9);
  EXPECT_EQ(a.slow_t, 1.2);
  EXPECT_EQ(a.slow_amt, 0.6);  // frost's power beats the glue's 0.55
  EXPECT_EQ(a.effects.frozen, 0.4);
  EXPECT_EQ(a.effects.freeze_immune, 5.0);
  EXPECT_EQ(r.sim.units[2].hp, 1e6);
  EXPECT_EQ(r.placed().cd, static_cast<float>(1 / (1.5 * 1.08)));
  EXPECT_EQ(count_events(r.sim, EventKind::GlueHit), 1u);
  EXPECT_EQ(count_events(r.sim, EventKind::BranchEffect), 1u);
  EXPECT_TRUE(r.sim.projectiles.empty());
}

TEST(TowerFire, WebThreadsUnslowedFirst) {
  Range r;
  // Of the three squads, only the two unslowed ones end with slow_t 1.4. The one already slowed
  // keeps its slow, and the test only checks that it is not 1.4.
  r.tower(TowerKind::Glue, 3, 2, 1);  // web: two threads within 3.2
  Unit& slowed = r.enemy(UnitKind::Squad, -1);
  slowed.slow_t = 0.5;
  r.enemy(UnitKind::Squad, 0);
  r.enemy(UnitKind::Squad, 1);
  tower_combat_phase(r.sim);
  EXPECT_NE(r.sim.units[0].slow_t, 1.4);
  EXPECT_EQ(r.sim.units[1].slow_t, 1.4);
  EXPECT_EQ(r.sim.units[2].slow_t, 1.4);
  EXPECT_EQ(r.sim.units[1].slow_amt, 0.55);  // the level-3 glue is stronger than the thread
  std::size_t lines = 0;
  // Counts the BranchEffect events whose byte 1 equals 8. The test expects three of them.
  for (const SimEvent& e : r.sim.events) lines += e.kind() == EventKind::BranchEffect && e.u8_at(1) == 8;
  EXPECT_EQ(lines, 3u);  // two threads and the glue shot itself
}

TEST(TowerFire, BeamBranches) {
  // Damage of the first locked tick for a level-3 rank-1 beam. Each case below builds on it.
  const double base = 15 * 1.12 * 1.0 * 1.08 * TICK_SECONDS;  // level 3, rank 1, first tick of a lock
  {
    // The target is the tank at -0.5. The tank at 0.5 is 1.0 from it and the one at 1.5 is 2.0
    // from it, so only the nearer one takes the 0.38 share.
    Range r;  // prism: the nearest other unit takes 0.38 of the beam
    r.tower(TowerKind::Beam, 3, 1, 1);
    r.enemy(UnitKind::Tank, -0.5);
    r.enemy(UnitKind::Tank, 1.5);
    r.enemy(UnitKind::Tank, 0.5);
    tower_combat_phase(r.sim);
    EXPECT_NEAR(1e6 - r.sim.units[0].hp, base, 1e-9);
    EXPECT_EQ(r.sim.units[1].hp, 1e6);
    EXPECT_NEAR(1e6 - r.sim.units[2].hp, 0.38 * base, 1e-9);
    EXPECT_EQ(r.placed().branch.cooldown, 0.14);
    tower_combat_phase(r.sim);  // hurts again, but draws no new secondary beam
    // After one locked tick, lock_t is 1/30, so the second burn is (1 + 0.5/30) times base. The
    // secondary's total is 0.38 × base × (1 + 1 + 0.5/30).
    EXPECT_NEAR(1e6 - r.sim.units[2].hp, 0.38 * base * (1 + (1 + 0.5 / 30)), 1e-6);
    EXPECT_EQ(count_events(r.sim, EventKind::BranchEffect), 1u);
  }
  {
    Range r;  // pulse: 30 to everyone within 1.0 of the target, then 8 s of rest
    r.tower(TowerKind::Beam, 3, 3, 1);
    r.enemy(UnitKind::Tank, -0.5);
    r.enemy(UnitKind::Tank, -0.5, 0.5);
    r.enemy(UnitKind::Tank, 2.0);
    tower_combat_phase(r.sim);
    EXPECT_NEAR(1e6 - r.sim.units[0].hp, base + 30, 1e-9);
    // The second tank stands 0.5 across from the target, inside the pulse, and takes only the 30.
    // The one at 2.0 stands 2.5 away and is untouched.
    EXPECT_NEAR(1e6 - r.sim.units[1].hp, 30, 1e-9);
    EXPECT_EQ(r.sim.units[2].hp, 1e6);
    EXPECT_EQ(r.placed().branch.cooldown, 8.0);
  }
  {
    // The 0.15 mark raises the same-tick burn to base × 1.15.
    Range r;  // marker: the mark lands before the burn, so the burn is raised by it
    r.tower(TowerKind::Beam, 3, 2, 1);
    r.enemy(UnitKind::Tank, 0);
    tower_combat_phase(r.sim);
    EXPECT_EQ(r.sim.units[0].effects.mark, 0.15);
    EXPECT_EQ(r.sim.units[0].effects.mark_time, 1.1);
    EXPECT_NEAR(1e6 - r.sim.units[0].hp, base * 1.15, 1e-9);
  }
}

// Each case sets a stale target of 99 and a cooldown of 0.5, then puts a Tank in reach. A tower
// that is unfinished, unpowered, or of a kind that does not shoot must fire nothing, drop the
// target and leave the cooldown as it was.
TEST(TowerFire, IdleTowers) {
  struct Case {
    const char* name;
    TowerKind kind;
    double build_left, power;
  } cases[] = {
      {"unfinished", TowerKind::Cannon, 1, 35},
      {"unpowered", TowerKind::Cannon, 0, 0},
      {"barracks", TowerKind::Barracks, 0, 35},
      {"bank", TowerKind::Bank, 0, 35},
  };
  for (const Case& c : cases) {
    Range r;
    Tower& t = r.tower(c.kind);
    t.build_left = c.build_left;
    t.power = c.power;
    t.target = 99;
    t.cd = 0.5f;
    r.enemy(UnitKind::Tank, 0);
    tower_combat_phase(r.sim);
    EXPECT_TRUE(r.sim.projectiles.empty()) << c.name;
    EXPECT_FALSE(r.placed().target) << c.name;
    EXPECT_EQ(r.placed().cd, 0.5f) << c.name;  // the cooldown waits too
  }
}

}  // namespace
}  // namespace pel::sim
