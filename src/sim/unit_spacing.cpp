// Unit movement and spacing.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void movement_phase(Sim&) {}

}  // namespace pel::sim
