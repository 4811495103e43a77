/*
 * Checks the built-in time-zone table and its readers: lookups by exact name for both
 * Windows-style and IANA-style names, the stored text's one-line layout, the rounding of a zone's
 * point to a one-decimal reference Location, and the messages a broken document stops with. A
 * small TimeZoneTable built inline drives the rounding edge cases.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/time_zones.hpp"

using namespace pel::data;
using pel::base::FatalError;

TEST(TimeZones, BuiltInPoints) {
  const auto& zones = time_zones();
  EXPECT_GT(zones.size(), 600u);
  struct Case {
    const char* name;
    double lat, lon;
  };
  for (auto c : {Case{"Pacific Standard Time", 34.052, -118.243}, Case{"Asia/Shanghai", 31.233, 121.467},
                 Case{"China Standard Time", 31.233, 121.467}, Case{"Tokyo Standard Time", 35.654, 139.745},
                 Case{"Japan", 35.654, 139.745}, Case{"Russian Standard Time", 55.756, 37.618},
                 Case{"Europe/Moscow", 55.756, 37.618}, Case{"GMT Standard Time", 51.508, -0.125}}) {
    // The result holds latitude then longitude, and both are compared exactly.
    auto p = find_time_zone(zones, c.name);
    ASSERT_TRUE(p) << c.name;
    EXPECT_EQ((*p)[0], c.lat) << c.name;
    EXPECT_EQ((*p)[1], c.lon) << c.name;
  }
  EXPECT_TRUE(find_time_zone(zones, "Pacific Standard Time (Mexico)"));
  // Matching is case-sensitive, and the table has no entry for the UTC names or for an empty name.
  for (const char* none : {"pacific standard time", "UTC", "Etc/UTC", "Etc/GMT+5", ""})
    EXPECT_FALSE(find_time_zone(zones, none)) << none;
}

TEST(TimeZones, DocumentLayout) {
  auto text = pel::base::asset_text("data/time_zones.json");
  // One compact line ending in CR LF.
  ASSERT_TRUE(text.ends_with("}\r\n"));
  // The first LF is the last byte, so the whole document is one line.
  EXPECT_EQ(text.find('\n'), text.size() - 1);
}

TEST(TimeZones, ReferenceRoundsToOneDecimal) {
  auto la = time_zone_reference("Pacific Standard Time");
  ASSERT_TRUE(la);
  // For example, 34.052 rounds to 34.1 and -118.243 rounds to -118.2.
  EXPECT_EQ(*la, (Location{34.1, -118.2, "timezone_reference"}));
  auto sh = time_zone_reference("Asia/Shanghai");
  ASSERT_TRUE(sh);
  EXPECT_EQ(*sh, (Location{31.2, 121.5, "timezone_reference"}));
  EXPECT_FALSE(time_zone_reference("UTC"));

  // Halves round away from zero; points off the globe give nothing.
  TimeZoneTable t{{"half", {12.25, -0.05}},       {"edge", {-90.0, 180.0}},
                  {"north", {90.5, 0.0}},         {"west", {0.0, -180.01}},
                  {"nan", {std::nan(""), 1.0}},    {"inf", {1.0, INFINITY}}};
  auto half = time_zone_reference(t, "half");
  ASSERT_TRUE(half);
  // 12.25 goes up to 12.3 and -0.05 goes to -0.1, both away from zero.
  EXPECT_EQ(half->latitude, 12.3);
  EXPECT_EQ(half->longitude, -0.1);
  // Exactly -90 and 180 still count as points on the globe.
  EXPECT_TRUE(time_zone_reference(t, "edge"));
  for (const char* bad : {"north", "west", "nan", "inf"}) EXPECT_FALSE(time_zone_reference(t, bad)) << bad;
}

TEST(TimeZones, BrokenDocumentsStop) {
  struct Case {
    const char* text;
    const char* message_start;
  };
  // The first text never closes its object, so the reader stops with the prefix before the
  // parser's own words.
  for (auto c : {Case{R"({"zones":{"A":[1,2]})", "координаты часовых поясов: "},
                 Case{R"({"meaning":"x"})", "invalid type: null"},
                 Case{R"([1,2])", "invalid type: null"},
                 Case{R"({"zones":{"A":[1,2,3]}})", "invalid length 3"},
                 Case{R"({"zones":{"A":["1",2]}})", "invalid type: string"}}) {
    try {
      parse_time_zones(c.text);
      FAIL() << c.text;
    } catch (const FatalError& e) {
      EXPECT_TRUE(e.message().starts_with(c.message_start)) << e.message();
    }
  }
  // Members other than zones are skipped.
  auto t = parse_time_zones(R"({"zones":{"A":[1,2.5]},"extra":true})");
  EXPECT_EQ(t.at("A")[1], 2.5);
}
