#pragma once
// The room clock: the room on the table top is lit for the player's real time
// of day. A thread of its own samples the local clock every second and looks
// up roughly where the player is; the main thread polls the samples, computes
// the sun's elevation there and eases the room light toward it.
//
// Contents:
//   (the light itself is render::RoomLighting, the block the renderer binds)
//   sun / light formulas   sun_elevation_degrees, room_light_targets, ease_room_light
//   RoomSample, fixtures   the thread's message; PEL_ROOM_TIME for scripted runs
//   LocationCycle          the thread's choice of location and lookup timing
//   RoomClock              owned by the App, polled once per frame
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "app/platform/local_time.hpp"
#include "base/channel.hpp"
#include "render/gpu_context.hpp"

namespace pel::app {

using platform::LocalClock;
using platform::RoomLocation;


// ---------------------------------------------------------------------------
// Sun and light

// Solar elevation in degrees at a UTC time (seconds since 1970), for the local
// date's day of the year and a position in degrees (the NOAA general solar
// position formulas, in double precision).
double sun_elevation_degrees(double utc_seconds, std::uint16_t day_of_year, double latitude, double longitude);

// The light the room should have with the sun at this elevation.
render::RoomLighting room_light_targets(float elevation_degrees);

// Each of the sixteen values one frame closer to its target, with a time
// constant of 1/1.5 s of frame time.
render::RoomLighting ease_room_light(const render::RoomLighting& current, const render::RoomLighting& target, float dt);

// Latitude 35 and the longitude the UTC offset suggests (15° per hour).
RoomLocation time_zone_approximation(std::int32_t utc_offset_seconds);

// ---------------------------------------------------------------------------
// Samples

struct RoomSample {
  RoomLocation location;
  LocalClock clock;
  double utc_seconds = 0.0;  // since 1970; 0 for a clock set before
  std::chrono::steady_clock::time_point taken{};
};

// The fixed room time of scripted runs: PEL_BUSTEST set (any value) and
// PEL_ROOM_TIME exactly "day", "dusk" or "night" (12:15, 18:15 or 23:15 UTC
// on day 80 of 2026 at 0° N 0° E). Anything else gives nothing.
std::optional<RoomSample> room_time_fixture(const std::optional<std::string>& bustest,
                                            const std::optional<std::string>& room_time);

// Which location the thread reports and when it looks one up again. Times
// are monotonic seconds.
class LocationCycle {
 public:
  static constexpr double RETRY_AFTER_FOUND = 3600.0;
  static constexpr double RETRY_AFTER_NONE = 900.0;

  LocationCycle(std::optional<RoomLocation> reference, bool allowed);

  // A changed setting forgets what was found and makes a lookup due at once.
  void observe_setting(bool allowed);
  bool allowed() const { return allowed_; }
  // The found location, else the time-zone reference, else the approximation.
  RoomLocation current(const LocalClock& clock) const;
  bool lookup_due(double now) const;
  void record_lookup(double now, std::optional<RoomLocation> result);
  const std::optional<RoomLocation>& reference() const { return reference_; }

 private:
  std::optional<RoomLocation> reference_;
  std::optional<RoomLocation> found_;
  bool allowed_ = false;
  std::optional<double> next_lookup_;  // none: due at once
};

// ---------------------------------------------------------------------------
// The clock

class RoomClock {
 public:
  static constexpr std::size_t SAMPLE_QUEUE = 2;

  // Reads PEL_BUSTEST and PEL_ROOM_TIME; without a fixture starts the thread
  // "pelmark-local-environment", which is never joined.
  explicit RoomClock(bool network_location_allowed);
  // A clock on a given start sample and channel, no thread (tests, fixtures).
  RoomClock(bool network_location_allowed, RoomSample start, base::Receiver<RoomSample> samples);

  // Takes every waiting sample (the last wins), recomputes the sun and eases
  // the light. Never blocks.
  void poll(float dt);

  // The object of the state documents (keys in sorted order).
  nlohmann::json report_json() const;

  // Written when the player toggles network location; the thread reacts
  // within a second.
  void set_network_location(bool allowed);
  bool network_location() const;

  const render::RoomLighting& light() const { return light_; }
  float sun_elevation() const { return sun_elevation_; }
  const RoomLocation& location() const { return location_; }
  const LocalClock& local_time() const { return clock_; }
  // Local seconds of the day now: the sample's UTC time moved on by the
  // monotonic clock, plus the UTC offset; 0..86400.
  double local_time_of_day() const;

 private:
  double utc_now() const;
  void apply(RoomSample sample);

  base::Receiver<RoomSample> samples_;
  std::chrono::steady_clock::time_point sample_taken_{};
  RoomLocation location_;
  LocalClock clock_;
  double utc_seconds_ = 0.0;
  std::shared_ptr<std::atomic<bool>> network_allowed_;
  render::RoomLighting light_;
  float sun_elevation_ = 0.0f;
};

}  // namespace pel::app
