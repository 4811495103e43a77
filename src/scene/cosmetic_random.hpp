#pragma once
// The scene's own random numbers: 32-bit xorshift seeded from hashes of the
// view's tick, a unit id or a slot, never from the match.
#include <array>
#include <cstdint>

namespace pel::scene {

constexpr std::uint32_t xorshift32(std::uint32_t v) {
  v ^= v << 13;
  v ^= v >> 17;
  v ^= v << 5;
  return v;
}

// Three numbers in [-1, 1) from one seed: x(seed), x(x(seed)), ...
inline std::array<float, 3> signed_triple(std::uint32_t seed) {
  std::uint32_t r1 = xorshift32(seed), r2 = xorshift32(r1), r3 = xorshift32(r2);
  constexpr float INV = 1.0f / 4294967296.0f;
  return {2.0f * static_cast<float>(r1) * INV - 1.0f, 2.0f * static_cast<float>(r2) * INV - 1.0f,
          2.0f * static_cast<float>(r3) * INV - 1.0f};
}

}  // namespace pel::scene
