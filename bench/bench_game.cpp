// The whole game at 540 x 960 on llvmpipe with two rasteriser threads:
//  - BM_GameStart starts the real program with a match and reads its
//    performance report: time from the process's start to its first
//    presented frame, and its peak resident memory.
//  - BM_BusyBattleFrame runs the client in this process on an offscreen
//    window with a busy battle (squads of every kind sent by both sides) and
//    times whole frames: frames per second, and the CPU part of a frame (the
//    main thread's own CPU time; as in the game, Mesa's GL thread and the
//    rasteriser threads do llvmpipe's work beside it, and the main thread
//    waits for them where a pass reads what the last one drew). The CPU of
//    all the process's threads is printed beside it.
#include <benchmark/benchmark.h>
#include <stdlib.h>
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
#include "capture/frame_capture.hpp"
#include "capture/frame_stats.hpp"
#include "render/gl_device.hpp"
#include "render/gpu_context.hpp"
#include "render/world_target.hpp"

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
// thread, Mesa's GL thread, the rasteriser threads, the simulation.
std::map<std::string, double> cpu_ms_by_thread() {
  std::map<std::string, double> out;
  const double tick_ms = 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::size_t open = stat.find('('), close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::string name = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 2));
    std::string field;
    double user = 0, system = 0;
    // After the name: state, then utime and stime as the 12th and 13th fields.
    for (int i = 0; i < 13 && rest >> field; ++i) {
      if (i == 11) user = std::strtod(field.c_str(), nullptr);
      if (i == 12) system = std::strtod(field.c_str(), nullptr);
    }
    out[name] += (user + system) * tick_ms;
  }
  return out;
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
  double resident = 0;
  double peak = 0;
  for (auto _ : state) {
    std::string perf = (dir / "perf.json").string();
    fs::remove(perf);
    std::string command = "cd '" + dir.string() + "' && env PEL_LOG=warn PEL_SETTINGS_DIR='" + dir.string() +
                          "' PEL_MATCH=1 PEL_DEMO=1 PEL_EXIT_AFTER=4 PEL_PERF_OUT='" + perf + "' '" + game_path() +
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
    resident = std::max(resident, report["resident_mb"].get<double>());
    peak = std::max(peak, report["peak_resident_mb"].get<double>());
  }
  double mean = std::accumulate(first.begin(), first.end(), 0.0) / static_cast<double>(first.size());
  double best = *std::min_element(first.begin(), first.end());
  std::printf("process start to first presented frame: mean %.0f ms, best %.0f ms (target 500)\n", mean, best);
  std::printf("resident memory of the game 4 s into a match: %.1f MB (target 150), peak %.1f MB\n", resident, peak);
  state.counters["first_frame_ms"] = mean;
  state.counters["resident_mb"] = resident;
  fs::remove_all(dir);
}
BENCHMARK(BM_GameStart)->Unit(benchmark::kMillisecond)->Iterations(3);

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

void BM_BusyBattleFrame(benchmark::State& state) {
  fs::path dir = scratch("pel-bench-game-frame");
  app::set_settings_dir(dir);
  // PEL_BENCH_QUALITY=low|medium|high measures a quality setting instead of auto.
  if (const char* q = std::getenv("PEL_BENCH_QUALITY")) {
    std::ofstream(dir / "settings.json") << "{\"quality\":\"" << q << "\"}";
  }
  // Deep coin reserves and no computer commander: the waves decide the load.
  // The room at noon whatever the hour of the run.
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
    a->push_command(app::SimCommand::StartMatch{9}, data::OrderSource::System);
    // Until the battle is busy: the countdown, then waves on the road.
    std::uint64_t frame = 0;
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    while (std::chrono::steady_clock::now() < until) {
      send_waves(*a, frame++);
      a->run_frame();
      if (a->match.views.view && a->match.views.view->units.size() >= 60) break;
    }
    a->process.frame_stats = capture::FrameStats((dir / "perf.json").string());
    a->process.clock = std::max(a->process.clock, capture::FRAME_STATS_WARMUP);
    std::uint64_t units = 0;
    render::GlDevice* gl = a->client.gpu->gl();
    if (gl) gl->time_driver = true;
    auto t0 = std::chrono::steady_clock::now();
    double cpu0 = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    double all0 = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    std::map<std::string, double> threads0 = cpu_ms_by_thread();
    std::uint64_t frames = 0;
    for (auto _ : state) {
      send_waves(*a, frame++);
      a->run_frame();
      ++frames;
      units = std::max<std::uint64_t>(units, a->match.views.view ? a->match.views.view->units.size() : 0);
    }
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    double fps = static_cast<double>(frames) / seconds;
    double main_ms = (cpu_ms(CLOCK_THREAD_CPUTIME_ID) - cpu0) / static_cast<double>(std::max<std::uint64_t>(frames, 1));
    double all_ms = (cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - all0) / static_cast<double>(std::max<std::uint64_t>(frames, 1));
    double driver_ms = gl ? gl->driver_cpu_ms / static_cast<double>(std::max<std::uint64_t>(frames, 1)) : 0.0;
    std::string stages;
    for (const auto& [name, samples] : a->process.frame_stats.stages()) {
      double sum = std::accumulate(samples.begin(), samples.end(), 0.0);
      double mean = samples.empty() ? 0 : sum / static_cast<double>(samples.size());
      stages += " " + name + "=" + std::to_string(mean).substr(0, 5);
      state.counters[name] = mean;
    }
    std::printf("busy battle at 540x960: %.1f fps (target 60), main-thread CPU %.2f ms a frame (target 3), "
                "up to %llu units, %llu instances, %llu triangles, %llu draw calls (peaks)\nwall ms per stage:%s\n",
                fps, main_ms, static_cast<unsigned long long>(units),
                static_cast<unsigned long long>(a->process.frame_stats.peak().instances),
                static_cast<unsigned long long>(a->process.frame_stats.peak().triangles),
                static_cast<unsigned long long>(a->process.frame_stats.peak().draw_calls), stages.c_str());
    std::printf("of the main thread's CPU: %.2f ms a frame inside draws and copies (where llvmpipe shades vertices "
                "and bins triangles when GL runs on this thread), %.2f ms the rest (the game, GL state, uploads)\n",
                driver_ms, main_ms - driver_ms);
    std::printf("CPU of all the process's threads: %.2f ms a frame (GL thread, rasteriser threads, simulation)\n",
                all_ms);
    state.counters["all_threads_cpu_ms"] = all_ms;
    std::string by_thread;
    for (const auto& [name, ms] : cpu_ms_by_thread()) {
      double per_frame = (ms - threads0[name]) / static_cast<double>(std::max<std::uint64_t>(frames, 1));
      if (per_frame >= 0.05) by_thread += fmt::format(" {}={:.2f}", name, per_frame);
    }
    std::printf("of which, ms a frame by thread name:%s\n", by_thread.c_str());
    state.counters["driver_cpu_ms"] = driver_ms;
    std::printf("still room drawn %llu times in all\n", static_cast<unsigned long long>(a->client.world->still_redraws));
    if (std::optional<double> rss = capture::peak_resident_mb()) {
      std::printf("peak resident memory of this process: %.1f MB\n", *rss);
      state.counters["resident_mb"] = *rss;
    }
    measure_captures(*a, dir, frame, state);
    state.counters["fps"] = fps;
    state.counters["cpu_ms"] = main_ms;
    state.counters["units"] = static_cast<double>(units);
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
