#pragma once
// The App's handle of one link to the other player. A link runs on a thread
// of its own and talks to the App only through two bounded queues and a
// shared cancel object; the link side never waits on the App's queue.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "link/link_status.hpp"
#include "link/protocol.hpp"

namespace pel::link {

constexpr std::size_t LINK_QUEUE_CAPACITY = 128;

// The relay kinds opened as a local link, which the link thread never does.
inline constexpr const char* TEXT_NO_RELAY = "Онлайн-транспорт должен запускаться отдельно";

struct PeerDevice {
  std::string name;
  std::string address;
  friend bool operator==(const PeerDevice&, const PeerDevice&) = default;
};

// What a link thread runs.
struct LinkKind {
  struct LocalHost {};
  struct LocalJoin {
    std::string address;  // the chosen device; the test link connects to PEL_LOCAL_TEST instead
  };
  struct LocalScan {};
  struct LocalPair {};
  struct Relay {
    RoomMode mode;
  };
  struct RelayRooms {};
  std::variant<LocalHost, LocalJoin, LocalScan, LocalPair, Relay, RelayRooms> body;
};

// What a link reports to the App.
struct LinkEvent {
  struct Status {
    std::string text;
  };
  struct Devices {
    std::vector<PeerDevice> devices;
  };
  struct Connected {
    std::string peer_name;
  };
  struct Packet {
    link::Packet packet;
  };
  struct Failed {
    std::string text;
  };
  struct Rooms {
    std::vector<std::string> codes;
  };
  struct RoomAssigned {
    std::string code;
    bool host = false;  // this player is side 0
  };
  struct Metrics {
    link::Metrics metrics;
  };
  std::variant<Status, Devices, Connected, Packet, Failed, Rooms, RoomAssigned, Metrics> body;
};

// Owns one socket handle; calling it shuts the connection down both ways
// (waking any thread blocked on another handle of the socket) and closes
// the handle.
class SocketCloser {
 public:
  explicit SocketCloser(int fd) : fd_(fd) {}
  SocketCloser(SocketCloser&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  SocketCloser& operator=(SocketCloser&& o) noexcept;
  SocketCloser(const SocketCloser&) = delete;
  SocketCloser& operator=(const SocketCloser&) = delete;
  ~SocketCloser();
  void operator()();

 private:
  int fd_;
};

// The cancel flag of one link and the sockets a cancel must shut down.
class LinkCancel {
 public:
  // Keeps the closer for a cancel; after a cancel, closes at once.
  void register_closer(SocketCloser closer);
  // Sets the flag, then runs every kept closer. True for the one call that
  // set the flag, so a failure is reported by one thread only.
  bool cancel();
  // Runs the kept closers without cancelling and keeps `closer` instead
  // (closed at once if the link is cancelled): for replacing one socket by
  // the next.
  void close_pending(SocketCloser closer);
  // Lets the kept closers go without running them: for a link that, from
  // here on, checks the flag often enough itself and writes its goodbye on
  // the socket before closing it.
  void forget_closers();
  bool cancelled() const { return cancelled_.load(std::memory_order_acquire); }
  // Waits until the link is cancelled (its thread ends with a cancel), at
  // most `bound`; whether it is.
  bool wait_cancelled(std::chrono::milliseconds bound);

 private:
  std::mutex mutex_;
  std::condition_variable cancelled_changed_;
  std::vector<SocketCloser> closers_;
  std::atomic<bool> cancelled_{false};
};

// The local link's clocks; tests shorten them.
struct LinkTiming {
  std::chrono::milliseconds keepalive{1000};
  std::chrono::milliseconds silence_limit{10000};
  // How long a close waits at most for the link to deliver its Leave and
  // end by itself before it is cancelled; below the wait of the program's
  // end for its threads (base::DETACHED_THREADS_WAIT), so that a quit still
  // delivers it.
  std::chrono::milliseconds close_delay{1500};
};

struct OnlineOptions;

class LinkHandle {
 public:
  // Starts the link thread for `kind`. The online kinds read their
  // settings from the environment unless `online` gives them.
  static LinkHandle start(LinkKind kind, LinkTiming timing = {}, std::shared_ptr<const OnlineOptions> online = {});

  LinkHandle(LinkHandle&&) noexcept = default;
  LinkHandle& operator=(LinkHandle&& o) noexcept;
  ~LinkHandle();

  // Queues a packet without waiting; the refusal text when the queue is
  // full or the link is gone (the packet is then dropped).
  std::optional<std::string> send(Packet packet);
  // The link thread has ended; it reported why, unless it was cancelled.
  bool ended() const { return !outgoing_.receiver_alive(); }
  // Queues Leave for the session and lets the link send it and end by
  // itself, cancelling it only if it has not within the close delay;
  // cancels at once when Leave does not fit.
  void close(std::uint64_t session) &&;

  base::Receiver<LinkEvent>& events() { return events_; }
  // A sender of its own into the link's packet queue, for the online
  // follower's reports; it keeps the queue open while it lives.
  base::Sender<Packet> packet_sender() const { return outgoing_; }
  const std::shared_ptr<LinkCancel>& cancel() const { return cancel_; }

 private:
  LinkHandle(base::Sender<Packet> outgoing, base::Receiver<LinkEvent> events, std::shared_ptr<LinkCancel> cancel,
             LinkTiming timing);
  void release();

  base::Sender<Packet> outgoing_;
  base::Receiver<LinkEvent> events_;
  std::shared_ptr<LinkCancel> cancel_;
  LinkTiming timing_;
  bool closing_ = false;
};

// Offers an event without waiting; a full queue loses it.
inline void offer(base::Sender<LinkEvent>& events, LinkEvent event) { events.try_send(std::move(event)); }

// Reports a failure unless the link was cancelled first, and cancels it.
// The failure is the link's last event and always finds room behind the
// others.
void report_failure(base::Sender<LinkEvent>& events, LinkCancel& cancel, std::string text);

}  // namespace pel::link
