// Frame statistics and the performance report.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <nlohmann/json.hpp>

#include "capture/frame_stats.hpp"
#include "log_capture.hpp"
#include "scratch_folder.hpp"

namespace pel::capture {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using pel::testing::ScratchFolder;

// Drives the frame recorder through synthetic frames and checks the figures it derives, the JSON
// report it writes, when it rewrites that report, and the resident-memory split parsed from a
// memory map. with_frames turns each millisecond value into seconds and records it at 3 s with one
// live unit, so every sample is past the warm-up cut, and read_json reads the written report back
// from disk. Stage timing, render peaks, the environment switch and the off state each get their
// own test.
FrameStats with_frames(const fs::path& path, std::initializer_list<float> ms) {
  FrameStats stats(path.string());
  for (float v : ms) stats.record_frame(3.0F, v / 1000.0F, 1);
  return stats;
}

nlohmann::json read_json(const fs::path& p) {
  std::ifstream in(p);
  return nlohmann::json::parse(in);
}

TEST(FrameStats, FourFrameExample) {
  ScratchFolder dir;
  // The two missing parent folders show that write_report creates the whole directory chain before
  // writing.
  fs::path out = dir.path() / "deep" / "er" / "perf.json";
  pel::testing::LogCapture log("pelmark::frame_stats");
  {
    FrameStats stats = with_frames(out, {40, 10, 30, 20});
    stats.write_report();
    nlohmann::json r = read_json(out);
    EXPECT_EQ(r["frames"], 4);
    // The mean of 40, 10, 30 and 20 is 25 ms, and fps_mean is 1000 / 25 = 40, taken from the mean
    // frame time; averaging the per-frame rates would give about 52.
    EXPECT_NEAR(r["frame_ms"]["mean"].get<double>(), 25.0, 1e-4);
    EXPECT_NEAR(r["fps_mean"].get<double>(), 40.0, 1e-3);
    // The percentiles agree with picking index floor(q × (n − 1)) from the sorted 10, 20, 30, 40:
    // p50 is index 1, giving 20; p95 is floor(2.85) = 2 and p99 is floor(2.97) = 2, both giving
    // 30.
    EXPECT_NEAR(r["frame_ms"]["p50"].get<double>(), 20.0, 1e-4);
    EXPECT_NEAR(r["frame_ms"]["p95"].get<double>(), 30.0, 1e-4);
    EXPECT_NEAR(r["frame_ms"]["p99"].get<double>(), 30.0, 1e-4);
    EXPECT_EQ(r["build"], "V0.16.15 0D0795DF+");
    // Every frame had one live unit, so the peak is 1; no render was recorded, so the mesh and
    // effect peaks stay 0.
    EXPECT_EQ(r["max_live_units"], 1);
    EXPECT_TRUE(r.contains("method"));
    EXPECT_EQ(r["mesh_at_peak_instances"]["instances"], 0);
    EXPECT_EQ(r["peak_effects"]["debris"], 0);
  }
  // Written by write_report and once more when the recorder goes.
  EXPECT_TRUE(log.has("КАДРЫ: средний FPS=40.0, p95=30.00 мс, юнитов до 1")) << log.text();
}

// The report written at a quit holds the running game's figures: the
// recorder's end, after the program has taken itself apart, leaves it be,
// unless frames came after it.
TEST(FrameStats, EndRewritesOnlyAfterNewFrames) {
  ScratchFolder dir;
  fs::path out = dir.path() / "perf.json";
  auto text_of = [&] {
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };
  for (bool more_frames : {false, true}) {
    {
      FrameStats stats = with_frames(out, {16, 16});
      stats.write_report();
      // Overwrites the report behind the recorder's back, so any later rewrite shows up as lost
      // text.
      std::ofstream(out) << "at quit";
      if (more_frames) stats.record_frame(3.0F, 0.016F, 1);
    }
    // Leaving the block destroys the recorder; the file keeps its text exactly when no frame
    // followed the last write_report.
    EXPECT_EQ(text_of() == "at quit", !more_frames) << more_frames;
  }
}

TEST(FrameStats, OneFrame) {
  ScratchFolder dir;
  FrameStats stats = with_frames(dir.path() / "perf.json", {16});
  stats.write_report();
  nlohmann::json r = read_json(dir.path() / "perf.json");
  for (const char* k : {"p50", "p95", "p99", "mean"}) EXPECT_NEAR(r["frame_ms"][k].get<double>(), 16.0, 1e-4) << k;
  // With one 16 ms sample, every percentile and the mean equal that sample, and 1000 / 16 = 62.5.
  EXPECT_NEAR(r["fps_mean"].get<double>(), 62.5, 1e-3);
}

TEST(FrameStats, ReportKeysAreSortedAndIndented) {
  ScratchFolder dir;
  FrameStats stats = with_frames(dir.path() / "perf.json", {16});
  auto text = stats.report_text();
  ASSERT_TRUE(text);
  // Fourteen characters: the brace, a newline, two spaces of indent and the first key, which is
  // build because keys come out in alphabetical order.
  EXPECT_EQ(text->substr(0, 14), "{\n  \"build\": \"");
  EXPECT_NE(text->back(), '\n');
  EXPECT_LT(text->find("\"cpu_stages_ms\""), text->find("\"fps_mean\""));
}

TEST(FrameStats, SamplesOnlyAfterWarmUpAndFinite) {
  ScratchFolder dir;
  FrameStats stats((dir.path() / "perf.json").string());
  // 1.99 s is before the 2 s warm-up, and zero and infinite frame times are rejected; none of
  // these three frames lifts the live-unit peak.
  stats.record_frame(1.99F, 0.016F, 50);
  stats.record_frame(2.5F, 0.0F, 60);
  stats.record_frame(2.5F, std::numeric_limits<float>::infinity(), 70);
  EXPECT_TRUE(stats.frame_ms().empty());
  EXPECT_EQ(stats.max_live_units(), 0u);
  // Exactly 2.0 s is accepted, so the warm-up bound is inclusive.
  stats.record_frame(2.0F, 0.016F, 5);
  EXPECT_EQ(stats.frame_ms().size(), 1u);
  EXPECT_EQ(stats.max_live_units(), 5u);
  // Nothing recorded: no report.
  FrameStats empty(std::string("unused.json"));
  // A recorder with a path but no samples still yields no report text.
  EXPECT_FALSE(empty.report_text());
}

TEST(FrameStats, OffRecordsNothing) {
  // With no output path the recorder is off, and every call below is ignored.
  FrameStats stats(std::nullopt);
  stats.start_frame();
  stats.mark("01_network");
  stats.record_frame(5, 0.016F, 3);
  EXPECT_TRUE(stats.stages().empty());
  EXPECT_TRUE(stats.frame_ms().empty());
  EXPECT_FALSE(stats.report_text());
}

TEST(FrameStats, StageSummary) {
  FrameStats stats(std::string("unused.json"));
  auto t = FrameStats::Clock::now();
  // All three frames start at the same instant, so the marks record 1, 2 and 6 ms for 02_snapshot.
  stats.start_frame(t);
  stats.mark("02_snapshot", t + 1ms);
  stats.start_frame(t);
  stats.mark("02_snapshot", t + 2ms);
  stats.start_frame(t);
  stats.mark("02_snapshot", t + 6ms);
  stats.mark("01_network", t);  // the clock went backwards: 0
  // From the sorted 1, 2, 6 the mean is 3, and p95 (floor(1.9) = 1) and p99 (floor(1.98) = 1) both
  // land on 2. The summary is ordered by stage name, so 01_network comes first.
  auto summary = stage_summary(stats.stages());
  ASSERT_EQ(summary.size(), 2u);
  EXPECT_EQ(summary.begin()->first, "01_network");
  const StageFigures& s = summary.at("02_snapshot");
  EXPECT_NEAR(*s.mean, 3.0F, 1e-4);
  EXPECT_NEAR(*s.p95, 2.0F, 1e-4);
  EXPECT_NEAR(*s.p99, 2.0F, 1e-4);
  EXPECT_FLOAT_EQ(*summary.at("01_network").mean, 0.0F);
}

TEST(FrameStats, RenderPeakKeepsTheFirstOfEqualFrames) {
  FrameStats stats(std::string("unused.json"));
  // The second frame ties the first on its second figure (500) and leaves the peak alone; the
  // third raises that figure to 501 and takes over.
  stats.record_render({1, 500, 10, 100}, 0, 0, 0);
  stats.record_render({2, 500, 20, 200}, 3, 1, 0);
  EXPECT_EQ(stats.peak().draw_calls, 1u);
  stats.record_render({3, 501, 30, 300}, 1, 0, 0);
  EXPECT_EQ(stats.peak().draw_calls, 3u);
}

TEST(FrameStats, FromEnvironment) {
  ::setenv("PEL_PERF_OUT", "", 1);
  EXPECT_TRUE(FrameStats::from_env().recording());
  ::unsetenv("PEL_PERF_OUT");
  EXPECT_FALSE(FrameStats::from_env().recording());
}

// The resident set's split: a library's clean file pages are the driver's,
// its written data pages, anonymous memory and the executable's own pages
// (the embedded files) the game's.
TEST(FrameStats, ResidentSplitCountsOnlyLibraryFilePagesApart) {
  const std::string smaps =
      "7f0000000000-7f0000100000 r-xp 00000000 08:01 1234                       /usr/lib/libLLVM-15.so.1\n"
      "Size:               1024 kB\n"
      "Rss:                2048 kB\n"
      "Anonymous:             0 kB\n"
      "7f0000100000-7f0000200000 rw-p 00100000 08:01 1234                       /usr/lib/libLLVM-15.so.1\n"
      "Rss:                1024 kB\n"
      "Anonymous:           512 kB\n"
      "55d000000000-55d000100000 r--p 00000000 08:01 99                         /opt/pelmark\n"
      "Rss:                3072 kB\n"
      "Anonymous:             0 kB\n"
      "55d000200000-55d000300000 rw-p 00000000 00:00 0                          [heap]\n"
      "Rss:                4096 kB\n"
      "Anonymous:          4096 kB\n"
      "7f0000300000-7f0000400000 rw-p 00000000 00:00 0 \n"
      "Rss:                1024 kB\n"
      "Anonymous:          1024 kB\n"
      "7f0000400000-7f0000500000 rw-s 00000000 00:05 77                         /memfd:xshm (deleted)\n"
      "Rss:                 512 kB\n"
      "Anonymous:             0 kB\n";
  // Worked through: the library's two mappings give 2048 kB plus 1024 − 512 = 512 kB of file
  // pages, 2560 kB = 2.5 MB. The rest is own: 512 anonymous kB from the library's data mapping,
  // 3072 from the executable, 4096 heap, 1024 unnamed and 512 memfd, 9216 kB = 9 MB. The
  // executable's 3072 kB is reported again as 3 MB, and Size lines play no part.
  ResidentSplit split = resident_split_from(smaps, "/opt/pelmark");
  EXPECT_DOUBLE_EQ(split.library_files_mb, 2.5);
  EXPECT_DOUBLE_EQ(split.own_mb, 9.0);
  EXPECT_DOUBLE_EQ(split.executable_mb, 3.0);
  // This process has both kinds.
  std::optional<ResidentSplit> self = resident_split();
  ASSERT_TRUE(self.has_value());
  EXPECT_GT(self->own_mb, 0.0);
  EXPECT_GT(self->library_files_mb, 0.0);
}

}  // namespace
}  // namespace pel::capture
