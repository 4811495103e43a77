#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "base/detached_threads.hpp"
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

// Pages of [p, p + bytes) that are resident.
std::size_t resident_pages(const void* p, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  std::uintptr_t first = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
  std::uintptr_t last = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
  if (last <= first) return 0;
  std::vector<unsigned char> in((last - first) / page);
  if (mincore(reinterpret_cast<void*>(first), last - first, in.data()) != 0) return 0;
  std::size_t n = 0;
  for (unsigned char c : in) n += c & 1U;
  return n;
}

// A texture's worth of pages held ahead: touched by their own thread while
// held, what the main thread takes at the hand-over lands on them, and once
// that piece is freed (the texture let go) its pages go back.
TEST(HeapAhead, ThePieceTakenAtTheHandOverLandsOnPagesTouchedAhead) {
  if constexpr (!pel::base::HEAP_HEAD_START) GTEST_SKIP() << "a sanitizer's heap is its own";
  constexpr std::size_t PIECE = 6U << 20U, MARGIN = 64U << 10U;
  const std::size_t pages = (PIECE + MARGIN) / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // No page the heap kept from before counts as touched.
  malloc_trim(0);
  std::unique_ptr<pel::base::HeapAhead> ahead = pel::base::HeapAhead::begin(PIECE + MARGIN);
  ASSERT_NE(ahead, nullptr);
  const pel::base::HeapPiece held = ahead->piece();
  const auto* block = static_cast<const unsigned char*>(held.at);
  EXPECT_LT(resident_pages(block, held.bytes), pages / 4) << "touched at once: this tests nothing";
  // However slowly the machine runs, the thread gets there; a fault stops
  // the wait instead of hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ahead->ready() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ahead->ready());
  EXPECT_GE(resident_pages(block, held.bytes), pages - 1) << "every whole page touched";
  // Small pieces taken on the way, as a driver's own records are, fit in the margin.
  void* piece = nullptr;
  std::vector<void*> small;
  EXPECT_TRUE(ahead->hand_over([&] {
    for (int i = 0; i < 8; ++i) small.push_back(std::malloc(512));
    piece = std::malloc(PIECE);
  }));
  ASSERT_NE(piece, nullptr);
  const auto* at = static_cast<const unsigned char*>(piece);
  EXPECT_TRUE(at >= block && at + PIECE <= block + held.bytes) << "the piece is not on the pages held";
  std::memset(piece, 1, PIECE);
  std::free(piece);
  for (void* p : small) std::free(p);
  EXPECT_TRUE(pel::base::give_back({held.at, PIECE}));
  EXPECT_LE(resident_pages(block, PIECE), 2U) << "the freed piece's pages kept";
  void* after = std::malloc(PIECE);
  EXPECT_NE(after, nullptr);
  std::free(after);
}

// Given up before its pages are touched (the camera turned back), the
// block and its pages go back once its thread stops, without anyone waiting
// for it; handed over then, the piece is taken without it.
TEST(HeapAhead, GivenUpBeforeItIsTouched) {
  if constexpr (!pel::base::HEAP_HEAD_START) GTEST_SKIP() << "a sanitizer's heap is its own";
  constexpr std::size_t BLOCK = 24U << 20U;
  ASSERT_TRUE(pel::base::detached_threads_finished(std::chrono::seconds(60)));
  const std::size_t held_before = mallinfo2().uordblks;
  for (bool hand_over : {false, true}) {
    // Fresh pages, which take the thread a while.
    malloc_trim(0);
    std::unique_ptr<pel::base::HeapAhead> ahead = pel::base::HeapAhead::begin(BLOCK);
    ASSERT_NE(ahead, nullptr);
    ASSERT_FALSE(ahead->ready()) << "24 MB touched at once: this tests nothing";
    const pel::base::HeapPiece held = ahead->piece();
    EXPECT_GE(mallinfo2().uordblks, held_before + BLOCK);
    if (hand_over) {
      void* piece = nullptr;
      EXPECT_FALSE(ahead->hand_over([&] { piece = std::malloc(1U << 20U); }));
      ASSERT_NE(piece, nullptr);
      std::free(piece);
    }
    ahead.reset();
    ASSERT_TRUE(pel::base::detached_threads_finished(std::chrono::seconds(60)));
    const char* how = hand_over ? "handed over early" : "dropped";
    EXPECT_LT(mallinfo2().uordblks, held_before + BLOCK) << how;
    EXPECT_LE(resident_pages(held.at, held.bytes), 2U) << how;
  }
}

}  // namespace
