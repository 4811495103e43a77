/*
 * Tests the tactical orders (specialise, rally and assault) by sending each as one command into a
 * Sim set up for a level, then checking the tower, counters, coins and events. Table rows each
 * rebuild the scene, so one condition at a time decides whether the order is taken. A refused
 * order leaves state and coins as they were; the only refusals that raise an event are foreign
 * ground and lack of coins.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "data/branch_catalog.hpp"
#include "sim/match/campaign_level.hpp"
#include "sim/orders/tactical_orders.hpp"
#include "sim/sim.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::count_events;
using fixtures::put_tower;
using C = SimCommand;
namespace branches = data::specialization;

using fixtures::own_all;

// Level 0 is the free match. No countdown and no AI leave side 0 alone in the match, 2000 coins
// remove cost limits, and side 0 owns all ground so territory checks pass unless a case changes
// that.
Sim fresh_level(std::uint8_t level = 0) {
  Sim sim = Sim::create(3);
  set_up_campaign_level(sim, level);
  sim.countdown = 0;
  sim.ai_enabled = false;
  sim.coins = {2000, 2000};
  own_all(sim, 0);
  return sim;
}

// Each order goes through apply_commands as a single command from the Pc source.
void apply(Sim& sim, C::Body body) { sim.apply_commands({C{std::move(body), OrderSource::Pc}}); }

double cost_of(TowerKind kind, std::uint8_t path, std::size_t rank) {
  // Costs are indexed by the rank before the upgrade, so going from rank 0 costs cost[0].
  return branches::branch_by_kind_path(kind, path)->cost[rank];
}

TEST(SpecializeOrder, Rules) {
  struct Case {
    const char* what;
    std::uint8_t level;
    std::uint8_t tower_level;
    std::uint8_t rank;
    std::uint8_t path_now;
    std::uint8_t ordered;
    bool own_ground;
    double coins;
    std::uint8_t rank_after;
    EventKind event;  // TowerBuilt stands for no event
  };
  // A specialise order is not expected to raise TowerBuilt, so it serves as the no-event marker.
  const EventKind NONE = EventKind::TowerBuilt;
  // Rows show the rules: the tower must be level 3, rank 3 is final, a tower keeps the first path
  // it took, paths 0 and 4 are refused, level 7 offers no branches, and foreign ground is reported
  // even for a level 2 tower.
  const Case cases[] = {
      {"free match", 0, 3, 0, 0, 2, true, 2000, 1, EventKind::TowerSpecialised},
      {"level 7 has no branches", 7, 3, 0, 0, 2, true, 2000, 0, NONE},
      {"level 8 has", 8, 3, 0, 0, 2, true, 2000, 1, EventKind::TowerSpecialised},
      {"a level 2 tower", 0, 2, 0, 0, 2, true, 2000, 0, NONE},
      {"rank 3 is the last", 0, 3, 3, 2, 2, true, 2000, 3, NONE},
      {"the first path stays", 0, 3, 1, 1, 2, true, 2000, 1, NONE},
      {"second rank, same path", 0, 3, 1, 2, 2, true, 2000, 2, EventKind::TowerSpecialised},
      {"foreign ground comes first", 0, 2, 0, 0, 2, false, 2000, 0, EventKind::NotOwnTerritory},
      {"path 0", 0, 3, 0, 0, 0, true, 2000, 0, NONE},
      {"path 4", 0, 3, 0, 0, 4, true, 2000, 0, NONE},
      {"too poor", 0, 3, 0, 0, 2, true, 1, 0, EventKind::NotEnoughCoins},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Sim sim = fresh_level(c.level);
    // Handing all ground to side 1 puts the tower on foreign territory.
    if (!c.own_ground) own_all(sim, 1);
    sim.coins[0] = c.coins;
    Tower& t = put_tower(sim, 0, 0, TowerKind::Cannon, c.tower_level);
    t.branch.rank = c.rank;
    t.branch.path = c.path_now;
    // A nonzero cooldown and burst let accepted rows show that specialising resets them.
    t.branch.cooldown = 0.1;
    t.branch.burst = 2;
    apply(sim, C::Specialize{0, 0, c.ordered});
    const Tower& after = *sim.towers[0][0];
    EXPECT_EQ(after.branch.rank, c.rank_after);
    EXPECT_EQ(sim.events.size(), c.event == NONE ? 0u : 1u);
    if (c.event == NONE) continue;
    EXPECT_EQ(sim.events[0].kind(), c.event);
    if (c.event != EventKind::TowerSpecialised) {
      // Refusals that do raise an event still cost nothing.
      EXPECT_EQ(sim.coins[0], c.coins);
      continue;
    }
    // For the free match row this is 2000 minus cost_of(Cannon, 2, 0), the price of leaving rank 0
    // on path 2.
    EXPECT_EQ(sim.coins[0], c.coins - cost_of(TowerKind::Cannon, c.ordered, c.rank));
    EXPECT_EQ(after.branch.path, c.ordered);
    // 0.1 is shorter than 0.35, so the longer value is kept, as the next test shows.
    EXPECT_EQ(after.branch.cooldown, 0.35);
    EXPECT_EQ(after.branch.burst, 0);
    const SimEvent& e = sim.events[0];
    // The event holds path, new rank and tower kind as bytes at offsets 2, 3 and 4, and the slot's
    // coordinates as doubles at offsets 8 and 16.
    EXPECT_EQ(e.u8_at(2), c.ordered);
    EXPECT_EQ(e.u8_at(3), c.rank_after);
    EXPECT_EQ(e.u8_at(4), data::enum_id(TowerKind::Cannon));
    EXPECT_EQ(e.f64_at(8), sim.slots[0][0][0]);
    EXPECT_EQ(e.f64_at(16), sim.slots[0][0][1]);
    // Only campaign levels, where level is nonzero, count the specialisation.
    EXPECT_EQ(sim.campaign.branched, c.level ? 1 : 0);
  }
}

TEST(SpecializeOrder, CooldownKeepsTheLongerAndMendsNaN) {
  // A cooldown of 2 stays because it is longer than 0.35, -1 is raised to 0.35, and NaN is
  // replaced by 0.35.
  for (auto [before, after] : {std::pair{2.0, 2.0}, std::pair{-1.0, 0.35}, std::pair{double(NAN), 0.35}}) {
    Sim sim = fresh_level();
    sim.countdown = 2;  // allowed while counting down
    put_tower(sim, 0, 0, TowerKind::Beam, 3).branch.cooldown = before;
    apply(sim, C::Specialize{0, 0, 1});
    EXPECT_EQ(sim.towers[0][0]->branch.cooldown, after);
  }
}

// A barracks in slot 0 and the road point beside it.
struct RallyScene {
  Sim sim = fresh_level(5);
  Vec2 slot{};
  Vec2 road_point{};
  Vec2 toward_slot{};

  RallyScene() {
    slot = sim.slots[0][0];
    put_tower(sim, 0, 0, TowerKind::Barracks);
    // Projects the slot onto the path and samples that distance, giving the road point nearest the
    // slot.
    road_point = sim.path.sample(sim.path.project(slot[0], slot[1]).first).first;
    double dx = slot[0] - road_point[0], dy = slot[1] - road_point[1];
    double len = std::sqrt(dx * dx + dy * dy);
    toward_slot = {dx / len, dy / len};
  }
  // Steps from the road point toward the slot, so the distance to the road grows by the step, as
  // checked after the table.
  Vec2 off_road(double by) const { return {road_point[0] + by * toward_slot[0], road_point[1] + by * toward_slot[1]}; }
};

TEST(RallyOrder, Rules) {
  RallyScene base;
  // The slot must lie within 3.1 of the road so the road point is within the barracks's reach.
  ASSERT_LE(std::hypot(base.slot[0] - base.road_point[0], base.slot[1] - base.road_point[1]), 3.1);
  struct Case {
    const char* what;
    Vec2 target;
    std::function<void(Sim&)> change;
    bool accepted;
  };
  // Gives the sector under a point's projection on the path, so one case can cut exactly that
  // sector off.
  auto s_of = [&](Vec2 p) { return sector_of(base.sim.path.project(p[0], p[1]).first, base.sim.path.total); };
  // 0.61 from the road passes and 0.63 fails; the point must also be within reach, on connected
  // own ground and finite, and the tower a finished, powered barracks; the countdown allows it, a
  // decided match does not.
  const Case cases[] = {
      {"on the road", base.road_point, [](Sim&) {}, true},
      {"0.61 from the road", base.off_road(0.61), [](Sim&) {}, true},
      {"0.63 from the road", base.off_road(0.63), [](Sim&) {}, false},
      {"out of the barracks's range", base.sim.path.sample(base.sim.path.project(base.slot[0], base.slot[1]).first + 4).first,
       [](Sim&) {}, false},
      {"own but cut-off sector", base.road_point,
       [&](Sim& sim) { sim.territory.sectors[s_of(base.road_point)].connected = false; }, false},
      {"not finite", {NAN, 0}, [](Sim&) {}, false},
      {"not a barracks", base.road_point, [](Sim& sim) { sim.towers[0][0]->kind = TowerKind::Cannon; }, false},
      {"under construction", base.road_point, [](Sim& sim) { sim.towers[0][0]->build_left = 1; }, false},
      {"unpowered", base.road_point, [](Sim& sim) { sim.towers[0][0]->power = 0; }, false},
      {"during the countdown", base.road_point, [](Sim& sim) { sim.countdown = 2; }, true},
      {"after the end", base.road_point, [](Sim& sim) { sim.result = MatchResult{1, "x"}; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RallyScene scene;
    c.change(scene.sim);
    Vec2 before = scene.sim.towers[0][0]->rally;
    apply(scene.sim, C::Rally{0, 0, c.target});
    // A refused rally keeps the old point; an accepted one raises exactly one event and one
    // campaign count.
    EXPECT_EQ(scene.sim.towers[0][0]->rally, c.accepted ? c.target : before);
    EXPECT_EQ(count_events(scene.sim, EventKind::RallySet), c.accepted ? 1u : 0u);
    EXPECT_EQ(scene.sim.events.size(), c.accepted ? 1u : 0u);
    EXPECT_EQ(scene.sim.campaign.rallied, c.accepted ? 1 : 0);
  }
  // Shows off_road(0.63) really lies 0.63 from the road, so that case fails on distance and not
  // because another road point is nearer.
  EXPECT_NEAR(distance_to_road(base.sim.path, base.off_road(0.63)[0], base.off_road(0.63)[1]), 0.63, 1e-9);
  // Another side's tower, and slots past the table.
  RallyScene scene;
  apply(scene.sim, C::Rally{1, 0, scene.road_point});
  apply(scene.sim, C::Rally{0, 32, scene.road_point});
  // Both are refused with no event.
  EXPECT_TRUE(scene.sim.events.empty());
}

TEST(RallyOrder, RuleNeedsARoad) {
  RallyScene scene;
  Path stub;
  stub.pts = {scene.road_point};
  // A one-point path is refused, as is side 2; only the real path for side 0 passes.
  EXPECT_FALSE(rally_point_allowed(stub, scene.sim.territory, 0, scene.slot, 3.1, scene.road_point));
  EXPECT_FALSE(rally_point_allowed(scene.sim.path, scene.sim.territory, 2, scene.slot, 3.1, scene.road_point));
  EXPECT_TRUE(rally_point_allowed(scene.sim.path, scene.sim.territory, 0, scene.slot, 3.1, scene.road_point));
}

TEST(AssaultOrder, Rules) {
  Sim sim = fresh_level();
  // Only units waiting to deploy: nothing to charge with.
  sim.deployments.push_back(fixtures::make_unit(0, UnitKind::Car, 0));
  Unit dead = fixtures::make_unit(0, UnitKind::Car, 3);
  dead.hp = 0;
  sim.units.push_back(dead);
  sim.units.push_back(fixtures::make_unit(1, UnitKind::Car, 3));
  apply(sim, C::Assault{0});
  // The dead side-0 unit, the side-1 unit and the waiting deployment do not count, so nothing
  // changes and the receipt says so.
  EXPECT_EQ(sim.assaults[0].used, 0u);
  EXPECT_FALSE(sim.order_book.command_receipts.back().changed);

  sim.units.push_back(fixtures::make_unit(0, UnitKind::Car, 3));
  apply(sim, C::Assault{0});
  // One living side-0 unit on the field is enough to start an assault, which sets used to 1.
  EXPECT_EQ(sim.assaults[0], (Assault{6.0, 24.0, 1}));
  EXPECT_EQ(count_events(sim, EventKind::AssaultStarted), 1u);
  EXPECT_TRUE(sim.order_book.command_receipts.back().changed);

  // Within 24 s of the last one.
  sim.assaults[0].cooldown = 0.01;
  // Any cooldown above zero refuses the order.
  apply(sim, C::Assault{0});
  EXPECT_EQ(sim.assaults[0].used, 1u);
  sim.assaults[0].cooldown = 0;
  sim.countdown = 1;
  // The countdown also refuses it.
  apply(sim, C::Assault{0});
  EXPECT_EQ(sim.assaults[0].used, 1u);
  sim.countdown = 0;
  // Side 2 is refused; only the side-0 order that follows counts.
  apply(sim, C::Assault{2});
  apply(sim, C::Assault{0});
  EXPECT_EQ(sim.assaults[0].used, 2u);
  EXPECT_EQ(count_events(sim, EventKind::AssaultStarted), 2u);
}

}  // namespace
}  // namespace pel::sim
