// Frame capture: document paths, the play area, the capture delay, the
// observations and the document, the PNG file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>

#include <nlohmann/json.hpp>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#include <stb_image.h>
// Compiled with its neighbours: the decoder goes in this file only.
#undef STB_IMAGE_IMPLEMENTATION
#undef STB_IMAGE_STATIC
#undef STBI_ONLY_PNG

#include "capture/frame_capture.hpp"
#include "scratch_folder.hpp"

namespace pel::capture {
namespace {

namespace fs = std::filesystem;

using pel::testing::ScratchFolder;

// The document takes the image's name with its last extension, if any, replaced by .json. A
// leading dot belongs to the name, and a dot in a folder name is not an extension.
TEST(CaptureDocumentPath, BesideTheImage) {
  const std::pair<const char*, const char*> cases[] = {
      {"shot.png", "shot.json"},
      {"frames/a.b.png", "frames/a.b.json"},
      {"frame", "frame.json"},
      {"out.v2/frame", "out.v2/frame.json"},
      {"/tmp/x/a.PNG", "/tmp/x/a.json"},
      {".hidden", ".hidden.json"},
      {"dir/.hidden", "dir/.hidden.json"},
      {"a.", "a.json"},
  };
  for (const auto& [image, document] : cases) EXPECT_EQ(document_path(image), document) << image;
}

// The player's pictures never overwrite one another: a name taken by a
// picture or by a document moves on to the next free one.
TEST(PlayerPicture, ANewNameEachTime) {
  ScratchFolder dir;
  // tm_year counts from 1900 and tm_mon from zero; the name built from these fields is local-time
  // digits to the second.
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 11;
  t.tm_mday = 5;
  t.tm_hour = 9;
  t.tm_min = 4;
  t.tm_sec = 7;
  const fs::path folder = dir.path() / "pictures";
  const std::string first = (folder / "pelmark-20261205-090407.png").string();
  // The folder need not exist yet; the first candidate carries no counter suffix.
  EXPECT_EQ(fresh_picture_path(folder, t), first) << "a folder not made yet";
  fs::create_directories(folder);
  std::ofstream(first).put('x');
  const std::string second = (folder / "pelmark-20261205-090407-2.png").string();
  // With that file present the name gets -2; once a .json of the -2 name exists it moves on to -3.
  EXPECT_EQ(fresh_picture_path(folder, t), second);
  std::ofstream(folder / "pelmark-20261205-090407-2.json").put('x');
  EXPECT_EQ(fresh_picture_path(folder, t), (folder / "pelmark-20261205-090407-3.png").string())
      << "a document alone takes its name too";
  t.tm_sec = 8;
  // A different second gives a different base name, which is free again without a suffix.
  EXPECT_EQ(fresh_picture_path(folder, t), (folder / "pelmark-20261205-090408.png").string());
}

TEST(CaptureViewport, PlayAreaOfTheWindow) {
  struct Case {
    std::uint32_t w, h;
    std::optional<float> aspect;
    PlayViewport viewport;
  };
  // With no aspect given, the play width follows from the height and is centred: 2000x1000 gives
  // 563 wide, and (2000 - 563) / 2 puts it at x = 718. With aspect 0.4, 900 * 0.4 = 360 wide, and
  // x = (1000 - 360) / 2 = 320.
  const Case cases[] = {
      {1000, 900, std::nullopt, {247, 0, 506, 900}},
      {2000, 1000, std::nullopt, {718, 0, 563, 1000}},
      {1080, 1920, std::nullopt, {0, 0, 1080, 1920}},
      {540, 960, std::nullopt, {0, 0, 540, 960}},
      // A window narrower than the play area gives it all of its width.
      {400, 960, std::nullopt, {0, 0, 400, 960}},
      {1000, 900, 0.4F, {320, 0, 360, 900}},
      {1, 1, std::nullopt, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(play_viewport(c.w, c.h, c.aspect), c.viewport) << c.w << "x" << c.h;
  }
}

TEST(CaptureDelay, FiniteNumbersOnly) {
  // A missing or empty value, NaN, inf, an overflow such as 1e99, leading space, trailing units or
  // a double sign all fall back to 1.5. A negative number and a single leading + are taken as
  // written.
  const std::pair<std::optional<std::string_view>, float> cases[] = {
      {std::nullopt, 1.5F}, {"", 1.5F},    {"0", 0.0F},      {"2.5", 2.5F},   {"1e1", 10.0F},
      {"-1", -1.0F},        {"nan", 1.5F}, {"NaN", 1.5F},    {"inf", 1.5F},   {"-infinity", 1.5F},
      {"1e99", 1.5F},       {"abc", 1.5F}, {"2.5s", 1.5F},   {" 2", 1.5F},   {"+2", 2.0F}, {"++2", 1.5F},
  };
  for (const auto& [text, delay] : cases) {
    EXPECT_FLOAT_EQ(shot_delay(text), delay) << (text ? *text : "(unset)");
  }
}

TEST(CaptureObservations, EachAnswerInItsForm) {
  std::vector<Observation> list{StateAnswer{R"( {"screen":"Home"} )"}, UiListAnswer{"[1,"},
                                UiListAnswer{"[]"}, ScreenshotAnswer{"a/b.png", true}};
  // Each answer becomes an object naming its query. State and UiList text is parsed into data, so
  // the padded state text comes out compact and the unparsable "[1," gives null; a Screenshot
  // carries path and ok. Keys come out in byte order.
  nlohmann::json j = nlohmann::json::parse(observations_json(std::move(list)));
  ASSERT_EQ(j.size(), 4u);
  EXPECT_EQ(j[0], (nlohmann::json{{"data", {{"screen", "Home"}}}, {"query", "State"}}));
  EXPECT_EQ(j[1], (nlohmann::json{{"data", nullptr}, {"query", "UiList"}}));
  EXPECT_EQ(j[2], (nlohmann::json{{"data", nlohmann::json::array()}, {"query", "UiList"}}));
  EXPECT_EQ(j[3], (nlohmann::json{{"ok", true}, {"path", "a/b.png"}, {"query", "Screenshot"}}));
  EXPECT_EQ(observations_json({}), "[]");
}

TEST(CaptureDocument, KeysInOrderNullsForTheMissing) {
  CaptureFacts f;
  // NaN and infinite floats are written as null, and the facts left unset (cat, figures, coins,
  // towers, units) also come out as null, so their keys are still present.
  f.alive_s = std::numeric_limits<float>::quiet_NaN();
  f.camera_eye = {0.38F, std::numeric_limits<float>::infinity(), 2};
  f.width = 540;
  f.height = 960;
  f.observations = {ScreenshotAnswer{"s.png", false}};
  f.seed = 18446744073709551615ULL;
  f.viewport = play_viewport(540, 960, std::nullopt);
  f.visual_effects = {1, 2, 3};
  std::string text = capture_document(f);
  // No space after a colon or a comma: the document is compact.
  EXPECT_EQ(text.find(": "), std::string::npos) << text;
  EXPECT_EQ(text.find(", "), std::string::npos) << text;
  nlohmann::json d = nlohmann::json::parse(text);
  // Walks the parsed object in document order, so the list below checks that keys are written
  // sorted by bytes.
  std::vector<std::string> keys;
  for (auto it = d.begin(); it != d.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"alive_s", "build", "camera_eye", "camera_target", "cat", "coins",
                                            "figures", "height", "local_environment", "observations", "protocol",
                                            "render", "seed", "towers", "units", "viewport", "visual_effects",
                                            "width"}));
  EXPECT_TRUE(d["cat"].is_null());
  EXPECT_TRUE(d["figures"].is_null());
  EXPECT_TRUE(d["alive_s"].is_null());
  EXPECT_EQ(d["build"], "V0.16.15 0D0795DF+");
  EXPECT_EQ(d["protocol"], "BUS/1");
  EXPECT_DOUBLE_EQ(d["camera_eye"][0].get<double>(), static_cast<double>(0.38F));
  EXPECT_TRUE(d["camera_eye"][1].is_null());
  EXPECT_TRUE(d["coins"].is_null());
  EXPECT_TRUE(d["towers"].is_null());
  EXPECT_TRUE(d["units"].is_null());
  // The seed is the largest uint64 and must come back exactly, not rounded through a double.
  EXPECT_EQ(d["seed"].get<std::uint64_t>(), 18446744073709551615ULL);
  EXPECT_EQ(d["viewport"].dump(), R"({"height":960,"width":540,"x":0,"y":0})");
  EXPECT_EQ(d["visual_effects"].dump(), "[1,2,3]");
  EXPECT_EQ(d["render"].dump(), R"({"draw_calls":0,"instances":0,"triangles":0,"uploaded_bytes":0})");
  EXPECT_EQ(d["observations"].size(), 1u);
  EXPECT_TRUE(d["local_environment"].is_object());

  // Once set, whole-number coins keep their ".0" (300.0), while towers and units are written as
  // given.
  f.coins = std::array<double, 2>{12.5, 300};
  f.towers = std::vector<std::array<std::uint32_t, 3>>{{0, 3, 2}, {1, 0, 1}};
  f.units = std::vector<std::string>{"car", "helicopter"};
  d = nlohmann::json::parse(capture_document(f));
  EXPECT_EQ(d["coins"].dump(), "[12.5,300.0]");
  EXPECT_EQ(d["towers"].dump(), "[[0,3,2],[1,0,1]]");
  EXPECT_EQ(d["units"].dump(), R"(["car","helicopter"])");
}

TEST(CaptureDocument, UnitNames) {
  EXPECT_EQ(unit_kind_name(0), "car");
  EXPECT_EQ(unit_kind_name(1), "tank");
  EXPECT_EQ(unit_kind_name(5), "antiair");
  EXPECT_EQ(unit_kind_name(7), "helicopter");
  // An index with no name, 8 here, gives "unknown".
  EXPECT_EQ(unit_kind_name(8), "unknown");
}

TEST(CapturePng, WrittenIntoAFreshFolderAndReadBack) {
  ScratchFolder dir;
  // A 3x2 RGBA image in which each pixel has red and alpha at 255; the first pixel then gets red 0
  // and blue 200.
  std::vector<std::uint8_t> rgba(3 * 2 * 4, 0);
  for (std::size_t i = 0; i < rgba.size(); i += 4) rgba[i] = rgba[i + 3] = 255;
  rgba[0] = 0;
  rgba[2] = 200;  // the top-left pixel blue
  // Neither deep nor er exists yet, so write_png must create the folders.
  std::string path = (dir.path() / "deep" / "er" / "a.png").string();
  ASSERT_TRUE(write_png(path, 3, 2, rgba));
  int w = 0, h = 0, n = 0;
  // Asking for 4 channels makes stbi_load return RGBA pixels row by row, so px[4] is the second
  // pixel's red.
  unsigned char* px = stbi_load(path.c_str(), &w, &h, &n, 4);
  ASSERT_NE(px, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  EXPECT_EQ(px[0], 0);
  EXPECT_EQ(px[2], 200);
  EXPECT_EQ(px[4], 255);
  stbi_image_free(px);
}

TEST(CapturePng, FailuresReportFalse) {
  ScratchFolder dir;
  std::vector<std::uint8_t> rgba(4, 255);
  // An empty path, a buffer shorter than 2x2x4 bytes, and a folder standing at the file's path
  // each give false rather than a written file.
  EXPECT_FALSE(write_png("", 1, 1, rgba));
  EXPECT_FALSE(write_png((dir.path() / "short.png").string(), 2, 2, rgba));
  // A folder where the file should be.
  fs::create_directories(dir.path() / "taken.png");
  EXPECT_FALSE(write_png((dir.path() / "taken.png").string(), 1, 1, rgba));
  EXPECT_FALSE(write_text("", "x"));
  // write_text also creates missing parent folders.
  EXPECT_TRUE(write_text((dir.path() / "n" / "d.json").string(), "{}"));
}

}  // namespace
}  // namespace pel::capture
