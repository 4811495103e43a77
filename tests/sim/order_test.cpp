/*
 * Covers Order, the serialisable form of a command: its three written forms, its JSON reader, the
 * bounds is_valid checks, and conversion to and from SimCommand. write_json keeps each variant's
 * fields in declaration order, to_json_value yields keys that are written sorted, and to_string
 * gives a debug-style text. Variants with no data are a bare string, one-field variants wrap their
 * value directly, and the rest are objects keyed by field. The reader accepts some variations but
 * refuses wrong shapes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/json.hpp"
#include "sim/command.hpp"
#include "sim/order.hpp"
#include "sim_fixtures.hpp"

using namespace pel::sim;
using pel::data::TowerKind;
using pel::data::UnitKind;
using pel::data::WaveOrder;
namespace json = pel::base::json;

namespace {

// Quiet NaN and INF feed the non-finite cases, which JSON can only write as null.
const double NaN = std::numeric_limits<double>::quiet_NaN();
using pel::sim::fixtures::INF;

// Builds a Plan order from wave orders and the wave ids to cancel.
Order plan(std::vector<WaveOrder> orders, std::vector<std::uint32_t> cancel) {
  return {Order::Plan{std::move(orders), std::move(cancel)}};
}

}  // namespace

TEST(Order, JsonAndTextFormsOfEveryVariant) {
  struct Case {
    Order order;
    const char* json;
    const char* text;
    const char* value;
  };
  // Each case gives the order, its write_json text, its to_string text and its sorted
  // to_json_value text. The write_json text must also read back to the same order.
  const Case cases[] = {
      {{Order::Send{UnitKind::Tank}}, R"({"Send":"Tank"})", "Send(Tank)", R"({"Send":"Tank"})"},
      {plan({{UnitKind::Car, 0}, {UnitKind::Plane, 12}}, {7}),
       R"({"Plan":{"orders":[{"kind":"Car","delay_seconds":0},{"kind":"Plane","delay_seconds":12}],"cancel":[7]}})",
       "Plan { orders: [WaveOrder { kind: Car, delay_seconds: 0 }, WaveOrder { kind: Plane, delay_seconds: 12 }], "
       "cancel: [7] }",
       R"({"Plan":{"cancel":[7],"orders":[{"delay_seconds":0,"kind":"Car"},{"delay_seconds":12,"kind":"Plane"}]}})"},
      {plan({}, {}), R"({"Plan":{"orders":[],"cancel":[]}})", "Plan { orders: [], cancel: [] }",
       R"({"Plan":{"cancel":[],"orders":[]}})"},
      {{Order::Build{4, TowerKind::Cannon}}, R"({"Build":{"slot":4,"kind":"Cannon"}})",
       "Build { slot: 4, kind: Cannon }", R"({"Build":{"kind":"Cannon","slot":4}})"},
      {{Order::Upgrade{4}}, R"({"Upgrade":4})", "Upgrade(4)", R"({"Upgrade":4})"},
      {{Order::Specialize{4, 2}}, R"({"Specialize":{"slot":4,"path":2}})", "Specialize { slot: 4, path: 2 }",
       R"({"Specialize":{"path":2,"slot":4}})"},
      {{Order::Sell{255}}, R"({"Sell":255})", "Sell(255)", R"({"Sell":255})"},
      {{Order::Rally{4, {1.5, -3.25}}}, R"({"Rally":{"slot":4,"target":[1.5,-3.25]}})",
       "Rally { slot: 4, target: [1.5, -3.25] }", R"({"Rally":{"slot":4,"target":[1.5,-3.25]}})"},
      {{Order::Sling{{0.5, 12.0}}}, R"({"Sling":[0.5,12.0]})", "Sling([0.5, 12.0])", R"({"Sling":[0.5,12.0]})"},
      {{Order::Sling{{1e-5, 2.5e16}}}, R"({"Sling":[1e-5,2.5e16]})", "Sling([1e-5, 2.5e16])",
       R"({"Sling":[1e-5,2.5e16]})"},
      {{Order::Assault{}}, R"("Assault")", "Assault", R"("Assault")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.order.write_json(), c.json);
    EXPECT_EQ(c.order.to_string(), c.text);
    EXPECT_EQ(json::write(c.order.to_json_value()), c.value);
    EXPECT_EQ(Order::from_json(c.json), c.order) << c.json;
  }
  // Non-finite coordinates have no JSON number; the text form names them.
  Order odd{Order::Sling{{NaN, -INF}}};
  // NaN and -inf are written as null in both JSON forms, so they do not read back to the same
  // order; only the text form still shows them.
  EXPECT_EQ(odd.write_json(), R"({"Sling":[null,null]})");
  EXPECT_EQ(odd.to_string(), "Sling([NaN, -inf])");
  EXPECT_EQ(json::write(odd.to_json_value()), R"({"Sling":[null,null]})");
}

TEST(Order, ReaderIsLenientWhereItMayBe) {
  struct Case {
    const char* json;
    Order expected;
  };
  // Accepted variations: integers for doubles, a null payload for Assault, surrounding whitespace,
  // unknown fields, and fields in any order. An array may stand for a struct's fields in order,
  // including wave orders as [kind, delay]. 4294967295, the largest uint32, is a valid cancel id.
  const Case cases[] = {
      {R"({"Sling":[1,2]})", {Order::Sling{{1.0, 2.0}}}},
      {R"({"Assault":null})", {Order::Assault{}}},
      {" \"Assault\"\n", {Order::Assault{}}},
      {R"({"Build":{"kind":"Beam","note":{"x":[1,null]},"slot":31}})", {Order::Build{31, TowerKind::Beam}}},
      {R"({"Build":[4,"Glue"]})", {Order::Build{4, TowerKind::Glue}}},
      {R"({"Plan":{"cancel":[4294967295],"orders":[["Tank",60]]}})",
       plan({{UnitKind::Tank, 60}}, {4294967295u})},
      {R"({"Rally":{"target":[-7,19.0],"slot":0}})", {Order::Rally{0, {-7.0, 19.0}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(Order::from_json(c.json), c.expected) << c.json;
  // Integers read into doubles are written back with a fraction.
  EXPECT_EQ(Order::from_json(R"({"Sling":[1,2]})").write_json(), R"({"Sling":[1.0,2.0]})");
}

TEST(Order, ReaderRefusals) {
  // Refused inputs include payloads of the wrong shape or type, and a bare name for a variant that
  // needs data. Unknown variants and unit names are refused, and so are slots outside 0–255 or
  // given as non-integers. Also refused: wrong array lengths, missing or duplicate fields, a
  // cancel id above 32 bits, a delay of 256, more than one key or value, and empty input.
  const char* bad[] = {
      R"({"Assault":0})",
      R"("Sell")",
      R"("Build")",
      R"("Retreat")",
      R"({"Retreat":1})",
      R"({"Sell":256})",
      R"({"Sell":-1})",
      R"({"Sell":4.0})",
      R"({"Sell":"4"})",
      R"({"Sling":[1]})",
      R"({"Sling":[1,2,3]})",
      R"({"Sling":[null,2]})",
      R"({"Send":"Tanks"})",
      R"({"Build":{"slot":4}})",
      R"({"Build":{"slot":4,"kind":"Cannon","slot":5}})",
      R"({"Build":[4]})",
      R"({"Build":[4,"Cannon",1]})",
      R"({"Plan":{"orders":[]}})",
      R"({"Plan":{"orders":[],"cancel":[4294967296]}})",
      R"({"Plan":{"orders":[{"kind":"Car"}],"cancel":[]}})",
      R"({"Plan":{"orders":[{"kind":"Car","delay_seconds":256}],"cancel":[]}})",
      R"({"Sell":4,"Upgrade":4})",
      R"({})",
      R"({"Sell":4} {"Sell":4})",
      R"([1])",
      "",
  };
  for (const char* text : bad) EXPECT_THROW(Order::from_json(text), json::Error) << text;

  try {
    Order::from_json("{\"Build\":\n{\"slot\":4}}");
    FAIL();
  } catch (const json::Error& e) {
    // The error names the missing field and a position whose line and column are counted from the
    // newline in the input.
    EXPECT_STREQ(e.what(), "missing field `kind` at line 2 column 11");
  }
}

TEST(Order, ValidityBounds) {
  // The next double above 7.3 shows that the x bound is inclusive and exact.
  const double above = std::nextafter(7.3, 8.0);
  struct Case {
    Order order;
    bool valid;
  };
  // Bounds from the cases: slots 0–31, and Specialize paths 1–3. Rally and Sling points must be
  // finite, with |x| ≤ 7.3 and |y| ≤ 19, both ends included. Send and Plan refuse Guard. A plan
  // needs at least one entry, at most 3 orders and 3 cancels, delays up to 60 s, and distinct
  // nonzero cancel ids.
  const Case cases[] = {
      {{Order::Send{UnitKind::Guard}}, false},
      {{Order::Send{UnitKind::Helicopter}}, true},
      {{Order::Build{31, TowerKind::Bank}}, true},
      {{Order::Build{32, TowerKind::Cannon}}, false},
      {{Order::Upgrade{31}}, true},
      {{Order::Upgrade{32}}, false},
      {{Order::Sell{31}}, true},
      {{Order::Sell{32}}, false},
      {{Order::Specialize{4, 0}}, false},
      {{Order::Specialize{4, 1}}, true},
      {{Order::Specialize{4, 3}}, true},
      {{Order::Specialize{4, 4}}, false},
      {{Order::Specialize{32, 1}}, false},
      {{Order::Rally{4, {7.3, -19.0}}}, true},
      {{Order::Rally{4, {-7.3, 19.0}}}, true},
      {{Order::Rally{4, {above, 0.0}}}, false},
      {{Order::Rally{4, {7.31, 0.0}}}, false},
      {{Order::Rally{4, {0.0, 19.01}}}, false},
      {{Order::Rally{32, {0.0, 0.0}}}, false},
      {{Order::Rally{4, {NaN, 0.0}}}, false},
      {{Order::Sling{{7.3, -19.0}}}, true},
      {{Order::Sling{{0.0, INF}}}, false},
      {{Order::Sling{{-7.31, 0.0}}}, false},
      {{Order::Assault{}}, true},
      {plan({}, {}), false},
      {plan({}, {5}), true},
      {plan({{UnitKind::Car, 60}}, {}), true},
      {plan({{UnitKind::Car, 61}}, {}), false},
      {plan({{UnitKind::Guard, 0}}, {}), false},
      {plan({{UnitKind::Car, 0}, {UnitKind::Car, 0}, {UnitKind::Car, 0}}, {1, 2, 3}), true},
      {plan({{UnitKind::Car, 0}, {UnitKind::Car, 0}, {UnitKind::Car, 0}, {UnitKind::Car, 0}}, {}), false},
      {plan({}, {1, 2, 3, 4}), false},
      {plan({}, {3, 3}), false},
      {plan({}, {0}), false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.order.is_valid(), c.valid) << c.order.to_string();
}

TEST(Order, CommandConversionBothWays) {
  const Order orders[] = {
      {Order::Send{UnitKind::Sniper}},  plan({{UnitKind::Tank, 3}}, {9}), {Order::Build{4, TowerKind::Beam}},
      {Order::Upgrade{5}},              {Order::Specialize{6, 2}},        {Order::Sell{7}},
      {Order::Rally{8, {1.0, -2.0}}},   {Order::Sling{{0.5, 3.0}}},       {Order::Assault{}},
  };
  for (const auto& o : orders) {
    // Converting for side 1 keeps the variant index, and reading back yields that side and an
    // equal order.
    SimCommand c = o.into_command(1);
    EXPECT_EQ(c.body.index(), o.body.index());
    auto back = Order::from_command(c);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->first, 1);
    EXPECT_EQ(back->second, o);
  }
  SimCommand built = Order{Order::Build{4, TowerKind::Beam}}.into_command(1);
  // The Build command carries the side ahead of the slot and kind.
  EXPECT_EQ(built.body, SimCommand::Body(SimCommand::Build{1, 4, TowerKind::Beam}));
}
