// Whole matches against the commander through the headless runner: every
// difficulty beats an idle player, a scripted player gets a result too, and
// one seed always prints the same lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.hpp"

namespace pel::sim_runner {
namespace {

std::vector<std::string> lines_of(const Options& o) {
  std::vector<std::string> out;
  run(o, [&](const std::string& line) { out.push_back(line); });
  return out;
}

TEST(CommanderFullMatch, BeatsAnIdlePlayerOnEveryDifficulty) {
  for (sim::Difficulty d : {sim::Difficulty::Easy, sim::Difficulty::Normal, sim::Difficulty::Hard}) {
    SCOPED_TRACE(static_cast<int>(d));
    Options o;
    o.seed = 7;
    o.ai = d;
    std::vector<std::string> a = lines_of(o);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().rfind("result winner=1 ", 0), 0u) << a.back();
    EXPECT_EQ(a, lines_of(o));
  }
}

TEST(CommanderFullMatch, ScriptedPlayerGetsAResultAndRepeats) {
  Options o;
  o.seed = 7;
  o.ai = sim::Difficulty::Hard;
  o.orders_file = std::string(PEL_SOURCE_DIR) + "/tools/sim_runner/sample_orders.json";
  std::vector<std::string> a = lines_of(o);
  ASSERT_FALSE(a.empty());
  EXPECT_EQ(a.back().find("winner=none"), std::string::npos) << a.back();
  EXPECT_EQ(a, lines_of(o));
}

TEST(CampaignFullMatch, EveryScriptedOpponentBeatsAnIdlePlayer) {
  // The first lesson waits for the player's upgraded tower, so it never attacks here.
  for (std::uint8_t level = 2; level <= 10; ++level) {
    SCOPED_TRACE(static_cast<int>(level));
    Options o;
    o.seed = 9;
    o.level = level;
    std::vector<std::string> a = lines_of(o);
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(a.back().rfind("result winner=1 ", 0), 0u) << a.back();
    if (level == 9) {
      EXPECT_EQ(a, lines_of(o));
    }
  }
}

}  // namespace
}  // namespace pel::sim_runner
