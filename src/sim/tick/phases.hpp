#ifndef PEL_SIM_INTERNALS
#error "sim/tick/phases.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_PHASES_HPP
#define PEL_SIM_TICK_PHASES_HPP
// The phases of one tick, in the order Sim::step runs them. Each lives in the
// file of its concern, in this folder unless its path says otherwise.
namespace pel::sim {

struct Sim;

void territory_phase(Sim& sim);          // ../territory.cpp: capture and connection
void tower_power_phase(Sim& sim);        // construction.cpp: construction, power, removal
void guard_check_phase(Sim& sim);        // garrison.cpp: guards whose barracks is gone or changed
void garrison_phase(Sim& sim);           // garrison.cpp: guards respawn, side 0 then side 1
void branch_cooldown_phase(Sim& sim);    // branch_cooldowns.cpp
void effects_phase(Sim& sim);            // branch_effects.cpp: unit effect timers, puddles, support casts
void wave_queue_phase(Sim& sim);         // wave_queue.cpp: side 0 then side 1
void assault_timer_phase(Sim& sim);      // ../sim.cpp
void income_phase(Sim& sim);             // income.cpp
void computer_side_phase(Sim& sim);      // ../opponents/computer_side.cpp: campaign opponent or commander
void deployment_phase(Sim& sim);         // wave_queue.cpp: deployments enter the road
void movement_phase(Sim& sim);           // unit_movement.cpp: separation, decisions, spacing, write-back
void unit_shots_phase(Sim& sim);         // unit_combat.cpp: queued unit shots, then helicopter rockets
void guard_walk_phase(Sim& sim);         // guard_steering.cpp: guards walk to their posts or targets
void tower_combat_phase(Sim& sim);       // tower_combat.cpp
void sling_phase(Sim& sim);              // sling.cpp
void projectile_phase(Sim& sim);         // projectiles.cpp: flight and landing
void cat_phase(Sim& sim);                // cat.cpp
void deaths_phase(Sim& sim);             // deaths.cpp: bounties, salvage, leaks, lives, the result

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_PHASES_HPP
