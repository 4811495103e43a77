/*
 * Hands sources from a main thread that adds them to an audio thread that reads them. The main
 * thread pushes new nodes onto a NodeStack in a shared core. The audio-side source (MixerSource or
 * PlayerSource) takes the whole stack at the start of each read and appends it to its private
 * list. Nodes that have ended go to the Reclaimer, whose collect the main thread calls to free
 * them. Handles and audio-side sources share their core through shared_ptr, and control values
 * cross as relaxed atomics read once per block.
 */
#include "audio/mixer.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"

namespace pel::audio {

namespace {
// Samples a mixer pulls from each of its sources in one go.
constexpr std::size_t MIX_BLOCK = 2048;

// The player's stop may have zeroed the count while a sound was ending.
void count_down(std::atomic<std::uint32_t>& count) {
  std::uint32_t n = count.load(std::memory_order_relaxed);
  // Decrements unless the count is zero. A failed compare_exchange reloads n, so a concurrent
  // store of 0 ends the loop instead of wrapping the count around.
  while (n > 0 && !count.compare_exchange_weak(n, n - 1, std::memory_order_relaxed)) {
  }
}

// Frees a whole list, reading next before each node is deleted.
void delete_chain(SourceNode* node) {
  while (node) {
    SourceNode* next = node->next;
    delete node;
    node = next;
  }
}
}  // namespace

// ---------------------------------------------------------------- NodeStack

NodeStack::~NodeStack() { delete_chain(head_.exchange(nullptr)); }

// On failure, compare_exchange refreshes `head`, and the node is linked to the new head and tried
// again. Release ordering makes the node's fields visible to take_all's acquire exchange.
void NodeStack::push(SourceNode* node) {
  SourceNode* head = head_.load(std::memory_order_relaxed);
  do {
    node->next = head;
  } while (!head_.compare_exchange_weak(head, node, std::memory_order_release, std::memory_order_relaxed));
}

SourceNode* NodeStack::take_all() {
  // Swapping in null detaches every node in one step, so pushes made during the reversal start a
  // new stack for the next call.
  SourceNode* node = head_.exchange(nullptr, std::memory_order_acquire);
  // The stack holds the newest first; turn it around.
  SourceNode* oldest_first = nullptr;
  while (node) {
    SourceNode* next = node->next;
    node->next = oldest_first;
    oldest_first = node;
    node = next;
  }
  return oldest_first;
}

// Deletes, on the calling thread, every node retired so far; nodes retired meanwhile wait for the
// next call.
void Reclaimer::collect() { delete_chain(retired_.take_all()); }

// ---------------------------------------------------------------- Mixer

struct MixerCore {
  std::uint16_t channels;
  std::uint32_t rate;
  std::shared_ptr<Reclaimer> reclaimer;
  NodeStack incoming;
  // Written by the audio thread at the end of each read and read by Mixer::playing.
  std::atomic<std::size_t> playing{0};
  // A plain bool, because only Mixer::source touches it.
  bool source_taken = false;
};

namespace {

class MixerSource final : public Source {
 public:
  // scratch_ is built after core_ (declaration order) and holds MIX_BLOCK rounded down to whole
  // frames: 2048 for 1 or 2 channels, 2046 for 3.
  explicit MixerSource(std::shared_ptr<MixerCore> core)
      : core_(std::move(core)), scratch_(MIX_BLOCK / core_->channels * core_->channels) {}
  ~MixerSource() override { delete_chain(active_); }
  std::uint16_t channels() const override { return core_->channels; }
  std::uint32_t sample_rate() const override { return core_->rate; }

  std::size_t read(std::span<float> out) override {
    // New sources join the end of the active list, so they are summed after those already playing.
    if (SourceNode* fresh = core_->incoming.take_all()) {
      SourceNode** tail = &active_;
      while (*tail) tail = &(*tail)->next;
      *tail = fresh;
    }
    // The output starts silent and every source adds into it; with no sources the block is all
    // zeros and is still reported full.
    std::fill(out.begin(), out.end(), 0.0f);
    for (std::size_t done = 0; done < out.size();) {
      const std::size_t n = std::min(scratch_.size(), out.size() - done);
      float* to = out.data() + done;
      SourceNode** link = &active_;
      while (SourceNode* node = *link) {
        const std::size_t got = node->source->read(std::span<float>(scratch_.data(), n));
        for (std::size_t i = 0; i < got; ++i) to[i] += scratch_[i];
        // A short read means the source has ended. Its partial samples are already added; then its
        // node is unlinked without advancing `link` and left for the main thread to free.
        if (got < n) {
          *link = node->next;
          node->next = nullptr;
          core_->reclaimer->retire(node);
        } else {
          link = &node->next;
        }
      }
      done += n;
    }
    // Counts only the sources still active after this block.
    std::size_t count = 0;
    for (SourceNode* node = active_; node; node = node->next) ++count;
    core_->playing.store(count, std::memory_order_relaxed);
    return out.size();
  }

 private:
  std::shared_ptr<MixerCore> core_;
  SourceNode* active_ = nullptr;
  std::vector<float> scratch_;
};

}  // namespace

Mixer::Mixer(std::uint16_t channels, std::uint32_t rate, std::shared_ptr<Reclaimer> reclaimer)
    : core_(std::make_shared<MixerCore>()) {
  // The channel count must be 1 to MAX_CHANNELS and the rate nonzero, or the program stops.
  if (channels == 0 || channels > MAX_CHANNELS || rate == 0) base::fatal("Микшер без каналов или частоты");
  core_->channels = channels;
  core_->rate = rate;
  core_->reclaimer = std::move(reclaimer);
}

Mixer::~Mixer() = default;
Mixer::Mixer(Mixer&&) noexcept = default;
Mixer& Mixer::operator=(Mixer&&) noexcept = default;

std::uint16_t Mixer::channels() const { return core_->channels; }
std::uint32_t Mixer::sample_rate() const { return core_->rate; }
const std::shared_ptr<Reclaimer>& Mixer::reclaimer() const { return core_->reclaimer; }

void Mixer::add(SourcePtr source) {
  if (!source) return;
  // Pushed without a lock; the audio thread picks it up at its next read, after any earlier adds.
  core_->incoming.push(new SourceNode{convert_to(std::move(source), core_->channels, core_->rate)});
}

SourcePtr Mixer::source() {
  // A second call stops the program, since only one MixerSource may take from `incoming`.
  if (core_->source_taken) base::fatal("Выход микшера уже подключён");
  core_->source_taken = true;
  return std::make_unique<MixerSource>(core_);
}

std::size_t Mixer::playing() const { return core_->playing.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------- Player

struct PlayerCore {
  std::uint16_t channels;
  std::uint32_t rate;
  std::shared_ptr<Reclaimer> reclaimer;
  NodeStack incoming;
  std::atomic<bool> paused{false};
  std::atomic<bool> stopped{false};
  std::atomic<float> volume{1.0f};
  std::atomic<float> speed{1.0f};
  // Raised by append, lowered when a finished source leaves the queue, and zeroed by stop.
  std::atomic<std::uint32_t> queued{0};
};

namespace {

class PlayerSource final : public Source {
 public:
  explicit PlayerSource(std::shared_ptr<PlayerCore> core) : core_(std::move(core)) {}
  ~PlayerSource() override { delete_chain(head_); }
  std::uint16_t channels() const override { return core_->channels; }
  std::uint32_t sample_rate() const override { return core_->rate; }

  std::size_t read(std::span<float> out) override {
    const bool stopped = core_->stopped.load(std::memory_order_relaxed);
    // Nothing sounding when the stop came (or held silent): nothing to fade.
    if (stopped && (!sounding_ || level_ == 0)) return 0;
    if (SourceNode* fresh = core_->incoming.take_all()) {
      if (tail_) {
        tail_->next = fresh;
      } else {
        head_ = fresh;
      }
      tail_ = fresh;
      while (tail_->next) tail_ = tail_->next;
    }
    const bool silent = stopped || core_->paused.load(std::memory_order_relaxed);
    // Paused and faded out: the queue is not read, so the head source keeps its position until
    // play.
    if (!stopped && silent && level_ == 0) {
      // Held at silence by a pause: the queue waits where it was.
      std::fill(out.begin(), out.end(), 0.0f);
      return out.size();
    }
    const float speed = core_->speed.load(std::memory_order_relaxed);
    float volume = core_->volume.load(std::memory_order_relaxed);
    // A NaN or infinite volume mutes the player instead of spreading into the mix.
    if (!std::isfinite(volume)) volume = 0.0f;
    std::size_t written = 0;
    while (written < out.size() && head_) {
      // Every queued source is a conversion to the player's format (append).
      static_cast<ConvertSource*>(head_->source.get())->set_speed(speed);
      const std::size_t want = out.size() - written;
      const std::size_t got = head_->source->read(out.subspan(written, want));
      for (std::size_t i = written; i < written + got; ++i) out[i] *= volume;
      written += got;
      // A short read means the head source has ended; the next source continues the same block
      // from `written`, so queued sounds play back to back.
      if (got < want) {
        SourceNode* done = head_;
        head_ = head_->next;
        if (!head_) tail_ = nullptr;
        done->next = nullptr;
        core_->reclaimer->retire(done);
        count_down(core_->queued);
      }
    }
    std::fill(out.begin() + static_cast<std::ptrdiff_t>(written), out.end(), 0.0f);
    // Pause, play and stop glide over a few milliseconds: a wave cut
    // mid-swing clicks.
    const std::size_t channels = core_->channels;
    for (std::size_t f = 0; f + channels <= out.size(); f += channels) {
      // level_ moves one step per frame, down while silent and up otherwise, so a pause fades out
      // over PLAYER_FADE_FRAMES frames and play fades back in. At level 110 a frame is halved.
      if (silent && level_ > 0) --level_;
      if (!silent && level_ < PLAYER_FADE_FRAMES) ++level_;
      if (level_ < PLAYER_FADE_FRAMES) {
        const float gain = static_cast<float>(level_) / static_cast<float>(PLAYER_FADE_FRAMES);
        for (std::size_t c = 0; c < channels; ++c) out[f + c] *= gain;
      }
      // Its last frame, at gain 0, is the silence after it.
      if (stopped && level_ == 0) return f;
    }
    // Records whether the queue filled the whole block. A stop that comes after a block that ran
    // dry ends the player at once, through the check at the top.
    sounding_ = written == out.size();
    return out.size();
  }

 private:
  std::shared_ptr<PlayerCore> core_;
  SourceNode* head_ = nullptr;
  SourceNode* tail_ = nullptr;
  // The pause and stop fade, in frames: PLAYER_FADE_FRAMES playing, 0 held
  // silent.
  std::size_t level_ = PLAYER_FADE_FRAMES;
  // The last block ended inside a sound.
  bool sounding_ = false;
};

}  // namespace

// The PlayerSource takes the mixer's format, so the mixer's convert_to passes it through
// unchanged.
Player::Player(Mixer& mixer) : core_(std::make_shared<PlayerCore>()) {
  core_->channels = mixer.channels();
  core_->rate = mixer.sample_rate();
  core_->reclaimer = mixer.reclaimer();
  mixer.add(std::make_unique<PlayerSource>(core_));
}

// The audio side holds core_ too; marking it stopped lets that side fade out and end, so the mixer
// retires it. A moved-from handle has no core.
Player::~Player() {
  if (core_) core_->stopped.store(true, std::memory_order_relaxed);
}

Player::Player(Player&&) noexcept = default;

// The core being replaced is stopped first, since no handle will reach it again.
Player& Player::operator=(Player&& other) noexcept {
  if (this != &other) {
    if (core_) core_->stopped.store(true, std::memory_order_relaxed);
    core_ = std::move(other.core_);
  }
  return *this;
}

void Player::append(SourcePtr source) {
  // Ignored after stop, so queued stays 0.
  if (!source || core_->stopped.load(std::memory_order_relaxed)) return;
  // Counted before the push, so queued() covers a source before the audio thread can finish it.
  core_->queued.fetch_add(1, std::memory_order_relaxed);
  // Always wrapped in a ConvertSource, even when the formats match, because read casts each queued
  // source to ConvertSource to set its speed.
  core_->incoming.push(
      new SourceNode{std::make_unique<ConvertSource>(std::move(source), core_->channels, core_->rate)});
}

void Player::pause() { core_->paused.store(true, std::memory_order_relaxed); }
void Player::play() { core_->paused.store(false, std::memory_order_relaxed); }
bool Player::is_paused() const { return core_->paused.load(std::memory_order_relaxed); }

void Player::stop() {
  core_->stopped.store(true, std::memory_order_relaxed);
  // Zeroing here makes empty() true at once, while the audio thread may still be fading the
  // current sound.
  core_->queued.store(0, std::memory_order_relaxed);
}

void Player::set_volume(float volume) { core_->volume.store(volume, std::memory_order_relaxed); }
void Player::set_speed(float speed) { core_->speed.store(speed, std::memory_order_relaxed); }
std::uint32_t Player::queued() const { return core_->queued.load(std::memory_order_relaxed); }

}  // namespace pel::audio
