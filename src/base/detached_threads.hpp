#pragma once
// Threads the game starts and never waits for while it runs (a link, its
// reader, a delayed cancel): the frame loop must not block on them. Each is
// counted from its start to the end of its body, so that the end of the
// program can wait for them before the static objects they use (loggers,
// tables) are destroyed under them.
#include <chrono>
#include <thread>
#include <utility>

namespace pel::base {

// How long the end of the program waits for them. Cancelled, each ends
// within one step of its loop; only a stuck one takes longer.
inline constexpr std::chrono::milliseconds DETACHED_THREADS_WAIT{2000};

namespace detail {
void count_started();
void count_finished();
}  // namespace detail

// Runs `body` on a thread of its own that nobody joins. Throws
// std::system_error when no thread can be made, as std::thread does.
template <class F>
void start_detached(F&& body) {
  detail::count_started();
  try {
    std::thread([body = std::forward<F>(body)]() mutable {
      {
        // What the body holds goes before the count drops.
        auto run = std::move(body);
        run();
      }
      detail::count_finished();
    }).detach();
  } catch (...) {
    detail::count_finished();
    throw;
  }
}

// Sleeps for `pause`, or less once the program has begun to end. False when
// cut short.
bool sleep_unless_ending(std::chrono::milliseconds pause);

// The end of main: waits until every detached thread has finished its body
// (at most `bound`) and returns `status`. When some are still running it
// ends the process at once with `status` instead, flushing the log, so that
// no static object is destroyed while they use it.
int end_process(int status, std::chrono::milliseconds bound = DETACHED_THREADS_WAIT);

// For tests: whether every detached thread has finished, waiting at most
// `bound` (nothing begins to end).
bool detached_threads_finished(std::chrono::milliseconds bound);

}  // namespace pel::base
