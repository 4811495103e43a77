#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>

#include "sim/geometry/cat_contact.hpp"
#include "sim/sim.hpp"
#include "sim/tick/garrison.hpp"
#include "sim/tick/phases.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::add_tower;
using fixtures::add_unit;
using fixtures::playing_sim;
using fixtures::unit_by_id;

// The road distance of the rally point in these tests: a stretch of road
// away from the slots of side 0's row.
constexpr double RALLY_S = 20.0;

using fixtures::dist;

struct SteeringMatch {
  Sim sim = playing_sim();

  // A working barracks of side 0 in slot index `index`, rallying on the road.
  Tower& barracks(std::size_t index, std::uint8_t path = 0, std::uint8_t rank = 0) {
    Tower& t = add_tower(sim, 0, TowerKind::Barracks, index, 3);
    t.branch = BranchState{path, rank, 0, 0};
    t.rally = sim.path.sample(RALLY_S).first;
    return t;
  }
  // The post of a member, beside the road by the rally point.
  Vec2 post(std::uint8_t member) const {
    auto [p, u] = sim.path.sample(RALLY_S + (1.0 - member) * 1.12);
    double off = member == 1 ? 0.08 : -0.04;
    return {p[0] - u[1] * off, p[1] + u[0] * off};
  }
  std::uint32_t guard(const Tower& t, std::uint8_t member, Vec2 pos) {
    Unit& u = add_unit(sim, 0, UnitKind::Guard, RALLY_S);
    u.guard = GuardDuty{t.branch, t.slot, member, t.level, pos, std::numbers::pi / 2};
    u.hp = u.max_hp = guard_max_hp(t.level, t.branch.rank);
    return u.id;
  }
  std::uint32_t enemy(UnitKind kind, double s) { return add_unit(sim, 1, kind, s).id; }
  Unit& unit(std::uint32_t id) { return *unit_by_id(sim, id); }
};

TEST(GuardSteering, TwoGuardsOnOnePointSeparate) {
  SteeringMatch m;
  // Two barracks with one rally point: their member-0 guards share a post.
  Tower& a = m.barracks(0);
  Tower& b = m.barracks(1);
  Vec2 h = m.post(0);
  std::uint32_t ia = m.guard(a, 0, h);
  std::uint32_t ib = m.guard(b, 0, h);
  guard_walk_phase(m.sim);
  Vec2 pa = m.unit(ia).guard->pos;
  Vec2 pb = m.unit(ib).guard->pos;
  // Each takes a full step, in opposite directions fixed by the two ids.
  double step = 1.6 * TICK_SECONDS;
  double angle = static_cast<double>(ia + ib) * 2.399963;
  EXPECT_NEAR(pa[0] - h[0], step * std::cos(angle), 1e-9);
  EXPECT_NEAR(pa[1] - h[1], step * std::sin(angle), 1e-9);
  EXPECT_NEAR(pb[0] - h[0], -step * std::cos(angle), 1e-9);
  EXPECT_NEAR(pb[1] - h[1], -step * std::sin(angle), 1e-9);
  EXPECT_TRUE(m.unit(ia).moving && m.unit(ib).moving);
  auto [s, lateral] = m.sim.path.project(pa[0], pa[1]);
  EXPECT_EQ(m.unit(ia).s, s);
  EXPECT_EQ(m.unit(ia).lateral, lateral);
}

TEST(GuardSteering, WhoLeavesThePostForAnEnemy) {
  struct Case {
    const char* name;
    std::uint8_t path, rank;
    UnitKind enemy;
    double ahead;  // enemy's road distance beyond the rally point
    bool walks;
  };
  const Case cases[] = {
      {"melee guard in contact stops", 0, 0, UnitKind::Squad, 0.5, false},
      {"melee guard goes for a near enemy", 0, 0, UnitKind::Squad, 1.3, true},
      {"enemy too far from the rally point", 0, 0, UnitKind::Squad, 2.0, false},
      {"ranger holds while the enemy is in reach", 2, 1, UnitKind::Squad, 1.5, false},
      {"ranger walks toward an enemy out of reach", 2, 1, UnitKind::Squad, 2.5, true},
      {"a plane draws rangers out", 2, 1, UnitKind::Plane, 2.5, true},
      {"a plane leaves sentinels alone", 1, 1, UnitKind::Plane, 1.3, false},
      {"a plane leaves medics alone", 3, 1, UnitKind::Plane, 1.3, false},
      {"sentinels go for a ground enemy", 1, 1, UnitKind::Squad, 1.3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SteeringMatch m;
    Tower& t = m.barracks(0, c.path, c.rank);
    Vec2 h = m.post(1);
    std::uint32_t g = m.guard(t, 1, h);
    std::uint32_t e = m.enemy(c.enemy, RALLY_S + c.ahead);
    Vec2 target = m.unit(e).position(m.sim.path);
    guard_walk_phase(m.sim);
    const Unit& u = m.unit(g);
    EXPECT_EQ(u.moving, c.walks);
    if (c.walks) {
      EXPECT_NEAR(dist(h, u.guard->pos), 1.6 * TICK_SECONDS, 1e-9);
      EXPECT_LT(dist(u.guard->pos, target), dist(h, target));
    } else {
      EXPECT_EQ(u.guard->pos, h);
    }
  }
}

TEST(GuardSteering, GuardWalksBackToItsPost) {
  SteeringMatch m;
  Tower& t = m.barracks(0);
  Vec2 h = m.post(2);
  Vec2 start{h[0] + 0.3, h[1] - 0.4};
  std::uint32_t g = m.guard(t, 2, start);
  float anim = m.unit(g).anim;
  for (int i = 0; i < 30; ++i) guard_walk_phase(m.sim);
  const Unit& u = m.unit(g);
  // 0.5 away, it walks at 1.6 per second and stops 0.035 short.
  EXPECT_NEAR(dist(u.guard->pos, h), 0.035, 1e-6);
  EXPECT_FALSE(u.moving);
  EXPECT_GT(u.anim, anim);
}

TEST(GuardSteering, FrozenGuardKeepsItsPlace) {
  SteeringMatch m;
  Tower& t = m.barracks(0);
  Vec2 start{m.post(1)[0] + 0.5, m.post(1)[1]};
  std::uint32_t g = m.guard(t, 1, start);
  m.unit(g).effects.frozen = 0.5;
  m.unit(g).walk_blend = 1.0f;
  m.unit(g).moving = true;
  guard_walk_phase(m.sim);
  EXPECT_EQ(m.unit(g).guard->pos, start);
  EXPECT_FALSE(m.unit(g).moving);
  EXPECT_EQ(m.unit(g).walk_blend, 0.8f);
}

TEST(GuardSteering, GuardBoxedInByOthersStays) {
  SteeringMatch m;
  Tower& t = m.barracks(0);
  Vec2 h = m.post(1);
  Vec2 start{h[0], h[1] + 2.0};
  std::uint32_t g = m.guard(t, 1, start);
  // A ring of guards just beyond body contact: every heading of the fan would
  // step into one of them, and their pushes cancel out.
  for (int k = 0; k < 8; ++k) {
    double a = k * std::numbers::pi / 4;
    m.guard(t, 0, {start[0] + 0.7 * std::cos(a), start[1] + 0.7 * std::sin(a)});
  }
  guard_walk_phase(m.sim);
  EXPECT_EQ(m.unit(g).guard->pos, start);
  EXPECT_FALSE(m.unit(g).moving);

  // Without the ring the same guard heads for its post.
  SteeringMatch free;
  Tower& t2 = free.barracks(0);
  std::uint32_t g2 = free.guard(t2, 1, start);
  guard_walk_phase(free.sim);
  EXPECT_TRUE(free.unit(g2).moving);
}

TEST(GuardSteering, AGuardJustBeyondAStepStillBlocksIt) {
  // A guard walks straight west to its post; another stands on its way, a
  // full step plus body contact ahead, give or take a little. Only a step
  // that would end inside the other's body is turned aside.
  struct Case {
    double off;  // beyond a step plus body contact
    bool straight;
  } cases[] = {{-1e-3, false}, {-1e-4, false}, {1e-4, true}, {1e-3, true}};
  const double step = 1.6 * TICK_SECONDS;
  for (const Case& c : cases) {
    SteeringMatch m;
    Tower& t = m.barracks(0);
    Vec2 h = m.post(1);
    Vec2 start{h[0] + 2.0, h[1]};
    Vec2 other{start[0] - (0.66 + step + c.off), start[1]};
    std::uint32_t g = m.guard(t, 1, start);
    m.guard(t, 0, other);
    guard_walk_phase(m.sim);
    Vec2 next = m.unit(g).guard->pos;
    EXPECT_GE(dist(next, other), 0.66) << c.off;
    if (c.straight) {
      EXPECT_NEAR(next[0], start[0] - step, 1e-9) << c.off;
      EXPECT_NEAR(next[1], start[1], 1e-9) << c.off;
    } else {
      EXPECT_GT(std::fabs(next[1] - start[1]), 0.01) << c.off;
    }
  }
}

TEST(GuardSteering, NeverWalksDeeperIntoTheCat) {
  SteeringMatch m;
  Tower& t = m.barracks(0);
  Vec2 h = m.post(1);
  const Cat& cat = m.sim.cat;
  Vec2 c = cat.position;
  // On the far side of the cat from the post, just clear of its body: the
  // way home leads straight through it.
  Vec2 away{c[0] - h[0], c[1] - h[1]};
  double len = std::hypot(away[0], away[1]);
  away = {away[0] / len, away[1] / len};
  auto clearance = [&](double r) {
    return cat_clearance(c[0], c[1], cat.angle, c[0] + r * away[0], c[1] + r * away[1], 0.2);
  };
  double lo = 0, hi = 20;
  for (int i = 0; i < 100; ++i) {
    double mid = (lo + hi) / 2;
    (clearance(mid) < 0.01 ? lo : hi) = mid;
  }
  Vec2 start{c[0] + hi * away[0], c[1] + hi * away[1]};
  std::uint32_t g = m.guard(t, 1, start);
  guard_walk_phase(m.sim);
  EXPECT_EQ(m.unit(g).guard->pos, start);
  EXPECT_FALSE(m.unit(g).moving);

  // High in a jump the cat is no obstacle.
  m.sim.cat.jump = Jump{c, c, 0, 0, 100};
  m.sim.cat.age = 52;
  guard_walk_phase(m.sim);
  EXPECT_TRUE(m.unit(g).moving);
  Vec2 now = m.unit(g).guard->pos;
  EXPECT_LT(cat_clearance(c[0], c[1], cat.angle, now[0], now[1], 0.2), 0.0);
}

TEST(GuardSteering, FacingTurnsAtMostSixRadiansPerSecond) {
  SteeringMatch m;
  Tower& t = m.barracks(0);
  Vec2 h = m.post(1);
  std::uint32_t g = m.guard(t, 1, h);
  std::uint32_t e = m.enemy(UnitKind::Squad, RALLY_S + 0.5);
  Vec2 target = m.unit(e).position(m.sim.path);
  double want = std::atan2(target[1] - h[1], target[0] - h[0]);
  double before = m.unit(g).guard->facing;
  guard_walk_phase(m.sim);
  double turned = m.unit(g).guard->facing - before;
  double gap = std::remainder(want - before, 2 * std::numbers::pi);
  if (std::fabs(gap) > 0.2000001)
    EXPECT_DOUBLE_EQ(std::fabs(turned), 0.20000001043081284);
  else
    EXPECT_NEAR(m.unit(g).guard->facing, want, 1e-12);
}

}  // namespace
}  // namespace pel::sim
