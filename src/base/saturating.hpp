#pragma once
// Float-to-integer conversions that are defined for every input: NaN gives 0,
// values beyond the target's range clamp to it. A plain cast out of range is
// undefined behaviour and would differ between builds.
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>

namespace pel::base {

template <std::integral T>
constexpr T saturating_cast(double v) {
  if (std::isnan(v)) return 0;
  constexpr auto lo = std::numeric_limits<T>::min();
  constexpr auto hi = std::numeric_limits<T>::max();
  if (v <= static_cast<double>(lo)) return lo;
  // hi as double may round up (2^64 for u64), so compare with >=.
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<T>(v);
}

// Adds to an unsigned counter, stopping at its largest value.
template <std::unsigned_integral T>
constexpr T saturating_add(T a, T b) {
  T r = static_cast<T>(a + b);
  return r < a ? std::numeric_limits<T>::max() : r;
}

}  // namespace pel::base
