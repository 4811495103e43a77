#pragma once
// How the online client enters a room, and the online link statistics.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace pel::link {

struct RoomMode {
  enum class Kind : std::uint8_t { Host, Join, Open };
  Kind kind = Kind::Host;
  std::string code;  // Join only: six ASCII digits, checked by the relay client

  static RoomMode host() { return {Kind::Host, {}}; }
  static RoomMode join(std::string code) { return {Kind::Join, std::move(code)}; }
  static RoomMode open() { return {Kind::Open, {}}; }

  // The request line's word and code field: HOST -, JOIN <code>, OPEN -.
  std::string_view request_word() const;
  std::string_view code_field() const;
  // Host, Open, Join("482913")
  std::string to_string() const;

  friend bool operator==(const RoomMode&, const RoomMode&) = default;
};

struct Metrics {
  bool reconnecting = false;
  std::uint32_t reconnects = 0;
  std::string transport;  // "UDP+TCP", "TCP", or empty before the first report
  std::uint32_t relay_rtt_ms = 0;
  std::uint32_t peer_ack_ms = 0;
  std::optional<std::uint32_t> command_confirm_ms;
  std::uint64_t confirmed_orders = 0;
  std::optional<std::uint32_t> command_p50_ms;
  std::optional<std::uint32_t> command_p95_ms;
  std::uint64_t checked_tick = 0;
  std::uint64_t pending = 0;
  std::uint64_t udp_received = 0;
  std::uint64_t tcp_received = 0;
  std::uint64_t retransmits = 0;

  // Metrics { reconnecting: false, reconnects: 1, transport: "TCP", ... }
  std::string to_string() const;
  // The report value; its keys come out in sorted order.
  nlohmann::json to_json() const;

  friend bool operator==(const Metrics&, const Metrics&) = default;
};

}  // namespace pel::link
