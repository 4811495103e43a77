#ifndef PEL_SIM_INTERNALS
#error "sim/opponents/campaign_opponent.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_OPPONENTS_CAMPAIGN_OPPONENT_HPP
#define PEL_SIM_OPPONENTS_CAMPAIGN_OPPONENT_HPP
// The scripted opponent of a campaign level: a fixed rotation of squads at
// the level's pace, a capped number of towers on its best free ground, their
// upgrades and, in the last levels, their specialisation. It keeps its state
// in the match's campaign record and draws no random numbers.
#include <cstdint>
#include <vector>

#include "sim/opponents/commander.hpp"

namespace pel::sim::opponents {

// Seconds between two of the opponent's actions.
inline constexpr double CAMPAIGN_AI_PERIOD = 2.5;

// At most one order for side 1, for the tick to apply at once; updates the
// opponent's next action time, squad count and planned squad.
std::vector<sim::SimCommand> campaign_opponent_step(sim::Sim& sim);

// How much road a tower of reach `range` at `at` would cover, shared with the
// opponent's own towers crowding the spot.
double slot_score(const sim::Sim& sim, const sim::Vec2& at, double range, const std::vector<const sim::Tower*>& own);

}  // namespace pel::sim::opponents

#endif  // PEL_SIM_OPPONENTS_CAMPAIGN_OPPONENT_HPP
