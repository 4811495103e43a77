#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/detached_threads.hpp"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Runs `body` in a child process; its exit status and how long it took.
template <class F>
std::pair<int, Clock::duration> in_child(F body) {
  auto start = Clock::now();
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Clock::now() - start};
}

TEST(DetachedThreads, AreCountedUntilTheirBodyEnds) {
  std::mutex mutex;
  std::condition_variable go;
  bool released = false;
  auto held = std::make_shared<int>(0);
  pel::base::start_detached([&, held] {
    std::unique_lock lock(mutex);
    go.wait(lock, [&] { return released; });
  });
  EXPECT_FALSE(pel::base::detached_threads_finished(20ms));
  {
    std::lock_guard lock(mutex);
    released = true;
  }
  go.notify_all();
  EXPECT_TRUE(pel::base::detached_threads_finished(5s));
  // What the body captured is gone by then.
  EXPECT_EQ(held.use_count(), 1);
}

// The end of the program cuts their sleeps short and waits for them.
TEST(DetachedThreads, TheEndWaitsForThemAndWakesTheirSleeps) {
  auto [status, took] = in_child([] {
    pel::base::start_detached([] { pel::base::sleep_unless_ending(60s); });
    return pel::base::end_process(7);
  });
  EXPECT_EQ(status, 7);
  EXPECT_LT(took, 30s);
}

// A thread that never ends does not hold the end up beyond the bound; the
// process ends at once with its status instead of freeing statics under it.
TEST(DetachedThreads, AStuckThreadEndsTheProcessAfterTheBound) {
  auto [status, took] = in_child([] {
    pel::base::start_detached([] {
      std::mutex m;
      std::condition_variable never;
      std::unique_lock lock(m);
      never.wait(lock, [] { return false; });
    });
    pel::base::end_process(5, 100ms);
    return 0;
  });
  EXPECT_EQ(status, 5);
  EXPECT_LT(took, 30s);
}

}  // namespace
