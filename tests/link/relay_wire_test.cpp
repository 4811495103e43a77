/*
 * Exercises the relay wire layer at unit level: stream frames and the bounded send queue that
 * flushes them, the binary and JSON relay messages exchanged with the server, the text control
 * lines for requesting and describing rooms, datagram fragments, and the reassembler that orders
 * messages arriving by either transport. Helpers at the top build raw byte strings (little-endian
 * integers, ticks headers, order entries), so tests can state exact encodings and feed malformed
 * input. Most groups pair a round trip through encoder and decoder with a list of inputs that must
 * be refused, checking which error text comes back. ScriptedConnection rations how many bytes a
 * write accepts, to force partial and blocked writes.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "link/relay_wire.hpp"

using namespace pel::link;

namespace {

// Each int is narrowed to a char, so values 0 to 255 give exactly that byte.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s;
}

// Writes v as n little-endian bytes, for example le(0x0102, 2) gives 0x02 then 0x01.
std::string le(std::uint64_t v, int n) {
  std::string s;
  // Positions past the eighth byte are written as zero, which avoids shifting a 64-bit value by 64
  // or more and lets tests build over-long fields such as le(1, 9).
  for (int i = 0; i < n; ++i) s += static_cast<char>(i < 8 ? (v >> (8 * i)) & 0xFF : 0);
  return s;
}

// Gives 18 bytes: the kind byte 3, session and tick as 8 bytes each, then a one-byte entry count;
// substr(0, 17) of it serves as a truncated header.
std::string ticks_header(std::uint64_t session, std::uint64_t tick, int count) {
  return std::string(1, '\x03') + le(session, 8) + le(tick, 8) + static_cast<char>(count);
}

// One order entry: a side byte, a two-byte little-endian length, then the JSON text, so each entry
// costs 3 bytes beyond its JSON.
std::string entry(int side, std::string_view json) { return std::string(1, static_cast<char>(side)) + le(json.size(), 2) + std::string(json); }

// Bytes run 0xA0, 0xA1 and upward, so the id has a known hex form that the HexIds test spells out.
const SessionId SESSION = [] {
  SessionId s{};
  std::iota(s.begin(), s.end(), std::uint8_t{0xA0});
  return s;
}();

// std::get throws if the encoder returned its error text instead, which fails the calling test.
std::vector<std::string> messages_of(const Packet& p) {
  auto encoded = encode_for_relay(p);
  return std::move(std::get<std::vector<std::string>>(encoded));
}

// A fresh Metrics is used and dropped; tests that read metrics call decode_server_message
// directly.
ServerMessage decode(std::string_view m) {
  Metrics metrics;
  return decode_server_message(m, metrics);
}

// True only for the bad-game-packet text, so other texts such as TEXT_DIVERGED do not count as
// refusals here.
bool refused(const ServerMessage& m) {
  const auto* text = std::get_if<std::string>(&m);
  return text && *text == TEXT_BAD_GAME_PACKET;
}

}  // namespace

// ---------------------------------------------------------------- stream frames

TEST(StreamFrame, KeepAliveIsWrittenByteForByte) {
  // Pins the exact bytes, so any change to field order, width or byte order of the header fails
  // here.
  EXPECT_EQ(write_stream_frame(StreamFrameKind::KeepAlive, 1000),
            bytes({0x09, 0, 0, 0, 0x07, 0xE8, 0x03, 0, 0, 0, 0, 0, 0}));
}

// read_stream_frame consumes bytes only when a whole frame is present; a partial frame leaves the
// buffer as it is and yields std::monostate.
TEST(StreamFrame, ReadsWholeFramesOnlyAndRefusesBadLengthsAtOnce) {
  ByteQueue buffer;
  buffer.append(write_stream_frame(StreamFrameKind::Data, 7, "abc"));
  std::string second = write_stream_frame(StreamFrameKind::Ack, 9);
  // Only five bytes of the Ack frame arrive, which is enough for its length field but not for the
  // whole header.
  buffer.append(second.substr(0, 5));
  auto first = read_stream_frame(buffer);
  ASSERT_TRUE(std::holds_alternative<StreamFrame>(first));
  EXPECT_EQ(std::get<StreamFrame>(first), (StreamFrame{1, 7, "abc"}));
  // The partial Ack must still be waiting untouched, or the read after the remaining bytes arrive
  // would misparse.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(read_stream_frame(buffer)));
  buffer.append(second.substr(5));
  EXPECT_EQ(std::get<StreamFrame>(read_stream_frame(buffer)), (StreamFrame{2, 9, ""}));
  EXPECT_TRUE(buffer.empty());

  // A length below 9 or above 32,777 is refused from its four bytes alone.
  for (std::uint32_t len : {0u, 8u, 32778u, 0xFFFFFFFFu}) {
    // Only the four length bytes are present, so the error must come from the length itself,
    // without waiting for more input.
    ByteQueue b;
    b.append(le(len, 4));
    EXPECT_TRUE(std::holds_alternative<StreamFrameError>(read_stream_frame(b))) << len;
  }

  // A frame carrying MAX_STREAM_PAYLOAD bytes must be accepted, and its length field must read
  // 32,777, the top of the allowed range.
  ByteQueue largest;
  largest.append(write_stream_frame(StreamFrameKind::Data, 1, std::string(MAX_STREAM_PAYLOAD, 'x')));
  EXPECT_EQ(largest.view().substr(0, 4), le(32777, 4));
  auto f = read_stream_frame(largest);
  ASSERT_TRUE(std::holds_alternative<StreamFrame>(f));
  EXPECT_EQ(std::get<StreamFrame>(f).payload.size(), MAX_STREAM_PAYLOAD);
}

namespace {

// Takes `capacity` bytes at most, then would block.
class ScriptedConnection : public StreamConnection {
 public:
  // capacity is the number of bytes the connection will still take before writes report
  // WouldBlock.
  explicit ScriptedConnection(std::size_t capacity) : capacity_(capacity) {}
  // Takes as much of b as capacity allows and reports the count, so callers must handle short
  // writes.
  StreamWrite write(std::string_view b) override {
    if (fail) return {StreamWrite::Status::Failed, 0};
    // An exhausted capacity blocks rather than fails, which is the case the flush code must resume
    // from later.
    if (capacity_ == 0) return {StreamWrite::Status::WouldBlock, 0};
    const std::size_t n = std::min(capacity_, b.size());
    written += b.substr(0, n);
    capacity_ -= n;
    return {StreamWrite::Status::Wrote, n};
  }
  // Flush always succeeds here, so only write() decides the outcome of a flush in these tests.
  StreamWrite::Status flush() override { return StreamWrite::Status::Wrote; }
  // Raises the remaining capacity, letting a blocked flush make progress.
  void allow(std::size_t n) { capacity_ += n; }
  std::string written;
  bool fail = false;

 private:
  std::size_t capacity_;
};

}  // namespace

TEST(StreamFrame, SendQueueRefusesBeyondItsLimitAndKeepsItsCount) {
  StreamSendQueue q;
  // 262,144 bytes in frames of 32,781 and one of the rest.
  const std::size_t big = STREAM_FRAME_HEADER_LEN + MAX_STREAM_PAYLOAD;
  std::size_t queued = 0;
  // Fills the queue with maximum-size frames while another still fits under the limit.
  while (queued + big <= STREAM_SEND_LIMIT) {
    ASSERT_FALSE(queue_stream_frame(q, StreamFrameKind::Data, 1, std::string(MAX_STREAM_PAYLOAD, 'x')));
    queued += big;
  }
  // The last frame is sized to take up exactly the remaining room; the assert below makes sure a
  // header alone still fits.
  const std::size_t rest = STREAM_SEND_LIMIT - queued;
  ASSERT_GE(rest, STREAM_FRAME_HEADER_LEN);
  ASSERT_FALSE(queue_stream_frame(q, StreamFrameKind::Data, 2, std::string(rest - STREAM_FRAME_HEADER_LEN, 'y')));
  EXPECT_EQ(q.queued_bytes(), STREAM_SEND_LIMIT);
  // The queue is full to the byte, so even a header-only Ack is refused and the count stays
  // unchanged.
  EXPECT_EQ(queue_stream_frame(q, StreamFrameKind::Ack, 3), TEXT_STREAM_BEHIND);
  EXPECT_EQ(q.queued_bytes(), STREAM_SEND_LIMIT);

  // Once some bytes are written, the room they leave takes a frame again.
  ScriptedConnection c(STREAM_FRAME_HEADER_LEN);
  // Exactly one header's worth of bytes is written; the flush then blocks, and blocking is not
  // reported as an error.
  EXPECT_FALSE(flush_stream_queue(q, c));
  EXPECT_EQ(q.queued_bytes(), STREAM_SEND_LIMIT - STREAM_FRAME_HEADER_LEN);
  // The freed room equals one header, so exactly one Ack fits and the next is refused.
  EXPECT_FALSE(queue_stream_frame(q, StreamFrameKind::Ack, 3));
  EXPECT_EQ(queue_stream_frame(q, StreamFrameKind::Ack, 4), TEXT_STREAM_BEHIND);
}

TEST(StreamFrame, FlushWritesInOrderAcrossBlockedWrites) {
  StreamSendQueue q;
  ASSERT_FALSE(queue_stream_frame(q, StreamFrameKind::KeepAlive, 5));
  ASSERT_FALSE(queue_stream_frame(q, StreamFrameKind::Data, 6, "hello"));
  // Seven bytes cut the KeepAlive frame in the middle, leaving the queue part-way through its head
  // frame.
  ScriptedConnection c(7);
  EXPECT_FALSE(flush_stream_queue(q, c));
  // Frames may be queued while a partial write is pending; they must go out after it, not
  // interleaved.
  EXPECT_FALSE(queue_stream_frame(q, StreamFrameKind::Ack, 6));
  c.allow(1000);
  EXPECT_FALSE(flush_stream_queue(q, c));
  EXPECT_TRUE(q.empty());
  // The written bytes equal the three frames back to back, so the partial frame was resumed where
  // it stopped and nothing was sent twice.
  EXPECT_EQ(c.written, write_stream_frame(StreamFrameKind::KeepAlive, 5) +
                           write_stream_frame(StreamFrameKind::Data, 6, "hello") +
                           write_stream_frame(StreamFrameKind::Ack, 6));
  ASSERT_FALSE(queue_stream_frame(q, StreamFrameKind::Ack, 7));
  // A failed write, unlike a blocked one, ends the flush with TEXT_SERVER_LOST.
  c.fail = true;
  EXPECT_EQ(flush_stream_queue(q, c), TEXT_SERVER_LOST);
}

// ---------------------------------------------------------------- relay messages

TEST(RelayMessage, PacketsBecomeTheirMessages) {
  // A pause becomes two messages: JSON under kind byte 1, followed by a two-byte form holding kind
  // 5 and a flag.
  auto pause = messages_of(Packet{Packet::Pause{7, true}});
  ASSERT_EQ(pause.size(), 2u);
  EXPECT_EQ(pause[0], "\x01" R"({"Pause":{"session":7,"paused":true}})");
  EXPECT_EQ(pause[1], bytes({5, 1}));

  // For this PauseState the second message carries 0.
  auto state = messages_of(Packet{Packet::PauseState{7, {false, true}}});
  ASSERT_EQ(state.size(), 2u);
  EXPECT_EQ(state[1], bytes({5, 0}));

  // An order is sent as kind byte 2 and the order JSON alone; session and sequence do not appear
  // in the message.
  auto order = messages_of(Packet{Packet::Order{7, 3, pel::sim::Order{pel::sim::Order::Sell{4}}}});
  EXPECT_EQ(order, std::vector<std::string>{"\x02" R"({"Sell":4})"});

  // The seed goes both as 8 little-endian bytes and inside the JSON; 0x0102 is 258 in the JSON
  // text.
  auto start = messages_of(Packet{Packet::Start{7, 0x0102}});
  EXPECT_EQ(start, std::vector<std::string>{std::string("\x04") + le(0x0102, 8) + R"({"Start":{"session":7,"seed":258}})"});

  EXPECT_EQ(messages_of(Packet{Packet::OnlineDigest{1, 60, 99}}),
            std::vector<std::string>{std::string("\x06") + le(1, 8) + le(60, 8) + le(99, 8)});
  EXPECT_EQ(messages_of(Packet{Packet::OnlineFinished{1}}), std::vector<std::string>{std::string("\x09") + le(1, 8)});
  EXPECT_EQ(messages_of(Packet{Packet::Ping{5}}), std::vector<std::string>{"\x01" R"({"Ping":5})"});
  // Ticks only come from the server, so encoding one on the client side yields
  // TEXT_TICKS_FROM_SERVER rather than messages.
  EXPECT_EQ(std::get<std::string>(encode_for_relay(Packet{Packet::Ticks{1, {}}})), TEXT_TICKS_FROM_SERVER);
}

TEST(RelayMessage, TicksWithNoEntriesAndTheirBounds) {
  // A header with no entries still decodes to a single frame for its tick, with no orders and no
  // optional value.
  auto empty = decode(ticks_header(5, 9, 0));
  ASSERT_TRUE(std::holds_alternative<Packet>(empty));
  const auto& ticks = std::get<Packet::Ticks>(std::get<Packet>(empty).body);
  EXPECT_EQ(ticks.session, 5u);
  ASSERT_EQ(ticks.frames.size(), 1u);
  // TickFrame compares whole, so this also checks the empty order list and the nullopt third
  // field.
  EXPECT_EQ(ticks.frames[0], (TickFrame{9, {}, std::nullopt}));

  const std::string sell = R"({"Sell":4})";
  auto two = decode(ticks_header(5, 9, 2) + entry(1, sell) + entry(0, "\"Assault\""));
  ASSERT_TRUE(std::holds_alternative<Packet>(two));
  const auto& frame = std::get<Packet::Ticks>(std::get<Packet>(two).body).frames[0];
  ASSERT_EQ(frame.orders.size(), 2u);
  EXPECT_EQ(frame.orders[0].first, 1);
  EXPECT_EQ(frame.orders[1].second, pel::sim::Order{pel::sim::Order::Assault{}});

  // A valid Sell order padded with spaces to 2,049 bytes, so only its length distinguishes it from
  // the accepted one.
  const std::string padded = std::string(R"({"Sell":4)") + std::string(2049 - 10, ' ') + "}";
  ASSERT_EQ(padded.size(), 2049u);
  // Refused in turn: a trailing byte, session 0, tick 0, a count of 33, side 2, the padded order,
  // Sell 32, a count above the entries present, and a header one byte short.
  for (const std::string& bad : {ticks_header(5, 9, 0) + "x", ticks_header(0, 9, 0), ticks_header(5, 0, 0),
                                 ticks_header(5, 9, 33), ticks_header(5, 9, 1) + entry(2, sell),
                                 ticks_header(5, 9, 1) + entry(0, padded), ticks_header(5, 9, 1) + entry(0, R"({"Sell":32})"),
                                 ticks_header(5, 9, 2) + entry(0, sell), ticks_header(5, 9, 0).substr(0, 17)})
    EXPECT_TRUE(refused(decode(bad))) << bad.size();
}

TEST(RelayMessage, ServerMessagesOfOtherKinds) {
  // A server may send Start as JSON, but OnlineDigest and Order in JSON form are refused.
  EXPECT_TRUE(std::holds_alternative<Packet>(decode("\x01" R"({"Start":{"session":7,"seed":43}})")));
  EXPECT_TRUE(refused(decode("\x01" R"({"OnlineDigest":{"session":7,"tick":120,"digest":99}})")));
  EXPECT_TRUE(refused(decode("\x01" R"({"Order":{"session":7,"seq":1,"order":"Assault"}})")));
  EXPECT_TRUE(refused(decode("\x01{")));
  EXPECT_TRUE(refused(decode("")));
  EXPECT_TRUE(refused(decode("\x02" R"({"Sell":4})")));
  // A lone kind 7 byte yields TEXT_DIVERGED; any byte after it makes the message a refusal
  // instead.
  EXPECT_EQ(std::get<std::string>(decode("\x07")), TEXT_DIVERGED);
  EXPECT_TRUE(refused(decode(bytes({7, 0}))));
  Metrics metrics;
  // Kind 8 with an 8-byte tick produces no message, only a record in metrics; 7 bytes of tick are
  // refused.
  EXPECT_TRUE(std::holds_alternative<std::monostate>(decode_server_message(std::string("\x08") + le(1200, 8), metrics)));
  EXPECT_EQ(metrics.checked_tick, 1200u);
  EXPECT_TRUE(refused(decode(std::string("\x08") + le(1200, 7))));
}

TEST(RelayMessage, ServerReadsWhatClientsSendAndNothingElse) {
  using pel::sim::Order;
  // Every message each client packet encodes to must decode on the server side, including both
  // halves of a pause.
  for (const auto& p : {Packet{Packet::Pause{7, true}}, Packet{Packet::Start{7, 43}}, Packet{Packet::Order{7, 1, Order{Order::Sell{4}}}},
                        Packet{Packet::OnlineDigest{43, 60, 9}}, Packet{Packet::OnlineFinished{43}},
                        Packet{Packet::Hello{"PEL-BT/1", "0.16.15", 1}}})
    for (const auto& m : messages_of(p)) EXPECT_TRUE(decode_client_message(m)) << p.to_string();

  // The Start seed is read from the binary form, the first of Start's messages.
  auto start = decode_client_message(messages_of(Packet{Packet::Start{7, 43}})[0]);
  ASSERT_TRUE(start);
  EXPECT_EQ(std::get<ClientMessage::Start>(start->body).seed, 43u);

  const std::string start_json = R"({"Start":{"session":7,"seed":43})";
  // Refused: empty input, a ticks kind from a client, Start as kind 1, an 8-byte seed disagreeing
  // with the JSON, seed 0, Sell 32, broken JSON, a pause flag of 2 or missing, short digest,
  // over-long finished id, a bare 7 and the unknown kind 10.
  for (const std::string& bad : std::vector<std::string>{
           std::string(), std::string("\x03") + le(1, 8), std::string("\x01") + start_json, std::string("\x04") + le(44, 8) + start_json,
        std::string("\x04") + le(0, 8) + R"({"Start":{"session":7,"seed":0}})", "\x02" R"({"Sell":32})",
        "\x02" R"({"Sell":4)", bytes({5, 2}), bytes({5}), std::string("\x06") + le(1, 8), std::string("\x09") + le(1, 9), bytes({7}), bytes({10})})
    EXPECT_FALSE(decode_client_message(bad)) << bad.size();
}

TEST(RelayMessage, TickBuilderStopsAtTheLimits) {
  TicksMessageBuilder b(5, 9);
  // 32 entries are the most a ticks message holds; the 33rd add is refused rather than overflowing
  // the count byte.
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(b.add(static_cast<std::uint8_t>(i % 2), "\"Assault\""));
  EXPECT_FALSE(b.add(0, "\"Assault\""));
  auto decoded = decode(std::move(b).finish());
  ASSERT_TRUE(std::holds_alternative<Packet>(decoded));
  EXPECT_EQ(std::get<Packet::Ticks>(std::get<Packet>(decoded).body).frames[0].orders.size(), 32u);

  TicksMessageBuilder big(5, 9);
  const std::string json(MAX_TICK_ORDER_JSON, ' ');
  std::size_t n = 0;
  while (big.add(0, json)) ++n;
  // Each entry costs 3 bytes plus its JSON, so the builder stops at the whole entries that fit
  // after the header within MAX_RELAY_MESSAGE.
  EXPECT_EQ(n, (MAX_RELAY_MESSAGE - TICKS_HEADER_LEN) / (3 + MAX_TICK_ORDER_JSON));
  EXPECT_LE(std::move(big).finish().size(), MAX_RELAY_MESSAGE);
}

// ---------------------------------------------------------------- control lines

TEST(ControlLine, LinesUpTo255BytesAndValidUtf8) {
  // Each call removes one line and its newline from b and returns the line without the newline.
  std::string b = std::string(255, 'a') + "\nROOMS 0\n";
  auto l = take_control_line(b);
  EXPECT_EQ(l.status, ControlLineStatus::Line);
  EXPECT_EQ(l.line.size(), 255u);
  EXPECT_EQ(take_control_line(b).line, "ROOMS 0");
  EXPECT_EQ(take_control_line(b).status, ControlLineStatus::NeedMore);

  // 256 bytes without a newline are already too long, so the reader does not wait for a newline
  // that could not make the line valid.
  std::string too_long(256, 'a');
  EXPECT_EQ(take_control_line(too_long).status, ControlLineStatus::TooLong);
  std::string too_long_lf = std::string(256, 'a') + "\n";
  EXPECT_EQ(take_control_line(too_long_lf).status, ControlLineStatus::TooLong);
  std::string partial(255, 'a');
  EXPECT_EQ(take_control_line(partial).status, ControlLineStatus::NeedMore);
  // 0xC3 opens a two-byte sequence, but 0x28 is not a continuation byte, so the line is not valid
  // UTF-8.
  std::string bad = "ROOM \xC3\x28\n";
  EXPECT_EQ(take_control_line(bad).status, ControlLineStatus::NotUtf8);
}

TEST(ControlLine, RequestLinesRoundTripAndStrangersAreRefused) {
  const std::string token(64, 'a');
  // The form is the protocol word, the request word, a room field, the version and a number,
  // separated by single spaces; requests without a room use "-".
  EXPECT_EQ(request_line(RelayRequestKind::Join, "482913", "0.16.15", 42), "PELRELAY/3 JOIN 482913 0.16.15 42");
  EXPECT_EQ(request_line(RoomMode::join("482913"), "0.16.15", 42), "PELRELAY/3 JOIN 482913 0.16.15 42");
  EXPECT_EQ(request_line(RoomMode::open(), "0.16.15", 42), "PELRELAY/3 OPEN - 0.16.15 42");
  for (auto [kind, field] : std::vector<std::pair<RelayRequestKind, std::string>>{
           {RelayRequestKind::Host, "-"}, {RelayRequestKind::Join, "000123"}, {RelayRequestKind::Open, "-"},
           {RelayRequestKind::List, "-"}, {RelayRequestKind::Resume, token}}) {
    // The largest 64-bit value must round-trip through the last field.
    auto r = parse_request_line(request_line(kind, field, "0.16.15", 18446744073709551615u));
    ASSERT_TRUE(r) << request_word(kind);
    EXPECT_EQ(*r, (RelayRequest{kind, field, "0.16.15", 18446744073709551615u}));
  }
  // Parsing is strict: exact field count, single spaces, no sign, leading zero, overflow, carriage
  // return or tab, six-digit join codes, "-" where no room is given, and a 64-character resume
  // token.
  for (const char* bad : {"PELRELAY/3 HOST - 0.16.15", "PELRELAY/3 HOST - 0.16.15 1 2", "PELRELAY/3  HOST - 0.16.15 1",
                          "PELRELAY/2 HOST - 0.16.15 1", "PELRELAY/3 PLAY - 0.16.15 1", "PELRELAY/3 JOIN 12345 0.16.15 1",
                          "PELRELAY/3 JOIN 12345a 0.16.15 1", "PELRELAY/3 HOST x 0.16.15 1", "PELRELAY/3 RESUME abc 0.16.15 1",
                          "PELRELAY/3 HOST - 0.16.15 +1", "PELRELAY/3 HOST - 0.16.15 18446744073709551616",
                          "PELRELAY/3 HOST - 0.16.15 1\r", "PELRELAY/3 HOST - 0.16.15 01",
                          "PELRELAY/3 HOST - 0.16\t15 1", ""})
    EXPECT_FALSE(parse_request_line(bad)) << bad;
}

TEST(ControlLine, HexIds) {
  SessionId expected{};
  std::iota(expected.begin(), expected.end(), std::uint8_t{0xA0});
  // Parsing is case-insensitive, while hex_text writes lowercase.
  EXPECT_EQ(parse_hex_id("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf"), expected);
  EXPECT_EQ(parse_hex_id("A0A1A2A3A4A5A6A7A8A9AAABACADAEAF"), expected);
  EXPECT_EQ(hex_text(expected), "a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
  // A leading '+' is taken as part of the first byte, so "+5" reads as 5; a '-', a '+' in second
  // place or two pluses are refused.
  auto plus = parse_hex_id(std::string("+5") + std::string(30, '0'));
  ASSERT_TRUE(plus);
  EXPECT_EQ((*plus)[0], 5);
  const std::string zeros(30, '0');
  for (const std::string& bad : {std::string(31, '0'), std::string(33, '0'), std::string("g0") + zeros,
                                 std::string("-1") + zeros, std::string("0+") + zeros, std::string("++") + zeros})
    EXPECT_FALSE(parse_hex_id(bad)) << bad;
  // A pair is 64 hex characters; one fewer is refused.
  EXPECT_TRUE(parse_hex_id_pair(std::string(64, 'f')));
  EXPECT_FALSE(parse_hex_id_pair(std::string(63, 'f')));
}

TEST(ControlLine, RoomReplies) {
  const std::string token(64, 'b');
  // The fields are the six-digit room code, the session id, a role number and a 64-character
  // token.
  RoomReply r{"482913", SESSION, 1, token};
  const std::string line = room_reply_line(r);
  ASSERT_EQ(line.back(), '\n');
  // room_reply_line ends in a newline, which interpret_room_reply does not expect, so it is cut
  // before reading.
  auto read = interpret_room_reply(std::string_view(line).substr(0, line.size() - 1));
  ASSERT_TRUE(std::holds_alternative<RoomReply>(read));
  EXPECT_EQ(std::get<RoomReply>(read), r);

  const std::string session = hex_text(SESSION);
  struct Case {
    std::string line;
    const char* text;
  };
  // After ERROR only the first word selects the text, and unknown or missing words give
  // TEXT_SERVER_REFUSED; malformed ROOM lines, role 2 and wrong lengths give TEXT_BAD_REPLY.
  for (const auto& c : std::vector<Case>{
           {"ERROR", TEXT_SERVER_REFUSED},
           {"ERROR WHATEVER", TEXT_SERVER_REFUSED},
           {"ERROR FULL and more", TEXT_SERVER_FULL},
           {"ERROR VERSION", TEXT_VERSION_MISMATCH},
           {"ERROR ROOM_NOT_FOUND", TEXT_ROOM_NOT_FOUND},
           {"", TEXT_BAD_REPLY},
           {"HELLO", TEXT_BAD_REPLY},
           {"ROOM 48291 " + session + " 0 " + token, TEXT_BAD_REPLY},
           {"ROOM 482913 " + session + " 2 " + token, TEXT_BAD_REPLY},
           {"ROOM 482913 " + session + " 0 " + token.substr(1), TEXT_BAD_REPLY},
           {"ROOM 482913 " + session.substr(1) + " 0 " + token, TEXT_BAD_REPLY},
           {"ROOM 482913 " + session + " 0 " + token + " x", TEXT_BAD_REPLY}})
    EXPECT_EQ(std::get<std::string>(interpret_room_reply(c.line)), c.text) << c.line;
  // Runs of white space, Unicode's included, separate words.
  EXPECT_TRUE(std::holds_alternative<RoomReply>(
      interpret_room_reply("ROOM\t482913  " + session + "\u3000" "0 " + token + " ")));
}

TEST(ControlLine, RoomLists) {
  using Codes = std::vector<std::string>;
  // The count may carry a '+' sign, unlike the request line's number.
  EXPECT_EQ(std::get<Codes>(interpret_rooms_reply("ROOMS 0")), Codes{});
  // Codes keep their leading zeros and their order.
  EXPECT_EQ(std::get<Codes>(interpret_rooms_reply("ROOMS +2 111111 000002")), (Codes{"111111", "000002"}));
  std::vector<std::string> many;
  for (int i = 0; i < 64; ++i) many.push_back(std::to_string(100000 + i));
  std::string line = rooms_reply_line(many);
  line.pop_back();
  EXPECT_EQ(std::get<Codes>(interpret_rooms_reply(line)), many);
  // Structural faults (a count above 64, a count that disagrees with the codes, a missing or
  // signed-negative count, the wrong word) give TEXT_BAD_ROOM_LIST.
  for (const char* bad : {"ROOMS 65", "ROOMS 2 111111", "ROOMS", "ROOMS -1", "ROOMS + ", "ROOM 0", "ROOMS 1 111111 222222"})
    EXPECT_EQ(std::get<std::string>(interpret_rooms_reply(bad)), TEXT_BAD_ROOM_LIST) << bad;
  // A well-formed list whose codes are duplicated, not all digits or not six digits long gives the
  // separate TEXT_BAD_ROOM_CODES text.
  for (const char* bad : {"ROOMS 2 111111 111111", "ROOMS 1 11111a", "ROOMS 1 1111111"})
    EXPECT_EQ(std::get<std::string>(interpret_rooms_reply(bad)), TEXT_BAD_ROOM_CODES) << bad;
}

// ---------------------------------------------------------------- fragments

TEST(Fragment, CountsAndBounds) {
  // Fragments carry 960 bytes each, so 961 bytes need two fragments.
  EXPECT_EQ(fragment_count(960), 1u);
  EXPECT_EQ(fragment_count(961), 2u);
  // 32,768 bytes need 35 fragments: 34 full ones of 960 bytes hold 32,640, leaving 128 for the
  // last.
  EXPECT_EQ(fragment_count(32768), 35u);

  SecureDatagram client(DatagramKeys{}, false);
  SecureDatagram server(DatagramKeys{}, true);
  for (std::size_t len : {960u, 961u, 32768u}) {
    std::string message(len, '\0');
    // Multiplying the index by 7 gives each position a distinct pattern, so a misordered join
    // would differ.
    for (std::size_t i = 0; i < len; ++i) message[i] = static_cast<char>(i * 7);
    std::vector<std::string> sent;
    send_fragments(client, SESSION, 4, message, [&](std::string_view d) { sent.emplace_back(d); });
    ASSERT_EQ(sent.size(), fragment_count(len));
    std::string joined;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_LE(sent[i].size(), MAX_DATAGRAM_LEN);
      // Each datagram sealed on the client side must open on the server side and stay within
      // MAX_DATAGRAM_LEN.
      auto plain = server.open(SESSION, sent[i]);
      ASSERT_TRUE(plain);
      auto f = parse_fragment(*plain);
      ASSERT_TRUE(f);
      EXPECT_EQ(f->index, i);
      EXPECT_EQ(f->count, sent.size());
      joined += f->payload;
    }
    EXPECT_EQ(joined, message);
  }
  // A short final fragment, here index 1 of 2, is allowed.
  EXPECT_EQ(parse_fragment(build_fragment(SESSION, DatagramKind::Data, 1, 1, 2, "x"))->payload, "x");

  // A last fragment that would make 32,769 bytes, a short middle one, and
  // header-only kinds with anything beyond the header are not fragments.
  for (const std::string& bad :
       {build_fragment(SESSION, DatagramKind::Data, 1, 34, 35, std::string(129, 'x')),
        build_fragment(SESSION, DatagramKind::Data, 1, 0, 2, std::string(959, 'x')),
        build_fragment(SESSION, DatagramKind::Data, 0, 0, 1, "x"), build_fragment(SESSION, DatagramKind::Data, 1, 1, 1, "x"),
        build_fragment(SESSION, DatagramKind::Data, 1, 0, 36, std::string(960, 'x')),
        build_fragment(SESSION, DatagramKind::Data, 1, 0, 1, ""), build_fragment(SESSION, DatagramKind::Ack, 1, 0, 0, "x"),
        build_fragment(SESSION, DatagramKind::KeepAlive, 1, 0, 1), build_fragment(SESSION, static_cast<DatagramKind>(5), 1, 0, 0),
        "PMO2" + build_fragment(SESSION, DatagramKind::Ack, 1, 0, 0).substr(4)})
    EXPECT_FALSE(parse_fragment(bad)) << bad.size();
  // 128 bytes in the 35th fragment bring the message exactly to 32,768 bytes, so it is accepted
  // where 129 were not.
  EXPECT_TRUE(parse_fragment(build_fragment(SESSION, DatagramKind::Data, 1, 34, 35, std::string(128, 'x'))));
  // Echo is a header-only kind and is accepted with index and count both 0.
  EXPECT_TRUE(parse_fragment(build_fragment(SESSION, DatagramKind::Echo, 77, 0, 0)));
}

// ---------------------------------------------------------------- reassembly

TEST(Reassembler, OpenIdsStopAtNextPlus127) {
  Reassembler r;
  // The next id expected is 1, so id 128 is the furthest accepted; a one-fragment message is
  // complete at once and is acknowledged.
  EXPECT_EQ(std::get<Reassembler::Answer>(r.push_fragment(128, 0, 1, "x")), Reassembler::Answer::Acknowledge);
  EXPECT_TRUE(std::holds_alternative<std::string>(r.push_fragment(129, 0, 1, "x")));
  // push_message returns no text on success and an error text on refusal.
  EXPECT_FALSE(r.push_message(127, "y"));
  EXPECT_EQ(r.push_message(129, "y"), TEXT_BAD_NET_PACKET);
  // Handing out 1 moves the window on by one.
  ASSERT_FALSE(r.push_message(1, "a"));
  // pop_ready hands out message 1, which moves the next expected id to 2 and the last accepted id
  // to 129.
  EXPECT_EQ(r.pop_ready(), "a");
  EXPECT_FALSE(r.push_message(129, "y"));
}

TEST(Reassembler, OrderDuplicatesAndBothTransports) {
  Reassembler r;
  // Message 2 first, then message 1 in two fragments, one of them twice.
  ASSERT_FALSE(r.push_message(2, "two"));
  EXPECT_FALSE(r.pop_ready());
  const std::string first(960, 'a');
  // A fragment is kept until its message is complete; Stored means not yet complete.
  EXPECT_EQ(std::get<Reassembler::Answer>(r.push_fragment(1, 0, 2, first)), Reassembler::Answer::Stored);
  // An identical duplicate fragment is accepted again as Stored.
  EXPECT_EQ(std::get<Reassembler::Answer>(r.push_fragment(1, 0, 2, first)), Reassembler::Answer::Stored);
  // A duplicate index with different bytes, or one that changes the fragment count, is refused.
  EXPECT_TRUE(std::holds_alternative<std::string>(r.push_fragment(1, 0, 2, std::string(960, 'b'))));
  EXPECT_TRUE(std::holds_alternative<std::string>(r.push_fragment(1, 0, 3, first)));
  // The last fragment completes message 1, so the answer is Acknowledge.
  EXPECT_EQ(std::get<Reassembler::Answer>(r.push_fragment(1, 1, 2, "z")), Reassembler::Answer::Acknowledge);
  EXPECT_EQ(r.pop_ready(), first + "z");
  EXPECT_EQ(r.pop_ready(), "two");
  EXPECT_FALSE(r.pop_ready());
  EXPECT_EQ(r.buffered_bytes(), 0u);
  // A fragment of a message handed out is acknowledged again, not stored.
  EXPECT_EQ(std::get<Reassembler::Answer>(r.push_fragment(1, 1, 2, "z")), Reassembler::Answer::Acknowledge);
  // A whole message whose id was already handed out is taken without error and without being
  // stored.
  EXPECT_FALSE(r.push_message(2, "two"));
  EXPECT_EQ(r.buffered_bytes(), 0u);

  // Half a message by datagram, then the whole on the stream: stored once,
  // its partial bytes no longer counted.
  ASSERT_EQ(std::get<Reassembler::Answer>(r.push_fragment(3, 0, 2, first)), Reassembler::Answer::Stored);
  // Stored fragment bytes count towards buffered_bytes before the message is complete.
  EXPECT_EQ(r.buffered_bytes(), 960u);
  ASSERT_FALSE(r.push_message(3, first + "q"));
  // The whole message replaces the partial one, so 961 bytes are counted rather than 960 plus 961.
  EXPECT_EQ(r.buffered_bytes(), 961u);
  EXPECT_EQ(std::get<Reassembler::Answer>(r.push_fragment(3, 1, 2, "q")), Reassembler::Answer::Acknowledge);
  EXPECT_EQ(r.pop_ready(), first + "q");
  EXPECT_EQ(r.buffered_bytes(), 0u);

  // Refused fragments: id 0, a count of 0 or above 35, and an index not below its count.
  for (auto [id, index, count] : std::vector<std::tuple<std::uint64_t, std::uint16_t, std::uint16_t>>{
           {0, 0, 1}, {5, 0, 0}, {5, 0, 36}, {5, 2, 2}})
    EXPECT_TRUE(std::holds_alternative<std::string>(r.push_fragment(id, index, count, "x")));
  EXPECT_EQ(r.push_message(0, "x"), TEXT_BAD_NET_PACKET);
  // A whole message may not exceed MAX_RELAY_MESSAGE bytes.
  EXPECT_EQ(r.push_message(5, std::string(MAX_RELAY_MESSAGE + 1, 'x')), TEXT_BAD_NET_PACKET);
}

TEST(Reassembler, BufferedBytesStayWithinTheLimit) {
  Reassembler r;
  // Eight whole messages of 32,768 bytes fill the buffer; ids 2 to 9, so
  // none can be handed out.
  for (std::uint64_t id = 2; id < 10; ++id) ASSERT_FALSE(r.push_message(id, std::string(MAX_RELAY_MESSAGE, 'x')));
  // Eight messages of 32,768 bytes add up to 262,144 bytes, which must equal BUFFER_LIMIT; message
  // 1 never arrives, so none can be popped.
  EXPECT_EQ(r.buffered_bytes(), Reassembler::BUFFER_LIMIT);
  // With the buffer full, even a one-byte message or fragment is refused, and the count is left as
  // it was.
  EXPECT_EQ(r.push_message(10, "x"), TEXT_BAD_NET_PACKET);
  EXPECT_TRUE(std::holds_alternative<std::string>(r.push_fragment(10, 0, 1, "x")));
  EXPECT_EQ(r.buffered_bytes(), Reassembler::BUFFER_LIMIT);
}
