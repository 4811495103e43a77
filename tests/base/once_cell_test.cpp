/*
 * Checks that OnceCell runs its loader only once when many threads ask at the same time. It also
 * checks that a loader ending in a fatal error leaves the cell failed for good.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "base/once_cell.hpp"

using pel::base::FatalError;
using pel::base::OnceCell;

TEST(OnceCell, LoadsOnceUnderEightThreads) {
  OnceCell<std::vector<int>> cell;
  std::atomic<int> runs{0};
  std::atomic<bool> go{false};
  std::vector<const std::vector<int>*> seen(8);
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      seen[i] = &cell.get([&] {
        ++runs;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return std::vector<int>{1, 2, 3};
      });
    });
  }
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(runs, 1);
  for (auto* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(OnceCell, AFailedTableStaysFailed) {
  OnceCell<int> cell;
  int runs = 0;
  auto loader = [&]() -> int {
    ++runs;
    pel::base::fatal("Каталог веток: missing field `x`");
  };
  try {
    cell.get(loader);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "Каталог веток: missing field `x`");
  }
  EXPECT_THROW(cell.get(loader), FatalError);
  EXPECT_THROW(cell.get([] { return 5; }), FatalError);
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(cell.is_ready());
}
