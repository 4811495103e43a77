#pragma once
// Channels between threads: many senders, one receiver, bounded or not.
//
// A channel is disconnected for the receiver once every sender is gone and
// the queue is empty, and for senders once the receiver is gone; nothing
// then waits forever on it.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace pel::base {

enum class SendStatus { Ok, Full, Disconnected };
enum class RecvStatus { Ok, Timeout, Disconnected };

template <class T>
struct Received {
  RecvStatus status = RecvStatus::Timeout;
  std::optional<T> value;  // set exactly when status is Ok
};

namespace detail {

template <class T>
struct ChannelState {
  std::mutex mutex;
  std::condition_variable readable;
  std::condition_variable writable;
  std::deque<T> queue;
  std::size_t capacity = 0;  // 0: unbounded
  std::size_t senders = 1;
  bool receiver_alive = true;

  bool full() const { return capacity != 0 && queue.size() >= capacity; }
};

}  // namespace detail

template <class T>
class Sender {
 public:
  // A sender of no channel: every send is Disconnected.
  Sender() = default;
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Sender(const Sender& o) : state_(o.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& o) noexcept : state_(std::move(o.state_)) {}
  Sender& operator=(Sender o) noexcept {
    std::swap(state_, o.state_);
    return *this;
  }
  ~Sender() { reset(); }

  // Never waits: a full queue or a gone receiver refuses the value.
  SendStatus try_send(T value) {
    if (!state_) return SendStatus::Disconnected;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return SendStatus::Disconnected;
      if (state_->full()) return SendStatus::Full;
      state_->queue.push_back(std::move(value));
    }
    state_->readable.notify_one();
    return SendStatus::Ok;
  }

  // Never waits and never finds the queue full: the one value a producer
  // adds past the bound as its last (a link's final word), which a queue
  // full of what came before must not lose. Ok or Disconnected.
  SendStatus send_last(T value) {
    if (!state_) return SendStatus::Disconnected;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return SendStatus::Disconnected;
      state_->queue.push_back(std::move(value));
    }
    state_->readable.notify_one();
    return SendStatus::Ok;
  }

  // Waits for room; Ok or Disconnected.
  SendStatus send(T value) {
    if (!state_) return SendStatus::Disconnected;
    {
      std::unique_lock lock(state_->mutex);
      state_->writable.wait(lock, [&] { return !state_->receiver_alive || !state_->full(); });
      if (!state_->receiver_alive) return SendStatus::Disconnected;
      state_->queue.push_back(std::move(value));
    }
    state_->readable.notify_one();
    return SendStatus::Ok;
  }

  // Whether a receiver still takes values (a full queue counts as taking).
  bool receiver_alive() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    return state_->receiver_alive;
  }

  // How many more values the queue would take now; 0 once the receiver is
  // gone, the largest size for an unbounded queue.
  std::size_t room() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    if (!state_->receiver_alive) return 0;
    if (state_->capacity == 0) return static_cast<std::size_t>(-1);
    return state_->queue.size() >= state_->capacity ? 0 : state_->capacity - state_->queue.size();
  }

  // Drops this sender's end early.
  void reset() {
    if (!state_) return;
    bool last;
    {
      std::lock_guard lock(state_->mutex);
      last = --state_->senders == 0;
    }
    if (last) state_->readable.notify_all();
    state_.reset();
  }

 private:
  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  // A receiver of no channel: every receive is Disconnected.
  Receiver() = default;
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}
  Receiver(Receiver&&) noexcept = default;
  Receiver& operator=(Receiver&& o) noexcept {
    if (this != &o) {
      reset();
      state_ = std::move(o.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { reset(); }

  Received<T> try_recv() { return recv_until(std::nullopt, false); }
  Received<T> recv() { return recv_until(std::nullopt, true); }
  template <class Rep, class Period>
  Received<T> recv_timeout(std::chrono::duration<Rep, Period> timeout) {
    return recv_until(std::chrono::steady_clock::now() + timeout, true);
  }

  // Values waiting now.
  std::size_t size() const {
    if (!state_) return 0;
    std::lock_guard lock(state_->mutex);
    return state_->queue.size();
  }

  // Drops the receiving end: senders see Disconnected, queued values go.
  void reset() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_->writable.notify_all();
    state_.reset();
  }

 private:
  Received<T> recv_until(std::optional<std::chrono::steady_clock::time_point> deadline, bool wait) {
    if (!state_) return {RecvStatus::Disconnected, std::nullopt};
    std::unique_lock lock(state_->mutex);
    auto ready = [&] { return !state_->queue.empty() || state_->senders == 0; };
    if (wait) {
      if (deadline) state_->readable.wait_until(lock, *deadline, ready);
      else state_->readable.wait(lock, ready);
    }
    if (state_->queue.empty())
      return {state_->senders == 0 ? RecvStatus::Disconnected : RecvStatus::Timeout, std::nullopt};
    Received<T> out{RecvStatus::Ok, std::move(state_->queue.front())};
    state_->queue.pop_front();
    lock.unlock();
    state_->writable.notify_one();
    return out;
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// A channel that holds at most `capacity` values (at least one).
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>();
  state->capacity = capacity == 0 ? 1 : capacity;
  return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

// Up to `limit` values without waiting, stopping at the first empty take:
// how the main thread reads a queue once a frame.
template <class T>
std::vector<T> take_up_to(Receiver<T>& queue, std::size_t limit) {
  std::vector<T> out;
  while (out.size() < limit) {
    Received<T> got = queue.try_recv();
    if (!got.value) break;
    out.push_back(std::move(*got.value));
  }
  return out;
}

}  // namespace pel::base
