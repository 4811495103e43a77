#pragma once
// Collects what one logger writes while a test runs: the lines come without
// their line ending, the logger's level is set for the capture and given back
// when it ends. Safe while other threads log.
#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "base/log.hpp"

namespace pel::testing {

class LogCapture {
 public:
  explicit LogCapture(const char* target, const char* pattern = "%v",
                      spdlog::level::level_enum level = spdlog::level::info)
      : logger_(base::logger(target)), sink_(std::make_shared<LineSink>()), level_(logger_->level()) {
    sink_->set_pattern(pattern);
    logger_->set_level(level);
    logger_->sinks().push_back(sink_);
  }
  ~LogCapture() {
    auto& sinks = logger_->sinks();
    sinks.erase(std::remove(sinks.begin(), sinks.end(), sink_), sinks.end());
    logger_->set_level(level_);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const { return sink_->lines(); }
  // Every line followed by '\n', as a text log would hold them.
  std::string text() const {
    std::string all;
    for (const auto& line : lines()) all += line + '\n';
    return all;
  }
  bool has(const std::string& part) const { return text().find(part) != std::string::npos; }

 private:
  class LineSink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::vector<std::string> lines() {
      std::lock_guard<std::mutex> lock(mutex_);
      return lines_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t formatted;
      formatter_->format(msg, formatted);
      std::string line(formatted.data(), formatted.size());
      while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
      lines_.push_back(std::move(line));
    }
    void flush_() override {}

   private:
    std::vector<std::string> lines_;
  };

  std::shared_ptr<spdlog::logger> logger_;
  std::shared_ptr<LineSink> sink_;
  spdlog::level::level_enum level_;
};

}  // namespace pel::testing
