#include <gtest/gtest.h>

#include <cmath>

#include "data/bodies.hpp"
#include "data/room_layout.hpp"
#include "sim/match/campaign_level.hpp"
#include "sim/sim.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::count_events;
using fixtures::playing_sim;
using fixtures::put_tower;

void sling(Sim& sim, std::uint8_t side, double x, double y) {
  sim.apply_commands({SimCommand{SimCommand::Sling{side, {x, y}}, OrderSource::Pc}});
}

Sim rich_sim() {
  Sim sim = playing_sim();
  sim.coins = {5000, 5000};
  return sim;
}

// Runs the slingshot and the flights only, so nothing on the field moves,
// until every cast has landed and gone.
void fly_out(Sim& sim) {
  for (int i = 0; i < 200 && !(sim.sling_casts.empty() && sim.projectiles.empty()); ++i) {
    sling_phase(sim);
    projectile_phase(sim);
  }
}

TEST(Sling, PriceAndRefusal) {
  Sim sim = rich_sim();
  sim.coins[0] = 999;
  sling(sim, 0, 0, 5);
  EXPECT_EQ(count_events(sim, EventKind::NotEnoughCoins), 1u);
  EXPECT_EQ(sim.coins[0], 999);
  EXPECT_EQ(sim.sling_cd[0], 0);
  EXPECT_TRUE(sim.sling_casts.empty());
  EXPECT_EQ(sim.slings_used[0], 0u);

  sim.coins[0] = 1000;
  sling(sim, 0, 0, 5);
  EXPECT_EQ(sim.coins[0], 0);
  ASSERT_EQ(sim.sling_casts.size(), 1u);
  EXPECT_EQ(sim.slings_used[0], 1u);
  EXPECT_EQ(sim.sling_casts[0].age, 0);
  EXPECT_FALSE(sim.sling_casts[0].released);
  EXPECT_TRUE(sim.order_book.command_receipts.back().changed);
}

TEST(Sling, CooldownByMatchTime) {
  struct Case {
    double t;
    double cooldown;
  };
  for (Case c : {Case{0, 24}, Case{200, 24}, Case{300, 24}, Case{390, 12}, Case{480, 12}}) {
    Sim sim = rich_sim();
    sim.t = c.t;
    sling(sim, 0, 0, 5);
    EXPECT_EQ(sim.sling_cd[0], c.cooldown) << c.t;
  }
  EXPECT_NEAR(24 / 2.05, 11.707, 1e-3);  // below the floor at 390 s
  EXPECT_GT(sling_cooldown_at(340), 12);
  EXPECT_LT(sling_cooldown_at(340), 24);
}

TEST(Sling, OrderRefusals) {
  struct Case {
    const char* what;
    std::uint8_t side;
    Vec2 target;
    std::uint8_t arena = 0;
    bool accepted;
  };
  const Case cases[] = {
      {"own half, no tower", 0, {0, 0.2}, 0, false},
      {"just past the middle", 0, {0, 0.35}, 0, true},
      {"side 1 on its own half", 1, {0, -0.2}, 0, false},
      {"side 1 past the middle", 1, {0, -0.35}, 0, true},
      {"off the table's width", 0, {7.31, 5}, 0, false},
      {"off the table's length", 0, {0, 19.01}, 0, false},
      {"not finite", 0, {NAN, 5}, 0, false},
      {"side 2", 2, {0, 5}, 0, false},
      {"level 6 has no slingshot", 0, {0, 5}, 6, false},
      {"level 7 has", 0, {0, 5}, 7, true},
  };
  for (const Case& c : cases) {
    Sim sim = Sim::create(1);
    if (c.arena) set_up_campaign_level(sim, c.arena);
    sim.countdown = 0;
    sim.ai_enabled = false;
    sim.coins = {5000, 5000};
    sling(sim, c.side, c.target[0], c.target[1]);
    EXPECT_EQ(sim.sling_casts.size(), c.accepted ? 1u : 0u) << c.what;
  }
  // The countdown, an ended match, a cooldown and a cast in flight all refuse.
  Sim sim = rich_sim();
  sim.countdown = 1;
  sling(sim, 0, 0, 5);
  EXPECT_TRUE(sim.sling_casts.empty());
  sim = rich_sim();
  sim.result = MatchResult{0, "x"};
  sling(sim, 0, 0, 5);
  EXPECT_TRUE(sim.sling_casts.empty());
  sim = rich_sim();
  sim.sling_cd[0] = 0.01;
  sling(sim, 0, 0, 5);
  EXPECT_TRUE(sim.sling_casts.empty());
  sim = rich_sim();
  sling(sim, 0, 0, 5);
  sim.sling_cd[0] = 0;
  sling(sim, 0, 0, 6);
  EXPECT_EQ(sim.sling_casts.size(), 1u);
  EXPECT_EQ(sim.coins[0], 4000);
  sling(sim, 1, 0, -6);  // the other side's cast is no obstacle
  EXPECT_EQ(sim.sling_casts.size(), 2u);
}

TEST(Sling, AimPoints) {
  Sim sim = rich_sim();
  // The enemy gate: its box centre, as a gate cast.
  Vec3 centre = gate_center(std::uint8_t{0}, std::uint8_t{1});
  sling(sim, 0, centre[0], centre[1]);
  ASSERT_EQ(sim.sling_casts.size(), 1u);
  EXPECT_EQ(sim.sling_casts[0].target, centre);
  EXPECT_TRUE(sim.sling_casts[0].gate);

  // An enemy level 1 tower on side 0's own half: its slot at height 0.85.
  sim = rich_sim();
  // Slot 6 lies well inside side 0's half.
  Vec2 slot = sim.slots[0][6];
  ASSERT_LT(slot[1], -1);
  put_tower(sim, 1, 6, TowerKind::Cannon);
  sling(sim, 0, slot[0] + 0.7, slot[1]);
  ASSERT_EQ(sim.sling_casts.size(), 1u);
  EXPECT_EQ(sim.sling_casts[0].target, (Vec3{slot[0], slot[1], 0.85}));
  EXPECT_FALSE(sim.sling_casts[0].gate);
  // Just out of its reach the point is on side 0's half and refused.
  sim = rich_sim();
  put_tower(sim, 1, 6, TowerKind::Cannon);
  sling(sim, 0, slot[0] + 0.73, slot[1]);
  EXPECT_TRUE(sim.sling_casts.empty());
  // A level 3 tower reaches 0.72 * 1.1^2.
  sim = rich_sim();
  put_tower(sim, 1, 6, TowerKind::Cannon, 3);
  sling(sim, 0, slot[0] + 0.87, slot[1]);
  EXPECT_EQ(sim.sling_casts.size(), 1u);
  // An own tower is no target.
  sim = rich_sim();
  put_tower(sim, 0, 6, TowerKind::Cannon);
  sling(sim, 0, slot[0], slot[1]);
  EXPECT_TRUE(sim.sling_casts.empty());

  // Anything else: the point itself at height 0.28.
  sim = rich_sim();
  sling(sim, 0, 1.5, 4);
  ASSERT_EQ(sim.sling_casts.size(), 1u);
  EXPECT_EQ(sim.sling_casts[0].target, (Vec3{1.5, 4, 0.28}));
}

TEST(Sling, CastTimeline) {
  Sim sim = rich_sim();
  sling(sim, 0, 0, 5);
  sim.sling_cd[0] = 1;
  int launched_at = -1, gone_at = -1;
  for (int tick = 1; tick <= 170; ++tick) {
    sling_phase(sim);
    if (launched_at < 0 && !sim.projectiles.empty()) launched_at = tick;
    if (gone_at < 0 && sim.sling_casts.empty()) gone_at = tick;
  }
  // 3.2 s of winding up, a record for 5.4 s; the cooldown runs down to 0.
  EXPECT_EQ(launched_at, 96);
  EXPECT_EQ(gone_at, 162);
  EXPECT_EQ(sim.sling_cd[0], 0);
  ASSERT_EQ(sim.projectiles.size(), 1u);
  const Projectile& p = sim.projectiles[0];
  EXPECT_EQ(p.kind, ProjectileKind::Sling);
  EXPECT_NEAR(p.duration, 1.85, 1e-12);
  EXPECT_EQ(p.radius, 3.8);
  EXPECT_EQ(p.damage, 520);
  EXPECT_EQ(p.to, (Vec3{0, 5, 0.28}));
  EXPECT_EQ(p.from, sling_release_point(0, 0, 1));  // (0, 5) lies straight ahead of side 0's child
}

TEST(Sling, ReleasePointFromTheChildFigure) {
  const data::Layout& room = data::room_layout();
  double mpu = room.metres_per_unit;
  double k = room.child_scale_metres / mpu;
  auto release = data::child_release(data::child_figure());
  Vec3 a = sling_release_point(0, 0, 1);
  Vec3 b = sling_release_point(1, 0, -1);
  // The two children mirror each other through the table's centre.
  EXPECT_NEAR(a[0], -b[0], 1e-9);
  EXPECT_NEAR(a[1], -b[1], 1e-9);
  EXPECT_EQ(a[2], b[2]);
  EXPECT_EQ(a[2], k * release[2] - room.surface_in_metres / mpu);
  // The child stands behind its end of the table.
  EXPECT_LT(a[1], -16.64);
  EXPECT_EQ(home_gate_offset(0), (Vec2{0, -(room.child_y_metres / mpu)}));
  EXPECT_EQ(home_gate_offset(1), (Vec2{0, room.child_y_metres / mpu}));
}

TEST(Sling, DamageAtCentreAndRim) {
  Sim sim = rich_sim();
  sim.t = 390;
  Unit centre = fixtures::make_unit(1, UnitKind::Tank, 30);
  Unit rim = centre;
  Unit beyond = centre;
  Unit own = fixtures::make_unit(0, UnitKind::Tank, 30);
  rim.s = 0;
  beyond.s = 0;
  for (Unit* u : {&centre, &rim, &beyond, &own}) u->hp = u->max_hp = 1e6;
  centre.id = 1;
  own.id = 2;
  sim.units = {centre, own};
  Vec2 at = aim_point(sim.path, centre);
  // Units placed by hand beside the landing point, off the road.
  rim.id = 3;
  rim.guard = GuardDuty{};
  rim.guard->pos = {at[0] - 3.8, at[1]};
  beyond.id = 4;
  beyond.guard = GuardDuty{};
  beyond.guard->pos = {at[0], at[1] - 3.81};
  sim.units.push_back(rim);
  sim.units.push_back(beyond);
  sling(sim, 0, at[0], at[1]);
  fly_out(sim);
  double full = 520 * 2.05;
  EXPECT_NEAR(1e6 - sim.units[0].hp, full, 1e-6);
  EXPECT_EQ(sim.units[1].hp, 1e6);  // never its own side
  EXPECT_NEAR(1e6 - sim.units[2].hp, 0.6 * full, 1e-6);
  EXPECT_EQ(sim.units[3].hp, 1e6);
}

TEST(Sling, LevelThreeTowerFallsToTheThirdCast) {
  Sim sim = rich_sim();
  put_tower(sim, 1, 18, TowerKind::Splash, 3);
  Vec2 slot = sim.slots[1][2];
  for (int cast = 1; cast <= 3; ++cast) {
    SCOPED_TRACE(cast);
    sim.events.clear();
    sim.sling_cd[0] = 0;
    sling(sim, 0, slot[0], slot[1]);
    ASSERT_EQ(sim.sling_casts.size(), 1u);
    fly_out(sim);
    ASSERT_EQ(count_events(sim, EventKind::SlingTowerHit), 1u);
    const SimEvent* hit = nullptr;
    for (const SimEvent& e : sim.events)
      if (e.kind() == EventKind::SlingTowerHit) hit = &e;
    EXPECT_EQ(hit->side(), 1);
    EXPECT_EQ(hit->u8_at(2), 18);
    EXPECT_EQ(hit->u8_at(3), 3);
    EXPECT_EQ(hit->u8_at(4), 3 - cast);
    EXPECT_EQ(hit->u8_at(5), data::enum_id(TowerKind::Splash));
    EXPECT_EQ(hit->f64_at(24), slot[0]);
    EXPECT_EQ(hit->f64_at(32), slot[1]);
    if (cast < 3) {
      ASSERT_TRUE(sim.towers[1][2]);
      EXPECT_EQ(sim.towers[1][2]->sling_hits, cast);
    }
  }
  EXPECT_FALSE(sim.towers[1][2]);
  EXPECT_EQ(sim.coins[1], 5000);  // no refund
}

TEST(Sling, NearerOfTwoTowersIsStruck) {
  Sim sim = rich_sim();
  put_tower(sim, 1, 16, TowerKind::Cannon);
  put_tower(sim, 1, 17, TowerKind::Cannon);
  // Land the projectile between the two slots, nearer to slot 17.
  Vec2 a = sim.slots[1][0];
  sim.slots[1][1] = {a[0] + 1.0, a[1]};
  sim.launch(0, ProjectileKind::Sling, {0, -22, 1}, {a[0] + 0.6, a[1], 0.85}, std::nullopt, 0, 3.8);
  fly_out(sim);
  EXPECT_TRUE(sim.towers[1][0]);
  EXPECT_FALSE(sim.towers[1][1]);
  // Equally near: the lower slot id. The caster's own tower, nearer still, is never struck.
  sim = rich_sim();
  put_tower(sim, 1, 20, TowerKind::Cannon);
  put_tower(sim, 1, 21, TowerKind::Cannon);
  put_tower(sim, 0, 22, TowerKind::Cannon);
  sim.slots[1][4] = {2.0, 5.0};
  sim.slots[1][5] = {1.0, 5.0};
  sim.slots[1][6] = {1.5, 5.0};
  sim.launch(0, ProjectileKind::Sling, {0, -22, 1}, {1.5, 5.0, 0.85}, std::nullopt, 0, 3.8);
  fly_out(sim);
  EXPECT_FALSE(sim.towers[1][4]);
  EXPECT_TRUE(sim.towers[1][5]);
  EXPECT_TRUE(sim.towers[1][6]);
  // Landing too high or too low strikes nothing.
  for (double z : {0.049, 1.5700000000000001}) {
    Sim s = rich_sim();
    put_tower(s, 1, 16, TowerKind::Cannon);
    Vec2 p = s.slots[1][0];
    s.launch(0, ProjectileKind::Sling, {0, -22, 1}, {p[0], p[1], z}, std::nullopt, 0, 3.8);
    fly_out(s);
    EXPECT_TRUE(s.towers[1][0]) << z;
  }
}

TEST(Sling, GateCastTakesLivesAsTheStreamDecides) {
  int struck = 0, spared = 0;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    Sim sim = playing_sim(seed);
    sim.coins[0] = 5000;
    sim.lives[1] = 2;
    Vec3 centre = gate_center(std::uint8_t{0}, std::uint8_t{1});
    sling(sim, 0, centre[0], centre[1]);
    Rng rng = sim.sling_rng;
    rng.next();
    bool even = rng.x % 2 == 0;
    fly_out(sim);
    ASSERT_EQ(count_events(sim, EventKind::SlingGateHit), 1u);
    EXPECT_EQ(sim.lives[1], even ? 0 : 2);
    EXPECT_EQ(sim.gate_hits[1], even ? 1u : 0u);
    for (const SimEvent& e : sim.events)
      if (e.kind() == EventKind::SlingGateHit) {
        EXPECT_EQ(e.side(), 1);
        EXPECT_EQ(e.u8_at(2), even ? 2 : 0);
      }
    (even ? struck : spared) += 1;
  }
  EXPECT_GT(struck, 0);
  EXPECT_GT(spared, 0);
}

}  // namespace
}  // namespace pel::sim
