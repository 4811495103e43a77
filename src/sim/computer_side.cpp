// The computer side's turn: the campaign opponent or the commander.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void computer_side_phase(Sim&) {}

}  // namespace pel::sim
