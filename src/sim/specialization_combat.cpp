// Specialisation effects: unit effect timers, paint puddles, support casts.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void effects_phase(Sim&) {}

}  // namespace pel::sim
