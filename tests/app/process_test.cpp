// The whole program as a scripted run: a match against the computer, STATE
// lines, the exit watchdog and the performance report.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"

namespace pel::app {
namespace {

TEST(Process, ScriptedMatchRunsAndReports) {
  testing::ScratchFolder dir;
  std::string perf = (dir.path() / "perf.json").string();
  std::string command = "cd '" + dir.path().string() +
                        "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 PEL_LOG=info "
                        "PEL_SETTINGS_DIR='" +
                        dir.path().string() + "' PEL_MATCH=1 PEL_STATELOG=1 PEL_EXIT_AFTER=8 PEL_PERF_OUT='" + perf +
                        "' '" PELMARK_EXE "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) out.append(buf, n);
  int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  for (const char* line : {"Шина команд: протокол BUS/1", "Матч начат: зерно ", "STATE t=",
                           "PEL_EXIT_AFTER=8: завершаем процесс по ватчдогу", "КАДРЫ: средний FPS="}) {
    EXPECT_NE(out.find(line), std::string::npos) << line << "\n" << out;
  }
  std::ifstream report(perf);
  ASSERT_TRUE(report) << out;
  nlohmann::json r = nlohmann::json::parse(report);
  EXPECT_GT(r["frames"].get<int>(), 0);
  EXPECT_TRUE(r["cpu_stages_ms"].contains("04_bus_camera"));
  EXPECT_TRUE(r["cpu_stages_ms"].contains("10_present"));
}

}  // namespace
}  // namespace pel::app
