// Unit combat.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void unit_shots_phase(Sim&) {}

}  // namespace pel::sim
