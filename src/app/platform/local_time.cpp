/*
 * Reads the machine's local clock through the C library and finds the zone name its local time
 * follows, then turns that name into the zone's reference position through the zone table.
 * time_zone_key tries TZ first, then the first line of the timezone file, then the target of the
 * localtime link, and stops at the first source that exists, even when that source yields nothing.
 * system_time_zone_reference chains the system key into the table lookup. Nothing here keeps state
 * between calls.
 */
#include "app/platform/local_time.hpp"

#include <unistd.h>

#include <array>
#include <chrono>
#include <ctime>
#include <fstream>
#include <limits.h>

#include "base/env.hpp"

namespace pel::app::platform {

std::uint16_t day_of_year(std::int32_t year, int month, int day) {
  // Gregorian rule: 2024 and 2000 are leap years, 1900 is not, being divisible by 100 but not by
  // 400.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  constexpr std::array<int, 12> LENGTHS = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) month = 12;
  int days = day;
  // Adds the full lengths of the months before `month` to the day: 1 March 2024 gives 31 + 29 + 1
  // = 61, and in 2023 it gives 60.
  for (int m = 1; m < month; ++m) days += m == 2 && leap ? 29 : LENGTHS[m - 1];
  return static_cast<std::uint16_t>(days);
}

LocalClock local_clock() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  // A failed conversion returns the default LocalClock: 1970, day 1, midnight, offset 0.
  if (localtime_r(&now, &local) == nullptr) return {};
  LocalClock clock;
  clock.year = local.tm_year + 1900;
  // tm_gmtoff already holds the daylight-saving shift when it is in force.
  clock.utc_offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
  clock.day_of_year = day_of_year(clock.year, local.tm_mon + 1, local.tm_mday);
  clock.hour = static_cast<std::uint8_t>(local.tm_hour);
  clock.minute = static_cast<std::uint8_t>(local.tm_min);
  // A leap second reads as the last ordinary one.
  clock.second = static_cast<std::uint8_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
  return clock;
}

double utc_seconds_now() {
  auto since = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
  // A system clock set before 1970 gives 0 rather than a negative count.
  return since > 0.0 ? since : 0.0;
}

namespace {

constexpr std::string_view ZONE_FOLDER = "zoneinfo/";

// "/usr/share/zoneinfo/Europe/Moscow" -> "Europe/Moscow"; also the "posix/"
// and "right/" copies of the zone files.
std::optional<std::string> zone_from_path(std::string_view path) {
  // rfind takes the last "zoneinfo/", so "/usr/share/zoneinfo/posix/Asia/Tokyo" becomes
  // "Asia/Tokyo" once the prefix loop below has run.
  auto at = path.rfind(ZONE_FOLDER);
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view zone = path.substr(at + ZONE_FOLDER.size());
  for (std::string_view prefix : {"posix/", "right/"})
    if (zone.starts_with(prefix)) zone.remove_prefix(prefix.size());
  // A path ending at the folder itself, such as ".../zoneinfo/", gives nothing.
  if (zone.empty()) return std::nullopt;
  return std::string(zone);
}

std::string trimmed(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return std::string(text);
}

}  // namespace

std::optional<std::string> time_zone_key(const std::optional<std::string>& tz_variable,
                                         const std::string& timezone_file, const std::string& localtime_link) {
  if (tz_variable) {
    // Local time follows TZ when it is set, so the key does too, even when
    // the table has no entry for it (a POSIX rule such as "MSK-3").
    std::string_view tz = *tz_variable;
    // ":Asia/Tokyo" gives "Asia/Tokyo", and ":/usr/share/zoneinfo/Asia/Tokyo" goes through
    // zone_from_path. An absolute path outside the zone folder gives nothing and never falls back
    // to the files below.
    if (tz.starts_with(':')) tz.remove_prefix(1);
    if (tz.starts_with('/')) return zone_from_path(tz);
    return std::string(tz);
  }
  if (std::ifstream file(timezone_file); file) {
    std::string line;
    std::getline(file, line);
    // A missing file or a blank first line falls through to the link.
    if (auto key = trimmed(line); !key.empty()) return key;
  }
  std::array<char, PATH_MAX> target{};
  // readlink writes no terminator, so only n bytes are used. A missing path or a plain file (n =
  // -1) gives nothing.
  ssize_t n = readlink(localtime_link.c_str(), target.data(), target.size() - 1);
  if (n > 0) return zone_from_path(std::string_view(target.data(), static_cast<std::size_t>(n)));
  return std::nullopt;
}

std::optional<std::string> system_time_zone_key() { return time_zone_key(base::env("TZ")); }

std::optional<RoomLocation> time_zone_reference(std::string_view key) { return data::time_zone_reference(key); }

std::optional<RoomLocation> system_time_zone_reference() {
  auto key = system_time_zone_key();
  if (!key) return std::nullopt;
  return time_zone_reference(*key);
}

}  // namespace pel::app::platform
