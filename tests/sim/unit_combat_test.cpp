/*
 * Tests unit-against-unit combat: target choice in plan_unit_combat, melee timing, ranged and
 * rocket shots, damage_unit's order of mark and shields, and the surely_beyond pre-check on
 * distances. combat_tick runs the combat steps without movement, so units stay where add_unit put
 * them, at a road distance and lateral offset. The shooter is usually the side-0 unit at index 0,
 * and plan.turns is indexed like sim.units.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <vector>

#include "sim/geometry/float_key.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/unit_combat.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::add_unit;
using fixtures::playing_sim;

// The combat half of a tick without movement: choose, settle, fire.
void combat_tick(Sim& sim) {
  // The plan is made before any unit settles, so every choice sees the positions of the same
  // moment. MeleeOnlyUpClose shows that the plan already queues ranged shots in
  // sim.unit_shot_queue.
  UnitCombatPlan plan = plan_unit_combat(sim);
  for (std::size_t i = 0; i < sim.units.size(); ++i) settle_unit_combat(sim, plan, i);
  // Turns the queued shots into projectiles, once every unit has settled.
  unit_shots_phase(sim);
}

// The shooter and its enemies all stand at s = 20, so distance is set only by the lateral offset.
// chosen indexes the enemies list, and -1 means the shooter must not engage.
TEST(UnitTargets, ChoiceByClassAndDistance) {
  struct Case {
    const char* name;
    UnitKind shooter;
    std::vector<std::pair<UnitKind, double>> enemies;  // kind, lateral offset
    int chosen;                                        // index among the enemies, -1 for none
  } cases[] = {
      {"nearest ground", UnitKind::Car, {{UnitKind::Squad, 2.0}, {UnitKind::Squad, 1.0}}, 1},
      {"equal distance: earlier in the list", UnitKind::Car, {{UnitKind::Squad, 1.0}, {UnitKind::Squad, 1.0}}, 0},
      {"ground units skip planes", UnitKind::Car, {{UnitKind::Plane, 0.5}, {UnitKind::Tank, 2.0}}, 1},
      {"anti-air skips ground", UnitKind::AntiAir, {{UnitKind::Tank, 0.5}, {UnitKind::Plane, 3.0}}, 1},
      {"anti-air with only ground", UnitKind::AntiAir, {{UnitKind::Tank, 0.5}}, -1},
      {"helicopter takes ground", UnitKind::Helicopter, {{UnitKind::Tank, 1.0}, {UnitKind::Plane, 2.0}}, 0},
      {"helicopter takes air", UnitKind::Helicopter, {{UnitKind::Tank, 2.0}, {UnitKind::Plane, 1.0}}, 1},
      {"plane never aims", UnitKind::Plane, {{UnitKind::Plane, 0.5}, {UnitKind::Car, 0.5}}, -1},
      {"out of reach", UnitKind::Squad, {{UnitKind::Car, 3.3}}, -1},
  };
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    add_unit(sim, 0, c.shooter, 20);
    std::vector<std::uint32_t> ids;
    // Targets are compared by unit id, because plan turns name targets by id and not by index.
    for (auto [kind, lateral] : c.enemies) ids.push_back(add_unit(sim, 1, kind, 20, lateral).id);
    UnitCombatPlan plan = plan_unit_combat(sim);
    const UnitCombatTurn& turn = plan.turns[0];
    if (c.chosen < 0) {
      EXPECT_FALSE(turn.engaged) << c.name;
      EXPECT_FALSE(turn.target) << c.name;
    } else {
      EXPECT_TRUE(turn.engaged) << c.name;
      EXPECT_EQ(turn.target, ids[c.chosen]) << c.name;
    }
  }
}

// Crowds on a stretch of road with many equal distances: every shooter's
// target must be the one a scan over all units picks (smallest squared
// distance in total order, the earlier unit on a tie), when within reach.
TEST(UnitTargets, CrowdsPickAsAFullScanDoes) {
  // NaN is written into unit 3's avoid offset. aim_point then depends on it, and the reference
  // scan below must still agree with the plan.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::uint64_t seed;
    int units;
    double spread;    // road distance the crowd covers
    double odd_avoid; // separation offset of unit 3, NaN to leave the sorted search
  } cases[] = {
      {"dense", 1, 60, 4.0, 0.0},
      {"sparse", 2, 40, 30.0, 0.0},
      {"stacked", 3, 80, 0.5, 0.0},
      {"one point not a number", 4, 40, 6.0, nan},
  };
  const UnitKind kinds[] = {UnitKind::Car,    UnitKind::Tank,    UnitKind::Squad,      UnitKind::Plane,
                            UnitKind::Sniper, UnitKind::AntiAir, UnitKind::Helicopter, UnitKind::Squad};
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    std::uint64_t state = c.seed;
    // A linear congruential step on a 64-bit state seeded per case. It keeps the high bits and
    // takes them modulo m, so every run builds the same crowd.
    auto next = [&](std::uint64_t m) {
      state = state * 6364136223846793005ULL + 1442695040888963407ULL;
      return (state >> 33) % m;
    };
    for (int i = 0; i < c.units; ++i) {
      // Few distinct spots along and across the road, so distances repeat.
      double s = 20 + c.spread * static_cast<double>(next(16)) / 16;
      // Five lateral spots, from -0.3 to 0.3 in steps of 0.15, and sixteen road spots, so many
      // pairs lie at equal distances.
      double lateral = 0.15 * (static_cast<double>(next(5)) - 2);
      Unit& u = add_unit(sim, static_cast<std::uint8_t>(next(2)), kinds[next(8)], s, lateral);
      if (i == 3) u.avoid = {c.odd_avoid, 0.0};
    }
    // A unit at 0 hp is skipped as a target by the reference scan. It is also expected not to
    // engage, since engaged needs hp above 0.
    sim.units[5].hp = 0;  // the dead are no targets
    std::vector<Vec2> aim;
    // Aim points are taken once, before planning, and both the reference scan and the plan measure
    // between these points.
    for (const Unit& u : sim.units) aim.push_back(aim_point(sim.path, u));
    UnitCombatPlan plan = plan_unit_combat(sim);
    for (std::size_t ui = 0; ui < sim.units.size(); ++ui) {
      const Unit& u = sim.units[ui];
      std::optional<std::size_t> best;
      double best_d2 = 0;
      for (std::size_t ci = 0; ci < sim.units.size(); ++ci) {
        const Unit& t = sim.units[ci];
        if (t.side == u.side || !(t.hp > 0)) continue;
        bool flies = data::flies(t.kind);
        // Anti-air takes only flying targets. A Helicopter takes any target. Every other kind
        // takes only ground targets.
        if (u.kind == UnitKind::AntiAir ? !flies : (u.kind != UnitKind::Helicopter && flies)) continue;
        double dx = aim[ci][0] - aim[ui][0];
        double dy = aim[ci][1] - aim[ui][1];
        double d2 = dx * dx + dy * dy;
        // total_less gives every double, NaN included, a place in one order. A strict comparison
        // keeps the earlier unit on a tie.
        if (!best || total_less(d2, best_d2)) {
          best = ci;
          best_d2 = d2;
        }
      }
      // A unit engages only if it is alive, does damage, and its nearest allowed target lies
      // within its range. A nearest target out of reach means no engagement, even if another unit
      // is nearer in some other class.
      bool engaged = u.hp > 0 && unit_spec(u.kind).damage > 0 && best &&
                     std::sqrt(best_d2) <= unit_spec(u.kind).range;
      const UnitCombatTurn& turn = plan.turns[ui];
      EXPECT_EQ(turn.engaged, engaged) << c.name << " unit " << ui;
      if (engaged) {
        EXPECT_EQ(turn.target, sim.units[*best].id) << c.name << " unit " << ui;
      }
    }
  }
}

TEST(UnitTargets, MeleeOnlyUpClose) {
  struct Case {
    double lateral;
    bool melee;
    std::size_t shots;
  } cases[] = {{0.5, true, 0}, {0.83, true, 0}, {0.9, false, 1}};
  // Melee holds at lateral 0.5 and 0.83 and ends by 0.9. Out of melee, the same squad queues one
  // ranged shot during planning.
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    add_unit(sim, 0, UnitKind::Squad, 20);
    add_unit(sim, 1, UnitKind::Squad, 20, c.lateral);
    UnitCombatPlan plan = plan_unit_combat(sim);
    EXPECT_EQ(plan.turns[0].melee, c.melee) << c.lateral;
    std::size_t shots = 0;
    for (const QueuedUnitShot& q : sim.unit_shot_queue) shots += q.shooter == 0 ? 1 : 0;
    EXPECT_EQ(shots, c.shots) << c.lateral;
  }
}

TEST(UnitTargets, FrozenUnitWaitsButItsCooldownRuns) {
  Sim sim = playing_sim();
  for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
    Unit& car = add_unit(sim, side, UnitKind::Car, 20 + side);
    car.effects.frozen = 1;
    // Both cars are frozen with a cooldown of 0.1. Neither attacks or keeps a target, yet each
    // cooldown still drops by one tick.
    car.attack_cd = 0.1;
  }
  combat_tick(sim);
  for (const Unit& car : sim.units) {
    EXPECT_FALSE(car.attacking);
    EXPECT_FALSE(car.attack_target);
    EXPECT_EQ(car.attack_cd, 0.1 - TICK_SECONDS);
  }
  EXPECT_TRUE(sim.projectiles.empty());
}

// Two squads half a unit apart fight hand to hand. The first strike comes on tick 13 and then one
// every 24 ticks. Each deals 13, both fighters strike on the same tick, which gives two
// MeleeStrike events, and the struck unit's recoil is set to 1.
TEST(Melee, FirstStrikeTwelveTicksInThenEveryTwentyFour) {
  Sim sim = playing_sim();
  add_unit(sim, 0, UnitKind::Squad, 20).hp = 1000;
  add_unit(sim, 1, UnitKind::Squad, 20, 0.5).hp = 1000;
  std::vector<int> strikes;
  for (int tick = 1; tick <= 100; ++tick) {
    double before = sim.units[1].hp;
    // Events are cleared each tick, so the count is for the strike's tick alone.
    sim.events.clear();
    combat_tick(sim);
    if (sim.units[1].hp < before) {
      strikes.push_back(tick);
      EXPECT_EQ(before - sim.units[1].hp, 13);
      EXPECT_EQ(fixtures::count_events(sim, EventKind::MeleeStrike), 2u);
      EXPECT_EQ(sim.units[1].recoil, 1.0f);
    }
  }
  EXPECT_EQ(strikes, (std::vector<int>{13, 37, 61, 85}));
  EXPECT_TRUE(sim.projectiles.empty());  // fighters in melee never shoot
}

TEST(Melee, LeavingForOneTickResetsThePhase) {
  Sim sim = playing_sim();
  add_unit(sim, 0, UnitKind::Squad, 20).hp = 1000;
  add_unit(sim, 1, UnitKind::Squad, 20, 0.5).hp = 1000;
  for (int i = 0; i < 10; ++i) combat_tick(sim);
  EXPECT_GT(sim.units[0].melee_phase, 0.0f);
  // 0.9 lies beyond the 0.83 at which melee still holds. One tick apart is enough to drop melee
  // and reset the phase to 0.
  sim.units[1].lateral = 0.9;  // steps out of reach of the fists
  combat_tick(sim);
  EXPECT_FALSE(sim.units[0].melee);
  EXPECT_EQ(sim.units[0].melee_phase, 0.0f);
}

TEST(Melee, StrikesOnOneTargetAddUpBeforeTheShield) {
  Sim sim = playing_sim();
  for (double lateral : {-0.3, 0.3}) {
    Unit& u = add_unit(sim, 0, UnitKind::Squad, 20, lateral);
    u.melee = true;
    // With the phase one tick short of the twelfth, both squads strike during this combat_tick.
    u.melee_phase = 11.0f / 24.0f;
  }
  // The two strikes add to 26, and the mark of 0.5 raises that to 39. The shield of 20 is spent
  // first, leaving 19 of damage, and hit_age returns to 0.
  Unit& target = add_unit(sim, 1, UnitKind::Squad, 20.3);
  target.hp = 100;
  target.effects.shield = 20;
  target.effects.mark = 0.5;
  target.effects.mark_time = 1;
  combat_tick(sim);
  // 26 raised by the mark to 39, of which the shield takes 20.
  EXPECT_DOUBLE_EQ(sim.units[2].hp, 100 - 19);
  EXPECT_EQ(sim.units[2].effects.shield, 0);
  EXPECT_EQ(sim.units[2].effects.hit_age, 0);
}

TEST(DamageToAUnit, MarkThenShields) {
  struct Case {
    double amount, shield, guard_shield, mark, mark_time;
    double hp, shield_after, guard_after;
  } cases[] = {
      {10, 0, 0, 0, 0, 90, 0, 0},
      {10, 4, 0, 0, 0, 94, 0, 0},
      {10, 4, 7, 0, 0, 97, 0, 0},
      {10, 30, 5, 0, 0, 100, 20, 0},
      {10, 0, 0, 0.5, 1, 85, 0, 0},
      {10, 0, 0, 0.5, 0, 90, 0, 0},  // an expired mark
      {0, 5, 0, 0, 0, 100, 5, 0},
      {-3, 5, 0, 0, 0, 100, 5, 0},
  };
  // For example, 10 damage against a live mark of 0.5 takes 15, but against a mark whose mark_time
  // is 0 it takes only 10. Zero and negative amounts leave both hp and shield as they were.
  for (const Case& c : cases) {
    Unit u;
    u.hp = 100;
    u.effects.shield = c.shield;
    u.effects.guard_shield = c.guard_shield;
    u.effects.mark = c.mark;
    u.effects.mark_time = c.mark_time;
    damage_unit(u, c.amount);
    EXPECT_DOUBLE_EQ(u.hp, c.hp) << c.amount << " " << c.shield << " " << c.guard_shield << " " << c.mark;
    EXPECT_DOUBLE_EQ(u.effects.shield, c.shield_after);
    EXPECT_DOUBLE_EQ(u.effects.guard_shield, c.guard_after);
  }
  // A unit already at 0 hp stays at 0 when hit. The test expects its hit_age to read 100.
  Unit dead;
  dead.hp = 0;
  damage_unit(dead, 5);
  EXPECT_EQ(dead.hp, 0);
  EXPECT_EQ(dead.effects.hit_age, 100);
}

// Whenever surely_beyond rejects, the exact test must fail as well: the square root of the sum of
// squares must not be within r, in 2D or with dz added. It may decline to reject, as it does at
// exactly the reach, on the diagonal 0.8, 0.8, and with NaN in dx or in r.
TEST(Distances, CheapRejectOnlyWhereTheExactTestFails) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double dx, dy, dz, r;
    bool rejected;
  } cases[] = {
      {3, 0, 0, 1, true},
      {0, -3, 0, 1, true},
      {1, 0, 0, 1, false},  // exactly at the reach
      {std::nextafter(1.0, 2.0), 0, 0, 1, false},
      {1.000002, 0, 0, 1, true},
      {0.8, 0.8, 0, 1, false},  // beyond, but only along the diagonal
      {2.0000001e-9, 0, 0, 0, true},
      {1e-12, 0, 0, 0, false},
      {0.5, 0, 0, -1, true},
      {1e300, 1e300, 0, 1, true},
      {inf, 0, 0, 1, true},
      {-inf, nan, 0, 1, true},
      {inf, 0, 0, inf, false},
      {nan, 0, 0, 1, false},
      {0, 0, 0, nan, false},
      {1.5, 0, nan, 1, true},
      {1.2, 0.3, 4, 1.2, false},
  };
  for (const Case& c : cases) {
    bool rejected = surely_beyond(c.dx, c.dy, c.r);
    EXPECT_EQ(rejected, c.rejected) << c.dx << " " << c.dy << " " << c.r;
    if (rejected) {
      EXPECT_FALSE(std::sqrt(c.dx * c.dx + c.dy * c.dy) <= c.r) << c.dx << " " << c.dy << " " << c.r;
      EXPECT_FALSE(std::sqrt(c.dx * c.dx + c.dy * c.dy + c.dz * c.dz) <= c.r) << c.dx << " " << c.dy;
    }
  }
  // Offsets a few units of rounding either side of the reach, at the
  // distances the game uses.
  for (double r : {0.0, 1e-7, 0.66, 0.9, 1.65, 3.5, 12.0, 1e6}) {
    // The reaches range from 0 to 1e6, with factors a few parts per million either side of 1 plus
    // 1e-9. This probes the rounding near the boundary at each scale.
    for (double f : {0.999999, 1.0, 1.000001, 1.0000011, 1.000002, 1.01}) {
      double base = r * f + 1e-9;
      for (int k = -4; k <= 4; ++k) {
        double dx = base;
        // Steps dx by |k| representable doubles, toward 0 when k is negative and upward when it is
        // positive.
        for (int j = 0; j < std::abs(k); ++j) dx = std::nextafter(dx, k < 0 ? 0.0 : 2e6);
        for (double dy : {0.0, -0.0, 1e-9, r * 0.5}) {
          if (!surely_beyond(dx, dy, r)) continue;
          EXPECT_FALSE(std::sqrt(dx * dx + dy * dy) <= r) << dx << " " << dy << " " << r;
          // The sum is also taken in the other order and compared strictly, so a rejection cannot
          // rest on how the additions round.
          EXPECT_FALSE(std::sqrt(dy * dy + dx * dx) < r) << dx << " " << dy << " " << r;
        }
      }
    }
  }
}

// Each case has a shooter 2 behind a side-1 Tank. The shot damage is the kind's figure divided by
// its fire rate, for example 17/5 for the Car, and the cooldown is 1 over the rate. An assault
// divides only the cooldown, by 1.35. The Tank fires a Shell with a 0.55 area.
TEST(RangedShots, DamageCooldownAndAssault) {
  struct Case {
    UnitKind kind;
    bool assault;
    double damage, cooldown;
    ProjectileKind projectile;
    double radius;
  } cases[] = {
      {UnitKind::Car, false, 17 / 5.0, 1 / 5.0, ProjectileKind::Pellet, 0},
      {UnitKind::Car, true, 17 / 5.0, 1 / 5.0 / 1.35, ProjectileKind::Pellet, 0},
      {UnitKind::Tank, false, 32 / 0.72, 1 / 0.72, ProjectileKind::Shell, 0.55},
      {UnitKind::Sniper, false, 18 / 0.85, 1 / 0.85, ProjectileKind::Pellet, 0},
  };
  for (const Case& c : cases) {
    Sim sim = playing_sim();
    if (c.assault) sim.assaults[0].remaining = 5;
    add_unit(sim, 0, c.kind, 20);
    add_unit(sim, 1, UnitKind::Tank, 22);
    combat_tick(sim);
    ASSERT_FALSE(sim.projectiles.empty());
    const Projectile& p = sim.projectiles[0];
    EXPECT_EQ(p.side, 0);
    EXPECT_DOUBLE_EQ(p.damage, c.damage);
    EXPECT_EQ(p.kind, c.projectile);
    EXPECT_EQ(p.radius, c.radius);
    EXPECT_EQ(p.target, sim.units[1].id);
    EXPECT_EQ(sim.units[0].attack_cd, c.cooldown);
    EXPECT_EQ(sim.units[0].recoil, 1.0f);
    // The shot leaves the shooter's muzzle, close to where it stands.
    Vec2 at = aim_point(sim.path, sim.units[0]);
    EXPECT_LT(distance(at, {p.from[0], p.from[1]}), 1.5);
    EXPECT_GT(p.from[2], 0.0);
  }
}

TEST(RangedShots, RaisedHitPointsHitHarder) {
  Sim sim = playing_sim();
  Unit& car = add_unit(sim, 0, UnitKind::Car, 20);
  // Hit points of 1.5 × 160 multiply the Car's shot damage by 1.5, as the expected value shows.
  car.max_hp = car.hp = 160 * 1.5;
  add_unit(sim, 1, UnitKind::Tank, 22);
  combat_tick(sim);
  ASSERT_FALSE(sim.projectiles.empty());
  EXPECT_DOUBLE_EQ(sim.projectiles[0].damage, 1.5 * 17 / 5.0);
}

// The helicopter's first rocket leaves on tick 1 from the left pod and the next from the right.
// Each deals 100 over a 1.45 area. The second rocket comes 3.6 s later, or 3.6/1.35 s under an
// assault, with the cooldown converted to ticks and rounded up.
TEST(Rockets, PodsAlternateAndCooldowns) {
  for (bool assault : {false, true}) {
    Sim sim = playing_sim();
    if (assault) sim.assaults[0].remaining = 1000;
    add_unit(sim, 0, UnitKind::Helicopter, 20);
    add_unit(sim, 1, UnitKind::Tank, 23).hp = 1e9;
    std::vector<bool> pods;
    std::vector<int> ticks;
    for (int tick = 1; tick <= 250; ++tick) {
      bool left = sim.units[0].rocket_left;
      std::size_t before = sim.projectiles.size();
      combat_tick(sim);
      for (std::size_t i = before; i < sim.projectiles.size(); ++i)
        if (sim.projectiles[i].kind == ProjectileKind::Rocket) {
          pods.push_back(left);
          ticks.push_back(tick);
          EXPECT_EQ(sim.projectiles[i].damage, 100);
          EXPECT_EQ(sim.projectiles[i].radius, 1.45);
        }
      // Projectiles are cleared after each tick, so every new Rocket is counted on the tick that
      // made it.
      sim.projectiles.clear();
    }
    const double cd = assault ? 2.6666666666666665 : 3.6;
    EXPECT_EQ(assault ? 3.6 / 1.35 : 3.6, cd);
    ASSERT_GE(ticks.size(), 2u);
    EXPECT_EQ(pods[0], true);
    EXPECT_EQ(pods[1], false);
    EXPECT_EQ(ticks[0], 1);
    // The cooldown reaches 0 on the tick its last subtraction passes it.
    EXPECT_EQ(ticks[1], 1 + static_cast<int>(std::ceil(cd / TICK_SECONDS))) << assault;
  }
}

TEST(Rockets, TargetThatMovedAwayGetsNoRocket) {
  Sim sim = playing_sim();
  add_unit(sim, 0, UnitKind::Helicopter, 20);
  add_unit(sim, 1, UnitKind::Tank, 25.5);
  UnitCombatPlan plan = plan_unit_combat(sim);
  ASSERT_TRUE(plan.turns[0].engaged);
  // The plan was made with the tank 5.5 ahead. Moving it to 6 ahead before settling must stop the
  // rocket, leave rocket_cd at 0 and leave the pod unswitched.
  sim.units[1].s = 26;  // beyond 5.6 before the rocket step
  for (std::size_t i = 0; i < sim.units.size(); ++i) settle_unit_combat(sim, plan, i);
  unit_shots_phase(sim);
  for (const Projectile& p : sim.projectiles) EXPECT_NE(p.kind, ProjectileKind::Rocket);
  EXPECT_EQ(sim.units[0].rocket_cd, 0);
  EXPECT_TRUE(sim.units[0].rocket_left);
}

}  // namespace
}  // namespace pel::sim
