/*
 * Seals and opens datagrams with ChaCha20-Poly1305, using keys that both ends export from their
 * shared TLS session. Each SecureDatagram keeps two keyed cipher contexts, one for sealing and one
 * for opening, and `role` picks which key half goes to which. A sealed datagram carries the magic,
 * the session id and a send counter in clear. That header is authenticated but not encrypted, and
 * the counter also builds the nonce. Opening checks the header, rejects counters that are too old
 * or already seen in a replay bitmap, and records a counter only after its tag verifies.
 */
#include "link/secure_datagram.hpp"

#include <sys/socket.h>

#include <cstring>
#include <limits>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include "base/fatal.hpp"
#include "base/little_endian.hpp"

namespace pel::link {
namespace {

constexpr std::size_t KEY_LEN = 32;
constexpr std::size_t NONCE_LEN = 12;

using Nonce = std::array<unsigned char, NONCE_LEN>;

// Four zero bytes, then the counter.
Nonce nonce_for(std::uint64_t counter) {
  Nonce n{};
  base::store_le(n.data() + 4, counter);
  return n;
}

std::uint64_t read_u64(const char* p) { return base::load_le<std::uint64_t>(p); }

// The nonce is left out here because seal_into and open_into set it on each use. Setting it only
// fixes the IV length at 12 bytes, and any setup failure is fatal.
evp_cipher_ctx_st* keyed_cipher(const std::uint8_t* key, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  bool ok = ctx != nullptr &&
            EVP_CipherInit_ex(ctx, EVP_chacha20_poly1305(), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_IVLEN, static_cast<int>(NONCE_LEN), nullptr) == 1;
  if (!ok) {
    EVP_CIPHER_CTX_free(ctx);
    base::fatal("Ключ TLS длиной 32 байта");
  }
  return ctx;
}

bool same_session(const char* p, const SessionId& session) { return std::memcmp(p, session.data(), session.size()) == 0; }

}  // namespace

void SecureDatagram::CipherFree::operator()(evp_cipher_ctx_st* c) const { EVP_CIPHER_CTX_free(c); }

// With role true this end seals with the bytes from KEY_LEN on and opens with the first KEY_LEN
// bytes. The peer, with the other role, does the reverse, so each direction has its own key.
SecureDatagram::SecureDatagram(const DatagramKeys& keys, bool role) {
  const std::uint8_t* first = keys.data();
  const std::uint8_t* last = keys.data() + KEY_LEN;
  sealer_.reset(keyed_cipher(role ? last : first, true));
  opener_.reset(keyed_cipher(role ? first : last, false));
}

SecureDatagram::SecureDatagram(SecureDatagram&&) noexcept = default;
SecureDatagram& SecureDatagram::operator=(SecureDatagram&&) noexcept = default;
SecureDatagram::~SecureDatagram() = default;

std::optional<std::string> SecureDatagram::seal(const SessionId& session, std::string_view plaintext) {
  std::string out;
  if (!seal_into(session, plaintext, out)) return std::nullopt;
  return out;
}

std::optional<std::string> SecureDatagram::open(const SessionId& session, std::string_view datagram) {
  std::string plain;
  if (!open_into(session, datagram, plain)) return std::nullopt;
  return plain;
}

bool SecureDatagram::seal_into(const SessionId& session, std::string_view plaintext, std::string& out) {
  // Refusing at the maximum keeps counter+1 from wrapping to 0, which open_into rejects and which
  // would reuse a nonce.
  if (plaintext.size() > MAX_SEAL_PLAINTEXT || send_counter_ == std::numeric_limits<std::uint64_t>::max())
    return false;
  const std::uint64_t counter = send_counter_ + 1;
  out.resize(SEAL_OVERHEAD + plaintext.size());
  auto* bytes = reinterpret_cast<unsigned char*>(out.data());
  std::memcpy(bytes, SEALED_MAGIC.data(), 4);
  std::memcpy(bytes + 4, session.data(), session.size());
  base::store_le(bytes + 20, counter);

  EVP_CIPHER_CTX* ctx = sealer_.get();
  const Nonce nonce = nonce_for(counter);
  int len = 0;
  int tail = 0;
  // The first update has no output buffer, so the header is fed in as associated data. Changing
  // the session or counter in transit then makes the tag check fail.
  bool ok = EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
            EVP_EncryptUpdate(ctx, nullptr, &len, bytes, static_cast<int>(SEALED_HEADER_LEN)) == 1 &&
            EVP_EncryptUpdate(ctx, bytes + SEALED_HEADER_LEN, &len,
                              reinterpret_cast<const unsigned char*>(plaintext.data()),
                              static_cast<int>(plaintext.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx, bytes + SEALED_HEADER_LEN + len, &tail) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_GET_TAG, static_cast<int>(SEAL_TAG_LEN),
                                bytes + SEALED_HEADER_LEN + plaintext.size()) == 1;
  if (!ok) return false;
  // The counter advances only on success, so a failed seal does not use up a counter.
  send_counter_ = counter;
  return true;
}

// The bitmap has REPLAY_WINDOW bits, indexed by the counter modulo the window. Counter
// h+REPLAY_WINDOW shares a slot with h, hence the first check.
bool SecureDatagram::seen(std::uint64_t counter) const {
  // Counters above the highest are never in the set, whatever the bit at
  // their place says about an older counter.
  if (counter > highest_received_) return false;
  const std::uint64_t at = counter % REPLAY_WINDOW;
  return (received_[at / 64] >> (at % 64)) & 1u;
}

// Example: if highest is h and counter is h+3, the slots of h+1..h+3 are cleared and then h+3 is
// set. A jump of a whole window or more clears each slot once.
void SecureDatagram::remember(std::uint64_t counter) {
  if (counter > highest_received_) {
    // The places of the counters the window now passes over held counters
    // that fall out of it (or nothing): clear them.
    const std::uint64_t steps = std::min<std::uint64_t>(counter - highest_received_, REPLAY_WINDOW);
    for (std::uint64_t c = counter - steps + 1; c <= counter; ++c) {
      const std::uint64_t at = c % REPLAY_WINDOW;
      received_[at / 64] &= ~(std::uint64_t{1} << (at % 64));
    }
    highest_received_ = counter;
  }
  const std::uint64_t at = counter % REPLAY_WINDOW;
  received_[at / 64] |= std::uint64_t{1} << (at % 64);
}

bool SecureDatagram::open_into(const SessionId& session, std::string_view datagram, std::string& plain) {
  if (datagram.size() < MIN_SEALED_LEN || datagram.size() > MAX_SEALED_LEN) return false;
  if (datagram.substr(0, 4) != SEALED_MAGIC || !same_session(datagram.data() + 4, session)) return false;
  const std::uint64_t counter = read_u64(datagram.data() + 20);
  // Counter 0 is never sealed, since counters start at send_counter_+1.
  if (counter == 0) return false;
  // Counters this far below the highest fall outside the bitmap, so they cannot be told apart from
  // replays and are dropped.
  if (highest_received_ >= REPLAY_WINDOW && counter <= highest_received_ - REPLAY_WINDOW) return false;
  if (seen(counter)) return false;

  const std::size_t n = datagram.size() - SEAL_OVERHEAD;
  plain.resize(n);
  const auto* bytes = reinterpret_cast<const unsigned char*>(datagram.data());
  // The tag is only read here; OpenSSL's control call takes it as writable.
  std::array<unsigned char, SEAL_TAG_LEN> tag{};
  std::memcpy(tag.data(), bytes + SEALED_HEADER_LEN + n, tag.size());

  EVP_CIPHER_CTX* ctx = opener_.get();
  const Nonce nonce = nonce_for(counter);
  int len = 0;
  int tail = 0;
  bool ok = EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nonce.data()) == 1 &&
            EVP_DecryptUpdate(ctx, nullptr, &len, bytes, static_cast<int>(SEALED_HEADER_LEN)) == 1 &&
            EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char*>(plain.data()), &len, bytes + SEALED_HEADER_LEN,
                              static_cast<int>(n)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_AEAD_SET_TAG, static_cast<int>(tag.size()), tag.data()) == 1 &&
            EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char*>(plain.data()) + len, &tail) == 1;
  if (!ok) return false;
  // The counter is recorded only after the tag verifies, so a forged datagram cannot mark a
  // counter as seen.
  remember(counter);
  return true;
}

std::variant<DatagramKeys, std::string> export_datagram_keys(ssl_st* tls) {
  DatagramKeys keys{};
  // The error queue is cleared first so that the error read after a failure belongs to this
  // export.
  ERR_clear_error();
  if (SSL_export_keying_material(tls, keys.data(), keys.size(), DATAGRAM_KEY_LABEL.data(), DATAGRAM_KEY_LABEL.size(),
                                 nullptr, 0, 0) == 1)
    return keys;
  const unsigned long err = ERR_get_error();
  if (err == 0) return std::string("экспорт ключей TLS не удался");
  char text[256];
  ERR_error_string_n(err, text, sizeof text);
  return std::string(text);
}

void send_sealed(int socket, SecureDatagram& secure, const SessionId& session, std::string_view plaintext) {
  // A seal failure and the result of send are both ignored. MSG_NOSIGNAL keeps a send on a closed
  // socket from raising SIGPIPE.
  if (auto sealed = secure.seal(session, plaintext)) (void)::send(socket, sealed->data(), sealed->size(), MSG_NOSIGNAL);
}

}  // namespace pel::link
