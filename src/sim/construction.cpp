// Towers: construction, power and removal.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void tower_power_phase(Sim&) {}

}  // namespace pel::sim
