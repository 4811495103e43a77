/*
 * Builds a new match's computer commander from the seed, with its first timers and a first saving
 * target from 150 to 210.
 */
#include "sim/ai_commander.hpp"

namespace pel::sim {

AiCommander AiCommander::create(std::uint64_t seed) {
  AiCommander ai;
  std::uint64_t mixed = seed ^ AI_SEED_MIX;
  ai.rng = Rng::from_seed(mixed);
  ai.decide_t = 0.25f;
  ai.attack_t = 1.7f;
  ai.next_saving = static_cast<double>(150 + mixed % 61);
  return ai;
}

}  // namespace pel::sim
