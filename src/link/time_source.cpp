/*
 * Gives the link's loops two clocks. One is the steady clock with real sleeps; the other reports
 * its origin plus an offset that only move_to advances, and its sleeps are still real.
 */
#include "link/time_source.hpp"

#include <cmath>
#include <thread>

#include "base/saturating.hpp"

namespace pel::link {
namespace {

class SteadyTime final : public TimeSource {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

std::shared_ptr<TimeSource> steady_time() { return std::make_shared<SteadyTime>(); }

SteppedTime::Instant SteppedTime::now() {
  return origin_ + std::chrono::nanoseconds(nanoseconds_.load(std::memory_order_acquire));
}

void SteppedTime::sleep_for(std::chrono::milliseconds pause) { std::this_thread::sleep_for(pause); }

void SteppedTime::move_to(double seconds) {
  // Rounds up, so 1.5 ns becomes 2 ns, and saturation keeps huge seconds from overflowing.
  auto n = base::saturating_cast<std::int64_t>(std::ceil(seconds * 1e9));
  if (n > nanoseconds_.load(std::memory_order_relaxed)) nanoseconds_.store(n, std::memory_order_release);
}

}  // namespace pel::link
