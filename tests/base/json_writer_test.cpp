// The streaming JSON writer and the quoting it shares with the tree writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "base/json.hpp"
#include "base/json_writer.hpp"

namespace json = pel::base::json;

TEST(JsonWriter, CommasNestingAndOurNumbers) {
  std::string out = "prefix ";
  json::Writer w(out);
  w.begin_object();
  w.key("a").begin_array().end_array();
  w.key("b").begin_object().end_object();
  w.key("c").begin_array().integer(1).number(0.1F).number(2.0).null().boolean(true).end_array();
  w.key("d").numbers(std::array<double, 3>{std::nan(""), -std::numeric_limits<double>::infinity(), 1e-7});
  w.key("e").integer(std::numeric_limits<std::uint64_t>::max());
  w.key("f").begin_array().begin_array().end_array().begin_object().end_object().word("x").end_array();
  w.key("g").value(json::Value{{"z", 1.5}, {"y", json::number(std::nan(""))}});
  w.key("h").raw("[1,2]");
  w.key("i").optional_integer(std::optional<std::uint8_t>{}).end_object();
  EXPECT_EQ(out,
            R"(prefix {"a":[],"b":{},"c":[1,0.10000000149011612,2.0,null,true],"d":[null,null,1e-7],)"
            R"("e":18446744073709551615,"f":[[],{},"x"],"g":{"y":null,"z":1.5},"h":[1,2],"i":null})");
}

TEST(JsonQuote, ControlCharactersEscapedBrokenUtf8Replaced) {
  const std::string R = "\xEF\xBF\xBD";  // U+FFFD
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {std::string("\b\f\n\r\t\x01\x1f", 7), "\"\\b\\f\\n\\r\\t\\u0001\\u001f\""},
      {std::string("\0", 1), "\"\\u0000\""},
      {"Пелмарки 漢字 😀", "\"Пелмарки 漢字 😀\""},
      {"a\xff", "\"a" + R + "\""},
      {"\xc3", "\"" + R + "\""},                   // cut short at the end
      {"\xc3(", "\"" + R + "(\""},                 // a lead byte without its follower
      {"\xc0\xaf", "\"" + R + R + "\""},           // an overlong slash
      {"\xed\xa0\x80", "\"" + R + R + R + "\""},   // a surrogate
      {"\xf4\x90\x80\x80", "\"" + R + R + R + R + "\""},  // past U+10FFFF
      {"\xe2\x82", "\"" + R + "\""},               // two of three bytes
      {"\xe2\x82\xac", "\"€\""},
  };
  for (const auto& [in, quoted] : cases) {
    EXPECT_EQ(json::quote(in), quoted) << in;
    // Whatever came in, the result reads back under the strict rules.
    EXPECT_NO_THROW(json::parse(json::quote(in))) << in;
  }
}

TEST(JsonSortedValue, OnlyStrictValuesWithKeysInOrder) {
  const std::pair<std::string, bool> cases[] = {
      {R"({"a":1,"b":{"x":[{"m":1,"n":2}],"y":null}})", true},
      {R"( [1, "x", {"a": true}] )", true},
      {"3", true},
      {R"({"b":1,"a":2})", false},           // out of order: the strict reader takes it, the check does not
      {R"({"a":1,"a":1})", false},           // twice
      {R"([{"a":1},{"a":1}])", true},        // each object on its own
      {R"({"a":{"z":1},"b":{"c":1}})", true},
      {R"({"a":1)", false},
      {"[1,]", false},
      {"\"a\xff\"", false},
      {std::string("[\0]", 3), false},
      {std::string(127, '[') + std::string(127, ']'), true},
      {std::string(128, '[') + std::string(128, ']'), false},
  };
  for (const auto& [text, sorted] : cases) EXPECT_EQ(json::is_sorted_value(text), sorted) << text;
}
