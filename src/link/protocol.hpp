#pragma once
// The match protocol between two players: `Packet`, the one message type,
// and `TickFrame`, what happens at one tick as the tick authority fixed it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "sim/order.hpp"

namespace pel::link {

// The most orders the lockstep takes in one frame.
constexpr std::size_t MAX_ORDERS_PER_FRAME = 32;

struct TickFrame {
  std::uint64_t tick = 0;
  // In the order they apply; the side beside each order.
  std::vector<std::pair<std::uint8_t, sim::Order>> orders;
  // The authority's state digest on the ticks it checks.
  std::optional<std::uint64_t> digest;

  void write_json(std::string& out) const;
  // TickFrame { tick: 60, orders: [(1, Assault)], digest: Some(99) }
  std::string to_string() const;

  friend bool operator==(const TickFrame&, const TickFrame&) = default;
};

TickFrame read_tick_frame(const nlohmann::json& v);

// Every variant but Hello, Ping and Pong carries the match's session id.
struct Packet {
  struct Hello {
    std::string protocol;
    std::string version;
    std::uint64_t rules = 0;
    friend bool operator==(const Hello&, const Hello&) = default;
  };
  struct Welcome {
    std::uint64_t session = 0;
    std::uint64_t seed = 0;
    friend bool operator==(const Welcome&, const Welcome&) = default;
  };
  struct Ready {
    std::uint64_t session = 0;
    bool ready = false;
    friend bool operator==(const Ready&, const Ready&) = default;
  };
  struct Start {
    std::uint64_t session = 0;
    std::uint64_t seed = 0;
    friend bool operator==(const Start&, const Start&) = default;
  };
  struct Order {
    std::uint64_t session = 0;
    std::uint64_t seq = 0;  // the sender's orders count 1, 2, 3, ...
    sim::Order order;
    friend bool operator==(const Order&, const Order&) = default;
  };
  struct Ticks {
    std::uint64_t session = 0;
    std::vector<TickFrame> frames;
    friend bool operator==(const Ticks&, const Ticks&) = default;
  };
  struct Pause {
    std::uint64_t session = 0;
    bool paused = false;
    friend bool operator==(const Pause&, const Pause&) = default;
  };
  struct PauseState {
    std::uint64_t session = 0;
    std::array<bool, 2> flags{};  // side 0, side 1
    friend bool operator==(const PauseState&, const PauseState&) = default;
  };
  struct Leave {
    std::uint64_t session = 0;
    friend bool operator==(const Leave&, const Leave&) = default;
  };
  struct Ping {
    std::uint64_t value = 0;
    friend bool operator==(const Ping&, const Ping&) = default;
  };
  struct Pong {
    std::uint64_t value = 0;
    friend bool operator==(const Pong&, const Pong&) = default;
  };
  struct OnlineDigest {
    std::uint64_t session = 0;
    std::uint64_t tick = 0;
    std::uint64_t digest = 0;
    friend bool operator==(const OnlineDigest&, const OnlineDigest&) = default;
  };
  struct OnlineFinished {
    std::uint64_t session = 0;
    friend bool operator==(const OnlineFinished&, const OnlineFinished&) = default;
  };

  using Body = std::variant<Hello, Welcome, Ready, Start, Order, Ticks, Pause, PauseState, Leave, Ping, Pong,
                            OnlineDigest, OnlineFinished>;
  Body body;

  std::string_view name() const;

  // Compact JSON, fields in declaration order: {"Leave":{"session":7}}, {"Ping":5}.
  void write_json(std::string& out) const;
  std::string write_json() const;
  // One complete document; throws base::json::Error naming the first fault
  // with its line and column.
  static Packet from_json(std::string_view text);

  // The one-line text form of the trace lines.
  std::string to_string() const;

  friend bool operator==(const Packet&, const Packet&) = default;
};

Packet read_packet(const nlohmann::json& v);

// A string in double quotes with backslash escapes, as the text forms print it.
std::string quoted_text(std::string_view s);

}  // namespace pel::link
