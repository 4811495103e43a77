#pragma once
// A raw relay client for the server's tests and its load benchmark: the
// wire as the game's online client speaks it (control line, stream frames,
// sealed datagram fragments, acknowledgements, keep-alives, resume), with
// none of the game around it, and with ways to misbehave on purpose.
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "link/relay_wire.hpp"
#include "link/secure_datagram.hpp"
#include "net.hpp"

namespace pel::relay {

// One datagram socket for many raw clients, as a load needs to stay cheap:
// the owner reads it and hands each datagram to its client by session id
// (`RawClient::take_datagram`), and sends what the clients queued together.
struct SharedDatagrams {
  int socket = -1;  // connected to the server, owned by the owner
  std::vector<std::string> outbox;
  void send();
};

class RawClient {
 public:
  using Clock = std::chrono::steady_clock;

  // A blocking connection with time-outs and a TLS handshake that checks
  // the server's certificate for the server's IP address; from the address
  // `from` when given (port 0), its resumes too.
  static std::variant<std::unique_ptr<RawClient>, std::string> connect(ssl_ctx_st* tls, const Endpoint& server,
                                                                       const std::optional<Endpoint>& from = {});
  ~RawClient();

  // Writes a request line as the game does and reads the reply line
  // (blocking); the reply, or an error text.
  std::variant<std::string, std::string> request(link::RelayRequestKind kind, std::string_view field = "-",
                                                 std::string_view version = "0.16.15", std::uint64_t rules = 7);
  // After a ROOM reply: the datagram keys, non-blocking sockets, and a
  // datagram socket connected to the server unless `datagrams` is false
  // (the shared one when given).
  bool start(const link::RoomReply& room, bool datagrams = true, SharedDatagrams* shared = nullptr);
  // A datagram read from the shared socket for this client.
  void take_datagram(std::string_view bytes) { on_datagram(bytes); }

  // Sends one relay message with the next id, on the stream and, when
  // there is a datagram socket, as sealed fragments.
  void send(std::string message);
  // Raw frames and bytes for misbehaving.
  void send_frame(link::StreamFrameKind kind, std::uint64_t value, std::string_view payload = {});
  void send_stream_bytes(std::string_view bytes);
  void send_datagram_bytes(std::string_view bytes);
  // A fresh sealed control datagram of this seat, not sent: to send from
  // another address, as one taken off the wire would be.
  std::string sealed_datagram(link::DatagramKind kind, std::uint64_t value);
  // Datagrams go on from a new socket (a new port), as after a NAT's
  // rebinding; the old one closes.
  bool new_datagram_socket();

  // Does what can be done now: reads the stream and datagrams (only the
  // socket `ready` when one is named), acknowledges, sends keep-alives when
  // due, writes. False once the connection is closed or failed.
  bool pump(int ready = -1);
  // Cuts the stream as a lost connection would (no goodbye).
  void drop();
  // Writes what is queued (a Bye, say) and closes at once with a reset, as
  // a client does that closes with the server's frames still unread.
  void close_with_reset();
  // A new connection with RESUME and the token; the unacknowledged
  // messages go out again first. The reply line, or an error text.
  std::variant<std::string, std::string> resume(ssl_ctx_st* tls, const Endpoint& server);

  // Relay messages from the server, in id order, each once.
  std::deque<std::string> messages;
  // Every frame other than Data and Ack, as it came.
  std::vector<link::StreamFrame> control;
  bool peer_joined = false;
  bool datagrams_ready = false;
  bool bye = false;
  bool closed = false;
  std::string failure;  // why the server's traffic was refused
  std::uint64_t data_by_datagram = 0;
  std::uint64_t data_by_stream = 0;
  // A lossy network: every Nth data datagram from the server is dropped
  // unread (0: none).
  std::uint32_t drop_data_datagrams_every = 0;
  // False: the server's messages are taken but not acknowledged, as by a
  // client whose game hangs while its keep-alives go on.
  bool acknowledges = true;
  // Acknowledges on the stream what came while `acknowledges` was false.
  void acknowledge_held();
  // Above zero: every message is acknowledged that long after it came (on
  // the stream), as by a game a little behind; while `acknowledges` is
  // false they wait, and go once it is true again and they are that old.
  std::chrono::milliseconds acknowledge_after{0};

  const link::RoomReply& room() const { return room_; }
  std::size_t pending() const { return pending_.size(); }
  int stream_fd() const { return fd_; }
  int datagram_fd() const { return udp_; }

 private:
  RawClient() = default;
  void keep_alive(Clock::time_point now);
  void read_stream();
  void read_datagrams();
  void on_datagram(std::string_view bytes);
  // Datagrams are sealed into a queue and sent together.
  void queue_datagram(std::string_view plaintext);
  void send_datagrams();
  void flush();
  void fail(std::string why);
  // A message's acknowledgement: now, later, or held.
  void acknowledge(std::uint64_t id, bool by_datagram);
  void acknowledge_late(Clock::time_point now);

  Endpoint server_;
  std::optional<Endpoint> from_;
  int fd_ = -1;
  int udp_ = -1;
  SharedDatagrams* shared_ = nullptr;
  Ssl ssl_;
  link::RoomReply room_;
  std::optional<link::SecureDatagram> secure_;
  link::StreamSendQueue sending_;
  std::vector<std::string> datagrams_out_;
  link::ByteQueue received_;
  std::string reply_rest_;
  link::Reassembler reassembler_;
  std::uint64_t last_id_ = 0;
  std::uint64_t data_datagrams_seen_ = 0;
  std::map<std::uint64_t, std::string> pending_;
  std::vector<std::uint64_t> unacknowledged_;
  // Messages to acknowledge late, by the time they came.
  std::deque<std::pair<Clock::time_point, std::uint64_t>> late_;
  Clock::time_point started_{};
  Clock::time_point last_stream_keep_alive_{};
  Clock::time_point last_datagram_keep_alive_{};
};

}  // namespace pel::relay
