/*
 * Writes a WaveOrder as JSON text or a generic JSON value, and reads it back with kind and
 * delay_seconds taken through json::Fields in that order. It also prints orders in a debug form.
 * The delay reads as a u8; the 0..PLAN_MAX_DELAY range is not checked here.
 */
#include "data/wave_order.hpp"

#include "base/json.hpp"

namespace pel::data {
namespace json = base::json;

std::string serialize(const WaveOrder& w) {
  // The u8 delay is promoted to int, so 12 is written as the digits 12.
  return "{\"kind\":" + write_json(w.kind) + ",\"delay_seconds\":" + std::to_string(w.delay_seconds) + "}";
}

json::Value to_json_value(const WaveOrder& w) {
  return json::Value{{"kind", to_json_value(w.kind)}, {"delay_seconds", w.delay_seconds}};
}

WaveOrder read_wave_order(const json::Value& v) {
  json::Fields f(v, {"kind", "delay_seconds"}, "struct WaveOrder");
  return {read_unit_kind(f[0]), json::read_int<std::uint8_t>(f[1])};
}

WaveOrder parse_wave_order(std::string_view text) { return read_wave_order(json::parse(text)); }

std::vector<WaveOrder> read_wave_orders(const json::Value& v) {
  return json::read_list<WaveOrder>(v, read_wave_order);
}

std::string to_string(const WaveOrder& w) {
  return "WaveOrder { kind: " + std::string(enum_name(w.kind)) +
         ", delay_seconds: " + std::to_string(w.delay_seconds) + " }";
}

std::string to_string(std::span<const WaveOrder> list) {
  std::string out = "[";
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    out += to_string(list[i]);
  }
  return out + "]";
}

}  // namespace pel::data
