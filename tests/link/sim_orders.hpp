#pragma once
// Orders the link tests send through their matches.
#include "data/kinds.hpp"
#include "sim/order.hpp"

namespace pel::testing {

inline sim::Order send_order(data::UnitKind kind) { return sim::Order{sim::Order::Send{kind}}; }

}  // namespace pel::testing
