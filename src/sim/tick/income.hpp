#ifndef PEL_SIM_INTERNALS
#error "sim/tick/income.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_INCOME_HPP
#define PEL_SIM_TICK_INCOME_HPP
// Income: time, banks, the army sent, interest, and the computer's handicap.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/match/balance.hpp"
#include "sim/tower.hpp"

namespace pel::sim {

// The computer side's income factor by difficulty (easy, normal, hard).
inline constexpr std::array<double, 3> DIFFICULTY_INCOME{0.6, 0.82, 1.0};

// A finished, powered bank of the side stands in the slot.
bool working_bank(const std::optional<Tower>& slot, std::uint8_t side);
// The level bonus of a bank; a level outside 1..3 stops the program.
double bank_level_bonus(const Tower& bank);

// One step of a fold over both sides' slots: the strongest rank power of the
// side's working banks specialised along `path` (1..3), never below `running`.
double bank_branch_power(std::uint8_t side, std::uint8_t path, double running, const std::optional<Tower>& slot);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_INCOME_HPP
