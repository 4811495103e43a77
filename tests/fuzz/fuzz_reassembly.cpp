// The reassembler under any order of fragments and whole messages, the
// input read as a list of steps: messages come out once each, in id order,
// and the buffered bytes stay within their limit.
#include <string>
#include <variant>

#include "fuzz_input.hpp"
#include "link/relay_wire.hpp"

namespace {

struct Steps {
  std::string_view in;
  std::uint8_t byte() {
    if (in.empty()) return 0;
    auto b = static_cast<std::uint8_t>(in[0]);
    in.remove_prefix(1);
    return b;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  std::string_view bytes(std::size_t n) {
    n = std::min(n, in.size());
    auto b = in.substr(0, n);
    in.remove_prefix(n);
    return b;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pel::link;
  Steps s{pel::fuzz::text(data, size)};
  // Whole messages are views into one buffer, so a step costs no copy of
  // its own; the steps are bounded so every input runs quickly.
  static const std::string filler(MAX_RELAY_MESSAGE + 16, 'm');
  Reassembler r;
  std::uint64_t handed_out = 0;
  for (int step = 0; step < 512 && !s.in.empty(); ++step) {
    const std::uint8_t op = s.byte();
    // Ids near the window: below it, in it, just beyond it.
    const std::uint64_t id = r.next_id() + s.byte() % 140 - 6;
    switch (op % 4) {
      case 0: {
        const std::uint16_t index = s.byte() % 40;
        const std::uint16_t count = s.byte() % 40;
        // Mostly whole fragments, so messages complete.
        const std::size_t len = (s.byte() & 1) ? FRAGMENT_PAYLOAD : s.u16() % (FRAGMENT_PAYLOAD + 64);
        auto answer = r.push_fragment(id, index, count, s.bytes(len));
        if (std::holds_alternative<std::string>(answer))
          pel::fuzz::require(std::get<std::string>(answer) == TEXT_BAD_NET_PACKET, "one error text");
        break;
      }
      case 1:
      case 2: {
        const std::size_t len = s.u16() % (MAX_RELAY_MESSAGE + 16);
        if (auto e = r.push_message(id, std::string_view(filler).substr(0, len)))
          pel::fuzz::require(*e == TEXT_BAD_NET_PACKET, "one error text");
        break;
      }
      default:
        while (auto m = r.pop_ready()) {
          ++handed_out;
          pel::fuzz::require(m->size() <= MAX_RELAY_MESSAGE, "a message is at most 32,768 bytes");
          pel::fuzz::require(r.next_id() == handed_out + 1, "messages come out in id order, each once");
        }
    }
    pel::fuzz::require(r.buffered_bytes() <= Reassembler::BUFFER_LIMIT, "the buffer stays within its limit");
  }
  return 0;
}
