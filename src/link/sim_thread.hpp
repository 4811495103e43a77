#pragma once
// The match on a thread of its own ("pelmark-sim"). The main thread holds a
// `SimThread` handle and talks to the thread only through it: commands for
// future ticks go in, tick frames come out (and, for a follower, go in), the
// newest render view with its events is taken without waiting, and a failure
// text is read from a slot that keeps it.
//
// The thread paces itself by a `SimClock` that counts running time only, so
// a pause never turns into a burst of ticks on resume.
//
// Lockstep: a networked tick authority (the local host) fixes every stepped
// tick as a `TickFrame` with the orders it applied, and every 60th tick with
// its state digest; a follower (the guest, or either player online) applies
// nothing but those frames and checks every digest. A lockstep failure never
// ends the program: its text goes into the error slot and the thread stops.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "data/localization.hpp"
#include "link/protocol.hpp"
#include "link/time_source.hpp"
#include "sim/command.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace pel::link {

// Most ticks one pass of the loop steps, and the backlog it keeps after a
// stall; anything beyond is dropped rather than raced through.
inline constexpr std::uint64_t CATCH_UP_TICKS = 8;
inline constexpr std::size_t TICK_CHANNEL_CAPACITY = 256;
inline constexpr std::size_t FRAMES_CHANNEL_CAPACITY = 128;
inline constexpr std::size_t MAX_FRAMES_PER_BATCH = 32;
inline constexpr double MAX_CAMPAIGN_TEST_RATE = 6.0;
// Ticks between two state digests of the lockstep (two seconds).
inline constexpr std::uint64_t DIGEST_EVERY_TICKS = 60;

// The lockstep's failure texts; each ends the networked match as its reason.
using data::ui_text::operator""_ru;
inline constexpr std::string_view BAD_TICK_BATCH_TEXT = "Некорректный пакет тиков"_ru;
inline constexpr std::string_view NOT_A_FOLLOWER_TEXT = "Матч не является гостевым"_ru;
inline constexpr std::string_view FRAMES_QUEUE_FULL_TEXT = "Очередь тиков переполнена"_ru;
inline constexpr std::string_view TICK_QUEUE_FULL_TEXT = "Очередь сетевых тиков переполнена"_ru;
inline constexpr std::string_view TICK_SEQUENCE_TEXT = "Нарушена последовательность тиков"_ru;
inline constexpr std::string_view DIVERGENCE_TEXT = "Состояние игроков разошлось на тике {}"_ru;
// DIVERGENCE_TEXT with the tick at which the digests differed.
std::string divergence_text(std::uint64_t tick);

// How long dropping a SimThread waits for the thread to end. It ends within
// one pass of its loop, a few milliseconds; the bound only keeps a stuck
// thread from hanging the game.
inline constexpr std::chrono::milliseconds STOP_WAIT{2000};

// A command on its way to the thread: the order without its source, the
// tick it is meant for and who gave it.
struct ScheduledCommand {
  sim::SimCommand::Body command;
  std::uint64_t tick = 0;
  data::OrderSource source = data::OrderSource::System;

  friend bool operator==(const ScheduledCommand&, const ScheduledCommand&) = default;
};

using CommandBatch = std::vector<ScheduledCommand>;
using FrameBatch = std::vector<TickFrame>;

// Whether the follower's channel took a batch offered to it, or the text
// that refuses it for good.
enum class FrameOffered : std::uint8_t { Taken, Full };
using FrameOffer = std::variant<FrameOffered, std::string>;

// What an online follower needs to report its digests and the end of the
// match to the game server.
struct OnlineReport {
  base::Sender<Packet> packets;
  std::uint64_t session = 0;
};

// The match's running time, shared by the thread and the main thread.
class SimClock {
 public:
  using Duration = std::chrono::nanoseconds;

  // Running from now.
  explicit SimClock(std::shared_ptr<TimeSource> time);

  bool paused() const;
  // Pausing banks the time run so far; resuming starts counting from now.
  void set_paused(bool paused);
  // Running time in seconds: paused stretches never count.
  double elapsed_seconds() const;
  // The same, read with the pause flag under one lock: none while paused.
  std::optional<double> running_seconds() const;
  // After a stall: keeps only as much running time as makes, at `rate`, the
  // `stepped` ticks already run plus CATCH_UP_TICKS more.
  void drop_backlog(std::uint64_t stepped, double rate);

 private:
  Duration elapsed_locked() const;

  std::shared_ptr<TimeSource> time_;
  mutable std::mutex mutex_;
  TimeSource::Instant resumed_at_;
  Duration accumulated_{0};
  bool paused_ = false;
};

// The newest view, carrying every event published since the main thread
// last took it.
class SnapshotSlot {
 public:
  explicit SnapshotSlot(sim::SimView first);

  // Swaps in a view built outside the lock; the events not yet taken stay
  // in front of the new view's own.
  void publish(sim::SimView view);
  // Nothing when the view is the known tick's and no event is new, and,
  // unless told to wait, while the thread holds the slot. Otherwise a copy of
  // the view with the events, which leave the slot.
  std::optional<sim::SimView> take(std::optional<std::uint64_t> known_tick, bool wait = false);
  std::uint64_t tick();

  // Holds the slot as a publish does (lets tests catch a take mid-publish).
  std::unique_lock<std::mutex> hold() { return std::unique_lock(mutex_); }

 private:
  std::mutex mutex_;
  sim::SimView view_;
};

// The thread's failure text. It stays once set; a later failure replaces it.
class ErrorSlot {
 public:
  void set(std::string text);
  std::optional<std::string> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
};

using FrameOrders = std::vector<std::pair<std::uint8_t, sim::Order>>;

// The authority's filter for one due entry of a networked tick: keeps, in
// order, the player orders of side 0 or 1 that pass Order::is_valid while
// the tick's frame has room, and appends each to `frame_orders`. What it
// drops is applied on neither machine.
std::vector<sim::SimCommand> collect_frame_orders(std::vector<sim::SimCommand> due, FrameOrders& frame_orders);

// Whether a follower takes the frame as the next one after `tick`: the next
// tick, at most MAX_ORDERS_PER_FRAME orders, sides 0 and 1, valid orders.
bool frame_follows(const TickFrame& frame, std::uint64_t tick);

// A follower's replay: applies frames to the match exactly as the authority
// fixed them, checks their digests and, online, reports its own digests and
// the match's end to the server. Lives on the simulation thread; kept apart
// from it so that it can be driven frame by frame.
class FrameReplay {
 public:
  explicit FrameReplay(std::optional<OnlineReport> online = std::nullopt,
                       std::function<void(const sim::Sim&)> after_step = {});

  // The frames in order; stops at the first failure and returns its text,
  // dropping the rest of the batch. The match keeps every tick stepped
  // before the failure.
  std::optional<std::string> replay(sim::Sim& sim, const FrameBatch& batch);

  bool finished_sent() const { return finished_sent_; }

 private:
  std::optional<std::string> replay_frame(sim::Sim& sim, const TickFrame& frame);

  std::optional<OnlineReport> online_;
  std::function<void(const sim::Sim&)> after_step_;
  bool finished_sent_ = false;  // online: OnlineFinished goes exactly once
};

// The tick an authority's clock has come to: the start tick plus the ticks
// that `elapsed` seconds of running time make at `rate`.
std::uint64_t clock_tick(std::uint64_t start_tick, double elapsed, double rate);

// The speed factor from PEL_CAMPAIGN_TEST_RATE's text: 1 when absent or not
// a number (or NaN), else clamped to 1..MAX_CAMPAIGN_TEST_RATE.
double campaign_test_rate(std::optional<std::string_view> text);

// Hooks for tests and tools; a match leaves them at their defaults.
struct SimThreadOptions {
  std::shared_ptr<TimeSource> time;    // the monotonic clock when empty
  std::optional<double> rate;          // instead of the one worked out from the match
  std::function<void(const sim::Sim&)> after_step;  // on the thread, after every step
  // The match steps every tick its clock has run, however far behind it is,
  // instead of dropping a backlog: for a clock that moves by frame steps, so
  // that the match never falls behind the script that moves it.
  bool keep_backlog = false;
};

class SimThread {
 public:
  // Starts "pelmark-sim" on the match. A tick authority without a peer when
  // both flags are false; `online` only for an online follower.
  static SimThread start(sim::Sim sim, bool networked, bool follower, std::optional<OnlineReport> online,
                         SimThreadOptions options = {});

  SimThread(SimThread&&) noexcept = default;
  // Stops and waits for the thread this handle held, as dropping does.
  SimThread& operator=(SimThread&& other) noexcept;
  // Stops the thread and waits for it (at most STOP_WAIT), so that no match
  // outlives its handle: at the end of the program the thread would read
  // tables whose static storage is being freed.
  ~SimThread();

  // Empty batches are dropped; so is everything once the thread has ended.
  void schedule_commands(CommandBatch batch);
  // A follower's frames from the authority; the refusal text, if any.
  std::optional<std::string> push_frames(FrameBatch batch);
  // The same, except that a full channel refuses nothing: the batch stays
  // with the caller, to be offered again before any later one.
  FrameOffer offer_frames(FrameBatch& batch);
  void set_paused(bool paused) { clock_->set_paused(paused); }
  // The tick of the last published view, not the live one.
  std::uint64_t current_tick() { return snapshot_->tick(); }
  // The tick the match's clock has come to, which a tick authority steps
  // toward; none for a follower, whose ticks come from frames, while the
  // clock is paused, and once the thread has been told to stop.
  std::optional<std::uint64_t> due_tick() const;
  bool follower() const { return frames_.has_value(); }
  bool paused() const { return clock_->paused(); }
  std::optional<sim::SimView> take_snapshot(std::optional<std::uint64_t> known_tick, bool wait = false) {
    return snapshot_->take(known_tick, wait);
  }
  // Holds the view's slot as a publish does (lets tests catch a take mid-publish).
  std::unique_lock<std::mutex> hold_snapshot() { return snapshot_->hold(); }
  std::optional<std::string> take_error() const { return error_->get(); }
  // The thread ends within one pass of its loop.
  void stop() { stop_->store(true); }
  // Frames of a networked tick authority, one per stepped tick.
  base::Receiver<TickFrame>& tick_receiver() { return ticks_; }

 private:
  SimThread() = default;
  void stop_and_wait();

  base::Sender<CommandBatch> commands_;
  base::Receiver<TickFrame> ticks_;
  std::optional<base::Sender<FrameBatch>> frames_;  // a follower's only
  std::shared_ptr<SnapshotSlot> snapshot_;
  std::shared_ptr<std::atomic<bool>> stop_;
  std::shared_ptr<SimClock> clock_;
  std::thread thread_;
  std::shared_ptr<ErrorSlot> error_;
  // Ready once the thread has dropped the match and its channel ends.
  std::future<void> finished_;
  double rate_ = 1.0;
  std::uint64_t start_tick_ = 0;
};

}  // namespace pel::link
