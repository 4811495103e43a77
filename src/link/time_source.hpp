#pragma once
// Where the link's loops read the time and how they wait: the monotonic
// clock in the game, a clock the test moves in tests.
#include <chrono>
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

}  // namespace pel::link
