/*
 * Opens a TLS connection to the relay server and exchanges its line-based control requests and
 * replies. `connect_relay` resolves the server name and `connect_addresses` tries the addresses in
 * turn, each with a non-blocking connect bounded by `CONNECT_LIMIT` that keeps checking the cancel
 * flag. For a connected socket, `secure_connection` restores blocking mode, sets read and write
 * time-outs, gives a duplicate descriptor to the cancel, and lets `tls_client_config` run the
 * verified handshake. The resulting `RelayConnection` owns both the descriptor and the `SSL`
 * object. Requests are written whole and replies are read byte by byte up to an LF;
 * `set_non_blocking`, `read` and `write` serve the stream after that. Failures come back as text
 * rather than exceptions.
 */
#include "link/relay_control.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <system_error>
#include <thread>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include "base/env.hpp"
#include "base/utf8.hpp"
#include "data/web_addresses.hpp"
#include "link/local_link.hpp"
#include "link/net_address.hpp"
#include "sim/rules_fingerprint.hpp"

namespace pel::link {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Upper bound on connecting to one address. `connect_within` waits for it in `CONNECT_SLICE`
// steps.
constexpr auto CONNECT_LIMIT = 5s;
// A connect in progress looks at the cancel flag this often.
constexpr auto CONNECT_SLICE = 50ms;
// Applied with `SO_RCVTIMEO` and `SO_SNDTIMEO` in `secure_connection`. They bound the blocking
// handshake, `write_all` and `read_byte`: 6 s for a read, 3 s for a write.
constexpr timeval READ_TIMEOUT{6, 0};
constexpr timeval WRITE_TIMEOUT{3, 0};
// Between two resume tries: ten steps, each after a look at the cancel flag.
constexpr auto RESUME_PAUSE_STEP = 50ms;
// Together with the step, this gives a pause of at most 10 × 50 ms = 500 ms between resume tries.
constexpr int RESUME_PAUSE_STEPS = 10;

std::string os_text(int err) { return std::system_category().message(err); }

// OpenSSL's queued errors as one text, the queue emptied.
std::string tls_errors() {
  std::string out;
  // `ERR_get_error` removes the oldest queued error and returns 0 once the queue is empty. The
  // texts are joined with "; ".
  while (unsigned long err = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(err, text, sizeof text);
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out;
}

// Why a handshake failed: OpenSSL's errors, the certificate check's verdict
// and, for a connection that broke underneath, the system's error.
std::string handshake_error(SSL* ssl, int ret) {
  const int kind = SSL_get_error(ssl, ret);
  // `errno` is saved before `tls_errors` and the verify lookup run, so an `SSL_ERROR_SYSCALL` can
  // still report the system error behind it.
  const int saved_errno = errno;
  std::string out = tls_errors();
  const long verdict = SSL_get_verify_result(ssl);
  // The certificate verdict is added even when OpenSSL queued no errors, so a failed check is
  // always named.
  if (verdict != X509_V_OK) {
    if (!out.empty()) out += ": ";
    out += X509_verify_cert_error_string(verdict);
  }
  if (out.empty()) {
    // Fallback used only when nothing else explained the failure. It prefers the system error,
    // then the closed-by-server text for a syscall or zero-return end, then the raw error kind as
    // a number.
    if (kind == SSL_ERROR_SYSCALL && saved_errno != 0) out = os_text(saved_errno);
    else if (kind == SSL_ERROR_SYSCALL || kind == SSL_ERROR_ZERO_RETURN) out = "соединение закрыто сервером";
    else out = fmt::format("ошибка TLS {}", kind);
  }
  return out;
}

// Deleters for `unique_ptr`, so the OpenSSL objects are freed on every early return below.
struct CtxFree {
  void operator()(SSL_CTX* c) const { SSL_CTX_free(c); }
};
struct BioFree {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};

// Every certificate of a PEM file as a trust anchor. The error text when the
// file does not read, holds a malformed section or no certificate at all.
std::optional<std::string> add_test_authority(X509_STORE* store, const std::string& path) {
  // Leftover errors from earlier calls are cleared so they are not reported as this file's fault.
  ERR_clear_error();
  std::unique_ptr<BIO, BioFree> bio(BIO_new_file(path.c_str(), "r"));
  // A failed open reports the system error if `errno` is set, and OpenSSL's queued errors
  // otherwise.
  if (!bio) return fmt::format("{}: {}", path, errno ? os_text(errno) : tls_errors());
  std::size_t added = 0;
  for (;;) {
    // Each pass reads the next certificate. The `unique_ptr` frees its own handle at the end of
    // the pass, whether or not the certificate was added.
    std::unique_ptr<X509, CertFree> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    if (!cert) {
      const unsigned long err = ERR_peek_last_error();
      // The end of the file shows as a missing start line.
      if (added > 0 && ERR_GET_LIB(err) == ERR_LIB_PEM && ERR_GET_REASON(err) == PEM_R_NO_START_LINE) {
        ERR_clear_error();
        return std::nullopt;
      }
      return fmt::format("{}: {}", path, added == 0 && ERR_GET_REASON(err) == PEM_R_NO_START_LINE
                                             ? std::string("нет сертификатов")
                                             : tls_errors());
    }
    if (X509_STORE_add_cert(store, cert.get()) != 1) return fmt::format("{}: {}", path, tls_errors());
    ++added;
  }
}

// Letters, digits, hyphen and underscore. `server_name_kind` checks every label character with
// this.
bool dns_label_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// The length passed to `connect` and kept in `RelayConnection`, chosen by family. Any family other
// than IPv6 gets the IPv4 length.
socklen_t length_of(const sockaddr_storage& a) {
  return a.ss_family == AF_INET6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
}

// Connects a non-blocking socket within CONNECT_LIMIT, giving up early on a
// cancel. The system's error number, or 0.
int connect_within(int fd, const sockaddr_storage& address, LinkCancel& cancel) {
  // An immediate success returns 0. `EINPROGRESS` means the connect is still under way, and any
  // other error is returned as it is.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), length_of(address)) == 0) return 0;
  if (errno != EINPROGRESS) return errno;
  const auto deadline = Clock::now() + CONNECT_LIMIT;
  for (;;) {
    if (cancel.cancelled()) return ECANCELED;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left <= 0ms) return ETIMEDOUT;
    pollfd p{fd, POLLOUT, 0};
    // Each poll waits at most 50 ms or the time left, so a cancel is noticed within about one
    // slice. `EINTR` simply loops again.
    const int rc = ::poll(&p, 1, static_cast<int>(std::min(left, std::chrono::milliseconds(CONNECT_SLICE)).count()));
    if (rc < 0 && errno != EINTR) return errno;
    // Writable means the connect has finished, either way. `SO_ERROR` below tells which: 0 for
    // success, the failure's error number otherwise.
    if (rc > 0) break;
  }
  int err = 0;
  socklen_t len = sizeof err;
  if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
  return err;
}

// A connected socket made ready for the control lines: blocking, no delay,
// registered with the cancel in place of the link's earlier sockets, with
// its time-outs, and secured.
ConnectResult secure_connection(int fd, const sockaddr_storage& peer, std::string_view host, LinkCancel& cancel,
                                const OnlineOptions& options) {
  // Every failure path closes `fd`, so the caller never closes it. On success, ownership passes to
  // the `RelayConnection`.
  auto fail = [fd](std::string text) -> ConnectResult {
    ::close(fd);
    return text;
  };
  const int flags = ::fcntl(fd, F_GETFL);
  // `O_NONBLOCK` is cleared so the handshake and the control-line exchange block, bounded by the
  // time-outs set below.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) return fail(os_text(errno));
  int one = 1;
  if (::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one) < 0) return fail(os_text(errno));
  // A second descriptor for the same socket, close-on-exec, goes to `cancel.close_pending`. The
  // original `fd` remains the one the connection owns.
  const int closer = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (closer < 0) return fail(os_text(errno));
  cancel.close_pending(SocketCloser(closer));
  if (::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &READ_TIMEOUT, sizeof READ_TIMEOUT) < 0 ||
      ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &WRITE_TIMEOUT, sizeof WRITE_TIMEOUT) < 0)
    return fail(os_text(errno));
  // A test authority off loopback is a refusal of its own, not a failed
  // check of the connection.
  if (options.test_ca)
    if (auto refused = check_test_ca_peer(reinterpret_cast<const sockaddr*>(&peer))) return fail(*refused);
  // On a handshake failure, the text is prefixed with `TLS_FAILED_TEXT` and the socket is closed
  // by `fail`.
  auto secured = tls_client_config(fd, peer, length_of(peer), host, options);
  if (auto* text = std::get_if<std::string>(&secured)) return fail(fmt::format("{}: {}", TLS_FAILED_TEXT, *text));
  return std::move(std::get<0>(secured));
}

}  // namespace

// ---------------------------------------------------------------- settings

std::string default_server_address() { return fmt::format("{}:{}", data::GAME_SERVER_HOST, GAME_SERVER_PORT); }

// `PEL_ONLINE_SERVER` is used only if it is valid UTF-8; otherwise the built-in address applies.
// `tcp_only` is set whenever the variable exists, even when empty.
OnlineOptions OnlineOptions::from_env() {
  OnlineOptions o;
  auto server = base::env("PEL_ONLINE_SERVER");
  o.server = server && base::valid_utf8(*server) ? *server : default_server_address();
  // An empty value names no file: taken as unset rather than as a file that
  // fails every connection.
  if (auto ca = base::env("PEL_ONLINE_TEST_CA"); ca && !ca->empty()) o.test_ca = *ca;
  o.tcp_only = base::env("PEL_ONLINE_TCP_ONLY").has_value();
  if (auto drop = base::env("PEL_TEST_DROP_AFTER_MS")) {
    std::uint64_t ms = 0;
    const char* end = drop->data() + drop->size();
    auto [at, ec] = std::from_chars(drop->data(), end, ms);
    // `drop_after_ms` is set only when the whole value is a decimal number. "250" gives 250, while
    // "", "250ms" and "-5" leave it unset; `at == end` is what rejects trailing characters.
    if (!drop->empty() && ec == std::errc{} && at == end) o.drop_after_ms = ms;
  }
  return o;
}

// ---------------------------------------------------------------- the connection

RelayConnection::RelayConnection(int fd, ssl_st* tls, const sockaddr_storage& peer, socklen_t peer_length)
    : fd_(fd), tls_(tls), peer_(peer), peer_length_(peer_length) {}

// The `SSL` object is freed before the descriptor it was bound to is closed.
RelayConnection::~RelayConnection() {
  SSL_free(tls_);
  ::close(fd_);
}

// A loop is needed because partial writes are enabled in `tls_client_config`, so one
// `SSL_write_ex` may take only the front of `bytes`. Any failure returns false, leaving the rest
// unsent.
bool RelayConnection::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    // The error queue is cleared before each call, so the errors present afterwards belong to this
    // write alone.
    ERR_clear_error();
    std::size_t n = 0;
    if (SSL_write_ex(tls_, bytes.data(), bytes.size(), &n) != 1) return false;
    bytes.remove_prefix(n);
  }
  return true;
}

std::optional<char> RelayConnection::read_byte() {
  ERR_clear_error();
  char c = 0;
  std::size_t n = 0;
  // End of stream, failure and a read time-out all give `nullopt`. A `nullopt` therefore does not
  // say which of them happened.
  if (SSL_read_ex(tls_, &c, 1, &n) != 1 || n != 1) return std::nullopt;
  return c;
}

// Switches the socket to non-blocking for the stream phase, after which `read` and `write` report
// `WouldBlock` instead of waiting.
std::optional<std::string> RelayConnection::set_non_blocking() {
  const int flags = ::fcntl(fd_, F_GETFL);
  if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) < 0) return os_text(errno);
  return std::nullopt;
}

StreamRead RelayConnection::read(char* buffer, std::size_t size) {
  ERR_clear_error();
  // `errno` is reset so that an `SSL_ERROR_SYSCALL` with `errno` still 0 can be read as the peer
  // closing the stream, not as a failure.
  errno = 0;
  std::size_t n = 0;
  const int ret = SSL_read_ex(tls_, buffer, size, &n);
  if (ret == 1) return {StreamRead::Status::Bytes, n};
  // A TLS read may need to write first, so both want-states mean "try again later" rather than an
  // error.
  switch (SSL_get_error(tls_, ret)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return {StreamRead::Status::WouldBlock, 0};
    case SSL_ERROR_ZERO_RETURN: return {StreamRead::Status::Closed, 0};
    // An end of the stream without TLS's own goodbye.
    case SSL_ERROR_SYSCALL:
      if (errno == 0) return {StreamRead::Status::Closed, 0};
      [[fallthrough]];
    default: return {StreamRead::Status::Failed, 0};
  }
}

StreamWrite RelayConnection::write(std::string_view bytes) {
  ERR_clear_error();
  std::size_t n = 0;
  const int ret = SSL_write_ex(tls_, bytes.data(), bytes.size(), &n);
  // The reported count can be less than `bytes.size()`. The caller keeps and resends the rest.
  if (ret == 1) return {StreamWrite::Status::Wrote, n};
  switch (SSL_get_error(tls_, ret)) {
    case SSL_ERROR_WANT_READ:
    case SSL_ERROR_WANT_WRITE: return {StreamWrite::Status::WouldBlock, 0};
    default: return {StreamWrite::Status::Failed, 0};
  }
}

// Ends both directions of the socket but leaves the descriptor open, so the destructor's `close`
// still owns it.
void RelayConnection::cut() { ::shutdown(fd_, SHUT_RDWR); }

// ---------------------------------------------------------------- opening

ConnectResult connect_relay(LinkCancel& cancel, const OnlineOptions& options) {
  std::string host, port;
  // A server named without its port listens where the built-in one does.
  if (!split_host_port(options.server, host, port, std::to_string(GAME_SERVER_PORT)) || host.empty())
    return std::string(SERVER_NOT_FOUND_TEXT);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // With `AI_NUMERICSERV` the port must be digits; a service name makes the lookup fail.
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0) return std::string(SERVER_NOT_FOUND_TEXT);
  std::vector<sockaddr_storage> addresses;
  for (const addrinfo* a = found; a; a = a->ai_next) {
    // Only IPv4 and IPv6 results are kept, in the resolver's order.
    if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
    sockaddr_storage s{};
    // At most `sizeof s` bytes are copied, so an oversized `ai_addrlen` cannot overrun the
    // storage.
    std::memcpy(&s, a->ai_addr, std::min<std::size_t>(a->ai_addrlen, sizeof s));
    addresses.push_back(s);
  }
  ::freeaddrinfo(found);
  return connect_addresses(addresses, host, cancel, options);
}

ConnectResult connect_addresses(const std::vector<sockaddr_storage>& addresses, std::string_view host,
                                LinkCancel& cancel, const OnlineOptions& options) {
  // Addresses are tried in order. The first one whose TCP connect succeeds decides the result,
  // including its TLS outcome; a failed handshake does not move on to the next address.
  for (const auto& address : addresses) {
    if (cancel.cancelled()) return std::string(CONNECT_CANCELLED_TEXT);
    const int fd = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) continue;
    if (connect_within(fd, address, cancel) != 0) {
      ::close(fd);
      continue;
    }
    return secure_connection(fd, address, host, cancel, options);
  }
  // After every address fails, a cancel seen late still reports cancellation rather than
  // unreachable.
  if (cancel.cancelled()) return std::string(CONNECT_CANCELLED_TEXT);
  return std::string(SERVER_UNREACHABLE_TEXT);
}

std::optional<std::string> check_test_ca_peer(const sockaddr* peer) {
  // With a test authority, only a loopback peer passes.
  if (is_loopback(peer)) return std::nullopt;
  return std::string(TEST_CA_LOOPBACK_TEXT);
}

// IPv4 or IPv6 literals count as `Ip`. Anything else must be a DNS name: one trailing dot is
// allowed, at most 253 characters overall, labels of 1 to 63 characters with no hyphen at either
// end. Example: "a." becomes "a", which is `Dns`; "a.." becomes "a.", whose empty last label is
// `Invalid`.
ServerNameKind server_name_kind(std::string_view host) {
  if (host.empty()) return ServerNameKind::Invalid;
  const std::string text(host);
  in_addr v4{};
  in6_addr v6{};
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1 || inet_pton(AF_INET6, text.c_str(), &v6) == 1)
    return ServerNameKind::Ip;
  if (host.back() == '.') host.remove_suffix(1);
  if (host.empty() || host.size() > 253) return ServerNameKind::Invalid;
  while (!host.empty()) {
    const std::size_t dot = host.find('.');
    const std::string_view label = host.substr(0, dot);
    if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-' ||
        !std::all_of(label.begin(), label.end(), dns_label_char))
      return ServerNameKind::Invalid;
    if (dot == std::string_view::npos) break;
    host.remove_prefix(dot + 1);
    if (host.empty()) return ServerNameKind::Invalid;
  }
  return ServerNameKind::Dns;
}

std::variant<std::unique_ptr<RelayConnection>, std::string> tls_client_config(int fd, const sockaddr_storage& peer,
                                                                              socklen_t peer_length,
                                                                              std::string_view host,
                                                                              const OnlineOptions& options) {
  ERR_clear_error();
  std::unique_ptr<SSL_CTX, CtxFree> ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return tls_errors();
  // Only TLS 1.2 and 1.3 are accepted.
  SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
  SSL_CTX_set_max_proto_version(ctx.get(), TLS1_3_VERSION);
  // The send queue hands over the unwritten front of a buffer that later
  // frames may have moved; a write takes what the socket takes.
  SSL_CTX_set_mode(ctx.get(), SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // With no callback, a certificate that fails verification makes `SSL_connect` fail.
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  // The system's public roots (Debian's certificate bundle).
  if (SSL_CTX_set_default_verify_paths(ctx.get()) != 1) return tls_errors();
  // The test authority is added on top of the system roots, not in place of them.
  if (options.test_ca) {
    if (auto bad = add_test_authority(SSL_CTX_get_cert_store(ctx.get()), *options.test_ca)) return *bad;
  }
  const ServerNameKind kind = server_name_kind(host);
  if (kind == ServerNameKind::Invalid) return fmt::format("имя сервера не годится для проверки: {}", host);

  SSL* ssl = SSL_new(ctx.get());
  if (!ssl) return tls_errors();
  const std::string name(host);
  // Each setup step runs only if the previous ones succeeded, and `named` records whether all of
  // them did.
  bool named = SSL_set_fd(ssl, fd) == 1;
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
  // Wildcards are matched only as a whole label, never as part of one.
  X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
  if (kind == ServerNameKind::Dns) {
    // The server name goes out for DNS names only; an IP is checked as one.
    named = named && SSL_set_tlsext_host_name(ssl, name.c_str()) == 1 && SSL_set1_host(ssl, name.c_str()) == 1;
  } else {
    named = named && X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str()) == 1;
  }
  // Only `ssl` is freed here. `fd` is still the caller's, and `secure_connection` closes it.
  if (!named) {
    std::string e = tls_errors();
    SSL_free(ssl);
    return e;
  }
  const int ret = SSL_connect(ssl);
  if (ret != 1) {
    std::string e = handshake_error(ssl, ret);
    SSL_free(ssl);
    return e;
  }
  // `fd` and `ssl` now belong to the `RelayConnection`. The `ctx` pointer releases only this
  // function's reference, since the `SSL` object holds its own reference to the context.
  return std::make_unique<RelayConnection>(fd, ssl, peer, peer_length);
}

// ---------------------------------------------------------------- lines

std::vector<std::string> request_writes(RelayRequestKind kind, std::string_view field) {
  // A `List` request goes out as a single write including the LF. Every other kind sends the line
  // and the LF as two separate writes.
  std::string line = request_line(kind, field, GAME_VERSION, sim::builtin_rules_fingerprint());
  if (kind == RelayRequestKind::List) return {line + '\n'};
  return {std::move(line), "\n"};
}

std::vector<std::string> request_writes(const RoomMode& mode) {
  return {request_line(mode, GAME_VERSION, sim::builtin_rules_fingerprint()), "\n"};
}

bool write_request(RelayConnection& connection, const std::vector<std::string>& writes) {
  // `std::all_of` stops at the first failed write, so later pieces are not sent.
  return std::all_of(writes.begin(), writes.end(), [&](const std::string& w) { return connection.write_all(w); });
}

// The LF is not included in the result, and a CR before it is kept. A line of exactly
// `MAX_CONTROL_LINE` bytes followed by LF is accepted, but one more byte before the LF gives
// `nullopt`. So do end of stream and invalid UTF-8.
std::optional<std::string> read_reply_line(const std::function<std::optional<char>()>& next_byte) {
  std::string line;
  for (;;) {
    const auto b = next_byte();
    if (!b) return std::nullopt;
    if (*b == '\n') break;
    if (line.size() == MAX_CONTROL_LINE) return std::nullopt;
    line += *b;
  }
  if (!base::valid_utf8(line)) return std::nullopt;
  return line;
}

std::optional<std::string> read_reply_line(RelayConnection& connection) {
  // One byte at a time, so that nothing after the LF (the first stream
  // frames) is taken out of TLS's hands here.
  return read_reply_line([&] { return connection.read_byte(); });
}

// ---------------------------------------------------------------- queries

std::optional<std::string> push_link_event(base::Sender<LinkEvent>& events, LinkEvent event) {
  // `try_send` does not wait: a full queue turns into error text instead of blocking this thread.
  if (events.try_send(std::move(event)) == base::SendStatus::Ok) return std::nullopt;
  return std::string(EVENT_QUEUE_FULL_TEXT);
}

std::optional<std::string> list_open_rooms(base::Sender<LinkEvent>& events, LinkCancel& cancel,
                                           const OnlineOptions& options) {
  // The connection is closed when `connected` leaves scope, on every return path below.
  auto connected = connect_relay(cancel, options);
  if (auto* text = std::get_if<std::string>(&connected)) return *text;
  auto& connection = *std::get<0>(connected);
  // A list request has no field of its own, so "-" is sent in its place.
  if (!write_request(connection, request_writes(RelayRequestKind::List, "-"))) return std::string(REQUEST_FAILED_TEXT);
  const auto line = read_reply_line(connection);
  if (!line) return std::string(NO_REPLY_TEXT);
  auto rooms = interpret_rooms_reply(*line);
  if (auto* text = std::get_if<std::string>(&rooms)) return *text;
  // On success the rooms are sent as an event and the result is `nullopt`, unless the queue is
  // full.
  return push_link_event(events, {LinkEvent::Rooms{std::move(std::get<0>(rooms))}});
}

ConnectResult resume_room(LinkCancel& cancel, std::string_view token, const SessionId& session,
                          const OnlineOptions& options, TimeSource& time) {
  const auto start = time.now();
  for (;;) {
    // Checked before each try. A cancel, or `RESUME_LIMIT` passed as measured by the given
    // `TimeSource`, ends the retries with the failure text.
    if (cancel.cancelled() || time.now() - start >= RESUME_LIMIT) return std::string(RESUME_FAILED_TEXT);
    auto connected = connect_relay(cancel, options);
    if (auto* connection = std::get_if<0>(&connected)) {
      if (write_request(**connection, request_writes(RelayRequestKind::Resume, token))) {
        if (const auto line = read_reply_line(**connection)) {
          const auto words = split_words(*line);
          // The code and the side may read anything; the seat is what counts.
          if (words.size() == 5 && words[0] == "ROOM" && parse_hex_id(words[2]) == session && words[4] == token)
            return connected;
          // A resume error stops the retries at once. A missing reply, any other reply, a failed
          // write or a failed connect all lead to another try.
          if (line->starts_with("ERROR RESUME")) return std::string(RESUME_EXPIRED_TEXT);
        }
      }
    }
    // This try's connection closes here.
    connected = std::string();
    // Waits up to 500 ms, cut short by a cancel. The next pass then reports the failure.
    for (int i = 0; i < RESUME_PAUSE_STEPS && !cancel.cancelled(); ++i) time.sleep_for(RESUME_PAUSE_STEP);
  }
}

}  // namespace pel::link
