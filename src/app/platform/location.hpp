#pragma once
// Where the player roughly is, for the room light: the desktop's location
// service and an IP geolocation web service. Every position leaves here
// validated and reduced to 0.1°, and none of it is ever logged.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "app/platform/local_time.hpp"
#include "data/web_addresses.hpp"

namespace pel::app::platform {

// Both values finite, |latitude| <= 90 and |longitude| <= 180.
bool valid_position(double latitude, double longitude);

// x * 10 to the nearest integer (halves away from zero), divided by 10.
double reduce_to_tenth(double coordinate);

// One position from the desktop's location service (GeoClue), at city
// accuracy, waiting at most two seconds; nothing when the service or the
// system bus is absent, when the player's desktop refuses, or on time-out.
std::optional<RoomLocation> device_location();

// The IP geolocation service. It answers the path below with a JSON object
// carrying success, latitude and longitude.
constexpr std::string_view IP_LOCATION_PATH = "/?fields=success,latitude,longitude";
constexpr std::string_view IP_LOCATION_USER_AGENT = "Pelmark/room-light";
constexpr std::size_t IP_LOCATION_REPLY_LIMIT = 16384;

struct IpLocationService {
  // Scheme and host, without a trailing slash. Only HTTPS is used, except
  // that plain HTTP is allowed for a loopback host (127.0.0.1, ::1,
  // localhost), where tests run their own server.
  std::string address = "https://" + std::string(data::IP_LOCATION_HOST);
  // Each of resolving, connecting, sending and receiving is bounded by it.
  std::chrono::milliseconds step_timeout{2000};
};

// One GET of the service's path; the body when the status is 200 and the
// body holds at most IP_LOCATION_REPLY_LIMIT bytes, else nothing.
std::optional<std::string> fetch_ip_location(const IpLocationService& service = {});

// Reads a reply of the service: an object whose "success" is true and whose
// "latitude" and "longitude" are numbers forming a valid position, reduced to
// 0.1°. With a time-zone reference the longitude must lie within 60° of it
// around the globe, so a reply about some far-away proxy is not believed.
std::optional<RoomLocation> network_location_from_reply(std::string_view body,
                                                        const std::optional<RoomLocation>& reference);

// The location cycle of the room clock's thread: nothing unless enabled; the
// device first; then, only when network location is allowed, the IP service.
std::optional<RoomLocation> lookup_location(bool enabled, bool network_allowed,
                                            const std::optional<RoomLocation>& reference,
                                            const IpLocationService& service = {});

}  // namespace pel::app::platform
