#pragma once
// The heap's settings, and a head start for the main thread's heap.
//
// Every page the process touches for the first time costs a page fault, and
// in a virtual machine such a fault takes microseconds: the megabytes the
// start writes on the main thread (the driver's textures and buffers, its
// compiler's tables) cost it a good part of the time before the first frame.
// A page first touched by another thread is already there for the main
// thread, so the start reserves a block of the main thread's heap and has a
// thread of its own touch it while the main thread loads the GL driver.
#include <cstddef>

namespace pel::base {

// The settings while the game runs: pictures freed after their upload go
// back to the system, and a frame's frees and takes at the heap's top do
// not turn into system calls and fresh pages.
void use_running_heap();

// Sets those, then frees a block of `bytes` inside the main thread's heap
// (where its next pieces come from) and starts the thread that touches it,
// without changing a byte of it. Nothing under a sanitizer, which keeps a
// heap of its own.
void begin_start_heap(std::size_t bytes);
// Waits for that thread and lets the heap's top go back down. Call it once
// the start's pieces are made (after the first frame), before a trim.
void end_start_heap();

}  // namespace pel::base
