#pragma once
// A clock the simulation-thread tests move by hand.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include "link/sim_thread.hpp"
#include "sim/match/balance.hpp"

namespace pel::testing {

// A clock the test moves by hand. Each sleep of the thread marks the end of
// one pass of its loop.
class ManualTime final : public link::TimeSource {
 public:
  Instant now() override {
    std::lock_guard lock(mutex_);
    return now_;
  }
  void sleep_for(std::chrono::milliseconds) override {
    {
      std::lock_guard lock(mutex_);
      ++passes_;
    }
    changed_.notify_all();
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }

  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    now_ += d;
  }
  // Time for n ticks at rate 1, rounded up so it reads back as n ticks.
  void advance_ticks(std::uint64_t n) {
    advance(std::chrono::nanoseconds(
        static_cast<std::int64_t>(std::ceil(static_cast<double>(n) * sim::TICK_SECONDS * 1e9))));
  }
  std::uint64_t passes() {
    std::lock_guard lock(mutex_);
    return passes_;
  }
  // Returns once the thread has run a whole pass that began after the call.
  void settle(std::uint64_t passes = 2) {
    std::unique_lock lock(mutex_);
    std::uint64_t target = passes_ + passes;
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(5), [&] { return passes_ >= target; }))
        << "the thread stopped passing";
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  Instant now_ = Instant{} + std::chrono::hours(1000);
  std::uint64_t passes_ = 0;
};

}  // namespace pel::testing
