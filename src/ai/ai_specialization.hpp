#pragma once
// The specialisation path the commander gives a level-3 tower.
#include <array>
#include <cstdint>

#include "sim/deterministic_state.hpp"

namespace pel::sim {
struct Sim;
struct Tower;
}  // namespace pel::sim

namespace pel::ai {

// The tower's own path when it has one (no draw); otherwise path 1..3 weighed
// by what stands around it, spread over its side's towers of the same kind,
// with three draws from `rng`. Ties go to the lower path.
std::uint8_t ai_choose_branch_path(const sim::Sim& sim, const sim::Tower& tower, sim::Rng& rng);

// The path of the best of three scores: 3 only when strictly best, then 2
// when strictly above 1; ties go to the lower path.
std::uint8_t ai_best_path(const std::array<double, 3>& score);

}  // namespace pel::ai
