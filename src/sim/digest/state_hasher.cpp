/*
 * Turns doubles and floats into the integer words the digest hashes: finite values become rounded
 * millionths, and non-finite ones keep their raw bits.
 */
#include "sim/digest/state_hasher.hpp"

#include <bit>
#include <cmath>

#include "base/saturating.hpp"

namespace pel::sim {

std::uint64_t quantise_f64(double v) {
  if (!std::isfinite(v)) return std::bit_cast<std::uint64_t>(v);
  double scaled = std::round(v * 1000000.0);
  // Negative millionths wrap through the unsigned cast, so -1.0 gives the word 2^64 - 1000000.
  return static_cast<std::uint64_t>(base::saturating_cast<std::int64_t>(scaled));
}

std::uint64_t quantise_f32(float v) {
  if (!std::isfinite(v)) return std::bit_cast<std::uint32_t>(v);
  return quantise_f64(static_cast<double>(v));
}

}  // namespace pel::sim
