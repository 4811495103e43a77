/*
 * Checks and coarsens positions, reads the IP service's JSON reply into a position, and runs one
 * lookup. The desktop service is tried first; the IP service is tried only when network use is
 * allowed and the device gave nothing. Every position returned has passed valid_position and been
 * reduced to a tenth of a degree.
 */
#include "app/platform/location.hpp"

#include <cmath>

#include "base/json.hpp"

namespace pel::app::platform {

bool valid_position(double latitude, double longitude) {
  return std::isfinite(latitude) && std::isfinite(longitude) && std::fabs(latitude) <= 90.0 &&
         std::fabs(longitude) <= 180.0;
}

// 55.75 gives 557.5, rounded to 558, so 55.8; -37.25 gives -37.3.
double reduce_to_tenth(double coordinate) { return std::round(coordinate * 10.0) / 10.0; }

std::optional<RoomLocation> network_location_from_reply(std::string_view body,
                                                        const std::optional<RoomLocation>& reference) {
  // The size check comes before parsing, so an oversized body is never parsed.
  if (body.size() > IP_LOCATION_REPLY_LIMIT) return std::nullopt;
  base::json::Value reply;
  try {
    reply = base::json::parse(body);
  } catch (const base::json::Error&) {
    return std::nullopt;
  }
  if (!reply.is_object()) return std::nullopt;
  auto success = reply.find("success");
  auto latitude = reply.find("latitude");
  auto longitude = reply.find("longitude");
  if (success == reply.end() || !success->is_boolean() || !success->get<bool>()) return std::nullopt;
  if (latitude == reply.end() || !latitude->is_number() || longitude == reply.end() || !longitude->is_number())
    return std::nullopt;
  const double lat = latitude->get<double>();
  const double lon = longitude->get<double>();
  // Checked before the reduction: 90.04 is not a latitude even if it rounds to 90.0.
  if (!valid_position(lat, lon)) return std::nullopt;
  RoomLocation found{reduce_to_tenth(lat), reduce_to_tenth(lon), "network_approximation"};
  if (reference) {
    double apart = std::fmod(found.longitude - reference->longitude + 180.0, 360.0);
    if (apart < 0.0) apart += 360.0;
    if (std::fabs(apart - 180.0) > 60.0) return std::nullopt;
  }
  return found;
}

std::optional<RoomLocation> lookup_location(bool enabled, bool network_allowed,
                                            const std::optional<RoomLocation>& reference,
                                            const IpLocationService& service) {
  if (!enabled) return std::nullopt;
  if (auto device = device_location()) return device;
  if (!network_allowed) return std::nullopt;
  auto body = fetch_ip_location(service);
  if (!body) return std::nullopt;
  return network_location_from_reply(*body, reference);
}

}  // namespace pel::app::platform
