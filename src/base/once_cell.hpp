#pragma once
// A process-wide value computed once on first use. The loader runs exactly
// once even when many threads ask at the same moment; the others wait. A
// loader that fails (throws) leaves the cell failed: that use and every later
// one stops the program.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>

#include "base/fatal.hpp"

namespace pel::base {

template <class T>
class OnceCell {
 public:
  template <class Loader>
  const T& get(Loader&& loader) {
    if (state_.load(std::memory_order_acquire) == READY) return *value_;
    std::lock_guard lock(mutex_);
    switch (state_.load(std::memory_order_relaxed)) {
      case READY:
        return *value_;
      case FAILED:
        fatal(failure_ + " (загрузка уже не удалась)");
      default:
        break;
    }
    try {
      value_.emplace(loader());
    } catch (const FatalError& e) {
      failure_ = e.message();
      state_.store(FAILED, std::memory_order_release);
      throw;
    } catch (const std::exception& e) {
      failure_ = e.what();
      state_.store(FAILED, std::memory_order_release);
      fatal(failure_);
    }
    state_.store(READY, std::memory_order_release);
    return *value_;
  }

  bool is_ready() const { return state_.load(std::memory_order_acquire) == READY; }

 private:
  enum : int { EMPTY, READY, FAILED };
  std::atomic<int> state_{EMPTY};
  std::mutex mutex_;
  std::optional<T> value_;
  std::string failure_;
};

}  // namespace pel::base
