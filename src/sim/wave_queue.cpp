// Wave queues and deployment.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void wave_queue_phase(Sim&) {}
void deployment_phase(Sim&) {}

}  // namespace pel::sim
