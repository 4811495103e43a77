#pragma once
// Turning a fresh match into a campaign level, and the campaign opponent's
// squad rotation.
#include <cstdint>
#include <optional>
#include <span>

#include "data/kinds.hpp"

namespace pel::sim {

struct Sim;
struct AttackPlan;

// The squad kinds the campaign opponent sends in turn in level 2..10; empty
// for any other level.
std::span<const data::UnitKind> campaign_wave_pattern(std::uint8_t level);

// The campaign opponent's next squad for the match's level and wave counter:
// the rotation's kind, or AntiAir every third squad while side 0 has more
// than one flying unit on the field; nothing outside levels 2..10.
std::optional<AttackPlan> campaign_next_kind(const Sim& sim);

// Gives a fresh match the field, the opening coins and lives, the lowest
// difficulty and the opponent's first plan of level 1..10; any other level
// changes nothing.
void set_up_campaign_level(Sim& sim, std::uint8_t level);

}  // namespace pel::sim
