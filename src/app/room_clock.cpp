/*
 * Drives the room light from the sun. A background thread sends a sample of the local clock and
 * the best-known location about once a second over a bounded channel. RoomClock, on the caller's
 * thread, drains these samples, extrapolates UTC with the monotonic clock since each sample was
 * taken, computes the sun's elevation and eases the lighting toward the targets that elevation
 * gives. LocationCycle decides which location a sample carries and when the next lookup is due.
 * The network setting reaches the thread through a shared atomic flag that the thread rereads each
 * cycle; under a test fixture no thread starts.
 */
#include "app/room_clock.hpp"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/platform/location.hpp"
#include "base/env.hpp"
#include "base/fatal.hpp"
#include "data/maths.hpp"

namespace pel::app {

// ---------------------------------------------------------------------------
// Sun and light

double sun_elevation_degrees(double utc_seconds, std::uint16_t day_of_year, double latitude, double longitude) {
  // m becomes minutes into the UTC day, so 43200 seconds gives 720; a negative remainder is moved
  // into 0..86400 first.
  double m = std::fmod(utc_seconds, 86400.0);
  if (m < 0.0) m += 86400.0;
  m = m / 60.0;
  // 2π / 365.2425: the fractional year in radians.
  const double g = 0.017202777078734226 * (static_cast<double>(day_of_year) - 1.0 + (m / 60.0 - 12.0) / 24.0);
  // The bracket is scaled to minutes, and the declination below comes out in radians, which is why
  // it goes straight into sin and cos.
  const double equation_of_time = 229.18 * (0.000075 + 0.001868 * std::cos(g) - 0.032077 * std::sin(g) -
                                            0.014615 * std::cos(2.0 * g) - 0.040849 * std::sin(2.0 * g));
  const double declination = 0.006918 - 0.399912 * std::cos(g) + 0.070257 * std::sin(g) -
                             0.006758 * std::cos(2.0 * g) + 0.000907 * std::sin(2.0 * g) -
                             0.002697 * std::cos(3.0 * g) + 0.00148 * std::sin(3.0 * g);
  // True solar time in minutes is m + equation of time + 4 minutes per degree of longitude.
  // Dividing by 4 turns minutes into degrees, and subtracting 180 puts solar noon at 0: longitude
  // 0, equation 0 and m = 720 give 0.
  const double hour_angle = (4.0 * longitude + equation_of_time + m) * 0.25 - 180.0;
  constexpr double RADIANS = 0.017453292519943295;
  const double lat = latitude * RADIANS;
  double c = std::sin(lat) * std::sin(declination) +
             std::cos(lat) * std::cos(declination) * std::cos(hour_angle * RADIANS);
  // Rounding can push c just past ±1, where asin would return NaN.
  c = std::clamp(c, -1.0, 1.0);
  return std::asin(c) * 57.29577951308232;
}

render::RoomLighting room_light_targets(float elevation) {
  // (8 + e) / 20 maps elevations from -8° to 12° onto 0..1, and e / 32 on the next line maps 0° to
  // 32°.
  const float d = data::smoothstep((8.0f + elevation) / 20.0f);  // daylight
  const float s = data::smoothstep(elevation / 32.0f);           // sun height
  const float rise = 0.28f + 0.6f * s;
  // 0.35² + 0.45² = 0.325, so n gives the first three components of the direction unit length.
  const float n = 1.0f / std::sqrt(rise * rise + 0.325f);
  const float night = 1.0f - d;
  render::RoomLighting light;
  // The fourth component runs from 0.56 at night to 1.0 in full daylight.
  light.direction = {-0.35f * n, -0.45f * n, rise * n, 0.56f + 0.44f * d};
  light.key = {0.8f * night + d * (1.08f * s + 1.13f * (1.0f - s)), 0.77f * night + d * (s + 0.83f * (1.0f - s)),
               0.71f * night + d * (0.92f * s + 0.59f * (1.0f - s)), d};
  light.sky = {0.18f * night + 0.6f * d, 0.24f * night + 0.66f * d, 0.38f * night + 0.78f * d, 0.0f};
  light.window = {0.018f * night + d * (0.72f * (1.0f - s) + 0.4f * s),
                  0.035f * night + d * (0.39f * (1.0f - s) + 0.67f * s),
                  0.085f * night + d * (0.2f * (1.0f - s) + 0.92f * s), d};
  return light;
}

render::RoomLighting ease_room_light(const render::RoomLighting& current, const render::RoomLighting& target, float dt) {
  // A broken frame time must not poison the light for good.
  if (!std::isfinite(dt) || dt < 0.0f) dt = 0.0f;
  // With an exponential rate, two frames of dt/2 move the light as far as one frame of dt; at 60
  // frames per second k ≈ 0.0247, and dt = 0 leaves the light unchanged.
  const float k = 1.0f - std::exp(-1.5f * dt);
  render::RoomLighting out;
  auto ease = [k](const std::array<float, 4>& c, const std::array<float, 4>& t, std::array<float, 4>& o) {
    for (std::size_t i = 0; i < 4; ++i) o[i] = c[i] + (t[i] - c[i]) * k;
  };
  ease(current.direction, target.direction, out.direction);
  ease(current.key, target.key, out.key);
  ease(current.sky, target.sky, out.sky);
  ease(current.window, target.window, out.window);
  return out;
}

RoomLocation time_zone_approximation(std::int32_t utc_offset_seconds) {
  // 86400 s over 360° is 240 s per degree, so UTC+3 (10800 s) gives longitude 45°; the latitude is
  // always 35.
  const double longitude = std::clamp(static_cast<double>(utc_offset_seconds) / 240.0, -180.0, 180.0);
  return RoomLocation{35.0, longitude, "timezone_approximation"};
}

// ---------------------------------------------------------------------------
// Samples

std::optional<RoomSample> room_time_fixture(const std::optional<std::string>& bustest,
                                            const std::optional<std::string>& room_time) {
  // Both variables must be set; any room_time other than day, dusk or night gives nothing.
  if (!bustest || !room_time) return std::nullopt;
  std::uint8_t hour = 0;
  if (*room_time == "day") hour = 12;
  else if (*room_time == "dusk") hour = 18;
  else if (*room_time == "night") hour = 23;
  else return std::nullopt;
  RoomSample sample;
  sample.location = RoomLocation{0.0, 0.0, "test_fixture"};
  sample.clock = LocalClock{2026, 0, 80, hour, 15, 0};
  // Only the time of day reaches the sun formula, so hour × 3600 + 900 matches the fixture's hh:15
  // at offset 0; dusk gives 65700.
  sample.utc_seconds = static_cast<double>(hour) * 3600.0 + 900.0;
  sample.taken = std::chrono::steady_clock::now();
  return sample;
}

LocationCycle::LocationCycle(std::optional<RoomLocation> reference, bool allowed)
    : reference_(std::move(reference)), allowed_(allowed) {}

void LocationCycle::observe_setting(bool allowed) {
  // A change drops the found position, including one from the device, and the schedule, so the
  // next cycle looks up at once.
  if (allowed == allowed_) return;
  allowed_ = allowed;
  found_.reset();
  next_lookup_.reset();
}

// The order is found position, then zone reference, then the estimate from the UTC offset.
RoomLocation LocationCycle::current(const LocalClock& clock) const {
  if (found_) return *found_;
  if (reference_) return *reference_;
  return time_zone_approximation(clock.utc_offset_seconds);
}

// With no schedule yet, a lookup is due at once.
bool LocationCycle::lookup_due(double now) const { return !next_lookup_ || now >= *next_lookup_; }

void LocationCycle::record_lookup(double now, std::optional<RoomLocation> result) {
  if (result) found_ = std::move(result);
  // A failed lookup keeps an earlier position, and the wait before the next lookup depends on
  // whether any position is held.
  next_lookup_ = now + (found_ ? RETRY_AFTER_FOUND : RETRY_AFTER_NONE);
}

namespace {

double monotonic_seconds(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(t.time_since_epoch()).count();
}

void room_location_thread(base::Sender<RoomSample> samples, std::shared_ptr<std::atomic<bool>> allowed_flag,
                          bool allowed_at_start) {
  // Each sample is sent before that cycle's lookup, so the first sample carries the zone reference
  // or the estimate. The lookup runs on this thread and delays the next sample until it returns.
  LocationCycle cycle(platform::system_time_zone_reference(), allowed_at_start);
  for (;;) {
    cycle.observe_setting(allowed_flag->load(std::memory_order_relaxed));
    RoomSample sample;
    sample.clock = platform::local_clock();
    sample.location = cycle.current(sample.clock);
    sample.utc_seconds = platform::utc_seconds_now();
    sample.taken = std::chrono::steady_clock::now();
    // The thread ends once the receiving side is gone.
    if (samples.send(std::move(sample)) == base::SendStatus::Disconnected) return;
    const double now = monotonic_seconds(std::chrono::steady_clock::now());
    // allowed() gates the device lookup as well as the network one, so both flags passed to
    // lookup_location are true.
    if (cycle.allowed() && cycle.lookup_due(now))
      cycle.record_lookup(now, platform::lookup_location(true, true, cycle.reference()));
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The clock

RoomClock::RoomClock(bool network_location_allowed, RoomSample start, base::Receiver<RoomSample> samples)
    : samples_(std::move(samples)), network_allowed_(std::make_shared<std::atomic<bool>>(network_location_allowed)) {
  // The first light is set straight to its targets, not eased, so it does not fade in from zero.
  apply(std::move(start));
  sun_elevation_ = static_cast<float>(
      sun_elevation_degrees(utc_now(), clock_.day_of_year, location_.latitude, location_.longitude));
  light_ = room_light_targets(sun_elevation_);
}

namespace {

RoomSample start_sample(const std::optional<RoomSample>& fixture) {
  if (fixture) return *fixture;
  RoomSample sample;
  sample.clock = platform::local_clock();
  sample.utc_seconds = platform::utc_seconds_now();
  sample.taken = std::chrono::steady_clock::now();
  sample.location = time_zone_approximation(sample.clock.utc_offset_seconds);
  return sample;
}

}  // namespace

RoomClock::RoomClock(bool network_location_allowed)
    : RoomClock(network_location_allowed,
                start_sample(room_time_fixture(base::env("PEL_BUSTEST"), base::env("PEL_ROOM_TIME"))), {}) {
  // The fixture never changes its base: no thread, no channel.
  if (location_.source == "test_fixture") return;
  // The thread gets a copy of the shared flag, so the atomic lives on for as long as either side
  // holds it.
  auto [sender, receiver] = base::bounded_channel<RoomSample>(SAMPLE_QUEUE);
  samples_ = std::move(receiver);
  try {
    std::thread([sender = std::move(sender), flag = network_allowed_, allowed = network_location_allowed]() mutable {
      // Thread names are limited to 15 bytes.
      pthread_setname_np(pthread_self(), "pelmark-local-e");
      base::run_or_die([&] { room_location_thread(std::move(sender), std::move(flag), allowed); });
    }).detach();
  } catch (const std::system_error&) {
    // The clock keeps its start sample; the sun still moves with the
    // monotonic clock.
  }
}

void RoomClock::apply(RoomSample sample) {
  location_ = std::move(sample.location);
  clock_ = sample.clock;
  utc_seconds_ = sample.utc_seconds;
  sample_taken_ = sample.taken;
}

// UTC is extrapolated from the last sample with monotonic time, and a negative elapsed time counts
// as zero.
double RoomClock::utc_now() const {
  const auto elapsed = std::chrono::steady_clock::now() - sample_taken_;
  const double seconds = std::chrono::duration<double>(elapsed).count();
  return utc_seconds_ + std::max(seconds, 0.0);
}

void RoomClock::poll(float dt) {
  // Drains every queued sample, so only the newest one stays applied.
  for (;;) {
    auto received = samples_.try_recv();
    if (received.status != base::RecvStatus::Ok) break;
    apply(std::move(*received.value));
  }
  sun_elevation_ = static_cast<float>(
      sun_elevation_degrees(utc_now(), clock_.day_of_year, location_.latitude, location_.longitude));
  light_ = ease_room_light(light_, room_light_targets(sun_elevation_), dt);
}

void RoomClock::set_network_location(bool allowed) {
  network_allowed_->store(allowed, std::memory_order_relaxed);
}

bool RoomClock::network_location() const { return network_allowed_->load(std::memory_order_relaxed); }

double RoomClock::local_time_of_day() const {
  // For utc_now() = 86000 at offset 10800, the sum 96800 mod 86400 gives 10400 s, which is
  // 02:53:20.
  double s = std::fmod(utc_now() + static_cast<double>(clock_.utc_offset_seconds), 86400.0);
  if (s < 0.0) s += 86400.0;
  return s;
}

nlohmann::json RoomClock::report_json() const {
  // Non-finite floats are written as JSON null.
  auto number = [](float v) -> nlohmann::json {
    if (!std::isfinite(v)) return nullptr;
    return static_cast<double>(v);
  };
  nlohmann::json report = nlohmann::json::object();
  report["day_of_year"] = clock_.day_of_year;
  report["hour"] = clock_.hour;
  // Reports the network setting, not whether a position was found.
  report["location_enabled"] = network_location();
  report["minute"] = clock_.minute;
  report["region_source"] = location_.source;
  report["second"] = clock_.second;
  report["sun_elevation_degrees"] = number(sun_elevation_);
  report["utc_offset_seconds"] = clock_.utc_offset_seconds;
  report["window_daylight"] = number(light_.window[3]);
  report["year"] = clock_.year;
  return report;
}

}  // namespace pel::app
