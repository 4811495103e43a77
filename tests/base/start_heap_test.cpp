#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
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
// that piece is freed (the texture let go) its pages go back. Under a
// sanitizer, whose heap is its own, the same steps run without the checks
// of where things land, so that it sees the thread and the block they share.
TEST(HeapAhead, ThePieceTakenAtTheHandOverLandsOnPagesTouchedAhead) {
  constexpr bool PLACED = pel::base::HEAP_HEAD_START;
  constexpr std::size_t PIECE = 6U << 20U, MARGIN = 64U << 10U;
  const std::size_t pages = (PIECE + MARGIN) / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  // No page the heap kept from before counts as touched.
  malloc_trim(0);
  std::unique_ptr<pel::base::HeapAhead> ahead = pel::base::HeapAhead::begin(PIECE + MARGIN);
  ASSERT_NE(ahead, nullptr);
  const pel::base::HeapPiece held = ahead->piece();
  const auto* block = static_cast<const unsigned char*>(held.at);
  if (PLACED) {
    EXPECT_LT(resident_pages(block, held.bytes), pages / 4) << "touched at once: this tests nothing";
  }
  // However slowly the machine runs, the thread gets there; a fault stops
  // the wait instead of hanging the test.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ahead->ready() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ahead->ready());
  if (PLACED) {
    EXPECT_GE(resident_pages(block, held.bytes), pages - 1) << "every whole page touched";
  }
  // Small pieces taken on the way, as a driver's own records are, fit in the margin.
  void* piece = nullptr;
  std::vector<void*> small;
  EXPECT_TRUE(ahead->hand_over([&] {
    for (int i = 0; i < 8; ++i) small.push_back(std::malloc(512));
    piece = std::malloc(PIECE);
  }));
  ASSERT_NE(piece, nullptr);
  const auto* at = static_cast<const unsigned char*>(piece);
  if (PLACED) {
    EXPECT_TRUE(at >= block && at + PIECE <= block + held.bytes) << "the piece is not on the pages held";
  }
  std::memset(piece, 1, PIECE);
  std::free(piece);
  for (void* p : small) std::free(p);
  const bool given_back = pel::base::give_back({held.at, PIECE});
  if (PLACED) {
    EXPECT_TRUE(given_back);
    EXPECT_LE(resident_pages(block, PIECE), 2U) << "the freed piece's pages kept";
  }
  void* after = std::malloc(PIECE);
  EXPECT_NE(after, nullptr);
  std::free(after);
}

// Given up before its pages are touched (the camera turned back), the
// block and its pages go back once its thread stops, without anyone waiting
// for it; handed over then, the piece is taken without it. Under a
// sanitizer the heap's figures are not glibc's: the steps run unchecked.
TEST(HeapAhead, GivenUpBeforeItIsTouched) {
  constexpr bool PLACED = pel::base::HEAP_HEAD_START;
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
    if (PLACED) {
      EXPECT_GE(mallinfo2().uordblks, held_before + BLOCK);
    }
    if (hand_over) {
      void* piece = nullptr;
      EXPECT_FALSE(ahead->hand_over([&] { piece = std::malloc(1U << 20U); }));
      ASSERT_NE(piece, nullptr);
      std::free(piece);
    }
    ahead.reset();
    ASSERT_TRUE(pel::base::detached_threads_finished(std::chrono::seconds(60)));
    if (!PLACED) continue;
    const char* how = hand_over ? "handed over early" : "dropped";
    EXPECT_LT(mallinfo2().uordblks, held_before + BLOCK) << how;
    EXPECT_LE(resident_pages(held.at, held.bytes), 2U) << how;
  }
}

// The process's resident bytes.
std::size_t resident_bytes() {
  std::size_t size = 0, resident = 0;
  std::ifstream("/proc/self/statm") >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Zoom after zoom while another thread takes and frees small pieces all
// along, as the game's do: a give-back may miss its room, but the pages
// held ahead, handed over and let go do not pile up from zoom to zoom.
TEST(HeapAhead, ZoomAfterZoomBesideAnAllocatingThreadStaysBounded) {
  constexpr bool PLACED = pel::base::HEAP_HEAD_START;
  constexpr std::size_t PIECE = 6U << 20U, MARGIN = 64U << 10U;
  constexpr int ZOOMS = 12;
  std::atomic<bool> stop{false};
  std::thread other([&stop] {
    std::mt19937 rng(7);
    std::vector<void*> live(256, nullptr);
    while (!stop.load(std::memory_order_relaxed)) {
      void*& slot = live[rng() % live.size()];
      std::free(slot);
      slot = std::malloc(16 + rng() % 4000);
      if (slot) std::memset(slot, 1, 16);
    }
    for (void* p : live) std::free(p);
  });
  auto zoom = [&] {
    std::unique_ptr<pel::base::HeapAhead> ahead = pel::base::HeapAhead::begin(PIECE + MARGIN);
    if (!ahead) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ahead->ready() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    void* piece = nullptr;
    ahead->hand_over([&] { piece = std::malloc(PIECE); });
    if (piece == nullptr) return false;
    std::memset(piece, 1, PIECE);
    // The carpet drawn for a while, the other thread at work meanwhile.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::free(piece);
    return pel::base::give_back({ahead->piece().at, PIECE});
  };
  zoom();
  const std::size_t before = resident_bytes();
  int found = 0;
  for (int i = 0; i < ZOOMS; ++i) found += zoom() ? 1 : 0;
  const std::size_t after = resident_bytes();
  stop = true;
  other.join();
  RecordProperty("rooms_found", found);
  RecordProperty("resident_growth_kib", static_cast<int>((static_cast<long long>(after) - static_cast<long long>(before)) / 1024));
  if (PLACED) {
    EXPECT_LT(after, before + 2 * PIECE) << "resident from " << before << " to " << after << " bytes, rooms found "
                                         << found << " of " << ZOOMS;
  }
}

}  // namespace
