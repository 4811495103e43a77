#pragma once
// The online client's control connection to the game server (the relay):
// where the server is, the TCP connect and the TLS set-up with its trust
// anchors, the request lines and the one-line replies, the room list and
// the resume exchange. Everything here blocks and runs on the link thread;
// after a ROOM reply the same connection carries the stream frames of the
// session loop (online_link.hpp), non-blocking.
#include <sys/socket.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/channel.hpp"
#include "data/localization.hpp"
#include "link/link_handle.hpp"
#include "link/relay_wire.hpp"
#include "link/time_source.hpp"

struct ssl_st;

namespace pel::link {

using data::ui_text::operator""_ru;

// ---------------------------------------------------------------- texts

inline constexpr std::string_view CONNECT_CANCELLED_TEXT = "Подключение отменено"_ru;
inline constexpr std::string_view SERVER_NOT_FOUND_TEXT = "Не удалось найти игровой сервер"_ru;
inline constexpr std::string_view SERVER_UNREACHABLE_TEXT = "Игровой сервер недоступен. Проверьте интернет."_ru;
// Followed by ": " and the TLS error's own text.
inline constexpr std::string_view TLS_FAILED_TEXT = "Не удалось проверить защищённое соединение"_ru;
inline constexpr std::string_view TEST_CA_LOOPBACK_TEXT = "Тестовый CA разрешён только для loopback"_ru;
inline constexpr std::string_view EVENT_QUEUE_FULL_TEXT = "Очередь сетевых событий переполнена"_ru;
inline constexpr std::string_view REQUEST_FAILED_TEXT = "Не удалось подключиться к серверу"_ru;
inline constexpr std::string_view NO_REPLY_TEXT = "Игровой сервер не ответил"_ru;
inline constexpr std::string_view RESUME_FAILED_TEXT = "Не удалось восстановить связь с комнатой"_ru;
inline constexpr std::string_view RESUME_EXPIRED_TEXT = "Время восстановления комнаты истекло"_ru;

// ---------------------------------------------------------------- settings

// The game server's port, with the built-in host (data/web_addresses.hpp).
inline constexpr std::uint16_t GAME_SERVER_PORT = 5611;

// The online client's settings, read from the environment when a link
// starts; tests build their own.
struct OnlineOptions {
  // "host:port", "[v6]:port", or a host alone on the built-in port:
  // PEL_ONLINE_SERVER, else the built-in server.
  std::string server;
  // PEL_ONLINE_TEST_CA: a PEM file of extra trust anchors, honoured only
  // for a server on a loopback address.
  std::optional<std::string> test_ca;
  // PEL_ONLINE_TCP_ONLY set to anything: no datagram socket at all.
  bool tcp_only = false;
  // PEL_TEST_DROP_AFTER_MS: once a session is this old, its connection is
  // cut once and resumed (loopback servers only).
  std::optional<std::uint64_t> drop_after_ms;
  // Test hook, never read from the environment: the share of datagrams
  // thrown away in each direction, from a fixed sequence.
  double datagram_loss = 0.0;

  static OnlineOptions from_env();
};

// The built-in server as an address text: host, colon, port.
std::string default_server_address();

// ---------------------------------------------------------------- the connection

// How a non-blocking read went.
struct StreamRead {
  enum class Status : std::uint8_t { Bytes, WouldBlock, Closed, Failed } status = Status::WouldBlock;
  std::size_t bytes = 0;
};

// One TLS client connection to the server over its TCP socket. Blocking
// with the socket's time-outs until `set_non_blocking`.
class RelayConnection : public StreamConnection {
 public:
  RelayConnection(int fd, ssl_st* tls, const sockaddr_storage& peer, socklen_t peer_length);
  RelayConnection(const RelayConnection&) = delete;
  RelayConnection& operator=(const RelayConnection&) = delete;
  ~RelayConnection() override;

  int fd() const { return fd_; }
  ssl_st* tls() const { return tls_; }
  const sockaddr* peer() const { return reinterpret_cast<const sockaddr*>(&peer_); }
  socklen_t peer_length() const { return peer_length_; }

  // Blocking: every byte, or false.
  bool write_all(std::string_view bytes);
  // Blocking: one byte, or nothing on an error, a time-out or the end.
  std::optional<char> read_byte();
  // The system error's text on failure.
  std::optional<std::string> set_non_blocking();
  // Non-blocking reads and writes of the running session.
  StreamRead read(char* buffer, std::size_t size);
  StreamWrite write(std::string_view bytes) override;
  StreamWrite::Status flush() override { return StreamWrite::Status::Wrote; }
  // Shuts the socket down both ways (the test drop).
  void cut();

 private:
  int fd_;
  ssl_st* tls_;
  sockaddr_storage peer_;
  socklen_t peer_length_;
};

using ConnectResult = std::variant<std::unique_ptr<RelayConnection>, std::string>;

// Opens the control connection to `options.server`: resolves it, connects
// to each address in turn (5 s each), registers the socket with `cancel` in
// place of any earlier one, and completes the TLS handshake. The player's
// text on failure.
ConnectResult connect_relay(LinkCancel& cancel, const OnlineOptions& options);

// The same for a list of addresses already resolved, the server's name
// being `host`: the first that connects is the one used, and a failure
// after the connect (TLS, socket options) tries no further address.
ConnectResult connect_addresses(const std::vector<sockaddr_storage>& addresses, std::string_view host,
                                LinkCancel& cancel, const OnlineOptions& options);

// The TLS client on a connected socket: the system's trust anchors (and the
// test authority, its peer checked by the caller), TLS 1.2 or 1.3, the server's name or
// IP address checked, the handshake done. The TLS error's text on failure;
// the socket stays the caller's either way.
std::variant<std::unique_ptr<RelayConnection>, std::string> tls_client_config(int fd, const sockaddr_storage& peer,
                                                                              socklen_t peer_length,
                                                                              std::string_view host,
                                                                              const OnlineOptions& options);

// Whether the test authority may be used for a server at `peer`: the
// loopback refusal text when not.
std::optional<std::string> check_test_ca_peer(const sockaddr* peer);

// Whether a server name is a DNS name or an IP address the certificate can
// be checked against.
enum class ServerNameKind : std::uint8_t { Dns, Ip, Invalid };
ServerNameKind server_name_kind(std::string_view host);

// ---------------------------------------------------------------- lines

// The writes a request is made of, in order: the line and then its LF
// alone, except LIST, which goes in one piece.
std::vector<std::string> request_writes(RelayRequestKind kind, std::string_view field);
std::vector<std::string> request_writes(const RoomMode& mode);
// Writes them; false when any write fails.
bool write_request(RelayConnection& connection, const std::vector<std::string>& writes);

// Reads a reply line byte by byte up to its LF (not kept): at most 255
// bytes, valid UTF-8. Nothing when a read fails or the line breaks a rule.
std::optional<std::string> read_reply_line(const std::function<std::optional<char>()>& next_byte);
std::optional<std::string> read_reply_line(RelayConnection& connection);

// ---------------------------------------------------------------- queries

// Offers an event without waiting; EVENT_QUEUE_FULL_TEXT when the queue is
// full or the App is gone (the event is then dropped).
std::optional<std::string> push_link_event(base::Sender<LinkEvent>& events, LinkEvent event);

// The room list: asks the server for its open rooms and offers them as one
// Rooms event. The player's text on failure.
std::optional<std::string> list_open_rooms(base::Sender<LinkEvent>& events, LinkCancel& cancel,
                                           const OnlineOptions& options);

// After a drop: RESUME with the session's token on new connections until
// one is accepted, for at most RESUME_LIMIT by `time`, which also paces the
// pauses between tries. The new connection, or the text.
inline constexpr std::chrono::seconds RESUME_LIMIT{24};
ConnectResult resume_room(LinkCancel& cancel, std::string_view token, const SessionId& session,
                          const OnlineOptions& options, TimeSource& time);

}  // namespace pel::link
