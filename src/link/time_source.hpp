#pragma once
// Where the link's loops read the time and how they wait: the monotonic
// clock in the game, a clock the test moves in tests.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>

namespace pel::link {

class TimeSource {
 public:
  using Instant = std::chrono::steady_clock::time_point;
  virtual ~TimeSource() = default;
  virtual Instant now() = 0;
  virtual void sleep_for(std::chrono::milliseconds pause) = 0;
};

// The monotonic clock and real sleeps.
std::shared_ptr<TimeSource> steady_time();

// A clock that only its owner moves, with real sleeps: a scripted run's match
// keeps to the script's clock, so a machine that draws slowly plays both the
// script and the match slower, together.
class SteppedTime final : public TimeSource {
 public:
  Instant now() override;
  void sleep_for(std::chrono::milliseconds pause) override;
  // Seconds since the clock was made; a time before the last one is ignored.
  // One thread moves it, any thread reads it.
  void move_to(double seconds);

 private:
  Instant origin_ = std::chrono::steady_clock::now();
  std::atomic<std::int64_t> nanoseconds_{0};
};

}  // namespace pel::link
