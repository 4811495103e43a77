#pragma once
// The slingshot's own landing rules, called when a slingshot projectile lands.

namespace pel::sim {

struct Sim;
struct Projectile;

// The gate and tower rules of a landed slingshot projectile; true when it
// struck a gate or a tower.
bool sling_landing_strikes(Sim& sim, const Projectile& landed);

}  // namespace pel::sim
