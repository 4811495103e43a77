/*
 * Pins the JSON written for match state: sectors, territory, commander stats, the cat's view,
 * phases, order sources, queued waves and order-log entries. Keys come out sorted, whole doubles
 * keep a trailing .0, and values with no JSON number, such as NaN or infinity, are written as
 * null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.hpp"
#include "sim/digest/match_json.hpp"
#include "sim/sim.hpp"

namespace pel::sim {
namespace {

using base::json::write;

TEST(MatchJson, SectorKeysInByteOrder) {
  EXPECT_EQ(write(to_json(Sector{1, 2, 0.25, true, false})),
            R"({"claimant":2,"connected":false,"contested":true,"owner":1,"progress":0.25})");
  Sector bad;
  bad.progress = std::nan("");
  // A default Sector has owner and claimant 2, and its NaN progress is written as null.
  EXPECT_EQ(write(to_json(bad)), R"({"claimant":2,"connected":false,"contested":false,"owner":2,"progress":null})");
  const auto t = to_json(Territory::start());
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t.at("sectors").size(), 40u);
  // Territory writes one key, sectors, with all 40 entries; the last one starts owned by side 1.
  EXPECT_EQ(t["sectors"][39]["owner"], 1);
}

TEST(MatchJson, StatsWithAndWithoutAPlan) {
  Stats s;
  s.orders[0] = 3;
  s.built[5] = 65535;
  s.ai_next = 6.0;
  // Fixed-size arrays are written in full, 6 built counts and 8 order counts, and attack stays
  // null until a plan is set.
  EXPECT_EQ(write(to_json_value(s)),
            R"({"ai_next":6.0,"ai_wave":0,"attack":null,"branched":0,"built":[0,0,0,0,0,65535],"kills":0,)"
            R"("orders":[3,0,0,0,0,0,0,0],"planned":0,"rallied":0,"upgrades":0})");
  s.attack = AttackPlan{data::UnitKind::AntiAir, 14.5};
  EXPECT_EQ(write(to_json_value(s)["attack"]), R"({"kind":"AntiAir","not_before":14.5})");
}

TEST(MatchJson, CatViewKeysAndWidenedSinglePrecision) {
  Sim sim = Sim::create(2);
  // A fresh sim's cat is asleep, so its pose has a positive wake timer and no focus or target.
  const auto asleep = to_json(sim.cat.pose(sim.units, sim.path));
  EXPECT_EQ(asleep["phase"], "sleep");
  EXPECT_GT(asleep["until_wake"].get<double>(), 0.0);
  EXPECT_TRUE(asleep["focus"].is_null());
  EXPECT_TRUE(asleep["target"].is_null());

  CatView c;
  c.ink = 0.1f;
  c.phase = data::Phase::Watch;
  c.position = {1.5, -2};
  c.focus = Vec2{0.25, 3};
  c.target = 12;
  c.scattered = {1, 2};
  c.speed = std::numeric_limits<float>::quiet_NaN();
  c.bed = {-22.8125, -6.5};
  // The float ink 0.1f is widened to double before writing, so its digits are those of the nearest
  // float, and the NaN speed becomes null.
  EXPECT_EQ(write(to_json(c)),
            R"({"age":0.0,"alert_time":0.0,"angle":0.0,"bed":[-22.8125,-6.5],"cycles":0,"focus":[0.25,3.0],)"
            R"("height":0.0,"ink":0.10000000149011612,"ink_hits":0,"jump_progress":0.0,"jumps":0,)"
            R"("phase":"watch","position":[1.5,-2.0],"scattered":[1,2],"speed":null,"swats":0,"target":12,)"
            R"("travel":0.0,"turn_rate":0.0,"turn_travel":0.0,"until_wake":0.0,"victim_side":0,"wash_left":0.0})");
}

TEST(MatchJson, PhaseSourceQueuedWaveAndReceipt) {
  EXPECT_EQ(to_json(data::Phase::Return), "return");
  EXPECT_EQ(to_json(data::Phase::Wash), "wash");
  EXPECT_EQ(to_json_value(data::OrderSource::Ai), "Ai");

  QueuedWave w{7, data::UnitKind::Tank, 30, 110};
  // An infinite paid amount is written as null, just as NaN is.
  EXPECT_EQ(write(to_json_value(w)), R"({"id":7,"kind":"Tank","paid":110.0,"wait_ticks":30})");
  w.paid = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write(to_json_value(w)), R"({"id":7,"kind":"Tank","paid":null,"wait_ticks":30})");

  // The entry's fields in order are serial, tick, source, side, order and changed; the JSON lists
  // them by key instead.
  OrderLogEntry e{12, 340, data::OrderSource::Network, 1, Order{Order::Build{4, data::TowerKind::Glue}}, true};
  EXPECT_EQ(write(to_json_value(e)),
            R"({"changed":true,"order":{"Build":{"kind":"Glue","slot":4}},"serial":12,"side":1,)"
            R"("source":"Network","tick":340})");
}

}  // namespace
}  // namespace pel::sim
