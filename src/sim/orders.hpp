#pragma once
// Prices that the orders, the opponents and the scenario gates share.
#include <cstdint>

#include "data/kinds.hpp"

namespace pel::sim {

// What one squad of the kind costs with the given market power: the
// discount is at most one half, and the price is rounded up.
double discounted_price(data::UnitKind kind, double market_power);

// Units a side may have waiting, per class: flying and ground.
inline constexpr std::uint64_t FLYING_UNIT_CAP = 4;
inline constexpr std::uint64_t GROUND_UNIT_CAP = 20;

}  // namespace pel::sim
