// A packet as it arrives from the other player: read or refused; what is
// read survives its own writer.
#include <optional>

#include "base/json.hpp"
#include "fuzz_input.hpp"
#include "link/protocol.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using pel::link::Packet;
  std::optional<Packet> p;
  try {
    p = Packet::from_json(pel::fuzz::text(data, size));
  } catch (const pel::base::json::Error&) {
    return 0;
  }
  (void)p->to_string();
  pel::fuzz::require(Packet::from_json(p->write_json()) == *p, "a packet reads back from its JSON");
  return 0;
}
