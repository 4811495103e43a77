#include "base/exact_math.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "base/saturating.hpp"

// Only operations IEEE 754 defines exactly are used: + - * / sqrt, floor, fmod,
// ldexp, frexp, ilogb and conversions. Products that must be exact are split by
// hand (Veltkamp), never through a fused multiply-add, and the build forbids
// contraction, so the steps below run as written on every target.
#ifdef __clang__
#pragma clang fp contract(off)
#endif

namespace pel::base::exact {
namespace {

constexpr double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

// A value carried as an unevaluated sum hi + lo for the steps where one
// rounding would already cost the last bit.
struct Pair {
  double hi;
  double lo;
};

Pair two_sum(double a, double b) {
  double s = a + b;
  double bb = s - a;
  double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// Valid while |a| + |b| stays below 2^996 (the split would overflow).
Pair two_product(double a, double b) {
  constexpr double SPLIT = 134217729.0;  // 2^27 + 1
  double p = a * b;
  double ta = SPLIT * a;
  double ah = ta - (ta - a);
  double al = a - ah;
  double tb = SPLIT * b;
  double bh = tb - (tb - b);
  double bl = b - bh;
  double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, e};
}

Pair renormalise(double hi, double lo) {
  double s = hi + lo;
  return {s, lo - (s - hi)};
}

// ---- sine and cosine ----

// pi/2 in three parts; the first two have 33 significant bits, so their
// products with a quadrant count below 2^20 are exact.
constexpr double PIO2_1 = 0x1.921fb544p+0;
constexpr double PIO2_2 = 0x1.0b4611a6p-34;
constexpr double PIO2_3 = 0x1.3198a2e037073p-69;
constexpr double INV_PIO2 = 0x1.45f306dc9c883p-1;
constexpr double PIO4 = 0x1.921fb54442d18p-1;

// Taylor coefficients (-1)^k/(2k+1)! and (-1)^k/(2k)!: over |x| <= pi/4 the
// first left-out term is below 2^-62 of the result.
constexpr std::array<double, 8> SIN_COEFFS{-1.0 / 6.0,
                                           1.0 / 120.0,
                                           -1.0 / 5040.0,
                                           1.0 / 362880.0,
                                           -1.0 / 39916800.0,
                                           1.0 / 6227020800.0,
                                           -1.0 / 1307674368000.0,
                                           1.0 / 355687428096000.0};
constexpr std::array<double, 8> COS_COEFFS{1.0 / 24.0,
                                           -1.0 / 720.0,
                                           1.0 / 40320.0,
                                           -1.0 / 3628800.0,
                                           1.0 / 479001600.0,
                                           -1.0 / 87178291200.0,
                                           1.0 / 20922789888000.0,
                                           -1.0 / 6402373705728000.0};

template <std::size_t N>
double horner(const std::array<double, N>& c, double z) {
  double p = c[N - 1];
  for (std::size_t i = N - 1; i-- > 0;) p = c[i] + z * p;
  return p;
}

// sin(x + y) for |x| <= pi/4 and y a tail far below x.
double sin_kernel(double x, double y) {
  // Below 2^-27 the cube is under half an ulp; this also keeps the sign of zero.
  if (std::fabs(x) < 0x1p-27 && y == 0.0) return x;
  double z = x * x;
  double r = x * z * horner(SIN_COEFFS, z);
  return x + (r + (y - 0.5 * z * y));
}

// cos(x + y) likewise. 1 - x^2/2 is formed with its rounding error kept, as
// it is most of the result.
double cos_kernel(double x, double y) {
  Pair z = two_product(x, x);
  double hz = 0.5 * z.hi;
  double hz_lo = 0.5 * z.lo;
  double w = 1.0 - hz;
  double tail = (((1.0 - w) - hz) - hz_lo) + (z.hi * z.hi * horner(COS_COEFFS, z.hi) - x * y);
  return w + tail;
}

// x = n * pi/2 + (hi + lo), |hi + lo| <= pi/4 (a little over for rounding).
struct Reduced {
  std::int64_t quadrant;
  Pair r;
};

Reduced reduce(double x) {
  if (std::fabs(x) <= PIO4) return {0, {x, 0.0}};
  // Far out of range: a whole number of turns off first (fmod is exact), so
  // the result stays a sine, if a rough one.
  if (std::fabs(x) >= 0x1p30) x = std::fmod(x, 4.0 * PIO4 * 2.0);
  double n = std::floor(x * INV_PIO2 + 0.5);
  double r = x - n * PIO2_1;  // exact: n * PIO2_1 is exact and close to x
  Pair s = two_sum(r, -(n * PIO2_2));
  double t = s.lo - n * PIO2_3;
  Pair out = renormalise(s.hi, t);
  return {saturating_cast<std::int64_t>(n), out};
}

// ---- arc tangent ----

constexpr double PI_HI = 0x1.921fb54442d18p+1;
constexpr double PI_LO = 0x1.1a62633145c07p-53;
constexpr double PIO2_HI = 0x1.921fb54442d18p+0;
constexpr double PIO2_LO = 0x1.1a62633145c07p-54;

// atan(i/8), i = 0..8, as hi + lo.
constexpr std::array<Pair, 9> ATAN_EIGHTHS{{{0.0, 0.0},
                                            {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59},
                                            {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57},
                                            {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56},
                                            {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56},
                                            {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58},
                                            {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56},
                                            {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56},
                                            {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55}}};

// atan(u) - u = u^3 * P(u^2), Taylor for |u| <= 1/16: the first left-out
// term is below 2^-68 of u.
constexpr std::array<double, 8> ATAN_COEFFS{-1.0 / 3.0, 1.0 / 5.0,  -1.0 / 7.0,  1.0 / 9.0,
                                            -1.0 / 11.0, 1.0 / 13.0, -1.0 / 15.0, 1.0 / 17.0};

// atan(t) as hi + lo for 0 <= t = t0 + t1 <= 1: t is moved next to the
// nearest eighth c, atan(t) = atan(c) + atan((t - c) / (1 + t c)).
Pair atan_unit(double t0, double t1) {
  auto i = saturating_cast<std::size_t>(std::floor(t0 * 8.0 + 0.5));
  if (i == 0) {
    double z = t0 * t0;
    return renormalise(t0, t1 + t0 * z * horner(ATAN_COEFFS, z));
  }
  double c = static_cast<double>(i) * 0.125;
  double n0 = t0 - c;  // exact: t0 lies within c/2 of c
  Pair p = two_product(t0, c);
  double d0 = 1.0 + p.hi;
  double d1 = (((1.0 - d0) + p.hi) + p.lo) + t1 * c;
  double u0 = n0 / d0;
  Pair m = two_product(u0, d0);
  double u1 = ((((n0 - m.hi) - m.lo) + t1) - u0 * d1) / d0;
  double z = u0 * u0;
  Pair s = two_sum(ATAN_EIGHTHS[i].hi, u0);
  double lo = s.lo + ((ATAN_EIGHTHS[i].lo + u1) + u0 * z * horner(ATAN_COEFFS, z));
  return renormalise(s.hi, lo);
}

// atan(q) as hi + lo for q = q0 + q1 >= 0 with q0 below 2^900.
Pair atan_pair(double q0, double q1) {
  if (q0 <= 1.0) return atan_unit(q0, q1);
  // atan(q) = pi/2 - atan(1/q), with 1/q carried to two parts.
  double r0 = 1.0 / q0;
  Pair m = two_product(r0, q0);
  double r1 = (((1.0 - m.hi) - m.lo) - r0 * q1) / q0;
  Pair a = atan_unit(r0, r1);
  Pair s = two_sum(PIO2_HI, -a.hi);
  return renormalise(s.hi, s.lo + (PIO2_LO - a.lo));
}

// atan2 of y = y0 + y1 >= 0 over ax > 0, both scaled so that ax is in
// [1, 2) and y0 within 2^-62..2^62; `negative_x` reflects into the left half.
double atan2_scaled(double y0, double y1, double ax, bool negative_x) {
  double q0 = y0 / ax;
  Pair m = two_product(q0, ax);
  double q1 = (((y0 - m.hi) - m.lo) + y1) / ax;
  Pair a = atan_pair(q0, q1);
  if (!negative_x) return a.hi + a.lo;
  Pair s = two_sum(PI_HI, -a.hi);
  return s.hi + (s.lo + (PI_LO - a.lo));
}

// atan2 for y >= 0 (y0 + y1), ax > 0, finite: picks the far cases that need
// no division, else scales both by one power of two.
double atan2_positive(double y0, double y1, double ax, bool negative_x) {
  int ey = std::ilogb(y0);
  int ex = std::ilogb(ax);
  if (ey - ex > 60) return PIO2_HI;  // pi/2 - x/y, the difference below half an ulp
  if (ex - ey > 60) return negative_x ? PI_HI : y0 / ax;
  return atan2_scaled(std::ldexp(y0, -ex), std::ldexp(y1, -ex), std::ldexp(ax, -ex), negative_x);
}

// ---- exponential ----

constexpr double INV_LN2_32 = 0x1.71547652b82fep+5;
// ln2/32 in two parts; the first has 36 significant bits, so its product
// with the step count of any finite result is exact.
constexpr double LN2_32_HI = 0x1.62e42fefa0000p-6;
constexpr double LN2_32_LO = 0x1.cf79abc9e3b3ap-45;
constexpr double EXP_OVERFLOW = 0x1.62e42fefa39efp+9;  // largest x with a finite exp(x)
constexpr double EXP_UNDERFLOW = -0x1.74910d52d3052p+9;  // below it exp(x) rounds to zero

// 2^(j/32), j = 0..31, as hi + lo.
constexpr std::array<Pair, 32> TWO_POW_THIRTYSECONDS{{{0x1.0000000000000p+0, 0.0},
                                                      {0x1.059b0d3158574p+0, 0x1.d73e2a475b465p-55},
                                                      {0x1.0b5586cf9890fp+0, 0x1.8a62e4adc610bp-54},
                                                      {0x1.11301d0125b51p+0, -0x1.6c51039449b3ap-54},
                                                      {0x1.172b83c7d517bp+0, -0x1.19041b9d78a76p-55},
                                                      {0x1.1d4873168b9aap+0, 0x1.e016e00a2643cp-54},
                                                      {0x1.2387a6e756238p+0, 0x1.9b07eb6c70573p-54},
                                                      {0x1.29e9df51fdee1p+0, 0x1.612e8afad1255p-55},
                                                      {0x1.306fe0a31b715p+0, 0x1.6f46ad23182e4p-55},
                                                      {0x1.371a7373aa9cbp+0, -0x1.63aeabf42eae2p-54},
                                                      {0x1.3dea64c123422p+0, 0x1.ada0911f09ebcp-55},
                                                      {0x1.44e086061892dp+0, 0x1.89b7a04ef80d0p-59},
                                                      {0x1.4bfdad5362a27p+0, 0x1.d4397afec42e2p-56},
                                                      {0x1.5342b569d4f82p+0, -0x1.07abe1db13cadp-55},
                                                      {0x1.5ab07dd485429p+0, 0x1.6324c054647adp-54},
                                                      {0x1.6247eb03a5585p+0, -0x1.383c17e40b497p-54},
                                                      {0x1.6a09e667f3bcdp+0, -0x1.bdd3413b26456p-54},
                                                      {0x1.71f75e8ec5f74p+0, -0x1.16e4786887a99p-55},
                                                      {0x1.7a11473eb0187p+0, -0x1.41577ee04992fp-55},
                                                      {0x1.82589994cce13p+0, -0x1.d4c1dd41532d8p-54},
                                                      {0x1.8ace5422aa0dbp+0, 0x1.6e9f156864b27p-54},
                                                      {0x1.93737b0cdc5e5p+0, -0x1.75fc781b57ebcp-57},
                                                      {0x1.9c49182a3f090p+0, 0x1.c7c46b071f2bep-56},
                                                      {0x1.a5503b23e255dp+0, -0x1.d2f6edb8d41e1p-54},
                                                      {0x1.ae89f995ad3adp+0, 0x1.7a1cd345dcc81p-54},
                                                      {0x1.b7f76f2fb5e47p+0, -0x1.5584f7e54ac3bp-56},
                                                      {0x1.c199bdd85529cp+0, 0x1.11065895048ddp-55},
                                                      {0x1.cb720dcef9069p+0, 0x1.503cbd1e949dbp-56},
                                                      {0x1.d5818dcfba487p+0, 0x1.2ed02d75b3707p-55},
                                                      {0x1.dfc97337b9b5fp+0, -0x1.1a5cd4f184b5cp-54},
                                                      {0x1.ea4afa2a490dap+0, -0x1.e9c23179c2893p-54},
                                                      {0x1.f50765b6e4540p+0, 0x1.9d3e12dd8a18bp-54}}};

// exp(r) - 1 = r + r^2 * P(r), Taylor for |r| <= ln2/64: the first left-out
// term is below 2^-70.
constexpr std::array<double, 7> EXPM1_COEFFS{1.0 / 2.0,    1.0 / 6.0,    1.0 / 24.0,  1.0 / 120.0,
                                             1.0 / 720.0, 1.0 / 5040.0, 1.0 / 40320.0};

// ---- logarithm, for the float power only ----

constexpr double LN2_HI = 0x1.62e42fefa3800p-1;
constexpr double LN2_LO = 0x1.ef35793c76730p-45;
constexpr double SQRT_HALF = 0x1.6a09e667f3bcdp-1;

// log(m) = 2 atanh(f), f = (m - 1)/(m + 1), |f| <= 0.172: Taylor in f^2.
constexpr std::array<double, 11> ATANH_COEFFS{1.0 / 3.0,  1.0 / 5.0,  1.0 / 7.0,  1.0 / 9.0,
                                              1.0 / 11.0, 1.0 / 13.0, 1.0 / 15.0, 1.0 / 17.0,
                                              1.0 / 19.0, 1.0 / 21.0, 1.0 / 23.0};

// Natural log of a positive finite x, within a few ulp: enough for a float
// power, whose exponent stays below 128.
double log_positive(double x) {
  int k = 0;
  double m = std::frexp(x, &k);
  if (m < SQRT_HALF) {
    m *= 2.0;
    --k;
  }
  double f = (m - 1.0) / (m + 1.0);
  double z = f * f;
  double lm = 2.0 * f + 2.0 * f * z * horner(ATANH_COEFFS, z);
  double kd = static_cast<double>(k);
  return kd * LN2_HI + (kd * LN2_LO + lm);
}

bool is_odd_integer(float v) {
  double d = static_cast<double>(v);
  if (std::floor(d) != d || std::fabs(d) >= 0x1p24) return false;
  return std::fabs(std::fmod(d, 2.0)) == 1.0;
}

}  // namespace

double sin(double x) {
  if (!std::isfinite(x)) return NAN_VALUE;
  Reduced red = reduce(x);
  switch (red.quadrant & 3) {
    case 0: return sin_kernel(red.r.hi, red.r.lo);
    case 1: return cos_kernel(red.r.hi, red.r.lo);
    case 2: return -sin_kernel(red.r.hi, red.r.lo);
    default: return -cos_kernel(red.r.hi, red.r.lo);
  }
}

double cos(double x) {
  if (!std::isfinite(x)) return NAN_VALUE;
  Reduced red = reduce(x);
  switch (red.quadrant & 3) {
    case 0: return cos_kernel(red.r.hi, red.r.lo);
    case 1: return -sin_kernel(red.r.hi, red.r.lo);
    case 2: return -cos_kernel(red.r.hi, red.r.lo);
    default: return sin_kernel(red.r.hi, red.r.lo);
  }
}

double atan2(double y, double x) {
  if (std::isnan(x) || std::isnan(y)) return NAN_VALUE;
  const bool negative_y = std::signbit(y);
  const bool negative_x = std::signbit(x);
  const double ay = std::fabs(y);
  const double ax = std::fabs(x);
  double r = 0.0;
  if (ay == 0.0)
    r = negative_x ? PI_HI : 0.0;
  else if (ax == 0.0)
    r = PIO2_HI;
  else if (std::isinf(ax) && std::isinf(ay))
    r = negative_x ? 3.0 * (PIO2_HI * 0.5) : PIO2_HI * 0.5;
  else if (std::isinf(ax))
    r = negative_x ? PI_HI : 0.0;
  else if (std::isinf(ay))
    r = PIO2_HI;
  else
    r = atan2_positive(ay, 0.0, ax, negative_x);
  return negative_y ? -r : r;
}

double acos(double x) {
  if (std::isnan(x) || std::fabs(x) > 1.0) return NAN_VALUE;
  if (x == 1.0) return 0.0;
  if (x == -1.0) return PI_HI;
  if (std::fabs(x) < 0x1p-60) return PIO2_HI;
  // acos(x) = atan2(sqrt((1 - x)(1 + x)), x), the root carried to two parts
  // so that near |x| = 1 the small angle keeps every bit.
  Pair a = two_sum(1.0, -x);
  Pair b = two_sum(1.0, x);
  Pair p = two_product(a.hi, b.hi);
  double u0 = p.hi;
  double u1 = p.lo + (a.hi * b.lo + a.lo * b.hi);
  double s0 = std::sqrt(u0);
  Pair sq = two_product(s0, s0);
  double s1 = (((u0 - sq.hi) - sq.lo) + u1) / (2.0 * s0);
  return atan2_positive(s0, s1, std::fabs(x), x < 0.0);
}

double exp(double x) {
  if (std::isnan(x)) return NAN_VALUE;
  if (x > EXP_OVERFLOW) return std::numeric_limits<double>::infinity();
  if (x < EXP_UNDERFLOW) return 0.0;
  if (std::fabs(x) < 0x1p-54) return 1.0 + x;
  double fn = std::floor(x * INV_LN2_32 + 0.5);
  auto n = saturating_cast<std::int64_t>(fn);
  auto j = static_cast<std::size_t>(n & 31);
  auto m = static_cast<int>((n - static_cast<std::int64_t>(j)) / 32);
  double r = x - fn * LN2_32_HI;  // exact: fn * LN2_32_HI is exact and close to x
  double t = fn * LN2_32_LO;
  double rh = r - t;
  double rl = (r - rh) - t;
  double p = rh + (rl + rh * rh * horner(EXPM1_COEFFS, rh));
  const Pair& tj = TWO_POW_THIRTYSECONDS[j];
  double e = tj.hi + (tj.lo + tj.hi * p);
  return std::ldexp(e, m);
}

float sin(float x) { return static_cast<float>(sin(static_cast<double>(x))); }
float cos(float x) { return static_cast<float>(cos(static_cast<double>(x))); }
float atan2(float y, float x) { return static_cast<float>(atan2(static_cast<double>(y), static_cast<double>(x))); }
float acos(float x) { return static_cast<float>(acos(static_cast<double>(x))); }

float pow(float base, float exponent) {
  if (exponent == 0.0f || base == 1.0f) return 1.0f;
  if (std::isnan(base) || std::isnan(exponent)) return std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  if (std::isinf(exponent)) {
    float a = std::fabs(base);
    if (a == 1.0f) return 1.0f;
    return (a > 1.0f) == (exponent > 0.0f) ? inf : 0.0f;
  }
  bool negative = false;
  if (std::signbit(base)) {
    if (std::floor(exponent) != exponent) {
      if (base == 0.0f) return exponent > 0.0f ? 0.0f : inf;
      if (std::isinf(base)) return exponent > 0.0f ? inf : 0.0f;
      return std::numeric_limits<float>::quiet_NaN();
    }
    negative = is_odd_integer(exponent);
    base = -base;
  }
  float r = 0.0f;
  if (base == 0.0f)
    r = exponent < 0.0f ? inf : 0.0f;
  else if (std::isinf(base))
    r = exponent < 0.0f ? 0.0f : inf;
  else
    r = static_cast<float>(exp(static_cast<double>(exponent) * log_positive(static_cast<double>(base))));
  return negative ? -r : r;
}

}  // namespace pel::base::exact
