// The scene's CPU share of a busy battle frame: the instance count, the
// battle composition into instance lists, the scene advance and the world
// overlays, on a match in which both sides send and build for a minute and a
// half. The mesh draws go to a sink that only counts.
#include <benchmark/benchmark.h>

#include "render/camera.hpp"
#include "render/flat_batch.hpp"
#include "scene/scene.hpp"
#include "scene/world_overlays.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace {

using namespace pel;

class CountingSink final : public scene::MeshSink {
 public:
  void draw_mesh(const scene::MeshRef& mesh, std::span<const scene::MeshInstance> instances, std::uint64_t) override {
    instances_ += instances.size();
    triangles_ += std::uint64_t{mesh.index_count / 3} * instances.size();
    ++draws_;
  }
  std::uint64_t instances_ = 0, triangles_ = 0, draws_ = 0;
};

struct Busy {
  scene::NullUploader gpu;
  scene::Scene s = scene::build_scene(gpu);
  sim::SimView view;

  Busy() {
    auto m = sim::Sim::create(11);
    using sim::SimCommand;
    const data::UnitKind sends[] = {data::UnitKind::Car, data::UnitKind::Squad, data::UnitKind::Tank,
                                    data::UnitKind::Plane, data::UnitKind::Helicopter};
    for (int tick = 0; tick < 30 * 90; ++tick) {
      // Built whole rather than grown: g++ 12 warns of a false overflow when a
      // variant is pushed into a vector that may still be empty.
      if (tick % 20 == 0) m.apply_commands({SimCommand{SimCommand::Send{0, sends[(tick / 20) % 5]}}});
      if (tick % 150 == 5)
        m.apply_commands({SimCommand{SimCommand::Build{0, static_cast<std::uint8_t>((tick / 150) % 16),
                                                       static_cast<data::TowerKind>((tick / 150) % 4)}}});
      m.step();
      if (tick % 3 == 2) {
        view = m.view();
        scene::apply_sim_events(s, view);
        scene::advance_scene(s, 0.1f);
      }
    }
  }
};

Busy& busy() {
  static Busy b;
  return b;
}

void BM_BattleCompose(benchmark::State& state) {
  Busy& b = busy();
  render::Camera camera(540, 960);
  auto [z, p] = camera.fit_field();
  camera.zoom = camera.zoom_target = z;
  camera.pan = camera.pan_target = p;
  camera.refit();
  scene::WholeView all(z);
  CountingSink sink;
  for (auto _ : state) {
    sink.instances_ = sink.triangles_ = 0;
    std::uint64_t reserved = scene::count_instances(b.s, &b.view);
    std::uint64_t used = scene::compose_battle(b.s, sink, all, b.view);
    benchmark::DoNotOptimize(reserved + used);
  }
  state.counters["instances"] = static_cast<double>(sink.instances_);
  // As stored (the renderer leaves out those without area): the zoomed-out
  // battle's share of what Mesa's GL thread sets up.
  state.counters["triangles"] = static_cast<double>(sink.triangles_);
  state.counters["units"] = static_cast<double>(b.view.units.size());
  state.counters["towers"] = static_cast<double>(b.view.towers.size());
}
BENCHMARK(BM_BattleCompose)->Unit(benchmark::kMicrosecond);

void BM_WorldOverlays(benchmark::State& state) {
  Busy& b = busy();
  render::Camera camera(540, 960);
  camera.refit();
  auto view = scene::flat_view(camera, 960);
  render::FlatBatch batch;
  for (auto _ : state) {
    batch.clear();
    scene::draw_world_overlays(b.s, batch, view, b.view, true, 3, 0);
    benchmark::DoNotOptimize(batch.vertices.data());
  }
  state.counters["vertices"] = static_cast<double>(batch.vertices.size());
}
BENCHMARK(BM_WorldOverlays)->Unit(benchmark::kMicrosecond);

void BM_SceneAdvance(benchmark::State& state) {
  Busy& b = busy();
  scene::Scene& s = b.s;
  auto pieces = s.projectile_visuals;
  auto effects = s.effects;
  for (auto _ : state) {
    state.PauseTiming();
    s.projectile_visuals = pieces;
    s.effects = effects;
    state.ResumeTiming();
    scene::advance_scene(s, 1.0f / 60);
  }
  state.counters["pieces"] = static_cast<double>(pieces.size());
  state.counters["effects"] = static_cast<double>(effects.size());
}
BENCHMARK(BM_SceneAdvance)->Unit(benchmark::kMicrosecond);

}  // namespace
