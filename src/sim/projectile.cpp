// Projectiles: flight and landing.
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void projectile_phase(Sim&) {}

}  // namespace pel::sim
