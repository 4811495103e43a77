// The commander's offence: assaults, sling shots and attack waves.
//
// Not played yet: until these decide, the commander builds, improves, rallies
// and spends its anti-air burst, and its attack timer simply runs down. Each
// keeps its place in the tick and in the order of draws.
#include "ai/ai_commander.hpp"

namespace pel::ai {

// May append an Assault to the pass's decisions.
void ai_assault_step(AiCommander&, const Sim&, std::vector<SimCommand>&) {}

// A Sling that replaces the whole pass, or nothing.
std::optional<SimCommand> ai_sling_step(AiCommander&, const Sim&) { return std::nullopt; }

// Appends the wave's Sends and resets the attack timer.
void ai_attack_wave(AiCommander&, const Sim&, std::vector<SimCommand>&) {}

}  // namespace pel::ai
