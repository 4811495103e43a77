#pragma once
// What a relay server run is given, and the limits it keeps against
// hostile clients.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace pel::relay {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct RelayConfig {
  std::string listen = "0.0.0.0:5611";
  std::string cert_file;
  std::string key_file;
  std::size_t max_rooms = 4000;
  // Event loops; 0 for one per core.
  std::size_t workers = 0;
  // Open connections from one address (an IPv6 /64 counts as one).
  std::size_t per_address = 32;
  // Rooms opened from one address and not yet ended, whether waiting,
  // playing or kept for a dropped host; 0 for as many as per_address.
  std::size_t rooms_per_address = 0;
  // All open connections; 0 for two per room and 1,024 more.
  std::size_t max_connections = 0;
  // How long a dropped player's seat waits for RESUME.
  std::chrono::milliseconds grace = 30s;

  // Refusals are counted at info at most once in this.
  std::chrono::milliseconds refusal_summary = 60s;

  std::size_t connection_limit() const { return max_connections ? max_connections : 2 * max_rooms + 1024; }
  std::size_t room_limit_per_address() const { return rooms_per_address ? rooms_per_address : per_address; }
};

// From accept to a whole request line, TLS handshake included.
constexpr auto OPENING_LIMIT = 10s;
// A running connection that sends nothing (clients send a keep-alive every
// second) counts as dropped.
constexpr auto SILENCE_LIMIT = 15s;
// A player heard from less recently than this, or with a message
// unacknowledged for longer, is not keeping up: the match's ticks wait for
// the player as they do during a pause, so that a stalled player comes back
// to a short backlog instead of a flood.
constexpr auto TICK_SILENCE = 2s;
// A message the client has not acknowledged for this long drops the
// connection; the resume sends it again.
constexpr auto UNACKED_LIMIT = 15s;
// The time a player holds the ticks while connected (silent, or leaving
// messages unacknowledged) adds up across drops and resumes until the
// player acknowledges something; past the grace time, and never before one
// connection's own limits would drop it, the seat ends as when the grace
// runs out. A real stall holds one connection at most and then comes back
// with acknowledgements; a client that resumes without ever acknowledging
// would hold the room for ever.
constexpr auto HOLD_LIMIT_FLOOR = UNACKED_LIMIT;
// A player who waits alone in a room this long is sent away.
constexpr auto ROOM_WAIT_LIMIT = 30min;
// After the opponent left, how long the server waits for the player to
// acknowledge what came before the goodbye.
constexpr auto BYE_DRAIN_LIMIT = 2s;
// Datagrams count as a live path when one came within this.
constexpr auto DATAGRAM_ALIVE = 2s;
constexpr auto SWEEP_PERIOD = 100ms;
// Readiness taken in one wait of a loop; connections ready beyond it come
// in the next turn, after this turn's writes.
constexpr int EVENTS_PER_WAIT = 256;
// A loop with work turns at most once in this: under load one wake takes
// many datagrams, for a fraction of a millisecond of delay.
constexpr auto LOOP_NAP = 1ms;
// A refused or finished connection waits this long for the peer to close.
constexpr auto CLOSING_LINGER = 2s;

// 30 ticks a second.
constexpr std::chrono::nanoseconds TICK_PERIOD{1'000'000'000 / 30};
constexpr auto TICK_BATCH = 4ms;

// Messages from one player in a second: far above what the game sends
// (orders, a digest every two seconds, lobby packets); beyond it the player
// is sent away.
constexpr std::size_t MESSAGES_PER_SECOND = 500;
// Orders per player: a second's worth at most, a bounded queue.
constexpr std::size_t ORDERS_PER_SECOND = 60;
constexpr std::size_t ORDER_QUEUE = 64;
// Unacknowledged messages kept for one player.
constexpr std::size_t PENDING_MESSAGES = 1024;
constexpr std::size_t PENDING_BYTES = 4 << 20;
// Digests of one player waiting for the other's.
constexpr std::size_t DIGESTS_KEPT = 64;

// JOIN and RESUME failures of one address: a burst of this many, then one
// more every JOIN_REFILL.
constexpr double JOIN_FAILURE_BURST = 10;
constexpr auto JOIN_REFILL = 6s;

// While a seat's datagram path is alive, a message's copy on the stream
// waits this long for the datagram's acknowledgement and is never written
// when that comes first: the stream then carries only what the datagrams
// lost.
constexpr auto STREAM_BACKUP_DELAY = 50ms;
// Meanwhile the stream's acknowledgements of the player's messages (each
// acknowledged by datagram already) wait up to this long for a write to go
// with: the echo of the player's stream keep-alive, once a second, takes
// them along.
constexpr auto STREAM_ACK_DELAY = 1500ms;
// With more messages than this unacknowledged, the stream carries each new
// one at once.
constexpr std::size_t STREAM_BACKUP_OPEN = 32;

// Meanwhile the stream, which then brings copies of what came by datagram
// and keep-alives, is read this often, or sooner once this many bytes wait.
constexpr auto STREAM_READ_PERIOD = 500ms;
constexpr int STREAM_READ_LOW_WATER = 8192;

// A probe of a player's new datagram address that has not been answered
// within this goes again.
constexpr auto PROBE_AGAIN = 1s;

// Datagram resends of messages over a live datagram path.
constexpr auto RESEND_FIRST = 150ms;
constexpr std::uint32_t RESEND_ATTEMPTS = 3;

}  // namespace pel::relay
