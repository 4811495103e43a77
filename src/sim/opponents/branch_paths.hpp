#ifndef PEL_SIM_INTERNALS
#error "sim/opponents/branch_paths.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_OPPONENTS_BRANCH_PATHS_HPP
#define PEL_SIM_OPPONENTS_BRANCH_PATHS_HPP
// The specialisation path the commander gives a level-3 tower, and how the
// player's specialised towers bend the commander's choice of attackers.
#include <array>
#include <cstdint>

#include "sim/opponents/commander.hpp"

namespace pel::sim::opponents {

// The tower's own path when it has one (no draw); otherwise path 1..3 weighed
// by what stands around it, spread over its side's towers of the same kind,
// with three draws from `rng`. Ties go to the lower path.
std::uint8_t ai_choose_branch_path(const sim::Sim& sim, const sim::Tower& tower, sim::Rng& rng);

// The path of the best of three scores: 3 only when strictly best, then 2
// when strictly above 1; ties go to the lower path.
std::uint8_t ai_best_path(const std::array<double, 3>& score);

// Wave weights, one per kind of AI_WAVE_ROSTER, in its order.
using WaveWeights = std::array<double, AI_WAVE_ROSTER.size()>;

// Per tower kind before the Bank (Cannon..Barracks) and path 1..3, and one
// row for any Bank: what a fully ranked player tower of that kind and path
// does to the weights, a factor per kind of the roster.
using CounterRow = std::array<double, AI_WAVE_ROSTER.size()>;
extern const std::array<std::array<CounterRow, 3>, data::enum_id(TowerKind::Bank)> AI_COUNTER_MULTIPLIERS;
extern const CounterRow AI_BANK_COUNTER;

// Bends `w` by every finished, powered, ranked tower of the player, in slot
// order, in proportion to its rank; each weight stays within 0.15..8.
void ai_counter_weights(const sim::Sim& sim, WaveWeights& w);

}  // namespace pel::sim::opponents

#endif  // PEL_SIM_OPPONENTS_BRANCH_PATHS_HPP
