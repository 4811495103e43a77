// A whole match against the hard commander with an idle player, digesting
// every 60 ticks as the simulation thread does.
#include <benchmark/benchmark.h>

#include "runner.hpp"
#include "sim/state_digest.hpp"

namespace {

namespace runner = pel::sim_runner;

void BM_HardCommanderMatch(benchmark::State& state) {
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    runner::Options o;
    o.seed = 7;
    o.ai = pel::sim::Difficulty::Hard;
    pel::sim::Sim sim = runner::start_match(o);
    runner::run_match(sim, {}, 18000, [](const pel::sim::Sim& s) {
      if (s.tick % 60 == 0) benchmark::DoNotOptimize(pel::sim::checked_digest(s));
    });
    ticks += sim.tick;
  }
  state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HardCommanderMatch)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
