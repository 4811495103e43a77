/*
 * Maps time zone names to reference coordinates and turns a name into a rounded Location.
 * parse_time_zones reads the JSON text. It calls base::fatal with the Russian prefix on a syntax
 * error, and with the bare JSON error when the "zones" member is absent or is not a map of
 * two-number lists. time_zones parses the asset once through a OnceCell and hands out the same
 * table afterwards. time_zone_reference looks the name up with find_time_zone before checking and
 * rounding the point.
 */
#include "data/time_zones.hpp"

#include <cmath>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data {
namespace json = base::json;

TimeZoneTable parse_time_zones(std::string_view text) {
  json::Value doc;
  try {
    doc = json::parse(text);
  } catch (const json::Error& e) {
    base::fatal(std::string("координаты часовых поясов: ") + e.what());
  }
  // A missing member reads as null and fails the map read below, which has no
  // text of its own.
  const json::Value* zones = nullptr;
  // A document that is not an object, such as a bare array, leaves zones null and so fails the map
  // check below.
  if (doc.is_object())
    if (auto it = doc.find("zones"); it != doc.end()) zones = &*it;
  try {
    const json::Value null_value;
    const json::Value& map = zones ? *zones : null_value;
    if (!map.is_object()) json::fail("invalid type: " + json::describe(map) + ", expected a map");
    TimeZoneTable table;
    table.reserve(map.size());
    for (const auto& [name, point] : map.items()) table.emplace(name, json::read_f64s<2>(point));
    return table;
  } catch (const json::Error& e) {
    base::fatal(e.what());
  }
}

const TimeZoneTable& time_zones() {
  static base::OnceCell<TimeZoneTable> cell;
  return cell.get([] { return parse_time_zones(base::asset_text("data/time_zones.json")); });
}

std::optional<std::array<double, 2>> find_time_zone(const TimeZoneTable& table, std::string_view name) {
  // The key type is std::string, so the view is copied into one for the lookup.
  auto it = table.find(std::string(name));
  if (it == table.end()) return std::nullopt;
  return it->second;
}

std::optional<Location> time_zone_reference(const TimeZoneTable& table, std::string_view zone_name) {
  auto point = find_time_zone(table, zone_name);
  if (!point) return std::nullopt;
  auto [lat, lon] = *point;
  // NaN, infinite or out-of-range coordinates give nothing instead of a Location.
  if (!std::isfinite(lat) || !std::isfinite(lon) || lat < -90.0 || lat > 90.0 || lon < -180.0 || lon > 180.0)
    return std::nullopt;
  // Half away from zero, as the room clock shows it.
  auto one_decimal = [](double v) { return std::round(v * 10.0) / 10.0; };
  // For example, 55.76 becomes 557.6, rounds to 558 and gives 55.8; -37.25 becomes -372.5, rounds
  // away from zero to -373 and gives -37.3.
  return Location{one_decimal(lat), one_decimal(lon), "timezone_reference"};
}

std::optional<Location> time_zone_reference(std::string_view zone_name) {
  return time_zone_reference(time_zones(), zone_name);
}

}  // namespace pel::data
