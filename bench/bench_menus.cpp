// The interface's menu work per frame: the tallest settings tab drawn into
// the batch with its button list and clip, and a pinch recognised from a
// stream of finger moves. Both run inside the 3 ms CPU part of a frame.
#include <benchmark/benchmark.h>

#include <chrono>

#include "app/gestures.hpp"
#include "render/flat_batch.hpp"
#include "ui/menu_pages.hpp"

namespace {

using namespace pel;

void BM_SettingsPrivacyFrame(benchmark::State& state) {
  ui::Hud hud;
  ui::FormScrollKey key;
  render::FlatBatch batch;
  ui::MenuState menu;
  menu.screen = ui::MenuScreen::Settings;
  menu.settings_tab = static_cast<std::uint8_t>(state.range(0));
  menu.effective_quality = 3;
  ui::MenuSettings settings;
  settings.master = 70;
  for (auto _ : state) {
    batch.clear();
    ui::draw_menu_screens(hud, key, batch, menu, settings, 540, 960, {});
    benchmark::DoNotOptimize(batch.vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(batch.vertices.size());
  state.counters["buttons"] = static_cast<double>(hud.buttons.size());
}
BENCHMARK(BM_SettingsPrivacyFrame)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMicrosecond);

void BM_PinchMoves(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  app::Gestures g;
  Clock::time_point t{};
  for (auto _ : state) {
    g.clear();
    g.touch_down(1, {-0.2F, 0}, false, t);
    g.touch_down(2, {0.2F, 0}, false, t);
    for (int i = 1; i <= 32; ++i) {
      float d = 0.01F * static_cast<float>(i);
      benchmark::DoNotOptimize(g.touch_move(1 + (i & 1), {(i & 1) ? 0.2F + d : -0.2F - d, 0}, 0.5625F, 960, t));
    }
  }
  state.counters["moves"] = benchmark::Counter(32.0 * static_cast<double>(state.iterations()),
                                               benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PinchMoves);

}  // namespace
