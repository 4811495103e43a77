#pragma once
// One event loop of the relay server, on a thread of its own: its share of
// the TCP connections (accepted from its own listening socket), its own
// datagram socket on the same port, and the rooms it owns. A room lives on
// one loop for its whole life: a player who joins or resumes on another
// loop is handed over to the room's loop with its connection.
#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <queue>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "directory.hpp"
#include "link/relay_wire.hpp"
#include "link/secure_datagram.hpp"
#include "net.hpp"
#include "relay_config.hpp"

namespace pel::relay {

class RelayServer;
struct Seat;
struct Room;

struct Connection {
  enum class Phase : std::uint8_t { Handshake, Request, Running, Closing };

  std::uint64_t id = 0;
  int fd = -1;
  Ssl ssl;
  Endpoint peer;
  std::string address;  // the key of the per-address limits
  Phase phase = Phase::Handshake;
  Clock::time_point opened{};
  Clock::time_point last_received{};
  // Before the reply: the request line as it arrives (and anything after it).
  std::string request_bytes;
  link::RelayRequest request;
  // After the reply: stream frames both ways.
  link::ByteQueue received;
  link::StreamSendQueue sending;
  bool wants_out = false;  // EPOLLOUT is in the interest set
  bool queued_flush = false;
  // Queued bytes wait for a write to go with until then (or for ever).
  Clock::time_point lazy_due = Clock::time_point::max();
  bool more_to_read = false;
  // The seat's datagram path is alive: the stream is read every
  // STREAM_READ_PERIOD, or when STREAM_READ_LOW_WATER bytes wait.
  bool lazy_read = false;
  Clock::time_point last_read{};
  // Closing: the last bytes go out, then the write side shuts and the
  // connection waits for the peer to close (or CLOSING_LINGER).
  Clock::time_point closing_at{};
  bool shut_down = false;
  Seat* seat = nullptr;

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();
};

struct PendingMessage {
  std::string bytes;
  Clock::time_point first_send{};
  Clock::time_point last_send{};
  std::uint32_t attempts = 0;
  // Queued on the current connection's stream.
  bool on_stream = false;
};

// One player's place in a room; it outlives the player's connections while
// the player may resume.
struct Seat {
  enum class State : std::uint8_t { Connected, Reconnecting, Gone };

  Room* room = nullptr;
  std::uint8_t side = 0;
  link::SessionId session{};
  std::string token;
  State state = State::Connected;
  Connection* connection = nullptr;
  Clock::time_point dropped_at{};

  // The datagram path of the current connection.
  std::optional<link::SecureDatagram> secure;
  std::optional<Endpoint> datagram_peer;
  // Another address that sent a fresh datagram of this seat: the path moves
  // there only once it acknowledged the probe sent to it (a copy of an
  // acknowledged message's id), so that a datagram taken off the wire and
  // sent from elsewhere redirects nothing.
  std::optional<Endpoint> probed_peer;
  std::uint64_t probe_id = 0;
  Clock::time_point probed_at{};
  bool datagrams_ready = false;
  Clock::time_point last_datagram{};
  // The last acknowledgement by datagram: the player's datagrams come in,
  // and the server's reach the player.
  Clock::time_point last_datagram_ack{};

  // Messages from the player, and the server's messages to it.
  link::Reassembler reassembler;
  std::uint64_t last_id = 0;
  std::map<std::uint64_t, PendingMessage> pending;
  std::size_t pending_bytes = 0;

  Clock::time_point message_window{};
  std::size_t messages_in_window = 0;

  // The match as this player reports it.
  bool paused = false;
  std::deque<std::string> orders;  // written as JSON, waiting for a tick
  Clock::time_point order_window{};
  std::size_t orders_in_window = 0;
  std::map<std::uint64_t, std::uint64_t> digests;  // tick to digest, not yet compared
  std::uint64_t last_digest_tick = 0;
  bool finished = false;

  // The opponent left: Bye goes out once what came before it is acknowledged.
  bool bye_owed = false;
  Clock::time_point bye_due{};
  // The room ended while this player was away, or before its goodbye went
  // out: the seat waits for the player's resume until then, and a later
  // drop does not move it.
  std::optional<Clock::time_point> owed_until;

  // The opponent was told this player is away (reconnecting, or holding the
  // ticks of a running match), and not yet told it is back.
  bool away = false;
  // While connected and not keeping up, since when; and the earlier such
  // spans since the player last acknowledged anything.
  std::optional<Clock::time_point> held_since;
  Clock::duration held_before{};
};

struct Match {
  bool running = false;
  bool diverged = false;
  std::uint64_t seed = 0;
  std::uint64_t tick = 0;
  // Ticks are due at base_time + (tick - base_tick) periods; both move on
  // whenever the ticks start again after a stop.
  Clock::time_point base_time{};
  std::uint64_t base_tick = 0;
  bool scheduled = false;
  std::uint64_t schedule = 0;  // the generation of the queued tick
};

struct Room {
  std::uint64_t id = 0;
  std::string code;
  bool listed = false;
  std::string version;
  std::uint64_t rules = 0;
  Clock::time_point created{};
  std::array<std::unique_ptr<Seat>, 2> seats;
  Match match;
  // Diverged, or a player left: nobody joins, and only a player still owed
  // the goodbye resumes.
  bool over = false;
};

// What one loop hands to another.
struct Handoff {
  struct Join {
    std::unique_ptr<Connection> connection;
    std::uint64_t room = 0;
  };
  struct Resume {
    std::unique_ptr<Connection> connection;
    SeatRef seat;
  };
  struct Datagram {
    std::string bytes;
    Endpoint from;
  };
  std::variant<Join, Resume, Datagram> body;
};

struct SessionHash {
  std::size_t operator()(const link::SessionId& s) const noexcept;
};

class Worker {
 public:
  Worker(RelayServer& server, std::uint32_t index, int listen_fd, int datagram_fd);
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  ~Worker();

  // Runs the loop until `stop`.
  void run();
  // Both from any thread.
  void stop();
  void post(Handoff handoff);

 private:
  // ---- connections (worker.cpp)
  void accept_connections();
  void listen_again();
  void adopt(std::unique_ptr<Connection> c);
  std::unique_ptr<Connection> release(Connection& c);
  void on_connection(std::uint64_t id, std::uint32_t events);
  void read_connection(Connection& c);
  void read_request(Connection& c);
  void read_stream(Connection& c);
  void queue_flush(Connection& c);
  void flush(Connection& c);
  void update_interest(Connection& c);
  void set_lazy_read(Connection& c, bool lazy);
  void close_connection(Connection& c);
  // A connection that ended with an error or a reset: what the player wrote
  // before the end is read first, so that it (a goodbye, bytes no client
  // sends) decides how the seat ends, not the reset.
  void end_connection(Connection& c);
  void close_gracefully(Connection& c);
  void reply_and_close(Connection& c, std::string line);
  // The ERROR reply with the refusal's word, logged.
  void refuse(Connection& c, Refusal why);
  void take_frames(Connection& c);
  Connection* connection(std::uint64_t id);

  // ---- requests (worker.cpp)
  void handle_request(Connection& c);
  void host_room(Connection& c, bool listed);
  void join_room(std::unique_ptr<Connection> c, std::uint64_t room_id);
  void resume_seat(std::unique_ptr<Connection> c, SeatRef ref);

  // ---- datagrams (worker.cpp)
  void receive_datagrams();
  void on_datagram(std::string_view bytes, const Endpoint& from, bool forwarded);
  // A header-only fragment (an acknowledgement, an echo) to the seat.
  void send_datagram(Seat& seat, link::DatagramKind kind, std::uint64_t value);
  void queue_datagram(std::string_view sealed, const Endpoint& to);
  void send_datagrams();
  void send_fragments(Seat& seat, std::uint64_t id, std::string_view message);
  // A fresh datagram of the seat came from `from`: the first address is
  // the path; another one is probed, and taken once it answered.
  void follow_path(Seat& seat, const Endpoint& from, const link::Fragment& fragment);
  void take_mailbox();

  // ---- rooms (room.cpp)
  Seat& add_seat(Room& room, std::uint8_t side, Connection& c);
  void attach(Seat& seat, Connection& c);
  void start_stream(Seat& seat);
  void on_frame(Seat& seat, link::StreamFrame frame);
  void deliver(Seat& seat);
  void on_message(Seat& seat, std::string_view message);
  void send_message(Seat& seat, std::string message);
  void send_frame(Seat& seat, link::StreamFrameKind kind, std::uint64_t value, std::string_view payload = {});
  // A frame that may wait for the next write, or STREAM_ACK_DELAY, while
  // the seat's datagram path is alive.
  void send_lazy_frame(Seat& seat, link::StreamFrameKind kind, std::uint64_t value);
  void write_on_stream(Seat& seat, std::uint64_t id, PendingMessage& m);
  // Every pending message not yet on the stream goes on it, in id order.
  void write_owed(Seat& seat);
  bool datagrams_alive(const Seat& seat, Clock::time_point now) const;
  bool datagrams_arrive(const Seat& seat, Clock::time_point now) const;
  void run_stream_backups(Clock::time_point now);
  void acknowledged(Seat& seat, std::uint64_t id);
  void connection_lost(Seat& seat);
  void violation(Seat& seat, std::string_view what);
  // Gracefully: the connection sends what is queued before it closes.
  void end_seat(Seat& seat, std::string_view why, bool gracefully = false);
  void send_bye(Seat& seat);
  void end_room(Room& room);
  Seat* opponent(Seat& seat);

  void start_match(Room& room, std::uint64_t seed);
  void on_digest(Seat& seat, std::uint64_t tick, std::uint64_t digest);
  void on_finished(Seat& seat);
  void diverged(Room& room);
  bool keeps_up(const Seat& seat, Clock::time_point now) const;
  // Tells the opponent when this player goes away or comes back.
  void update_away(Seat& seat, Clock::time_point now);
  // Adds up the time the seat holds the room; false once that ended it.
  bool count_hold(Seat& seat, Clock::time_point now);
  void stop_hold(Seat& seat, Clock::time_point now);
  bool can_tick(const Room& room) const;
  void schedule_ticks(Room& room);
  void run_due_ticks(Clock::time_point now);
  void tick(Room& room);
  void sweep(Clock::time_point now);

  RelayServer& server_;
  Directory& directory_;
  const RelayConfig& config_;
  const std::uint32_t index_;
  const int listen_fd_;
  const int datagram_fd_;
  int epoll_fd_ = -1;
  int wake_fd_ = -1;
  bool stopping_ = false;
  bool listening_ = true;

  std::unordered_map<std::uint64_t, std::unique_ptr<Connection>> connections_;
  std::vector<std::uint64_t> to_flush_;
  std::vector<std::uint64_t> to_read_;
  std::vector<std::unique_ptr<Connection>> closed_;
  struct OutgoingDatagram {
    std::string bytes;
    Endpoint to;
  };
  // The first outgoing_count_ are this turn's; the rest keep their storage.
  std::vector<OutgoingDatagram> outgoing_;
  std::size_t outgoing_count_ = 0;
  OutgoingDatagram& next_outgoing(const Endpoint& to);
  // Reused for every datagram opened and every header-only fragment.
  std::string plain_;
  std::string fragment_;

  std::unordered_map<std::uint64_t, std::unique_ptr<Room>> rooms_;
  std::vector<std::unique_ptr<Room>> ended_rooms_;
  std::unordered_map<link::SessionId, Seat*, SessionHash> seats_;
  std::uint64_t next_room_ = 1;

  struct DueTick {
    Clock::time_point due;
    std::uint64_t room = 0;
    std::uint64_t schedule = 0;
    bool operator>(const DueTick& o) const { return due > o.due; }
  };
  std::priority_queue<DueTick, std::vector<DueTick>, std::greater<>> ticks_;
  // Stream copies and lazy flushes, due in the order they were made.
  struct StreamBackup {
    Clock::time_point due;
    link::SessionId session{};
    std::uint64_t id = 0;
  };
  std::deque<StreamBackup> backups_;
  struct LazyFlush {
    Clock::time_point due;
    std::uint64_t connection = 0;
  };
  std::deque<LazyFlush> lazy_flushes_;
  Clock::time_point next_sweep_{};

  std::mutex mailbox_mutex_;
  std::vector<Handoff> mailbox_;
};

}  // namespace pel::relay
