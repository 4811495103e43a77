// Tower specialisation in the tick.
#include <algorithm>

#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

void branch_cooldown_phase(Sim& sim) {
  for (auto& row : sim.towers)
    for (auto& tower : row)
      if (tower) tower->branch.cooldown = std::max(tower->branch.cooldown - TICK_SECONDS, 0.0);
}

}  // namespace pel::sim
