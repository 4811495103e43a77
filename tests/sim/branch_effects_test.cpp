/*
 * Tests the specialised-shot landing effects and the per-tick effect phases: paint puddles, ink
 * burns, effect timers, guard shields, shield bubbles, medic heals, ricochets and confetti. Each
 * test builds a playing Sim from the fixtures and places units and towers by road distance. It
 * then either hands projectile_landing_effect a hand-made landed shot with the ids it struck, or
 * runs branch_cooldown_phase and effects_phase for some ticks. Finally it checks unit fields,
 * sim.fields, sim.projectiles and events. The assertions imply that TICK_SECONDS is a thirtieth of
 * a second, that a tank starts at 630 hp, a squad at 45 and a plane at 105.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "sim/sim.hpp"
#include "sim/tick/branch_effects.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::add_tower;
using fixtures::add_unit;
using fixtures::count_events;
using fixtures::playing_sim;
using fixtures::unit_by_id;

// A specialised shot of side 0 that has just landed at `at`.
Projectile landed_shot(std::uint8_t effect, std::uint8_t rank, std::uint8_t source, Vec3 at, double damage = 20,
                       double radius = 0) {
  // pos and to are both the landing point, so the shot already stands at its destination.
  Projectile p;
  p.side = 0;
  p.pos = at;
  p.to = at;
  p.damage = damage;
  p.radius = radius;
  // As the Ricochet test shows, the fourth field counts the bounces left and the fifth lists the
  // visited ids; both start at nothing here.
  p.branch = BranchShot{effect, rank, source, 0, {}};
  return p;
}

// The road position at distance s, lifted to the given height; 0.5 is the default height.
Vec3 road_point(const Sim& sim, double s, double height = 0.5) {
  Vec2 p = sim.path.sample(s).first;
  return {p[0], p[1], height};
}

// One tick of the two phases branch towers use, with cooldowns run first; the Bubbles and Medics
// tests count ticks through this pair.
void tick_effects(Sim& sim) {
  branch_cooldown_phase(sim);
  effects_phase(sim);
}

TEST(Paint, PuddlesPerTowerAndPerMatchAreCapped) {
  Sim sim = playing_sim();
  // Tower 3 paints three times: its first puddle goes, tower 4's stays.
  projectile_landing_effect(sim, landed_shot(6, 1, 3, road_point(sim, 10)), {});
  projectile_landing_effect(sim, landed_shot(6, 1, 4, road_point(sim, 11)), {});
  projectile_landing_effect(sim, landed_shot(6, 2, 3, road_point(sim, 12)), {});
  projectile_landing_effect(sim, landed_shot(6, 3, 3, road_point(sim, 13)), {});
  // Left in landing order are tower 4's puddle and tower 3's second and third, so one tower keeps
  // at most two puddles.
  ASSERT_EQ(sim.fields.size(), 3u);
  EXPECT_EQ(sim.fields[0].source, 4);
  EXPECT_EQ(sim.fields[1].pos, (Vec2{road_point(sim, 12)[0], road_point(sim, 12)[1]}));
  // The rank-3 puddle's figures; left equals total when the puddle is made.
  const PaintField& last = sim.fields[2];
  EXPECT_EQ(last.side, 0);
  EXPECT_EQ(last.source, 3);
  EXPECT_EQ(last.radius, 1.15);
  EXPECT_EQ(last.slow, 0.4);
  EXPECT_EQ(last.damage, 4.0);
  EXPECT_EQ(last.left, 5.0);
  EXPECT_EQ(last.total, 5.0);

  // 32 puddles from 16 towers fill the match; the 33rd removes the oldest.
  sim.fields.clear();
  // k / 2 gives each of 16 sources exactly two puddles, so the per-tower cap never fires; the
  // puddles lie at s = 5, 5.5, …, 20.5.
  for (std::uint8_t k = 0; k < 32; ++k)
    projectile_landing_effect(sim, landed_shot(6, 1, k / 2, road_point(sim, 5 + k * 0.5)), {});
  ASSERT_EQ(sim.fields.size(), 32u);
  projectile_landing_effect(sim, landed_shot(6, 1, 20, road_point(sim, 30)), {});
  ASSERT_EQ(sim.fields.size(), 32u);
  // The oldest puddle, at s = 5, was dropped, so the front is now the one at s = 5.5.
  EXPECT_EQ(sim.fields.front().pos[1], road_point(sim, 5.5)[1]);
  EXPECT_EQ(sim.fields.back().source, 20);
}

TEST(Paint, StrongestPuddleCountsWithoutAddingUp) {
  Sim sim = playing_sim();
  add_unit(sim, 1, UnitKind::Tank, 20);
  add_unit(sim, 1, UnitKind::Plane, 20);
  add_unit(sim, 0, UnitKind::Tank, 20);
  const Unit& u = sim.units[0];
  const Unit& plane = sim.units[1];
  const Unit& own = sim.units[2];
  Vec2 at = u.position(sim.path);
  // The fields are side, source, position, radius, slow, damage per second, time left and total
  // time. Two puddles cover the tank; the third lies 5 away with radius 1, out of reach.
  sim.fields.push_back(PaintField{0, 1, at, 1.0, 0.25, 4.0, 3.0, 3.0});
  sim.fields.push_back(PaintField{0, 2, at, 1.0, 0.4, 2.0, 3.0, 3.0});
  sim.fields.push_back(PaintField{0, 3, {at[0] + 5, at[1]}, 1.0, 0.9, 9.0, 3.0, 3.0});
  effects_phase(sim);
  // Slow and damage each take the largest value over the covering puddles: 0.4 from one and 4 from
  // the other, not the sums 0.65 and 6.
  EXPECT_EQ(u.slow_amt, 0.4);
  EXPECT_EQ(u.slow_t, 0.2);
  EXPECT_DOUBLE_EQ(u.hp, 630 - 4.0 * TICK_SECONDS);
  // Aircraft fly over the paint, and a side's own paint leaves it alone.
  EXPECT_EQ(plane.slow_amt, 0.0);
  EXPECT_EQ(plane.hp, 105.0);
  EXPECT_EQ(own.slow_amt, 0.0);
  // Every puddle loses one tick of life per phase, whether or not it touched anyone.
  for (const PaintField& f : sim.fields) EXPECT_DOUBLE_EQ(f.left, 3.0 - TICK_SECONDS);
}

TEST(Paint, PuddleDriesUp) {
  Sim sim = playing_sim();
  sim.fields.push_back(PaintField{0, 1, {0, 0}, 1.0, 0.25, 2.0, 3.0, 3.0});
  int ticks = 0;
  while (!sim.fields.empty() && ticks < 200) {
    effects_phase(sim);
    ++ticks;
  }
  // Three seconds at 30 ticks a second: the puddle is gone after the 90th phase.
  EXPECT_EQ(ticks, 90);
}

TEST(Ink, StrongerInkTakesOverWeakerWaits) {
  struct Case {
    const char* name;
    double dot, dot_time;  // before
    std::uint8_t rank;     // 7 / 10 / 14 per second for 2.5 / 3 / 3.5 s
    double dot_after, dot_time_after;
  };
  const Case cases[] = {
      {"clean unit", 0, 0, 1, 7, 2.5},
      {"stronger replaces at once", 7, 2.0, 2, 10, 3.0},
      {"weaker waits while stronger runs", 14, 1.0, 1, 14, 1.0},
      {"weaker after stronger ran out", 14, 0, 1, 7, 2.5},
      {"equal never shortens", 10, 3.2, 2, 10, 3.2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = playing_sim();
    Unit& u = add_unit(sim, 1, UnitKind::Car, 20);
    u.effects.dot = c.dot;
    u.effects.dot_time = c.dot_time;
    std::uint32_t id = u.id;
    // The shot strikes only the unit whose id is passed.
    projectile_landing_effect(sim, landed_shot(5, c.rank, 2, road_point(sim, 20)), {id});
    const Unit& after = *unit_by_id(sim, id);
    EXPECT_EQ(after.effects.dot, c.dot_after);
    EXPECT_EQ(after.effects.dot_time, c.dot_time_after);
    // Ink is set full in every case, even when the new burn has to wait.
    EXPECT_EQ(after.ink, 1.0f);
  }
}

TEST(EffectTimers, RunDownAndBurn) {
  Sim sim = playing_sim();
  Unit& u = add_unit(sim, 1, UnitKind::Tank, 20);
  u.effects.shield = 30;
  // 0.02 s is less than one tick, so the shield runs out in this phase and its points go with it.
  u.effects.shield_time = 0.02;
  u.effects.mark = 0.3;
  u.effects.mark_time = 1.0;
  u.effects.dot = 10;
  u.effects.dot_time = 0.01;
  u.effects.frozen = 0.5;
  u.effects.hit_age = 3;
  effects_phase(sim);
  EXPECT_EQ(u.effects.shield, 0.0);
  EXPECT_EQ(u.effects.shield_time, 0.0);
  EXPECT_DOUBLE_EQ(u.effects.mark_time, 1.0 - TICK_SECONDS);
  // The last bit of ink burns only for the time it had left, raised by the mark.
  EXPECT_DOUBLE_EQ(u.hp, 630 - 0.01 * 10 * 1.3);
  EXPECT_EQ(u.effects.dot, 0.0);
  EXPECT_EQ(u.effects.dot_time, 0.0);
  EXPECT_DOUBLE_EQ(u.effects.frozen, 0.5 - TICK_SECONDS);
  EXPECT_EQ(u.effects.hit_age, 0.0);  // the burn was a hit
}

TEST(Sentinels, ShieldReturnsOnlyAfterTimeOutOfTheFight) {
  Sim sim = playing_sim();
  Unit& g = add_unit(sim, 0, UnitKind::Guard, 5);
  g.guard = GuardDuty{BranchState{1, 1, 0, 0}, 0, 0, 1, g.position(sim.path), 0};
  g.max_hp = g.hp = 500;
  g.effects.hit_age = 0;
  // Hit every tick for 10 s: the shield never comes back.
  for (int i = 0; i < 300; ++i) {
    effects_phase(sim);
    damage_unit(g, 1);
  }
  EXPECT_EQ(g.effects.guard_shield, 0.0);
  // Left alone, the rank-1 shield of 25 is back 6 s after the last hit.
  int ticks = 0;
  while (g.effects.guard_shield == 0 && ticks < 400) {
    effects_phase(sim);
    ++ticks;
  }
  // 180 ticks is 6 s at 30 ticks a second.
  EXPECT_EQ(ticks, 180);
  EXPECT_EQ(g.effects.guard_shield, 25.0);
}

TEST(Bubbles, ShieldTheWeakestFriendsOrLookAgainSoon) {
  Sim sim = playing_sim();
  Tower& t = add_tower(sim, 0, TowerKind::Glue, 0, 3);
  t.branch = BranchState{3, 1, 0, 0};
  Vec2 slot = sim.slots[0][0];
  // The friendly squads are put at the slot's road distance, which places them near the tower.
  double s = sim.path.project(slot[0], slot[1]).first;

  // Nobody near: the tower looks again after 0.2 s, that is 6 ticks.
  tick_effects(sim);
  // With no one to shield, the cooldown is set to the short 0.2 s retry instead of the full 5 s.
  EXPECT_DOUBLE_EQ(t.branch.cooldown, 0.2);
  std::vector<std::uint32_t> ids;
  for (double hp : {40.0, 10.0, 30.0, 20.0, 45.0}) {
    Unit& u = add_unit(sim, 0, UnitKind::Squad, s);
    u.hp = hp;
    ids.push_back(u.id);
  }
  // The enemy is the most hurt unit of all, yet bubbles go only to the tower's own side.
  Unit& enemy = add_unit(sim, 1, UnitKind::Squad, s);
  enemy.hp = 1;
  int ticks = 0;
  while (count_events(sim, EventKind::BranchEffect) == 0 && ticks < 20) {
    tick_effects(sim);
    ++ticks;
  }
  // Six ticks is the 0.2 s retry running out at 30 ticks a second.
  EXPECT_EQ(ticks, 6);
  // Rank 1: three friends, the most hurt first, 18 points for 5 s.
  std::vector<std::uint32_t> shielded;
  for (const Unit& u : sim.units)
    if (u.effects.shield > 0) shielded.push_back(u.id);
  // The lowest hp are 10, 20 and 30, which are ids[1], ids[3] and ids[2]; shielded is gathered in
  // unit order, hence ids[1], ids[2], ids[3].
  EXPECT_EQ(shielded, (std::vector<std::uint32_t>{ids[1], ids[2], ids[3]}));
  const Unit& first = *unit_by_id(sim, ids[1]);
  EXPECT_EQ(first.effects.shield, 18.0);
  EXPECT_EQ(first.effects.shield_time, 5.0);
  // A shielded unit is also locked for 4 s.
  EXPECT_EQ(first.effects.shield_lock, 4.0);
  EXPECT_EQ(count_events(sim, EventKind::BranchEffect), 3u);
  EXPECT_EQ(sim.events.front().side(), 9);
  EXPECT_EQ(t.branch.cooldown, 5.0);
}

TEST(Medics, HealTheMostHurtNearTheRallyPointWhileAGuardLives) {
  Sim sim = playing_sim();
  Tower& t = add_tower(sim, 0, TowerKind::Barracks, 2, 3);
  t.branch = BranchState{3, 2, 0, 0};
  t.rally = sim.path.sample(12).first;
  Unit& guard = add_unit(sim, 0, UnitKind::Guard, 12);
  guard.guard = GuardDuty{t.branch, t.slot, 0, 3, {40, 40}, 0};  // far from the rally point
  guard.hp = 10;
  guard.max_hp = 300;
  const std::uint32_t guard_id = guard.id;
  std::vector<std::uint32_t> ids;
  // With the lock, the guard out of reach and the unhurt 45, the candidates are 44, 5, 25 and 30,
  // and the three most hurt are 5, 25 and 30.
  for (double hp : {44.0, 5.0, 45.0, 25.0, 30.0}) {
    Unit& u = add_unit(sim, 0, UnitKind::Squad, 12);
    u.hp = hp;
    ids.push_back(u.id);
  }
  Unit& locked = add_unit(sim, 0, UnitKind::Squad, 12);
  locked.hp = 1;
  locked.effects.heal_lock = 1;
  const std::uint32_t locked_id = locked.id;

  tick_effects(sim);
  // Rank 2: three of them, 14 points each, the full one is not wounded.
  EXPECT_EQ(unit_by_id(sim, ids[1])->hp, 19.0);
  EXPECT_EQ(unit_by_id(sim, ids[3])->hp, 39.0);
  EXPECT_EQ(unit_by_id(sim, ids[4])->hp, 44.0);
  EXPECT_EQ(unit_by_id(sim, ids[0])->hp, 44.0);
  EXPECT_EQ(unit_by_id(sim, ids[2])->hp, 45.0);
  // The locked squad is skipped even though it is the most hurt.
  EXPECT_EQ(unit_by_id(sim, locked_id)->hp, 1.0);
  EXPECT_EQ(unit_by_id(sim, guard_id)->hp, 10.0);  // out of reach
  // A healed unit is locked for 3 s and the tower cools down for 4.5 s.
  EXPECT_EQ(unit_by_id(sim, ids[1])->effects.heal_lock, 3.0);
  EXPECT_EQ(t.branch.cooldown, 4.5);

  // Without a live guard the post heals nobody.
  unit_by_id(sim, guard_id)->hp = 0;
  t.branch.cooldown = 0;
  // The unhealed 44-hp squad is the candidate left without a lock; it stays at 44 because the
  // guard is dead.
  unit_by_id(sim, ids[0])->effects.heal_lock = 0;
  tick_effects(sim);
  EXPECT_EQ(unit_by_id(sim, ids[0])->hp, 44.0);
}

TEST(Ricochet, BouncesToTheNearestUnvisitedEnemy) {
  Sim sim = playing_sim();
  std::uint32_t ia = add_unit(sim, 1, UnitKind::Squad, 20).id;
  std::uint32_t ib = add_unit(sim, 1, UnitKind::Squad, 21).id;
  std::uint32_t ic = add_unit(sim, 1, UnitKind::Squad, 21.5).id;
  add_unit(sim, 1, UnitKind::Squad, 30);
  // Rank 3, effect 1, 30 damage, landing at the first enemy with three bounces left.
  Projectile p = landed_shot(1, 3, 7, road_point(sim, 20, 0.56), 30);
  p.branch.remaining = 3;
  projectile_landing_effect(sim, p, {ia});
  ASSERT_EQ(sim.projectiles.size(), 1u);
  const Projectile& bounce = sim.projectiles.back();
  EXPECT_EQ(bounce.kind, ProjectileKind::Pellet);
  // ib at distance 1 is nearer than ic at 1.5; the bounce keeps 0.64 of the damage, has no splash,
  // and starts from the landing point.
  EXPECT_EQ(bounce.target, ib);
  EXPECT_DOUBLE_EQ(bounce.damage, 30 * 0.64);
  EXPECT_EQ(bounce.radius, 0.0);
  EXPECT_EQ(bounce.from, p.pos);
  // One bounce is spent and the struck unit enters the first free visited slot.
  EXPECT_EQ(bounce.branch, (BranchShot{1, 3, 7, 2, {ia, 0, 0, 0}}));

  struct Case {
    const char* name;
    std::array<std::uint32_t, 4> visited;
    std::uint8_t remaining;
    std::optional<std::uint32_t> target;
  };
  const Case cases[] = {
      {"visited units are skipped", {ib, 0, 0, 0}, 2, ic},
      {"the last bounce launches nothing", {0, 0, 0, 0}, 0, std::nullopt},
      // With the list full the unit just struck is no longer remembered.
      {"a full list forgets", {90, 91, 92, 93}, 1, ia},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    sim.projectiles.clear();
    Projectile q = p;
    q.branch.visited = k.visited;
    q.branch.remaining = k.remaining;
    projectile_landing_effect(sim, q, {ia});
    if (!k.target) {
      EXPECT_TRUE(sim.projectiles.empty());
      continue;
    }
    ASSERT_EQ(sim.projectiles.size(), 1u);
    EXPECT_EQ(sim.projectiles.back().target, k.target);
  }
  // Nothing hit, nothing bounces.
  sim.projectiles.clear();
  // With no struck id, no bounce is launched even though bounces remain.
  projectile_landing_effect(sim, p, {});
  EXPECT_TRUE(sim.projectiles.empty());
}

TEST(Confetti, ReachesTheNearestEnemiesBeyondTheBlast) {
  Sim sim = playing_sim();
  Vec3 at = road_point(sim, 20, 0.56);
  std::vector<std::uint32_t> ids;
  // Enemies lie at 0, 0.5, 1.2, 1.0, 1.7 and 4.0 road units from the blast; the friendly squad is
  // 0.6 away.
  for (double s : {20.0, 20.5, 21.2, 19.0, 21.7, 24.0}) ids.push_back(add_unit(sim, 1, UnitKind::Squad, s).id);
  std::uint32_t friendly = add_unit(sim, 0, UnitKind::Squad, 20.6).id;
  // Rank 1 splash of radius 0.4 hit the first unit; two more within 2.2 take 0.38 of the damage.
  projectile_landing_effect(sim, landed_shot(4, 1, 1, at, 20, 0.4), {ids[0]});
  auto hp = [&](std::size_t k) { return unit_by_id(sim, ids[k])->hp; };
  // The struck unit keeps its hp because this call applies only the extra effect. Only the two
  // nearest others take the share: 20.5 at 0.5 and 19.0 at 1.0. 21.2 at 1.2 is passed over.
  EXPECT_EQ(hp(0), 45.0);
  EXPECT_DOUBLE_EQ(hp(1), 45 - 0.38 * 20);
  EXPECT_EQ(hp(2), 45.0);
  EXPECT_DOUBLE_EQ(hp(3), 45 - 0.38 * 20);
  EXPECT_EQ(hp(5), 45.0);
  EXPECT_EQ(unit_by_id(sim, friendly)->hp, 45.0);
  // One event for each confetti hit.
  EXPECT_EQ(count_events(sim, EventKind::BranchEffect), 2u);
}

TEST(LandingEffects, UnknownOrAbsentBranchDoesNothing) {
  for (std::uint8_t effect : std::array<std::uint8_t, 4>{0, 2, 19, 200}) {
    Sim sim = playing_sim();
    std::uint32_t id = add_unit(sim, 1, UnitKind::Squad, 20).id;
    Sim before = sim;
    projectile_landing_effect(sim, landed_shot(effect, 1, 1, road_point(sim, 20)), {id});
    // Comparing the whole Sim with its copy shows that nothing, not even an event, changed.
    EXPECT_EQ(sim, before) << int{effect};
  }
}

}  // namespace
}  // namespace pel::sim
