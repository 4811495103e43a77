#include "base/start_heap.hpp"

#include <malloc.h>
#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>

#include "base/detached_threads.hpp"

namespace pel::base {

namespace {

constexpr std::size_t PAGE = 4096;
// glibc's largest mmap threshold; the reservation is made below it.
constexpr std::size_t MMAP_THRESHOLD_MAX = 32U << 20U;
constexpr std::size_t FENCE_BYTES = 192U << 10U;
// Pages mapped a call, so that a stop is seen soon.
constexpr std::size_t TOUCH_STEP = 1U << 20U;
// While the game runs the main thread may wait for a step (a mapping of its
// own needs the lock the advice holds): some 32 pages.
constexpr std::size_t RUNNING_TOUCH_STEP = 128U << 10U;

constexpr std::size_t RUNNING_MMAP_THRESHOLD = 256U << 10U;
constexpr std::size_t RUNNING_TRIM_THRESHOLD = 8U << 20U;
constexpr std::size_t RUNNING_TOP_PAD = 1U << 20U;

struct StartHeap {
  std::mutex mutex;
  std::thread toucher;
  std::atomic<bool> stop{false};
  // Taken right after the reserved block: the block stays a free piece
  // inside the heap, below the top a trim gives back.
  void* fence = nullptr;
  bool active = false;
  // A process that ends before its first frame (a start that failed).
  ~StartHeap() {
    stop = true;
    if (toucher.joinable()) toucher.join();
  }
};

StartHeap& start_heap() {
  static StartHeap s;
  return s;
}

// A block of the calling thread's heap held below a fence, the fence taken
// right after it, so that the heap's top, which a trim gives back, stays
// above the block once it is freed. The fence is freed again (and both
// pointers are null) where the heap did not place it so.
struct Fenced {
  void* block = nullptr;
  void* fence = nullptr;
};
Fenced reserve_below_fence(std::size_t bytes) {
  // Raised for these two only: larger than any free piece this early (or
  // this large), the block comes from the heap's top, and the fence right
  // after it.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(MMAP_THRESHOLD_MAX));
  Fenced f{std::malloc(bytes), std::malloc(FENCE_BYTES)};
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(RUNNING_MMAP_THRESHOLD));
  auto start = reinterpret_cast<std::uintptr_t>(f.block);
  if (f.block == nullptr || f.fence == nullptr || reinterpret_cast<std::uintptr_t>(f.fence) < start + bytes) {
    std::free(f.fence);
    f.fence = nullptr;
  }
  return f;
}

// The whole pages of [start, start + bytes), `step` bytes a call. The kernel
// maps them writable and leaves their bytes as they are, so the main thread
// may already be using them. A kernel without the advice (before 5.14) just
// gets no head start.
void touch_pages(std::uintptr_t start, std::size_t bytes, std::size_t step, const std::atomic<bool>& stop) {
  std::uintptr_t first = (start + PAGE - 1) & ~(PAGE - 1);
  std::uintptr_t last = (start + bytes) & ~(PAGE - 1);
  for (std::uintptr_t at = first; at < last; at += step) {
    if (stop.load(std::memory_order_relaxed)) return;
    std::size_t n = std::min<std::uintptr_t>(step, last - at);
    if (madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) return;
  }
}

}  // namespace

void use_running_heap() {
  // The pictures decoded for the device (glyph atlas, carpet and its levels)
  // are megabytes each and freed once uploaded. glibc raises its mmap
  // threshold after the first such free, so the later ones land in the heap
  // and stay resident after they are freed; a fixed threshold gives them back.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(RUNNING_MMAP_THRESHOLD));
  // Fixing that threshold leaves the trim threshold at 128 KiB, and a frame
  // frees and takes back more than that at the heap's top dozens of times:
  // each a brk call, page faults and fresh zeroed pages. A few megabytes of
  // slack at the top cost little memory and end that churn.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(RUNNING_TRIM_THRESHOLD));
  mallopt(M_TOP_PAD, static_cast<int>(RUNNING_TOP_PAD));
}

void begin_start_heap(std::size_t bytes) {
  if constexpr (!HEAP_HEAD_START) return;
  StartHeap& s = start_heap();
  std::lock_guard lock(s.mutex);
  if (s.active || bytes < PAGE) return;
  bytes = std::min(bytes, MMAP_THRESHOLD_MAX - PAGE);
  // The running settings from the start: the start's threads decode
  // megabytes of pictures, and a threshold glibc raises as it goes would
  // keep their buffers in the heap after they are freed.
  use_running_heap();
  // The fence keeps the block's pages mapped, and nothing trims the heap's
  // free pieces before end_start_heap.
  Fenced f = reserve_below_fence(bytes);
  s.fence = f.fence;
  // Given back at once: a free piece of the heap the main thread's next
  // pieces come from, the driver's textures among them.
  std::free(f.block);
  s.active = true;
  s.stop = false;
  if (f.fence == nullptr) return;
  s.toucher = std::thread([start = reinterpret_cast<std::uintptr_t>(f.block), bytes, &stop = s.stop] {
    touch_pages(start, bytes, TOUCH_STEP, stop);
  });
}

void end_start_heap() {
  StartHeap& s = start_heap();
  std::lock_guard lock(s.mutex);
  if (!s.active) return;
  s.stop = true;
  if (s.toucher.joinable()) s.toucher.join();
  std::free(s.fence);
  s.fence = nullptr;
  s.active = false;
}

}  // namespace pel::base

namespace pel::base {

std::unique_ptr<HeapAhead> HeapAhead::begin(std::size_t bytes) {
  if constexpr (!HEAP_HEAD_START) return nullptr;
  if (bytes < PAGE || bytes > MMAP_THRESHOLD_MAX - PAGE) return nullptr;
  // Raised for this one piece: it comes from the heap (a free piece or its
  // top), where the piece to come finds it, not from a mapping of its own.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(MMAP_THRESHOLD_MAX));
  void* block = std::malloc(bytes);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(RUNNING_MMAP_THRESHOLD));
  if (block == nullptr) return nullptr;
  std::unique_ptr<HeapAhead> h(new HeapAhead());
  h->bytes_ = bytes;
  h->at_ = h->block_ = block;
  try {
    start_detached([touch = h->touch_, start = reinterpret_cast<std::uintptr_t>(block), bytes] {
      touch_pages(start, bytes, RUNNING_TOUCH_STEP, touch->stop);
      touch->done.store(true, std::memory_order_release);
    });
  } catch (const std::system_error&) {
    // No thread to spare: the piece faults its pages in itself, as without this.
    return nullptr;
  }
  return h;
}

HeapAhead::~HeapAhead() {
  touch_->stop = true;
  std::free(block_);
}

void HeapAhead::release_block() {
  // A step still running keeps the bytes as they are: the piece may take them meanwhile.
  touch_->stop = true;
  // Freed at the heap's top, the block would go back to the system with it
  // before the piece is taken: no trim until then.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(MMAP_THRESHOLD_MAX));
  std::free(block_);
  block_ = nullptr;
}

void HeapAhead::resume_trim() { mallopt(M_TRIM_THRESHOLD, static_cast<int>(RUNNING_TRIM_THRESHOLD)); }

}  // namespace pel::base
