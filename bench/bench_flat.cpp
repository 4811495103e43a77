// A frame's worth of interface batch work for a busy HUD: about three
// thousand glyphs in three languages, two hundred panels and a few hundred
// tessellated shapes, a clipped scrolling form; the frame budget for all CPU
// work is 3 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "render/flat_batch.hpp"
#include "render/flat_renderer.hpp"
#include "render/text.hpp"
#include "ui/text_wrap.hpp"

using namespace pel::render;

namespace {
constexpr float W = 540.0f, H = 960.0f;
constexpr Rgba CREAM{0.99f, 0.97f, 0.91f, 1.0f};

const std::string LINES[] = {
    "Пушка держит прорыв 120", "Штурмовики берут числом", "Not enough coins 45/60",
    "金币不足，请稍后再试。", "Волна 7 • 12 отрядов", "Tower damaged: 3 left",
};

void busy_hud(FlatBatch& b, FlatBatch& form) {
  b.clear();
  form.clear();
  // 160 labels of about 20 characters, half of them fitted into boxes.
  for (int i = 0; i < 160; ++i) {
    const std::string& t = LINES[i % 6];
    float y = 10.0f + static_cast<float>(i % 80) * 11.0f;
    if (i % 2) {
      FittedText f = fit_text(t, 2.0f, 10.0f, y, 250.0f, 16.0f);
      b.text(t, f.pen_x, f.pen_y, f.size, W, H, CREAM);
    } else {
      b.text(t, 280.0f, y, 1.6f, W, H, CREAM);
    }
  }
  for (int i = 0; i < 200; ++i)
    b.panel(static_cast<float>(i % 10) * 50.0f, static_cast<float>(i / 10) * 45.0f, 46.0f, 40.0f, 12.0f, W, H, CREAM);
  auto as_float = [](int i) { return static_cast<float>(i); };
  for (int i = 0; i < 40; ++i) b.rounded_rect(20.0f + as_float(i), 700.0f, 100.0f, 30.0f, 8.0f, W, H, CREAM);
  for (int i = 0; i < 10; ++i) b.rounded_frame(20.0f + as_float(i), 740.0f, 100.0f, 30.0f, 8.0f, 2.0f, W, H, CREAM);
  for (int i = 0; i < 100; ++i) b.disc(10.0f + as_float(i) * 5.0f, 800.0f, 12.0f, 0.1f, W, H, CREAM);
  for (int i = 0; i < 20; ++i) b.annulus(270.0f, 480.0f, 30.0f + as_float(i), 3.0f, W, H, CREAM);
  for (int i = 0; i < 40; ++i) b.capsule(10.0f, 900.0f + as_float(i), 300.0f, 910.0f, 2.4f, W, H, CREAM);
  // A scrolling form: 40 labelled rows drawn into the scratch batch, then clipped.
  for (int i = 0; i < 40; ++i) {
    float y = 100.0f + static_cast<float>(i) * 60.0f;
    form.panel(30.0f, y, 480.0f, 52.0f, 16.0f, W, H, CREAM);
    form.text(LINES[i % 6], 50.0f, y + 14.0f, 2.3f, W, H, CREAM);
  }
  b.push_clipped(form.vertices, {20.0f, 150.0f, 500.0f, 600.0f}, W, H);
}

void BM_BusyHudFrame(benchmark::State& state) {
  FlatBatch b, form;
  busy_hud(b, form);
  std::size_t glyph_quads = 0;
  for (const auto& v : b.vertices) glyph_quads += v.uv[0] >= 0.0f && v.shape[3] == 0.0f;
  for (auto _ : state) {
    busy_hud(b, form);
    benchmark::DoNotOptimize(b.vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(b.vertices.size());
  state.counters["glyphs"] = static_cast<double>(glyph_quads / 6);
}
BENCHMARK(BM_BusyHudFrame)->Unit(benchmark::kMicrosecond);

// What the renderer does to that batch before upload: the glass panels cut
// and the runs of one kind merged.
void BM_SplitGlassAndMergeRuns(benchmark::State& state) {
  FlatBatch b, form;
  busy_hud(b, form);
  std::vector<FlatVertex> split, merged;
  for (auto _ : state) {
    split_glass_panels(b.vertices, split);
    merge_flat_runs(split, merged);
    benchmark::DoNotOptimize(merged.data());
  }
  state.counters["runs_before"] = static_cast<double>(flat_runs(b.vertices).size());
  state.counters["runs_after"] = static_cast<double>(flat_runs(merged).size());
}
BENCHMARK(BM_SplitGlassAndMergeRuns)->Unit(benchmark::kMicrosecond);

void BM_TextWidth(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(text_width(LINES[state.iterations() % 6], 2.0f));
}
BENCHMARK(BM_TextWidth);

void BM_WrapParagraph(benchmark::State& state) {
  const std::string text =
      "Пулька отскакивает от цели и поражает ещё до трёх врагов поблизости. Каждый отскок сохраняет часть урона.";
  for (auto _ : state) benchmark::DoNotOptimize(pel::ui::wrap_text(text, 310.0f, 1.8f));
}
BENCHMARK(BM_WrapParagraph)->Unit(benchmark::kMicrosecond);

}  // namespace
