#pragma once
// One player order as it crosses the link and as the receipts keep it. The
// acting side travels beside an order, never inside it.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/kinds.hpp"
#include "data/wave_order.hpp"

namespace pel::sim {

struct SimCommand;

struct Order {
  struct Send {
    data::UnitKind kind = data::UnitKind::Car;
    friend bool operator==(const Send&, const Send&) = default;
  };
  struct Plan {
    std::vector<data::WaveOrder> orders;
    std::vector<std::uint32_t> cancel;
    friend bool operator==(const Plan&, const Plan&) = default;
  };
  struct Build {
    std::uint8_t slot = 0;
    data::TowerKind kind = data::TowerKind::Cannon;
    friend bool operator==(const Build&, const Build&) = default;
  };
  struct Upgrade {
    std::uint8_t slot = 0;
    friend bool operator==(const Upgrade&, const Upgrade&) = default;
  };
  struct Specialize {
    std::uint8_t slot = 0;
    std::uint8_t path = 0;
    friend bool operator==(const Specialize&, const Specialize&) = default;
  };
  struct Sell {
    std::uint8_t slot = 0;
    friend bool operator==(const Sell&, const Sell&) = default;
  };
  struct Rally {
    std::uint8_t slot = 0;
    std::array<double, 2> target{};
    friend bool operator==(const Rally&, const Rally&) = default;
  };
  struct Sling {
    std::array<double, 2> target{};
    friend bool operator==(const Sling&, const Sling&) = default;
  };
  struct Assault {
    friend bool operator==(const Assault&, const Assault&) = default;
  };

  // Variant indexes are the digest's and the wire's variant ids.
  using Body = std::variant<Send, Plan, Build, Upgrade, Specialize, Sell, Rally, Sling, Assault>;
  Body body;

  // The variant's name ("Build").
  std::string_view name() const;

  // Within the bounds every order crossing the link must keep. Knows nothing
  // of the match: ownership, room and coins are the simulation's to judge,
  // and the side is the caller's to check.
  bool is_valid() const;

  // The command for the simulation, acting for `side`; checks nothing, so
  // validate first. The source is the queueing caller's to set.
  SimCommand into_command(std::uint8_t side) const;

  // The acting side and the order of an order command; nothing for every
  // other command.
  static std::optional<std::pair<std::uint8_t, Order>> from_command(const SimCommand& command);

  // Compact JSON, fields in declaration order: {"Build":{"slot":4,"kind":"Cannon"}}, "Assault".
  void write_json(std::string& out) const;
  std::string write_json() const;
  // One complete document; throws base::json::Error naming the first fault.
  static Order from_json(std::string_view text);
  // The generic value form of the reports (object keys sorted when written).
  nlohmann::json to_json_value() const;

  // Build { slot: 4, kind: Cannon }, Sell(4), Assault.
  std::string to_string() const;

  friend bool operator==(const Order&, const Order&) = default;
};

// An order inside an already parsed document.
Order read_order(const nlohmann::json& v);

// The squad plan rules: at most three orders and three cancels, not both
// empty; no Guard; delays of at most 60 s; cancel ids non-zero and distinct.
bool validate_wave_plan(const std::vector<data::WaveOrder>& orders, const std::vector<std::uint32_t>& cancel);

}  // namespace pel::sim
