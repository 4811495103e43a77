// The slingshot.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void sling_phase(Sim&) {}

}  // namespace pel::sim
