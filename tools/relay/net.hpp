#pragma once
// Socket addresses and TLS for the relay server and the raw clients of its
// tests and benchmark: numeric endpoints, the TLS contexts, and a
// non-blocking TLS connection as the stream-frame queue writes to it.
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "link/relay_wire.hpp"

struct ssl_st;
struct ssl_ctx_st;

namespace pel::relay {

struct Endpoint {
  sockaddr_storage address{};
  socklen_t length = 0;

  int family() const { return address.ss_family; }
  std::uint16_t port() const;
  void set_port(std::uint16_t port);
  // "127.0.0.1:5611", "[::1]:5611".
  std::string to_string() const;
  bool operator==(const Endpoint& o) const;
};

// A numeric address with its port: "0.0.0.0:5611", "[::]:5611".
std::optional<Endpoint> parse_endpoint(std::string_view text);
Endpoint endpoint_of(const sockaddr* address, socklen_t length);

// The key of the per-address limits: the IPv4 address, or the /64 prefix of
// an IPv6 address (one host holds a whole /64); IPv4 mapped into IPv6 counts
// as IPv4.
std::string address_key(const Endpoint& e);
// A key as the log shows it: "192.0.2.7", "2001:db8:1:2::/64".
std::string address_text(std::string_view key);

struct SslCtxFree {
  void operator()(ssl_ctx_st* c) const;
};
using SslCtx = std::unique_ptr<ssl_ctx_st, SslCtxFree>;
struct SslFree {
  void operator()(ssl_st* s) const;
};
using Ssl = std::unique_ptr<ssl_st, SslFree>;

// TLS 1.2 and 1.3, the certificate chain and key from PEM files; the error
// text when they do not load or do not match.
std::variant<SslCtx, std::string> server_context(const std::string& chain_file, const std::string& key_file);
// Trusts only the certificates of `ca_file`; checks the server's name.
std::variant<SslCtx, std::string> client_context(const std::string& ca_file);

// The queued OpenSSL errors as one text, the queue emptied.
std::string tls_error_text();

enum class IoStatus : std::uint8_t { Done, WantRead, WantWrite, Closed, Failed };
struct TlsIo {
  IoStatus status = IoStatus::Done;
  std::size_t bytes = 0;
};
TlsIo tls_read(ssl_st* ssl, char* buffer, std::size_t size);
TlsIo tls_write(ssl_st* ssl, std::string_view bytes);
// Whether TLS holds read bytes of its own: while it does not, the socket's
// readiness says whether there is more to read.
bool tls_buffered(ssl_st* ssl);
// Drives the handshake one step: Done when it is complete.
IoStatus tls_handshake(ssl_st* ssl);

// The stream-frame queue's view of a non-blocking TLS connection. Remembers
// which readiness a blocked write waits for.
class TlsStream : public link::StreamConnection {
 public:
  explicit TlsStream(ssl_st* ssl) : ssl_(ssl) {}
  link::StreamWrite write(std::string_view bytes) override;
  link::StreamWrite::Status flush() override { return link::StreamWrite::Status::Wrote; }
  bool wants_write() const { return wants_write_; }

 private:
  ssl_st* ssl_;
  bool wants_write_ = false;
};

void set_non_blocking(int fd);
std::string os_error_text(int err);

}  // namespace pel::relay
