#ifndef PEL_SIM_INTERNALS
#error "sim/match/random_streams.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_MATCH_RANDOM_STREAMS_HPP
#define PEL_SIM_MATCH_RANDOM_STREAMS_HPP
// The match's random streams. Every draw of a match comes from one of these,
// so both peers repeat it exactly.
#include <cstdint>

namespace pel::sim {

// xorshift64*: small, fast and good enough for gameplay rolls.
struct Rng {
  std::uint64_t x = 1;

  // The PCG multiplier and increment spread the seed; the low bit keeps the
  // state away from zero, where xorshift would stick.
  static constexpr Rng from_seed(std::uint64_t v) {
    return Rng{(v * 6364136223846793005ULL + 1442695040888963407ULL) | 1ULL};
  }

  constexpr std::uint64_t next() {
    x ^= x >> 12;
    x ^= x << 25;
    x ^= x >> 27;
    return x * 0x2545F4914F6CDD1DULL;
  }

  // In [0, 1): the top 53 bits of the next value.
  constexpr double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }

  friend bool operator==(const Rng&, const Rng&) = default;
};

}  // namespace pel::sim

#endif  // PEL_SIM_MATCH_RANDOM_STREAMS_HPP
