// Tower combat and targeting.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void tower_combat_phase(Sim&) {}

}  // namespace pel::sim
