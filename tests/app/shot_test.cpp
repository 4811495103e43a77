// `pelmark --shot`: the whole program under the offscreen driver takes one
// picture of a match in the room, writes its document beside it and quits.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "app_fixture.hpp"
#include "base/json.hpp"
#include "sim/arena.hpp"
#include "picture.hpp"

// The pictures' decoder, compiled once for the App tests.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
// Compiled with its neighbours: the decoder goes in this file only.
#undef STB_IMAGE_IMPLEMENTATION
#undef STB_IMAGE_STATIC
#undef STBI_ONLY_PNG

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
  // The room time holds in scripted runs, here one whose name chooses no
  // script.
  GameRun run = run_game(dir.path(), "PEL_EXIT_AFTER=30 PEL_BUSTEST=no-script PEL_ROOM_TIME=day", "--shot out/a.png");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("СКРИНШОТ: out/a.png"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("Матч начат"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("ватчдогу"), std::string::npos) << run.out;

  std::ifstream doc_file(dir.path() / "out" / "a.json");
  ASSERT_TRUE(doc_file) << run.out;
  nlohmann::json doc = nlohmann::json::parse(doc_file);
  // The state and the target list of the captured frame, then the picture's own answer.
  ASSERT_EQ(doc["observations"].size(), 3u) << doc.dump();
  EXPECT_EQ(doc["observations"][0]["query"], "State");
  EXPECT_EQ(doc["observations"][1]["query"], "UiList");
  EXPECT_EQ(doc["observations"][2], (nlohmann::json{{"ok", true}, {"path", "out/a.png"}, {"query", "Screenshot"}}));
  EXPECT_EQ(doc["protocol"], "BUS/1");
  EXPECT_EQ(doc["width"], 540);
  EXPECT_EQ(doc["height"], 960);
  EXPECT_GE(doc["alive_s"].get<double>(), 1.5);
  // A match is on: its view is described.
  EXPECT_TRUE(doc["units"].is_array());
  EXPECT_TRUE(doc["coins"].is_array());
  EXPECT_GT(doc["render"]["instances"].get<int>(), 0);

  // The state of that frame tells what its two figures are: the children's
  // skeleton and mesh with a clip for each, and the cat's.
  const nlohmann::json& state = doc["observations"][0]["data"];
  const nlohmann::json& children = state["children"];
  EXPECT_GT(children["bones"].get<int>(), 0) << children.dump();
  EXPECT_GT(children["triangles_per_child"].get<int>(), 0) << children.dump();
  ASSERT_EQ(children["actors"].size(), 2u) << children.dump();
  for (int side = 0; side < 2; ++side) {
    const nlohmann::json& a = children["actors"][side];
    EXPECT_EQ(a["side"], side);
    EXPECT_FALSE(a["clip"].get<std::string>().empty()) << a.dump();
  }
  const nlohmann::json& cat = state["cat_render"];
  EXPECT_FALSE(cat["clip"].get<std::string>().empty()) << cat.dump();
  EXPECT_EQ(cat["role"], "sofa_companion");
  EXPECT_GT(cat["bones"].get<int>(), 0) << cat.dump();
  EXPECT_GT(cat["triangles"].get<int>(), 0) << cat.dump();
  // The same models the capture counts as drawn beside the meshes.
  EXPECT_EQ(children["bones"], doc["figures"]["bones"]);
  EXPECT_EQ(children["triangles_per_child"], doc["figures"]["triangles_per_child"]);
  EXPECT_EQ(cat["bones"], doc["cat"]["bones"]);
  EXPECT_EQ(cat["triangles"], doc["cat"]["triangles"]);

  testing::Picture png = testing::Picture::load((dir.path() / "out" / "a.png").string());
  ASSERT_EQ(png.width, 540);
  ASSERT_EQ(png.height, 960);
  EXPECT_GT(png.distinct_colours(), 50u) << "one flat colour";
  // The field in the middle of the table holds the road: its light
  // blue-grey fibre against the wooden table top.
  const testing::Region& f = testing::FIELD_MIDDLE;
  EXPECT_GT(png.count_in(f.x, f.y, f.w, f.h, testing::road_colour), 1200) << "no road in the field";
}

// A battle with towers and units on the table: the document tells what the
// match's view holds, where it holds it, and what can be tapped on screen.
TEST(Shot, DocumentDescribesTheBattleInThePicture) {
  testing::ScratchFolder dir;
  // Deep coin reserves and no computer commander, so every order of the demo
  // script is carried out; the shot comes once the branch check's tower
  // stands (built at 5.8 s on the script's clock) and before that check's
  // first own capture (7.4 s at the earliest), which would take the shot's
  // place. On a loaded machine the match runs ahead of the script's clock,
  // so a later shot can lose that race.
  GameRun run = run_game(dir.path(), "PEL_EXIT_AFTER=60 PEL_BUSTEST=branches-world PEL_DEMO=1 PEL_SHOT_AT=7",
                         "--shot b.png");
  EXPECT_EQ(run.status, 0) << run.out;
  std::ifstream doc_file(dir.path() / "b.json");
  ASSERT_TRUE(doc_file) << run.out;
  std::stringstream text;
  text << doc_file.rdbuf();
  base::json::Value doc = base::json::parse(text.str());
  const base::json::Value& state = doc["observations"][0]["data"];
  const base::json::Value& targets = doc["observations"][1]["data"];
  ASSERT_TRUE(state.is_object()) << text.str().substr(0, 2000);
  ASSERT_TRUE(targets.is_array());
  EXPECT_EQ(state["phase"], "playing");
  const base::json::Value& match = state["match"];
  ASSERT_TRUE(match.is_object());

  // The same towers and units as the capture's own summary of the view.
  const base::json::Value& towers = match["towers"];
  ASSERT_EQ(towers.size(), doc["towers"].size());
  EXPECT_FALSE(towers.empty());
  const sim::SlotLayout& slots = sim::tower_slot_layout();
  for (std::size_t i = 0; i < towers.size(); ++i) {
    const base::json::Value& t = towers[i];
    EXPECT_EQ(doc["towers"][i], base::json::Value::array({t["side"], t["slot"], t["level"]}));
    std::uint32_t slot = t["slot"];
    const sim::Vec2& at = slots[slot / 16][slot % 16];
    EXPECT_EQ(t["pos"], base::json::Value::array({at[0], at[1]})) << "slot " << slot;
  }
  const base::json::Value& units = match["units"];
  ASSERT_EQ(units.size(), doc["units"].size());
  EXPECT_FALSE(units.empty());
  sim::Path road = sim::Path::create(sim::builtin_road());
  for (std::size_t i = 0; i < units.size(); ++i) {
    const base::json::Value& u = units[i];
    EXPECT_EQ(u["kind"], doc["units"][i]);
    double x = u["pos"][0], y = u["pos"][1];
    // Ground units keep near the road; aircraft spread wider.
    double reach = u["kind"] == "plane" || u["kind"] == "helicopter" ? 5.5 : 1.5;
    EXPECT_LT(sim::distance_to_road(road, x, y), reach) << u.dump();
  }

  // Every target lies inside the play area, the window here.
  ASSERT_FALSE(targets.empty());
  for (const base::json::Value& t : targets) {
    double x0 = t["x0"], x1 = t["x1"], y0 = t["y0"], y1 = t["y1"];
    EXPECT_TRUE(0 <= x0 && x0 <= x1 && x1 <= 540 && 0 <= y0 && y0 <= y1 && y1 <= 960) << t.dump();
  }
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

// An encyclopedia page reached through the start's actions: the model on its
// stand in the preview above the page's text. The room's light holds at noon
// only in a scripted run (here one whose name chooses no script); otherwise
// the model is lit as the real hour lights the room, dark after sunset.
TEST(Shot, EncyclopediaPageWithItsModel) {
  testing::ScratchFolder dir;
  GameRun run = run_game(dir.path(),
                         "PEL_EXIT_AFTER=30 PEL_BUSTEST=no-script PEL_ROOM_TIME=day "
                         "PEL_SHOT_ACTIONS='LibraryOpen LibraryEntry(13)'",
                         "--shot page.png");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_NE(run.out.find("Витрина библиотеки: Unit(Tank)"), std::string::npos) << run.out;
  testing::Picture png = testing::Picture::load((dir.path() / "page.png").string());
  ASSERT_EQ(png.width, 540);
  // The preview of a 540 x 960 page spans y 192 to 442: the blue-grey tank
  // stands in its middle, and beside it the glass shows the room dimmed,
  // nothing of the model's lit blue: the model reads against its glass.
  auto bluish = [](int r, int, int b) { return b > r + 30; };
  auto lit_blue = [](int r, int g, int b) { return b > r + 30 && r + g + b > 420; };
  EXPECT_GT(png.count_in(230, 270, 80, 50, bluish), 1500) << "no model in the preview";
  EXPECT_GT(png.count_in(230, 270, 80, 50, lit_blue), 600) << "the model is not lit in the preview";
  EXPECT_LT(png.count_in(40, 210, 60, 40, lit_blue), 100) << "the preview's glass is not plain";
  // The page's light text below the controls.
  EXPECT_GT(png.count_in(20, 520, 500, 300, [](int r, int g, int b) { return r > 190 && g > 200 && b > 200; }), 1500)
      << "no page text";
}

}  // namespace
}  // namespace pel::app
