/*
 * Checks the unit movement code piece by piece on small hand-built simulations: footprint sizes
 * and overlap, the separation pass that fills each unit's avoid offset, per-tick advance
 * proposals, spacing between units of one side, head-on blocking between opponents, and the
 * write-back of a proposal to its unit. Side 0 advances toward larger s and side 1 toward smaller
 * s, so many cases run once per side with mirrored positions. Proposals come from propose_advances
 * or are set by hand, then pass through space_units and block_head_on before write_back_position
 * applies them. Two randomized tests compare the fast passes against plain all-pairs loops, bit
 * for bit.
 */
#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/unit_movement.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::make_guard;
using fixtures::make_unit;
using fixtures::playing_sim;
using fixtures::put_tower;

// Table sizes are compared exactly and aircraft only within a tolerance. Each overlap case is
// checked in both argument orders, so units_overlap must give the same answer either way round.
TEST(UnitSizes, TableAndOverlap) {
  EXPECT_EQ(unit_half_width(UnitKind::Car), 0.43);
  EXPECT_EQ(unit_half_length(UnitKind::Tank), 0.72);
  EXPECT_EQ(unit_half_width(UnitKind::Guard), 0.18);
  EXPECT_EQ(unit_half_length(UnitKind::AntiAir), 0.32);
  // Aircraft are as long as they are wide: their model's footprint.
  EXPECT_NEAR(unit_half_width(UnitKind::Plane), 1.037, 0.1);
  EXPECT_NEAR(unit_half_width(UnitKind::Helicopter), 2.395, 0.24);
  EXPECT_EQ(unit_half_length(UnitKind::Helicopter), unit_half_width(UnitKind::Helicopter));

  struct Case {
    const char* name;
    Unit a, b;
    bool overlap;
  };
  // make_guard places the guard itself, so its lateral is zeroed here. It then shares the lane of
  // the squads at lateral 0, and only the side and guard rules decide the two guard cases.
  Unit guard0 = make_guard(0, 3, {0, 0});
  guard0.lateral = 0;
  // The just-apart squad sits 0.4151 across, just past the reach of two squads, while a car's
  // wider half width still reaches a squad 0.66 across.
  for (const Case& c : std::vector<Case>{
           {"same lane", make_unit(0, UnitKind::Squad, 3, 0.1), make_unit(1, UnitKind::Squad, 9, -0.2), true},
           {"just apart", make_unit(0, UnitKind::Squad, 3, 0.0), make_unit(0, UnitKind::Squad, 3, 0.4151), false},
           {"wide car", make_unit(0, UnitKind::Car, 3, 0.0), make_unit(0, UnitKind::Squad, 3, 0.66), true},
           {"aircraft never", make_unit(0, UnitKind::Plane, 3, 0), make_unit(1, UnitKind::Car, 3, 0), false},
           {"own guard never", guard0, make_unit(0, UnitKind::Squad, 3, 0), false},
           {"enemy guard", guard0, make_unit(1, UnitKind::Squad, 3, 0), true},
       }) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(units_overlap(c.a, c.b), c.overlap);
    EXPECT_EQ(units_overlap(c.b, c.a), c.overlap);
  }
}

TEST(Separation, WhoPushesWhom) {
  // Both ground units at one spot: the first pass pushes along (1, 0) by
  // 0.51 x r, capped at 0.16; the second pass finishes what is left.
  const double r = 0.18 + 0.18 + 0.075;
  const double apart = 0.16 + (r - 0.32) * 0.51;
  struct Case {
    const char* name;
    Unit a, b;
    double moved;  // how far each went along x
  };
  // Guards posted where the fighters walk.
  Vec2 post = playing_sim().path.sample(5).first;
  // Only same-side pairs that mix a guard with a fighter, and ground-air pairs, leave each other
  // alone. Two same-side guards, same-side fighters and opponents all push.
  for (const Case& c : std::vector<Case>{
           {"two squads of one side", make_unit(0, UnitKind::Squad, 5), make_unit(0, UnitKind::Squad, 5), apart},
           {"opponents", make_unit(0, UnitKind::Squad, 5), make_unit(1, UnitKind::Sniper, 5), apart},
           {"a guard and its own side's fighter", make_guard(0, 5, post), make_unit(0, UnitKind::Squad, 5), 0},
           {"two guards of one side", make_guard(0, 5, post), make_guard(0, 5, post), apart},
           {"ground and air", make_unit(0, UnitKind::Squad, 5), make_unit(0, UnitKind::Plane, 5), 0},
       }) {
    SCOPED_TRACE(c.name);
    Sim sim = playing_sim();
    sim.units = {c.a, c.b};
    spread_units(sim);
    // The pair is split symmetrically along x: unit 0 goes to -x and unit 1 to +x by the same
    // amount, with nothing along y.
    EXPECT_NEAR(sim.units[0].avoid[0], -c.moved, 1e-12);
    EXPECT_NEAR(sim.units[1].avoid[0], c.moved, 1e-12);
    EXPECT_NEAR(sim.units[0].avoid[1], 0, 1e-12);
  }
}

// A car 0.1 in x from a cannon's slot must end up further from it, with its total offset no longer
// than GROUND_AVOID_LIMIT.
TEST(Separation, TowersAndLimits) {
  Sim sim = playing_sim();
  put_tower(sim, 0, 0, TowerKind::Cannon);
  // A car right beside the slot.
  Vec2 slot = sim.slots[0][0];
  // project turns the world point into a path distance and a lateral offset, so the car is built
  // standing at that point.
  auto [s, lateral] = sim.path.project(slot[0] + 0.1, slot[1]);
  sim.units = {make_unit(0, UnitKind::Car, s, lateral)};
  spread_units(sim);
  const Unit& after = sim.units[0];
  EXPECT_LE(std::hypot(after.avoid[0], after.avoid[1]), GROUND_AVOID_LIMIT + 1e-12);
  Vec2 q = after.position(sim.path);
  EXPECT_GT(q[0] - slot[0], 0.1);  // pushed away from the tower

  struct Case {
    TowerKind kind;
    std::uint8_t level;
    double radius;
  };
  // Each expected radius is a float product widened to double. The exact comparison holds only if
  // tower_footprint_radius does the same float arithmetic.
  for (const Case& c : std::vector<Case>{{TowerKind::Cannon, 1, double(1.0f * 1.0f * 0.84f)},
                                         {TowerKind::Barracks, 3, double(0.85f * (1.1f * 1.1f) * 0.84f)},
                                         {TowerKind::Bank, 2, double(0.95f * 1.1f * 0.84f)},
                                         {TowerKind::Beam, 9, double(1.0f * (1.1f * 1.1f) * 0.84f)}}) {
    Tower t;
    t.kind = c.kind;
    t.level = c.level;
    EXPECT_EQ(tower_footprint_radius(t), c.radius) << data::enum_name(c.kind) << " " << int(c.level);
  }
}

// Builds a combat result that marks a unit as engaged, and optionally in melee. A default
// UnitCombatTurn is the unengaged case.
UnitCombatTurn engaged(bool melee = false) {
  UnitCombatTurn t;
  t.engaged = true;
  t.melee = melee;
  return t;
}

// Each case starts a car at its side's start, applies a setup and one engagement, and checks the
// exact s proposed for one tick.
TEST(Movement, StepPerTick) {
  const double car = 0.060000003129243855;
  struct Case {
    const char* name;
    std::function<void(Sim&, Unit&)> setup;
    UnitCombatTurn engagement;
    double step;
  };
  // kind returns a setup that rebuilds the unit as another kind, keeping its side, s and lateral.
  auto kind = [](UnitKind k) { return [k](Sim&, Unit& u) { u = make_unit(u.side, k, u.s, u.lateral); }; };
  std::vector<Case> cases{
      {"a car", [](Sim&, Unit&) {}, {}, car},
      {"a car in its side's assault", [](Sim& s, Unit&) { s.assaults[0].remaining = 1; }, {}, 0.08700000453740359},
      {"the other side's assault", [](Sim& s, Unit&) { s.assaults[1].remaining = 1; }, {}, car},
      {"a car slowed by 0.4",
       [](Sim&, Unit& u) {
         // With slow_t running, the 0.4 slow scales the step to 0.6 of the base speed.
         u.slow_t = 1;
         u.slow_amt = 0.4;
       },
       {},
       0.6 * 1.8 * TICK_SECONDS},  // the slow factor comes first
      {"an expired slow", [](Sim&, Unit& u) { u.slow_amt = 0.4; }, {}, car},
      {"frozen", [](Sim&, Unit& u) { u.effects.frozen = 0.2; }, {}, 0},
      {"dead", [](Sim&, Unit& u) { u.hp = 0; }, {}, 0},
      {"engaged before 300 s", [](Sim&, Unit&) {}, engaged(), 0},
      {"engaged in its assault", [](Sim& s, Unit&) { s.assaults[0].remaining = 1; }, engaged(),
       0.08700000453740359},
      {"in melee, even in its assault", [](Sim& s, Unit&) { s.assaults[0].remaining = 1; }, engaged(true), 0},
      {"an engaged plane", kind(UnitKind::Plane), engaged(), 0},
      {"a plane", kind(UnitKind::Plane), {}, 3.0 * TICK_SECONDS},
      {"an engaged sniper after 300 s, shot not due",
       [&](Sim& s, Unit& u) {
         kind(UnitKind::Sniper)(s, u);
         // Just past 300 s with attack_cd 0.5, an engaged sniper still creeps at 1.05 per second.
         // At 400 s with attack_cd 0.3 it holds still.
         s.t = 300.00001564621925;
         u.attack_cd = 0.5;
       },
       engaged(),
       1.05 * TICK_SECONDS},
      {"an engaged sniper after 300 s, about to shoot",
       [&](Sim& s, Unit& u) {
         kind(UnitKind::Sniper)(s, u);
         s.t = 400;
         u.attack_cd = 0.3;
       },
       engaged(),
       0},
  };
  for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(::testing::Message() << c.name << ", side " << int(side));
      Sim sim = playing_sim();
      // Side 1 starts at the far end of the path and steps toward smaller s, so each case also
      // checks the mirrored direction.
      double s0 = side == 0 ? 0.0 : sim.path.total;  // side 0 shows the bare step
      Unit u = make_unit(side, UnitKind::Car, s0);
      c.setup(sim, u);
      // Swapping the assaults keeps each case's own-side and other-side assault meaning the same
      // when the unit is on side 1.
      if (side == 1) std::swap(sim.assaults[0], sim.assaults[1]);
      sim.units = {u};
      std::vector<double> proposed = propose_advances(sim, {c.engagement});
      // Compared exactly: the step must be added to s0 with no other rounding on the way.
      EXPECT_EQ(proposed[0], s0 + (side == 0 ? c.step : -c.step));
    }
  }
}

// A side-0 car just short of sector 8's center is held there. A car already 0.5 past it, on
// lateral 1, still moves its full step, and the plane ignores the limit. The side-1 car coming
// from beyond sector 31's center is held at that center.
TEST(Movement, FrontLimitHoldsGroundUnitsOnly) {
  Sim sim = playing_sim();
  double f = sector_center(8, sim.path.total);
  sim.units = {make_unit(0, UnitKind::Car, f - 0.01), make_unit(0, UnitKind::Car, f + 0.5, 1),
               make_unit(0, UnitKind::Plane, f - 0.01), make_unit(1, UnitKind::Car, sector_center(31, sim.path.total) + 0.02)};
  std::vector<double> p = propose_advances(sim, std::vector<UnitCombatTurn>(4));
  EXPECT_EQ(p[0], f);
  EXPECT_EQ(p[1], f + 0.5 + 0.060000003129243855);
  EXPECT_EQ(p[2], f - 0.01 + 3.0 * TICK_SECONDS);
  EXPECT_EQ(p[3], sector_center(31, sim.path.total));
}

// For two squads the gap is 0.615. Directly behind at 4.4, the cap is max(5.05 - 0.615, 4.4) =
// 4.435, below its own 4.45, so it gets 4.435. At 4.5 the cap becomes max(4.435, 4.5) = 4.5, so a
// follower is never sent back behind where it stands. At 3.0 its own 3.05 is already lower and
// stands.
TEST(Spacing, FollowersKeepTheirDistance) {
  struct Case {
    const char* name;
    double follower_lateral;
    double follower_s;
    bool guard;
    double expected;  // the follower's spaced proposal
  };
  // Leader at 5 proposes 5.05; the follower proposes its s + 0.05.
  for (const Case& c : std::vector<Case>{
           {"directly behind", 0, 4.4, false, 5.05 - 0.615},
           {"close behind: not pushed back", 0, 4.5, false, 4.5},
           {"far behind", 0, 3.0, false, 3.05},
           {"half a lane aside passes", 0.5, 4.9, false, 4.95},
           {"a guard is not spaced", 0, 4.9, true, 4.95},
       }) {
    for (std::uint8_t side : std::array<std::uint8_t, 2>{0, 1}) {
      SCOPED_TRACE(::testing::Message() << c.name << ", side " << int(side));
      double d = side == 0 ? 1 : -1;
      // Side 1 is mirrored downward from s = 50, so the same distances apply in the other
      // direction.
      double far = side == 0 ? 0 : 50;
      std::vector<Unit> units{make_unit(side, UnitKind::Squad, far + d * c.follower_s, c.follower_lateral),
                              make_unit(side, UnitKind::Squad, far + d * 5, 0)};
      // A same-side guard drops out of spacing, so the follower keeps its own 4.95.
      if (c.guard) units[0].guard = GuardDuty{};
      std::vector<double> proposed{far + d * (c.follower_s + 0.05), far + d * 5.05};
      auto s0 = units_of_side(units, 0), s1 = units_of_side(units, 1);
      // units_of_side lists a side front first, so the leader at index 1 must come before the
      // follower at index 0.
      ASSERT_EQ((side == 0 ? s0 : s1), (std::vector<std::size_t>{1, 0}));
      space_units(units, proposed, s0, s1);
      EXPECT_NEAR(proposed[0], far + d * c.expected, 1e-12);
      // The leader has no one ahead of it and keeps its proposal unchanged.
      EXPECT_EQ(proposed[1], far + d * 5.05);
    }
  }
}

// Front first means descending s for side 0 and ascending s for side 1. Equal s keeps the lower
// index first, as units 0 and 3 and units 4 and 5 show.
TEST(Spacing, UnitsOfSideFrontFirst) {
  std::vector<Unit> units{make_unit(0, UnitKind::Car, 1), make_unit(1, UnitKind::Car, 9), make_unit(0, UnitKind::Car, 3),
                          make_unit(0, UnitKind::Car, 1), make_unit(1, UnitKind::Car, 7), make_unit(1, UnitKind::Car, 7)};
  EXPECT_EQ(units_of_side(units, 0), (std::vector<std::size_t>{2, 0, 3}));
  EXPECT_EQ(units_of_side(units, 1), (std::vector<std::size_t>{4, 5, 1}));
}

TEST(HeadOn, OpponentsShareTheGap) {
  struct Case {
    const char* name;
    std::function<void(Unit&, Unit&)> setup;
    double a_to, b_to;
  };
  // A car at 10 proposing 10.06 meets a tank at 11.5 proposing 11.47: the
  // 0.045 left is shared 2 : 1.
  constexpr double contact = 0.68 + 0.72 + 0.055;
  // A dead tank still blocks. A tank in another lane, or a plane, leaves both proposals as they
  // were. Units already at contact distance have no gap, so neither moves.
  for (const Case& c : std::vector<Case>{
           {"both alive", [](Unit&, Unit&) {}, 10.03, 11.5 - 0.015},
           {"a dead tank still blocks", [](Unit&, Unit& b) { b.hp = -5; }, 10.03, 11.5 - 0.015},
           {"another lane", [](Unit&, Unit& b) { b.lateral = 1.2; }, 10.06, 11.47},
           {"an aircraft passes over", [](Unit&, Unit& b) { b.kind = UnitKind::Plane; }, 10.06, 11.47},
           {"already in contact", [](Unit&, Unit& b) { b.s = 10 + contact; }, 10, 10 + contact},
       }) {
    SCOPED_TRACE(c.name);
    // The side-0 car is behind the side-1 tank, and they close on each other along the path.
    std::vector<Unit> units{make_unit(0, UnitKind::Car, 10), make_unit(1, UnitKind::Tank, 11.5)};
    c.setup(units[0], units[1]);
    std::vector<double> proposed{10.06, units[1].s - 0.03};
    block_head_on(units, proposed);
    EXPECT_NEAR(proposed[0], c.a_to, 1e-12);
    EXPECT_NEAR(proposed[1], c.b_to, 1e-12);
  }
}

// Runs the full movement phase for 300 ticks. The opposing car and tank must end exactly contact
// distance apart, with both marked as stopped.
TEST(HeadOn, CarAndTankStopAtContact) {
  Sim sim = playing_sim();
  fixtures::split_territory(sim, 19);
  double mid = sim.path.total / 2;
  sim.units = {make_unit(0, UnitKind::Car, mid - 3), make_unit(1, UnitKind::Tank, mid + 2)};
  // In an assault both keep driving while they shoot.
  sim.assaults[0].remaining = sim.assaults[1].remaining = 100;
  for (int i = 0; i < 300; ++i) movement_phase(sim);
  EXPECT_NEAR(sim.units[1].s - sim.units[0].s, 0.68 + 0.72 + 0.055, 1e-9);
  EXPECT_FALSE(sim.units[0].moving);
  EXPECT_FALSE(sim.units[1].moving);
}

// A crowd from both ends meeting in the middle: lanes, guards, aircraft,
// the dead, proposals ahead of and behind their units, and units that have
// already passed each other.
std::vector<Unit> crowd(std::uint64_t seed, std::size_t n, double total) {
  // Side 0 units fall from 10 short of the middle to 4 past it, and side 1 is mirrored. The sides
  // overlap across 8 of road, and some opposing pairs have already passed each other.
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  constexpr UnitKind KINDS[] = {UnitKind::Car,     UnitKind::Tank,  UnitKind::Squad, UnitKind::Plane,
                                UnitKind::Sniper,  UnitKind::AntiAir, UnitKind::Helicopter};
  std::vector<Unit> out;
  for (std::size_t i = 0; i < n; ++i) {
    auto side = static_cast<std::uint8_t>(rng() % 2);
    double s = total / 2 + (side == 0 ? -1 : 1) * (unit(rng) * 14 - 4);
    // Laterals fall in [-0.7, 0.7), wide enough that some pairs share a lane and others pass side
    // by side.
    Unit u = make_unit(side, KINDS[rng() % std::size(KINDS)], s, (unit(rng) - 0.5) * 1.4);
    // About one unit in nine becomes a guard with a post near the origin, and about one in
    // thirteen is dead; the fast and reference passes must treat both the same way.
    if (rng() % 9 == 0) {
      u.kind = UnitKind::Guard;
      u.guard = GuardDuty{};
      u.guard->pos = {unit(rng) * 6 - 3, unit(rng) * 6 - 3};
    }
    if (rng() % 13 == 0) u.hp = 0;
    // The avoid offsets are random in [-0.4, 0.4) on each axis, and ids start at 1.
    u.avoid = {(unit(rng) - 0.5) * 0.8, (unit(rng) - 0.5) * 0.8};
    u.id = static_cast<std::uint32_t>(i + 1);
    out.push_back(u);
  }
  return out;
}

std::vector<double> proposals(const std::vector<Unit>& units, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> unit(0, 1);
  std::vector<double> out;
  // Each proposed step is uniform in [-0.02, 0.10) times the side's direction, so the same seed
  // always gives the same proposals.
  for (const Unit& u : units) out.push_back(u.s + (u.side == 0 ? 1 : -1) * (unit(rng) * 0.12 - 0.02));
  return out;
}

// Every pair, the way the rules read: the skipping passes must match these
// bit for bit.
void space_all_pairs(const std::vector<Unit>& units, std::vector<double>& proposed,
                     const std::vector<std::size_t>& side0, const std::vector<std::size_t>& side1) {
  // Two units keep a lane, and so must be spaced, only when neither flies, they are not a
  // same-side pair involving a guard, and their laterals are closer than both half widths plus
  // UNIT_GAP.
  auto keeps_lane = [&](const Unit& a, const Unit& b) {
    return !data::flies(a.kind) && !data::flies(b.kind) && ((!a.guard && !b.guard) || a.side != b.side) &&
           std::fabs(a.lateral - b.lateral) < unit_half_width(a.kind) + unit_half_width(b.kind) + UNIT_GAP;
  };
  auto gap = [](const Unit& a, const Unit& b) { return unit_half_length(a.kind) + unit_half_length(b.kind) + UNIT_GAP; };
  // For each follower k, every unit ahead of it in front-first order caps its proposal at that
  // unit's proposal minus the gap, never below the follower's current s. Leaders are settled
  // first, so a follower sees their already spaced proposals.
  for (std::size_t k = 1; k < side0.size(); ++k)
    for (std::size_t j = 0; j < k; ++j) {
      const Unit& uk = units[side0[k]];
      const Unit& uj = units[side0[j]];
      if (keeps_lane(uk, uj))
        proposed[side0[k]] = std::min(proposed[side0[k]], std::max(proposed[side0[j]] - gap(uk, uj), uk.s));
    }
  // Side 1 mirrors this: it advances toward smaller s, so the cap becomes a floor, with min and
  // max swapped.
  for (std::size_t k = 1; k < side1.size(); ++k)
    for (std::size_t j = 0; j < k; ++j) {
      const Unit& uk = units[side1[k]];
      const Unit& uj = units[side1[j]];
      if (keeps_lane(uk, uj))
        proposed[side1[k]] = std::max(proposed[side1[k]], std::min(proposed[side1[j]] + gap(uk, uj), uk.s));
    }
}

// Reference head-on block over every pair of opposing ground units in one lane. The pair is
// ordered so that a is always the side-0 unit, which moves toward larger s.
void block_all_pairs(const std::vector<Unit>& units, std::vector<double>& proposed) {
  for (std::size_t i = 0; i < units.size(); ++i)
    for (std::size_t j = i + 1; j < units.size(); ++j) {
      const Unit& a = units[units[i].side == 0 ? i : j];
      const Unit& b = units[units[i].side == 0 ? j : i];
      if (a.side == b.side || data::flies(a.kind) || data::flies(b.kind) ||
          !(std::fabs(a.lateral - b.lateral) < unit_half_width(a.kind) + unit_half_width(b.kind) + UNIT_GAP))
        continue;
      double& pa = proposed[units[i].side == 0 ? i : j];
      double& pb = proposed[units[i].side == 0 ? j : i];
      // gap is the free road between the two footprints, clamped at 0 for units already touching
      // or past each other.
      double gap = std::max(b.s - a.s - unit_half_length(a.kind) - unit_half_length(b.kind) - UNIT_GAP, 0.0);
      // ea and eb are how far each unit wants to close in; a proposal moving away counts as 0.
      double ea = std::max(pa - a.s, 0.0);
      double eb = std::max(b.s - pb, 0.0);
      // When the wanted moves exceed the gap, it is shared in proportion. For example, wants of
      // 0.06 and 0.03 against a gap of 0.045 give 0.03 and 0.015.
      if (ea + eb > gap && ea + eb > 0) {
        pa = a.s + ea * gap / (ea + eb);
        pb = b.s - eb * gap / (ea + eb);
      }
    }
}

// Compares raw bits, so a zero's sign or a NaN must match too, not just the numeric value.
void expect_same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i])) << "unit " << i;
}

// Forty seeds give crowds of 27 to 300 units. Both paths run spacing, blocking and spacing again
// in that order on identical inputs.
TEST(Spacing, SkippingFarUnitsMatchesEveryPair) {
  const double total = playing_sim().path.total;
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    std::vector<Unit> units = crowd(seed, 20 + seed * 7, total);
    auto s0 = units_of_side(units, 0), s1 = units_of_side(units, 1);
    // full starts as a copy of fast, so both paths begin from the same proposals.
    std::vector<double> fast = proposals(units, seed), full = fast;
    space_units(units, fast, s0, s1);
    block_head_on(units, fast);
    space_units(units, fast, s0, s1);
    space_all_pairs(units, full, s0, s1);
    block_all_pairs(units, full);
    space_all_pairs(units, full, s0, s1);
    expect_same_bits(fast, full);
  }
}

TEST(Separation, SweepMatchesTheFullPairScan) {
  // A NaN offset on one more unit, last in the list, sends the separation
  // through every pair; that unit touches nothing, so all the others must
  // come out as the sweep leaves them.
  for (std::uint64_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(::testing::Message() << "seed " << seed);
    Sim sweep = playing_sim();
    // A tower on every third slot of both rows, cycling kind and level, adds fixed obstacles for
    // the sweep.
    for (std::uint8_t slot = 0; slot < 2 * SLOTS_PER_SIDE; slot += 3)
      put_tower(sweep, slot / SLOTS_PER_SIDE, slot, static_cast<TowerKind>(slot % 6), 1 + slot % 3);
    sweep.units = crowd(seed, 20 + seed * 9, sweep.path.total);
    // full is copied before any spreading, so it differs from sweep only by the extra unit.
    Sim full = sweep;
    Unit odd = make_unit(0, UnitKind::Squad, 5);
    odd.avoid = {std::nan(""), 0};
    full.units.push_back(odd);
    spread_units(sweep);
    spread_units(full);
    // Only the first sweep.units.size() units are compared; the odd unit appended to full is left
    // out.
    for (std::size_t i = 0; i < sweep.units.size(); ++i) {
      EXPECT_EQ(std::bit_cast<std::uint64_t>(sweep.units[i].avoid[0]), std::bit_cast<std::uint64_t>(full.units[i].avoid[0])) << "unit " << i;
      EXPECT_EQ(std::bit_cast<std::uint64_t>(sweep.units[i].avoid[1]), std::bit_cast<std::uint64_t>(full.units[i].avoid[1])) << "unit " << i;
    }
  }
}

TEST(Movement, WriteBack) {
  Sim sim = playing_sim();
  Unit heli = make_unit(1, UnitKind::Helicopter, 20);
  Unit guard = make_guard(0, 4, {1, 1});
  guard.walk_blend = 0.5f;
  sim.units = {make_unit(0, UnitKind::Car, 2), heli, guard, make_unit(0, UnitKind::Tank, 4)};
  sim.units[3].walk_blend = 1;
  // The car moves 0.06, the helicopter and the guard stay put, and the tank moves only 0.000001.
  std::vector<double> proposed{2.06, 20, 4, 4.000001};
  for (std::size_t i = 0; i < 4; ++i) write_back_position(sim.units[i], proposed[i]);
  // The car counts as moving, its walk_blend becomes 0.22, and its anim advances by the distance
  // times 2.2.
  EXPECT_TRUE(sim.units[0].moving);
  EXPECT_EQ(sim.units[0].walk_blend, 0.22f);
  EXPECT_EQ(sim.units[0].anim, static_cast<float>((2.06 - 2) * 2.2));
  EXPECT_FALSE(sim.units[1].moving);
  EXPECT_EQ(sim.units[1].anim, 0.033333335f);  // a rotor always turns
  EXPECT_EQ(sim.units[2].walk_blend, 0.5f);     // guards keep their own
  // The tank takes its new s but counts as stopped, so its walk_blend falls by 0.22 from 1 and its
  // anim stays 0.
  EXPECT_FALSE(sim.units[3].moving);
  EXPECT_EQ(sim.units[3].s, 4.000001);
  EXPECT_EQ(sim.units[3].walk_blend, 1.0f - 0.22f);
  EXPECT_EQ(sim.units[3].anim, 0.0f);
}

}  // namespace
}  // namespace pel::sim
