/*
 * Encodes and decodes the relay's wire forms: the request lines and the one-line ROOM, ROOMS and
 * ERROR replies of the control connection, the relay messages that begin with a kind byte, the
 * length-prefixed stream frames on the TCP connection, and datagram fragments with their
 * reassembly. Integers are written and read little-endian through the base helpers. Readers check
 * lengths before reading at an offset, since get_le does no bound check. Outgoing messages either
 * become stream frames in a StreamSendQueue that is flushed to a StreamConnection, or fragments
 * sealed by SecureDatagram. Incoming fragments go to a Reassembler, which hands back whole
 * messages only in consecutive id order.
 */
#include "link/relay_wire.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <set>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/little_endian.hpp"
#include "base/overloaded.hpp"
#include "base/utf8.hpp"

namespace pel::link {
namespace {

void put_u16(std::string& out, std::uint16_t v) { base::append_le(out, v); }
void put_u32(std::string& out, std::uint32_t v) { base::append_le(out, v); }
void put_u64(std::string& out, std::uint64_t v) { base::append_le(out, v); }

// Reads a T stored little-endian at `at`. The caller must already know that sizeof(T) bytes exist
// there.
template <std::unsigned_integral T>
T get_le(std::string_view b, std::size_t at) {
  return base::load_le<T>(b.data() + at);
}

std::uint64_t get_u64(std::string_view b, std::size_t at) { return get_le<std::uint64_t>(b, at); }

std::optional<std::uint8_t> hex_digit(char c) {
  if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
  return std::nullopt;
}

// One byte from two characters: two hex digits, or "+" and one digit.
std::optional<std::uint8_t> hex_pair(char a, char b) {
  auto low = hex_digit(b);
  if (!low) return std::nullopt;
  if (a == '+') return *low;
  auto high = hex_digit(a);
  if (!high) return std::nullopt;
  return static_cast<std::uint8_t>(*high * 16 + *low);
}

bool all_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A code point at `i` when the bytes there are a well-formed sequence;
// its length in `len`.
std::optional<std::uint32_t> code_point_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  len = 1;
  if (c < 0x80) return c;
  std::size_t n = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
  if (n == 0 || i + n > s.size() || !base::valid_utf8(s.substr(i, n))) return std::nullopt;
  std::uint32_t cp = c & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n;
  return cp;
}

bool is_white_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// A decimal count with an optional leading plus sign, as the client reads
// the ROOMS reply.
std::optional<std::uint64_t> parse_count(std::string_view s) {
  // A single leading "+" is stripped before from_chars, which would refuse it. "+3" gives 3, but
  // "+" alone or "" gives nothing.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || end != s.data() + s.size()) return std::nullopt;
  return v;
}

// Indexed by the value of RelayRequestKind in both request_word and parse_request_line, so this
// order must match the enumeration's.
constexpr std::array<std::string_view, 5> REQUEST_WORDS{"HOST", "JOIN", "OPEN", "LIST", "RESUME"};

template <class T>
std::optional<T> packet_from_json(std::string_view text) {
  // Only json errors are turned into nothing. Any other exception from from_json passes on to the
  // caller.
  try {
    return T::from_json(text);
  } catch (const base::json::Error&) {
    return std::nullopt;
  }
}

// Variants the server relays between players, and the client takes from it.
// Every variant is named: a new one without its answer here does not compile.
bool is_lobby_packet(const Packet& p) {
  return std::visit(base::Overloaded{[](const Packet::Hello&) { return true; },
                                     [](const Packet::Welcome&) { return true; },
                                     [](const Packet::Ready&) { return true; },
                                     [](const Packet::Pause&) { return true; },
                                     [](const Packet::PauseState&) { return true; },
                                     [](const Packet::Leave&) { return true; },
                                     [](const Packet::Ping&) { return true; },
                                     [](const Packet::Pong&) { return true; },
                                     // The match's own: the server makes or takes these itself.
                                     [](const Packet::Start&) { return false; },
                                     [](const Packet::Order&) { return false; },
                                     [](const Packet::Ticks&) { return false; },
                                     [](const Packet::OnlineDigest&) { return false; },
                                     [](const Packet::OnlineFinished&) { return false; }},
                    p.body);
}

std::string kind_byte(RelayMessageKind kind) { return std::string(1, static_cast<char>(kind)); }

}  // namespace

// ---------------------------------------------------------------- control lines

std::optional<SessionId> parse_hex_id(std::string_view text) {
  // Both the length and the ASCII test come first, so text[2 * i + 1] stays inside the 32
  // characters for each of the 16 bytes read.
  if (text.size() != 32 || !all_ascii(text)) return std::nullopt;
  SessionId id{};
  for (std::size_t i = 0; i < id.size(); ++i) {
    auto b = hex_pair(text[2 * i], text[2 * i + 1]);
    if (!b) return std::nullopt;
    id[i] = *b;
  }
  return id;
}

std::optional<std::pair<SessionId, SessionId>> parse_hex_id_pair(std::string_view text) {
  // The first 32 characters give the first id and the last 32 the second. One bad half refuses the
  // whole pair.
  if (text.size() != 64 || !all_ascii(text)) return std::nullopt;
  auto a = parse_hex_id(text.substr(0, 32));
  auto b = parse_hex_id(text.substr(32));
  if (!a || !b) return std::nullopt;
  return std::pair{*a, *b};
}

std::string hex_text(std::span<const std::uint8_t> bytes) {
  // Digits are always lower case, two per byte and high nibble first, so 0xA5 becomes "a5".
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    out += DIGITS[b >> 4];
    out += DIGITS[b & 0xF];
  }
  return out;
}

bool is_room_code(std::string_view text) {
  return text.size() == ROOM_CODE_LEN && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string_view request_word(RelayRequestKind kind) { return REQUEST_WORDS[static_cast<std::size_t>(kind)]; }

std::string request_line(RelayRequestKind kind, std::string_view field, std::string_view version,
                         std::uint64_t rules) {
  // Five fields, each separated by one blank. parse_request_line reads back exactly this shape.
  return fmt::format("{} {} {} {} {}", RELAY_PROTOCOL, request_word(kind), field, version, rules);
}

std::string request_line(const RoomMode& mode, std::string_view version, std::uint64_t rules) {
  return fmt::format("{} {} {} {} {}", RELAY_PROTOCOL, mode.request_word(), mode.code_field(), version, rules);
}

std::optional<RelayRequest> parse_request_line(std::string_view line) {
  // Splits on each single blank, with no trimming, so a doubled blank makes an empty field and is
  // refused below. A sixth field is refused at the top of the loop before it would overrun the
  // array.
  std::array<std::string_view, 5> f;
  std::size_t n = 0;
  while (true) {
    const std::size_t blank = line.find(' ');
    if (n == f.size()) return std::nullopt;
    f[n++] = line.substr(0, blank);
    if (blank == std::string_view::npos) break;
    line.remove_prefix(blank + 1);
  }
  // For example, "<protocol> JOIN <code> v1 42" passes here. "<protocol> LIST - v1" has only four
  // fields and fails.
  if (n != f.size() || std::any_of(f.begin(), f.end(), [](std::string_view s) { return s.empty(); }))
    return std::nullopt;
  if (f[0] != RELAY_PROTOCOL) return std::nullopt;
  auto word = std::find(REQUEST_WORDS.begin(), REQUEST_WORDS.end(), f[1]);
  if (word == REQUEST_WORDS.end()) return std::nullopt;
  RelayRequest r;
  r.kind = static_cast<RelayRequestKind>(word - REQUEST_WORDS.begin());
  switch (r.kind) {
    case RelayRequestKind::Join:
      if (!is_room_code(f[2])) return std::nullopt;
      break;
    case RelayRequestKind::Resume:
      if (!parse_hex_id_pair(f[2])) return std::nullopt;
      break;
    default:
      // HOST, OPEN and LIST must carry the placeholder "-" as their field.
      if (f[2] != "-") return std::nullopt;
  }
  // The version is compared and listed, so it is plain visible ASCII.
  if (!std::all_of(f[3].begin(), f[3].end(), [](char c) { return c > ' ' && c < 0x7F; })) return std::nullopt;
  // The fingerprint in the client's own form: decimal, no leading zero.
  const auto& rules = f[4];
  auto [end, ec] = std::from_chars(rules.data(), rules.data() + rules.size(), r.rules);
  // "0" alone is accepted, but "07" is refused. An overflow of uint64 fails from_chars and is
  // refused as well.
  if (ec != std::errc{} || end != rules.data() + rules.size() || (rules.size() > 1 && rules[0] == '0'))
    return std::nullopt;
  r.field = std::string(f[2]);
  r.version = std::string(f[3]);
  return r;
}

ControlLine take_control_line(std::string& buffer) {
  // At most MAX_CONTROL_LINE + 1 bytes are scanned, so a line of exactly MAX_CONTROL_LINE bytes
  // whose LF sits right after it still counts as a Line. A longer buffer with no LF in that range
  // is TooLong, and a shorter one just needs more bytes.
  const std::size_t scan = std::min(buffer.size(), MAX_CONTROL_LINE + 1);
  const std::size_t lf = std::string_view(buffer).substr(0, scan).find('\n');
  if (lf == std::string_view::npos)
    return {buffer.size() > MAX_CONTROL_LINE ? ControlLineStatus::TooLong : ControlLineStatus::NeedMore, {}};
  std::string line = buffer.substr(0, lf);
  // A line that is not UTF-8 is reported without being erased: the buffer keeps it together with
  // its LF.
  if (!base::valid_utf8(line)) return {ControlLineStatus::NotUtf8, {}};
  buffer.erase(0, lf + 1);
  return {ControlLineStatus::Line, std::move(line)};
}

std::vector<std::string_view> split_words(std::string_view line) {
  // `start` holds the first byte of the word being read, or npos between words. Bytes that do not
  // form a valid code point count as one non-blank byte each, so they end up inside words. Runs of
  // white space collapse, and blanks at either end make no empty words, so "ROOM  a " gives "ROOM"
  // and "a".
  std::vector<std::string_view> words;
  std::size_t start = std::string_view::npos;
  std::size_t i = 0;
  while (i < line.size()) {
    std::size_t len = 1;
    auto cp = code_point_at(line, i, len);
    const bool blank = cp && is_white_space(*cp);
    if (blank && start != std::string_view::npos) {
      words.push_back(line.substr(start, i - start));
      start = std::string_view::npos;
    } else if (!blank && start == std::string_view::npos) {
      start = i;
    }
    i += len;
  }
  if (start != std::string_view::npos) words.push_back(line.substr(start));
  return words;
}

std::string room_reply_line(const RoomReply& reply) {
  // Fields in the order interpret_room_reply expects: code, session as 32 hex digits, side, token.
  return fmt::format("ROOM {} {} {} {}\n", reply.code, hex_text(reply.session), reply.side, reply.token);
}

std::string rooms_reply_line(std::span<const std::string> codes) {
  std::string out = fmt::format("ROOMS {}", codes.size());
  for (const auto& c : codes) out += ' ' + c;
  out += '\n';
  return out;
}

std::string error_reply_line(std::string_view reason) {
  // With an empty reason this is the bare "ERROR" line. interpret_room_reply then reads that as a
  // refusal whose reason is not one of the known ones.
  return reason.empty() ? std::string("ERROR\n") : fmt::format("ERROR {}\n", reason);
}

std::variant<RoomReply, std::string> interpret_room_reply(std::string_view line) {
  const auto words = split_words(line);
  if (words.empty()) return std::string(TEXT_BAD_REPLY);
  // Only the second word is looked at. Any reason not matched below, or a missing one, becomes the
  // generic refusal text.
  if (words[0] == "ERROR") {
    const std::string_view reason = words.size() > 1 ? words[1] : std::string_view{};
    if (reason == ERROR_FULL) return std::string(TEXT_SERVER_FULL);
    if (reason == ERROR_VERSION) return std::string(TEXT_VERSION_MISMATCH);
    if (reason == ERROR_ROOM_NOT_FOUND) return std::string(TEXT_ROOM_NOT_FOUND);
    return std::string(TEXT_SERVER_REFUSED);
  }
  // A ROOM reply needs exactly five words, and its token must parse as two 32-digit hex ids, 64
  // characters in all. The room code here is checked only for its length, not for digits.
  if (words[0] != "ROOM" || words.size() != 5 || words[1].size() != ROOM_CODE_LEN || !parse_hex_id_pair(words[4]))
    return std::string(TEXT_BAD_REPLY);
  auto session = parse_hex_id(words[2]);
  if (!session || (words[3] != "0" && words[3] != "1")) return std::string(TEXT_BAD_REPLY);
  // The side byte is 1 for "1" and 0 for "0". No other side text reaches this point.
  return RoomReply{std::string(words[1]), *session, static_cast<std::uint8_t>(words[3] == "1"), std::string(words[4])};
}

std::variant<std::vector<std::string>, std::string> interpret_rooms_reply(std::string_view line) {
  const auto words = split_words(line);
  if (words.size() < 2 || words[0] != "ROOMS") return std::string(TEXT_BAD_ROOM_LIST);
  auto n = parse_count(words[1]);
  // The announced count must match the codes that follow and must be no more than
  // MAX_LISTED_ROOMS. "ROOMS 2 111111" is refused, and "ROOMS 0" is accepted as an empty list.
  if (!n || *n > MAX_LISTED_ROOMS || words.size() - 2 != *n) return std::string(TEXT_BAD_ROOM_LIST);
  std::vector<std::string> codes;
  // Holds views into `line`, which outlives the loop. A code that repeats fails the insert and
  // refuses the whole list.
  std::set<std::string_view> seen;
  for (std::size_t i = 2; i < words.size(); ++i) {
    if (!is_room_code(words[i]) || !seen.insert(words[i]).second) return std::string(TEXT_BAD_ROOM_CODES);
    codes.emplace_back(words[i]);
  }
  return codes;
}

// ---------------------------------------------------------------- relay messages

std::variant<std::vector<std::string>, std::string> encode_for_relay(const Packet& packet) {
  using Result = std::variant<std::vector<std::string>, std::string>;
  auto json_message = [&] {
    std::string m = kind_byte(RelayMessageKind::Packet);
    packet.write_json(m);
    return m;
  };
  // The second message carries one byte, 1 for paused and 0 for running.
  auto pause_message = [](bool paused) {
    std::string m = kind_byte(RelayMessageKind::Pause);
    m += static_cast<char>(paused ? 1 : 0);
    return m;
  };
  return std::visit(
      base::Overloaded{
          [&](const Packet::Pause& p) -> Result { return std::vector{json_message(), pause_message(p.paused)}; },
          [&](const Packet::PauseState& p) -> Result {
            // Only the first flag of the state sets the byte in the pause message.
            return std::vector{json_message(), pause_message(p.flags[0])};
          },
          [&](const Packet::Start& p) -> Result {
            // The seed appears twice: as a raw u64 after the kind byte and inside the packet's
            // JSON. decode_client_message refuses the message unless the two agree.
            std::string m = kind_byte(RelayMessageKind::Start);
            put_u64(m, p.seed);
            packet.write_json(m);
            return std::vector{std::move(m)};
          },
          [&](const Packet::Order& p) -> Result {
            std::string m = kind_byte(RelayMessageKind::Order);
            p.order.write_json(m);
            return std::vector{std::move(m)};
          },
          [&](const Packet::Ticks&) -> Result { return std::string(TEXT_TICKS_FROM_SERVER); },
          [&](const Packet::OnlineDigest& p) -> Result {
            // Kind byte plus three u64s, 25 bytes in all. The decoder requires exactly 24 bytes
            // after the kind.
            std::string m = kind_byte(RelayMessageKind::Digest);
            put_u64(m, p.session);
            put_u64(m, p.tick);
            put_u64(m, p.digest);
            return std::vector{std::move(m)};
          },
          [&](const Packet::OnlineFinished& p) -> Result {
            std::string m = kind_byte(RelayMessageKind::Finished);
            put_u64(m, p.session);
            return std::vector{std::move(m)};
          },
          [&](const auto&) -> Result { return std::vector{json_message()}; }},
      packet.body);
}

ServerMessage decode_server_message(std::string_view message, Metrics& metrics) {
  const std::string bad(TEXT_BAD_GAME_PACKET);
  if (message.empty()) return bad;
  // The first byte selects the layout. Any value outside the cases below makes the whole message
  // bad.
  const auto kind = static_cast<RelayMessageKind>(message[0]);
  switch (kind) {
    case RelayMessageKind::Packet: {
      auto p = packet_from_json<Packet>(message.substr(1));
      // Start is accepted too: the server hands the host's Start on this way.
      if (!p || !(is_lobby_packet(*p) || std::holds_alternative<Packet::Start>(p->body))) return bad;
      return std::move(*p);
    }
    case RelayMessageKind::Ticks: {
      // Header layout: kind at 0, session u64 at 1, tick u64 at 9, order count at 17. After that
      // come entries of a side byte, a u16 length and that many bytes of order JSON.
      if (message.size() < TICKS_HEADER_LEN) return bad;
      const std::uint64_t session = get_u64(message, 1);
      const std::uint64_t tick = get_u64(message, 9);
      const std::size_t count = static_cast<unsigned char>(message[17]);
      // A session or tick of 0 marks a frame as bad.
      if (session == 0 || tick == 0 || count > MAX_ORDERS_PER_FRAME) return bad;
      TickFrame frame;
      frame.tick = tick;
      std::size_t at = TICKS_HEADER_LEN;
      for (std::size_t i = 0; i < count; ++i) {
        // Subtractions are used instead of additions on `at`, so these tests cannot overflow.
        if (message.size() - at < 3) return bad;
        const auto side = static_cast<std::uint8_t>(message[at]);
        const auto len = static_cast<std::size_t>(get_le<std::uint16_t>(message, at + 1));
        at += 3;
        if (side > 1 || len > MAX_TICK_ORDER_JSON || len > message.size() - at) return bad;
        auto order = packet_from_json<sim::Order>(message.substr(at, len));
        if (!order || !order->is_valid()) return bad;
        frame.orders.emplace_back(side, std::move(*order));
        at += len;
      }
      // Bytes left over after the counted entries refuse the message. Each Ticks message becomes
      // one packet holding a single frame.
      if (at != message.size()) return bad;
      Packet::Ticks ticks{session, {}};
      ticks.frames.push_back(std::move(frame));
      return Packet{std::move(ticks)};
    }
    case RelayMessageKind::Diverged:
      if (message.size() != 1) return bad;
      return std::string(TEXT_DIVERGED);
    case RelayMessageKind::Checked:
      if (message.size() != 9) return bad;
      // A Checked message only records the tick in the metrics. The empty monostate result tells
      // the caller there is nothing else to deliver.
      metrics.checked_tick = get_u64(message, 1);
      return std::monostate{};
    default:
      return bad;
  }
}

std::optional<ClientMessage> decode_client_message(std::string_view message) {
  if (message.empty()) return std::nullopt;
  const std::string_view rest = message.substr(1);
  switch (static_cast<RelayMessageKind>(message[0])) {
    case RelayMessageKind::Packet: {
      auto p = packet_from_json<Packet>(rest);
      // Only lobby packets may arrive from a client in JSON form. The match's own packets have
      // their own kinds, or come from the server alone.
      if (!p || !is_lobby_packet(*p)) return std::nullopt;
      return ClientMessage{ClientMessage::Relay{std::move(*p)}};
    }
    case RelayMessageKind::Order: {
      auto order = packet_from_json<sim::Order>(rest);
      // The server writes the order again into its tick frames, where it
      // must fit an entry.
      if (!order || !order->is_valid() || order->write_json().size() > MAX_TICK_ORDER_JSON) return std::nullopt;
      return ClientMessage{ClientMessage::PlayerOrder{std::move(*order)}};
    }
    case RelayMessageKind::Start: {
      // Needs at least the raw 8-byte seed. The JSON of a Start packet follows it.
      if (rest.size() < 8) return std::nullopt;
      const std::uint64_t seed = get_u64(rest, 0);
      auto p = packet_from_json<Packet>(rest.substr(8));
      const auto* start = p ? std::get_if<Packet::Start>(&p->body) : nullptr;
      // Seed 0 would name tick frames that every client refuses.
      if (!start || start->seed != seed || seed == 0) return std::nullopt;
      return ClientMessage{ClientMessage::Start{seed, std::move(*p)}};
    }
    case RelayMessageKind::Pause:
      // The flag byte must be 0 or 1. Any other value refuses the message.
      if (rest.size() != 1 || static_cast<unsigned char>(rest[0]) > 1) return std::nullopt;
      return ClientMessage{ClientMessage::Pause{rest[0] == 1}};
    case RelayMessageKind::Digest:
      if (rest.size() != 24) return std::nullopt;
      // Read in the order encode_for_relay writes them: session, tick, digest.
      return ClientMessage{ClientMessage::Digest{get_u64(rest, 0), get_u64(rest, 8), get_u64(rest, 16)}};
    case RelayMessageKind::Finished:
      if (rest.size() != 8) return std::nullopt;
      return ClientMessage{ClientMessage::Finished{get_u64(rest, 0)}};
    default:
      return std::nullopt;
  }
}

std::string relay_packet_message(const Packet& packet) {
  // Builds the same bytes as the generic JSON case of encode_for_relay, for a packet the server
  // passes on.
  std::string m = kind_byte(RelayMessageKind::Packet);
  packet.write_json(m);
  return m;
}

std::string diverged_message() { return kind_byte(RelayMessageKind::Diverged); }

std::string checked_message(std::uint64_t tick) {
  // Kind byte plus the tick, 9 bytes, as the Checked case in decode_server_message requires.
  std::string m = kind_byte(RelayMessageKind::Checked);
  put_u64(m, tick);
  return m;
}

// Writes the header with a count byte of 0, which finish() overwrites with the real count.
TicksMessageBuilder::TicksMessageBuilder(std::uint64_t session, std::uint64_t tick) {
  bytes_ = kind_byte(RelayMessageKind::Ticks);
  put_u64(bytes_, session);
  put_u64(bytes_, tick);
  bytes_ += '\0';
}

// Refuses an entry, and leaves the bytes unchanged, when the frame already holds its maximum
// number of orders, when the JSON is too long, or when the 3-byte entry header plus the JSON would
// push the message past MAX_RELAY_MESSAGE.
bool TicksMessageBuilder::add(std::uint8_t side, std::string_view order_json) {
  if (count_ == MAX_ORDERS_PER_FRAME || order_json.size() > MAX_TICK_ORDER_JSON ||
      bytes_.size() + 3 + order_json.size() > MAX_RELAY_MESSAGE)
    return false;
  bytes_ += static_cast<char>(side);
  put_u16(bytes_, static_cast<std::uint16_t>(order_json.size()));
  bytes_ += order_json;
  ++count_;
  return true;
}

// Callable only on an rvalue, so the builder is used up. It writes the count into the last header
// byte, offset 17.
std::string TicksMessageBuilder::finish() && {
  bytes_[TICKS_HEADER_LEN - 1] = static_cast<char>(count_);
  return std::move(bytes_);
}

// ---------------------------------------------------------------- stream frames

void write_stream_frame(std::string& out, StreamFrameKind kind, std::uint64_t value, std::string_view payload) {
  // The length covers the kind byte, the u64 value and the payload, but not itself. A 5-byte
  // payload gives a length of 14 and 18 bytes on the wire.
  put_u32(out, static_cast<std::uint32_t>(payload.size() + 9));
  out += static_cast<char>(kind);
  put_u64(out, value);
  out += payload;
}

std::string write_stream_frame(StreamFrameKind kind, std::uint64_t value, std::string_view payload) {
  std::string out;
  out.reserve(STREAM_FRAME_HEADER_LEN + payload.size());
  write_stream_frame(out, kind, value, payload);
  return out;
}

void ByteQueue::consume(std::size_t n) {
  // Never moves past the end, even when n exceeds size().
  head_ += std::min(n, size());
  if (head_ == bytes_.size()) {
    clear();
  } else if (head_ >= 4096 && head_ * 2 >= bytes_.size()) {
    bytes_.erase(0, head_);
    head_ = 0;
  }
}

void ByteQueue::clear() {
  bytes_.clear();
  head_ = 0;
}

StreamFrameRead read_stream_frame(ByteQueue& buffer) {
  const std::string_view b = buffer.view();
  if (b.size() < 4) return std::monostate{};
  const std::uint64_t len = get_le<std::uint32_t>(b, 0);
  // Wraps for every length below 9, so those are refused here too.
  if (len - 9 > MAX_STREAM_PAYLOAD) return StreamFrameError{TEXT_BAD_NET_PACKET};
  // Waits for the whole frame, 4 length bytes plus len. Nothing is consumed until the frame is
  // complete.
  if (b.size() < len + 4) return std::monostate{};
  StreamFrame f;
  f.kind = static_cast<std::uint8_t>(b[4]);
  f.value = get_u64(b, 5);
  f.payload = std::string(b.substr(STREAM_FRAME_HEADER_LEN, len - 9));
  buffer.consume(len + 4);
  return f;
}

std::optional<StreamFrameHead> stream_frame_head(const ByteQueue& buffer) {
  const std::string_view b = buffer.view();
  // Reads the kind and value of the first frame without consuming it. Only the 13 header bytes
  // need to be present, not the payload.
  if (b.size() < STREAM_FRAME_HEADER_LEN) return std::nullopt;
  return StreamFrameHead{static_cast<std::uint8_t>(b[4]), get_u64(b, 5)};
}

bool holds_stream_frame(const ByteQueue& buffer, StreamFrameKind kind) {
  const std::string_view b = buffer.view();
  std::size_t at = 0;
  // Looks only at complete frames from the front. It stops with false at the first partial or
  // malformed frame, even if a matching kind might follow.
  while (b.size() - at >= STREAM_FRAME_HEADER_LEN) {
    const std::uint64_t len = get_le<std::uint32_t>(b, at);
    if (len - 9 > MAX_STREAM_PAYLOAD || b.size() - at < len + 4) return false;
    if (static_cast<std::uint8_t>(b[at + 4]) == static_cast<std::uint8_t>(kind)) return true;
    at += len + 4;
  }
  return false;
}

std::optional<std::string> queue_stream_frame(StreamSendQueue& queue, StreamFrameKind kind, std::uint64_t value,
                                              std::string_view payload) {
  // Checked before anything is counted, so a refusal leaves the count as it was.
  if (queue.queued_bytes() + STREAM_FRAME_HEADER_LEN + payload.size() > queue.limit)
    return std::string(TEXT_STREAM_BEHIND);
  std::string frame;
  frame.reserve(STREAM_FRAME_HEADER_LEN + payload.size());
  write_stream_frame(frame, kind, value, payload);
  queue.bytes.append(frame);
  return std::nullopt;
}

std::optional<std::string> flush_stream_queue(StreamSendQueue& queue, StreamConnection& connection) {
  // One TLS record's worth at a time; the front of the run never changes
  // between a write that would block and its retry.
  constexpr std::size_t CHUNK = 16384;
  // At most 64 chunks of 16384 bytes, 1 MiB, go out per call, so one call never stays here
  // indefinitely. What is left waits for the next call.
  for (int i = 0; i < 64 && !queue.empty(); ++i) {
    const StreamWrite w = connection.write(queue.bytes.view().substr(0, CHUNK));
    if (w.status == StreamWrite::Status::WouldBlock) break;
    // A write that reports success with zero bytes is treated like a lost connection, since
    // otherwise this loop would make no progress.
    if (w.status == StreamWrite::Status::Failed || w.bytes == 0) return std::string(TEXT_SERVER_LOST);
    queue.bytes.consume(w.bytes);
  }
  if (connection.flush() == StreamWrite::Status::Failed) return std::string(TEXT_SERVER_LOST);
  return std::nullopt;
}

// ---------------------------------------------------------------- datagram fragments

std::string build_fragment(const SessionId& session, DatagramKind kind, std::uint64_t message_id, std::uint16_t index,
                           std::uint16_t count, std::string_view payload) {
  std::string out;
  write_fragment(out, session, kind, message_id, index, count, payload);
  return out;
}

void write_fragment(std::string& out, const SessionId& session, DatagramKind kind, std::uint64_t message_id,
                    std::uint16_t index, std::uint16_t count, std::string_view payload) {
  // Clears `out` first, so the same buffer can be reused for each fragment.
  out.clear();
  out.reserve(FRAGMENT_HEADER_LEN + payload.size());
  out += FRAGMENT_MAGIC;
  out.append(reinterpret_cast<const char*>(session.data()), session.size());
  out += static_cast<char>(kind);
  put_u64(out, message_id);
  put_u16(out, index);
  put_u16(out, count);
  out += payload;
}

std::optional<Fragment> parse_fragment(std::string_view b) {
  // Offsets read below: magic at 0–3, session at 4–19, kind at 20, message id at 21–28, index at
  // 29–30, count at 31–32. The size test ensures all of them exist.
  if (b.size() <= 32 || b.size() > MAX_FRAGMENT_LEN || b.substr(0, 4) != FRAGMENT_MAGIC) return std::nullopt;
  Fragment f;
  std::memcpy(f.session.data(), b.data() + 4, f.session.size());
  const auto kind = static_cast<unsigned char>(b[20]);
  f.message_id = get_u64(b, 21);
  f.index = static_cast<std::uint16_t>(get_le<std::uint16_t>(b, 29));
  f.count = static_cast<std::uint16_t>(get_le<std::uint16_t>(b, 31));
  f.payload = b.substr(FRAGMENT_HEADER_LEN);
  switch (kind) {
    case 1: {
      if (f.count < 1 || f.count > MAX_FRAGMENTS || f.message_id == 0 || f.index >= f.count || f.payload.empty())
        return std::nullopt;
      // Each fragment but the last must be exactly FRAGMENT_PAYLOAD bytes. That lets the last one
      // bound the whole message: (count − 1) × FRAGMENT_PAYLOAD plus its own size.
      if (f.index + 1 < f.count) {
        if (f.payload.size() != FRAGMENT_PAYLOAD) return std::nullopt;
      } else if ((f.count - 1u) * FRAGMENT_PAYLOAD + f.payload.size() > MAX_RELAY_MESSAGE) {
        return std::nullopt;
      }
      break;
    }
    case 2:
    case 3:
    case 4:
      // Kinds 2, 3 and 4 are only a header, with index and count both zero.
      if (b.size() != FRAGMENT_HEADER_LEN || f.index != 0 || f.count != 0) return std::nullopt;
      break;
    default:
      return std::nullopt;
  }
  f.kind = static_cast<DatagramKind>(kind);
  return f;
}

// Rounds up: a message of 2 × FRAGMENT_PAYLOAD + 1 bytes needs 3 fragments. An empty message gives
// 0, so send_fragments sends nothing for it.
std::size_t fragment_count(std::size_t len) { return (len + FRAGMENT_PAYLOAD - 1) / FRAGMENT_PAYLOAD; }

void send_fragments(SecureDatagram& secure, const SessionId& session, std::uint64_t message_id, std::string_view message,
                    const std::function<void(std::string_view)>& send) {
  const std::size_t count = fragment_count(message.size());
  // Buffers kept from call to call: a server sends many messages a second.
  static thread_local std::string fragment;
  static thread_local std::string sealed;
  for (std::size_t i = 0; i < count; ++i) {
    write_fragment(fragment, session, DatagramKind::Data, message_id, static_cast<std::uint16_t>(i),
                   static_cast<std::uint16_t>(count), message.substr(i * FRAGMENT_PAYLOAD, FRAGMENT_PAYLOAD));
    // A fragment that fails to seal is skipped without any report, and the loop goes on with the
    // next one.
    if (secure.seal_into(session, fragment, sealed)) send(sealed);
  }
}

void send_fragments(std::optional<int> socket, SecureDatagram& secure, const SessionId& session,
                    std::uint64_t message_id, std::string_view message) {
  if (!socket) return;
  // The result of send is ignored. MSG_NOSIGNAL keeps a closed socket from raising SIGPIPE.
  send_fragments(secure, session, message_id, message,
                 [fd = *socket](std::string_view d) { (void)::send(fd, d.data(), d.size(), MSG_NOSIGNAL); });
}

// ---------------------------------------------------------------- reassembly

std::variant<Reassembler::Answer, std::string> Reassembler::push_fragment(std::uint64_t id, std::uint16_t index,
                                                                          std::uint16_t count,
                                                                          std::string_view payload) {
  const std::string bad(TEXT_BAD_NET_PACKET);
  // The checks on id, count and index are repeated here, so the reassembler does not rely on
  // parse_fragment having run.
  if (id == 0 || count == 0 || count > MAX_FRAGMENTS || index >= count) return bad;
  const std::uint64_t next = next_id();
  // A message already taken or already whole is acknowledged again without being stored. Its
  // sender can then stop repeating it.
  if (id < next || completed_.contains(id)) return Answer::Acknowledge;
  // Ids must lie within OPEN_IDS of the next one expected. This limits how many messages can be
  // held at once.
  if (id - next >= OPEN_IDS) return bad;
  auto [it, fresh] = partial_.try_emplace(id);
  Partial& p = it->second;
  if (fresh) p.slots.resize(count);
  // Every fragment of one id must announce the same count that its first arrival set.
  if (p.slots.size() != count) return bad;
  auto& slot = p.slots[index];
  // A repeated fragment with the same bytes is harmless. One with different bytes refuses the
  // message.
  if (slot) return *slot == payload ? std::variant<Answer, std::string>(Answer::Stored) : bad;
  if (buffered_ + payload.size() > BUFFER_LIMIT) {
    // An entry just made for this fragment is removed again, so a refused id leaves no empty slots
    // behind.
    if (fresh) partial_.erase(it);
    return bad;
  }
  slot = std::string(payload);
  buffered_ += payload.size();
  p.stored += payload.size();
  if (++p.filled < count) return Answer::Stored;
  if (p.stored > MAX_RELAY_MESSAGE) return bad;
  std::string whole;
  whole.reserve(p.stored);
  // Every slot is filled at this point, because filled reached count, so each *s holds bytes.
  for (auto& s : p.slots) whole += *s;
  // The bytes move from the partial entry to the completed one: the
  // buffered count stays.
  completed_.emplace(id, std::move(whole));
  partial_.erase(it);
  return Answer::Acknowledge;
}

std::optional<std::string> Reassembler::push_message(std::uint64_t id, std::string_view message) {
  const std::string bad(TEXT_BAD_NET_PACKET);
  if (id == 0 || message.size() > MAX_RELAY_MESSAGE) return bad;
  const std::uint64_t next = next_id();
  if (id >= next && id - next >= OPEN_IDS) return bad;
  // A message that arrives whole replaces any partial copy made of fragments. Its bytes leave the
  // buffered count before the whole message is added.
  if (id < next || completed_.contains(id)) return std::nullopt;
  if (auto it = partial_.find(id); it != partial_.end()) {
    buffered_ -= it->second.stored;
    partial_.erase(it);
  }
  if (buffered_ + message.size() > BUFFER_LIMIT) return bad;
  completed_.emplace(id, std::string(message));
  buffered_ += message.size();
  return std::nullopt;
}

std::optional<std::string> Reassembler::pop_ready() {
  // Only the next expected id is released. A completed later message waits until every id before
  // it has been popped.
  auto it = completed_.find(next_id());
  if (it == completed_.end()) return std::nullopt;
  std::string m = std::move(it->second);
  completed_.erase(it);
  buffered_ -= m.size();
  next_id_ = next_id() + 1;
  return m;
}

}  // namespace pel::link
