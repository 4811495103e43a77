/*
 * Attaches a 256-entry ring-buffer sink to a named logger for one object's lifetime and sets the
 * logger's level to info so info messages reach it. On destruction it removes the sink and
 * restores the old level. lines() and has() read the buffered messages.
 */
#pragma once
// Collects what a logger writes while a test runs.
#include <memory>
#include <string>
#include <vector>

#include <spdlog/sinks/ringbuffer_sink.h>

#include "base/log.hpp"

namespace pel::render {

class LogCapture {
 public:
  explicit LogCapture(const char* target) : logger_(base::logger(target)) {
    sink_ = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(256);
    // The %v pattern keeps only the message text, so has() matches without timestamps or level
    // tags.
    sink_->set_pattern("%v");
    logger_->sinks().push_back(sink_);
    level_ = logger_->level();
    logger_->set_level(spdlog::level::info);
  }
  ~LogCapture() {
    auto& s = logger_->sinks();
    s.erase(std::remove(s.begin(), s.end(), sink_), s.end());
    logger_->set_level(level_);
  }
  std::vector<std::string> lines() const { return sink_->last_formatted(); }
  bool has(const std::string& text) const {
    for (const auto& l : lines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> sink_;
  spdlog::level::level_enum level_;
};

}  // namespace pel::render
