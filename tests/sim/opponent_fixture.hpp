#pragma once
// Match set-ups for the commander tests.
#include <utility>
#include <vector>

#include "sim/opponents/commander.hpp"
#include "sim/sim.hpp"
#include "sim/sim_fixtures.hpp"

namespace pel::sim::opponents::testing {

using namespace pel::sim;
using sim::fixtures::make_unit;
using sim::fixtures::put_tower;
using sim::fixtures::split_territory;

inline constexpr float DT = 1.0f / 30.0f;

// A match in play at time t on the difficulty; the tick leaves the commander alone.
inline Sim match_at(Difficulty d, double t, std::uint64_t seed = 1) {
  Sim sim = sim::fixtures::playing_sim(seed);
  sim.difficulty = d;
  sim.t = t;
  return sim;
}

// The commander's turn as the tick takes it: out of its field, updated, back,
// its commands applied one by one.
inline std::vector<SimCommand> commander_turn(Sim& sim) {
  AiCommander ai = std::exchange(sim.ai, AiCommander{});
  std::vector<SimCommand> out = ai.update(sim, DT);
  sim.ai = std::move(ai);
  for (SimCommand c : out) {
    c.source = OrderSource::Ai;
    sim.apply_commands({c});
  }
  return out;
}

// Slots of the half whose points lie on the commander's connected ground.
inline std::vector<std::uint8_t> own_ground_slots(const Sim& sim, std::size_t half) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < sim.slots[half].size(); ++i) {
    const Vec2& p = sim.slots[half][i];
    if (sim.territory.owner_connected_at(1, sim.path, p[0], p[1]))
      out.push_back(static_cast<std::uint8_t>(half * SLOTS_PER_SIDE + i));
  }
  return out;
}

inline SimCommand send(UnitKind kind) { return SimCommand{SimCommand::Send{AI_SIDE, kind}}; }

}  // namespace pel::sim::opponents::testing
