// A crowded match for the benchmark and the runner's tests: three slots in
// four built with every tower kind and level, the near half of the road
// owned by each side, deep pockets, and a squad from each side at a set pace.
#include "runner.hpp"

#include <algorithm>

namespace pel::sim_runner {

sim::Sim busy_match(std::uint64_t seed) {
  sim::Sim s = sim::Sim::create(seed);
  s.coins = {1e6, 1e6};
  for (std::size_t j = 0; j < s.territory.sectors.size(); ++j) {
    sim::Sector& sector = s.territory.sectors[j];
    sector.owner = j < s.territory.sectors.size() / 2 ? 0 : 1;
    sector.connected = true;
  }
  for (std::uint8_t side = 0; side < 2; ++side) {
    const auto& positions = s.slots[side];
    for (std::size_t i = 0; i < positions.size() && i < sim::SLOTS_PER_SIDE; ++i) {
      if (i % 4 == 3) continue;
      sim::Tower t;
      t.build_left = 0;
      t.build_total = 2.5;
      t.power = 35;
      t.rally = s.path.sample(s.path.project(positions[i][0], positions[i][1]).first).first;
      t.slot = static_cast<std::uint8_t>(side * sim::SLOTS_PER_SIDE + i);
      t.side = side;
      t.kind = static_cast<data::TowerKind>(i % 6);
      t.level = static_cast<std::uint8_t>(1 + i % 3);
      s.towers[side][i] = t;
    }
  }
  return s;
}

std::vector<ScriptedOrder> busy_orders(const sim::Sim& sim, std::uint64_t play_ticks, std::uint64_t pace) {
  constexpr data::UnitKind KINDS[] = {data::UnitKind::Squad,  data::UnitKind::Car,     data::UnitKind::Tank,
                                      data::UnitKind::Sniper, data::UnitKind::AntiAir, data::UnitKind::Plane,
                                      data::UnitKind::Squad,  data::UnitKind::Helicopter};
  constexpr std::uint64_t COUNTDOWN_TICKS = 90;
  const std::uint64_t first = std::max(sim.tick, COUNTDOWN_TICKS);
  std::vector<ScriptedOrder> out;
  for (std::uint64_t tick = first; tick < first + play_ticks; tick += pace) {
    const std::uint64_t n = tick / pace;
    for (std::uint8_t side = 0; side < 2; ++side)
      out.push_back({tick, side, sim::Order{sim::Order::Send{KINDS[(n + side * 3) % std::size(KINDS)]}}});
  }
  return out;
}

}  // namespace pel::sim_runner
