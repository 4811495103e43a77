// The whole program as a scripted run: a match against the computer, STATE
// lines, the exit watchdog, the performance report and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "child_process.hpp"

namespace pel::app {
namespace {

using namespace std::chrono_literals;

// The offscreen driver, no sound, a scratch settings folder, the log at info.
std::vector<std::string> game_env(const testing::ScratchFolder& dir, std::vector<std::string> more) {
  std::vector<std::string> env{"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "LP_NUM_THREADS=2",
                               "PEL_LOG=info", "PEL_SETTINGS_DIR=" + dir.path().string()};
  env.insert(env.end(), more.begin(), more.end());
  return env;
}

void expect_report(const std::string& path, const std::string& out) {
  std::ifstream report(path);
  ASSERT_TRUE(report) << out;
  nlohmann::json r = nlohmann::json::parse(report);
  EXPECT_GT(r["frames"].get<int>(), 0);
  EXPECT_TRUE(r["cpu_stages_ms"].contains("04_bus_camera"));
  EXPECT_TRUE(r["cpu_stages_ms"].contains("10_present"));
}

// The first STATE line comes after five seconds of frame steps, each at most
// 0.1 s: on a slow machine much later than five seconds of wall time. The
// test waits for it, then closes the game as a window manager would.
TEST(Process, ScriptedMatchRunsAndReports) {
  testing::ScratchFolder dir;
  std::string perf = (dir.path() / "perf.json").string();
  pel::testing::GameProcess game(PELMARK_EXE, dir.path(),
                            game_env(dir, {"PEL_MATCH=1", "PEL_STATELOG=1", "PEL_EXIT_AFTER=900",
                                           "PEL_PERF_OUT=" + perf}),
                                 dir.path() / "out.log");
  ASSERT_TRUE(game.started());
  EXPECT_TRUE(game.wait_for("STATE t=", 600s)) << game.out();
  game.signal(SIGTERM);
  EXPECT_EQ(game.finish(120s), 0) << game.out();
  for (const char* line : {"Шина команд: протокол BUS/1", "Матч начат: зерно ", "КАДРЫ: средний FPS="}) {
    EXPECT_NE(game.out().find(line), std::string::npos) << line << "\n" << game.out();
  }
  expect_report(perf, game.out());
}

TEST(Process, WatchdogEndsTheGameWithItsReport) {
  testing::ScratchFolder dir;
  std::string perf = (dir.path() / "perf.json").string();
  pel::testing::GameProcess game(PELMARK_EXE, dir.path(), game_env(dir, {"PEL_EXIT_AFTER=2", "PEL_PERF_OUT=" + perf}),
                                 dir.path() / "out.log");
  ASSERT_TRUE(game.started());
  EXPECT_EQ(game.finish(600s), 0) << game.out();
  for (const char* line : {"PEL_EXIT_AFTER=2: завершаем процесс по ватчдогу", "КАДРЫ: средний FPS="}) {
    EXPECT_NE(game.out().find(line), std::string::npos) << line << "\n" << game.out();
  }
  expect_report(perf, game.out());
}

// Mesa refuses a 3.3 core context when told it has only GL 3.0.
TEST(Process, AFailedStartEndsWithAFailureStatus) {
  testing::ScratchFolder dir;
  pel::testing::GameProcess game(PELMARK_EXE, dir.path(),
                            game_env(dir, {"MESA_GL_VERSION_OVERRIDE=3.0", "PEL_EXIT_AFTER=60"}),
                                 dir.path() / "out.log");
  ASSERT_TRUE(game.started());
  EXPECT_NE(game.finish(600s), 0) << game.out();
  EXPECT_NE(game.out().find("init failed: "), std::string::npos) << game.out();
}

}  // namespace
}  // namespace pel::app
