#pragma once
// The machine's local date, time and UTC offset, and its time-zone name turned
// into the reference point of that zone.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "data/time_zones.hpp"

namespace pel::app::platform {

// A place for the room light. `source` says where it came from:
// "device_location", "network_approximation", "timezone_reference",
// "timezone_approximation" or "test_fixture".
using RoomLocation = data::Location;

struct LocalClock {
  std::int32_t year = 1970;
  std::int32_t utc_offset_seconds = 0;  // local time minus UTC, daylight saving included
  std::uint16_t day_of_year = 1;        // 1 = 1 January
  std::uint8_t hour = 0;
  std::uint8_t minute = 0;
  std::uint8_t second = 0;

  bool operator==(const LocalClock&) const = default;
};

// Day of the year (1-based) of a date given as year, month 1..12 and day of
// the month; the Gregorian leap rule. A month outside 1..12 counts as 12.
std::uint16_t day_of_year(std::int32_t year, int month, int day);

// The local clock now, from the C library's local time (TZ and the system
// zone file). A clock the library cannot convert gives 1970-01-01 00:00 UTC.
LocalClock local_clock();

// UTC seconds since 1970 from the system clock; 0 before 1970.
double utc_seconds_now();

// The zone name this machine's local time follows: TZ (without a leading ':'
// and, for a path into the zone folder, reduced to the zone name), else the
// first line of /etc/timezone, else the zone name at the end of the
// /etc/localtime link. Paths are parameters so tests can point elsewhere.
std::optional<std::string> time_zone_key(const std::optional<std::string>& tz_variable,
                                         const std::string& timezone_file = "/etc/timezone",
                                         const std::string& localtime_link = "/etc/localtime");
std::optional<std::string> system_time_zone_key();

// The reference point of a zone name, valid and reduced to 0.1°, source
// "timezone_reference"; nothing for a name the table lacks.
std::optional<RoomLocation> time_zone_reference(std::string_view key);
std::optional<RoomLocation> system_time_zone_reference();

}  // namespace pel::app::platform
