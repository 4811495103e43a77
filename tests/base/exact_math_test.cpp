/*
 * Checks the functions in pel::base::exact against the C library's in three ways. Each function
 * gets a million seeded random points per range, and its worst point must lie within one ulp. A
 * list of special inputs (signed zeros, subnormals, huge values, infinities, NaN) must give the
 * library's result exactly or within one ulp, or else a result bounded to [-1, 1]. A table of
 * results must keep its pinned bit patterns. Every distance comes from ulps, which counts
 * representable steps between two values, and sweep drives each random case and keeps its worst
 * point.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>

#include "base/exact_math.hpp"

namespace ex = pel::base::exact;

namespace {

// Distance in representable values; 0 for two NaNs or equal values.
std::uint64_t ulps(double a, double b) {
  // Any two NaNs count as equal whatever their sign or payload, so a NaN result passes only where
  // the library also gives NaN; one NaN against a number gives the largest distance, which fails
  // every bound.
  if (std::isnan(a) && std::isnan(b)) return 0;
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<std::uint64_t>::max();
  // key maps the bit pattern to an integer that grows with the value: positives keep their bits,
  // negatives become INT64_MIN minus their bits. Both zeros map to 0, so -0.0 and 0.0 are 0 ulps
  // apart, and the negative smallest subnormal (bits INT64_MIN + 1) maps to -1, one step below
  // zero.
  auto key = [](double v) {
    auto bits = std::bit_cast<std::int64_t>(v);
    return bits < 0 ? std::numeric_limits<std::int64_t>::min() - bits : bits;
  };
  std::int64_t ka = key(a), kb = key(b);
  // The difference is taken in unsigned arithmetic because the signed difference of, say, the keys
  // of inf and -inf overflows int64; the true distance still fits in uint64, so the wrapped
  // subtraction gives it exactly.
  return ka > kb ? static_cast<std::uint64_t>(ka) - static_cast<std::uint64_t>(kb)
                 : static_cast<std::uint64_t>(kb) - static_cast<std::uint64_t>(ka);
}

// Same scheme for float, picked by overload when sweep runs with T = float.
std::uint64_t ulps(float a, float b) {
  if (std::isnan(a) && std::isnan(b)) return 0;
  if (std::isnan(a) || std::isnan(b)) return std::numeric_limits<std::uint64_t>::max();
  auto key = [](float v) {
    // The 32-bit pattern is widened to int64 first, so neither INT32_MIN minus the bits nor the
    // later difference of two keys can overflow.
    auto bits = static_cast<std::int64_t>(std::bit_cast<std::int32_t>(v));
    return bits < 0 ? std::int64_t{std::numeric_limits<std::int32_t>::min()} - bits : bits;
  };
  // Both keys lie in the int32 range, so d fits int64 and its absolute value is the distance.
  std::int64_t d = key(a) - key(b);
  return static_cast<std::uint64_t>(d < 0 ? -d : d);
}

// Points drawn per sweep case; with sixteen cases that makes sixteen million calls each to ours
// and to the library.
constexpr int POINTS = 1'000'000;

// Largest distance seen and, as text, the arguments where it first occurred; it stays 0 with an
// empty place when every point matched.
struct Worst {
  std::uint64_t ulps = 0;
  std::string at;
};

// Draws from `draw`, compares ours with the C library's, keeps the worst.
template <typename T, typename Draw, typename Ours, typename Theirs>
Worst sweep(Draw draw, Ours ours, Theirs theirs) {
  // Each case seeds its own generator with the same fixed value, so every run draws the same
  // points and a reported worst place can be rerun.
  std::mt19937_64 rng(12345);
  Worst w;
  for (int i = 0; i < POINTS; ++i) {
    auto args = draw(rng);
    // std::apply unpacks the drawn tuple, so one sweep serves one- and two-argument functions
    // alike.
    T a = std::apply(ours, args);
    T b = std::apply(theirs, args);
    std::uint64_t d = ulps(a, b);
    // Only a strictly larger distance replaces the record, so ties keep the earliest point.
    if (d > w.ulps) {
      w.ulps = d;
      w.at = std::to_string(std::get<0>(args));
      // The second argument is appended only for two-element tuples; if constexpr keeps
      // std::get<1> from being instantiated for single ones.
      if constexpr (std::tuple_size_v<decltype(args)> > 1) w.at += ", " + std::to_string(std::get<1>(args));
    }
  }
  return w;
}

template <typename T>
auto uniform(T lo, T hi) {
  // Draws from the half-open range [lo, hi) of uniform_real_distribution, one value per call,
  // wrapped in a tuple for std::apply.
  return [=](std::mt19937_64& rng) { return std::tuple<T>{std::uniform_real_distribution<T>(lo, hi)(rng)}; };
}

template <typename T>
auto uniform2(T lo, T hi) {
  // y is drawn before x in separate statements, so the order of draws, and with it every pair, is
  // fixed; for powf the pair is read as base then exponent, both in [0, 4).
  return [=](std::mt19937_64& rng) {
    std::uniform_real_distribution<T> d(lo, hi);
    T y = d(rng);
    T x = d(rng);
    return std::tuple<T, T>{y, x};
  };
}

}  // namespace

// The ranges the match uses: angles of a few turns (and far beyond),
// positions on the table, decays and scores, level growth and ink.
TEST(ExactMath, WithinOneUlpOfTheCLibrary) {
  // std::function lets cases whose lambdas all have different types sit in one array.
  struct Case {
    const char* what;
    std::function<Worst()> run;
  };
  const Case cases[] = {
      {"sin near", [] { return sweep<double>(uniform(-7.0, 7.0), [](double x) { return ex::sin(x); },
                                             [](double x) { return std::sin(x); }); }},
      {"sin far", [] { return sweep<double>(uniform(-1e5, 1e5), [](double x) { return ex::sin(x); },
                                            [](double x) { return std::sin(x); }); }},
      {"sin tiny", [] { return sweep<double>(uniform(-1e-3, 1e-3), [](double x) { return ex::sin(x); },
                                             [](double x) { return std::sin(x); }); }},
      {"cos near", [] { return sweep<double>(uniform(-7.0, 7.0), [](double x) { return ex::cos(x); },
                                             [](double x) { return std::cos(x); }); }},
      {"cos far", [] { return sweep<double>(uniform(-1e5, 1e5), [](double x) { return ex::cos(x); },
                                            [](double x) { return std::cos(x); }); }},
      {"atan2", [] { return sweep<double>(uniform2(-60.0, 60.0), [](double y, double x) { return ex::atan2(y, x); },
                                          [](double y, double x) { return std::atan2(y, x); }); }},
      {"atan2 small", [] { return sweep<double>(uniform2(-1e-3, 1e-3),
                                                [](double y, double x) { return ex::atan2(y, x); },
                                                [](double y, double x) { return std::atan2(y, x); }); }},
      {"acos", [] { return sweep<double>(uniform(-1.0, 1.0), [](double x) { return ex::acos(x); },
                                         [](double x) { return std::acos(x); }); }},
      {"acos near one", [] { return sweep<double>(uniform(0.999999, 1.0), [](double x) { return ex::acos(x); },
                                                  [](double x) { return std::acos(x); }); }},
      {"exp", [] { return sweep<double>(uniform(-40.0, 10.0), [](double x) { return ex::exp(x); },
                                        [](double x) { return std::exp(x); }); }},
      {"exp wide", [] { return sweep<double>(uniform(-700.0, 700.0), [](double x) { return ex::exp(x); },
                                             [](double x) { return std::exp(x); }); }},
      {"sinf", [] { return sweep<float>(uniform(-7.0f, 7.0f), [](float x) { return ex::sin(x); },
                                        [](float x) { return std::sin(x); }); }},
      {"cosf", [] { return sweep<float>(uniform(-7.0f, 7.0f), [](float x) { return ex::cos(x); },
                                        [](float x) { return std::cos(x); }); }},
      {"atan2f", [] { return sweep<float>(uniform2(-60.0f, 60.0f), [](float y, float x) { return ex::atan2(y, x); },
                                          [](float y, float x) { return std::atan2(y, x); }); }},
      {"acosf", [] { return sweep<float>(uniform(-1.0f, 1.0f), [](float x) { return ex::acos(x); },
                                         [](float x) { return std::acos(x); }); }},
      {"powf", [] { return sweep<float>(uniform2(0.0f, 4.0f), [](float b, float e) { return ex::pow(b, e); },
                                        [](float b, float e) { return std::pow(b, e); }); }},
  };
  for (const Case& c : cases) {
    Worst w = c.run();
    // A case fails above one ulp and names its worst point; the printf shows each worst distance
    // even when the case passes.
    EXPECT_LE(w.ulps, 1u) << c.what << " at " << w.at;
    std::printf("%-14s worst %llu ulp\n", c.what, static_cast<unsigned long long>(w.ulps));
  }
}

TEST(ExactMath, SpecialValuesFollowTheCLibrary) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double doubles[] = {0.0, -0.0, 1.0, -1.0, 0.5, 1e-300, 5e-324, 1e5, -1e5, 1e300, -1e300, inf, -inf, nan};
  for (double x : doubles) {
    // sin and cos are held to one ulp only below 1e6 in magnitude and for the infinities and NaN;
    // 1e300 and -1e300 take the else branch, where only the range of the result is checked.
    if (std::fabs(x) < 1e6 || !std::isfinite(x)) {
      EXPECT_LE(ulps(ex::sin(x), std::sin(x)), 1u) << x;
      EXPECT_LE(ulps(ex::cos(x), std::cos(x)), 1u) << x;
    } else {
      // Beyond the exact reduction: still a sine and a cosine.
      EXPECT_LE(std::fabs(ex::sin(x)), 1.0);
      EXPECT_LE(std::fabs(ex::cos(x)), 1.0);
    }
    // acos, exp and atan2 must match bit for bit on every value, and atan2 on all 196 ordered
    // pairs of the fourteen values, infinities and NaN included.
    EXPECT_EQ(ulps(ex::acos(x), std::acos(x)), 0u) << x;
    EXPECT_EQ(ulps(ex::exp(x), std::exp(x)), 0u) << x;
    for (double y : doubles) EXPECT_EQ(ulps(ex::atan2(y, x), std::atan2(y, x)), 0u) << y << ", " << x;
  }
  // ulps counts -0.0 and 0.0 as equal, so the sign of zero results is checked on its own here.
  EXPECT_EQ(std::signbit(ex::sin(-0.0)), true);
  EXPECT_EQ(std::signbit(ex::atan2(-0.0, 1.0)), true);
  // 710 lies past the point where exp overflows a double and -746 past where it falls below the
  // smallest subnormal, so the results are exactly infinity and zero.
  EXPECT_EQ(ex::exp(710.0), inf);
  EXPECT_EQ(ex::exp(-746.0), 0.0);
  const float finf = std::numeric_limits<float>::infinity();
  const float floats[] = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 3.0f, -3.0f, 0.5f, -0.5f, finf, -finf};
  // Every ordered pair of the twelve floats, 144 calls, must match the library exactly, covering
  // zero, negative and infinite bases and exponents.
  for (float b : floats)
    for (float e : floats) EXPECT_EQ(ulps(ex::pow(b, e), std::pow(b, e)), 0u) << b << " ^ " << e;
  EXPECT_TRUE(std::isnan(ex::pow(std::nanf(""), 2.0f)));
  // As in the C library, any base raised to zero gives 1, even NaN.
  EXPECT_EQ(ex::pow(std::nanf(""), 0.0f), 1.0f);
}

// The bits every build must print: a changed step or constant shows here.
TEST(ExactMath, PinnedOutputs) {
  // got is a double, so float results are stored widened, exactly, and their pinned patterns are
  // the double encoding of the float value.
  struct Case {
    const char* what;
    double got;
    std::uint64_t bits;
  };
  const Case cases[] = {
      {"sin 0.5", ex::sin(0.5), 0x3FDEAEE8744B05F0ULL},
      {"cos 0.5", ex::cos(0.5), 0x3FEC1528065B7D50ULL},
      {"sin 1.0", ex::sin(1.0), 0x3FEAED548F090CEEULL},
      {"cos 1.0", ex::cos(1.0), 0x3FE14A280FB5068CULL},
      // The exact sine of 2.5 lies 0.497 ulp below ...B1, all but half-way: ours
      // gives the value below, 0.503 ulp off.
      {"sin 2.5", ex::sin(2.5), 0x3FE326AF0DCFCAB0ULL},
      {"cos 2.5", ex::cos(2.5), 0xBFE9A2F7EF858B7DULL},
      {"sin -3.0", ex::sin(-3.0), 0xBFC210386DB6D55BULL},
      {"cos -3.0", ex::cos(-3.0), 0xBFEFAE04BE85E5D2ULL},
      {"sin 100.0", ex::sin(100.0), 0xBFE03425B78C4DB8ULL},
      {"cos 100.0", ex::cos(100.0), 0x3FEB981DBF665FDFULL},
      {"sin 1e-05", ex::sin(1e-05), 0x3EE4F8B588E1E8A2ULL},
      {"cos 1e-05", ex::cos(1e-05), 0x3FEFFFFFFFF920C8ULL},
      {"sin 1.5707963267948966", ex::sin(1.5707963267948966), 0x3FF0000000000000ULL},
      {"cos 1.5707963267948966", ex::cos(1.5707963267948966), 0x3C91A62633145C07ULL},
      {"sin 12345.678", ex::sin(12345.678), 0xBFE687D5890974A5ULL},
      {"cos 12345.678", ex::cos(12345.678), 0x3FE6B94C3BBE24B8ULL},
      {"atan2 1.0 1.0", ex::atan2(1.0, 1.0), 0x3FE921FB54442D18ULL},
      {"atan2 1.0 -1.0", ex::atan2(1.0, -1.0), 0x4002D97C7F3321D2ULL},
      {"atan2 -0.3 0.7", ex::atan2(-0.3, 0.7), 0xBFD9E9BF3D20DC71ULL},
      {"atan2 3.0 -4.0", ex::atan2(3.0, -4.0), 0x4003FC176B7A8560ULL},
      {"atan2 1e-10 -1.0", ex::atan2(1e-10, -1.0), 0x400921FB5440BD7CULL},
      {"atan2 -2.5 -0.001", ex::atan2(-2.5, -0.001), 0xBFF9239EC2716790ULL},
      {"acos 0.3", ex::acos(0.3), 0x3FF441F5ECBEEF59ULL},
      {"acos -0.9", ex::acos(-0.9), 0x400586476251E745ULL},
      {"acos 0.9999999", ex::acos(0.9999999), 0x3F3D4EFFC851E7F2ULL},
      {"acos 1e-09", ex::acos(1e-09), 0x3FF921FB53FF74E9ULL},
      {"exp -1.1 * 0.03333333507180214", ex::exp(-1.1 * 0.03333333507180214), 0x3FEED91119F9C217ULL},
      {"exp -0.25", ex::exp(-0.25), 0x3FE8EBEF9EAC820BULL},
      {"exp -9.0", ex::exp(-9.0), 0x3F202CF22526545AULL},
      {"exp 1.0", ex::exp(1.0), 0x4005BF0A8B145769ULL},
      {"exp -0.0441", ex::exp(-0.0441), 0x3FEE9E953A628856ULL},
      {"sinf 0.35f", ex::sin(0.35f), 0x3FD5F209A0000000ULL},
      {"cosf 0.35f", ex::cos(0.35f), 0x3FEE0F5760000000ULL},
      {"sinf 2.0943952f", ex::sin(2.0943952f), 0x3FEBB67AE0000000ULL},
      {"cosf 2.0943952f", ex::cos(2.0943952f), 0xBFE0000020000000ULL},
      {"sinf -1.25f", ex::sin(-1.25f), 0xBFEE5E1500000000ULL},
      {"cosf -1.25f", ex::cos(-1.25f), 0x3FD42E3DE0000000ULL},
      {"atan2f 3.0f -4.0f", ex::atan2(3.0f, -4.0f), 0x4003FC1760000000ULL},
      {"atan2f 0.2f 1.7f", ex::atan2(0.2f, 1.7f), 0x3FBDFAD6A0000000ULL},
      {"acosf 0.6f", ex::acos(0.6f), 0x3FEDAC6700000000ULL},
      {"acosf -0.999f", ex::acos(-0.999f), 0x4008C662A0000000ULL},
      {"powf 1.1f 1.0f", ex::pow(1.1f, 1.0f), 0x3FF19999A0000000ULL},
      {"powf 1.1f 2.0f", ex::pow(1.1f, 2.0f), 0x3FF35C2900000000ULL},
      {"powf 0.5f 0.45f", ex::pow(0.5f, 0.45f), 0x3FE76CE520000000ULL},
      {"powf 0.0007407407f 0.45f", ex::pow(0.0007407407f, 0.45f), 0x3FA3FB2A80000000ULL},
  };
  // Compared as raw bits rather than through ulps, so even a flipped sign of zero or a change in
  // the last place fails.
  for (const Case& c : cases) EXPECT_EQ(std::bit_cast<std::uint64_t>(c.got), c.bits) << c.what;
}
