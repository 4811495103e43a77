#pragma once
// The net trace: machine-readable log lines ("NET_TRACE ...", target
// pelmark::net_trace) that let two players' logs be laid side by side after
// a networked match. Off unless PEL_NET_TRACE is exactly "1"; when off,
// every writer costs one load and formats nothing.
//
// There is one writer per line kind and no free-form one, so that a line can
// only ever carry the fields named here: never a resume token, a session key,
// keying material or the player's location.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pel::sim {
struct Sim;
}

namespace pel::link {

struct Packet;
struct Metrics;
struct RoomMode;

// The switch's rule: exactly "1" turns the trace on.
bool net_trace_switch(std::optional<std::string_view> value);
// PEL_NET_TRACE, read once per process on first use.
bool net_trace_enabled();

// Who moved a packet: the App handing it to the link, the App taking it from
// the link, the relay client putting it on the wire.
enum class TraceDirection : std::uint8_t { SendUi, RecvUi, SendTransport };

// "SEND_UI packet=Ready { session: 7, ready: true }"; a Ticks packet gives
// one "ticks" line per notable frame (tick below 5, a multiple of 60, or
// carrying orders) and nothing for the rest.
void net_trace_packet(TraceDirection direction, const Packet& packet);

// After a step of a networked authority or of a follower: on every 60th
// tick the state line and one line per unit and pending deployment.
void trace_sim_state(const sim::Sim& sim);

// The network session closed its link.
struct CloseTrace {
  bool notify = false;   // the peer is told with a Leave
  bool host = false;     // this side hosts a local match
  bool online = false;
  bool running = false;  // a networked match was running
  std::uint64_t session = 0;
  std::uint64_t tick = 0;  // of the App's latest view, 0 without one
};
void trace_close(const CloseTrace& line);

// A networked match ended by a link or lockstep failure.
struct ErrorTrace {
  bool host = false;
  std::uint8_t side = 0;
  std::uint64_t session = 0;
  std::uint64_t seed = 0;
  std::uint64_t tick = 0;
  const Metrics* metrics = nullptr;  // the empty statistics when null
  std::string_view reason;
};
void trace_error(const ErrorTrace& line);

// The relay client's thread, before it connects.
void trace_open(const RoomMode& mode);
// The relay client's loop returned: its error text, or none.
void trace_transport_end(bool canceled, const std::optional<std::string>& error);
// The server's ROOM reply, its fields as they came.
void trace_room(std::string_view code, std::string_view assigned_side);

struct MetricsTrace {
  std::uint64_t elapsed_ms = 0;
  bool connected = false;  // the opponent has joined the room
  std::uint64_t last_alive_ms = 0;
  std::uint64_t seq = 0;   // the last message id given out
  const Metrics* metrics = nullptr;
};
void trace_metrics(const MetricsTrace& line);
void trace_relay_desync(std::uint64_t elapsed_ms, std::uint64_t checked_tick);

struct RelayLeftTrace {
  std::uint64_t seq = 0;
  std::uint64_t body_len = 0;
  std::uint64_t elapsed_ms = 0;
  std::uint64_t pending = 0;
};
void trace_relay_left(const RelayLeftTrace& line);

// The forms of the trace's values, shared with its tests.
namespace trace_text {
// A float in a named field: shortest, no ".0" on whole numbers (1, -2.5).
std::string field(double v);
std::string field(float v);
// A float inside a list, tuple or vector: always with a fraction (1.0).
std::string element(double v);
// The build's platform and machine words of the OPEN line.
std::string_view platform();
std::string_view arch();
}  // namespace trace_text

}  // namespace pel::link
