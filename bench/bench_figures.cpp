// The skinned figures alone on the real GL context at 540 x 960 with two
// rasteriser threads: the two children and the cat drawn into the 3D target
// as a battle frame shows them (the camera fitted to the field), and the
// same frame without them, each waited for to the end. Prints the figures'
// share of a frame in milliseconds, and the main thread's CPU of
// posing them (sampling, palettes and the frame's buffer writes).
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "render/gl_window.hpp"
#include "render/camera.hpp"
#include "render/world_target.hpp"
#include "scene/gpu_bridge.hpp"
#include "scene/scene.hpp"

using namespace pel;

namespace {

struct Env {
  Env() {
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
} const ENV;

double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// range(0): 1 draws the figures, 0 only clears the target.
void BM_FiguresInABattleFrame(benchmark::State& state) {
  render::GlWindow& w = render::GlWindow::get();
  if (!w.gpu) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  render::GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  render::WorldTarget world(gpu, render::QUALITY_HIGH);
  scene::Scene s;
  s.children = scene::load_child_figures();
  s.cat = scene::load_cat();
  scene::attach_figure_renderers(s, gpu);
  render::Camera camera(540, 960);
  auto [zoom, pan] = camera.fit_field();
  camera.zoom = camera.zoom_target = zoom;
  camera.pan = camera.pan_target = pan;
  camera.refit();
  const bool figures = state.range(0) != 0;
  using Clock = std::chrono::steady_clock;
  double wall = 0, cpu = 0;
  std::int64_t frames = 0;
  std::uint64_t draws = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    double c0 = thread_cpu_ms();
    scene::update_figures(s, nullptr, 1 / 60.0f);
    scene::FigureDraws d;
    if (figures) d = scene::prepare_figures(s, camera, camera.view_proj);
    world.begin_main_pass(gpu, false);
    if (figures) {
      s.children.renderer->draw_prepared();
      s.cat.renderer->draw_prepared();
    }
    gpu.device().end_pass();
    cpu += thread_cpu_ms() - c0;
    glFinish();
    wall += std::chrono::duration<double>(Clock::now() - t0).count();
    draws = d.draw_calls;
    ++frames;
  }
  const double ms = 1000.0 * wall / static_cast<double>(frames);
  state.counters["ms_per_frame"] = ms;
  state.counters["cpu_ms_per_frame"] = cpu / static_cast<double>(frames);
  std::printf("%s: %.2f ms a frame, main-thread CPU %.3f ms, %llu skinned draws\n",
              figures ? "children and cat in a battle frame" : "the same frame without them", ms,
              cpu / static_cast<double>(frames), static_cast<unsigned long long>(draws));
  s.children.renderer.reset();
  s.cat.renderer.reset();
}
BENCHMARK(BM_FiguresInABattleFrame)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0)
    ->UseRealTime();

}  // namespace
