/*
 * Tests the house projection data: the built-in asset, the reader that turns a JSON document into
 * a House, and the view blending and projection helpers. Edited copies of the built-in document
 * are made by parsing it, applying a lambda to the JSON tree and writing it back, then fed to
 * parse_house. Rejections are caught as FatalError and compared by message. Expected counts and
 * coordinates are tied to the shipped asset, so editing that asset means updating these numbers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "data/house.hpp"

using namespace pel::data;
namespace json = pel::base::json;
using pel::base::FatalError;

namespace {

// The shipped projection document from the asset store; every edited case starts from it.
std::string_view builtin_house_text() { return pel::base::asset_text("data/house_projections.json"); }

// Parses the built-in document, lets the caller change the tree in place, and writes it back as
// text for parse_house.
std::string edited_house(const std::function<void(json::Value&)>& edit) {
  json::Value doc = json::parse(builtin_house_text());
  edit(doc);
  return json::write(doc);
}

// Gives the FatalError message, or an empty string when the document was accepted, so a case that
// wrongly parses fails its starts_with check.
std::string house_stop_message(const std::string& text) {
  try {
    parse_house(text);
  } catch (const FatalError& e) {
    return e.message();
  }
  return "";
}

}  // namespace

TEST(House, BuiltInDocument) {
  auto text = builtin_house_text();
  // The asset must use CRLF line ends throughout, including after the closing brace; each LF is
  // checked to have a CR before it.
  ASSERT_TRUE(text.ends_with("}\r\n"));
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    ASSERT_EQ(text[i - 1], '\r') << "line end at byte " << i;

  const House& h = house_projections();
  // house_projections hands out one shared instance, the same address on each call.
  EXPECT_EQ(&h, &house_projections());
  EXPECT_EQ(h.version, 2);
  // Four cells across, as the atlas grid rule derives them.
  EXPECT_EQ(std::lround(h.atlas[0] / h.cell[0]), 4);
  // The atlas height is exactly two cells.
  EXPECT_EQ(h.atlas[1], 2 * h.cell[1]);
  // Rooms are numbered from level 1 in order, and walk i and path i join room i to room i+1 at the
  // rooms' stand and badge points.
  for (std::size_t i = 0; i < h.rooms.size(); ++i) {
    EXPECT_EQ(h.rooms[i].level, i + 1);
    // The screen relies on the routes joining the rooms' own points.
    if (i + 1 < h.rooms.size()) {
      const auto& walk = h.walks[i];
      ASSERT_GE(walk.size(), 2u);
      EXPECT_EQ(walk.front(), h.rooms[i].stand);
      EXPECT_EQ(walk.back(), h.rooms[i + 1].stand);
      EXPECT_EQ(h.paths[i].front(), h.rooms[i].badge);
      EXPECT_EQ(h.paths[i].back(), h.rooms[i + 1].badge);
      // The routes leaving room indices 2 and 6 contain stairs: their walks have 12 points and
      // paths 10, the others 4 and 2.
      std::size_t stairs = (i == 2 || i == 6) ? 1 : 0;
      EXPECT_EQ(walk.size(), stairs ? 12u : 4u) << i;
      EXPECT_EQ(h.paths[i].size(), stairs ? 10u : 2u) << i;
    }
  }
  EXPECT_EQ(h.posts.size(), 10u);
  // Spot values from the asset; carry is indexed by row then cell, with eight cells per row as the
  // reading rules below require.
  EXPECT_EQ(h.carry[0][0], (RectF{2965, 841, 3040, 984}));
  EXPECT_EQ(h.carry[1][1], (RectF{2840, 992, 2915, 1135}));
  EXPECT_EQ(h.carry[2][7], (RectF{3089, 1143, 3164, 1286}));
  EXPECT_EQ(h.projections[3][2], (Vec2f{0.0f, -0.016191f}));
}

TEST(House, ReadingRules) {
  // A fresh parse of the same text; the lambda compares projections, walks, gutter, carry and the
  // last room's stand with it.
  const House builtin = parse_house(builtin_house_text());
  auto same_as_builtin = [&](const House& h) {
    return h.projections == builtin.projections && h.walks == builtin.walks && h.gutter == builtin.gutter &&
           h.carry == builtin.carry && h.rooms[9].stand == builtin.rooms[9].stand;
  };
  // The angles field is optional and its content ignored, and a gutter written as the float 8.0
  // compares equal to the built-in one.
  EXPECT_TRUE(same_as_builtin(parse_house(edited_house([](json::Value& d) { d.erase("angles"); }))));
  EXPECT_TRUE(same_as_builtin(parse_house(edited_house([](json::Value& d) { d["angles"] = {{"any", {1, "x"}}}; }))));
  EXPECT_TRUE(same_as_builtin(parse_house(edited_house([](json::Value& d) { d["gutter"] = 8.0; }))));
  // An empty posts array is accepted even though the built-in document has ten.
  EXPECT_TRUE(parse_house(edited_house([](json::Value& d) { d["posts"] = json::Value::array(); })).posts.empty());
  // The record form of a room and of the house.
  auto as_array = edited_house([](json::Value& d) {
    // The room is rewritten as a five-element array in the order level, bounds, badge, focus,
    // stand.
    const auto& r = d["rooms"][0];
    d["rooms"][0] = {r["level"], r["bounds"], r["badge"], r["focus"], r["stand"]};
  });
  EXPECT_TRUE(same_as_builtin(parse_house(as_array)));
  {
    json::Value d = json::parse(builtin_house_text());
    json::Value record = json::Value::array();
    // The whole house as a sixteen-element array; this key order is the field order the reader
    // expects for the record form.
    for (const char* k : {"version", "image", "atlas", "cell", "gutter", "projections", "rooms", "paths", "walks",
                          "posts", "clock", "nap", "window_pixels", "curtain", "carry", "feet"})
      record.push_back(d[k]);
    EXPECT_TRUE(same_as_builtin(parse_house(json::write(record))));
  }

  // Every structural rejection message starts with this fixed prefix followed by the reader's
  // detail.
  const std::string reading = "Проекции дома должны соответствовать рендеру Blender: ";
  struct Case {
    const char* what;
    std::function<void(json::Value&)> edit;
    const char* detail;
  };
  // Each case breaks one rule: integers must fit a byte and not be floats, arrays have fixed
  // lengths (seven views, ten rooms, eight carry cells per row, three numbers per walk point),
  // fields are required, and a room must be a record.
  const Case cases[] = {
      {"version as float", [](json::Value& d) { d["version"] = 2.0; }, "expected u8"},
      {"six views", [](json::Value& d) { d["projections"].erase(6); }, "expected 7 elements"},
      {"eight views", [](json::Value& d) { d["projections"].push_back(d["projections"][0]); }, "expected 7 elements"},
      {"nine rooms", [](json::Value& d) { d["rooms"].erase(9); }, "expected 10 elements"},
      {"carry row of seven", [](json::Value& d) { d["carry"][1].erase(7); }, "expected 8 elements"},
      {"missing clock", [](json::Value& d) { d.erase("clock"); }, "missing field `clock`"},
      {"room without stand", [](json::Value& d) { d["rooms"][4].erase("stand"); }, "missing field `stand`"},
      {"room not a record", [](json::Value& d) { d["rooms"][4] = 5; }, "expected struct Room"},
      {"level 256", [](json::Value& d) { d["rooms"][0]["level"] = 256; }, "expected u8"},
      {"two-number walk point", [](json::Value& d) { d["walks"][0][1] = {1, 2}; }, "expected 3 elements"},
  };
  for (const auto& c : cases) {
    auto message = house_stop_message(edited_house(c.edit));
    EXPECT_TRUE(message.starts_with(reading)) << c.what << ": " << message;
    EXPECT_NE(message.find(c.detail), std::string::npos) << c.what << ": " << message;
  }
  // A two-element top-level array is read as the record form with the wrong length.
  EXPECT_TRUE(house_stop_message("[1, 2]").starts_with(reading + "invalid length 2, expected struct House"));
  std::string twice(builtin_house_text());
  // The second gutter key is inserted into the raw text, ahead of the first, rather than through
  // edited_house.
  twice.insert(twice.find("\"gutter\""), "\"gutter\": 8,\r\n  ");
  EXPECT_NE(house_stop_message(twice).find("duplicate field `gutter`"), std::string::npos);

  // A well-formed document with the wrong version gets its own message, compared whole and without
  // the prefix.
  EXPECT_EQ(house_stop_message(edited_house([](json::Value& d) { d["version"] = 1; })), "Версия проекций дома: 1 != 2");
}

// The cases show view_blend picking two neighbouring views of the seven and a weight, five turn
// units per view, clamped to -15..15: 2.5 gives (2.5 + 15) / 5 = 3.5, so view 3, next 4, weight
// 0.5; 15 gives view 6 and next 6; NaN behaves like 0.
TEST(House, ViewBlendClampsTheTurn) {
  struct Case {
    float turn;
    std::size_t view, next;
    float weight;
  };
  for (auto c : {Case{0.0f, 3, 4, 0.0f}, Case{-15.0f, 0, 1, 0.0f}, Case{15.0f, 6, 6, 0.0f},
                 Case{2.5f, 3, 4, 0.5f}, Case{-12.5f, 0, 1, 0.5f}, Case{14.0f, 5, 6, 0.8f},
                 Case{40.0f, 6, 6, 0.0f}, Case{-1e9f, 0, 1, 0.0f}, Case{NAN, 3, 4, 0.0f},
                 Case{INFINITY, 6, 6, 0.0f}}) {
    auto b = view_blend(c.turn);
    EXPECT_EQ(b.view, c.view) << c.turn;
    EXPECT_EQ(b.next, c.next) << c.turn;
    EXPECT_NEAR(b.weight, c.weight, 1e-6f) << c.turn;
  }
  const House& h = house_projections();
  // At zero turn the origin projects to the first entry of the middle view, index 3.
  EXPECT_EQ(project(h, 0.0f, {0, 0, 0}), h.projections[3][0]);
  // A turn beyond the range projects the same as the clamped edge.
  EXPECT_EQ(project(h, 99.0f, {1, 0, 0}), project(h, 15.0f, {1, 0, 0}));
  auto mid = project(h, -12.5f, {0, 0, 1});
  // At -12.5 the result lies halfway between views 0 and 1; the expected value averages two
  // coefficients from the built-in data and subtracts a third.
  EXPECT_NEAR(mid[1], 0.5f * (0.859863f + 0.860979f) - 0.056582f, 1e-6f);
}
