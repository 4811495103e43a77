// A busy frame at 540 x 960 on the real GL context: 2,000 mesh instances in
// the four variants and a full HUD. Prints frames per second (with the
// rasterising) and the CPU time per frame (recording and submitting the
// passes, without waiting for the rasteriser). Runs with LP_NUM_THREADS=2
// unless the environment says otherwise.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>

#include <time.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "render/gl_window.hpp"
#include "base/assets.hpp"
#include "render/material_texture.hpp"
#include "render/render_scene.hpp"

using namespace pel::render;

namespace {

double thread_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// range(0): mesh instances per variant, range(1): HUD rows (-1: no HUD).
void BM_BusyFrame(benchmark::State& state) {
  GlWindow& w = GlWindow::get();
  if (!w.gpu) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  DemoFrame frame(*w.gpu);
  int per_variant = static_cast<int>(state.range(0));
  int rows = static_cast<int>(state.range(1));
  frame.place_cubes(per_variant);
  frame.build_hud(rows);
  if (rows < 0) frame.ui.clear();
  frame.render();
  glFinish();
  using Clock = std::chrono::steady_clock;
  double cpu = 0, wall = 0;
  std::int64_t frames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    double c0 = thread_cpu_seconds();
    if (rows >= 0) frame.build_hud(rows);
    frame.render();
    cpu += thread_cpu_seconds() - c0;
    glFinish();
    auto t2 = Clock::now();
    wall += std::chrono::duration<double>(t2 - t0).count();
    ++frames;
  }
  const double frame_count = static_cast<double>(frames);
  state.counters["fps"] = frame_count / wall;
  state.counters["cpu_ms_per_frame"] = 1000.0 * cpu / frame_count;
  state.counters["instances"] = static_cast<double>(frame.meshes.counters().instances);
  state.counters["hud_vertices"] = static_cast<double>(frame.ui.vertices.size());
  std::printf("frame 540x960, %d instances, HUD rows %d: %.1f fps, CPU %.3f ms per frame, %llu instances, %zu HUD vertices\n",
              4 * per_variant, rows, frame_count / wall, 1000.0 * cpu / frame_count,
              static_cast<unsigned long long>(frame.meshes.counters().instances), frame.ui.vertices.size());
}
// The busy battle: 2,000 instances and a full HUD; then each half alone.
BENCHMARK(BM_BusyFrame)->Args({500, 18})->Args({500, -1})->Args({0, 18})->Args({0, -1})->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// The renderer's share of the start-up: the 3D target, the mesh renderer (with
// the road and carpet material) and the 2D renderer with its atlas, on the
// context that the first benchmark already made.
void BM_RendererBringUp(benchmark::State& state) {
  GlWindow& w = GlWindow::get();
  if (!w.gpu) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  double total = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      GpuContext& gpu = *w.gpu;
      // The material is made anew each round.
      if (gpu.material.ready) {
        gpu.device().destroy_texture(gpu.material.fibre);
        gpu.device().destroy_texture(gpu.material.carpet);
      }
      gpu.material = RoadMaterial{};
      WorldTarget world(gpu, QUALITY_HIGH);
      MeshRenderer meshes(gpu);
      FlatRenderer flat(gpu);
      glFinish();
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
  }
  std::printf("renderer bring-up: %.1f ms\n", 1000.0 * total / static_cast<double>(n));
  state.counters["bring_up_ms"] = 1000.0 * total / static_cast<double>(n);
}
BENCHMARK(BM_RendererBringUp)->Unit(benchmark::kMillisecond)->Iterations(3);

// The carpet's mip chain as the worker beside the start makes it: decoded,
// filtered and (range(0) = 1) encoded as blocks.
void BM_CarpetChain(benchmark::State& state) {
  TextureFormat format = state.range(0) ? CARPET_FORMAT : TextureFormat::Srgba8;
  double total = 0;
  std::int64_t n = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    auto chain = prepare_mip_chain(pel::base::asset_bytes(CARPET_ASSET), 4096, format);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    ++n;
    bytes = 0;
    for (const auto& level : chain) bytes += level.bytes.size();
  }
  std::printf("carpet chain (%s): %.0f ms, %.1f MB\n", state.range(0) ? "blocks" : "RGBA8",
              1000.0 * total / static_cast<double>(n),
              static_cast<double>(bytes) / (1024.0 * 1024.0));
}
BENCHMARK(BM_CarpetChain)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// What a read of the carpet costs llvmpipe in each format: a full 540 x 960
// pass of trilinear reads of the carpet's mip chain, rasterised and waited for.
const char* CARPET_READS = R"(
#ifdef VERTEX_STAGE
out vec2 v_uv;
void main() {
  vec2 c = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_uv = vec2(c.x + 1.0, 1.0 - c.y) * 0.35;
  gl_Position = vec4(c, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_STAGE
uniform sampler2D u_carpet;
in vec2 v_uv;
out vec4 o_colour;
void main() { o_colour = texture(u_carpet, v_uv); }
#endif
)";

// One full-target triangle reading `texture`, waited for.
void read_pass(GpuDevice& d, Handle target, std::uint32_t w, std::uint32_t h, Handle pipeline, Handle texture,
               Handle sampler) {
  PassDesc pass;
  pass.label = "чтения-ковра";
  pass.target = target;
  pass.viewport = {0, 0, w, h};
  d.begin_pass(pass);
  d.set_pipeline(pipeline);
  d.bind_texture(0, texture, sampler);
  d.draw(0, 3, 1);
  d.end_pass();
  glFinish();
}

void BM_CarpetReads(benchmark::State& state) {
  GlWindow& w = GlWindow::get();
  if (!w.gpu) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  GpuContext& gpu = *w.gpu;
  GpuDevice& d = gpu.device();
  TextureFormat format = state.range(0) ? CARPET_FORMAT : TextureFormat::Srgba8;
  Handle carpet = upload_mip_chain(gpu, prepare_mip_chain(pel::base::asset_bytes(CARPET_ASSET), 4096, format),
                                   "ковёр", format);
  PipelineDesc p;
  p.label = "чтения-ковра";
  p.source = CARPET_READS;
  p.samplers = {{"u_carpet", 0}};
  Handle pipeline = d.create_pipeline(p);
  Handle colour = d.create_texture({"чтения-ковра", 540, 960, 1, TextureFormat::Srgba8});
  Handle target = d.create_target({"чтения-ковра", colour, 0});
  Handle sampler = d.create_sampler({Wrap::Repeat, true, true});
  double total = 0;
  std::int64_t n = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    for (int k = 0; k < 10; ++k) read_pass(d, target, 540, 960, pipeline, carpet, sampler);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    n += 10;
  }
  std::printf("carpet reads (%s): %.2f ms a 540 x 960 pass\n", state.range(0) ? "blocks" : "RGBA8",
              1000.0 * total / static_cast<double>(n));
  d.destroy_target(target);
  d.destroy_texture(colour);
  d.destroy_texture(carpet);
}
BENCHMARK(BM_CarpetReads)->Arg(0)->Arg(1)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(20);

// What the carpet's texture holds in llvmpipe's memory in each format: the
// process's anonymous resident memory before and after it is made (the mip
// chain is prepared first and freed on upload).
double anon_resident_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stod(line.substr(8)) / 1024.0;
  return 0;
}

void BM_CarpetTextureMemory(benchmark::State& state) {
  GlWindow& w = GlWindow::get();
  if (!w.gpu) {
    state.SkipWithError(w.error.c_str());
    return;
  }
  GpuContext& gpu = *w.gpu;
  GpuDevice& d = gpu.device();
  TextureFormat format = state.range(0) ? CARPET_FORMAT : TextureFormat::Srgba8;
  PipelineDesc p;
  p.label = "ковёр";
  p.source = CARPET_READS;
  p.samplers = {{"u_carpet", 0}};
  Handle pipeline = d.create_pipeline(p);
  Handle colour = d.create_texture({"ковёр", 16, 16, 1, TextureFormat::Srgba8});
  Handle target = d.create_target({"ковёр", colour, 0});
  Handle sampler = d.create_sampler({Wrap::Repeat, true, true});
  Handle stand_in = d.create_texture({"ковёр", 1, 1, 1, TextureFormat::Srgba8});
  const std::uint8_t grey[4] = {128, 128, 128, 255};
  d.write_texture(stand_in, 0, 1, 1, grey);
  double held = 0;
  for (auto _ : state) {
    auto chain = prepare_mip_chain(pel::base::asset_bytes(CARPET_ASSET), 4096, format);
    std::size_t bytes = 0;
    for (const auto& level : chain) bytes += level.bytes.size();
    // The levels leave as the texture arrives.
    double before = anon_resident_mb() - static_cast<double>(bytes) / (1024.0 * 1024.0);
    Handle t = upload_mip_chain(gpu, std::move(chain), "ковёр", format);
    // Mesa gathers the levels into one resource at the first draw reading them.
    read_pass(d, target, 16, 16, pipeline, t, sampler);
    held = anon_resident_mb() - before;
    d.destroy_texture(t);
    // The context lets the texture go once its unit holds another.
    read_pass(d, target, 16, 16, pipeline, stand_in, sampler);
  }
  std::printf("carpet texture (%s) in llvmpipe: %.1f MB resident\n", state.range(0) ? "blocks" : "RGBA8", held);
  d.destroy_target(target);
  d.destroy_texture(colour);
  d.destroy_texture(stand_in);
}
BENCHMARK(BM_CarpetTextureMemory)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(1);

struct Env {
  Env() {
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
  }
} const ENV;

}  // namespace
