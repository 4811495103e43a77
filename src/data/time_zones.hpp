#pragma once
// Reference points of time zones: where on Earth a zone name roughly lies,
// for the room light when no better location is known. These are points of
// the zones, never the player's real position.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pel::data {

// Zone name (IANA or Windows key name) to (latitude, longitude) in degrees.
using TimeZoneTable = std::unordered_map<std::string, std::array<double, 2>>;

// Reads the document; a broken one stops with "координаты часовых поясов".
TimeZoneTable parse_time_zones(std::string_view text);

// The built-in table, loaded on first use.
const TimeZoneTable& time_zones();

// Exact, case-sensitive lookup.
std::optional<std::array<double, 2>> find_time_zone(const TimeZoneTable& table, std::string_view name);

struct Location {
  double latitude = 0.0;
  double longitude = 0.0;
  std::string source;

  bool operator==(const Location&) const = default;
};

// The room clock's fallback: the reference point of the system's zone name,
// each coordinate rounded to one decimal. Never fails; an unknown name or an
// unusable point gives nothing.
std::optional<Location> time_zone_reference(const TimeZoneTable& table, std::string_view zone_name);
std::optional<Location> time_zone_reference(std::string_view zone_name);

}  // namespace pel::data
