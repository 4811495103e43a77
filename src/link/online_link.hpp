#pragma once
// The online relay client: one networked match through the game server.
//
// The link thread runs `online_link_run` for the link kind Relay. It opens
// the control connection and asks for a room (relay_control.hpp), then
// carries every relay message twice at once, as sealed datagram fragments
// and as stream frames on the TLS connection, acknowledges and resends,
// keeps both paths alive, measures the link, resumes the session on a new
// connection when the old one breaks, and ends with a text for the player
// when the session cannot go on. The server fixes the ticks: the client
// never sends tick frames and hands the server's on to the App.
//
// Contents:
//   texts                 what ends a session, what the lobby is told
//   order confirmations   how long the player's orders take to come back
//   retransmission        the resend time-out of a pending message
//   RelayTransport        the session's sockets, replaceable in tests
//   OnlineSession         the session after the ROOM reply, pass by pass
//   online_link_run       the whole link: opening, passes, goodbye
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/channel.hpp"
#include "data/localization.hpp"
#include "link/link_handle.hpp"
#include "link/link_status.hpp"
#include "link/protocol.hpp"
#include "link/relay_control.hpp"
#include "link/relay_wire.hpp"
#include "link/secure_datagram.hpp"

namespace pel::link {

class TimeSource;

using data::ui_text::operator""_ru;

// ---------------------------------------------------------------- texts

inline constexpr std::string_view CONNECTING_TEXT = "Подключаемся к игровому серверу"_ru;
inline constexpr std::string_view OPPONENT_ONLINE_TEXT = "Соперник в интернете"_ru;
inline constexpr std::string_view ENTER_CODE_TEXT = "Введите шесть цифр кода комнаты"_ru;
inline constexpr std::string_view ORDERS_BEHIND_TEXT = "Сеть не успевает доставлять приказы"_ru;
inline constexpr std::string_view PACKET_TOO_BIG_TEXT = "Сетевой пакет слишком велик"_ru;
inline constexpr std::string_view SEQUENCE_BROKEN_TEXT = "Нарушена последовательность сетевых пакетов"_ru;
inline constexpr std::string_view BUFFER_FULL_TEXT = "Сетевой буфер переполнен"_ru;
inline constexpr std::string_view BAD_SERVER_PACKET_TEXT = "Некорректный пакет сервера"_ru;
inline constexpr std::string_view OPPONENT_LEFT_TEXT = "Связь с соперником прервалась. Можно подключиться заново."_ru;

// ---------------------------------------------------------------- order confirmations

// Orders waiting to come back, and confirmation times kept for the
// percentiles.
inline constexpr std::size_t TRACKED_ORDERS = 128;
inline constexpr std::size_t CONFIRM_SAMPLES = 128;
// Times in the statistics stop here.
inline constexpr std::uint32_t MAX_REPORTED_MS = 9999;

// Where the median and the 95th percentile stand among n sorted samples.
constexpr std::size_t median_index(std::size_t n) { return (n - 1) / 2; }
constexpr std::size_t p95_index(std::size_t n) { return (95 * n - 95) / 100; }

// The player's orders on their way through the server, and how long they
// took to come back in its tick frames.
class OrderConfirmations {
 public:
  using Clock = std::chrono::steady_clock;

  // An order taken from the App's queue; beyond TRACKED_ORDERS it goes
  // untracked.
  void track(const sim::Order& order, Clock::time_point now);
  // The server's tick frames: each own order in them confirms the oldest
  // equal order tracked, and its time enters the statistics.
  void settle(const Packet::Ticks& ticks, std::uint8_t own_side, Clock::time_point now, Metrics& metrics);

  std::size_t tracked() const { return tracked_.size(); }

 private:
  struct InFlightOrder {
    sim::Order order;
    Clock::time_point sent;
  };
  std::deque<InFlightOrder> tracked_;
  std::deque<std::uint32_t> samples_;
};

// ---------------------------------------------------------------- retransmission

// How long a pending message waits for its acknowledgement before its
// datagrams go out again, from the round trips measured so far and the
// resends it has had: 80, 160, 320, 640 ms while nothing is measured.
std::chrono::milliseconds retransmit_timeout(std::uint32_t relay_rtt_ms, std::uint32_t peer_ack_ms,
                                             std::uint32_t attempts);

// ---------------------------------------------------------------- the transport

// The sockets of a running session as the session uses them: the TLS
// stream (non-blocking) and the datagram socket, if any. Tests put a
// scripted server in their place.
class RelayTransport {
 public:
  virtual ~RelayTransport() = default;
  virtual StreamConnection& stream() = 0;
  virtual StreamRead read_stream(char* buffer, std::size_t size) = 0;
  virtual bool has_datagram_socket() const = 0;
  // Send errors are ignored: the stream carries every message too.
  virtual void send_datagram(std::string_view datagram) = 0;
  // One received datagram; nothing when none waits or on any error.
  virtual std::optional<std::string> receive_datagram() = 0;
  virtual bool server_on_loopback() const = 0;
  // Shuts the stream down both ways, as a lost connection would.
  virtual void cut_stream() = 0;
  // After the goodbye: ends the sending half and reads what still comes
  // until the server closes, for a short while at most. A close with
  // unread bytes would reset the connection, and with it the goodbye the
  // server has not read yet.
  virtual void end_stream() = 0;
  // A new connection to the same seat in place of the old one, switched to
  // non-blocking, and its datagram keys; or the text that ends the session.
  virtual std::variant<DatagramKeys, std::string> resume(std::string_view token, const SessionId& session) = 0;
};

// ---------------------------------------------------------------- the session

// The session from the server's ROOM reply on. Each pass does a bounded
// amount of work: takes the App's packets, resends, writes and reads both
// paths, hands the server's messages to the App, and reports statistics.
class OnlineSession {
 public:
  using Clock = std::chrono::steady_clock;

  OnlineSession(const RoomReply& room, const DatagramKeys& keys, RelayTransport& transport,
                base::Sender<LinkEvent>& events, base::Receiver<Packet>& outgoing, const OnlineOptions& options,
                TimeSource& time);

  struct PassResult {
    std::optional<std::string> error;  // the text that ends the session
    bool again = false;                // the next pass follows at once, without the pause
  };
  PassResult pass();
  // The player leaves (the App let go of its queues, or cancelled the
  // link): what the App queued last, its Leave, then one Bye frame go out,
  // within a bounded wait, whatever becomes of them.
  void goodbye();
  // The App's event queue is gone: the player left.
  bool app_gone() const { return app_gone_ || !events_.receiver_alive(); }

  const Metrics& metrics() const { return metrics_; }
  std::size_t pending() const { return pending_.size(); }
  bool peer_joined() const { return peer_joined_; }

 private:
  struct PendingMessage {
    std::string bytes;
    Clock::time_point first_send;
    Clock::time_point last_send;
    std::uint32_t attempts = 0;
  };

  std::optional<std::string> resume();
  // Reads what the stream has, as far as the receive buffer has room: a
  // pass's share, or all of it.
  enum class StreamReads : std::uint8_t { OnePass, ToTheEnd };
  struct StreamIn {
    std::optional<std::string> error;  // the text that ends the session
    bool to_the_end = false;           // nothing more waits, or the stream has ended
  };
  StreamIn read_stream(Clock::time_point now, StreamReads reads);
  // The server's goodbye has come: the session ends once the App has what
  // came before it.
  bool goodbye_coming() const { return bye_seen_ || bye_buffered_; }
  std::optional<std::string> send_packet(const Packet& packet, Clock::time_point now);
  std::optional<std::string> on_datagram(std::string_view bytes, Clock::time_point now, std::uint64_t elapsed);
  std::optional<std::string> on_frame(const StreamFrame& frame, Clock::time_point now, std::uint64_t elapsed,
                                      bool datagrams_alive);
  std::optional<std::string> deliver(std::string_view message, Clock::time_point now, std::uint64_t elapsed);
  std::optional<std::string> report_metrics(Clock::time_point now, std::uint64_t elapsed, bool datagrams_alive);
  void acknowledged(std::uint64_t id, Clock::time_point now);
  std::optional<std::string> offer(LinkEvent event);
  std::optional<std::string> offer_metrics();
  void send_fragments(std::uint64_t id, std::string_view message);
  void send_control(DatagramKind kind, std::uint64_t value);
  void send_datagram(std::string_view datagram);
  // The loss test hook: whether this datagram is thrown away.
  bool lose_datagram();

  RelayTransport& transport_;
  base::Sender<LinkEvent>& events_;
  base::Receiver<Packet>& outgoing_;
  const OnlineOptions& options_;
  TimeSource& time_;

  SessionId session_;
  std::string token_;  // never logged or stored anywhere else
  std::uint8_t side_ = 0;
  SecureDatagram secure_;
  StreamSendQueue send_;
  ByteQueue received_;
  std::uint64_t last_id_ = 0;
  std::map<std::uint64_t, PendingMessage> pending_;
  Reassembler reassembler_;
  Metrics metrics_;
  OrderConfirmations confirmations_;
  std::uint64_t loss_state_ = 0x2545F4914F6CDD1DULL;

  bool peer_joined_ = false;
  bool app_gone_ = false;
  bool datagrams_confirmed_ = false;
  bool drop_done_ = false;
  bool broken_ = false;
  // A Bye frame was taken, or waits in the receive buffer of a connection
  // that has ended.
  bool bye_seen_ = false;
  bool bye_buffered_ = false;
  Clock::time_point start_;
  Clock::time_point last_received_;
  std::optional<Clock::time_point> last_datagram_received_;
  Clock::time_point last_datagram_keep_alive_;
  Clock::time_point last_stream_keep_alive_;
  Clock::time_point last_metrics_;
};

// ---------------------------------------------------------------- the link

// Connects a bound datagram socket to the server's address and makes it
// non-blocking; nothing (the socket closed) on failure.
std::optional<int> connect_datagram_socket(int socket, const sockaddr* server, socklen_t length);

// The whole relay link: the OPEN trace line, the session, the
// TRANSPORT_END line. The text that ended it, or nothing after a cancel.
std::optional<std::string> online_link_run(const RoomMode& mode, base::Sender<LinkEvent>& events,
                                           base::Receiver<Packet>& outgoing, LinkCancel& cancel,
                                           const OnlineOptions& options);
// The passes of a running session until it ends: the text that ended it,
// or nothing once the player left or the link was cancelled, after the
// goodbye.
std::optional<std::string> run_session(OnlineSession& session, const LinkCancel& cancel, TimeSource& time);
// The session itself: opening, the passes, the goodbye.
std::optional<std::string> online_link_loop(const RoomMode& mode, base::Sender<LinkEvent>& events,
                                            base::Receiver<Packet>& outgoing, LinkCancel& cancel,
                                            const OnlineOptions& options);

}  // namespace pel::link
