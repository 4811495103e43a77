// One frame of the battle HUD over a busy skirmish: both squad rows on the
// road, twenty towers with pips, thirty slot markers, the round menu of a
// level-3 tower open, a toast and the coin popup. The whole CPU part of a
// frame has 3 ms; the HUD takes a small share of it.
#include <benchmark/benchmark.h>

#include <vector>

#include "render/flat_batch.hpp"
#include "sim/view.hpp"
#include "ui/battle_hud.hpp"
#include "ui/command_bar.hpp"
#include "ui/hud.hpp"

using namespace pel::ui;

namespace {
constexpr float W = 540.0f, H = 960.0f;

pel::sim::SimView busy_view() {
  pel::sim::SimView v;
  v.t = 250;
  v.coins = {1450, 900};
  v.income = {3.4, 2.1};
  v.lives = {22, 17};
  v.deployment_space = {12, 2, 8, 1};
  v.sectors.resize(40);
  for (std::size_t i = 0; i < 40; ++i) v.sectors[i] = {static_cast<std::uint8_t>(i < 22 ? 0 : 1), 2, 0, false, true};
  for (std::uint32_t i = 0; i < 80; ++i) {
    pel::sim::UnitView u;
    u.id = i;
    u.side = static_cast<std::uint8_t>(i % 2);
    u.kind = static_cast<UnitKind>(i % 6);
    u.progress = 0.2f + 0.007f * static_cast<float>(i);
    u.attacking = i % 3 == 0;
    v.units.push_back(u);
  }
  for (std::uint8_t i = 0; i < 20; ++i) {
    pel::sim::TowerView t;
    t.slot = static_cast<std::uint8_t>((i % 2) * 16 + i / 2);
    t.side = static_cast<std::uint8_t>(i % 2);
    t.level = static_cast<std::uint8_t>(1 + i % 3);
    t.sling_hits = static_cast<std::uint8_t>(i % 2);
    t.build = t.power = 1;
    t.supplied = 1;
    v.towers.push_back(t);
  }
  for (auto& row : v.slot_owners) row.fill(0);
  return v;
}

void BM_BattleHudFrame(benchmark::State& state) {
  const auto view = busy_view();
  std::vector<SlotMarker> markers;
  for (std::uint8_t i = 0; i < 30; ++i)
    markers.push_back({40.0f + 15.0f * i, 200.0f + 17.0f * i, static_cast<std::uint8_t>((i % 2) * 16 + i / 2), 18});
  pel::sim::TowerView selected = view.towers[4];
  selected.level = 3;
  const std::vector<pel::data::WaveOrder> plan{{UnitKind::Tank, 0}, {UnitKind::Squad, 4}};
  Hud hud;
  hud.show_toast("Не хватает монет", 1);
  hud.gain_age = 0.3f;
  hud.gain_amount = 14;
  pel::render::FlatBatch batch;
  for (auto _ : state) {
    batch.clear();
    draw_battle_hud(hud, false, false, batch, view, W, H, NO_BUILD_KIND, false, &selected, true, selected.slot, markers,
                    0, {}, plan);
    benchmark::DoNotOptimize(batch.vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(batch.vertices.size());
  state.counters["buttons"] = static_cast<double>(hud.buttons.size());
}
BENCHMARK(BM_BattleHudFrame)->Unit(benchmark::kMicrosecond);

}  // namespace
