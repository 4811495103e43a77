#include "link/time_source.hpp"

#include <thread>

namespace pel::link {
namespace {

class SteadyTime final : public TimeSource {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds pause) override { std::this_thread::sleep_for(pause); }
};

}  // namespace

std::shared_ptr<TimeSource> steady_time() { return std::make_shared<SteadyTime>(); }

}  // namespace pel::link
