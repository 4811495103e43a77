#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.hpp"
#include "sim/match_json.hpp"
#include "sim/sim.hpp"

namespace pel::sim {
namespace {

using base::json::write;

TEST(MatchJson, SectorKeysInByteOrder) {
  EXPECT_EQ(write(to_json(Sector{1, 2, 0.25, true, false})),
            R"({"claimant":2,"connected":false,"contested":true,"owner":1,"progress":0.25})");
  Sector bad;
  bad.progress = std::nan("");
  EXPECT_EQ(write(to_json(bad)), R"({"claimant":2,"connected":false,"contested":false,"owner":2,"progress":null})");
  const auto t = to_json(Territory::start());
  ASSERT_EQ(t.size(), 1u);
  ASSERT_EQ(t.at("sectors").size(), 40u);
  EXPECT_EQ(t["sectors"][39]["owner"], 1);
}

TEST(MatchJson, StatsWithAndWithoutAPlan) {
  Stats s;
  s.orders[0] = 3;
  s.built[5] = 65535;
  s.ai_next = 6.0;
  EXPECT_EQ(write(to_json_value(s)),
            R"({"ai_next":6.0,"ai_wave":0,"attack":null,"branched":0,"built":[0,0,0,0,0,65535],"kills":0,)"
            R"("orders":[3,0,0,0,0,0,0,0],"planned":0,"rallied":0,"upgrades":0})");
  s.attack = AttackPlan{data::UnitKind::AntiAir, 14.5};
  EXPECT_EQ(write(to_json_value(s)["attack"]), R"({"kind":"AntiAir","not_before":14.5})");
}

TEST(MatchJson, PhaseSourceQueuedWaveAndReceipt) {
  EXPECT_EQ(to_json(data::Phase::Return), "return");
  EXPECT_EQ(to_json(data::Phase::Wash), "wash");
  EXPECT_EQ(to_json_value(data::OrderSource::Ai), "Ai");

  QueuedWave w{7, data::UnitKind::Tank, 30, 110};
  EXPECT_EQ(write(to_json_value(w)), R"({"id":7,"kind":"Tank","paid":110.0,"wait_ticks":30})");
  w.paid = std::numeric_limits<double>::infinity();
  EXPECT_EQ(write(to_json_value(w)), R"({"id":7,"kind":"Tank","paid":null,"wait_ticks":30})");

  OrderLogEntry e{12, 340, data::OrderSource::Network, 1, Order{Order::Build{4, data::TowerKind::Glue}}, true};
  EXPECT_EQ(write(to_json_value(e)),
            R"({"changed":true,"order":{"Build":{"kind":"Glue","slot":4}},"serial":12,"side":1,)"
            R"("source":"Network","tick":340})");
}

}  // namespace
}  // namespace pel::sim
