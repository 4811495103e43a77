#ifndef PEL_SIM_INTERNALS
#error "sim/tick/sling_landing.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_SLING_LANDING_HPP
#define PEL_SIM_TICK_SLING_LANDING_HPP
// The slingshot's own landing rules, called when a slingshot projectile lands.

namespace pel::sim {

struct Sim;
struct Projectile;

// The gate and tower rules of a landed slingshot projectile; true when it
// struck a gate or a tower.
bool sling_landing_strikes(Sim& sim, const Projectile& landed);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_SLING_LANDING_HPP
