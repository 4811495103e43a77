#pragma once
// The relay wire, shared by the online client and the relay server
// (tools/relay):
//   1. control lines: the request line a client opens a session with and the
//      server's one-line replies (ROOM, ROOMS, ERROR), hex ids;
//   2. relay messages: the byte strings that carry the match, first byte the
//      kind;
//   3. stream frames on the TLS connection after the reply line, with the
//      bounded send queue and the receive buffer;
//   4. datagram fragments of relay messages, and the reassembler that puts
//      messages back together from fragments and stream frames alike.
// All integers on the wire are little-endian.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "link/link_status.hpp"
#include "link/protocol.hpp"
#include "link/secure_datagram.hpp"

namespace pel::link {

// ---------------------------------------------------------------- control lines

constexpr std::string_view RELAY_PROTOCOL = "PELRELAY/3";
// Bytes a control line may hold before its LF.
constexpr std::size_t MAX_CONTROL_LINE = 255;
constexpr std::size_t ROOM_CODE_LEN = 6;
// The most codes a ROOMS reply may count; the client refuses more.
constexpr std::size_t MAX_LISTED_ROOMS = 64;
// The most codes a server lists: what fits in one line ("ROOMS 35" and 35
// codes of six digits, 253 bytes).
constexpr std::size_t ROOMS_PER_LINE = (MAX_CONTROL_LINE - std::string_view("ROOMS 99").size()) / (1 + ROOM_CODE_LEN);
static_assert(ROOMS_PER_LINE == 35);
constexpr std::size_t RESUME_TOKEN_LEN = 64;

// Reasons of an ERROR reply that the client turns into a text of its own;
// the server may send others, which the client shows as a plain refusal.
constexpr std::string_view ERROR_FULL = "FULL";
constexpr std::string_view ERROR_VERSION = "VERSION";
constexpr std::string_view ERROR_ROOM_NOT_FOUND = "ROOM_NOT_FOUND";
constexpr std::string_view ERROR_RESUME = "RESUME";

constexpr const char* TEXT_BAD_REPLY = "Некорректный ответ сервера";
constexpr const char* TEXT_SERVER_FULL = "Сервер занят. Попробуйте позже";
constexpr const char* TEXT_VERSION_MISMATCH = "У игроков разные версии игры";
constexpr const char* TEXT_ROOM_NOT_FOUND = "Комната не найдена или уже занята";
constexpr const char* TEXT_SERVER_REFUSED = "Сервер отклонил соединение";
constexpr const char* TEXT_BAD_ROOM_LIST = "Не удалось получить список комнат. Попробуйте обновить.";
constexpr const char* TEXT_BAD_ROOM_CODES = "Некорректный список комнат";

// 32 hex characters, two a byte; a pair may also be "+" and one digit.
std::optional<SessionId> parse_hex_id(std::string_view text);
// 64 characters read as two ids.
std::optional<std::pair<SessionId, SessionId>> parse_hex_id_pair(std::string_view text);
// Lower-case hex, two characters a byte.
std::string hex_text(std::span<const std::uint8_t> bytes);

// Six ASCII digits.
bool is_room_code(std::string_view text);

enum class RelayRequestKind : std::uint8_t { Host, Join, Open, List, Resume };
std::string_view request_word(RelayRequestKind kind);

// "PELRELAY/3 <word> <field> <version> <rules>" without its LF; the field is
// the room code for JOIN, the resume token for RESUME, "-" otherwise.
std::string request_line(RelayRequestKind kind, std::string_view field, std::string_view version,
                         std::uint64_t rules);

// The line that enters a room as `mode` says.
std::string request_line(const RoomMode& mode, std::string_view version, std::uint64_t rules);

struct RelayRequest {
  RelayRequestKind kind = RelayRequestKind::Host;
  std::string field;
  std::string version;
  std::uint64_t rules = 0;
  friend bool operator==(const RelayRequest&, const RelayRequest&) = default;
};
// The server's reading: exactly five fields separated by single blanks, the
// protocol tag, a known word, a field of the word's form, a version of
// visible ASCII and the fingerprint in decimal without leading zeros.
// Nothing for anything else.
std::optional<RelayRequest> parse_request_line(std::string_view line);

// Takes one line off the front of `buffer` (its LF dropped) once a whole one
// is there. TooLong as soon as 256 bytes stand before any LF; NotUtf8 for a
// whole line that is not UTF-8. The buffer is left as it is on NeedMore and
// on errors.
enum class ControlLineStatus : std::uint8_t { Line, NeedMore, TooLong, NotUtf8 };
struct ControlLine {
  ControlLineStatus status = ControlLineStatus::NeedMore;
  std::string line;
};
ControlLine take_control_line(std::string& buffer);

// Splits at runs of white space (Unicode's, as the client reads replies).
std::vector<std::string_view> split_words(std::string_view line);

struct RoomReply {
  std::string code;
  SessionId session{};
  std::uint8_t side = 0;
  std::string token;  // 64 hex characters, sent back unchanged in RESUME
  friend bool operator==(const RoomReply&, const RoomReply&) = default;
};

// Reply lines with their LF, as the server writes them.
std::string room_reply_line(const RoomReply& reply);
std::string rooms_reply_line(std::span<const std::string> codes);
std::string error_reply_line(std::string_view reason);

// The client's reading of the reply to HOST, JOIN or OPEN: the room, or the
// text for the player.
std::variant<RoomReply, std::string> interpret_room_reply(std::string_view line);
// The reply to LIST: the codes in reply order, or the text for the player.
std::variant<std::vector<std::string>, std::string> interpret_rooms_reply(std::string_view line);

// ---------------------------------------------------------------- relay messages

enum class RelayMessageKind : std::uint8_t {
  Packet = 1,    // both ways: a Packet as JSON
  Order = 2,     // to the server: an Order as JSON
  Ticks = 3,     // to the client: session, tick, count, then side/length/Order JSON entries
  Start = 4,     // to the server: seed, then the Start packet as JSON
  Pause = 5,     // to the server: the pause flag
  Digest = 6,    // to the server: session, tick, digest
  Diverged = 7,  // to the client: the players' states differ
  Checked = 8,   // to the client: the last tick the server checked
  Finished = 9,  // to the server: this player's match ended
};

constexpr std::size_t MAX_RELAY_MESSAGE = 32768;
// A server tick message: kind, session, tick and count.
constexpr std::size_t TICKS_HEADER_LEN = 18;
constexpr std::size_t MAX_TICK_ORDER_JSON = 2048;

constexpr const char* TEXT_TICKS_FROM_SERVER = "Онлайн-тики назначает только сервер";
constexpr const char* TEXT_BAD_GAME_PACKET = "Некорректный игровой пакет";
constexpr const char* TEXT_DIVERGED = "Состояния игроков разошлись. Матч остановлен.";

// The messages an outgoing packet becomes, in order, or the refusal text.
std::variant<std::vector<std::string>, std::string> encode_for_relay(const Packet& packet);

// A message from the server: a packet for the App, nothing (a checked tick,
// stored in `metrics`), or the text that ends the session.
using ServerMessage = std::variant<std::monostate, Packet, std::string>;
ServerMessage decode_server_message(std::string_view message, Metrics& metrics);

// The server's side: what a client may send it.
struct ClientMessage {
  struct Relay {  // kind 1, a lobby packet for the opponent
    Packet packet;
  };
  struct PlayerOrder {
    sim::Order order;
  };
  struct Start {
    std::uint64_t seed = 0;
    Packet packet;  // the Start itself, for the opponent
  };
  struct Pause {
    bool paused = false;
  };
  struct Digest {
    std::uint64_t session = 0;
    std::uint64_t tick = 0;
    std::uint64_t digest = 0;
  };
  struct Finished {
    std::uint64_t session = 0;
  };
  std::variant<Relay, PlayerOrder, Start, Pause, Digest, Finished> body;
};
// Nothing for a message no honest client sends: an unknown kind, a bad
// length, JSON that does not read, a packet the opponent would refuse, an
// order outside its bounds, a Start whose seeds differ.
std::optional<ClientMessage> decode_client_message(std::string_view message);

// Server messages.
std::string relay_packet_message(const Packet& packet);
std::string diverged_message();
std::string checked_message(std::uint64_t tick);

// Builds one tick message, taking orders while the message stays within
// MAX_RELAY_MESSAGE and the entry count within MAX_ORDERS_PER_FRAME.
class TicksMessageBuilder {
 public:
  TicksMessageBuilder(std::uint64_t session, std::uint64_t tick);
  // False (and nothing added) when the order does not fit.
  bool add(std::uint8_t side, std::string_view order_json);
  std::size_t count() const { return count_; }
  std::string finish() &&;

 private:
  std::string bytes_;
  std::size_t count_ = 0;
};

// ---------------------------------------------------------------- stream frames

enum class StreamFrameKind : std::uint8_t {
  Data = 1,
  Ack = 2,
  Echo = 4,
  PeerJoined = 5,
  Bye = 6,
  KeepAlive = 7,
  DatagramsReady = 8,
  PeerReconnecting = 9,
};

constexpr std::size_t STREAM_FRAME_HEADER_LEN = 13;
constexpr std::size_t MAX_STREAM_PAYLOAD = 32768;
constexpr std::size_t STREAM_SEND_LIMIT = 262144;
constexpr std::size_t STREAM_RECEIVE_LIMIT = 65536;

constexpr const char* TEXT_BAD_NET_PACKET = "Некорректный сетевой пакет";
constexpr const char* TEXT_STREAM_BEHIND = "Соединение не успевает передавать приказы";
constexpr const char* TEXT_SERVER_LOST = "Соединение с сервером потеряно";

struct StreamFrame {
  std::uint8_t kind = 0;  // a StreamFrameKind, or anything the peer sent
  std::uint64_t value = 0;
  std::string payload;
  friend bool operator==(const StreamFrame&, const StreamFrame&) = default;
};

void write_stream_frame(std::string& out, StreamFrameKind kind, std::uint64_t value, std::string_view payload = {});
std::string write_stream_frame(StreamFrameKind kind, std::uint64_t value, std::string_view payload = {});

// Bytes taken at the front and added at the back, without moving the rest
// on every take.
class ByteQueue {
 public:
  std::size_t size() const { return bytes_.size() - head_; }
  bool empty() const { return size() == 0; }
  std::string_view view() const { return std::string_view(bytes_).substr(head_); }
  void append(std::string_view b) { bytes_.append(b); }
  void consume(std::size_t n);
  void clear();

 private:
  std::string bytes_;
  std::size_t head_ = 0;
};

// One frame off the front of the buffer; nothing while no whole frame is
// there; TEXT_BAD_NET_PACKET as soon as a length field is out of bounds.
struct StreamFrameError {
  std::string text;
};
using StreamFrameRead = std::variant<std::monostate, StreamFrame, StreamFrameError>;
StreamFrameRead read_stream_frame(ByteQueue& buffer);
// The kind and value of the frame at the front, left in the buffer; nothing
// while its header has not all come.
struct StreamFrameHead {
  std::uint8_t kind = 0;
  std::uint64_t value = 0;
};
std::optional<StreamFrameHead> stream_frame_head(const ByteQueue& buffer);
// Whether a whole frame of `kind` stands anywhere in the buffer, looking
// past the frames before it; the look stops at a length out of bounds.
bool holds_stream_frame(const ByteQueue& buffer, StreamFrameKind kind);

// What a connection did with a write.
struct StreamWrite {
  enum class Status : std::uint8_t { Wrote, WouldBlock, Failed } status = Status::Wrote;
  std::size_t bytes = 0;
};
class StreamConnection {
 public:
  virtual ~StreamConnection() = default;
  virtual StreamWrite write(std::string_view bytes) = 0;
  // Pushes out what the connection buffers itself; WouldBlock counts as done.
  virtual StreamWrite::Status flush() = 0;
};

// Encoded frames waiting for the connection, in one run of bytes: the front
// of the run is what the connection has not taken yet.
struct StreamSendQueue {
  ByteQueue bytes;
  std::size_t limit = STREAM_SEND_LIMIT;

  std::size_t queued_bytes() const { return bytes.size(); }
  bool empty() const { return bytes.empty(); }
  void clear() { bytes.clear(); }
};

// Appends the frame, or refuses it with TEXT_STREAM_BEHIND when it would take
// the queue over its limit; a refused frame leaves the queue unchanged.
std::optional<std::string> queue_stream_frame(StreamSendQueue& queue, StreamFrameKind kind, std::uint64_t value,
                                              std::string_view payload = {});
// Writes what the connection takes now; TEXT_SERVER_LOST on a failure.
std::optional<std::string> flush_stream_queue(StreamSendQueue& queue, StreamConnection& connection);

// ---------------------------------------------------------------- datagram fragments

constexpr std::string_view FRAGMENT_MAGIC = "PMO1";
constexpr std::size_t FRAGMENT_HEADER_LEN = 33;
constexpr std::size_t FRAGMENT_PAYLOAD = 960;
constexpr std::size_t MAX_FRAGMENT_LEN = FRAGMENT_HEADER_LEN + FRAGMENT_PAYLOAD;
constexpr std::size_t MAX_FRAGMENTS = 35;
constexpr std::size_t MAX_DATAGRAM_LEN = MAX_FRAGMENT_LEN + SEAL_OVERHEAD;

enum class DatagramKind : std::uint8_t { Data = 1, Ack = 2, KeepAlive = 3, Echo = 4 };

struct Fragment {
  SessionId session{};
  DatagramKind kind = DatagramKind::Data;
  std::uint64_t message_id = 0;
  std::uint16_t index = 0;
  std::uint16_t count = 0;
  std::string_view payload;  // into the parsed bytes
};

std::string build_fragment(const SessionId& session, DatagramKind kind, std::uint64_t message_id, std::uint16_t index,
                           std::uint16_t count, std::string_view payload = {});
// The same into `out` (its bytes replaced, its storage reused).
void write_fragment(std::string& out, const SessionId& session, DatagramKind kind, std::uint64_t message_id,
                    std::uint16_t index, std::uint16_t count, std::string_view payload = {});
// Nothing for bytes that are not a valid fragment.
std::optional<Fragment> parse_fragment(std::string_view plaintext);
// Fragments a message of `len` bytes is cut into (0 for an empty one).
std::size_t fragment_count(std::size_t len);

// Seals every fragment of a message and hands each datagram to `send`; an
// empty message sends nothing.
void send_fragments(SecureDatagram& secure, const SessionId& session, std::uint64_t message_id, std::string_view message,
                    const std::function<void(std::string_view)>& send);
// The same on a connected datagram socket, when there is one.
void send_fragments(std::optional<int> socket, SecureDatagram& secure, const SessionId& session,
                    std::uint64_t message_id, std::string_view message);

// Messages put back together from datagram fragments and whole stream Data
// frames, duplicates dropped, handed out strictly in id order from 1.
class Reassembler {
 public:
  static constexpr std::size_t BUFFER_LIMIT = 262144;
  static constexpr std::uint64_t OPEN_IDS = 128;

  enum class Answer : std::uint8_t { Stored, Acknowledge };
  // Every error is TEXT_BAD_NET_PACKET.
  std::variant<Answer, std::string> push_fragment(std::uint64_t id, std::uint16_t index, std::uint16_t count,
                                                  std::string_view payload);
  std::optional<std::string> push_message(std::uint64_t id, std::string_view message);
  std::optional<std::string> pop_ready();

  std::uint64_t next_id() const { return next_id_ == 0 ? 1 : next_id_; }
  std::size_t buffered_bytes() const { return buffered_; }
  // Whether `id` lies past the open ids, where storing it is an error.
  bool beyond_window(std::uint64_t id) const { return id >= next_id() && id - next_id() >= OPEN_IDS; }
  // Whether pop_ready has a message to give.
  bool ready() const { return completed_.contains(next_id()); }

 private:
  struct Partial {
    std::vector<std::optional<std::string>> slots;
    std::size_t stored = 0;  // bytes
    std::size_t filled = 0;  // slots
  };
  std::uint64_t next_id_ = 1;
  std::size_t buffered_ = 0;
  std::map<std::uint64_t, Partial> partial_;
  std::map<std::uint64_t, std::string> completed_;
};

}  // namespace pel::link
