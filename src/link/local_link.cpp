/*
 * Runs the local test link. It takes the address in PEL_LOCAL_TEST and, depending on the link
 * kind, listens there for one guest, connects to it, offers it as the only found device, or fails.
 * A connected socket gets two duplicate handles: one is registered with the link's cancel object,
 * so a cancel shuts the socket down and wakes both blocked threads, and one goes to a detached
 * reader thread, while the original stays with the writer on the link thread. Packets travel as
 * frames made of a magic, a little-endian 32-bit length and a JSON body. The reader passes packets
 * into the App's event queue and stamps when the peer was last heard in a shared ReaderState. The
 * writer consults that state through wait_for_reader before it ends, so the peer's last frames
 * still reach the App.
 */
#include "link/local_link.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "base/detached_threads.hpp"
#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/little_endian.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "link/net_address.hpp"
#include "sim/rules_fingerprint.hpp"

namespace pel::link {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr const char* TEXT_NO_TEST_LINK = "Bluetooth-матч доступен на Android. Используйте два телефона.";
constexpr const char* TEXT_PAIR = "Сопряжение выполняется на телефонах Android.";
constexpr const char* TEXT_BAD_ADDRESS = "Неверный адрес теста";
constexpr const char* TEXT_WAITING = "Ожидаем второго игрока";
constexpr const char* TEXT_NEIGHBOUR = "Тестовый сосед";
constexpr const char* TEXT_PEER_NAME = "Второй игрок";
constexpr const char* TEXT_UI_CLOSED = "Интерфейс закрыт";
constexpr const char* TEXT_SILENT = "Другой телефон не отвечает. Соединение остановлено.";
constexpr const char* TEXT_LOST = "Соединение с другом потеряно. Можно подключиться заново.";
constexpr const char* TEXT_TOO_BIG = "Слишком большой пакет";
constexpr const char* TEXT_BAD_HEADER = "Неверный заголовок пакета";

// How often the non-blocking accept loop tries again and looks at the cancel flag.
constexpr auto ACCEPT_POLL = 30ms;
// The writer's wait for an outgoing packet on each turn, and the sleep step of wait_for_reader; it
// bounds how late a cancel, a keep-alive or the reader's end is noticed.
constexpr auto WRITER_WAIT = 15ms;
// A reader holding a packet the App has no room for looks again this often.
constexpr auto READER_RETRY = 5ms;
// A join gives up when the connect has not completed within this many milliseconds.
constexpr int CONNECT_TIMEOUT_MS = 3000;

std::string os_text(int err) { return std::system_category().message(err); }

// Milliseconds on the steady clock since `start`; used for the reader's last-heard stamp and as
// the ping's payload.
std::uint64_t millis_since(Clock::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Owns one descriptor and closes it on destruction; -1 means none. Move assignment swaps, so the
// replaced handle is closed when the moved-from object dies.
class Socket {
 public:
  Socket() = default;
  explicit Socket(int fd) : fd_(fd) {}
  Socket(Socket&& o) noexcept : fd_(o.fd_) { o.fd_ = -1; }
  Socket& operator=(Socket&& o) noexcept {
    std::swap(fd_, o.fd_);
    return *this;
  }
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }
  // Hands the descriptor out without closing it and leaves this object empty.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// Both directions of a socket handle. A read that waits longer than
// `silence` for a byte fails as the peer's silence.
class SocketStream : public ByteSink, public ByteSource {
 public:
  // The default silence of max turns the wait off: reads then block until data, end of stream or
  // an error.
  explicit SocketStream(int fd, std::chrono::milliseconds silence = std::chrono::milliseconds::max())
      : fd_(fd), silence_(silence) {}
  void write_all(std::string_view bytes) override {
    // send may take only part of the buffer, so the loop resends the rest; an interrupted call is
    // retried.
    while (!bytes.empty()) {
      // MSG_NOSIGNAL: a peer that went away is an error, not a SIGPIPE.
      ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        throw IoError(IoErrorKind::Os, os_text(errno));
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void flush() override {}
  void read_exact(std::span<char> buffer) override {
    // recv may return fewer bytes than asked, so the loop fills the buffer piece by piece. A zero
    // return counts as a cut frame even at a frame boundary, so a peer's close always surfaces as
    // an IoError.
    while (!buffer.empty()) {
      if (silence_ != std::chrono::milliseconds::max()) wait_for_bytes();
      ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n == 0) throw IoError(IoErrorKind::UnexpectedEof, "поток закончился посреди кадра");
      if (n < 0) {
        if (errno == EINTR) continue;
        throw IoError(IoErrorKind::Os, os_text(errno));
      }
      buffer = buffer.subspan(static_cast<std::size_t>(n));
    }
  }

 private:
  // The kernel looks at the socket once more when the wait runs out, so a
  // program stopped for longer than the limit still finds what the peer
  // sent meanwhile (its Leave, its close) instead of taking it for silence.
  void wait_for_bytes() {
    // The deadline is fixed once per wait, so an interrupted poll resumes with only the time left:
    // with a 10000 ms limit and an interruption at 4000 ms, the next poll gets about 6000 ms.
    const auto until = Clock::now() + silence_;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
      pollfd p{fd_, POLLIN, 0};
      // A negative remainder is clamped to 0, which makes poll check the socket once without
      // waiting.
      const int rc = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
      if (rc > 0) return;
      if (rc == 0) throw IoError(IoErrorKind::TimedOut, TEXT_SILENT);
      if (errno != EINTR) throw IoError(IoErrorKind::Os, os_text(errno));
    }
  }

  int fd_;
  std::chrono::milliseconds silence_;
};

// A literal address with a port; names are never resolved for joining.
std::optional<sockaddr_storage> parse_socket_address(std::string_view text, socklen_t& len) {
  // Splitting at the last colon keeps IPv6 colons in the host: "[::1]:7000" gives host "[::1]" and
  // port "7000".
  auto colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string_view host = text.substr(0, colon), port_text = text.substr(colon + 1);
  // At most five digits keeps the sum below 100000, so it cannot overflow; "70000" passes the
  // digit loop and is refused by the range check.
  if (port_text.empty() || port_text.size() > 5) return std::nullopt;
  unsigned port = 0;
  for (char c : port_text) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<unsigned>(c - '0');
  }
  if (port > 65535) return std::nullopt;
  sockaddr_storage out{};
  // Only a bracketed host is read as IPv6; anything else must be an IPv4 literal, so a name fails
  // inet_pton and the parse.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    std::string h(host.substr(1, host.size() - 2));
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (inet_pton(AF_INET6, h.c_str(), &in6->sin6_addr) != 1) return std::nullopt;
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(static_cast<std::uint16_t>(port));
    len = sizeof(sockaddr_in6);
    return out;
  }
  std::string h(host);
  auto* in4 = reinterpret_cast<sockaddr_in*>(&out);
  if (inet_pton(AF_INET, h.c_str(), &in4->sin_addr) != 1) return std::nullopt;
  in4->sin_family = AF_INET;
  in4->sin_port = htons(static_cast<std::uint16_t>(port));
  len = sizeof(sockaddr_in);
  return out;
}

// Reader and writer are two handles of one socket, so each thread can close its own.
struct LocalConnection {
  std::string peer_name;
  Socket reader;
  Socket writer;
};

struct NoConnection {};
struct OpenError {
  std::string text;
};
using OpenResult = std::variant<NoConnection, LocalConnection, OpenError>;

// Makes the socket blocking again and turns off Nagle so small frames go out at once. The cancel's
// handle is registered before the reader's is made; if the link was already cancelled, it is
// closed right away. A failure after registering leaves that handle with the cancel object.
OpenResult finish_connection(Socket sock, LinkCancel& cancel) {
  int flags = ::fcntl(sock.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(sock.fd(), F_SETFL, flags & ~O_NONBLOCK) < 0) return OpenError{os_text(errno)};
  int one = 1;
  if (::setsockopt(sock.fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0) return OpenError{os_text(errno)};
  int closer = ::fcntl(sock.fd(), F_DUPFD_CLOEXEC, 0);
  if (closer < 0) return OpenError{os_text(errno)};
  cancel.register_closer(SocketCloser(closer));
  Socket reader(::fcntl(sock.fd(), F_DUPFD_CLOEXEC, 0));
  if (reader.fd() < 0) return OpenError{os_text(errno)};
  return LocalConnection{TEXT_PEER_NAME, std::move(reader), std::move(sock)};
}

// The address a socket is bound to, as PEL_LOCAL_TEST writes one.
std::string bound_address(int fd) {
  // A failing getsockname yields the error text in place of an address.
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) < 0) return os_text(errno);
  char text[INET6_ADDRSTRLEN] = {};
  if (a.ss_family == AF_INET6) {
    const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&a);
    ::inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
    return fmt::format("[{}]:{}", text, ntohs(in6->sin6_port));
  }
  const auto* in4 = reinterpret_cast<const sockaddr_in*>(&a);
  ::inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
  return fmt::format("{}:{}", text, ntohs(in4->sin_port));
}

// Resolves the address for listening, where an empty host means every local address, and takes the
// first result that binds and listens with a backlog of one. If none does, the last error is
// reported; with no results at all that is the initial address-not-available text.
OpenResult open_host(const std::string& address, base::Sender<LinkEvent>& events, LinkCancel& cancel) {
  auto log = base::logger("pelmark::local_link");
  std::string host, port;
  if (!split_host_port(address, host, port)) return OpenError{gai_strerror(EAI_NONAME)};
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* found = nullptr;
  if (int rc = ::getaddrinfo(host.empty() ? nullptr : host.c_str(), port.c_str(), &hints, &found); rc != 0)
    return OpenError{rc == EAI_SYSTEM ? os_text(errno) : gai_strerror(rc)};
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

  Socket listener;
  std::string last_error = os_text(EADDRNOTAVAIL);
  for (addrinfo* a = found; a; a = a->ai_next) {
    Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC, a->ai_protocol));
    if (s.fd() < 0) {
      last_error = os_text(errno);
      continue;
    }
    int one = 1;
    ::setsockopt(s.fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.fd(), a->ai_addr, a->ai_addrlen) < 0 || ::listen(s.fd(), 1) < 0) {
      last_error = os_text(errno);
      continue;
    }
    if (!is_loopback(a->ai_addr))
      log->warn("Тестовая связь слушает не только этот компьютер: {}", address);
    listener = std::move(s);
    break;
  }
  if (listener.fd() < 0) return OpenError{last_error};
  // The listener is made non-blocking so accept returns at once, and the loop can see a cancel
  // between tries.
  int flags = ::fcntl(listener.fd(), F_GETFL);
  if (flags < 0 || ::fcntl(listener.fd(), F_SETFL, flags | O_NONBLOCK) < 0) return OpenError{os_text(errno)};

  // Port 0 leaves the choice to the system (test runs side by side never
  // race for a number); the line names the port taken, for the guest.
  log->info("Тестовая связь ждёт второго игрока: {}", port == "0" ? bound_address(listener.fd()) : address);
  offer(events, {LinkEvent::Status{TEXT_WAITING}});
  // A cancel before the wait ends the open quietly: NoConnection reports no failure.
  if (cancel.cancelled()) return NoConnection{};
  for (;;) {
    int fd = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) {
      // The listener closes as soon as one guest is in, so later connection attempts are refused.
      listener = Socket();
      return finish_connection(Socket(fd), cancel);
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return OpenError{os_text(errno)};
    std::this_thread::sleep_for(ACCEPT_POLL);
    if (cancel.cancelled()) return NoConnection{};
  }
}

// Connects without blocking so the wait can be bounded: EINPROGRESS means the connect goes on,
// POLLOUT means it has settled, and SO_ERROR gives its outcome.
OpenResult open_join(const std::string& address, LinkCancel& cancel) {
  socklen_t len = 0;
  auto addr = parse_socket_address(address, len);
  if (!addr) return OpenError{TEXT_BAD_ADDRESS};
  if (!is_loopback(reinterpret_cast<const sockaddr*>(&*addr)))
    base::logger("pelmark::local_link")->warn("Тестовая связь идёт не на этот компьютер: {}", address);
  Socket s(::socket(addr->ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (s.fd() < 0) return OpenError{os_text(errno)};
  if (::connect(s.fd(), reinterpret_cast<const sockaddr*>(&*addr), len) < 0) {
    if (errno != EINPROGRESS) return OpenError{os_text(errno)};
    pollfd p{s.fd(), POLLOUT, 0};
    int rc;
    do rc = ::poll(&p, 1, CONNECT_TIMEOUT_MS);
    while (rc < 0 && errno == EINTR);
    if (rc < 0) return OpenError{os_text(errno)};
    if (rc == 0) return OpenError{os_text(ETIMEDOUT)};
    int err = 0;
    socklen_t err_len = sizeof err;
    if (::getsockopt(s.fd(), SOL_SOCKET, SO_ERROR, &err, &err_len) < 0) return OpenError{os_text(errno)};
    if (err != 0) return OpenError{os_text(err)};
  }
  return finish_connection(std::move(s), cancel);
}

OpenResult local_link_open(const LinkKind& kind, base::Sender<LinkEvent>& events, LinkCancel& cancel) {
  auto address = base::env("PEL_LOCAL_TEST");
  // A missing or non-UTF-8 address gives the same failure for every kind.
  if (!address || !base::valid_utf8(*address)) return OpenError{TEXT_NO_TEST_LINK};
  return std::visit(
      [&](const auto& k) -> OpenResult {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, LinkKind::LocalHost>) {
          return open_host(*address, events, cancel);
        } else if constexpr (std::is_same_v<K, LinkKind::LocalJoin>) {
          return open_join(*address, cancel);
        } else if constexpr (std::is_same_v<K, LinkKind::LocalScan>) {
          // Scan offers the test address as its one device and ends the link without a connection.
          offer(events, {LinkEvent::Devices{{PeerDevice{TEXT_NEIGHBOUR, *address}}}});
          return NoConnection{};
        } else if constexpr (std::is_same_v<K, LinkKind::LocalPair>) {
          return OpenError{TEXT_PAIR};
        } else {
          return OpenError{TEXT_NO_RELAY};
        }
      },
      kind.body);
}

// Reads frames until the link is cancelled or the stream fails. Each frame, and each retry while
// the App's queue is full, renews last_heard_ms, so the App's own stall never counts as the peer's
// silence. Once the App has let go, frames are still read but dropped. A read error is reported as
// silence when it timed out and as a lost link otherwise, unless the App is gone. `done` is set on
// every way out, which lets the writer and wait_for_reader stop waiting.
void local_reader(base::Sender<LinkEvent> events, Clock::time_point start, Socket reader,
                  std::shared_ptr<LinkCancel> cancel, std::shared_ptr<ReaderState> state,
                  std::chrono::milliseconds silence) {
  // The reader alone judges the peer's silence: it does so only once it has
  // read everything the stream holds.
  SocketStream stream(reader.fd(), silence);
  // Once the App has let go (the player left) the stream is still read to
  // its end, so that closing it resets nothing the peer has yet to read.
  bool app_gone = false;
  while (!cancel->cancelled()) {
    try {
      Packet packet = read_frame(stream);
      state->last_heard_ms.store(millis_since(start), std::memory_order_release);
      if (app_gone) continue;
      const LinkEvent event{LinkEvent::Packet{std::move(packet)}};
      // A full queue means the App is behind (a stalled frame, a catch-up):
      // the packet waits here and the peer's stream behind it, and the
      // peer counts as heard meanwhile.
      base::SendStatus sent;
      while ((sent = events.try_send(event)) == base::SendStatus::Full && !cancel->cancelled()) {
        std::this_thread::sleep_for(READER_RETRY);
        state->last_heard_ms.store(millis_since(start), std::memory_order_release);
      }
      app_gone = sent == base::SendStatus::Disconnected;
      if (sent == base::SendStatus::Full) break;  // cancelled while it waited
    } catch (const IoError& e) {
      base::logger("pelmark::local_link")->debug("Чтение локального потока: {}", e.what());
      if (!app_gone) report_failure(events, *cancel, e.kind() == IoErrorKind::TimedOut ? TEXT_SILENT : TEXT_LOST);
      break;
    }
  }
  state->done.store(true, std::memory_order_release);
}

// Writes the App's packets and the keep-alives until the link ends; the
// failure text, if any.
std::optional<std::string> local_writer(LocalConnection conn, base::Sender<LinkEvent>& events,
                                        base::Receiver<Packet>& outgoing, const std::shared_ptr<LinkCancel>& cancel,
                                        const LinkTiming& timing) {
  // Sends Connected first; if the App's queue refuses it, the link fails before any reader starts,
  // and the sockets close on return. The reader thread gets its own copy of the event sender.
  const std::shared_ptr<TimeSource> time = steady_time();
  const auto start = time->now();
  auto state = std::make_shared<ReaderState>();
  if (events.try_send({LinkEvent::Connected{conn.peer_name}}) != base::SendStatus::Ok) return TEXT_UI_CLOSED;

  try {
    base::start_detached([events, start, reader = std::move(conn.reader), cancel, state,
                          silence = timing.silence_limit]() mutable {
      local_reader(std::move(events), start, std::move(reader), cancel, state, silence);
    });
  } catch (const std::system_error& e) {
    base::fatal(std::string("не удалось запустить поток чтения связи: ") + e.what());
  }

  Socket writer = std::move(conn.writer);
  SocketStream stream(writer.fd());
  // A write that fails finds the connection broken; what the peer sent
  // before (its Leave) is still in the stream, and the reader hands it on
  // before its own word on the end, which is then the link's.
  auto broken = [&](std::string text) -> std::optional<std::string> {
    wait_for_reader(*state, *cancel, *time, start, timing.silence_limit);
    return text;
  };
  // A ping goes out once `keepalive` has passed since the last one, checked after each turn; with
  // the default 1000 ms and the 15 ms turns it leaves within about 1015 ms.
  auto last_keepalive = Clock::now();
  for (;;) {
    if (cancel->cancelled()) return std::nullopt;
    auto r = outgoing.recv_timeout(WRITER_WAIT);
    if (r.status == base::RecvStatus::Disconnected) {
      // The player left: the last packets (its Leave) are written. The end
      // of the stream follows them, and the link waits for the peer to close
      // its side (or for the close's cancel) so that its own close resets
      // nothing.
      ::shutdown(writer.fd(), SHUT_WR);
      wait_for_reader(*state, *cancel, *time, start, timing.silence_limit);
      return std::nullopt;
    }
    if (r.status == base::RecvStatus::Ok) {
      try {
        write_frame(stream, *r.value);
      } catch (const IoError& e) {
        return broken(fmt::format("Не удалось передать: {}", e.what()));
      }
    }
    if (Clock::now() - last_keepalive >= timing.keepalive) {
      try {
        write_frame(stream, Packet{Packet::Ping{millis_since(start)}});
      } catch (const IoError& e) {
        return broken(fmt::format("Связь прервана: {}", e.what()));
      }
      last_keepalive = Clock::now();
    }
    // The reader has said why the link ended (the stream's end, the peer's
    // silence).
    if (r.status == base::RecvStatus::Timeout && state->done.load(std::memory_order_acquire)) return std::nullopt;
  }
}

}  // namespace

// Sleeps in WRITER_WAIT steps until the reader is done, the link is cancelled, or the peer has
// been silent for `silence` past the later of the wait's start and its last word. With a 10000 ms
// silence, a wait starting at 20000 ms and the peer last heard at 25000 ms, it gives up at about
// 35000 ms. Both the clock and the sleep come from `time`.
void wait_for_reader(const ReaderState& state, const LinkCancel& cancel, TimeSource& time,
                     TimeSource::Instant start, std::chrono::milliseconds silence) {
  auto millis = [&] {
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(time.now() - start).count());
  };
  const auto silence_ms = static_cast<std::uint64_t>(silence.count());
  const std::uint64_t from = millis();
  while (!state.done.load(std::memory_order_acquire) && !cancel.cancelled() &&
         millis() <= std::max(from, state.last_heard_ms.load(std::memory_order_acquire)) + silence_ms) {
    time.sleep_for(WRITER_WAIT);
  }
}

std::size_t write_frame(ByteSink& out, const Packet& packet) {
  std::string body;
  body.reserve(128);
  packet.write_json(body);
  // An empty or oversized body is refused before anything is written, so the stream never holds a
  // partial frame from this check.
  if (body.empty() || body.size() > MAX_FRAME_LEN) throw IoError(IoErrorKind::InvalidData, TEXT_TOO_BIG);
  auto len = static_cast<std::uint32_t>(body.size());
  char header[FRAME_HEADER_LEN];
  std::memcpy(header, FRAME_MAGIC.data(), 4);
  base::store_le(header + 4, len);
  out.write_all(std::string_view(header, 4));
  out.write_all(std::string_view(header + 4, 4));
  out.write_all(body);
  out.flush();
  // The count includes the header, so a 40-byte body returns 40 plus FRAME_HEADER_LEN.
  return body.size() + FRAME_HEADER_LEN;
}

Packet read_frame(ByteSource& in) {
  char header[FRAME_HEADER_LEN];
  in.read_exact(header);
  const auto len = base::load_le<std::uint32_t>(header + 4);
  // The magic and the length are checked before the body buffer is made, so a bad header never
  // allocates more than MAX_FRAME_LEN.
  if (std::string_view(header, 4) != FRAME_MAGIC || len == 0 || len > MAX_FRAME_LEN)
    throw IoError(IoErrorKind::InvalidData, TEXT_BAD_HEADER);
  std::vector<char> body(len, '\0');
  in.read_exact(body);
  try {
    return Packet::from_json(std::string_view(body.data(), body.size()));
  } catch (const base::json::Error& e) {
    // A body that does not parse becomes an IoError, which the reader reports as a lost link.
    throw IoError(IoErrorKind::Other, e.what());
  }
}

// The protocol, the game version and the rules fingerprint must all match exactly.
bool check_hello(std::string_view protocol, std::string_view version, std::uint64_t rules,
                 std::uint64_t local_rules) {
  return protocol == HELLO_PROTOCOL && version == GAME_VERSION && rules == local_rules;
}

bool check_hello(std::string_view protocol, std::string_view version, std::uint64_t rules) {
  // Compares against the built-in rules' fingerprint.
  return check_hello(protocol, version, rules, sim::builtin_rules_fingerprint());
}

// An open error becomes the link's failure. NoConnection, from a scan or a cancel during the wait,
// ends the link with no report. A connection hands over to the writer, whose failure text is
// reported only if this call is the first to cancel.
void run_local_link(const LinkKind& kind, base::Sender<LinkEvent>& events, base::Receiver<Packet>& outgoing,
                    const std::shared_ptr<LinkCancel>& cancel, const LinkTiming& timing) {
  OpenResult opened = local_link_open(kind, events, *cancel);
  if (auto* err = std::get_if<OpenError>(&opened)) {
    report_failure(events, *cancel, err->text);
    return;
  }
  auto* conn = std::get_if<LocalConnection>(&opened);
  if (!conn) return;
  if (auto err = local_writer(std::move(*conn), events, outgoing, cancel, timing))
    report_failure(events, *cancel, *err);
}

}  // namespace pel::link
