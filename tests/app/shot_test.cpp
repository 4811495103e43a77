// `pelmark --shot`: the whole program under the offscreen driver takes one
// picture of a match in the room, writes its document beside it and quits.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "picture.hpp"

// The pictures' decoder, compiled once for the App tests.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>

namespace pel::app {
namespace {

struct GameRun {
  int status = -1;
  std::string out;
};

// The game in `dir` with a scratch settings folder; `env` and `args` added.
GameRun run_game(const std::filesystem::path& dir, const std::string& env, const std::string& args) {
  std::string command = "cd '" + dir.string() +
                        "' && env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 PEL_LOG=info "
                        "PEL_SETTINGS_DIR='" +
                        dir.string() + "' " + env + " '" PELMARK_EXE "' " + args + " 2>&1";
  GameRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return run;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, pipe)) run.out.append(buf, n);
  int status = ::pclose(pipe);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(Shot, PictureOfAMatchAndItsDocument) {
  testing::ScratchFolder dir;
  // The watchdog only guards against a shot that never quits. The room is
  // lit at noon: by the local time of day, dusk moves the road's colours.
  GameRun run = run_game(dir.path(), "PEL_EXIT_AFTER=30 PEL_BUSTEST=1 PEL_ROOM_TIME=day", "--shot out/a.png");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("СКРИНШОТ: out/a.png"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Матч начат"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ватчдогу"), std::string::npos) << run.out;

  std::ifstream doc_file(dir.path() / "out" / "a.json");
  ASSERT_TRUE(doc_file) << run.out;
  nlohmann::json doc = nlohmann::json::parse(doc_file);
  ASSERT_EQ(doc["observations"].size(), 1u) << doc.dump();
  EXPECT_EQ(doc["observations"][0], (nlohmann::json{{"ok", true}, {"path", "out/a.png"}, {"query", "Screenshot"}}));
  EXPECT_EQ(doc["protocol"], "BUS/1");
  EXPECT_EQ(doc["width"], 540);
  EXPECT_EQ(doc["height"], 960);
  EXPECT_GE(doc["alive_s"].get<double>(), 1.5);
  // A match is on: its view is described.
  EXPECT_TRUE(doc["units"].is_array());
  EXPECT_TRUE(doc["coins"].is_array());
  EXPECT_GT(doc["render"]["instances"].get<int>(), 0);

  testing::Picture png = testing::Picture::load((dir.path() / "out" / "a.png").string());
  ASSERT_EQ(png.width, 540);
  ASSERT_EQ(png.height, 960);
  EXPECT_GT(png.distinct_colours(), 50u) << "one flat colour";
  // The field in the middle of the table holds the road: its light
  // blue-grey fibre against the wooden table top.
  const testing::Region& f = testing::FIELD_MIDDLE;
  EXPECT_GT(png.count_in(f.x, f.y, f.w, f.h, testing::road_colour), 1200) << "no road in the field";
}

TEST(Shot, AsTheLastArgumentDoesNothing) {
  testing::ScratchFolder dir;
  GameRun run = run_game(dir.path(), "PEL_EXIT_AFTER=0.5", "--shot");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("СКРИНШОТ"), std::string::npos) << run.out;
  // Without a path --shot does not ask for a match either.
  EXPECT_EQ(run.out.find("Матч начат"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("ватчдогу"), std::string::npos) << run.out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".png") << entry.path();
  }
}

TEST(Shot, EmptyPathFailsAndWritesNoDocument) {
  testing::ScratchFolder dir;
  GameRun run = run_game(dir.path(), "PEL_EXIT_AFTER=30 PEL_SHOT_AT=0", "--shot ''");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Не удалось сохранить кадр: "), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ватчдогу"), std::string::npos) << run.out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir.path())) {
    EXPECT_NE(entry.path().extension(), ".json") << entry.path();
  }
}

TEST(Shot, UnusableDelayTakesTheDefault) {
  testing::ScratchFolder dir;
  // A NaN delay would never fire: the shot comes at 1.5 s all the same.
  GameRun run = run_game(dir.path(), "PEL_EXIT_AFTER=30 PEL_SHOT_AT=nan", "--shot frame");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out.find("ватчдогу"), std::string::npos) << run.out;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "frame")) << run.out;
  std::ifstream doc_file(dir.path() / "frame.json");
  ASSERT_TRUE(doc_file);
  nlohmann::json doc = nlohmann::json::parse(doc_file);
  EXPECT_GE(doc["alive_s"].get<double>(), 1.5);
}

}  // namespace
}  // namespace pel::app
