#pragma once
// Waits for what another thread or process does: polls `done` until it holds
// or the bound passes. The bound only ends a failing wait; a loaded machine
// may run the other side far slower than a quiet one.
#include <chrono>
#include <thread>

namespace pel::testing {

template <class F>
bool eventually(F done, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (std::chrono::steady_clock::now() < until) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return done();
}

}  // namespace pel::testing
