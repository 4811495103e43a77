#include <gtest/gtest.h>

#include "data/maths.hpp"

using namespace pel::data;

// One wrap serves the match (double) and the picture (float): both land in
// [-pi, pi), pi itself at -pi, whole turns removed either way.
TEST(Angles, WrapIntoOneTurn) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {
      {0.0, 0.0},        {1.0, 1.0},         {-1.0, -1.0},   {PI_F64, -PI_F64}, {-PI_F64, -PI_F64},
      {TAU_F64, 0.0},    {-TAU_F64, 0.0},    {3.5, 3.5 - TAU_F64}, {-3.5, TAU_F64 - 3.5},
      {5 * TAU_F64 + 0.25, 0.25},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(wrap_angle(c.in), c.out, 1e-12) << c.in;
    EXPECT_NEAR(wrap_angle(static_cast<float>(c.in)), static_cast<float>(c.out), 1e-5f) << c.in;
    EXPECT_GE(wrap_angle(c.in), -PI_F64);
    EXPECT_LT(wrap_angle(c.in), PI_F64);
  }
}

TEST(Easing, SmoothstepClampsAndEases) {
  struct Case {
    double in, out;
  };
  const Case cases[] = {{-2.0, 0.0}, {0.0, 0.0}, {0.25, 0.15625}, {0.5, 0.5}, {0.75, 0.84375}, {1.0, 1.0}, {7.0, 1.0}};
  for (const Case& c : cases) {
    EXPECT_EQ(smoothstep(c.in), c.out) << c.in;
    EXPECT_EQ(smoothstep(static_cast<float>(c.in)), static_cast<float>(c.out)) << c.in;
  }
}
