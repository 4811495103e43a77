// The whole game at 540 x 960 on llvmpipe with two rasteriser threads:
//  - BM_GameStart starts the real program with a match and reads its
//    performance report: time from the process's start to its first
//    presented frame, its resident memory 4 s into the match (written at
//    its quit, before it takes itself apart) and its peak.
//    PEL_BENCH_DEVICE=1 lists the textures and buffers on the device then.
//  - BM_CampaignHouseOpen opens the campaign house at start: the game's
//    own memory and its peak there, and the time its picture takes to
//    reach the device.
//  - BM_BusyBattleFrame runs the client in this process on an offscreen
//    window with a busy battle (squads of every kind sent by both sides) and
//    times whole frames: frames per second, and the CPU part of a frame (the
//    main thread's own CPU time; as in the game, llvmpipe's rasteriser
//    threads work beside it, Mesa's GL thread too where `mesa_glthread` is
//    set for the run, and the main thread waits for them where a pass reads
//    what the last one drew). The CPU of all the process's threads is
//    printed beside it.
// The machine is shared, so its figures move from run to run: the frame is
// also printed as a number of full-screen passes, one such pass (clear,
// then textured quads over a 540 x 960 target) timed in the same run on the
// same device, before and after the battle. Read those ratios.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SDL2/SDL.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "app/bring_up.hpp"
#include "app/settings.hpp"
#include "data/room_layout.hpp"
#include "capture/frame_capture.hpp"
#include "capture/frame_stats.hpp"
#include "render/camera.hpp"
#include "render/gl_device.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "render/world_target.hpp"
#include "scene/gpu_bridge.hpp"
#include "scene/scene.hpp"
#include "sim/view.hpp"

namespace {

using namespace pel;
namespace fs = std::filesystem;

struct Env {
  Env() {
    setenv("LP_NUM_THREADS", "2", 0);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    render::request_threaded_gl();
  }
} const ENV;

// Each thread's CPU time so far, in ms, summed by thread name: the main
// thread, Mesa's GL thread, the rasteriser threads, the simulation. From
// schedstat (nanoseconds), as clock ticks are too coarse for one pass.
std::map<std::string, double> cpu_ms_by_thread() {
  std::map<std::string, double> out;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    std::ifstream sched(task.path() / "schedstat");
    double ns = 0;
    if (!(sched >> ns)) continue;
    out[name] += ns / 1e6;
  }
  return out;
}

// CPU of the llvmpipe rasteriser threads and of Mesa's GL thread, in ms so far.
struct DriverCpu {
  double raster = 0;
  double gl_thread = 0;
};
DriverCpu driver_cpu() {
  DriverCpu d;
  for (const auto& [name, ms] : cpu_ms_by_thread()) {
    if (name.starts_with("llvmpipe-")) d.raster += ms;
    if (name.ends_with(":gl0")) d.gl_thread += ms;
  }
  return d;
}

// Page faults of the calling thread so far.
long main_thread_faults() {
  rusage use{};
  if (getrusage(RUSAGE_THREAD, &use) != 0) return 0;
  return use.ru_minflt + use.ru_majflt;
}

double cpu_ms(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

fs::path scratch(const char* name) {
  fs::path dir = fs::temp_directory_path() / name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

// The program next to this benchmark's folder.
std::string game_path() {
  fs::path self = fs::read_symlink("/proc/self/exe");
  return (self.parent_path().parent_path() / "pelmark").string();
}

void BM_GameStart(benchmark::State& state) {
  fs::path dir = scratch("pel-bench-game-start");
  std::vector<double> first;
  std::vector<double> faults, main_faults;
  double resident = 0;
  double peak = 0;
  double own = 0, libraries = 0, peak_own = 0, executable = 0;
  for (auto _ : state) {
    std::string perf = (dir / "perf.json").string();
    fs::remove(perf);
    std::string command = "cd '" + dir.string() + "' && env PEL_LOG=warn PEL_SETTINGS_DIR='" + dir.string() +
                          "' PEL_MATCH=1 PEL_DEMO=1 PEL_EXIT_AFTER=4 PEL_PERF_OUT='" + perf + "' PEL_DEVICE_OUT='" +
                          (dir / "device.txt").string() + "' '" + game_path() +
                          "' > /dev/null 2>&1";
    int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("the game did not run");
      return;
    }
    std::ifstream in(perf);
    nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    if (report.is_discarded() || !report["first_frame_ms"].is_number()) {
      state.SkipWithError("no performance report");
      return;
    }
    first.push_back(report["first_frame_ms"].get<double>());
    if (const auto& f = report["first_frame_page_faults"]; f.is_object() && f["process"].is_number()) {
      faults.push_back(f["process"].get<double>());
      main_faults.push_back(f["main_thread"].get<double>());
    }
    resident = std::max(resident, report["resident_mb"].get<double>());
    peak = std::max(peak, report["peak_resident_mb"].get<double>());
    if (report["resident_own_mb"].is_number()) {
      own = std::max(own, report["resident_own_mb"].get<double>());
      libraries = std::max(libraries, report["resident_library_files_mb"].get<double>());
      peak_own = std::max(peak_own, report["peak_own_mb"].get<double>());
      if (report["resident_executable_mb"].is_number())
        executable = std::max(executable, report["resident_executable_mb"].get<double>());
    }
  }
  double mean = std::accumulate(first.begin(), first.end(), 0.0) / static_cast<double>(first.size());
  double best = *std::min_element(first.begin(), first.end());
  std::printf("process start to first presented frame: mean %.0f ms, best %.0f ms (target 500)\n", mean, best);
  if (!faults.empty()) {
    auto avg = [](const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0) / static_cast<double>(v.size()); };
    std::printf("page faults before the first frame: %.0f, of them on the main thread %.0f\n", avg(faults),
                avg(main_faults));
    state.counters["first_frame_faults"] = avg(faults);
  }
  std::printf("resident memory of the game 4 s into a match: %.1f MB, peak %.1f MB\n", resident, peak);
  std::printf("of which the libraries' and driver's file pages %.1f MB; the game's own %.1f MB (target 60), its "
              "peak %.1f MB (target own + 20)\n",
              libraries, own, peak_own);
  std::printf("of the game's own, the executable's pages (code, data, embedded files) %.1f MB\n", executable);
  // PEL_BENCH_DEVICE=1: the textures and buffers on the device at the end of the last run.
  if (std::getenv("PEL_BENCH_DEVICE")) {
    std::ifstream in(dir / "device.txt");
    std::printf("on the device 4 s into the match:\n%s", std::string(std::istreambuf_iterator<char>(in), {}).c_str());
  }
  state.counters["own_mb"] = own;
  state.counters["peak_own_mb"] = peak_own;
  state.counters["first_frame_ms"] = mean;
  state.counters["resident_mb"] = resident;
  fs::remove_all(dir);
}
BENCHMARK(BM_GameStart)->Unit(benchmark::kMillisecond)->Iterations(3);

// The campaign house opened at start (CampaignOpen): the game's own memory
// with the house showing and its peak (target own + 20), and how long its
// picture takes to reach the device (the figure the game logs at debug
// level; a return after a level takes the same path).
void BM_CampaignHouseOpen(benchmark::State& state) {
  fs::path dir = scratch("pel-bench-house-open");
  std::vector<double> upload;
  double own = 0, peak_own = 0;
  for (auto _ : state) {
    std::string perf = (dir / "perf.json").string(), log = (dir / "log.txt").string();
    fs::remove(perf);
    std::string command = "cd '" + dir.string() + "' && env PEL_LOG=pelmark::gpu=debug,warn PEL_SETTINGS_DIR='" +
                          dir.string() + "' PEL_SHOT_ACTIONS=CampaignOpen PEL_EXIT_AFTER=4 PEL_PERF_OUT='" + perf +
                          "' '" + game_path() + "' > '" + log + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream in(perf);
    nlohmann::json report = nlohmann::json::parse(in, nullptr, false);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || report.is_discarded() ||
        !report["peak_own_mb"].is_number()) {
      state.SkipWithError("the game did not run or wrote no report");
      return;
    }
    own = std::max(own, report["resident_own_mb"].get<double>());
    peak_own = std::max(peak_own, report["peak_own_mb"].get<double>());
    std::ifstream lines(log);
    const std::string mark = "Атлас дома на устройстве за ";
    for (std::string line; std::getline(lines, line);) {
      if (std::size_t at = line.find(mark); at != std::string::npos) upload.push_back(std::stod(line.substr(at + mark.size())));
    }
  }
  if (upload.empty()) {
    state.SkipWithError("no upload time in the log");
    return;
  }
  std::printf("campaign house: the game's own memory %.1f MB, its peak %.1f MB (target own + 20); picture to the "
              "device in %.0f ms at best, %.0f ms at worst\n",
              own, peak_own, *std::min_element(upload.begin(), upload.end()),
              *std::max_element(upload.begin(), upload.end()));
  state.counters["own_mb"] = own;
  state.counters["peak_own_mb"] = peak_own;
  fs::remove_all(dir);
}
BENCHMARK(BM_CampaignHouseOpen)->Unit(benchmark::kMillisecond)->Iterations(3);

// One more full-screen pass on this device: a clear and then N, or N + 8,
// blended textured quads over a 540 x 960 sRGB target, each run waited for;
// the difference over 8 is what one pass adds, in wall time and in
// rasteriser CPU. Blending keeps llvmpipe from dropping the quads a later
// one covers; runs alternate so a change of load falls on both.
struct PassCost {
  double wall_ms = 0;
  double raster_ms = 0;
};
PassCost full_screen_pass(render::GpuDevice& d, render::GlDevice& gl) {
  constexpr std::uint32_t W = 540, H = 960;
  constexpr int BASE = 2, MORE = 8, RUNS = 25;
  render::Handle texture = d.create_texture({"проба-картинка", W, H, 1, render::TextureFormat::Srgba8});
  std::vector<std::uint8_t> texels(std::size_t{W} * H * 4);
  for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = static_cast<std::uint8_t>((i * 2654435761u) >> 24);
  d.write_texture(texture, 0, W, H, texels);
  render::Handle colour = d.create_texture({"проба-цель", W, H, 1, render::TextureFormat::Srgba8});
  render::Handle target = d.create_target({"проба-цель", colour, 0});
  render::Handle sampler = d.create_sampler({render::Wrap::ClampToEdge, true, false});
  render::PipelineDesc p;
  p.label = "проба-проход";
  p.module = "compose";
  p.samplers = {{"u_colour", 0}};
  p.blend = render::Blend::Alpha;
  render::Handle pipeline = d.create_pipeline(p);
  auto run = [&](int quads) {
    render::PassDesc pass;
    pass.label = "проба";
    pass.target = target;
    pass.clear_colour = std::array<float, 4>{0, 0, 0, 1};
    pass.viewport = {0, 0, W, H};
    d.begin_pass(pass);
    d.set_pipeline(pipeline);
    d.bind_texture(0, texture, sampler);
    for (int i = 0; i < quads; ++i) d.draw(0, 3, 1);
    d.end_pass();
    gl.wait_idle(5.0);
  };
  run(BASE + MORE);  // programs linked, memory touched
  std::vector<double> wall[2], raster[2];
  for (int r = 0; r < RUNS; ++r) {
    for (int k = 0; k < 2; ++k) {
      int quads = k == 0 ? BASE : BASE + MORE;
      double cpu0 = driver_cpu().raster;
      auto t0 = std::chrono::steady_clock::now();
      run(quads);
      wall[k].push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
      raster[k].push_back(driver_cpu().raster - cpu0);
    }
  }
  auto mid = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  d.destroy_target(target);
  d.destroy_texture(colour);
  d.destroy_texture(texture);
  return {(mid(wall[1]) - mid(wall[0])) / MORE, (mid(raster[1]) - mid(raster[0])) / MORE};
}

// Both sides send a squad of every kind in turn, once a second each.
void send_waves(app::App& a, std::uint64_t frame) {
  static constexpr data::UnitKind KINDS[] = {data::UnitKind::Car,    data::UnitKind::Squad,   data::UnitKind::Tank,
                                             data::UnitKind::Plane,  data::UnitKind::Sniper,  data::UnitKind::AntiAir,
                                             data::UnitKind::Helicopter};
  if (frame % 20 != 0) return;
  data::UnitKind kind = KINDS[(frame / 20) % std::size(KINDS)];
  for (std::uint8_t side = 0; side < 2; ++side) {
    a.push_command(app::SimCommand::Send{side, kind}, data::OrderSource::System);
  }
  // Towers on both rows, a new one every few seconds.
  if (frame % 120 == 60) {
    auto slot = static_cast<std::uint8_t>((frame / 120) % 12);
    auto tower = static_cast<data::TowerKind>((frame / 120) % 4);
    for (std::uint8_t side = 0; side < 2; ++side) {
      a.push_command(app::SimCommand::Build{side, slot, tower}, data::OrderSource::System);
    }
  }
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A scripted client's named frame every tenth frame of the same battle (the
// State, UiList and Screenshot requests), against the frames between; and
// the documents alone: the state document, the target list and the capture
// document that carries them.
void measure_captures(app::App& a, const fs::path& dir, std::uint64_t& frame, benchmark::State& state) {
  std::vector<double> plain, captured;
  for (int i = 0; i < 100; ++i) {
    bool shot = i % 10 == 9;
    if (shot) {
      a.scripted.bus.bus_requests = {capture::StateRequest{}, capture::UiListRequest{},
                            capture::ScreenshotRequest{(dir / "capture.png").string()}};
    }
    send_waves(a, frame++);
    auto t0 = std::chrono::steady_clock::now();
    a.run_frame();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    (shot ? captured : plain).push_back(ms);
  }
  auto time_ms = [](auto&& work, int runs) {
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count() / runs;
  };
  std::string text;
  double state_ms = time_ms([&] { text = a.state_document(); }, 50);
  std::string list;
  double list_ms = time_ms(
      [&] {
        a.scripted.bus.pending_ui_lists = 1;
        a.answer_ui_lists();
        list = std::get<capture::UiListAnswer>(a.scripted.bus.observations.back()).json;
        a.scripted.bus.observations.clear();
      },
      50);
  capture::CaptureFacts facts;
  double document_ms = time_ms(
      [&] {
        facts.observations = {capture::StateAnswer{text}, capture::UiListAnswer{list},
                              capture::ScreenshotAnswer{"capture.png", true}};
        benchmark::DoNotOptimize(capture::capture_document(facts));
      },
      50);
  std::printf("a frame with a capture (State, UiList, Screenshot): median %.1f ms, against %.1f ms for the frames "
              "between (budget: those plus 5 ms)\n",
              median(captured), median(plain));
  std::printf("of which the documents: state %.2f ms (%zu bytes, %llu units), target list %.3f ms, capture document "
              "%.2f ms; the rest is reading the frame back and the PNG\n",
              state_ms, text.size(), static_cast<unsigned long long>(a.match.views.view ? a.match.views.view->units.size() : 0),
              list_ms, document_ms);
  state.counters["capture_frame_ms"] = median(captured);
  state.counters["state_document_ms"] = state_ms;
}

// A stretch of frames: wall time, and the CPU of the main thread, of the
// rasteriser threads and of the GL thread, each per frame.
struct Stretch {
  double wall_ms = 0, main_ms = 0, raster_ms = 0, gl_ms = 0;
};
class StretchClock {
 public:
  StretchClock() : t0_(std::chrono::steady_clock::now()), main0_(cpu_ms(CLOCK_THREAD_CPUTIME_ID)), d0_(driver_cpu()) {}
  Stretch per_frame(std::uint64_t frames) const {
    double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
    DriverCpu d = driver_cpu();
    return {std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0_).count() / n,
            (cpu_ms(CLOCK_THREAD_CPUTIME_ID) - main0_) / n, (d.raster - d0_.raster) / n, (d.gl_thread - d0_.gl_thread) / n};
  }

 private:
  std::chrono::steady_clock::time_point t0_;
  double main0_;
  DriverCpu d0_;
};

Stretch run_stretch(app::App& a, std::uint64_t& frame, int frames) {
  StretchClock clock;
  for (int i = 0; i < frames; ++i) {
    send_waves(a, frame++);
    a.run_frame();
  }
  return clock.per_frame(static_cast<std::uint64_t>(frames));
}

// What leaving out one part of the picture saves, each part twice in turn.
void measure_parts(app::App& a, std::uint64_t& frame, const PassCost& pass) {
  using Skip = app::FrameState::DrawSkip;
  struct Variant {
    const char* name;
    Skip skip;
    render::RenderProfile profile;
  };
  const Variant variants[] = {
      {"whole picture", {}, render::RenderProfile::Full},
      {"world overlays", {true, false, false, false}, render::RenderProfile::Full},
      {"glass blur", {false, true, false, false}, render::RenderProfile::Full},
      {"room", {}, render::RenderProfile::WithoutRoom},
      {"towers, units, projectiles", {false, false, true, false}, render::RenderProfile::Full},
      {"children and cat", {}, render::RenderProfile::WithoutActors},
      {"interface", {false, false, false, true}, render::RenderProfile::Full},
  };
  constexpr int FRAMES = 90;
  std::vector<Stretch> sums(std::size(variants));
  for (int round = 0; round < 2; ++round) {
    for (std::size_t v = 0; v < std::size(variants); ++v) {
      a.frame.draw_skip = variants[v].skip;
      a.client.gpu->render_profile = variants[v].profile;
      run_stretch(a, frame, 10);  // the still room drawn again, buffers settled
      Stretch s = run_stretch(a, frame, FRAMES);
      sums[v].wall_ms += s.wall_ms / 2;
      sums[v].raster_ms += s.raster_ms / 2;
      sums[v].gl_ms += s.gl_ms / 2;
      sums[v].main_ms += s.main_ms / 2;
    }
  }
  a.frame.draw_skip = {};
  a.client.gpu->render_profile = render::RenderProfile::Full;
  std::printf("what each part costs (the frame without it, against the whole picture), ms a frame:\n");
  for (std::size_t v = 0; v < std::size(variants); ++v) {
    const Stretch& s = sums[v];
    double wall = v == 0 ? s.wall_ms : sums[0].wall_ms - s.wall_ms;
    double raster = v == 0 ? s.raster_ms : sums[0].raster_ms - s.raster_ms;
    double glt = v == 0 ? s.gl_ms : sums[0].gl_ms - s.gl_ms;
    std::printf("  %-28s wall %6.2f (%4.1f passes), rasteriser CPU %6.2f (%4.1f passes), GL thread %5.2f, main %5.2f%s\n",
                variants[v].name, wall, wall / pass.wall_ms, raster, raster / pass.raster_ms, glt,
                v == 0 ? s.main_ms : sums[0].main_ms - s.main_ms, v == 0 ? "" : " saved");
  }
}

// Mesa's GL thread with the mesh draws as built, against the same draws in
// the order recorded (a program bound anew at each change of variant) and
// against instances pointed anew at each draw (a context without base
// instances): stretches of each in turn, so the battle and the machine's
// load change alike for all three.
void measure_mesh_binding(app::App& a, std::uint64_t& frame) {
  render::GlDevice& gl = *a.client.gpu->gl();
  render::MeshRenderer& meshes = *a.client.meshes;
  const char* names[] = {"as built", "draws in the order recorded", "no base instance"};
  double gl_ms[3] = {}, programs[3] = {}, binds[3] = {};
  constexpr int FRAMES = 60, ROUNDS = 3;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int m = 0; m < 3; ++m) {
      meshes.group_pipelines = m != 1;
      gl.base_instance = m != 2;
      run_stretch(a, frame, 5);
      std::uint64_t p0 = gl.program_binds, b0 = gl.buffer_binds;
      gl_ms[m] += run_stretch(a, frame, FRAMES).gl_ms / ROUNDS;
      programs[m] += static_cast<double>(gl.program_binds - p0) / (FRAMES * ROUNDS);
      binds[m] += static_cast<double>(gl.buffer_binds - b0) / (FRAMES * ROUNDS);
    }
  }
  meshes.group_pipelines = true;
  gl.base_instance = true;
  std::printf("Mesa's GL thread by how the mesh draws bind, ms a frame (programs, buffers bound a frame):");
  for (int m = 0; m < 3; ++m) std::printf(" %s %.2f (%.1f, %.1f);", names[m], gl_ms[m], programs[m], binds[m]);
  std::printf("\n");
}

// The device's flushes within a pass, as the context set them, against none
// (the driver then starts a scene only where a pass changes its target, and
// at present): stretches of each in turn, wall time as full-screen passes,
// the main thread's and Mesa's GL thread's CPU. Each flush is a scene more
// for the software driver, and each scene a chance of its fence race.
void measure_flushes(app::App& a, std::uint64_t& frame, const PassCost& pass) {
  render::GlDevice& gl = *a.client.gpu->gl();
  const std::uint64_t set = gl.flush_triangles;
  const std::uint64_t every[2] = {set, 0};
  Stretch sums[2];
  double flushes[2] = {};
  constexpr int FRAMES = 90, ROUNDS = 3;
  for (int round = 0; round < ROUNDS; ++round) {
    for (int m = 0; m < 2; ++m) {
      gl.flush_triangles = every[m];
      run_stretch(a, frame, 5);
      const std::uint64_t f0 = gl.flushes;
      Stretch s = run_stretch(a, frame, FRAMES);
      sums[m].wall_ms += s.wall_ms / ROUNDS;
      sums[m].main_ms += s.main_ms / ROUNDS;
      sums[m].gl_ms += s.gl_ms / ROUNDS;
      sums[m].raster_ms += s.raster_ms / ROUNDS;
      flushes[m] += static_cast<double>(gl.flushes - f0) / (FRAMES * ROUNDS);
    }
  }
  gl.flush_triangles = set;
  std::printf("flushes within a pass, ms a frame:");
  for (int m = 0; m < 2; ++m) {
    std::printf(" %s: wall %.2f (%.1f passes), main %.2f, GL thread %.2f, rasteriser %.2f, %.1f flushes;",
                every[m] ? fmt::format("every {} triangles", every[m]).c_str() : "none", sums[m].wall_ms,
                sums[m].wall_ms / pass.wall_ms, sums[m].main_ms, sums[m].gl_ms, sums[m].raster_ms, flushes[m]);
  }
  std::printf("\n");
}

// The first seconds of a match: every frame's wall time from the first one
// that shows the battle; after the first second none should take more than
// twice the median. PEL_BENCH_OPENING=1 lists every frame with the CPU of
// the main thread, Mesa's GL thread and the rasteriser threads, and what the
// still room did in it.
void measure_opening(app::App& a, std::uint64_t& frame) {
  std::vector<std::pair<double, double>> frames;  // (seconds since the first, ms)
  std::vector<std::string> notes;
  auto first = std::chrono::steady_clock::time_point{};
  while (true) {
    send_waves(a, frame++);
    std::uint64_t redraws = a.client.world->still_redraws, moves = a.client.world->still_moves,
                  bands = a.client.world->still_bands;
    bool carpet = a.client.gpu->material.pending != nullptr;
    bool detail = std::getenv("PEL_BENCH_OPENING") != nullptr;
    DriverCpu d0 = detail ? driver_cpu() : DriverCpu{};
    double main0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    auto t0 = std::chrono::steady_clock::now();
    a.run_frame();
    auto t1 = std::chrono::steady_clock::now();
    double main_ms = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - main0;
    DriverCpu d1 = detail ? driver_cpu() : DriverCpu{};
    if (!a.match.views.view) continue;
    if (frames.empty()) first = t0;
    double at = std::chrono::duration<double>(t0 - first).count();
    if (at > 8.0) break;
    frames.push_back({at, std::chrono::duration<double, std::milli>(t1 - t0).count()});
    notes.push_back(fmt::format(" (main {:.1f}, GL thread {:.1f}, rasteriser {:.1f}){}{}{}{}", main_ms,
                                d1.gl_thread - d0.gl_thread, d1.raster - d0.raster,
                                a.client.world->still_bands > bands ? " room band" : "",
                                a.client.world->still_redraws > redraws ? " room drawn" : "",
                                a.client.world->still_moves > moves ? " room moved" : "",
                                carpet && !a.client.gpu->material.pending ? " carpet in" : ""));
  }
  if (std::getenv("PEL_BENCH_OPENING")) {
    for (std::size_t i = 0; i < frames.size(); ++i)
      std::printf("  opening frame at %.2f s: %.1f ms%s\n", frames[i].first, frames[i].second, notes[i].c_str());
  }
  std::vector<double> later;
  double worst_at = 0, worst = 0;
  for (auto [at, ms] : frames) {
    if (at < 1.0) continue;
    later.push_back(ms);
    if (ms > worst) worst = ms, worst_at = at;
  }
  double mid = median(later);
  std::size_t over = static_cast<std::size_t>(std::count_if(later.begin(), later.end(), [&](double ms) { return ms > 2 * mid; }));
  std::printf("opening of a match, 1 s to 8 s after its first frame: median %.1f ms, max %.1f ms at %.1f s, max/median "
              "%.2f (target 2), %zu of %zu frames above twice the median\n",
              mid, worst, worst_at, worst / std::max(mid, 1e-9), over, later.size());
}

// The process's own resident memory now, and its peak since the last
// reset_peak (the whole peak less the libraries' file pages now).
struct OwnMemory {
  double now = 0;
  double peak = 0;
};
OwnMemory own_memory() {
  std::optional<capture::ResidentSplit> split = capture::resident_split();
  std::optional<double> peak = capture::peak_resident_mb();
  if (!split || !peak) return {};
  return {split->own_mb, *peak - split->library_files_mb};
}
// The kernel's peak (VmHWM) starts again from the resident memory now.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Zooming in from the field view to the closest one, once as a wheel turned
// a line a frame and once as one jump of the target, each after the carpet
// has given its finer levels back: the worst frame against the median of
// the field view's frames just before, and when the finer carpet came in;
// the process's own memory before, its peak in the zoom and once the finer
// carpet has gone again.
void measure_zoom_in(app::App& a, std::uint64_t& frame) {
  render::Camera& cam = a.client.camera;
  const render::RoadMaterial& m = a.client.gpu->material;
  auto timed = [&] {
    send_waves(a, frame++);
    auto t0 = std::chrono::steady_clock::now();
    a.run_frame();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  for (const char* way : {"wheel, a line a frame", "one jump", "one jump to the table's side edge, over the rug"}) {
    auto [fit_zoom, fit_pan] = cam.fit_field();
    cam.zoom_target = fit_zoom;
    cam.pan_target = fit_pan;
    std::vector<double> field;
    for (int i = 0; i < 900 && (field.size() < 60 || m.carpet_level < 2); ++i) {
      double ms = timed();
      if (m.carpet_level >= 2) field.push_back(ms);
    }
    field.erase(field.begin(), field.end() - std::min<std::ptrdiff_t>(60, std::ssize(field)));
    const OwnMemory before_zoom = own_memory();
    reset_peak();
    std::uint32_t level0 = m.carpet_level;
    if (way[0] == 'o') cam.zoom_target = render::Camera::MAX_ZOOM;
    if (std::string_view(way).ends_with("rug")) cam.pan_target[0] = data::room_layout().table_half_extents()[0];
    // Frames that draw the still room whole apart, the rest show what the
    // carpet and the bands cost; the frames that make a finer carpet's
    // texture are listed with their time.
    double worst = 0, worst_still = 0;
    int worst_at = 0, in_at = -1, filling = 0, room_drawn = 0, band_frames = 0;
    std::string made;
    std::vector<double> zoom;
    for (int i = 0; i < 90; ++i) {
      if (way[0] == 'w' && cam.zoom_target < render::Camera::MAX_ZOOM)
        a.push_command(app::SimCommand::PanZoom{{0, 0}, {0, 0}, std::exp(0.16f)}, data::OrderSource::System);
      std::uint32_t before = m.carpet_level;
      const render::Handle next_before = m.carpet_next.texture;
      std::uint64_t redraws = a.client.world->still_redraws, uploaded = a.client.gpu->device().counters.uploaded_bytes,
                    bands = a.client.world->still_bands;
      const bool detail = std::getenv("PEL_BENCH_OPENING") != nullptr;
      DriverCpu d0 = detail ? driver_cpu() : DriverCpu{};
      const auto textures0 = static_cast<double>(a.client.gpu->gl()->texture_bytes());
      const long faults0 = main_thread_faults();
      const double main0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
      double ms = timed();
      const double main_ms = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - main0;
      const long faults = main_thread_faults() - faults0;
      DriverCpu d1 = detail ? driver_cpu() : DriverCpu{};
      if (detail)
        std::printf("  zoom frame %d: %.1f ms (main %.1f with %ld page faults, GL thread %.1f, rasteriser %.1f), zoom "
                    "%.2f, carpet level %u%s, textures %+.2f MB, %llu bytes uploaded%s%s\n",
                    i, ms, main_ms, faults, d1.gl_thread - d0.gl_thread, d1.raster - d0.raster, cam.zoom, m.carpet_level,
                    m.carpet_next.texture ? " (finer filling)" : "",
                    (static_cast<double>(a.client.gpu->gl()->texture_bytes()) - textures0) / 1048576.0,
                    static_cast<unsigned long long>(a.client.gpu->device().counters.uploaded_bytes - uploaded),
                    a.client.world->still_bands > bands ? ", room band" : "",
                    a.client.world->still_redraws > redraws ? ", room drawn" : "");
      zoom.push_back(ms);
      if (ms > worst) worst = ms, worst_at = i;
      const bool banded = a.client.world->still_bands > bands;
      band_frames += banded;
      if (a.client.world->still_redraws > redraws && !banded)
        ++room_drawn;
      else
        worst_still = std::max(worst_still, ms);
      if (m.carpet_next.texture && m.carpet_next.texture != next_before)
        made += fmt::format("{}{} ({:.1f} ms)", made.empty() ? "" : ", ", i, ms);
      if (m.carpet_level < before) in_at = i;
      if (m.carpet_next.texture) ++filling;
    }
    const OwnMemory zoomed = own_memory();
    double mid = median(field);
    std::printf("zoom in from the field view (%s): carpet from level %u to %u (in at frame %d, %d frames filling); "
                "field median %.1f ms, zoom median %.1f ms, worst %.1f ms at frame %d, worst/field median %.2f (target 2); "
                "%d frames drew the room whole, the worst of the others %.1f ms (%.2f); %d drew a band of it; a finer "
                "carpet made at frame %s\n",
                way, level0, m.carpet_level, in_at, filling, mid, median(zoom), worst, worst_at,
                worst / std::max(mid, 1e-9), room_drawn, worst_still, worst_still / std::max(mid, 1e-9), band_frames,
                made.empty() ? "none" : made.c_str());
    std::printf("  own memory: %.1f MB in the field view before, peak %.1f MB in the zoom (%+.1f), %.1f MB after it\n",
                before_zoom.now, zoomed.peak, zoomed.peak - before_zoom.now, zoomed.now);
  }
  auto [fit_zoom, fit_pan] = cam.fit_field();
  cam.zoom_target = fit_zoom;
  cam.pan_target = fit_pan;
  // Back in the field view until the finer carpet goes: the game's own
  // memory in the frame before and in the one that lets it go.
  double before_drop = 0;
  for (int i = 0; i < 900 && m.carpet_level < 2; ++i) {
    if (a.client.gpu->frames_presented - m.carpet_coarse_since + 2 >= 300) before_drop = own_memory().now;
    timed();
  }
  std::printf("  own memory as the finer carpet goes: %.1f MB the frame before, %.1f MB after (carpet level %u)\n",
              before_drop, own_memory().now, m.carpet_level);
}

// PEL_BENCH_SHOTS=DIR: pictures of the busy battle as the game frames it
// (battle.png), zoomed in on the middle of the table (close.png) and at the
// closest zoom over the table's side edge, where the rug shows through the
// carpet's finest level (edge.png), to compare a change to the models or the
// renderer by eye.
void take_pictures(app::App& a, std::uint64_t& frame, const fs::path& dir) {
  auto shot = [&](const char* name) {
    a.scripted.bus.bus_requests = {capture::ScreenshotRequest{(dir / name).string()}};
    send_waves(a, frame++);
    a.run_frame();
  };
  shot("battle.png");
  a.push_command(app::SimCommand::PanZoom{{0, 0}, {0, 0}, 1.6f}, data::OrderSource::System);
  for (int i = 0; i < 60; ++i) {
    send_waves(a, frame++);
    a.run_frame();
  }
  shot("close.png");
  a.push_command(app::SimCommand::PanZoom{{0, 0}, {0, 0}, 1 / 1.6f}, data::OrderSource::System);
  for (int i = 0; i < 60; ++i) {
    send_waves(a, frame++);
    a.run_frame();
  }
  render::Camera& cam = a.client.camera;
  const auto [fit_zoom, fit_pan] = cam.fit_field();
  cam.zoom_target = render::Camera::MAX_ZOOM;
  cam.pan_target = {data::room_layout().table_half_extents()[0], fit_pan[1]};
  // Settled, with the finer carpet in and the still room drawn again over it.
  for (int i = 0; i < 240; ++i) {
    send_waves(a, frame++);
    a.run_frame();
  }
  shot("edge.png");
  cam.zoom_target = fit_zoom;
  cam.pan_target = fit_pan;
  for (int i = 0; i < 60; ++i) {
    send_waves(a, frame++);
    a.run_frame();
  }
}


// PEL_BENCH_MESHES=1: the battle's triangles by model, as the last frame
// composed it (the moving room layer, the field view's camera): which
// meshes carry the triangles Mesa's GL thread sets up.
class TallySink final : public scene::MeshSink {
 public:
  std::map<const scene::MeshBuffers*, std::string> names;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> by_model;  // triangles, instances
  void draw_mesh(const scene::MeshRef& mesh, std::span<const scene::MeshInstance> instances, std::uint64_t) override {
    auto it = names.find(mesh.buffers);
    auto& t = by_model[it == names.end() ? "other (room, pads, drops)" : it->second];
    t.first += std::uint64_t{mesh.index_count / 3} * instances.size();
    t.second += instances.size();
  }
  void name(const scene::SceneModel& m, const std::string& n) {
    for (const auto& p : m.parts) names[p.buffers.get()] = n;
  }
};

void print_mesh_tally(app::App& a) {
  scene::Scene& s = *a.client.scene;
  TallySink sink;
  const char* units[] = {"car", "trooper", "tank", "plane", "sniper", "antiair", "guard", "helicopter"};
  for (std::size_t side = 0; side < 2; ++side)
    for (std::size_t i = 0; i < 8; ++i) {
      sink.name(s.unit_sets[side][i], std::string(units[i]) + " (full)");
      sink.name(s.unit_lod_sets[side][i], std::string(units[i]) + " (far)");
    }
  for (std::size_t i = 0; i < s.guard_models.size(); ++i) {
    sink.name(s.guard_models[i], "guard branch " + std::to_string(i + 1) + " (full)");
    sink.name(s.guard_lod_models[i], "guard branch " + std::to_string(i + 1) + " (far)");
  }
  for (std::size_t i = 0; i < s.tower_models.size(); ++i) {
    sink.name(s.tower_models[i], "tower " + std::to_string(i) + " (full)");
    sink.name(s.tower_lod_models[i], "tower " + std::to_string(i) + " (far)");
  }
  for (const auto& m : s.branch_models) sink.name(m, "branch add-ons");
  for (std::size_t i = 0; i < s.projectile_models.size(); ++i)
    sink.name(s.projectile_models[i], i == 0 ? "projectile 0, ink drops" : "projectile " + std::to_string(i));
  for (const auto& m : s.gate_models) sink.name(m, "gates");
  for (std::size_t i = 0; i < s.toy_models.size(); ++i) sink.name(s.toy_models[i], "toy " + std::to_string(i));
  sink.name(s.owner_flag, "owner flags (full)");
  sink.name(s.owner_flag_lod, "owner flags (far)");
  sink.name(s.pellet_lod, "projectile 0, ink drops (far)");
  sink.name(s.clock_hands, "clock hands");
  scene::CameraView volume(a.client.camera);
  scene::RenderFlags flags = scene::render_flags(*a.client.gpu);
  flags.room_layer = scene::RoomLayer::Moving;
  scene::compose_battle(s, sink, volume, *a.match.views.view, flags);
  std::uint64_t all = 0;
  for (const auto& [name, t] : sink.by_model) all += t.first;
  std::printf("the battle's triangles by model (%s view, %llu in all, children and cat %llu more):\n",
              scene::far_view(s, volume) ? "far" : "full", static_cast<unsigned long long>(all),
              static_cast<unsigned long long>(s.figure_triangles));
  for (const auto& [name, t] : sink.by_model)
    std::printf("  %-28s %6llu triangles, %4llu instances\n", name.c_str(), static_cast<unsigned long long>(t.first),
                static_cast<unsigned long long>(t.second));
}

void BM_BusyBattleFrame(benchmark::State& state) {
  fs::path dir = scratch("pel-bench-game-frame");
  app::set_settings_dir(dir);
  // PEL_BENCH_QUALITY=low|medium|high measures a quality setting instead of auto.
  if (const char* q = std::getenv("PEL_BENCH_QUALITY")) {
    std::ofstream(dir / "settings.json") << "{\"quality\":\"" << q << "\"}";
  }
  // The branch gate's world: deep coin reserves and no computer commander,
  // so the waves decide the load; its script does not run (its captures
  // would fall among the frames timed). The room at noon whatever the hour.
  setenv("PEL_BUSTEST", "branches-world", 1);
  setenv("PEL_ROOM_TIME", "day", 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_Window* window = SDL_CreateWindow("pelmark-bench", 0, 0, 540, 960, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  std::string error;
  std::unique_ptr<render::GpuContext> gpu = render::GpuContext::create(window, error);
  if (!gpu) {
    state.SkipWithError(error.c_str());
    return;
  }
  {
    std::unique_ptr<app::App> a = app::bring_up(std::move(gpu), 540, 960, 1.0);
    a->scripted.gate_script.reset();
    render::GlDevice* gl = a->client.gpu->gl();
    if (!gl) {
      state.SkipWithError("no GL device");
      return;
    }
    a->push_command(app::SimCommand::StartMatch{9}, data::OrderSource::System);
    std::uint64_t frame = 0;
    measure_opening(*a, frame);
    measure_zoom_in(*a, frame);
    // Until the battle is busy: waves on the road.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < until) {
      send_waves(*a, frame++);
      a->run_frame();
      if (a->match.views.view && a->match.views.view->units.size() >= 100) break;
    }
    PassCost pass_before = full_screen_pass(a->client.gpu->device(), *gl);
    a->process.frame_stats = capture::FrameStats((dir / "perf.json").string());
    a->process.clock = std::max(a->process.clock, capture::FRAME_STATS_WARMUP);
    std::uint64_t units = 0;
    gl->time_driver = true;
    const std::uint64_t binds0 = gl->buffer_binds, programs0 = gl->program_binds;
    StretchClock clock;
    double all0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    std::map<std::string, double> threads0 = cpu_ms_by_thread();
    std::uint64_t frames = 0;
    for (auto _ : state) {
      send_waves(*a, frame++);
      a->run_frame();
      ++frames;
      units = std::max<std::uint64_t>(units, a->match.views.view ? a->match.views.view->units.size() : 0);
    }
    Stretch busy = clock.per_frame(frames);
    gl->time_driver = false;
    double n = static_cast<double>(std::max<std::uint64_t>(frames, 1));
    double all_ms = (cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - all0) / n;
    double driver_ms = gl->driver_cpu_ms / n;
    std::map<std::string, double> threads1 = cpu_ms_by_thread();
    PassCost pass_after = full_screen_pass(a->client.gpu->device(), *gl);
    PassCost pass{(pass_before.wall_ms + pass_after.wall_ms) / 2, (pass_before.raster_ms + pass_after.raster_ms) / 2};
    double fps = 1000.0 / busy.wall_ms;
    std::string stages;
    for (const auto& [name, samples] : a->process.frame_stats.stages()) {
      double sum = std::accumulate(samples.begin(), samples.end(), 0.0);
      double mean = samples.empty() ? 0 : sum / static_cast<double>(samples.size());
      stages += " " + name + "=" + std::to_string(mean).substr(0, 5);
      state.counters[name] = mean;
    }
    std::printf("one full-screen textured pass at 540x960 on this device: %.2f ms wall, %.2f ms rasteriser CPU "
                "(before the battle %.2f / %.2f, after %.2f / %.2f)\n",
                pass.wall_ms, pass.raster_ms, pass_before.wall_ms, pass_before.raster_ms, pass_after.wall_ms,
                pass_after.raster_ms);
    std::printf("busy battle frame = %.1f passes of wall time (target 8, aim 6), %.1f passes of rasteriser CPU\n",
                busy.wall_ms / pass.wall_ms, busy.raster_ms / pass.raster_ms);
    std::printf("busy battle at 540x960: %.1f ms a frame, %.1f fps; rasteriser CPU %.2f ms, Mesa's GL thread %.2f ms "
                "(target 4), main-thread CPU %.2f ms a frame (target 3); up to %llu units, %llu instances, %llu "
                "triangles, %llu draw calls (peaks)\nwall ms per stage:%s\n",
                busy.wall_ms, fps, busy.raster_ms, busy.gl_ms, busy.main_ms, static_cast<unsigned long long>(units),
                static_cast<unsigned long long>(a->process.frame_stats.peak().instances),
                static_cast<unsigned long long>(a->process.frame_stats.peak().triangles),
                static_cast<unsigned long long>(a->process.frame_stats.peak().draw_calls), stages.c_str());
    std::printf("of the main thread's CPU: %.2f ms a frame inside draws and copies, %.2f ms the rest (the game, GL "
                "state, uploads)\n",
                driver_ms, busy.main_ms - driver_ms);
    std::printf("vertex and index buffers pointed anew: %.1f a frame, programs bound: %.1f a frame\n",
                static_cast<double>(gl->buffer_binds - binds0) / n, static_cast<double>(gl->program_binds - programs0) / n);
    state.counters["buffer_binds"] = static_cast<double>(gl->buffer_binds - binds0) / n;
    std::printf("CPU of all the process's threads: %.2f ms a frame; by thread name:", all_ms);
    for (const auto& [name, ms] : threads1) {
      double per_frame = (ms - threads0[name]) / n;
      if (per_frame >= 0.05) std::printf(" %s=%.2f", name.c_str(), per_frame);
    }
    std::printf("\nstill room drawn %llu times in all\n", static_cast<unsigned long long>(a->client.world->still_redraws));
    if (std::optional<capture::ResidentSplit> split = capture::resident_split()) {
      std::printf("resident memory of this process: the libraries' and driver's file pages %.1f MB, the rest %.1f MB; "
                  "peak of all %.1f MB\n",
                  split->library_files_mb, split->own_mb, capture::peak_resident_mb().value_or(0));
      state.counters["own_mb"] = split->own_mb;
      // The rest is mostly the heap: what is allocated (the driver's textures
      // and buffers among it, in a software driver), and what glibc holds
      // freed; a trim shows how much of that is resident.
      struct mallinfo2 heap = mallinfo2();
      double textures = static_cast<double>(a->client.gpu->gl()->texture_bytes()) / 1048576.0;
      malloc_trim(0);
      std::optional<capture::ResidentSplit> trimmed = capture::resident_split();
      std::printf("of the rest: allocated %.1f MB (textures on the device %.1f MB), held free by the allocator %.1f MB, "
                  "of which resident %.1f MB\n",
                  static_cast<double>(heap.uordblks + heap.hblkhd) / 1048576.0, textures,
                  static_cast<double>(heap.fordblks) / 1048576.0, trimmed ? split->own_mb - trimmed->own_mb : 0.0);
    }
    state.counters["fps"] = fps;
    state.counters["frame_passes"] = busy.wall_ms / pass.wall_ms;
    state.counters["raster_passes"] = busy.raster_ms / pass.raster_ms;
    state.counters["gl_thread_ms"] = busy.gl_ms;
    state.counters["cpu_ms"] = busy.main_ms;
    state.counters["units"] = static_cast<double>(units);
    state.counters["driver_cpu_ms"] = driver_ms;
    if (std::getenv("PEL_BENCH_MESHES") && a->match.views.view) print_mesh_tally(*a);
    if (!std::getenv("PEL_BENCH_NO_PARTS")) measure_parts(*a, frame, pass);
    measure_mesh_binding(*a, frame);
    measure_flushes(*a, frame, pass);
    if (const char* shots = std::getenv("PEL_BENCH_SHOTS")) take_pictures(*a, frame, shots);
    measure_captures(*a, dir, frame, state);
    a->return_to_menu();
  }
  SDL_DestroyWindow(window);
  SDL_Quit();
  unsetenv("PEL_BUSTEST");
  unsetenv("PEL_ROOM_TIME");
  fs::remove_all(dir);
}
BENCHMARK(BM_BusyBattleFrame)->Unit(benchmark::kMillisecond)->Iterations(std::getenv("PEL_BENCH_FRAMES") ? std::atoi(std::getenv("PEL_BENCH_FRAMES")) : 600);

}  // namespace
