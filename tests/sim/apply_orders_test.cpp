/*
 * Checks how Sim::apply_commands answers single orders, through a table of cases. Each case starts
 * from a fresh match, runs its optional setup, and applies one command from the Pc source. It then
 * compares the order events, the receipt's changed flag and any extra checks. A refused order must
 * leave the match equal to its earlier copy once its events and order book are set aside. Separate
 * tests cover the 64-entry receipt log and the unit-price discount.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "sim/match/balance.hpp"
#include "sim/sim.hpp"
#include "sim_fixtures.hpp"

using namespace pel::sim;
using pel::data::OrderSource;
using pel::data::WaveOrder;

namespace {

using C = SimCommand;

// Every sector the side's, so every slot is on its connected territory.
using pel::sim::fixtures::own_all;

// Seed 7 with no countdown, no AI and 1000 coins per side, and side 0 owning every sector, so a
// case only has to change what it tests.
Sim fresh_match() {
  Sim sim = Sim::create(7);
  sim.countdown = 0;
  sim.ai_enabled = false;
  sim.coins = {1000.0, 1000.0};
  own_all(sim, 0);
  return sim;
}

Tower& place(Sim& sim, std::uint8_t slot, std::uint8_t side, TowerKind kind, std::uint8_t level = 1) {
  Tower& t = fixtures::put_tower(sim, side, slot, kind, level);
  // A power of 30 is set so that the upgrade cases pass the power check unless they zero it.
  t.power = 30;
  return t;
}

// Queues ground cars for deployment to fill up the side's ground places.
void wait_ground(Sim& sim, std::uint8_t side, int count) {
  for (int i = 0; i < count; ++i) {
    Unit u;
    u.side = side;
    u.kind = UnitKind::Car;
    sim.deployments.push_back(u);
  }
}

void queue_three_waves(Sim& sim, std::uint8_t side) {
  // Each entry holds an id, a kind, the wait in ticks after the previous wave, and the coins
  // refunded when the wave is cancelled. The next id is set to 4 so the waves that follow continue
  // the numbering.
  sim.wave_queues[side] = {{1, UnitKind::Car, 30, 85}, {2, UnitKind::Tank, 60, 110}, {3, UnitKind::Squad, 90, 50}};
  sim.next_wave_id = 4;
}

// The events of the orders themselves; a deployed squad adds events of its own.
std::vector<EventKind> order_events(const Sim& sim) {
  // Only the events that orders raise themselves are kept, so events from a deployed unit cannot
  // upset the comparison.
  std::vector<EventKind> out;
  for (const auto& e : sim.events) {
    auto k = e.kind();
    if (k == EventKind::TowerBuilt || k == EventKind::TowerUpgraded || k == EventKind::TowerRemoved ||
        k == EventKind::NotEnoughCoins || k == EventKind::NoRoom || k == EventKind::NotOwnTerritory)
      out.push_back(k);
  }
  return out;
}

}  // namespace

TEST(Orders, EdgeCases) {
  using E = EventKind;
  // events is the exact list of order events expected, and changed is the receipt flag; check,
  // when set, runs last on the resulting match.
  struct Case {
    const char* name;
    std::function<void(Sim&)> setup;
    C::Body command;
    std::vector<EventKind> events;
    bool changed;
    std::function<void(const Sim&)> check = nullptr;
  };
  const Case cases[] = {
      {"build on own ground", nullptr, C::Build{0, 3, TowerKind::Cannon}, {E::TowerBuilt}, true,
       [](const Sim& s) {
         const auto& t = s.towers[0][3];
         ASSERT_TRUE(t);
         EXPECT_EQ(s.coins[0], 940.0);
         EXPECT_EQ(t->build_left, 2.5);
         EXPECT_EQ(t->build_total, 2.5);
         EXPECT_EQ(t->power, 35.0);
         EXPECT_EQ(t->level, 1);
         EXPECT_EQ(t->side, 0);
         EXPECT_EQ(t->slot, 3);
         auto road = s.path.sample(s.path.project(s.slots[0][3][0], s.slots[0][3][1]).first).first;
         EXPECT_EQ(t->rally, road);
         const SimEvent& e = s.events[0];
         EXPECT_EQ(e.side(), 0);
         // The event payload holds the kind at byte 2, and the slot's x and y at bytes 8 and 16.
         EXPECT_EQ(e.u8_at(2), pel::data::enum_id(TowerKind::Cannon));
         EXPECT_EQ(e.f64_at(8), s.slots[0][3][0]);
         EXPECT_EQ(e.f64_at(16), s.slots[0][3][1]);
       }},
      {"build in the other row on own ground", nullptr, C::Build{0, 19, TowerKind::Splash}, {E::TowerBuilt}, true,
       [](const Sim& s) { EXPECT_TRUE(s.towers[1][3]); }},
      {"build on a slot with an own tower", [](Sim& s) { place(s, 3, 0, TowerKind::Glue); },
       C::Build{0, 3, TowerKind::Cannon}, {}, false},
      {"build on a slot with an enemy tower", [](Sim& s) { place(s, 3, 1, TowerKind::Glue); },
       C::Build{0, 3, TowerKind::Cannon}, {}, false},
      {"territory is tested before coins",
       [](Sim& s) {
         // Both territory and coins fail here, and only NotOwnTerritory is reported, so territory
         // is checked first.
         own_all(s, 1);
         s.coins[0] = 10;
       },
       C::Build{0, 3, TowerKind::Cannon}, {E::NotOwnTerritory}, false},
      {"build without coins", [](Sim& s) { s.coins[0] = 59; }, C::Build{0, 3, TowerKind::Cannon},
       {E::NotEnoughCoins}, false},
      {"build during the countdown", [](Sim& s) { s.countdown = 2; }, C::Build{0, 3, TowerKind::Beam},
       {E::TowerBuilt}, true},
      {"build after the end", [](Sim& s) { s.result = MatchResult{0, "won"}; }, C::Build{0, 3, TowerKind::Beam},
       {}, false},
      {"build on slot 32", nullptr, C::Build{0, 32, TowerKind::Cannon}, {}, false},
      {"build for side 2", nullptr, C::Build{2, 3, TowerKind::Cannon}, {}, false},
      {"campaign level 2 offers Splash", [](Sim& s) { s.arena = 2; }, C::Build{0, 3, TowerKind::Splash},
       {E::TowerBuilt}, true, [](const Sim& s) { EXPECT_EQ(s.campaign.built[1], 1); }},
      {"campaign level 2 does not offer Glue", [](Sim& s) { s.arena = 2; }, C::Build{0, 3, TowerKind::Glue}, {},
       false},

      {"upgrade a cannon to level 2",
       [](Sim& s) { place(s, 3, 0, TowerKind::Cannon); }, C::Upgrade{0, 3}, {E::TowerUpgraded}, true,
       [](const Sim& s) {
         // Going to level 2 costs 55 (1000 to 945); the event carries the new level and the kind.
         EXPECT_EQ(s.coins[0], 945.0);
         EXPECT_EQ(s.towers[0][3]->level, 2);
         EXPECT_EQ(s.events[0].u8_at(2), 2);
         EXPECT_EQ(s.events[0].u8_at(3), pel::data::enum_id(TowerKind::Cannon));
       }},
      {"upgrade a cannon to level 3", [](Sim& s) { place(s, 3, 0, TowerKind::Cannon, 2); }, C::Upgrade{0, 3},
       {E::TowerUpgraded}, true, [](const Sim& s) { EXPECT_EQ(s.coins[0], 915.0); }},
      {"a level 3 tower stays", [](Sim& s) { place(s, 3, 0, TowerKind::Cannon, 3); }, C::Upgrade{0, 3}, {}, false},
      {"upgrade under construction", [](Sim& s) { place(s, 3, 0, TowerKind::Cannon).build_left = 0.1; },
       C::Upgrade{0, 3}, {}, false},
      {"upgrade without power", [](Sim& s) { place(s, 3, 0, TowerKind::Cannon).power = 0; }, C::Upgrade{0, 3}, {},
       false},
      {"upgrade an enemy tower", [](Sim& s) { place(s, 3, 1, TowerKind::Cannon); }, C::Upgrade{0, 3}, {}, false},
      {"upgrade on foreign ground without a tower", [](Sim& s) { own_all(s, 1); }, C::Upgrade{0, 3},
       {E::NotOwnTerritory}, false},
      {"upgrade without coins",
       [](Sim& s) {
         place(s, 3, 0, TowerKind::Cannon);
         s.coins[0] = 54;
       },
       C::Upgrade{0, 3}, {E::NotEnoughCoins}, false},
      {"upgrade during the countdown",
       [](Sim& s) {
         place(s, 3, 0, TowerKind::Cannon);
         s.countdown = 1;
       },
       C::Upgrade{0, 3}, {E::TowerUpgraded}, true},

      {"sell an own tower during the countdown",
       [](Sim& s) {
         place(s, 3, 0, TowerKind::Cannon);
         s.countdown = 1;
       },
       C::Sell{0, 3}, {EventKind::TowerRemoved}, true, [](const Sim& s) {
         // Selling refunds 0.6 of the 60 build cost, which is 36.
         EXPECT_FALSE(s.towers[0][3]);
         EXPECT_EQ(s.coins[0], 1000.0 + 0.6 * 60.0);
       }},
      {"sell an enemy tower", [](Sim& s) { place(s, 3, 1, TowerKind::Cannon); }, C::Sell{0, 3}, {}, false,
       [](const Sim& s) { EXPECT_TRUE(s.towers[0][3]); }},

      {"send a tank", nullptr, C::Send{1, UnitKind::Tank}, {}, true,
       [](const Sim& s) { EXPECT_EQ(s.coins[1], 890.0); }},
      {"send during the countdown", [](Sim& s) { s.countdown = 1; }, C::Send{0, UnitKind::Tank}, {}, false},
      {"send a guard", nullptr, C::Send{0, UnitKind::Guard}, {}, false},
      {"send without coins", [](Sim& s) { s.coins[0] = 49; }, C::Send{0, UnitKind::Squad}, {E::NotEnoughCoins},
       false},
      {"a plane still flies over 20 waiting ground units", [](Sim& s) { wait_ground(s, 0, 20); },
       C::Send{0, UnitKind::Plane}, {}, true},
      {"a squad needs five ground places", [](Sim& s) { wait_ground(s, 0, 16); }, C::Send{0, UnitKind::Squad},
       {E::NoRoom}, false},
      {"five ground places are enough", [](Sim& s) { wait_ground(s, 0, 15); }, C::Send{0, UnitKind::Squad}, {},
       true},
      {"first lesson: no squad before an upgrade and a kill", [](Sim& s) { s.arena = 1; },
       C::Send{0, UnitKind::Squad}, {}, false},
      {"first lesson: a squad after both",
       [](Sim& s) {
         s.arena = 1;
         s.campaign.upgrades = 1;
         s.campaign.kills = 1;
       },
       C::Send{0, UnitKind::Squad}, {}, true},
      {"first lesson: never a tank, for either side", [](Sim& s) { s.arena = 1; }, C::Send{1, UnitKind::Tank}, {},
       false},
      {"level 9 has helicopters", [](Sim& s) { s.arena = 9; }, C::Send{1, UnitKind::Helicopter}, {}, true},

      {"plan cancelling the middle wave", [](Sim& s) { queue_three_waves(s, 0); },
       C::Plan{0, {}, {2}}, {}, true,
       [](const Sim& s) {
         // Cancelling wave 2 refunds its 110 coins, and its 60-tick wait passes to wave 3: 60 + 90
         // = 150.
         ASSERT_EQ(s.wave_queues[0].size(), 2u);
         EXPECT_EQ(s.wave_queues[0][1].id, 3u);
         EXPECT_EQ(s.wave_queues[0][1].wait_ticks, 150u);
         EXPECT_EQ(s.coins[0], 1110.0);
       }},
      {"plan cancelling the last wave", [](Sim& s) { queue_three_waves(s, 0); }, C::Plan{0, {}, {3}}, {}, true,
       [](const Sim& s) {
         ASSERT_EQ(s.wave_queues[0].size(), 2u);
         EXPECT_EQ(s.wave_queues[0][0].wait_ticks, 30u);
         EXPECT_EQ(s.wave_queues[0][1].wait_ticks, 60u);
       }},
      {"plan cancelling the first two", [](Sim& s) { queue_three_waves(s, 0); }, C::Plan{0, {}, {1, 2}}, {}, true,
       [](const Sim& s) {
         ASSERT_EQ(s.wave_queues[0].size(), 1u);
         // Cancelling waves 1 and 2 moves their 30 + 60 ticks onto wave 3, giving 180.
         EXPECT_EQ(s.wave_queues[0][0].wait_ticks, 180u);
       }},
      {"plan cancelling a wave not queued", [](Sim& s) { queue_three_waves(s, 0); }, C::Plan{0, {}, {9}}, {}, false},
      {"plan leaving four waves", [](Sim& s) { queue_three_waves(s, 0); }, C::Plan{0, {{UnitKind::Car, 0}}, {}}, {},
       false},
      {"plan replacing a wave", [](Sim& s) { queue_three_waves(s, 0); },
       C::Plan{0, {{UnitKind::Plane, 12}}, {1}}, {}, true,
       [](const Sim& s) {
         ASSERT_EQ(s.wave_queues[0].size(), 3u);
         // Wave 2 takes the cancelled wave's 30 ticks (30 + 60 = 90). The plane joins at the end
         // with id 4, and coins change by the 85 refund minus its 60 price.
         EXPECT_EQ(s.wave_queues[0][0].wait_ticks, 90u);
         EXPECT_EQ(s.wave_queues[0][2], (QueuedWave{4, UnitKind::Plane, 360, 60}));
         EXPECT_EQ(s.coins[0], 1000.0 + (85.0 - 60.0));
         EXPECT_EQ(s.next_wave_id, 5u);
       }},
      {"plan without coins even with the refund",
       [](Sim& s) {
         queue_three_waves(s, 0);
         s.coins[0] = 10;
       },
       C::Plan{0, {{UnitKind::Tank, 0}}, {3}}, {E::NotEnoughCoins}, false},
      {"wave ids wrap to 1", [](Sim& s) { s.next_wave_id = 4294967295u; },
       C::Plan{0, {{UnitKind::Car, 0}, {UnitKind::Car, 5}}, {}}, {}, true,
       [](const Sim& s) {
         // An id of 4294967295 is used as it is, and the next id wraps to 1, skipping 0.
         EXPECT_EQ(s.wave_queues[0][0].id, 4294967295u);
         EXPECT_EQ(s.wave_queues[0][1].id, 1u);
         EXPECT_EQ(s.next_wave_id, 2u);
       }},
      {"plan during the countdown", [](Sim& s) { s.countdown = 1; }, C::Plan{0, {{UnitKind::Car, 0}}, {}}, {},
       false},
      {"plan breaking the plan rules", nullptr, C::Plan{0, {{UnitKind::Car, 61}}, {}}, {}, false},
      {"no plans in the first five levels", [](Sim& s) { s.arena = 5; }, C::Plan{0, {{UnitKind::Car, 0}}, {}}, {},
       false},
      {"no planned helicopters in level 7", [](Sim& s) { s.arena = 7; },
       C::Plan{0, {{UnitKind::Helicopter, 0}}, {}}, {}, false},
      {"planned cars in level 7", [](Sim& s) { s.arena = 7; }, C::Plan{0, {{UnitKind::Car, 0}}, {}}, {}, true,
       [](const Sim& s) { EXPECT_EQ(s.campaign.planned, 1); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case gets its own match, and setup runs before the copy, so the copy includes the
    // setup.
    Sim sim = fresh_match();
    if (c.setup) c.setup(sim);
    Sim before = sim;
    sim.apply_commands({SimCommand{c.command, OrderSource::Pc}});
    EXPECT_EQ(order_events(sim), c.events);
    ASSERT_EQ(sim.order_book.command_receipts.size(), 1u);
    const OrderLogEntry& r = sim.order_book.command_receipts.back();
    EXPECT_EQ(r.changed, c.changed);
    if (!c.changed) {
      // A refused order leaves the match as it was, apart from its receipt and event.
      sim.events.clear();
      // Restoring the order book and clearing events removes the only parts a refused order may
      // change, so the rest must equal the copy.
      sim.order_book = before.order_book;
      EXPECT_TRUE(sim == before);
    }
    if (c.check) c.check(sim);
  }
}

TEST(Orders, ReceiptsKeepTheLast64) {
  Sim sim = fresh_match();
  sim.tick = 40;
  std::vector<SimCommand> commands;
  commands.push_back({C::Build{0, 3, TowerKind::Cannon}, OrderSource::Mobile});
  // Upgrading slot 32 is refused every time, yet it still leaves a receipt, filling the log past
  // its limit.
  for (int i = 0; i < 64; ++i) commands.push_back({C::Upgrade{1, 32}, OrderSource::Network});
  sim.apply_commands(commands);

  const auto& book = sim.order_book;
  EXPECT_EQ(book.commands_applied, 65u);
  ASSERT_EQ(book.command_receipts.size(), 64u);
  // Of 65 receipts, only the last 64 are kept, so the oldest left is serial 2 and the newest is
  // serial 65 at tick 40.
  EXPECT_EQ(book.command_receipts.front().serial, 2u);
  EXPECT_EQ(book.command_receipts.back(),
            (OrderLogEntry{65, 40, OrderSource::Network, 1, Order{Order::Upgrade{32}}, false}));

  // Resetting the book restarts serials at 1. Removing the tower lets the same build succeed
  // again.
  sim.order_book = {};
  sim.towers[0][3].reset();
  sim.apply_commands({{C::Build{0, 3, TowerKind::Cannon}, OrderSource::Mobile},
                      {C::Rally{0, 3, {1.0, 2.0}}, OrderSource::Ai}});
  ASSERT_EQ(sim.order_book.command_receipts.size(), 2u);
  EXPECT_EQ(sim.order_book.command_receipts[0],
            (OrderLogEntry{1, 40, OrderSource::Mobile, 0, Order{Order::Build{3, TowerKind::Cannon}}, true}));
  EXPECT_EQ(sim.order_book.command_receipts[1].source, OrderSource::Ai);
}

TEST(Orders, MarketDiscount) {
  // A 0.6 discount yields 25 rather than 20, and a negative one leaves the full 50. Prices are
  // rounded up, so 0.89 × 110 = 97.9 becomes 98.
  EXPECT_EQ(discounted_price(UnitKind::Squad, 0.6), 25.0);
  EXPECT_EQ(discounted_price(UnitKind::Squad, -1.0), 50.0);
  EXPECT_EQ(discounted_price(UnitKind::Tank, 0.11), 98.0);  // ceil(97.9)

  Sim sim = fresh_match();
  Tower& bank = place(sim, 20, 0, TowerKind::Bank);
  bank.branch.path = 2;
  bank.branch.rank = 3;
  // The discount applies only to the bank's owner, only on path 2, and only while the bank has
  // power.
  EXPECT_EQ(sim.unit_price(0, UnitKind::Squad), 45.0);  // ceil(0.89 * 50)
  EXPECT_EQ(sim.unit_price(1, UnitKind::Squad), 50.0);
  bank.branch.path = 1;
  EXPECT_EQ(sim.unit_price(0, UnitKind::Squad), 50.0);
  bank.branch.path = 2;
  bank.power = 0;
  EXPECT_EQ(sim.unit_price(0, UnitKind::Squad), 50.0);
}
