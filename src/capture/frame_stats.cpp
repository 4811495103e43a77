/*
 * Records how long each frame and each named stage of a frame takes, plus render peaks, memory
 * figures read from /proc and page faults up to the first presented frame, then turns them into a
 * pretty-printed JSON report. A run calls start_frame and then a series of mark calls during each
 * frame, record_frame once per frame and record_render after the world pass. record_first_present
 * is called once, at the first present. The report is built from these members by report_text, and
 * write_report stores it. The destructor writes it again only if frames arrived since the last
 * write. Everything except record_render does nothing when no report path was given.
 */
#include "capture/frame_stats.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "base/env.hpp"
#include "base/log.hpp"

namespace pel::capture {

namespace {

constexpr std::string_view BUILD_TEXT = "V0.16.15 0D0795DF+";
constexpr std::string_view METHOD_TEXT =
    "Интервалы реальных кадров после 2 с прогрева. Устройство и сценарий указаны в отчёте прогона; съёмка "
    "кадров включена.";

// JSON has no NaN or infinity, so such values are stored as null instead.
nlohmann::json finite_or_null(double v) { return std::isfinite(v) ? nlohmann::json(v) : nlohmann::json(nullptr); }

std::vector<float> sorted_copy(const std::vector<float>& samples) {
  std::vector<float> s = samples;
  // The total order of f32: NaNs sort to the ends by sign, -0 before +0.
  std::sort(s.begin(), s.end(), [](float a, float b) {
    // Maps a float to an integer that sorts in the same order. Positive bit patterns stay as they
    // are. For negative ones, the arithmetic shift gives 0xFFFFFFFF, shifted again to 0x7FFFFFFF,
    // which flips every bit except the sign, so a larger magnitude sorts lower: -2.0 (0xC0000000)
    // becomes 0xBFFFFFFF, which is below -1.0's 0xC07FFFFF.
    auto key = [](float f) {
      std::int32_t bits;
      std::memcpy(&bits, &f, sizeof bits);
      return bits ^ static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 31) >> 1);
    };
    return key(a) < key(b);
  });
  return s;
}

std::optional<float> finite(float v) { return std::isfinite(v) ? std::optional<float>(v) : std::nullopt; }

nlohmann::json optional_json(const std::optional<float>& v) {
  return v ? nlohmann::json(static_cast<double>(*v)) : nlohmann::json(nullptr);
}

nlohmann::json render_counters_json(const RenderCounters& c) {
  return {{"draw_calls", c.draw_calls},
          {"instances", c.instances},
          {"triangles", c.triangles},
          {"uploaded_bytes", c.uploaded_bytes}};
}

}  // namespace

float percentile(const std::vector<float>& sorted, std::size_t k) {
  if (sorted.empty()) return std::numeric_limits<float>::quiet_NaN();
  // Integer division floors the index. For n = 20 and k = 95 it is 19 * 95 / 100 = 18, and one
  // sample always gives index 0.
  return sorted[(sorted.size() - 1) * k / 100];
}

std::map<std::string, StageFigures> stage_summary(
    const std::map<std::string, std::vector<float>, std::less<>>& stages) {
  std::map<std::string, StageFigures> out;
  for (const auto& [name, samples] : stages) {
    std::vector<float> s = sorted_copy(samples);
    StageFigures f;
    if (!s.empty()) {
      float sum = 0;
      // The sum is taken in float, so a very long run can lose precision. finite() then turns an
      // overflowed mean into none.
      for (float v : s) sum += v;
      f.mean = finite(sum / static_cast<float>(s.size()));
      f.p95 = finite(percentile(s, 95));
      f.p99 = finite(percentile(s, 99));
    }
    // A stage that has no samples still appears in the output, with all three figures as none.
    out.emplace(name, f);
  }
  return out;
}

FrameStats::FrameStats(std::optional<std::string> path) : path_(std::move(path)) {}

FrameStats FrameStats::from_env() { return FrameStats(base::env("PEL_PERF_OUT")); }

FrameStats::~FrameStats() {
  // A moved-from recorder has nothing left to write.
  if (!frame_ms_.empty() && written_frames_ != frame_ms_.size()) write_report();
}

void FrameStats::start_frame(Clock::time_point now) {
  if (path_) last_mark_ = now;
}

void FrameStats::mark(std::string_view stage, Clock::time_point now) {
  if (!path_) return;
  float ms = 0;
  // A time that does not move forward counts as 0 ms, so the value is never negative.
  if (now > last_mark_) {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last_mark_).count();
    // Whole seconds and the remaining nanoseconds are converted separately, so float rounding
    // stays within the fraction. For example, 2,500,000,000 ns gives 2 + 0.5 = 2.5 s, which is
    // 2500 ms.
    float seconds = static_cast<float>(ns / 1'000'000'000) + static_cast<float>(ns % 1'000'000'000) / 1e9F;
    ms = seconds * 1000.0F;
  }
  // The first frame's stages, with the start's steps, at debug level.
  if (!first_present_seen_) base::logger("pelmark::frame_stats")->debug("первый кадр: {} {:.1f} мс", stage, ms);
  // The std::less<> comparator lets find take the string_view directly. A std::string is built
  // only the first time a stage is seen.
  auto it = stages_.find(stage);
  if (it == stages_.end()) it = stages_.emplace(std::string(stage), std::vector<float>{}).first;
  it->second.push_back(ms);
  last_mark_ = now;
}

void FrameStats::record_frame(float app_clock, float dt, std::uint64_t live_units) {
  // The test is written negated so that a NaN clock fails it as well and is not recorded.
  if (!path_ || !(app_clock >= FRAME_STATS_WARMUP)) return;
  if (dt == 0 || dt == std::numeric_limits<float>::infinity()) return;
  max_live_units_ = std::max(max_live_units_, live_units);
  frame_ms_.push_back(dt * 1000.0F);
}

void FrameStats::record_render(const RenderCounters& counters, std::uint64_t ink_drops, std::uint64_t debris,
                               std::uint64_t other) {
  // Kept whether or not timings are recorded.
  if (counters.instances > peak_.instances) peak_ = counters;
  ink_drops_ = std::max(ink_drops_, ink_drops);
  debris_ = std::max(debris_, debris);
  other_ = std::max(other_, other);
}

std::optional<double> process_age_ms() {
  std::ifstream stat("/proc/self/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The command name may hold spaces and parentheses: fields count from the last ')'.
  std::size_t close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  // After the last ')', the first token is field 3, the state. Skipping 19 tokens passes fields 3
  // to 21, so the next read gets field 22.
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  // Field 22, the start time in clock ticks since boot, follows 19 others
  // after the name.
  for (int i = 0; i < 19 && fields >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(fields >> ticks)) return std::nullopt;
  long hz = ::sysconf(_SC_CLK_TCK);
  timespec now{};
  if (hz <= 0 || ::clock_gettime(CLOCK_BOOTTIME, &now) != 0) return std::nullopt;
  double since_boot_ms = static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
  // The result is boot time now minus start ticks in milliseconds. With hz 100, ticks 12345 is
  // 123450 ms after boot; if boot time now is 125000 ms, the process is 1550 ms old.
  return since_boot_ms - static_cast<double>(ticks) * 1000.0 / static_cast<double>(hz);
}

namespace {

// A "Vm...:" line of /proc/self/status in MiB.
std::optional<double> status_mb(std::string_view key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 only tests whether the line starts with key. The kernel gives these
    // values in kB, so "VmHWM: 204800 kB" yields 200 MiB.
    if (line.rfind(key, 0) != 0) continue;
    std::istringstream value(line.substr(key.size()));
    double kib = 0;
    if (value >> kib) return kib / 1024.0;
  }
  return std::nullopt;
}

}  // namespace

std::optional<double> peak_resident_mb() { return status_mb("VmHWM:"); }

std::optional<double> resident_mb() { return status_mb("VmRSS:"); }

ResidentSplit resident_split_from(std::string_view smaps, std::string_view exe) {
  double library_kib = 0;
  double total_kib = 0;
  double executable_kib = 0;
  bool library = false;
  bool executable = false;
  double rss = 0;
  auto field_kib = [](std::string_view line, std::string_view key) -> std::optional<double> {
    if (!line.starts_with(key)) return std::nullopt;
    std::istringstream value{std::string(line.substr(key.size()))};
    double kib = 0;
    if (value >> kib) return kib;
    return std::nullopt;
  };
  std::size_t at = 0;
  while (at < smaps.size()) {
    std::size_t end = smaps.find('\n', at);
    if (end == std::string_view::npos) end = smaps.size();
    std::string_view line = smaps.substr(at, end - at);
    at = end + 1;
    if (line.empty()) continue;
    // A mapping's header starts with its address range, in lower-case hex;
    // its fields start with a capital letter.
    char c = line[0];
    // Only the header line of a mapping can begin with a lowercase hex digit. Field lines such as
    // "Rss:" begin with a capital letter.
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) {
      // Six columns: range, perms, offset, device, inode, then the path.
      std::istringstream head{std::string(line)};
      std::string column, path;
      for (int i = 0; i < 5; ++i) head >> column;
      // getline after skipping whitespace keeps any spaces inside the path. A mapping with no path
      // ends with an empty string and counts as neither a library nor the executable.
      std::getline(head >> std::ws, path);
      executable = path == exe;
      // A library means any absolute path other than the executable, /dev/ devices and /memfd:
      // regions. Bracketed names such as [heap] fall outside this.
      library = path.starts_with('/') && !executable && !path.starts_with("/dev/") && !path.starts_with("/memfd:");
      continue;
    }
    if (auto v = field_kib(line, "Rss:")) {
      rss = *v;
      total_kib += rss;
      // rss is kept for the Anonymous line that follows. So this relies on smaps listing Rss
      // before Anonymous within each mapping.
      if (executable) executable_kib += rss;
    } else if (auto anon = field_kib(line, "Anonymous:")) {
      // Written pages of a library's data are its own copy, not the file's.
      if (library) library_kib += std::max(rss - *anon, 0.0);
    }
  }
  return {library_kib / 1024.0, (total_kib - library_kib) / 1024.0, executable_kib / 1024.0};
}

std::optional<ResidentSplit> resident_split() {
  std::ifstream in("/proc/self/smaps");
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::error_code ec;
  std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
  return resident_split_from(text, exe);
}

void FrameStats::record_first_present() {
  // Only the first call counts, because later calls return here without touching the figures.
  if (first_present_seen_) return;
  first_present_seen_ = true;
  first_frame_ms_ = process_age_ms();
  rusage use{};
  // Minor and major faults are summed. If getrusage fails, the field stays 0. RUSAGE_THREAD
  // measures the thread that makes this call.
  if (::getrusage(RUSAGE_SELF, &use) == 0) first_frame_faults_ = use.ru_minflt + use.ru_majflt;
  if (::getrusage(RUSAGE_THREAD, &use) == 0) first_frame_thread_faults_ = use.ru_minflt + use.ru_majflt;
}

std::optional<std::string> FrameStats::report_text() const {
  // Stage marks alone produce no report, because at least one frame interval is required. That
  // also keeps the division by n below away from zero.
  if (!path_ || frame_ms_.empty()) return std::nullopt;
  std::vector<float> sorted = sorted_copy(frame_ms_);
  double sum = 0;
  for (float v : sorted) sum += v;
  double n = static_cast<double>(sorted.size());
  double mean = sum / n;
  // The figure is frames per second from the mean interval, so a mean of 16 ms gives 62.5.
  double fps = 1000.0 / mean;

  nlohmann::json stages = nlohmann::json::object();
  for (const auto& [name, f] : stage_summary(stages_)) {
    stages[name] = {{"mean", optional_json(f.mean)}, {"p95", optional_json(f.p95)}, {"p99", optional_json(f.p99)}};
  }
  // nlohmann::json stores objects in a std::map, so dump writes every key in sorted order,
  // whatever order the entries are listed in here.
  nlohmann::json report = {
      {"build", BUILD_TEXT},
      {"frames", sorted.size()},
      {"fps_mean", finite_or_null(fps)},
      {"cpu_stages_ms", stages},
      {"frame_ms",
       {{"mean", finite_or_null(mean)},
        {"p50", finite_or_null(percentile(sorted, 50))},
        {"p95", finite_or_null(percentile(sorted, 95))},
        {"p99", finite_or_null(percentile(sorted, 99))}}},
      {"max_live_units", max_live_units_},
      {"mesh_at_peak_instances", render_counters_json(peak_)},
      {"peak_effects", {{"ink_drops", ink_drops_}, {"debris", debris_}, {"other", other_}}},
      {"method", METHOD_TEXT},
      {"first_frame_ms", first_frame_ms_ ? finite_or_null(*first_frame_ms_) : nlohmann::json(nullptr)},
      {"first_frame_page_faults", {{"process", first_frame_faults_}, {"main_thread", first_frame_thread_faults_}}},
  };
  std::optional<double> resident = peak_resident_mb();
  report["peak_resident_mb"] = resident ? finite_or_null(*resident) : nlohmann::json(nullptr);
  std::optional<double> now = resident_mb();
  report["resident_mb"] = now ? finite_or_null(*now) : nlohmann::json(nullptr);
  // The game's own memory and the libraries' file pages. The peak of the
  // game's own is the whole peak less the libraries' pages now: those are
  // read in at start and change little after the first frames.
  if (std::optional<ResidentSplit> split = resident_split()) {
    report["resident_library_files_mb"] = finite_or_null(split->library_files_mb);
    report["resident_own_mb"] = finite_or_null(split->own_mb);
    report["resident_executable_mb"] = finite_or_null(split->executable_mb);
    // This is the peak resident set minus the library file pages now, following the reasoning in
    // the comment above.
    if (resident) report["peak_own_mb"] = finite_or_null(*resident - split->library_files_mb);
  }
  return report.dump(2);
}

void FrameStats::write_report() const {
  std::optional<std::string> text = report_text();
  if (!text) return;
  // The count is stored before the file is opened, so a write that fails still counts as done and
  // the destructor will not retry for the same frames.
  written_frames_ = frame_ms_.size();
  std::filesystem::path path(*path_);
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out << *text;
  }
  std::vector<float> sorted = sorted_copy(frame_ms_);
  double sum = 0;
  for (float v : sorted) sum += v;
  // report_text returned text, so frame_ms_ is not empty and this division has a nonzero count.
  double fps = 1000.0 / (sum / static_cast<double>(sorted.size()));
  base::logger("pelmark::frame_stats")
      ->info("КАДРЫ: средний FPS={:.1f}, p95={:.2f} мс, юнитов до {}", fps, percentile(sorted, 95), max_live_units_);
}

}  // namespace pel::capture
