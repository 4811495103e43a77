/*
 * Tests the campaign field table: each level's road and tower slots as read from
 * data/campaign_fields.json, the fixed entries and level lookups, the parser's stops on broken
 * documents, the asset's compact form, and gate lookups by level. FIGURES fixes each level's point
 * count, road length, widest x and slot count. fatal_of, record and document build small JSON
 * texts for parse_campaign_fields.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "sim/geometry/campaign_fields.hpp"

namespace pel::sim {
namespace {

// Expected road figures for one level; the length is checked within 1 % and the widest x within
// 0.005.
struct LevelFigures {
  std::uint8_t level;
  std::size_t points;
  double length;
  double max_x;
  std::size_t slots;
};

// Level 1 is a straight road, with max_x 0; level 10 repeats level 9, as TableEntries also checks.
constexpr LevelFigures FIGURES[] = {
    {1, 129, 33.28, 0, 3},     {2, 257, 36.17, 3.02, 4},  {3, 257, 39.80, 3.35, 6},  {4, 257, 45.68, 4.09, 7},
    {5, 321, 46.01, 4.50, 8},  {6, 321, 46.96, 4.24, 10}, {7, 321, 49.45, 4.50, 12}, {8, 321, 49.62, 4.34, 14},
    {9, 321, 50.68, 4.34, 16}, {10, 321, 50.68, 4.34, 16},
};

// Rounding to float lets a test check that a coordinate is exactly a float value.
float f32(double v) { return static_cast<float>(v); }

TEST(CampaignFields, EveryLevelKeepsItsRoadFigures) {
  // The road ends sit at ±16.64 taken as a float and widened, not the double 16.64.
  const double end = static_cast<double>(16.64f);
  for (const LevelFigures& want : FIGURES) {
    SCOPED_TRACE(int{want.level});
    const Field& f = campaign_fields()[want.level];
    const auto& r = f.road;
    ASSERT_EQ(r.size(), want.points);
    EXPECT_EQ(r.front(), (Vec2{0.0, -end}));
    EXPECT_EQ(r.back(), (Vec2{0.0, end}));
    EXPECT_TRUE(std::signbit(r.back()[0]));  // the reflection of +0
    // The road is point-symmetric through the origin, so with an odd point count the middle point
    // is (0, 0).
    EXPECT_EQ(r[r.size() / 2], (Vec2{0.0, 0.0}));
    double length = 0, max_x = 0, min_gap = 1e9, max_gap = 0;
    for (std::size_t i = 0; i < r.size(); ++i) {
      EXPECT_EQ(r[i][0], -r[r.size() - 1 - i][0]);
      EXPECT_EQ(r[i][1], -r[r.size() - 1 - i][1]);
      EXPECT_EQ(static_cast<double>(f32(r[i][0])), r[i][0]);
      EXPECT_EQ(static_cast<double>(f32(r[i][1])), r[i][1]);
      max_x = std::fmax(max_x, std::fabs(r[i][0]));
      if (i == 0) continue;
      // y rises strictly along every road, so no road doubles back.
      EXPECT_LT(r[i - 1][1], r[i][1]);
      double g = std::hypot(r[i][0] - r[i - 1][0], r[i][1] - r[i - 1][1]);
      length += g;
      min_gap = std::fmin(min_gap, g);
      max_gap = std::fmax(max_gap, g);
    }
    EXPECT_NEAR(length, want.length, want.length * 0.01);
    EXPECT_NEAR(max_x, want.max_x, 0.005);
    EXPECT_GE(min_gap, 0.09);
    EXPECT_LE(max_gap, 0.33);
    ASSERT_EQ(f.slots[0].size(), want.slots);
    Path path = Path::create(r);
    // Slots on both sides must lie 1.7 to 2.7 from the road.
    for (std::size_t side = 0; side < 2; ++side)
      for (const Vec2& s : f.slots[side]) {
        double d = distance_to_road(path, s[0], s[1]);
        EXPECT_GE(d, 1.7) << s[0] << ", " << s[1];
        EXPECT_LE(d, 2.7) << s[0] << ", " << s[1];
      }
  }
}

TEST(CampaignFields, TableEntries) {
  const FieldTable& t = campaign_fields();
  ASSERT_EQ(t.size(), 11u);
  // Entry 0 is the built-in road and slot layout; the parsed records fill entries 1 to 10.
  EXPECT_EQ(t[0].road, builtin_road());
  EXPECT_EQ(t[0].slots, tower_slot_layout());
  for (const Vec2& p : t[1].road) EXPECT_EQ(p[0], 0.0);
  EXPECT_EQ(t[1].slots[0].front(), (Vec2{static_cast<double>(2.05f), static_cast<double>(-10.799999f)}));
  // Side 1's slots are side 0's reflected through the centre.
  EXPECT_EQ(t[3].slots[1].front(), (Vec2{static_cast<double>(4.031915f), static_cast<double>(13.988082f)}));
  for (std::size_t i = 0; i < t[3].slots[0].size(); ++i) {
    EXPECT_EQ(t[3].slots[1][i][0], -t[3].slots[0][i][0]);
    EXPECT_EQ(t[3].slots[1][i][1], -t[3].slots[0][i][1]);
  }
  EXPECT_EQ(t[9].road, t[10].road);
  EXPECT_EQ(t[9].slots, t[10].slots);
  // Levels above 10 fall back to entry 10, and level 0 gives entry 0.
  EXPECT_EQ(&field_of_level(12), &t[10]);
  EXPECT_EQ(&field_of_level(255), &t[10]);
  EXPECT_EQ(&field_of_level(0), &t[0]);
}

// Returns the FatalError message, or an empty string when parsing succeeds; an empty result then
// fails every prefix check.
std::string fatal_of(const std::string& text) {
  try {
    parse_campaign_fields(text);
  } catch (const base::FatalError& e) {
    return e.message();
  }
  return "";
}

// A minimal valid record: a two-point road and one side-0 slot at (1, -1).
std::string record(int id) { return "{\"id\":" + std::to_string(id) + ",\"road\":[[0,-1],[0,1]],\"slots\":[[1,-1]]}"; }

// Joins records into a JSON array with a comma before every record but the first.
std::string document(std::initializer_list<int> ids) {
  std::string out = "[";
  for (int id : ids) {
    if (out.size() > 1) out += ',';
    out += record(id);
  }
  return out + "]";
}

TEST(CampaignFields, BrokenDocumentsStop) {
  struct Case {
    std::string text;
    std::string want_prefix;
  };
  // Records must carry ids 1, 2, 3… in order; the count includes entry 0, so ten records make the
  // 11 fields required.
  const Case cases[] = {
      {document({2, 1, 3, 4, 5, 6, 7, 8, 9, 10}), "Поля Blender: запись 1 имеет id 2, ожидался 1"},
      {document({1, 2, 4}), "Поля Blender: запись 3 имеет id 4, ожидался 3"},
      {document({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}), "Поля Blender: полей 12, ожидалось 11"},
      {document({1, 2, 3}), "Поля Blender: полей 4, ожидалось 11"},
      {"[{\"id\":1,\"road\":[[0,-1,2]],\"slots\":[]}]", "Поля Blender: "},
      {"[{\"id\":256,\"road\":[],\"slots\":[]}]", "Поля Blender: "},
      {"[{\"id\":1,\"road\":[]}]", "Поля Blender: "},
      {document({1}) + " []", "Поля Blender: "},
  };
  for (const Case& c : cases) {
    std::string got = fatal_of(c.text);
    // rfind with position 0 matches only at the start, so it checks for a prefix.
    EXPECT_EQ(got.rfind(c.want_prefix, 0), 0u) << c.text.substr(0, 60) << " -> " << got;
  }
  // Unknown members are skipped; the array form is read in declaration order.
  std::string ok = "[{\"id\":1,\"title\":\"x\",\"road\":[[0,-1],[0,1]],\"slots\":[[1,-1]]},[2,[[0,-1],[0,1]],[]]";
  for (int id = 3; id <= 10; ++id) {
    ok += ',';
    ok += record(id);
  }
  ok += "]";
  FieldTable t = parse_campaign_fields(ok);
  ASSERT_EQ(t.size(), 11u);
  // Side 1's slot is side 0's (1, -1) reflected through the centre.
  EXPECT_EQ(t[1].slots[1], (std::vector<Vec2>{{-1.0, 1.0}}));
  EXPECT_TRUE(t[2].slots[0].empty());
}

TEST(CampaignFields, DocumentIsCompactWithoutFinalLineEnd) {
  std::string_view text = base::asset_text("data/campaign_fields.json");
  ASSERT_FALSE(text.empty());
  // The asset must be a single line that ends right at the closing bracket.
  EXPECT_EQ(text.find('\n'), std::string_view::npos);
  EXPECT_EQ(text.back(), ']');
}

#ifdef PEL_CAMPAIGN_FIELDS_TOOL
TEST(CampaignFields, ToolReproducesTheCommittedDocument) {
  // Runs the tool in check mode against the committed document, which passes only on exit status
  // 0.
  std::string cmd = std::string(PEL_CAMPAIGN_FIELDS_TOOL) + " --check " PEL_SOURCE_DIR "/assets/data/campaign_fields.json";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}
#endif

}  // namespace
}  // namespace pel::sim

namespace pel::sim {
namespace {

TEST(CampaignFields, GateLookupsByLevelStandOnTheLevelsRoad) {
  for (std::uint8_t level : std::array<std::uint8_t, 4>{0, 3, 10, 12}) {
    // The by-level lookups must match the ones given a Path built from that level's road, with
    // level 12 standing on entry 10.
    Path road = Path::create(field_of_level(level).road);
    for (std::uint8_t gate : std::array<std::uint8_t, 2>{0, 1}) {
      SCOPED_TRACE(int{level} * 10 + gate);
      EXPECT_EQ(gate_box(level, gate), gate_box(road, gate));
      EXPECT_EQ(gate_center(level, gate), gate_center(road, gate));
      Vec3 c = gate_center(level, gate);
      EXPECT_EQ(gate_hit(level, gate, c[0], c[1]), gate_hit(road, gate, c[0], c[1]));
      Vec2 end = gate == 0 ? road.pts.front() : road.pts.back();
      // A point 5 units inward along y from the road's end lies outside that gate.
      EXPECT_FALSE(gate_hit(level, gate, end[0], end[1] + (gate == 0 ? 5.0 : -5.0)));
    }
  }
  EXPECT_EQ(gate_box(std::uint8_t{12}, std::uint8_t{1}), gate_box(std::uint8_t{10}, std::uint8_t{1}));
  // Only gates 0 and 1 exist; gate 2 is fatal.
  EXPECT_THROW(gate_box(std::uint8_t{3}, std::uint8_t{2}), base::FatalError);
}

}  // namespace
}  // namespace pel::sim
