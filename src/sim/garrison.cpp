// Barracks guards: checks, respawns and steering.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void guard_check_phase(Sim&) {}
void garrison_phase(Sim&) {}
void guard_walk_phase(Sim&) {}

}  // namespace pel::sim
