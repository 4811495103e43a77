// The sound engine's mix: 10 ms blocks of a busy battle (every effect slot
// taken, both loops, the music) rendered offline; the budget is 1 ms of CPU
// per 10 ms of sound.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <vector>

#include "audio/audio_engine.hpp"
#include "sim/view.hpp"

namespace {

using pel::audio::AudioEngine;

void BM_MixBlock10ms(benchmark::State& state) {
  AudioEngine engine(pel::audio::AudioSettings{100, 100, 100, 100}, pel::audio::AudioOutput::Offline);
  pel::sim::SimView view;
  for (int i = 0; i < 3; ++i) {
    pel::sim::UnitView u;
    u.kind = pel::data::UnitKind::Helicopter;
    u.health = 1.0f;
    u.pos = {2.0 * i, 0.0};
    view.units.push_back(u);
  }
  engine.on_sim_frame(view, 0);
  // Sound time, not wall time, decides when a sound may repeat.
  auto sound_time = AudioEngine::Clock::time_point{};
  engine.set_clock([&] { return sound_time; });
  constexpr std::array<const char*, 8> LONG = {"lose",   "win",      "leak",       "assault",
                                               "rocket", "cat_meow", "splash_hit", "shot_cannon"};
  std::vector<float> block(2 * 441);
  std::size_t blocks = 0;
  for (auto _ : state) {
    if (blocks % 25 == 0) {
      // Keep all sixteen players busy: long sounds, restarted often.
      for (int round = 0; round < 2; ++round)
        for (const char* name : LONG) engine.play_effect(name, 0.8f);
    }
    engine.update_ambience(0.01f, true, false, 0);
    benchmark::DoNotOptimize(engine.render(block));
    ++blocks;
    sound_time += std::chrono::milliseconds(10);
  }
  state.counters["effects"] = static_cast<double>(engine.effects_sounding());
  // CPU milliseconds per block (the counter prints them with an "s").
  state.counters["cpu_ms_per_10ms"] = benchmark::Counter(static_cast<double>(state.iterations()) / 1000.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixBlock10ms)->Unit(benchmark::kMicrosecond);

}  // namespace

namespace {

// Start-up: the bank and the music synthesised, the graph built (offline).
void BM_EngineStartUp(benchmark::State& state) {
  for (auto _ : state) {
    pel::audio::AudioEngine engine(pel::audio::AudioSettings{}, pel::audio::AudioOutput::Offline);
    benchmark::DoNotOptimize(engine.bank().size());
  }
}
BENCHMARK(BM_EngineStartUp)->Unit(benchmark::kMillisecond);

void BM_AmbientMusic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(pel::audio::ambient_music().size());
}
BENCHMARK(BM_AmbientMusic)->Unit(benchmark::kMillisecond);

}  // namespace
