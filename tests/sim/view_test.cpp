/*
 * Checks SimView, the snapshot a Sim hands out through view(), and SimView::clone, which blends
 * two snapshots. Tests set Sim state directly, call view(), and compare counters, events,
 * projectiles, casts, unit poses and tower views against values worked out from the same state.
 * They include the fact that events are drained by the first call. The clone tests build two views
 * by hand and index the earlier one with ViewIndex::of. They then check blending at fractions 0,
 * 0.5 and 1, partners matched by id, rejection of mismatched partners, and wrap-around of headings
 * and swing phases.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace pel::sim {
namespace {

// A live unit at half health, so its pose health comes out 0.5; lateral and every other field keep
// their defaults.
Unit road_unit(std::uint32_t id, UnitKind kind, std::uint8_t side, double s) {
  Unit u;
  u.id = id;
  u.kind = kind;
  u.side = side;
  u.s = s;
  u.hp = 50;
  u.max_hp = 100;
  return u;
}

// A tower with a build time and power set; build_left keeps its default unless a test sets it.
Tower built_tower(std::uint8_t slot, std::uint8_t side, TowerKind kind) {
  Tower t;
  t.slot = slot;
  t.side = side;
  t.kind = kind;
  t.build_total = 2.5;
  t.power = 35;
  return t;
}

TEST(SimView, EventsAreHandedOutOnce) {
  Sim sim = Sim::create(3);
  sim.push_event(SimEvent::make(EventKind::TowerBuilt, 0));
  sim.push_event(SimEvent::make(EventKind::CatWoke, 0));
  // view() moves the pending events out in order, so a second view gets none and sim.events ends
  // empty.
  SimView first = sim.view();
  SimView second = sim.view();
  ASSERT_EQ(first.events.size(), 2u);
  EXPECT_EQ(first.events[1].kind(), EventKind::CatWoke);
  EXPECT_TRUE(second.events.empty());
  EXPECT_TRUE(sim.events.empty());
}

TEST(SimView, CopiesTheMatch) {
  Sim sim = Sim::create(3);
  // A negative countdown is reported as 0 in the view.
  sim.countdown = -0.5;
  sim.coins = {12, 34};
  sim.lives = {7, 9};
  Unit waiting = road_unit(5, UnitKind::Plane, 1, 0);
  // Two deployments wait for side 1 and none for side 0; the view reports these as the deploying
  // counts.
  sim.deployments = {waiting, road_unit(6, UnitKind::Tank, 1, 0)};
  SimView v = sim.view();
  EXPECT_EQ(v.countdown, 0.0f);
  EXPECT_EQ(v.coins, sim.coins);
  EXPECT_EQ(v.lives, sim.lives);
  EXPECT_EQ(v.sectors, sim.territory.sectors);
  EXPECT_EQ(v.deploying, (std::array<std::uint64_t, 2>{0, 2}));
  EXPECT_EQ(v.deployment_space, (std::array<std::uint64_t, 4>{20, 4, 19, 3}));
  EXPECT_EQ(v.income[0], sim.income(0));
  // The cat pose in the view must equal the one computed from the same units and path.
  EXPECT_EQ(v.cat, sim.cat.pose(sim.units, sim.path));
  ASSERT_TRUE(v.command_receipts);
  EXPECT_TRUE(v.command_receipts->empty());
}

TEST(SimView, ProjectilesAndCasts) {
  Sim sim = Sim::create(3);
  // flying goes from (0,0,1) to (10,0,1), so its direction is the unit vector (1,0,0). still
  // starts and ends at one point.
  Projectile flying;
  flying.id = 7;
  flying.from = {0, 0, 1};
  flying.to = {10, 0, 1};
  flying.pos = {1, 0, 1};
  flying.age = 0.1;
  flying.duration = 1;
  Projectile still = flying;
  still.id = 8;
  still.to = still.from;
  still.pos = still.from;
  sim.projectiles = {flying, still};
  SlingCast cast;
  cast.side = 1;
  cast.target = {2, 3, 0.5};
  cast.age = 2.7;
  sim.sling_casts = {cast};
  SimView v = sim.view();
  ASSERT_EQ(v.projectiles.size(), 2u);
  EXPECT_EQ(v.projectiles[0].pos, (std::array<float, 3>{1, 0, 1}));
  EXPECT_EQ(v.projectiles[0].dir, (std::array<float, 3>{1, 0, 0}));
  EXPECT_EQ(v.projectiles[0].age, 0.1f);
  // Nowhere to go: it points along +y.
  EXPECT_EQ(v.projectiles[1].dir, (std::array<float, 3>{0, 1, 0}));
  ASSERT_EQ(v.casts.size(), 1u);
  EXPECT_EQ(v.casts[0].target, (Vec2{2, 3}));
  EXPECT_EQ(v.casts[0].progress, 0.5f);
  EXPECT_EQ(v.casts[0].side, 1);
}

TEST(UnitPose, DrawnValues) {
  Sim sim = Sim::create(3);
  Unit a = road_unit(1, UnitKind::Car, 0, 10);
  Unit b = road_unit(2, UnitKind::Car, 1, 10);
  // gone stands past the end of the path with max_hp 0. Its progress is clamped to 1, and its
  // health is 0 even though hp is 10.
  Unit gone = road_unit(3, UnitKind::Tank, 0, sim.path.total + 5);
  gone.max_hp = 0;
  gone.hp = 10;
  sim.units = {a, b, gone};

  UnitView va = a.pose(sim), vb = b.pose(sim), vg = gone.pose(sim);
  Vec2 t = sim.path.sample(10).second;
  EXPECT_EQ(va.heading, static_cast<float>(std::atan2(t[1], t[0])));
  // Side 1 drives the road backwards, so its heading is the tangent's angle plus pi.
  EXPECT_EQ(vb.heading, static_cast<float>(std::atan2(t[1], t[0]) + M_PI));
  EXPECT_EQ(va.pos, a.position(sim.path));
  EXPECT_EQ(vg.progress, 1.0f);
  EXPECT_EQ(vg.health, 0.0f);
  EXPECT_EQ(va.health, 0.5f);
  // A unit that is not a guard reports guard level 1 and no slot.
  EXPECT_EQ(va.guard_level, 1);
  EXPECT_FALSE(va.guard_slot);
}

TEST(UnitPose, RiflemenFaceTheirTarget) {
  Sim sim = Sim::create(3);
  Unit squad = road_unit(1, UnitKind::Squad, 0, 10);
  Unit car = road_unit(2, UnitKind::Car, 0, 10);
  Unit enemy = road_unit(3, UnitKind::Tank, 1, 14);
  squad.attack_target = 3;
  car.attack_target = 3;
  sim.units = {squad, car, enemy};
  Vec2 from = squad.position(sim.path), to = enemy.position(sim.path);
  // A squad with a target faces straight at it rather than along the road.
  EXPECT_EQ(squad.pose(sim).heading, static_cast<float>(std::atan2(to[1] - from[1], to[0] - from[0])));
  // A car keeps to the road.
  Vec2 t = sim.path.sample(10).second;
  EXPECT_EQ(car.pose(sim).heading, static_cast<float>(std::atan2(t[1], t[0])));
}

TEST(UnitPose, RangerGuardPitch) {
  Sim sim = Sim::create(3);
  // The guard stands at the origin on branch path 2, facing pi / 2, with level 3 and slot 4.
  Unit guard = road_unit(1, UnitKind::Guard, 0, 0);
  guard.guard = GuardDuty{};
  guard.guard->pos = {0, 0};
  guard.guard->branch.path = 2;
  guard.guard->level = 3;
  guard.guard->slot = 4;
  guard.guard->facing = M_PI / 2;
  Unit plane = road_unit(2, UnitKind::Plane, 1, 0);
  sim.units = {guard, plane};
  guard.attack_target = 2;
  // Aim heights less the bow's 0.6 give the exact doubles the pitch uses.
  EXPECT_EQ(aim_height(UnitKind::Car) - 0.6, 0.33999999999999997);
  EXPECT_EQ(aim_height(UnitKind::Tank) - 0.6, 0.07000000000000006);
  EXPECT_EQ(aim_height(UnitKind::Squad) - 0.6, -0.039999999999999925);
  UnitView v = guard.pose(sim);
  Vec2 p = plane.position(sim.path);
  // d is the horizontal distance from the guard at the origin to the plane, rounded to float like
  // the pitch itself.
  float d = static_cast<float>(std::sqrt(p[0] * p[0] + p[1] * p[1]));
  EXPECT_EQ(v.guard_pitch, std::atan2(1.75f, d));
  // The heading follows the guard's own facing, not the direction of its target.
  EXPECT_EQ(v.heading, static_cast<float>(M_PI / 2));
  EXPECT_EQ(v.guard_level, 3);
  EXPECT_EQ(v.guard_slot, 4);
}

TEST(UnitPose, ShotOriginOfARanger) {
  Sim sim = Sim::create(3);
  Unit guard = road_unit(1, UnitKind::Guard, 0, 0);
  guard.guard = GuardDuty{};
  guard.guard->pos = {2, -3};
  guard.guard->branch.path = 2;
  guard.attacking = true;
  // shooter_pose carries the guard's path and post position over from its view.
  data::ShooterPose pose = shooter_pose(guard.pose(sim));
  EXPECT_EQ(pose.guard_path, 2);
  EXPECT_EQ(pose.pos, (Vec2{2, -3}));
  // A ranger shoots from its bow, any other guard from a fixed height.
  EXPECT_NE(data::unit_shot_origin(pose, 0.0f)[2], 0.7f);
  // On path 1 the origin is the guard's post at a fixed 0.7 up.
  pose.guard_path = 1;
  EXPECT_EQ(data::unit_shot_origin(pose, 0.0f), (data::Vec3f{2, -3, 0.7f}));
}

// The view finds targets by id as a single pose does, the first unit with
// the id winning: ids in order, out of order, repeated, missing, and spread
// too wide for a table.
TEST(SimView, TargetsFoundAsByScan) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> ids;
  };
  // The ids come in rising order, shuffled, repeated and far apart. The targets include ids
  // present only in some cases, and 77, which is never present.
  const std::vector<Case> cases{
      {"rising", {1, 2, 3, 4, 5, 6}},
      {"out of order", {7, 3, 9, 4, 1, 12}},
      {"repeated", {5, 8, 5, 8, 2, 2}},
      {"wide apart", {1, 4000000000u, 3, 4000000001u, 2, 7}},
  };
  const std::vector<std::uint32_t> targets{1, 2, 3, 5, 8, 9, 12, 4000000000u, 77};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = Sim::create(3);
    const UnitKind kinds[] = {UnitKind::Squad, UnitKind::Car, UnitKind::Sniper, UnitKind::Guard};
    for (std::size_t i = 0; i < c.ids.size(); ++i) {
      // Kinds cycle through squad, car, sniper and guard, sides alternate, and each unit stands 3
      // further along the path.
      Unit u = road_unit(c.ids[i], kinds[i % 4], static_cast<std::uint8_t>(i % 2), 5.0 + 3.0 * static_cast<double>(i));
      if (u.kind == UnitKind::Guard) {
        u.guard = GuardDuty{};
        u.guard->branch.path = 2;
        u.guard->pos = {1.0, 2.0 * static_cast<double>(i)};
      }
      // Each unit aims at the next listed target, wrapping around the list.
      u.attack_target = targets[i % targets.size()];
      sim.units.push_back(u);
    }
    // Side 0's slots from 0 upward get cannons, each aimed at one listed target, as far as the row
    // allows.
    for (std::size_t i = 0; i < targets.size() && i < SLOTS_PER_SIDE; ++i) {
      Tower t = built_tower(static_cast<std::uint8_t>(i), 0, TowerKind::Cannon);
      t.target = targets[i];
      sim.towers[0][i] = t;
    }
    // scanned is copied before view() runs. A pose computed on it must equal the view's entry for
    // that unit.
    Sim scanned = sim;
    SimView v = sim.view();
    ASSERT_EQ(v.units.size(), sim.units.size());
    for (std::size_t i = 0; i < sim.units.size(); ++i) EXPECT_EQ(v.units[i], sim.units[i].pose(scanned)) << i;
    ASSERT_EQ(v.towers.size(), targets.size());
    for (std::size_t i = 0; i < targets.size(); ++i) {
      const Unit* hit = nullptr;
      // The expected target is the first unit carrying the id, so repeated ids resolve as the view
      // is meant to.
      for (const Unit& u : sim.units)
        if (!hit && u.id == targets[i]) hit = &u;
      EXPECT_EQ(v.towers[i].aimed, hit ? 1u : 0u) << i;
      if (!hit) continue;
      // The aim is the angle from the tower's slot to the target's position, rounded to float.
      Vec2 at = sim.slots[0][i], p = hit->position(sim.path);
      EXPECT_EQ(v.towers[i].aim, static_cast<float>(std::atan2(p[1] - at[1], p[0] - at[0]))) << i;
    }
  }
}

TEST(TowerView, AimSupplyAndSlotOwners) {
  Sim sim = Sim::create(3);
  Tower cannon = built_tower(0, 0, TowerKind::Cannon);
  // build_left equals build_total, so build progress reads 0.
  cannon.build_left = 2.5;
  cannon.target = 9;  // not on the field
  Tower beam = built_tower(17, 1, TowerKind::Beam);
  beam.target = 1;
  sim.units = {road_unit(1, UnitKind::Car, 0, 30)};
  sim.towers[0][0] = cannon;
  sim.towers[1][1] = beam;
  // A campaign row may hold fewer slots.
  sim.slots[1].resize(5);
  for (Sector& sector : sim.territory.sectors) sector = Sector{1, 2, 1.0, false, true};
  SimView v = sim.view();
  ASSERT_EQ(v.towers.size(), 2u);
  EXPECT_EQ(v.towers[0].slot, 0);
  EXPECT_EQ(v.towers[0].aimed, 0u);
  EXPECT_EQ(v.towers[0].build, 0.0f);
  EXPECT_EQ(v.towers[0].power, 1.0f);
  EXPECT_EQ(v.towers[0].range, cannon.range());
  EXPECT_EQ(v.towers[1].aimed, 1u);
  Vec2 at = sim.slots[1][1], p = sim.units[0].position(sim.path);
  EXPECT_EQ(v.towers[1].aim, static_cast<float>(std::atan2(p[1] - at[1], p[0] - at[0])));
  // Side 1 holds the whole road.
  EXPECT_EQ(v.slot_owners[0][0], 1);
  // Side 0's cannon stands on ground side 1 holds, so it is not supplied; side 1's beam is.
  EXPECT_EQ(v.towers[0].supplied, 0);
  EXPECT_EQ(v.slot_owners[1][1], 1);
  EXPECT_EQ(v.towers[1].supplied, 1);
  // In side 1's row, trimmed to five slots, later slot indices report owner 2.
  EXPECT_EQ(v.slot_owners[1][5], 2);
  EXPECT_EQ(v.slot_owners[1][15], 2);
}

// A finished level-2 bank of rank 1 gives side 0 a bonus of 0.33. The unfinished bank at slot 1
// adds nothing, and side 1 has no banks.
TEST(SimView, BankBonus) {
  Sim sim = Sim::create(3);
  Tower bank = built_tower(0, 0, TowerKind::Bank);
  bank.build_left = 0;
  bank.level = 2;
  bank.branch.rank = 1;
  sim.towers[0][0] = bank;
  Tower unfinished = bank;
  unfinished.slot = 1;
  unfinished.build_left = 1;
  sim.towers[0][1] = unfinished;
  SimView v = sim.view();
  EXPECT_DOUBLE_EQ(v.bank_bonus[0], 0.3 + 0.03);
  EXPECT_EQ(v.bank_bonus[1], -0.0);
  // With six finished level-3 banks in slots 0 to 5, side 0's bonus reads 0.9.
  for (std::size_t i = 0; i < 6; ++i) {
    Tower b = bank;
    b.slot = static_cast<std::uint8_t>(i);
    b.level = 3;
    sim.towers[0][i] = b;
  }
  EXPECT_EQ(sim.view().bank_bonus[0], 0.9);
}

// Two views of one unit, one tower and one projectile.
struct BlendPair {
  SimView prev, cur;
  // cur lists a newcomer with id 8 before unit 4. Unit 4 sits at index 0 in prev and index 1 in
  // cur, so clone must pair by id. Its heading goes from 3.1 to -3.1, across the wrap at pi.
  BlendPair() {
    UnitView a;
    a.id = 4;
    a.pos = {1, 2};
    a.heading = 3.1f;
    a.anim = 1;
    UnitView b = a;
    b.pos = {3, 6};
    b.heading = -3.1f;
    b.anim = 2;
    prev.units = {a};
    UnitView newcomer;
    newcomer.id = 8;
    cur.units = {newcomer, b};
    // The tower at slot 3 aims from 1 to 2, and its flash drops from 1 to 0.
    TowerView t;
    t.slot = 3;
    t.aimed = 1;
    t.aim = 1;
    t.flash = 1;
    TowerView t2 = t;
    t2.aim = 2;
    t2.flash = 0;
    prev.towers = {t};
    cur.towers = {t2};
    ProjectileView p;
    p.id = 2;
    p.pos = {0, 0, 0};
    ProjectileView p2 = p;
    p2.pos = {2, 4, 8};
    p2.age = 1;
    prev.projectiles = {p};
    cur.projectiles = {p2};
    prev.tick = 10;
    cur.tick = 11;
  }
};

TEST(SimViewClone, EndsReturnTheTwoViews) {
  BlendPair v;
  // The index is built from prev, the view whose entries are looked up as partners.
  ViewIndex index = ViewIndex::of(v.prev);
  // At fraction 0 the blended fields equal prev's, while the unpartnered newcomer and the tick
  // come from cur.
  SimView at0 = SimView::clone(v.prev, v.cur, 0.0f, index);
  EXPECT_EQ(at0.units[1].pos, v.prev.units[0].pos);
  EXPECT_EQ(at0.units[1].heading, v.prev.units[0].heading);
  EXPECT_EQ(at0.units[1].anim, 1.0f);
  EXPECT_EQ(at0.units[0], v.cur.units[0]);  // no partner
  EXPECT_EQ(at0.towers[0].aim, 1.0f);
  EXPECT_EQ(at0.towers[0].flash, 1.0f);
  EXPECT_EQ(at0.projectiles[0].pos, v.prev.projectiles[0].pos);
  EXPECT_EQ(at0.tick, 11u);

  SimView at1 = SimView::clone(v.prev, v.cur, 1.0f, index);
  EXPECT_EQ(at1.units[1].pos, v.cur.units[1].pos);
  // At fraction 1 the heading is checked only modulo 2 pi, since the blend may leave it a full
  // turn off.
  EXPECT_NEAR(std::remainder(at1.units[1].heading - v.cur.units[1].heading, 2 * M_PI), 0.0, 1e-6);
  EXPECT_FLOAT_EQ(at1.towers[0].aim, 2.0f);
  EXPECT_EQ(at1.towers[0].flash, 0.0f);
  EXPECT_EQ(at1.projectiles[0].pos, v.cur.projectiles[0].pos);
}

TEST(SimViewClone, HeadingTurnsTheShortWay) {
  BlendPair v;
  SimView half = SimView::clone(v.prev, v.cur, 0.5f, ViewIndex::of(v.prev));
  // From 3.1 to -3.1 passes through pi, not through 0.
  EXPECT_NEAR(std::fabs(half.units[1].heading), M_PI, 1e-5);
  // The position is halfway from (1,2) to (3,6).
  EXPECT_EQ(half.units[1].pos, (Vec2{2, 4}));
}

TEST(SimViewClone, PartnersMustMatch) {
  BlendPair v;
  // A tower that changed hands is not blended.
  v.cur.towers[0].side = 1;
  // A stale index: wrong positions, positions past the end, foreign ids.
  ViewIndex stale;
  // The stale index maps id 8 to position 0, where prev holds id 4, and id 4 to position 7, past
  // prev's end. It sends projectile 2 to 99 and tower slot 3 to its real position, which the side
  // change still rejects.
  stale.units = {{8, 0}, {4, 7}};
  stale.projectiles = {{2, 99}};
  stale.towers = {{3, 0}};
  SimView out = SimView::clone(v.prev, v.cur, 0.5f, stale);
  // With every partner rejected, each list comes out exactly as in cur.
  EXPECT_EQ(out.units, v.cur.units);
  EXPECT_EQ(out.projectiles, v.cur.projectiles);
  EXPECT_EQ(out.towers, v.cur.towers);
  // An empty index means no partners at all.
  SimView none = SimView::clone(v.prev, v.cur, 0.5f, ViewIndex{});
  EXPECT_EQ(none.units, v.cur.units);
}

TEST(SimViewClone, RecoilMeleeAndCasts) {
  SimView prev, cur;
  UnitView a;
  a.id = 1;
  a.recoil = 0.5f;
  a.melee = true;
  a.melee_phase = 0.75f;
  UnitView b = a;
  b.recoil = 1.0f;  // a fresh kick
  b.melee_phase = 0.25f;
  prev.units = {a};
  cur.units = {b};
  prev.casts = {CastView{{0, 0}, 0.2f, 1}};
  cur.casts = {CastView{{0, 0}, 0.4f, 1}, CastView{{0, 0}, 0.0f, 0}};
  // Here prev has one unit with id 1, so the index pairs it with cur's unit 1.
  SimView out = SimView::clone(prev, cur, 0.5f, ViewIndex::of(prev));
  // Recoil is not blended down: cur's fresh kick of 1.0 stands.
  EXPECT_EQ(out.units[0].recoil, 1.0f);
  // The swing wraps forward from 0.75 to 0.25 through 1.
  EXPECT_EQ(out.units[0].melee_phase, 0.0f);
  // The first cast blends from 0.2 to 0.4, giving 0.3 at the half. The second has no counterpart
  // in prev and keeps 0.
  EXPECT_FLOAT_EQ(out.casts[0].progress, 0.3f);
  EXPECT_EQ(out.casts[1].progress, 0.0f);
}

}  // namespace
}  // namespace pel::sim
