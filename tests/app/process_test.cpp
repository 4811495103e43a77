// The whole program as a scripted run: a match against the computer, STATE
// lines, the exit watchdog, the performance report and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "child_process.hpp"
#include "link/loopback.hpp"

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

// Over a remote shell with no display SDL would start its offscreen driver
// and the game would run where nobody sees it: it ends at once and says how
// to run headless. A driver asked for that is not there is named.
TEST(Process, AStartWithNoDisplayEndsAndSaysHowToRunHeadless) {
  struct Case {
    std::vector<std::string> env;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {{}, {"init failed: нет дисплея", "SDL_VIDEODRIVER=offscreen", "xvfb-run"}},
      {{"SDL_VIDEODRIVER=nosuchdriver"}, {"init failed: видеодрайвер «nosuchdriver» из SDL_VIDEODRIVER недоступен"}},
  };
  for (const Case& c : cases) {
    testing::ScratchFolder dir;
    std::vector<std::string> env{"SDL_AUDIODRIVER=dummy", "PEL_LOG=info", "PEL_EXIT_AFTER=30",
                                 "PEL_SETTINGS_DIR=" + dir.path().string()};
    env.insert(env.end(), c.env.begin(), c.env.end());
    pel::testing::GameProcess game(PELMARK_EXE, dir.path(), env, dir.path() / "out.log",
                                   {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"});
    ASSERT_TRUE(game.started());
    EXPECT_EQ(game.finish(120s), 1) << game.out();
    for (const std::string& line : c.says) EXPECT_NE(game.out().find(line), std::string::npos) << line << "\n" << game.out();
    // It ended before a frame, not by the watchdog.
    EXPECT_EQ(game.out().find("PEL_EXIT_AFTER=30"), std::string::npos) << game.out();
  }
}

// A nearby-play host whose guest never comes: the ready waits for the peer
// wait (3 s here, of the script's clock), then the run fails with a line
// that names the missing player, well before its watchdog.
TEST(Process, AHostWhoseGuestNeverComesFailsTheRun) {
  testing::ScratchFolder dir;
  const std::string address = pel::testing::own_loopback() + ":0";
  pel::testing::GateProcess game(dir.path(), "local-host",
                                 {"PEL_LOCAL_TEST=" + address, "PEL_PEER_WAIT=3", "PEL_EXIT_AFTER=8"});
  ASSERT_TRUE(game.started());
  EXPECT_TRUE(game.wait_for("GATE_FAILED: второй игрок (гость) не подключился за 3 с ожидания", 600s)) << game.out();
  EXPECT_NE(game.finish(300s), -1) << game.out();
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "local-host" / "failed.png")) << game.out();
  EXPECT_EQ(game.out().find("завершаем процесс по ватчдогу"), std::string::npos) << game.out();
}

}  // namespace
}  // namespace pel::app
