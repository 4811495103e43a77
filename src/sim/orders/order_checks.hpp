#ifndef PEL_SIM_INTERNALS
#error "sim/orders/order_checks.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_ORDERS_ORDER_CHECKS_HPP
#define PEL_SIM_ORDERS_ORDER_CHECKS_HPP
// Small checks that every order rule shares.
#include <cstdint>
#include <limits>
#include <optional>

#include "sim/sim.hpp"

namespace pel::sim::order_checks {

inline bool ended(const Sim& sim) { return sim.result.has_value(); }
inline bool counting_down(const Sim& sim) { return sim.countdown > 0; }
inline bool in_campaign(const Sim& sim) { return sim.arena >= 1 && sim.arena <= 10; }

// Campaign counters follow only the player's orders in a campaign level.
inline void count_for_campaign(Sim& sim, std::uint8_t side, std::uint16_t& counter) {
  if (side == 0 && in_campaign(sim) && counter < std::numeric_limits<std::uint16_t>::max()) ++counter;
}

// The position of a slot id, if its row has one.
inline std::optional<Vec2> slot_point(const Sim& sim, std::uint8_t slot) {
  if (slot >= 2 * SLOTS_PER_SIDE) return std::nullopt;
  const auto& row = sim.slots[slot / SLOTS_PER_SIDE];
  std::size_t index = slot % SLOTS_PER_SIDE;
  if (index >= row.size()) return std::nullopt;
  return row[index];
}

// The tower place of a slot id below 32.
inline std::optional<Tower>& slot_tower(Sim& sim, std::uint8_t slot) {
  return sim.towers[slot / SLOTS_PER_SIDE][slot % SLOTS_PER_SIDE];
}

}  // namespace pel::sim::order_checks

#endif  // PEL_SIM_ORDERS_ORDER_CHECKS_HPP
