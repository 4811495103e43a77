// Deaths, leaks and the result.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void deaths_phase(Sim&) {}

}  // namespace pel::sim
