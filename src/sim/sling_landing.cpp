// The slingshot's landing on gates and towers.
#include "sim/sling_landing.hpp"

#include "sim/sim.hpp"

namespace pel::sim {

// To be filled in with the slingshot's gate and tower rules.
bool sling_landing_strikes(Sim&, const Projectile&) { return false; }

}  // namespace pel::sim
