/*
 * Provides socket address handling and the TLS layer for the relay. Endpoint holds a raw socket
 * address and its length: parse_endpoint builds one from text, endpoint_of copies one from the
 * system, and to_string prints it back in the same form. address_key reduces an address to the key
 * used for per-address limits, and address_text turns that key into text for logs. server_context
 * and client_context prepare OpenSSL contexts. The tls_ functions make one non-blocking call each
 * and map OpenSSL's outcome to IoStatus. Each of them clears the thread's error queue first, so
 * tls_error_text reports only that call's errors.
 */
#include "net.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <system_error>

#include <fmt/format.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

namespace pel::relay {

std::uint16_t Endpoint::port() const {
  // Any family other than AF_INET is read as IPv6, and the port is converted from network byte
  // order.
  if (family() == AF_INET) return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
}

void Endpoint::set_port(std::uint16_t port) {
  if (family() == AF_INET)
    reinterpret_cast<sockaddr_in*>(&address)->sin_port = htons(port);
  else
    reinterpret_cast<sockaddr_in6*>(&address)->sin6_port = htons(port);
}

// IPv6 goes in brackets, such as [::1]:5611, so that the last colon always separates the port, as
// parse_endpoint expects.
std::string Endpoint::to_string() const {
  char text[INET6_ADDRSTRLEN] = {};
  if (family() == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    return fmt::format("{}:{}", text, port());
  }
  inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr, text, sizeof text);
  return fmt::format("[{}]:{}", text, port());
}

bool Endpoint::operator==(const Endpoint& o) const {
  // The addresses match only with equal lengths and identical bytes over that length.
  return length == o.length && std::memcmp(&address, &o.address, length) == 0;
}

std::optional<Endpoint> parse_endpoint(std::string_view text) {
  // Splitting at the last colon leaves IPv6 colons inside the host: "[::]:5611" gives host "[::]"
  // and port 5611.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::string host(text.substr(0, colon));
  const std::string_view port_text = text.substr(colon + 1);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // Port 0 is accepted. A missing port, a value above 65535 and trailing text are not.
  if (ec != std::errc{} || end != port_text.data() + port_text.size() || port > 65535 || port_text.empty())
    return std::nullopt;
  Endpoint e;
  // Only a bracketed host is read as IPv6. Anything else must be a dotted IPv4 address, and no
  // names are looked up.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    auto* a = reinterpret_cast<sockaddr_in6*>(&e.address);
    a->sin6_family = AF_INET6;
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &a->sin6_addr) != 1) return std::nullopt;
    e.length = sizeof(sockaddr_in6);
  } else {
    auto* a = reinterpret_cast<sockaddr_in*>(&e.address);
    a->sin_family = AF_INET;
    if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) return std::nullopt;
    e.length = sizeof(sockaddr_in);
  }
  e.set_port(static_cast<std::uint16_t>(port));
  return e;
}

Endpoint endpoint_of(const sockaddr* address, socklen_t length) {
  Endpoint e;
  // A length larger than the buffer is cut down to it, so the copy cannot overrun.
  e.length = std::min<socklen_t>(length, sizeof e.address);
  std::memcpy(&e.address, address, e.length);
  return e;
}

std::string address_key(const Endpoint& e) {
  // The key is raw address bytes: 4 for IPv4. An IPv4-mapped IPv6 address keeps only its last 4
  // bytes, so one client counts once over either family.
  if (e.family() == AF_INET) {
    const auto* a = reinterpret_cast<const sockaddr_in*>(&e.address);
    return std::string(reinterpret_cast<const char*>(&a->sin_addr), 4);
  }
  const auto* a = reinterpret_cast<const sockaddr_in6*>(&e.address);
  if (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr)) return std::string(reinterpret_cast<const char*>(&a->sin6_addr) + 12, 4);
  // Other IPv6 addresses keep their first 8 bytes, the /64 prefix, so one /64 counts as one
  // address.
  return std::string(reinterpret_cast<const char*>(&a->sin6_addr), 8);
}

// Reverses address_key for logs. Four bytes print as IPv4. Longer keys are zero-padded to a full
// IPv6 address and printed with "/64".
std::string address_text(std::string_view key) {
  char text[INET6_ADDRSTRLEN] = {};
  if (key.size() == 4) {
    in_addr a{};
    std::memcpy(&a, key.data(), 4);
    ::inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
  }
  in6_addr a{};
  std::memcpy(&a, key.data(), std::min(key.size(), sizeof a));
  ::inet_ntop(AF_INET6, &a, text, sizeof text);
  return std::string(text) + "/64";
}

// Deleters that let unique_ptr own OpenSSL objects.
void SslCtxFree::operator()(ssl_ctx_st* c) const { SSL_CTX_free(c); }
void SslFree::operator()(ssl_st* s) const { SSL_free(s); }

std::string tls_error_text() {
  std::string out;
  // The whole queue is drained and joined with "; ", and an empty queue falls back to a generic
  // message.
  while (unsigned long err = ERR_get_error()) {
    char text[256];
    ERR_error_string_n(err, text, sizeof text);
    if (!out.empty()) out += "; ";
    out += text;
  }
  return out.empty() ? std::string("TLS error") : out;
}

namespace {

// Partial writes and a moving buffer: the send queue hands over a front
// that may have been moved by later appends but whose bytes never change.
// Released buffers keep an idle connection small.
void common_setup(SSL_CTX* ctx) {
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER | SSL_MODE_RELEASE_BUFFERS);
  // Renegotiation is refused, so the only handshake is the first one.
  SSL_CTX_set_options(ctx, SSL_OP_NO_RENEGOTIATION);
  // Whole socket reads instead of a header and a body a record.
  SSL_CTX_set_read_ahead(ctx, 1);
}

}  // namespace

// The context is set up first, then the chain and key are loaded. Each failure returns text that
// names the file that failed.
std::variant<SslCtx, std::string> server_context(const std::string& chain_file, const std::string& key_file) {
  ERR_clear_error();
  SslCtx ctx(SSL_CTX_new(TLS_server_method()));
  if (!ctx) return tls_error_text();
  common_setup(ctx.get());
  // Clients never resume a TLS session: no tickets, no cache.
  SSL_CTX_set_num_tickets(ctx.get(), 0);
  SSL_CTX_set_options(ctx.get(), SSL_OP_NO_TICKET);
  SSL_CTX_set_session_cache_mode(ctx.get(), SSL_SESS_CACHE_OFF);
  if (SSL_CTX_use_certificate_chain_file(ctx.get(), chain_file.c_str()) != 1)
    return fmt::format("certificate {}: {}", chain_file, tls_error_text());
  if (SSL_CTX_use_PrivateKey_file(ctx.get(), key_file.c_str(), SSL_FILETYPE_PEM) != 1)
    return fmt::format("key {}: {}", key_file, tls_error_text());
  // This catches a key from a different certificate before any client connects.
  if (SSL_CTX_check_private_key(ctx.get()) != 1) return "the key does not match the certificate: " + tls_error_text();
  return ctx;
}

std::variant<SslCtx, std::string> client_context(const std::string& ca_file) {
  ERR_clear_error();
  SslCtx ctx(SSL_CTX_new(TLS_client_method()));
  if (!ctx) return tls_error_text();
  common_setup(ctx.get());
  // Only certificates from ca_file are trusted. SSL_VERIFY_PEER makes the handshake fail when the
  // server's chain does not verify against them.
  if (SSL_CTX_load_verify_locations(ctx.get(), ca_file.c_str(), nullptr) != 1)
    return fmt::format("authority {}: {}", ca_file, tls_error_text());
  SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
  return ctx;
}

namespace {

IoStatus status_of(SSL* ssl, int ret) {
  // The WANT results mean the call should be retried once the socket is ready. ZERO_RETURN means
  // the peer closed TLS cleanly, and every other error counts as Failed.
  switch (SSL_get_error(ssl, ret)) {
    case SSL_ERROR_WANT_READ: return IoStatus::WantRead;
    case SSL_ERROR_WANT_WRITE: return IoStatus::WantWrite;
    case SSL_ERROR_ZERO_RETURN: return IoStatus::Closed;
    default: return IoStatus::Failed;
  }
}

}  // namespace

TlsIo tls_read(ssl_st* ssl, char* buffer, std::size_t size) {
  ERR_clear_error();
  std::size_t n = 0;
  int ret = SSL_read_ex(ssl, buffer, size, &n);
  // On success, n holds the count of bytes moved. On any other status, the count reported is 0.
  if (ret == 1) return {IoStatus::Done, n};
  return {status_of(ssl, ret), 0};
}

TlsIo tls_write(ssl_st* ssl, std::string_view bytes) {
  ERR_clear_error();
  std::size_t n = 0;
  int ret = SSL_write_ex(ssl, bytes.data(), bytes.size(), &n);
  if (ret == 1) return {IoStatus::Done, n};
  return {status_of(ssl, ret), 0};
}

// SSL_pending counts decrypted bytes, and SSL_has_pending also counts raw bytes read ahead. With
// read-ahead on, data can sit there while the socket has nothing left, so waiting for socket
// readiness alone would miss it.
bool tls_buffered(ssl_st* ssl) { return SSL_pending(ssl) > 0 || SSL_has_pending(ssl) == 1; }

// The handshake goes as far as the socket allows, and the call is repeated after WantRead or
// WantWrite until it returns Done.
IoStatus tls_handshake(ssl_st* ssl) {
  ERR_clear_error();
  int ret = SSL_do_handshake(ssl);
  if (ret == 1) return IoStatus::Done;
  return status_of(ssl, ret);
}

link::StreamWrite TlsStream::write(std::string_view bytes) {
  const TlsIo io = tls_write(ssl_, bytes);
  // Records whether OpenSSL is waiting for the socket to become writable, even when a read was
  // what it asked for.
  wants_write_ = io.status == IoStatus::WantWrite;
  switch (io.status) {
    // With partial writes enabled, fewer bytes than given may be written.
    case IoStatus::Done: return {link::StreamWrite::Status::Wrote, io.bytes};
    case IoStatus::WantRead:
    case IoStatus::WantWrite: return {link::StreamWrite::Status::WouldBlock, 0};
    default: return {link::StreamWrite::Status::Failed, 0};
  }
}

// O_NONBLOCK is added while the descriptor's other status flags are kept.
void set_non_blocking(int fd) { ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Turns an errno value into the system's message for it.
std::string os_error_text(int err) { return std::system_category().message(err); }

}  // namespace pel::relay
