#pragma once
// Mixers and players: the parts of the graph the main thread keeps adding to
// while the audio thread pulls. New sources travel through a lock-free pending
// list that the audio thread takes over once per read; sources that ended go
// to a `Reclaimer` and are freed on the main thread, so the audio thread
// never allocates, frees or waits.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/source.hpp"

namespace pel::audio {

// One source on its way into, inside or out of a mixer or player.
struct SourceNode {
  SourcePtr source;
  SourceNode* next = nullptr;
};

// A lock-free stack of nodes: many pushes, one taker that takes all at once.
class NodeStack {
 public:
  NodeStack() = default;
  NodeStack(const NodeStack&) = delete;
  NodeStack& operator=(const NodeStack&) = delete;
  ~NodeStack();
  void push(SourceNode* node);
  // Everything pushed so far, oldest first.
  SourceNode* take_all();

 private:
  std::atomic<SourceNode*> head_{nullptr};
};

// Where the audio thread leaves ended sources for the main thread to free.
class Reclaimer {
 public:
  void retire(SourceNode* node) { retired_.push(node); }
  // Frees what has been retired; main thread.
  void collect();

 private:
  NodeStack retired_;
};

// ---------------------------------------------------------------- Mixer

struct MixerCore;

// Sums its sources into one stream of its format; never ends (silence when
// nothing plays). The handle is the main thread's side; `source()` is taken
// once and put into the graph.
class Mixer {
 public:
  Mixer(std::uint16_t channels, std::uint32_t rate, std::shared_ptr<Reclaimer> reclaimer);
  ~Mixer();
  Mixer(Mixer&&) noexcept;
  Mixer& operator=(Mixer&&) noexcept;

  std::uint16_t channels() const;
  std::uint32_t sample_rate() const;
  // Adds a source, converted to the mixer's format when it differs; it starts
  // at the audio thread's next read.
  void add(SourcePtr source);
  // The mixer's output; once only.
  SourcePtr source();
  // Sources currently summed, as the audio thread last counted them.
  std::size_t playing() const;
  const std::shared_ptr<Reclaimer>& reclaimer() const;

 private:
  std::shared_ptr<MixerCore> core_;
};

// ---------------------------------------------------------------- Player

struct PlayerCore;

// Frames a player takes to fall silent on a pause or stop, and to come back
// on play: 5 ms, the fade every synthesised sound ends on.
inline constexpr std::size_t PLAYER_FADE_FRAMES = 220;

// A queue of sources played one after another into a mixer, with pause,
// stop, volume and speed. Dropping the handle stops it.
class Player {
 public:
  explicit Player(Mixer& mixer);
  ~Player();
  Player(Player&&) noexcept;
  Player& operator=(Player&&) noexcept;

  // Queues a source after those already queued.
  void append(SourcePtr source);
  // Fades the player out and holds its queue where it stopped.
  void pause();
  // Fades a paused player back in from where it was held.
  void play();
  bool is_paused() const;
  // Fades the sound playing out and ends the player; at once for the main
  // thread (nothing queued, later appends play nothing). Dropping the handle
  // stops it the same way.
  void stop();
  void set_volume(float volume);
  void set_speed(float speed);
  // Sounds queued and not yet finished.
  std::uint32_t queued() const;
  bool empty() const { return queued() == 0; }

 private:
  std::shared_ptr<PlayerCore> core_;
};

}  // namespace pel::audio
