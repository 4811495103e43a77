// The sling gate against synthetic views: the saving turns, the start of the
// slingshot sequence, the quit once a cast has hit and the failure of a
// match that ends first.
#include <gtest/gtest.h>

#include "gates/gate_runner.hpp"
#include "gates/sling_gate.hpp"
#include "log_capture.hpp"
#include "stand_in_host.hpp"

namespace pel::gates {
namespace {

using data::UnitKind;
using testing::LogCapture;

class SlingGate : public ::testing::Test {
 protected:
  void SetUp() override {
    script = GateScript{{{4.0F, action::SlingCheck{}}}, "out", false};
    host.match = sim::SimView{};
  }
  void view_at(double t, double coins, std::size_t own_towers) {
    host.match->t = t;
    host.match->coins = {coins, 0.0};
    host.match->towers.clear();
    for (std::size_t i = 0; i < own_towers; ++i) {
      sim::TowerView tower;
      tower.slot = static_cast<std::uint8_t>(i);
      host.match->towers.push_back(tower);
    }
  }
  void run(float now) {
    host.now = now;
    run_gate(host, script);
  }
  std::vector<AppCommand> take_commands() { return std::exchange(host.commands, {}); }

  StandInHost host;
  std::optional<GateScript> script;
};

TEST_F(SlingGate, SavingTurnsBuildAndSendThenPollAgain) {
  struct Case {
    double t;
    double coins;
    std::size_t towers;
    std::vector<AppCommand> orders;
    std::vector<std::uint8_t> foreign = {};  // slots of the computer's ground
  };
  const Case CASES[] = {
      // Eight towers: no building; 99 s counts as 99, a multiple of 3: AntiAir.
      {99.5, 100, 8, {sim::SimCommand::Send{0, UnitKind::AntiAir}}},
      {99.5, 99.9, 8, {}},
      // From 100 s no unit goes out any more.
      {100.0, 900, 8, {}},
      // Exactly a cannon's price: it is built, nothing is left to send.
      {0.0, 60, 7, {sim::SimCommand::Build{0, 7, data::TowerKind::Cannon}}},
      // The first free slot, then a Car (0 s) with the margin kept.
      {0.0, 180, 2,
       {sim::SimCommand::Build{0, 2, data::TowerKind::Cannon}, sim::SimCommand::Send{0, UnitKind::Car}}},
      // The first free slot of the player's own ground: 3 and 4 are the
      // computer's.
      {1.0, 60, 3, {sim::SimCommand::Build{0, 5, data::TowerKind::Cannon}}, {3, 4}},
      // 4 s is no multiple of 3; negative time counts as 0.
      {4.0, 900, 8, {}},
      {-1.0, 900, 8, {sim::SimCommand::Send{0, UnitKind::Car}}},
  };
  for (const Case& c : CASES) {
    SetUp();
    view_at(c.t, c.coins, c.towers);
    for (std::uint8_t slot : c.foreign) host.match->slot_owners[0][slot] = 1;
    run(5.0F);
    EXPECT_EQ(take_commands(), c.orders) << c.t << " " << c.coins;
    ASSERT_EQ(script->steps.size(), 1u);
    // The check carries the most coins it has seen, for its failure line.
    EXPECT_EQ(script->steps[0], (GateStep{6.0F, action::SlingCheck{0, static_cast<float>(c.coins)}}));
    EXPECT_FALSE(script->finished);
  }
}

TEST_F(SlingGate, WithoutAViewItWaitsASecond) {
  host.match.reset();
  run(4.5F);
  EXPECT_TRUE(take_commands().empty());
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{5.5F, action::SlingCheck{}}}));
}

TEST_F(SlingGate, ReadinessStartsTheSequenceInTimeOrder) {
  LogCapture log("pelmark::bus_gate");
  script->steps.push_back({10.0F, action::Capture{"later"}});
  view_at(42.5, 1000, 3);
  run(5.0F);
  EXPECT_TRUE(take_commands().empty());
  EXPECT_TRUE(log.has("SLING_GATE_READY t=42.5 coins=1000"));
  // 29 steps of the sequence and the pending frame, in time order.
  ASSERT_EQ(script->steps.size(), 30u);
  for (std::size_t i = 1; i < script->steps.size(); ++i) EXPECT_LE(script->steps[i - 1].at, script->steps[i].at);
  EXPECT_EQ(script->steps.front().at, 5.0F);
  // The sequence ends by looking again, counting its cast.
  EXPECT_EQ(script->steps.back(), (GateStep{18.0F, action::SlingCheck{1, 1000.0F}}));
  // The pending frame keeps its time among the new steps.
  std::size_t later = 0;
  while (!(script->steps[later] == GateStep{10.0F, action::Capture{"later"}})) ++later;
  EXPECT_EQ(script->steps[later - 1].action, GateAction(action::Capture{"07_pickup"}));
  EXPECT_EQ(script->steps[later + 1].action, GateAction(action::Capture{"08_draw"}));
  // The cast aims at the computer's gate.
  const auto* tap = std::get_if<action::TapWorld>(&script->steps[16].action);
  ASSERT_NE(tap, nullptr);
  sim::Vec3 gate = sim::gate_center(0, 1);
  EXPECT_FLOAT_EQ(tap->point[1], static_cast<float>(gate[1]));
}

TEST_F(SlingGate, QuitsOnceACastHasTakenALifeAndCastsAgainAfterAMiss) {
  LogCapture log("pelmark::bus_gate");
  // A miss: the coins saved again start another sequence, the second cast.
  script->steps = {{4.0F, action::SlingCheck{1, 1250.0F}}};
  view_at(300.0, 1000, 5);
  run(20.0F);
  EXPECT_TRUE(log.has("SLING_GATE_READY t=300 coins=1000"));
  EXPECT_EQ(script->steps.back(), (GateStep{33.0F, action::SlingCheck{2, 1250.0F}}));
  // A hit ends the run, whatever the coins.
  SetUp();
  view_at(320.0, 1200, 5);
  host.match->gate_hits = {0, 1};
  host.match->slings_used = {2, 0};
  host.match->lives = {28, 27};
  run(34.0F);
  EXPECT_TRUE(log.has("SLING_GATE_HIT gate_hits=[0, 1] slings_used=[2, 0] lives=[28, 27]"));
  EXPECT_EQ(take_commands(), (std::vector<AppCommand>{app_command::Quit{}}));
  EXPECT_TRUE(script->steps.empty());
}

// A match over fails the run, even with the coins saved in the same view;
// the line says how far the player got.
TEST_F(SlingGate, AMatchOverFailsAndSaysHowFarThePlayerGot) {
  struct Case {
    action::SlingCheck check;
    double coins;
    std::string line;
  };
  const Case CASES[] = {
      {{0, 640.0F},
       1500,
       "SLING_GATE_FAILED: матч завершён до накопления 1000 монет (больше всего было 1500): t=77, победитель AI, "
       "жизни (0/30)"},
      {{0, 640.0F},
       300,
       "SLING_GATE_FAILED: матч завершён до накопления 1000 монет (больше всего было 640): t=77, победитель AI, "
       "жизни (0/30)"},
      // Casts that took no life, as when the slingshot throws nothing.
      {{3, 1610.0F},
       1200,
       "SLING_GATE_FAILED: матч завершён, а ни один бросок не отнял жизнь ворот: попыток 3, бросков 0, отнято "
       "жизней 0 (монет было до 1610): t=77, победитель AI, жизни (0/30)"},
  };
  for (const Case& c : CASES) {
    host = StandInHost{};
    SetUp();
    LogCapture log("pelmark::bus_gate");
    script->steps = {{4.0F, c.check}};
    view_at(77.0, c.coins, 5);
    host.match->result = sim::MatchResult{1, "AI"};
    host.match->lives = {0, 30};
    run(5.0F);
    EXPECT_TRUE(log.has(c.line)) << c.line;
    EXPECT_FALSE(log.has("SLING_GATE_READY"));
    EXPECT_TRUE(script->finished);
    EXPECT_EQ(host.screenshots(), std::vector<std::string>{"out/failed.png"});
    EXPECT_TRUE(take_commands().empty());
  }
}

}  // namespace
}  // namespace pel::gates
