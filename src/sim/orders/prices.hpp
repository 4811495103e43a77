#pragma once
// Prices that the orders, the opponents and the scenario gates share.
#include <cstdint>

#include "data/kinds.hpp"

namespace pel::sim {

// What one squad of the kind costs with the given market power: the
// discount is at most one half, and the price is rounded up.
double discounted_price(data::UnitKind kind, double market_power);

}  // namespace pel::sim
