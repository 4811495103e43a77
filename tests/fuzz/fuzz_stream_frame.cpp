// The relay's stream as it arrives, in chunks: frames taken off the receive
// buffer until one is refused, every Data payload read as the server reads
// a client's message and as the client reads the server's, and the look for
// a goodbye that waits behind other frames.
#include <variant>

#include "fuzz_input.hpp"
#include "link/relay_wire.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pel::link;
  std::string_view in = pel::fuzz::text(data, size);
  const std::size_t chunk = in.empty() ? 1 : 1 + static_cast<unsigned char>(in[0]) * 97 % 8192;
  if (!in.empty()) in.remove_prefix(1);
  ByteQueue buffer;
  std::string_view taken = in;
  std::size_t consumed = 0;
  while (true) {
    const std::size_t n = std::min(chunk, in.size());
    buffer.append(in.substr(0, n));
    in.remove_prefix(n);
    {
      // Whether a goodbye waits anywhere in the buffer agrees with taking
      // its frames one by one.
      ByteQueue copy;
      copy.append(buffer.view());
      bool bye = false;
      while (true) {
        auto f = read_stream_frame(copy);
        if (!std::holds_alternative<StreamFrame>(f)) break;
        bye |= std::get<StreamFrame>(f).kind == static_cast<std::uint8_t>(StreamFrameKind::Bye);
      }
      pel::fuzz::require(holds_stream_frame(buffer, StreamFrameKind::Bye) == bye, "a waiting goodbye is found");
    }
    while (true) {
      auto f = read_stream_frame(buffer);
      if (std::holds_alternative<StreamFrameError>(f)) return 0;
      if (std::holds_alternative<std::monostate>(f)) break;
      const auto& frame = std::get<StreamFrame>(f);
      pel::fuzz::require(frame.payload.size() <= MAX_STREAM_PAYLOAD, "a payload is at most 32,768 bytes");
      std::string again;
      write_stream_frame(again, static_cast<StreamFrameKind>(frame.kind), frame.value, frame.payload);
      pel::fuzz::require(taken.substr(consumed, again.size()) == again, "a frame reads back from its bytes");
      consumed += again.size();
      if (frame.kind == static_cast<std::uint8_t>(StreamFrameKind::Data)) {
        if (auto m = decode_client_message(frame.payload)) {
          if (auto* s = std::get_if<ClientMessage::Start>(&m->body))
            pel::fuzz::require(s->seed != 0, "a start names a seed");
        }
        Metrics metrics;
        auto s = decode_server_message(frame.payload, metrics);
        if (auto* p = std::get_if<Packet>(&s)) {
          if (auto* t = std::get_if<Packet::Ticks>(&p->body)) {
            pel::fuzz::require(t->frames.size() == 1 && t->frames[0].orders.size() <= MAX_ORDERS_PER_FRAME,
                               "a tick message is one frame of at most 32 orders");
            for (const auto& [side, order] : t->frames[0].orders)
              pel::fuzz::require(side <= 1 && order.is_valid(), "tick orders are valid");
          }
        }
      }
    }
    pel::fuzz::require(buffer.size() < 4 + 9 + MAX_STREAM_PAYLOAD, "at most one partial frame waits");
    if (in.empty()) return 0;
  }
}
