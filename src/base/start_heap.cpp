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
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(MMAP_THRESHOLD_MAX));
  void* block = std::malloc(bytes);
  // Larger than any free piece this early, so it comes from the heap's top,
  // right after the block; checked below, as a trim could otherwise give
  // the block's pages back under the toucher.
  s.fence = std::malloc(FENCE_BYTES);
  auto start = reinterpret_cast<std::uintptr_t>(block);
  std::uintptr_t first = (start + PAGE - 1) & ~(PAGE - 1);
  std::uintptr_t end = start + bytes;
  bool reserved = block != nullptr && s.fence != nullptr && reinterpret_cast<std::uintptr_t>(s.fence) >= end;
  if (!reserved) {
    std::free(s.fence);
    s.fence = nullptr;
  }
  // Given back at once: a free piece of the heap the main thread's next
  // pieces come from, the driver's textures among them.
  std::free(block);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(RUNNING_MMAP_THRESHOLD));
  s.active = true;
  s.stop = false;
  if (!reserved) return;
  std::uintptr_t last = end & ~(PAGE - 1);
  if (last <= first) return;
  s.toucher = std::thread([first, last, &stop = s.stop] {
    // The kernel maps the pages writable and leaves their bytes as they
    // are, so the main thread may already be using them. The block's pages
    // stay mapped: the fence keeps the heap's top above them, and nothing
    // trims the heap's free pieces before end_start_heap. A kernel without
    // the advice (before 5.14) just gets no head start.
    for (std::uintptr_t at = first; at < last; at += TOUCH_STEP) {
      if (stop.load(std::memory_order_relaxed)) return;
      std::size_t n = std::min<std::uintptr_t>(TOUCH_STEP, last - at);
      if (madvise(reinterpret_cast<void*>(at), n, MADV_POPULATE_WRITE) != 0) return;
    }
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

namespace {

// The whole pages of a held piece of `bytes` go back to the system, then
// the piece to the heap: a trim of that piece alone (malloc_trim walks every
// thread's heap and costs tens of milliseconds here).
void free_with_pages(void* p, std::size_t bytes) {
  const auto start = reinterpret_cast<std::uintptr_t>(p);
  const std::uintptr_t first = (start + PAGE - 1) & ~(PAGE - 1);
  const std::uintptr_t last = (start + bytes) & ~(PAGE - 1);
  if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
  std::free(p);
}

}  // namespace

struct HeapAhead::Touch {
  enum State : int { TOUCHING, DONE, GIVEN_UP };
  std::atomic<int> state{TOUCHING};
  void* block = nullptr;
  std::size_t bytes = 0;
};

std::unique_ptr<HeapAhead> HeapAhead::begin(std::size_t bytes) {
  if (bytes < PAGE || bytes > MMAP_THRESHOLD_MAX - PAGE) return nullptr;
  // Raised for this one piece: it comes from the heap (a free piece or its
  // top), where the piece to come finds it, not from a mapping of its own.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(MMAP_THRESHOLD_MAX));
  void* block = std::malloc(bytes);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(RUNNING_MMAP_THRESHOLD));
  if (block == nullptr) return nullptr;
  std::unique_ptr<HeapAhead> h(new HeapAhead());
  h->bytes_ = bytes;
  h->at_ = block;
  h->touch_ = std::make_shared<Touch>();
  h->touch_->block = block;
  h->touch_->bytes = bytes;
  try {
    start_detached([touch = h->touch_, bytes] {
      // The block is held, so its bytes are the toucher's to write; a page
      // at a time, so that a block given up is let go soon.
      auto* at = static_cast<volatile unsigned char*>(touch->block);
      const std::size_t first = (PAGE - reinterpret_cast<std::uintptr_t>(touch->block) % PAGE) % PAGE;
      for (std::size_t i = first; i < bytes; i += PAGE) {
        if (touch->state.load(std::memory_order_relaxed) == Touch::GIVEN_UP) break;
        at[i] = 0;
      }
      if (touch->state.exchange(Touch::DONE, std::memory_order_acq_rel) == Touch::GIVEN_UP)
        free_with_pages(touch->block, touch->bytes);
    });
  } catch (const std::system_error&) {
    // No thread to spare: the piece faults its pages in itself, as without this.
    h->touch_->state = Touch::GIVEN_UP;
    std::free(block);
    h->released_ = true;
    return nullptr;
  }
  return h;
}

HeapAhead::~HeapAhead() { give_up(); }

bool HeapAhead::ready() const { return touch_->state.load(std::memory_order_acquire) == Touch::DONE; }

void HeapAhead::give_up() {
  if (released_) return;
  released_ = true;
  if (touch_->state.exchange(Touch::GIVEN_UP, std::memory_order_acq_rel) == Touch::DONE)
    free_with_pages(touch_->block, touch_->bytes);
}

bool HeapAhead::release_block() {
  if (released_) return false;
  if (!ready()) {
    give_up();
    return false;
  }
  released_ = true;
  // Freed at the heap's top, the block would go back to the system with it
  // before the piece is taken: no trim until then.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(MMAP_THRESHOLD_MAX));
  std::free(touch_->block);
  return true;
}

void HeapAhead::resume_trim() { mallopt(M_TRIM_THRESHOLD, static_cast<int>(RUNNING_TRIM_THRESHOLD)); }

bool give_back(HeapPiece piece) {
  if (piece.at == nullptr || piece.bytes < PAGE || piece.bytes > MMAP_THRESHOLD_MAX - PAGE) return false;
  // Best fit: the room the piece left, unless a free piece nearer its size
  // is there too.
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(MMAP_THRESHOLD_MAX));
  void* p = std::malloc(piece.bytes);
  mallopt(M_MMAP_THRESHOLD, static_cast<int>(RUNNING_MMAP_THRESHOLD));
  if (p == nullptr) return false;
  const auto at = reinterpret_cast<std::uintptr_t>(piece.at);
  const auto got = reinterpret_cast<std::uintptr_t>(p);
  const bool found = got >= at && got < at + piece.bytes;
  free_with_pages(p, piece.bytes);
  return found;
}

}  // namespace pel::base
