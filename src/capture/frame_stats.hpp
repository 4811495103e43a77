#pragma once
// Frame statistics for performance runs: per-stage times and frame
// intervals, written as a JSON report with means and percentiles when the
// program ends. Recording is on only when PEL_PERF_OUT names the report's
// path; otherwise every call returns after one check.
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pel::capture {

// One frame's drawing, from the renderers.
struct RenderCounters {
  std::uint64_t draw_calls = 0;
  std::uint64_t instances = 0;
  std::uint64_t triangles = 0;
  std::uint64_t uploaded_bytes = 0;
  friend bool operator==(const RenderCounters&, const RenderCounters&) = default;
};

// What the report says of a run; the JSON text is built from it.
struct StageFigures {
  std::optional<float> mean;
  std::optional<float> p95;
  std::optional<float> p99;
};

class FrameStats {
 public:
  using Clock = std::chrono::steady_clock;

  // Recording when `path` is given.
  explicit FrameStats(std::optional<std::string> path);
  // From PEL_PERF_OUT (an empty value counts as set).
  static FrameStats from_env();
  FrameStats(FrameStats&&) = default;
  FrameStats& operator=(FrameStats&&) = default;
  // Writes the report once more on the way out, when frames came after the
  // last one written (not after a quit's report: the memory figures are the
  // running game's, not those of a program taking itself apart).
  ~FrameStats();

  bool recording() const { return path_.has_value(); }

  // The frame starts now: the first mark measures from here.
  void start_frame(Clock::time_point now = Clock::now());
  // Adds the time since the previous mark to the stage.
  void mark(std::string_view stage, Clock::time_point now = Clock::now());
  // One frame interval (seconds), with the live units of the current view;
  // only once the App clock is past the warm-up, and never 0 or infinite.
  void record_frame(float app_clock, float dt, std::uint64_t live_units);
  // After the world pass: the render peak and the scene's effect counts.
  void record_render(const RenderCounters& counters, std::uint64_t ink_drops, std::uint64_t debris,
                     std::uint64_t other);

  // The first presented frame: the time since the process started is kept
  // for the report (later calls change nothing).
  void record_first_present();
  std::optional<double> first_frame_ms() const { return first_frame_ms_; }

  // The report document (keys sorted, two-space indentation); empty when
  // nothing was recorded.
  std::optional<std::string> report_text() const;
  // Writes the report to the path (creating its folders) and logs the
  // summary line; failures to write are skipped silently.
  void write_report() const;

  const std::vector<float>& frame_ms() const { return frame_ms_; }
  const std::map<std::string, std::vector<float>, std::less<>>& stages() const { return stages_; }
  std::uint64_t max_live_units() const { return max_live_units_; }
  const RenderCounters& peak() const { return peak_; }

 private:
  std::vector<float> frame_ms_;
  std::optional<std::string> path_;
  Clock::time_point last_mark_ = Clock::now();
  std::uint64_t max_live_units_ = 0;
  RenderCounters peak_;
  std::uint64_t ink_drops_ = 0;
  std::uint64_t debris_ = 0;
  std::uint64_t other_ = 0;
  std::map<std::string, std::vector<float>, std::less<>> stages_;
  std::optional<double> first_frame_ms_;
  // Page faults up to the first present: the whole process's, and the
  // presenting thread's own.
  long first_frame_faults_ = 0;
  long first_frame_thread_faults_ = 0;
  bool first_present_seen_ = false;
  // Frames recorded when the report was last written.
  mutable std::optional<std::size_t> written_frames_;
};

// Milliseconds since this process started (from the kernel's record of its
// start); none where that cannot be read.
std::optional<double> process_age_ms();
// The largest resident set of this process so far, in MiB; none where it
// cannot be read.
std::optional<double> peak_resident_mb();
// The resident set of this process now, in MiB.
std::optional<double> resident_mb();

// The resident set split in two: the clean file pages of shared libraries
// and of the driver (libLLVM, the GL driver; shared with every process that
// maps them, and dropped and read again by the kernel at will), and the rest,
// which is the game's own: anonymous memory, what libraries allocate, written
// pages of their data, and the executable with its embedded files.
struct ResidentSplit {
  double library_files_mb = 0;
  double own_mb = 0;
  // Of own: the executable's pages (its code, its data and the embedded files).
  double executable_mb = 0;
};
// From the text of /proc/<pid>/smaps; `exe` is the executable's path, whose
// pages count as the game's own.
ResidentSplit resident_split_from(std::string_view smaps, std::string_view exe);
// Of this process now; none where /proc cannot be read.
std::optional<ResidentSplit> resident_split();

// Frame intervals are sampled only once the App clock has reached this.
constexpr float FRAME_STATS_WARMUP = 2.0F;

// The sorted samples' value at floor((n - 1) * k / 100).
float percentile(const std::vector<float>& sorted, std::size_t k);
// Per stage, in name order: mean, p95, p99 (none where not finite).
std::map<std::string, StageFigures> stage_summary(const std::map<std::string, std::vector<float>, std::less<>>& stages);

}  // namespace pel::capture
