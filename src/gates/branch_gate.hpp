#pragma once
// The branch gate's numbers, shared by its check, its fixture world and the
// tests: the combinations it walks and how long each branch's effect is
// filmed.
#include <cstdint>

namespace pel::gates {

// Six tower kinds of three branch paths each: combination index / 3 is the
// kind, index % 3 + 1 the path.
inline constexpr std::uint8_t BRANCH_PATHS = 3;
inline constexpr std::uint8_t BRANCH_COMBINATIONS = 18;
// Every tower of the gate stands on this slot of the player's half.
inline constexpr std::uint8_t BRANCH_STAGE_SLOT = 6;

// Seconds the effect of the combination is filmed: longer for the branches
// whose effect builds up slowly.
float branch_effect_seconds(std::uint8_t index);
// The effect burst's count (it writes one frame more): four a second after
// the first second.
std::uint8_t branch_effect_burst(std::uint8_t index);

}  // namespace pel::gates
