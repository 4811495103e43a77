/*
 * Checks the text form of doubles and floats. Digits are the shortest that read back to the same
 * value, whole numbers keep a trailing ".0", very small or large magnitudes take an exponent, and
 * NaN and inf are spelled out. format_f32 writes the float widened to double, while
 * format_f32_shortest writes the float's own shortest digits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/number_text.hpp"

using pel::base::format_f64;

TEST(NumberText, ShortestWithPointAndExponentRules) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {2.0, "2.0"},          {-0.5, "-0.5"},       {1.5, "1.5"},
      {-3.0, "-3.0"},        {0.0, "0.0"},         {-0.0, "-0.0"},
      {0.1, "0.1"},          {1e-4, "0.0001"},     {9.5e-5, "9.5e-5"},
      {1e-7, "1e-7"},        {1e15, "1000000000000000.0"}, {1e16, "1e16"},
      {1.5e16, "1.5e16"},    {123.456, "123.456"}, {4000000000.0, "4000000000.0"},
      {0.03333333507180214, "0.03333333507180214"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  // The cases mark where the exponent starts: 1e-4 is still written plainly but 9.5e-5 is not, and
  // 1e15 is written in full but 1e16 is not.
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.v), c.text);
  EXPECT_EQ(pel::base::format_f32(1.0f / 30.0f), "0.03333333507180214");
}

TEST(NumberText, FloatsFromTheirOwnShortestDigits) {
  using pel::base::format_f32_shortest;
  EXPECT_EQ(format_f32_shortest(1.0f / 30.0f), "0.033333335");
  EXPECT_EQ(format_f32_shortest(0.1f), "0.1");
  EXPECT_EQ(format_f32_shortest(-1.5707964f), "-1.5707964");
  EXPECT_EQ(format_f32_shortest(3.0f), "3.0");
  EXPECT_EQ(format_f32_shortest(1e-5f), "1e-5");
  EXPECT_EQ(format_f32_shortest(3e38f), "3e38");
  EXPECT_EQ(format_f32_shortest(-0.0f), "-0.0");
  EXPECT_EQ(format_f32_shortest(std::numeric_limits<float>::quiet_NaN()), "NaN");
  // Each value read back with strtof must give the same float, from the smallest subnormal up to
  // the float maximum.
  for (float v : {0.1f, 1.0f / 3.0f, 6.02e23f, 1e-45f, 3.4028235e38f, -2.5e-9f})
    EXPECT_EQ(std::strtof(format_f32_shortest(v).c_str(), nullptr), v) << format_f32_shortest(v);
}

TEST(NumberText, RoundTrips) {
  for (double v : {0.1 + 0.2, 1.0 / 3.0, 6.02214076e23, 5e-324, 1.7976931348623157e308, -2.5e-9}) {
    EXPECT_EQ(std::strtod(format_f64(v).c_str(), nullptr), v) << format_f64(v);
  }
}
