#pragma once
// The command record: every change to a running match arrives as one.
//
// Only the nine player orders concern the match; they stand together, in
// the order Send, Plan, Build, Upgrade, Specialize, Sell, Rally, Sling,
// Assault. The application shell's own commands join `Body` around that
// block; the match skips every alternative that is no order, and
// `is_order_command` is how it tells them apart.
#include <array>
#include <cstdint>
#include <type_traits>
#include <variant>
#include <vector>

#include "data/kinds.hpp"
#include "data/wave_order.hpp"

namespace pel::sim {

using data::OrderSource;

struct SimCommand {
  struct Send {
    std::uint8_t side = 0;
    data::UnitKind kind = data::UnitKind::Car;
    friend bool operator==(const Send&, const Send&) = default;
  };
  struct Plan {
    std::uint8_t side = 0;
    std::vector<data::WaveOrder> orders;
    std::vector<std::uint32_t> cancel;  // ids of queued waves
    friend bool operator==(const Plan&, const Plan&) = default;
  };
  struct Build {
    std::uint8_t side = 0;
    std::uint8_t slot = 0;
    data::TowerKind kind = data::TowerKind::Cannon;
    friend bool operator==(const Build&, const Build&) = default;
  };
  struct Upgrade {
    std::uint8_t side = 0;
    std::uint8_t slot = 0;
    friend bool operator==(const Upgrade&, const Upgrade&) = default;
  };
  struct Specialize {
    std::uint8_t side = 0;
    std::uint8_t slot = 0;
    std::uint8_t path = 0;
    friend bool operator==(const Specialize&, const Specialize&) = default;
  };
  struct Sell {
    std::uint8_t side = 0;
    std::uint8_t slot = 0;
    friend bool operator==(const Sell&, const Sell&) = default;
  };
  struct Rally {
    std::uint8_t side = 0;
    std::uint8_t slot = 0;
    std::array<double, 2> target{};
    friend bool operator==(const Rally&, const Rally&) = default;
  };
  struct Sling {
    std::uint8_t side = 0;
    std::array<double, 2> target{};
    friend bool operator==(const Sling&, const Sling&) = default;
  };
  struct Assault {
    std::uint8_t side = 0;
    friend bool operator==(const Assault&, const Assault&) = default;
  };

  using Body = std::variant<Send, Plan, Build, Upgrade, Specialize, Sell, Rally, Sling, Assault>;

  Body body;
  OrderSource source = OrderSource::System;

  friend bool operator==(const SimCommand&, const SimCommand&) = default;
};

template <class T>
inline constexpr bool is_order_command =
    std::is_same_v<T, SimCommand::Send> || std::is_same_v<T, SimCommand::Plan> ||
    std::is_same_v<T, SimCommand::Build> || std::is_same_v<T, SimCommand::Upgrade> ||
    std::is_same_v<T, SimCommand::Specialize> || std::is_same_v<T, SimCommand::Sell> ||
    std::is_same_v<T, SimCommand::Rally> || std::is_same_v<T, SimCommand::Sling> ||
    std::is_same_v<T, SimCommand::Assault>;

}  // namespace pel::sim
