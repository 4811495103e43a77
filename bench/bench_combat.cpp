// One tick of a crowded fight: a few hundred units on the road and every
// fighting tower busy. The tick must stay far below 1/30 s.
#include <benchmark/benchmark.h>

#include "sim/sim.hpp"

namespace {

pel::sim::Sim crowded_match(int per_side) {
  using namespace pel::sim;
  Sim sim = Sim::create(5);
  sim.countdown = 0;
  sim.ai_enabled = false;
  const UnitKind kinds[] = {UnitKind::Squad, UnitKind::Car, UnitKind::Tank, UnitKind::Sniper,
                            UnitKind::AntiAir, UnitKind::Plane, UnitKind::Helicopter};
  const double mid = sim.path.total / 2;
  for (int side = 0; side < 2; ++side)
    for (int i = 0; i < per_side; ++i) {
      Unit u;
      u.id = sim.next_id++;
      u.side = static_cast<std::uint8_t>(side);
      u.kind = kinds[i % 7];
      // Both armies meet in the middle, spread over a few road units.
      u.s = mid + (side == 0 ? -1.0 : 1.0) * (0.2 + 0.05 * (i % 60));
      u.lateral = -0.6 + 0.1 * (i % 13);
      u.hp = u.max_hp = 1e9;  // nobody dies, so every tick stays as crowded
      u.rocket_left = true;
      sim.units.push_back(u);
    }
  const TowerKind towers[] = {TowerKind::Cannon, TowerKind::Splash, TowerKind::Glue, TowerKind::Beam};
  for (int side = 0; side < 2; ++side)
    for (std::size_t i = 0; i < SLOTS_PER_SIDE && i < sim.slots[side].size(); ++i) {
      Tower t;
      t.side = static_cast<std::uint8_t>(side);
      t.slot = static_cast<std::uint8_t>(side * SLOTS_PER_SIDE + i);
      t.kind = towers[i % 4];
      t.level = 3;
      t.power = 35;
      sim.towers[side][i] = t;
    }
  return sim;
}

void BM_CrowdedTick(benchmark::State& state) {
  const pel::sim::Sim start = crowded_match(static_cast<int>(state.range(0)));
  pel::sim::Sim sim = start;
  int ticks = 0;
  for (auto _ : state) {
    sim.step();
    sim.events.clear();
    // Start over now and then so the fight never drifts apart.
    if (++ticks == 300) {
      state.PauseTiming();
      sim = start;
      ticks = 0;
      state.ResumeTiming();
    }
  }
  state.counters["units"] = static_cast<double>(start.units.size());
}
BENCHMARK(BM_CrowdedTick)->Arg(50)->Arg(150)->Unit(benchmark::kMicrosecond);

}  // namespace
