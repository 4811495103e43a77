/*
 * Maps a room mode to the relay request's word and code field and to a debug text, and renders
 * link metrics as a debug line and as a JSON value. The optional timings show as Some(n) or None
 * in text, and as a number or an empty value in JSON.
 */
#include "link/link_status.hpp"

#include <fmt/format.h>

#include "base/json.hpp"
#include "link/protocol.hpp"
#include "link/relay_wire.hpp"

namespace pel::link {
namespace json = base::json;
namespace {

// A present value shows as Some with its number, so 42 gives "Some(42)"; an absent one shows as
// "None".
std::string optional_text(const std::optional<std::uint32_t>& v) {
  return v ? fmt::format("Some({})", *v) : std::string("None");
}

// An absent timing becomes a default-constructed value, not zero, so a report can tell "no sample
// yet" from a real 0 ms.
json::Value optional_value(const std::optional<std::uint32_t>& v) { return v ? json::Value(*v) : json::Value(); }

}  // namespace

// Only Host and Join get their own request kinds; every other kind, which in the enum is only
// Open, falls to Open.
std::string_view RoomMode::request_word() const {
  switch (kind) {
    case Kind::Host: return link::request_word(RelayRequestKind::Host);
    case Kind::Join: return link::request_word(RelayRequestKind::Join);
    default: return link::request_word(RelayRequestKind::Open);
  }
}

// Only Join sends its code; Host and Open send "-" in its place. The returned view points into
// `code`, so it is valid only while this mode lives unchanged.
std::string_view RoomMode::code_field() const { return kind == Kind::Join ? std::string_view(code) : "-"; }

std::string RoomMode::to_string() const {
  switch (kind) {
    case Kind::Host: return "Host";
    // The code goes through quoted_text, giving for example Join("482913").
    case Kind::Join: return "Join(" + quoted_text(code) + ")";
    default: return "Open";
  }
}

std::string Metrics::to_string() const {
  // The doubled braces are fmt's escape for literal braces; the three optional timings pass
  // through optional_text and the transport through quoted_text.
  return fmt::format(
      "Metrics {{ reconnecting: {}, reconnects: {}, transport: {}, relay_rtt_ms: {}, peer_ack_ms: {}, "
      "command_confirm_ms: {}, confirmed_orders: {}, command_p50_ms: {}, command_p95_ms: {}, checked_tick: {}, "
      "pending: {}, udp_received: {}, tcp_received: {}, retransmits: {} }}",
      reconnecting, reconnects, quoted_text(transport), relay_rtt_ms, peer_ack_ms, optional_text(command_confirm_ms),
      confirmed_orders, optional_text(command_p50_ms), optional_text(command_p95_ms), checked_tick, pending,
      udp_received, tcp_received, retransmits);
}

json::Value Metrics::to_json() const {
  return json::Value{
      {"reconnecting", reconnecting},
      {"reconnects", reconnects},
      {"transport", transport},
      {"relay_rtt_ms", relay_rtt_ms},
      {"peer_ack_ms", peer_ack_ms},
      {"command_confirm_ms", optional_value(command_confirm_ms)},
      {"confirmed_orders", confirmed_orders},
      {"command_p50_ms", optional_value(command_p50_ms)},
      {"command_p95_ms", optional_value(command_p95_ms)},
      {"checked_tick", checked_tick},
      {"pending", pending},
      {"udp_received", udp_received},
      {"tcp_received", tcp_received},
      {"retransmits", retransmits},
  };
}

}  // namespace pel::link
