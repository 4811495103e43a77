// The CPU side of a frame without drawing: stages 01 to 04 of the frame
// driver with a match running on its thread, the blend of the render view
// between two snapshots of a busy battle, and the documents a scripted
// client's named frame writes about that battle.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "app/app.hpp"
#include "app/view_history.hpp"
#include "capture/frame_capture.hpp"
#include "capture/state_document.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace {

using namespace pel;

// A battle with squads of every sendable kind on the road for both sides.
sim::Sim busy_battle(std::uint64_t ticks) {
  sim::Sim s = sim::Sim::create(7);
  s.ai_enabled = false;
  const data::UnitKind kinds[] = {data::UnitKind::Car, data::UnitKind::Squad, data::UnitKind::Tank,
                                  data::UnitKind::Plane};
  for (std::uint64_t t = 0; t < ticks; ++t) {
    if (t % 20 == 0) {
      s.coins = {1e6, 1e6};
      std::vector<sim::SimCommand> orders;
      for (std::uint8_t side = 0; side < 2; ++side) {
        orders.push_back({sim::SimCommand::Send{side, kinds[(t / 20) % 4]}, data::OrderSource::System});
      }
      s.apply_commands(orders);
    }
    s.step();
  }
  return s;
}

void BM_RenderViewBlend(benchmark::State& state) {
  sim::Sim s = busy_battle(1800);
  app::ViewHistory h;
  auto t0 = std::chrono::steady_clock::now();
  sim::SimView first = s.view();
  h.advance(first, t0);
  h.replace(std::move(first));
  s.step();
  sim::SimView second = s.view();
  h.advance(second, t0);
  h.replace(std::move(second));
  state.counters["units"] = static_cast<double>(h.view->units.size());
  for (auto _ : state) benchmark::DoNotOptimize(h.render_view(t0 + std::chrono::milliseconds(10)));
}
BENCHMARK(BM_RenderViewBlend)->Unit(benchmark::kMicrosecond);

// The state document of a busy battle, built as a State request builds it.
void BM_StateDocumentBusyBattle(benchmark::State& state) {
  sim::Sim s = busy_battle(1800);
  sim::SimView view = s.view();
  capture::AppStateInputs in;
  in.playing = true;
  in.view = &view;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string text = capture::state_document(in);
    bytes = text.size();
    benchmark::DoNotOptimize(text);
  }
  state.counters["units"] = static_cast<double>(view.units.size());
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_StateDocumentBusyBattle)->Unit(benchmark::kMicrosecond);

// The capture document that carries that state document and a target list.
void BM_CaptureDocumentBusyBattle(benchmark::State& state) {
  sim::Sim s = busy_battle(1800);
  sim::SimView view = s.view();
  capture::AppStateInputs in;
  in.playing = true;
  in.view = &view;
  std::string text = capture::state_document(in);
  std::string list = R"([{"id":"MenuToggle","x0":468.0,"x1":516.0,"y0":23.0,"y1":71.0}])";
  for (auto _ : state) {
    capture::CaptureFacts facts;
    facts.observations = {capture::StateAnswer{text}, capture::UiListAnswer{list},
                          capture::ScreenshotAnswer{"capture.png", true}};
    benchmark::DoNotOptimize(capture::capture_document(std::move(facts)));
  }
}
BENCHMARK(BM_CaptureDocumentBusyBattle)->Unit(benchmark::kMicrosecond);

void BM_FrameStagesOneToFour(benchmark::State& state) {
  auto dir = std::filesystem::temp_directory_path() / "pel-bench-frame";
  std::filesystem::create_directories(dir);
  app::set_settings_dir(dir);
  app::App a(app::ScreenLayout::from_window(540, 960, 1.0, std::nullopt, std::nullopt), app::Settings{});
  a.push_command(app::SimCommand::StartMatch{3}, data::OrderSource::System);
  a.run_frame();
  for (auto _ : state) {
    a.run_frame();
    if (a.match.views.view) benchmark::DoNotOptimize(a.match.views.view->tick);
  }
  a.return_to_menu();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FrameStagesOneToFour)->Unit(benchmark::kMicrosecond);

}  // namespace
