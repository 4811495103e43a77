#pragma once
// Sealed datagrams between the online client and the relay server:
// ChaCha20-Poly1305 under two keys that both ends export from their TLS
// connection, the counter as nonce, and a replay window over the counters.
//
// Sealed datagram (little-endian): "PMS1", session id (16), counter u64
// (nonzero), ciphertext, tag (16). The 28-byte header travels in clear as the
// associated data, so a changed session id or counter fails the tag.
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

struct ssl_st;
struct evp_cipher_ctx_st;

namespace pel::link {

// The session id of a seat in a relay room: on the control line as 32 hex
// characters, in every datagram as 16 bytes.
using SessionId = std::array<std::uint8_t, 16>;

constexpr std::string_view SEALED_MAGIC = "PMS1";
constexpr std::size_t SEALED_HEADER_LEN = 28;
constexpr std::size_t SEAL_TAG_LEN = 16;
constexpr std::size_t SEAL_OVERHEAD = SEALED_HEADER_LEN + SEAL_TAG_LEN;
constexpr std::size_t MAX_SEAL_PLAINTEXT = 1100;
constexpr std::size_t MIN_SEALED_LEN = 44;
constexpr std::size_t MAX_SEALED_LEN = 1200;
// Counters at or below the highest one received minus this are refused.
constexpr std::uint64_t REPLAY_WINDOW = 8192;

constexpr std::string_view DATAGRAM_KEY_LABEL = "EXPORTER-Pelmark-UDP-v1";
constexpr std::size_t DATAGRAM_KEY_MATERIAL = 64;
using DatagramKeys = std::array<std::uint8_t, DATAGRAM_KEY_MATERIAL>;

class SecureDatagram {
 public:
  // The client seals with the first 32 bytes and opens with the last 32
  // (role false); the server takes them the other way round (role true).
  SecureDatagram(const DatagramKeys& keys, bool role);
  SecureDatagram(SecureDatagram&&) noexcept;
  SecureDatagram& operator=(SecureDatagram&&) noexcept;
  ~SecureDatagram();

  // Nothing for a plaintext over 1,100 bytes, an exhausted counter or a
  // cipher failure. The first datagram carries counter 1.
  std::optional<std::string> seal(const SessionId& session, std::string_view plaintext);
  // The plaintext, or nothing for a datagram refused for any reason
  // (size, magic, session, counter, replay, tag). Refusals change nothing.
  std::optional<std::string> open(const SessionId& session, std::string_view datagram);
  // The same into `out`, whose storage is reused (a server seals and opens
  // many datagrams a second); false where the above gives nothing, and
  // `out` is then unspecified.
  bool seal_into(const SessionId& session, std::string_view plaintext, std::string& out);
  bool open_into(const SessionId& session, std::string_view datagram, std::string& out);

  std::uint64_t send_counter() const { return send_counter_; }

 private:
  bool seen(std::uint64_t counter) const;
  void remember(std::uint64_t counter);

  struct CipherFree {
    void operator()(evp_cipher_ctx_st* c) const;
  };
  std::unique_ptr<evp_cipher_ctx_st, CipherFree> sealer_;
  std::unique_ptr<evp_cipher_ctx_st, CipherFree> opener_;
  std::uint64_t send_counter_ = 0;
  std::uint64_t highest_received_ = 0;
  // One bit per counter of the window, at counter % REPLAY_WINDOW: the
  // counters above (highest - REPLAY_WINDOW) that have been received.
  std::array<std::uint64_t, REPLAY_WINDOW / 64> received_{};
};

// The 64 key bytes of the datagram path, exported from an established TLS
// connection under DATAGRAM_KEY_LABEL with no context; or the TLS error text.
std::variant<DatagramKeys, std::string> export_datagram_keys(ssl_st* tls);

// Seals one plaintext and sends it on a connected datagram socket. Send
// errors are ignored: the stream carries every message as well.
void send_sealed(int socket, SecureDatagram& secure, const SessionId& session, std::string_view plaintext);

}  // namespace pel::link
