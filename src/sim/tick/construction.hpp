#ifndef PEL_SIM_INTERNALS
#error "sim/tick/construction.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_CONSTRUCTION_HPP
#define PEL_SIM_TICK_CONSTRUCTION_HPP
// Towers: construction, power from connected ground, and removal with refund.
#include "sim/match/balance.hpp"
#include "sim/tower.hpp"

namespace pel::sim {

// Coins that went into the tower: its level prices and its branch ranks.
double tower_paid(const Tower& tower);
// Coins returned for the tower when it is packed up.
double tower_refund(const Tower& tower);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_CONSTRUCTION_HPP
