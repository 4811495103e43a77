// The match's cost: a busy match tick by tick with a view every tick and a
// digest every 60 ticks, one digest with its share of the 60 ticks it
// covers, and one view.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "sim/view.hpp"

#include "runner.hpp"
#include "sim/state_digest.hpp"

namespace {

using pel::sim::Sim;
namespace runner = pel::sim_runner;

constexpr std::uint64_t TEN_MINUTES = 18000;

// Plays `ticks` ticks of the busy match, with a view after every tick and a
// digest every 60 ticks, as the simulation thread at its busiest.
void play(Sim& sim, std::uint64_t ticks, std::uint64_t pace = 30) {
  runner::run_match(sim, runner::busy_orders(sim, ticks, pace), ticks, [](Sim& s) {
    benchmark::DoNotOptimize(s.view());
    if (s.tick % 60 == 0) benchmark::DoNotOptimize(pel::sim::checked_digest(s));
  });
}

// A busy match one minute in.
Sim warmed_up() {
  Sim sim = runner::busy_match(11);
  play(sim, 1800);
  return sim;
}

void BM_TenMinuteMatch(benchmark::State& state) {
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    Sim sim = runner::busy_match(11);
    play(sim, TEN_MINUTES, static_cast<std::uint64_t>(state.range(0)));
    ticks += sim.tick;
  }
  state.counters["ticks_per_s"] = benchmark::Counter(static_cast<double>(ticks), benchmark::Counter::kIsRate);
}
// A squad from each side every second, and every three seconds.
BENCHMARK(BM_TenMinuteMatch)->Arg(30)->Arg(90)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_Digest(benchmark::State& state) {
  Sim sim = warmed_up();
  // The 60 ticks one digest covers: the middle of seven timings, each from
  // a copy of the same minute.
  std::vector<double> timings;
  for (int run = 0; run < 7; ++run) {
    Sim copy = sim;
    auto begin = std::chrono::steady_clock::now();
    play(copy, 60);
    timings.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
  }
  std::sort(timings.begin(), timings.end());
  double sixty_ticks = timings[timings.size() / 2];

  auto start = std::chrono::steady_clock::now();

  for (auto _ : state) benchmark::DoNotOptimize(pel::sim::checked_digest(sim));
  double per_digest = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      static_cast<double>(state.iterations());
  state.counters["units"] = static_cast<double>(sim.units.size());
  state.counters["sixty_ticks_us"] = sixty_ticks * 1e6;
  state.counters["digest_share_of_60_ticks_pct"] = 100 * per_digest / sixty_ticks;
}
BENCHMARK(BM_Digest)->Unit(benchmark::kMicrosecond);

void BM_View(benchmark::State& state) {
  Sim sim = warmed_up();
  for (auto _ : state) benchmark::DoNotOptimize(sim.view());
  state.counters["units"] = static_cast<double>(sim.units.size());
  state.counters["projectiles"] = static_cast<double>(sim.projectiles.size());
}
BENCHMARK(BM_View)->Unit(benchmark::kMicrosecond);

}  // namespace
