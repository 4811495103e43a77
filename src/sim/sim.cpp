// Creating a match and the order of the tick.
#include "sim/sim.hpp"

#include <algorithm>

#include "base/fatal.hpp"
#include "sim/match/balance.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

// Both random streams come from one seed. The sling stream is seeded with the seed xored with
// SLING_SEED_MIX, so its draws are separate from those of the match stream.
Sim Sim::create(std::uint64_t seed) {
  Sim sim;
  sim.path = Path::create(builtin_road());
  sim.territory = Territory::start();
  sim.cat = Cat::create(seed);
  sim.slots = tower_slot_layout();
  sim.rng = Rng::from_seed(seed);
  sim.sling_rng = Rng::from_seed(seed ^ SLING_SEED_MIX);
  sim.coins = {START_COINS, START_COINS};
  sim.lives = {START_LIVES, START_LIVES};
  sim.countdown = 3.0;
  sim.next_wave_id = 1;
  sim.next_projectile = 1;
  sim.next_id = 1;
  sim.ai = AiCommander::create(seed);
  sim.difficulty = Difficulty::Hard;
  sim.ai_enabled = true;
  return sim;
}

void Sim::step() {
  tick += 1;
  // Once a result exists, the state stays frozen; only the tick counter above still moves.
  if (result) return;
  // During the countdown nothing but the clocks move: no income, no cat, no
  // computer side.
  if (countdown > 0) {
    // The match clock t stays put while this runs. The countdown may end a little below zero, and
    // the tick after that is the first to run the phases.
    countdown -= TICK_SECONDS;
    return;
  }
  t += TICK_SECONDS;
  // The phase order is part of the rules. Each phase sees what earlier phases changed in this
  // tick, and both peers must run the same order to keep the same state.
  territory_phase(*this);
  tower_power_phase(*this);
  guard_check_phase(*this);
  garrison_phase(*this);
  branch_cooldown_phase(*this);
  effects_phase(*this);
  wave_queue_phase(*this);
  assault_timer_phase(*this);
  income_phase(*this);
  if (ai_enabled) computer_side_phase(*this);
  deployment_phase(*this);
  movement_phase(*this);
  unit_shots_phase(*this);
  guard_walk_phase(*this);
  tower_combat_phase(*this);
  sling_phase(*this);
  projectile_phase(*this);
  cat_phase(*this);
  deaths_phase(*this);
}

void assault_timer_phase(Sim& sim) {
  for (Assault& a : sim.assaults) {
    // Both timers drop by one tick and stop at zero.
    a.remaining = std::max(a.remaining - TICK_SECONDS, 0.0);
    a.cooldown = std::max(a.cooldown - TICK_SECONDS, 0.0);
  }
}

const Vec2& slot_position(const Sim& sim, std::size_t slot) {
  // The side is slot / SLOTS_PER_SIDE and the place is the remainder. With 16 slots per side, slot
  // 21 is side 1, place 5. A place past that side's position list also stops the program.
  if (slot >= 2 * SLOTS_PER_SIDE) base::fatal("номер слота вне 0..31");
  const auto& list = sim.slots[slot / SLOTS_PER_SIDE];
  std::size_t place = slot % SLOTS_PER_SIDE;
  if (place >= list.size()) base::fatal("башня стоит в слоте без позиции");
  return list[place];
}

}  // namespace pel::sim
