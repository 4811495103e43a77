#pragma once
// The heap's settings, and a head start for the main thread's heap.
//
// Every page the process touches for the first time costs a page fault, and
// in a virtual machine such a fault takes microseconds: the megabytes the
// start writes on the main thread (the driver's textures and buffers, its
// compiler's tables) cost it a good part of the time before the first frame.
// A page first touched by another thread is already there for the main
// thread, so the start reserves a block of the main thread's heap and has a
// thread of its own touch it while the main thread loads the GL driver; a
// large piece taken while the game runs can have the same (HeapAhead).
#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace pel::base {

// A sanitizer keeps a heap of its own, which none of this can steer: there
// the start holds and touches nothing, and a block HeapAhead hands over is
// not where the next piece is taken (it still runs, so that a sanitizer
// sees its thread and the block they share).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool HEAP_HEAD_START = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
inline constexpr bool HEAP_HEAD_START = false;
#else
inline constexpr bool HEAP_HEAD_START = true;
#endif
#else
inline constexpr bool HEAP_HEAD_START = true;
#endif

// The settings while the game runs: pictures freed after their upload go
// back to the system, and a frame's frees and takes at the heap's top do
// not turn into system calls and fresh pages.
void use_running_heap();

// Sets those, then frees a block of `bytes` inside the main thread's heap
// (where its next pieces come from) and starts the thread that touches it,
// without changing a byte of it (nothing without HEAP_HEAD_START).
void begin_start_heap(std::size_t bytes);
// Waits for that thread and lets the heap's top go back down. Call it once
// the start's pieces are made (after the first frame), before a trim.
void end_start_heap();

// A piece of the heap: where it begins (or the block it was made on) and its size.
struct HeapPiece {
  const void* at = nullptr;
  std::size_t bytes = 0;
};

// The same head start for one large piece the main thread is about to take
// while the game runs: a software driver makes a texture's storage and
// zeroes it in one call, and as a mapping of its own every page of it would
// fault on the main thread within that frame. The block is held in the
// calling thread's heap, so no trim takes it, while a thread of its own
// writes to each of its pages (advice alone maps them, but in a virtual
// machine the host may back a page only at its first write, which then
// costs nearly as much); `hand_over` frees it just before the piece is
// taken, with the heap's trim held off until then, so the piece lands on
// pages already there.
class HeapAhead {
 public:
  // Holds `bytes` (the piece and a margin for the small pieces taken on
  // the way) and starts touching them; nullptr for a size outside
  // (4 KiB, 32 MiB) or without a thread to spare.
  static std::unique_ptr<HeapAhead> begin(std::size_t bytes);
  // Gives the block and its pages back: here once touched, else by its
  // thread as soon as it stops (nobody waits for it).
  ~HeapAhead();
  HeapAhead(const HeapAhead&) = delete;
  HeapAhead& operator=(const HeapAhead&) = delete;

  // Every page touched.
  bool ready() const;
  // Frees the block, runs `take` (which makes the piece on this thread),
  // then lets the heap trim again; true. Once only. Before the pages are
  // ready it gives them back as the destructor does and runs `take` without
  // them; false.
  template <class F>
  bool hand_over(F&& take) {
    if (!release_block()) {
      std::forward<F>(take)();
      return false;
    }
    struct Resume {
      ~Resume() { resume_trim(); }
    } resume;
    std::forward<F>(take)();
    return true;
  }
  // Where the block lies, while held or once handed over.
  HeapPiece piece() const { return {at_, bytes_}; }

 private:
  // What the owner and the toucher share; the one of them that is last
  // with the block frees it.
  struct Touch;

  HeapAhead() = default;
  // True when the block was touched and is freed now.
  bool release_block();
  void give_up();
  static void resume_trim();

  std::size_t bytes_ = 0;
  void* at_ = nullptr;
  bool released_ = false;
  std::shared_ptr<Touch> touch_;
};

// The pages of a piece made on a handed-over block back to the system once
// it has been freed (a texture the driver let go): its room is taken again,
// its pages given back and the room freed. False where that room was not
// found free (still in use, taken meanwhile, or a sanitizer's heap);
// whatever was taken instead is given back alike.
bool give_back(HeapPiece piece);

}  // namespace pel::base
