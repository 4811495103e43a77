// Income.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void income_phase(Sim&) {}

}  // namespace pel::sim
