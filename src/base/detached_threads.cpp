#include "base/detached_threads.hpp"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/log.hpp"

namespace pel::base {
namespace {

struct Tally {
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t running = 0;
  bool ending = false;
};

// Never destroyed: a thread may still be leaving it when the program ends.
Tally& tally() {
  static Tally* t = new Tally;
  return *t;
}

bool wait_for_all(Tally& t, std::chrono::milliseconds bound) {
  std::unique_lock lock(t.mutex);
  return t.changed.wait_for(lock, bound, [&] { return t.running == 0; });
}

}  // namespace

namespace detail {

void count_started() {
  Tally& t = tally();
  std::lock_guard lock(t.mutex);
  ++t.running;
}

void count_finished() {
  Tally& t = tally();
  // Notified under the lock: the waiter may return and the program end as
  // soon as it is released.
  std::lock_guard lock(t.mutex);
  --t.running;
  t.changed.notify_all();
}

}  // namespace detail

bool sleep_unless_ending(std::chrono::milliseconds pause) {
  Tally& t = tally();
  std::unique_lock lock(t.mutex);
  return !t.changed.wait_for(lock, pause, [&] { return t.ending; });
}

bool detached_threads_finished(std::chrono::milliseconds bound) { return wait_for_all(tally(), bound); }

int end_process(int status, std::chrono::milliseconds bound) {
  Tally& t = tally();
  {
    std::lock_guard lock(t.mutex);
    t.ending = true;
  }
  t.changed.notify_all();
  if (wait_for_all(t, bound)) return status;
  logger("pelmark")->warn("Фоновые потоки не завершились за {} мс: выход без очистки", bound.count());
  spdlog::shutdown();
  std::fflush(nullptr);
  std::_Exit(status);
}

}  // namespace pel::base
