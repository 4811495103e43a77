#ifndef PEL_SIM_INTERNALS
#error "sim/geometry/float_key.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_GEOMETRY_FLOAT_KEY_HPP
#define PEL_SIM_GEOMETRY_FLOAT_KEY_HPP
// A total order on doubles, so that sorting and nearest-picking never depend
// on how NaN compares: -NaN < -inf < ... < -0.0 < 0.0 < ... < inf < NaN.
#include <bit>
#include <cstdint>

namespace pel::sim {

constexpr std::uint64_t total_order_key(double v) {
  std::uint64_t b = std::bit_cast<std::uint64_t>(v);
  return (b >> 63) != 0 ? ~b : b | (std::uint64_t{1} << 63);
}

constexpr bool total_less(double a, double b) { return total_order_key(a) < total_order_key(b); }

}  // namespace pel::sim

#endif  // PEL_SIM_GEOMETRY_FLOAT_KEY_HPP
