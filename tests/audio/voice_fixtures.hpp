#pragma once
// Clip tables, log capture and match views the voice tests share.
#include <algorithm>
#include <cmath>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <spdlog/sinks/ostream_sink.h>

#include "audio/voices.hpp"
#include "base/log.hpp"
#include "sim/view.hpp"

namespace pel::audio::voice_testing {

using data::voices::Clip;
using sim::SimView;

constexpr std::uint32_t RATE = 24000;

// A clip table of our own: every line in English for both voices, with
// lengths chosen per test.
struct ClipSet {
  std::vector<Clip> clips;
  std::vector<unsigned char> block;

  void add(const std::string& id, std::uint8_t side, double seconds, std::int16_t level = 16384,
           const char* language = "en") {
    Clip c;
    c.id = id;
    c.language = language;
    c.role = side == 0 ? "blue" : "orange";
    c.offset = block.size();
    c.frames = static_cast<std::uint64_t>(std::llround(seconds * RATE));
    c.rate = RATE;
    for (std::uint64_t i = 0; i < c.frames; ++i) {
      block.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(level) & 0xff));
      block.push_back(static_cast<unsigned char>(static_cast<std::uint16_t>(level) >> 8));
    }
    clips.push_back(std::move(c));
  }
  static ClipSet all_lines(double seconds = 1.0) {
    ClipSet set;
    for (const char* id : {"ready", "ready_reply", "order", "order_alt", "build", "upgrade", "assault", "rival",
                           "sling", "score", "threat", "relief", "hurt", "win", "lose"})
      for (std::uint8_t side : {0, 1}) set.add(id, side, seconds);
    return set;
  }
  VoiceClipTable table() const { return {&clips, block}; }
};

// The lines logged under pelmark::voices while it lives.
class LogCapture {
 public:
  LogCapture() : logger_(base::logger("pelmark::voices")) {
    sink_ = std::make_shared<spdlog::sinks::ostream_sink_mt>(text_);
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
    level_ = logger_->level();
    logger_->set_level(spdlog::level::info);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(level_);
  }
  std::string text() const { return text_.str(); }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
  std::ostringstream text_;
  spdlog::level::level_enum level_;
};

inline SimView view_at(std::uint64_t tick, double t) {
  SimView v;
  v.tick = tick;
  v.t = t;
  v.lives = {30, 30};
  return v;
}

inline sim::UnitView unit(std::uint8_t side, float progress) {
  sim::UnitView u;
  u.side = side;
  u.progress = progress;
  return u;
}

}  // namespace pel::audio::voice_testing
