#pragma once
// One entry of a squad plan.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/kinds.hpp"

namespace pel::data {

// A squad plan holds at most this many orders, each delay at most this many
// seconds; the planner moves a delay in steps of PLAN_DELAY_STEP.
inline constexpr std::size_t PLAN_MAX_ORDERS = 3;
inline constexpr std::uint8_t PLAN_MAX_DELAY = 60;
inline constexpr std::uint8_t PLAN_DELAY_STEP = 5;

struct WaveOrder {
  UnitKind kind = UnitKind::Car;
  // Any u8 reads; plans may use 0..PLAN_MAX_DELAY, checked where
  // orders are validated.
  std::uint8_t delay_seconds = 0;
  friend bool operator==(const WaveOrder&, const WaveOrder&) = default;
};

// {"kind":"Tank","delay_seconds":12}
std::string serialize(const WaveOrder& w);
// The generic value: members sorted by name when written.
nlohmann::json to_json_value(const WaveOrder& w);
// From an object (by key, others skipped) or a two-element array.
WaveOrder read_wave_order(const nlohmann::json& v);
WaveOrder parse_wave_order(std::string_view text);
// A JSON array of orders; the first bad element fails the whole list.
std::vector<WaveOrder> read_wave_orders(const nlohmann::json& v);

// WaveOrder { kind: Tank, delay_seconds: 12 }
std::string to_string(const WaveOrder& w);
// [WaveOrder { ... }, WaveOrder { ... }]
std::string to_string(std::span<const WaveOrder> list);

}  // namespace pel::data
