#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/start_heap.hpp"

namespace {

// The start's toucher works on the heap the main thread allocates from at
// the same time: whatever the main thread writes there, small or large,
// reads back unchanged once the start is over, and the heap goes on working.
TEST(StartHeap, WhatTheMainThreadWritesMeanwhileStaysAsWritten) {
  pel::base::begin_start_heap(8U << 20U);
  std::vector<std::pair<unsigned char*, std::size_t>> pieces;
  for (std::size_t i = 0; i < 400; ++i) {
    std::size_t size = (i % 7 == 0) ? (300U << 10U) : 64 + (i * 37) % 4000;
    auto* p = static_cast<unsigned char*>(std::malloc(size));
    ASSERT_NE(p, nullptr);
    std::memset(p, static_cast<int>(i % 251) + 1, size);
    pieces.emplace_back(p, size);
    // Some go back at once, as a start's temporary buffers do.
    if (i % 3 == 0) {
      std::free(pieces.back().first);
      pieces.pop_back();
    }
  }
  pel::base::end_start_heap();
  pel::base::end_start_heap();  // a second end does nothing
  for (const auto& [p, size] : pieces) {
    unsigned char want = p[0];
    bool same = true;
    for (std::size_t k = 0; k < size; ++k) same = same && p[k] == want;
    EXPECT_TRUE(same) << "a piece of " << size << " bytes changed";
    std::free(p);
  }
  void* after = std::malloc(1U << 20U);
  EXPECT_NE(after, nullptr);
  std::free(after);
}

}  // namespace
