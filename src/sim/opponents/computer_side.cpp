// The computer side's turn: the campaign opponent or the commander.
#include <utility>
#include <vector>

#include "sim/opponents/campaign_opponent.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

void computer_side_phase(Sim& sim) {
  // Campaign levels have an opponent of their own.
  if (sim.arena != 0) {
    for (SimCommand& c : opponents::campaign_opponent_step(sim)) {
      c.source = OrderSource::Ai;
      sim.apply_commands({std::move(c)});
    }
    return;
  }
  // The commander reads the match it belongs to, so it steps out of its
  // field meanwhile; a blank commander stands in.
  AiCommander commander = std::exchange(sim.ai, AiCommander{});
  std::vector<SimCommand> commands = commander.update(sim, TICK_SECONDS_F32);
  sim.ai = std::move(commander);
  // One batch per command: each sees the effects of the ones before it.
  for (SimCommand& c : commands) {
    c.source = OrderSource::Ai;
    sim.apply_commands({std::move(c)});
  }
}

}  // namespace pel::sim
