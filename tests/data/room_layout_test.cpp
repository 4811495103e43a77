/*
 * Checks the built-in room layout, cat outline and child figure documents, and the readers that
 * build them. The layout test checks the values Layout derives in table units, maps one of them
 * back to metres through table_to_room, and pins the rug's texture crop by mapping two opposite
 * edge corners. The reader tests feed altered copies of the stored document, or small inline
 * texts, and use fatal_message to catch the stop each bad input must raise. The child figure test
 * shows torso_pivot read leniently and release read strictly.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "base/assets.hpp"
#include "data/bodies.hpp"
#include "data/room_layout.hpp"
#include "fatal_message.hpp"

using namespace pel::data;

TEST(RoomLayout, BuiltInDocumentAndDerivedValues) {
  EXPECT_EQ(pel::base::asset_bytes("data/room_layout.json").size(), 692u);
  EXPECT_EQ(pel::base::asset_bytes("data/cat_outline.json").size(), 368u);
  EXPECT_EQ(pel::base::asset_bytes("data/child_figure.json").size(), 593u);
  EXPECT_EQ(pel::base::asset_text("data/child_figure.json").back(), '}');

  const Layout& l = room_layout();
  // room_layout() hands back one shared object, so two calls give the same address.
  EXPECT_EQ(&l, &room_layout());
  EXPECT_FLOAT_EQ(l.metres_per_unit, 0.064f);
  EXPECT_FLOAT_EQ(l.wall_height, 2.32f);
  EXPECT_FLOAT_EQ(l.rug_crop[3], 0.903f);

  auto half = l.table_half_extents();
  EXPECT_FLOAT_EQ(half[0], 10.625f);
  EXPECT_NEAR(half[1], 20.468748f, 2e-6);
  EXPECT_NEAR(l.table_height_units(), 10.229875f, 2e-6);
  EXPECT_FLOAT_EQ(l.child_scale_units(), 19.0625f);

  EXPECT_FLOAT_EQ(l.child_position(0)[1], -22.34375f);
  EXPECT_FLOAT_EQ(l.child_position(1)[1], 22.34375f);
  EXPECT_NEAR(l.child_position(1)[2], -10.229875f, 2e-6);

  auto cat = l.cat_place();
  EXPECT_FLOAT_EQ(cat[0], -22.8125f);
  // Compared as an exact double, so the float result must match to the last bit rather than within
  // a tolerance.
  EXPECT_EQ(static_cast<double>(cat[1]), -6.406249523162842);
  EXPECT_NEAR(cat[2], -2.08925f, 1e-5);
  EXPECT_NEAR(l.cat_scale_units(), 18.124998f, 2e-6);
  // cat_place gives the cat's spot in table units, and mapping it back must land on
  // cat_position_metres, so the two conversions undo each other.
  auto back = l.table_to_room(cat);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(back[i], l.cat_position_metres[i], 1e-6) << i;
  EXPECT_NEAR(l.table_to_room({0, 0, 0})[2], 0.654712f, 1e-7);  // the table top

  // The rug shows u 0.085..0.937 and v 0.953..0.050 from its -y to its +y edge.
  auto lo = l.rug_uv(-1.05f, -0.035f - 1.68f);
  // The corners sit at x ±1.05 and y -0.035 ± 1.68; lo takes u at its low end and v at its high
  // end, so v falls as y rises.
  auto hi = l.rug_uv(1.05f, -0.035f + 1.68f);
  EXPECT_NEAR(lo[0], 0.085f, 1e-6);
  EXPECT_NEAR(hi[0], 0.937f, 1e-6);
  EXPECT_NEAR(lo[1], 0.953f, 1e-6);
  EXPECT_NEAR(hi[1], 0.050f, 1e-6);
  // A copy with the crop set to {0, 1, 0, 1} shows the uncropped mapping: the +x, +y corner goes
  // to u 1 and v 0.
  Layout whole = l;
  whole.rug_crop = {0, 1, 0, 1};
  EXPECT_NEAR(whole.rug_uv(1.05f, -0.035f + 1.68f)[0], 1.0f, 1e-6);
  EXPECT_NEAR(whole.rug_uv(1.05f, -0.035f + 1.68f)[1], 0.0f, 1e-6);
}

TEST(RoomLayout, ReaderSkipsUnknownMembersAndNamesMissingOnes) {
  std::string text(pel::base::asset_text("data/room_layout.json"));
  // Another order and an extra member read the same record.
  auto v = nlohmann::json::parse(text);
  // An unknown member is ignored, and the record read equals the built-in one.
  v["anything_else"] = {1, 2, 3};
  Layout extra = parse_layout(v.dump());
  EXPECT_EQ(extra.wall_height, room_layout().wall_height);
  EXPECT_EQ(extra.rug_crop, room_layout().rug_crop);

  // Dropping a required member stops the reader with the Blender prefix and a message that names
  // the missing field.
  v.erase("wall_height");
  auto msg = fatal_message([&] { parse_layout(v.dump()); });
  EXPECT_TRUE(msg.starts_with("Опоры комнаты Blender: ")) << msg;
  EXPECT_NE(msg.find("missing field `wall_height`"), std::string::npos) << msg;

  auto wrong = nlohmann::json::parse(text);
  // A rug_crop of three numbers is refused.
  wrong["rug_crop"] = {0, 1, 0};
  EXPECT_TRUE(fatal_message([&] { parse_layout(wrong.dump()); }).starts_with("Опоры комнаты Blender: "));
  // Any text after the document, even a second object, stops the reader.
  EXPECT_TRUE(fatal_message([&] { parse_layout(text + " {}"); }).starts_with("Опоры комнаты Blender: "));
}

TEST(CatOutline, BuiltInCapsules) {
  const Body& b = cat_outline();
  ASSERT_EQ(b.capsules.size(), 2u);
  EXPECT_EQ(b.capsules[0].a, (std::array<double, 2>{0, 0.06}));
  EXPECT_EQ(b.capsules[0].b[1], -0.1390693485736847);
  // The second capsule starts where the first ends, so the two form one chain.
  EXPECT_EQ(b.capsules[1].a, b.capsules[0].b);
  EXPECT_EQ(b.capsules[1].b[1], -0.21683651208877563);
  EXPECT_EQ(b.capsules[1].radius, 0.039);
  EXPECT_EQ(b.margin, 0.055);
  EXPECT_NEAR(b.capsules[0].radius * room_layout().cat_scale_units(), 0.90625, 1e-6);

  // A body also reads from arrays instead of objects: a list of [a, b, radius] capsules, then the
  // margin.
  Body arrays = parse_body(R"([[[[0,1],[2,3],0.5]], 0.1])");
  ASSERT_EQ(arrays.capsules.size(), 1u);
  EXPECT_EQ(arrays.capsules[0].b[1], 3.0);
  // Each of these stops: the first lacks a margin, the second has a point with one coordinate, and
  // the third gives the margin as a string.
  for (const char* bad : {R"({"capsules":[]})", R"({"capsules":[{"a":[0],"b":[0,0],"radius":1}],"margin":0})",
                          R"({"capsules":[],"margin":"0"})"}) {
    EXPECT_TRUE(fatal_message([&] { parse_body(bad); }).starts_with("Габарит кота из Blender: ")) << bad;
  }
}

TEST(ChildFigure, SlingPoints) {
  const auto& f = child_figure();
  auto r = child_release(f);
  EXPECT_EQ(r[0], -0.06744089722633362);
  EXPECT_EQ(r[2], 0.8545587062835693);
  auto p = child_torso_pivot(f);
  EXPECT_EQ(p[0], 0.0011836718767881393);
  EXPECT_EQ(p[1], -0.015456167049705982);
  EXPECT_EQ(f["seat"], "детский стул");

  // torso_pivot is lenient: a missing member gives {0, 0}, a short array is filled with 0, and a
  // non-number element reads as 0.
  EXPECT_EQ(child_torso_pivot(parse_child_figure(R"({"release":[1,2,3]})")), (std::array<double, 2>{0, 0}));
  EXPECT_EQ(child_torso_pivot(parse_child_figure(R"({"torso_pivot":[0.5]})")), (std::array<double, 2>{0.5, 0}));
  EXPECT_EQ(child_torso_pivot(parse_child_figure(R"({"torso_pivot":["x", 2]})")), (std::array<double, 2>{0, 2}));
  // release takes the first three numbers and ignores any extra.
  EXPECT_EQ(child_release(parse_child_figure(R"({"release":[1,2,3,4]})")), (std::array<double, 3>{1, 2, 3}));
  // Parsing these succeeds, and only child_release stops: on a string element, too few elements,
  // an object or a missing member.
  for (const char* bad : {R"({"release":[1,"2",3]})", R"({"release":[1,2]})", R"({"release":{}})", "{}"}) {
    auto fig = parse_child_figure(bad);
    EXPECT_NE(fatal_message([&] { child_release(fig); }), NO_STOP) << bad;
  }
  // Text that is not JSON stops at parse time.
  EXPECT_NE(fatal_message([] { parse_child_figure("{"); }), NO_STOP);
}
