// Specialisation effects: unit effect timers, paint puddles, support casts,
// and what specialised projectiles do when they land.
#include "sim/specialization_combat.hpp"

#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

void effects_phase(Sim&) {}

// To be filled in with the landing effects.
void projectile_landing_effect(Sim&, const Projectile&, const std::vector<std::uint32_t>&) {}

}  // namespace pel::sim
