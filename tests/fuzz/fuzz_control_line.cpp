// Control lines as they arrive on the relay's TLS connection, in chunks:
// the line reader, the server's reading of requests and the client's of
// replies. What is read survives its own writer.
#include <string>
#include <variant>

#include "fuzz_input.hpp"
#include "link/relay_wire.hpp"

// Feeds the input to the control line reader in chunks, then checks each line taken against the
// request and reply readers and their writers.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pel::link;
  std::string_view in = pel::fuzz::text(data, size);
  std::string buffer;
  // The first byte sets the size of the chunks the bytes arrive in.
  const std::size_t chunk = in.empty() ? 1 : 1 + static_cast<unsigned char>(in[0]) % 64;
  if (!in.empty()) in.remove_prefix(1);
  // A line is taken after each append, even once the input is used up, until the reader needs more
  // and nothing is left.
  while (true) {
    const std::size_t n = std::min(chunk, in.size());
    buffer.append(in.substr(0, n));
    in.remove_prefix(n);
    ControlLine l = take_control_line(buffer);
    // A line that is too long or not UTF-8 ends the run.
    if (l.status == ControlLineStatus::TooLong || l.status == ControlLineStatus::NotUtf8) return 0;
    if (l.status == ControlLineStatus::NeedMore) {
      // While the reader waits for more, the buffer never holds more than MAX_CONTROL_LINE bytes.
      pel::fuzz::require(buffer.size() <= MAX_CONTROL_LINE, "a line stops at 255 bytes");
      if (in.empty()) return 0;
      continue;
    }
    pel::fuzz::require(l.line.size() <= MAX_CONTROL_LINE && l.line.find('\n') == std::string::npos,
                       "a line is at most 255 bytes without its LF");
    // A request that parses must write back to exactly the same line.
    if (auto r = parse_request_line(l.line))
      pel::fuzz::require(request_line(r->kind, r->field, r->version, r->rules) == l.line,
                         "a request reads back from its line");
    auto room = interpret_room_reply(l.line);
    if (auto* reply = std::get_if<RoomReply>(&room)) {
      pel::fuzz::require(reply->side <= 1 && reply->token.size() == RESUME_TOKEN_LEN, "a room reply is whole");
      std::string again = room_reply_line(*reply);
      // Dropping the writer's last character, the line end, puts the text in the form
      // take_control_line yields.
      again.pop_back();
      auto back = interpret_room_reply(again);
      pel::fuzz::require(std::holds_alternative<RoomReply>(back) && std::get<RoomReply>(back) == *reply,
                         "a room reply reads back from its line");
    }
    auto rooms = interpret_rooms_reply(l.line);
    if (auto* codes = std::get_if<std::vector<std::string>>(&rooms)) {
      // A parsed list never exceeds MAX_LISTED_ROOMS codes, and it must read back equal from its
      // own line.
      pel::fuzz::require(codes->size() <= MAX_LISTED_ROOMS, "at most 64 rooms");
      std::string again = rooms_reply_line(*codes);
      again.pop_back();
      auto back = interpret_rooms_reply(again);
      pel::fuzz::require(std::holds_alternative<std::vector<std::string>>(back) &&
                             std::get<std::vector<std::string>>(back) == *codes,
                         "a room list reads back from its line");
    }
    for (auto w : split_words(l.line)) pel::fuzz::require(!w.empty(), "no empty words");
  }
}
