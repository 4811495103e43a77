// Datagrams as they arrive at either end: opened (almost always refused:
// nobody outside holds the keys), and read as a fragment. The input is also
// sealed and opened, so the fragment reader sees what a peer could send,
// and a sealed datagram with one byte changed must never open.
#include <numeric>

#include "fuzz_input.hpp"
#include "link/relay_wire.hpp"
#include "link/secure_datagram.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pel::link;
  const std::string_view in = pel::fuzz::text(data, size);
  DatagramKeys keys{};
  std::iota(keys.begin(), keys.end(), std::uint8_t{1});
  SessionId session{};
  std::iota(session.begin(), session.end(), std::uint8_t{0xA0});
  SecureDatagram client(keys, false);
  SecureDatagram server(keys, true);

  if (auto plain = server.open(session, in)) (void)parse_fragment(*plain);
  auto direct = parse_fragment(in);
  if (direct) {
    pel::fuzz::require(direct->payload.size() <= FRAGMENT_PAYLOAD, "a fragment carries at most 960 bytes");
    const std::string again =
        build_fragment(direct->session, direct->kind, direct->message_id, direct->index, direct->count, direct->payload);
    pel::fuzz::require(again == in, "a fragment reads back from its bytes");
  }

  auto sealed = client.seal(session, in);
  if (!sealed) {
    pel::fuzz::require(in.size() > MAX_SEAL_PLAINTEXT, "only long plaintexts are refused");
    return 0;
  }
  std::string damaged = *sealed;
  if (!in.empty()) {
    const std::size_t at = static_cast<unsigned char>(in[0]) * 131u % damaged.size();
    damaged[at] = static_cast<char>(damaged[at] ^ (1 + static_cast<unsigned char>(in.back()) % 255));
    pel::fuzz::require(!server.open(session, damaged), "a changed datagram never opens");
  }
  auto opened = server.open(session, *sealed);
  pel::fuzz::require(opened && *opened == in, "a sealed datagram opens to its plaintext");
  pel::fuzz::require(!server.open(session, *sealed), "and only once");
  return 0;
}
