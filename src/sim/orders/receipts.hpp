#ifndef PEL_SIM_INTERNALS
#error "sim/orders/receipts.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_ORDERS_RECEIPTS_HPP
#define PEL_SIM_ORDERS_RECEIPTS_HPP
// The receipts of applied orders: shown by the view and the state reports,
// never digested.
#include <cstdint>
#include <deque>
#include <vector>

#include "data/kinds.hpp"
#include "sim/order.hpp"

namespace pel::sim {

struct OrderLogEntry {
  std::uint64_t serial = 0;  // 1 for the first logged order of a match
  std::uint64_t tick = 0;    // the match tick when it was applied
  data::OrderSource source = data::OrderSource::System;
  std::uint8_t side = 0;
  Order order;
  bool changed = false;

  friend bool operator==(const OrderLogEntry&, const OrderLogEntry&) = default;
};

inline constexpr std::size_t ORDER_LOG_CAPACITY = 64;

// The order bookkeeping of a match.
struct OrderBook {
  std::uint64_t commands_applied = 0;     // serial of the last logged order
  std::deque<OrderLogEntry> command_receipts;  // at most 64, oldest first

  friend bool operator==(const OrderBook&, const OrderBook&) = default;
};

}  // namespace pel::sim

#endif  // PEL_SIM_ORDERS_RECEIPTS_HPP
