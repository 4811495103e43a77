#include <gtest/gtest.h>

#include <numeric>
#include <string>

#include "link/relay_wire.hpp"
#include "link/secure_datagram.hpp"

using namespace pel::link;

namespace {

DatagramKeys counting_keys() {
  DatagramKeys k{};
  std::iota(k.begin(), k.end(), std::uint8_t{0});
  return k;
}

SessionId session_a0() {
  SessionId s{};
  std::iota(s.begin(), s.end(), std::uint8_t{0xA0});
  return s;
}

std::string from_hex(std::string_view hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
  return out;
}

// A copy of `sealed` that carries `counter` in its header, the rest unchanged.
std::string with_counter(std::string sealed, std::uint64_t counter) {
  for (int i = 0; i < 8; ++i) sealed[20 + i] = static_cast<char>((counter >> (8 * i)) & 0xFF);
  return sealed;
}

}  // namespace

// Keys 00..3f, session a0..af, the KeepAlive fragment for 1000, computed
// apart from this code with another ChaCha20-Poly1305 implementation.
TEST(SecureDatagram, SealsTheReferenceVectorByteForByte) {
  const SessionId session = session_a0();
  const std::string plaintext = build_fragment(session, DatagramKind::KeepAlive, 1000, 0, 0);
  ASSERT_EQ(plaintext.size(), 33u);
  SecureDatagram client(counting_keys(), false);
  EXPECT_EQ(client.seal(session, plaintext),
            from_hex("504d5331a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0100000000000000cf1abc6e158b0dbb8d1308fbfa3c332c69d045a1"
                     "448363adc364b55b8de8dda4d8dc7db81d058685ee3af350cab6d29c98"));
  EXPECT_EQ(client.seal(session, plaintext),
            from_hex("504d5331a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0200000000000000f9eeb164474b0ecd6fea99d76467cb1e683d0284"
                     "875b4ce1bda721d1cda42cf590beedc9e6d8eae100e01a9e69f8f25d0f"));
  SecureDatagram server(counting_keys(), true);
  EXPECT_EQ(server.seal(session, plaintext),
            from_hex("504d5331a0a1a2a3a4a5a6a7a8a9aaabacadaeaf0100000000000000420ef95ca3d5972a67dfe434423f32cfb472c74a"
                     "650e0fa9e49d87135bb14e8acebd280c0c2e1833b0bb67b72e875c1172"));
}

TEST(SecureDatagram, OpposedRolesOpenEachOther) {
  const SessionId session = session_a0();
  SecureDatagram client(counting_keys(), false);
  SecureDatagram server(counting_keys(), true);
  SecureDatagram same_role(counting_keys(), false);
  auto sealed = client.seal(session, "hello");
  ASSERT_TRUE(sealed);
  EXPECT_EQ(sealed->size(), 5 + SEAL_OVERHEAD);
  EXPECT_FALSE(same_role.open(session, *sealed));
  EXPECT_EQ(server.open(session, *sealed), "hello");
  EXPECT_EQ(client.open(session, *server.seal(session, "back")), "back");

  SessionId other = session;
  other[15] ^= 1;
  EXPECT_FALSE(SecureDatagram(counting_keys(), true).open(other, *sealed));
  EXPECT_FALSE(client.seal(session, std::string(MAX_SEAL_PLAINTEXT + 1, 'x')));
  EXPECT_TRUE(client.seal(session, std::string(MAX_SEAL_PLAINTEXT, 'x')));
}

TEST(SecureDatagram, RefusesDamagedAndOddSizedDatagrams) {
  const SessionId session = session_a0();
  SecureDatagram client(counting_keys(), false);
  SecureDatagram server(counting_keys(), true);
  const std::string sealed = *client.seal(session, std::string(100, 'p'));

  std::string body = sealed;
  body[40] ^= 0x01;
  std::string tag = sealed;
  tag.back() = static_cast<char>(tag.back() ^ 0x80);
  std::string magic = sealed;
  magic[3] = '2';
  // The header is associated data: a counter changed in transit fails the tag.
  for (const std::string& bad : {body, tag, magic, with_counter(sealed, 2), with_counter(sealed, 0),
                                 sealed.substr(0, 43), sealed + std::string(1201 - sealed.size(), 'x')})
    EXPECT_FALSE(server.open(session, bad)) << bad.size();
  // Nothing above changed the receiver: the original still opens, once.
  EXPECT_TRUE(server.open(session, sealed));
  EXPECT_FALSE(server.open(session, sealed));
}

TEST(SecureDatagram, ReplayWindowAfterTenThousand) {
  const SessionId session = session_a0();
  SecureDatagram client(counting_keys(), false);
  SecureDatagram server(counting_keys(), true);
  // Seal counters 1 to 10,000 and keep the ones the test replays.
  std::string c1808, c1809, c9999, c10000, c5;
  for (std::uint64_t c = 1; c <= 10000; ++c) {
    std::string s = *client.seal(session, "n");
    if (c == 5) c5 = s;
    if (c == 1808) c1808 = s;
    if (c == 1809) c1809 = s;
    if (c == 9999) c9999 = s;
    if (c == 10000) c10000 = s;
  }
  // Out of order within the window: all accepted, each once.
  EXPECT_TRUE(server.open(session, c5));
  ASSERT_TRUE(server.open(session, c10000));
  EXPECT_FALSE(server.open(session, c1808));
  EXPECT_TRUE(server.open(session, c1809));
  EXPECT_FALSE(server.open(session, c1809));
  EXPECT_TRUE(server.open(session, c9999));
  EXPECT_FALSE(server.open(session, c10000));
  EXPECT_FALSE(server.open(session, c5));
}

TEST(SecureDatagram, WindowForgetsCountersItPassesOver) {
  const SessionId session = session_a0();
  SecureDatagram client(counting_keys(), false);
  SecureDatagram server(counting_keys(), true);
  std::vector<std::string> sealed;
  for (int c = 1; c <= 3 * static_cast<int>(REPLAY_WINDOW); ++c) sealed.push_back(*client.seal(session, "n"));
  // Every counter from 1 in order, then one a whole window ahead: its place
  // in the window held counter 8,193, which must not refuse it.
  for (int c = 1; c <= 8193; ++c) ASSERT_TRUE(server.open(session, sealed[c - 1])) << c;
  EXPECT_TRUE(server.open(session, sealed[8193 + 8192 - 1]));
  EXPECT_FALSE(server.open(session, sealed[8193 + 8192 - 1]));
  // 8,194 and above lie in the window and were never received.
  EXPECT_TRUE(server.open(session, sealed[8194 - 1]));
  EXPECT_FALSE(server.open(session, sealed[8193 - 1]));
}
