#ifndef PEL_SIM_INTERNALS
#error "sim/tick/branch_effects.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_BRANCH_EFFECTS_HPP
#define PEL_SIM_TICK_BRANCH_EFFECTS_HPP
// Specialisation effects that other phases call into.
#include <cstdint>
#include <vector>

namespace pel::sim {

struct Sim;
struct Projectile;

// What a specialised projectile does when it lands (ricochet, confetti, ink,
// paint), given the ids of the units it hit, in hit order.
void projectile_landing_effect(Sim& sim, const Projectile& landed, const std::vector<std::uint32_t>& hits);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_BRANCH_EFFECTS_HPP
