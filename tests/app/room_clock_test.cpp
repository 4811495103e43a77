/*
 * Checks the room light's time chain: the sun's elevation from UTC seconds, day of year and
 * position, then lighting targets from that elevation, then exponential easing toward those
 * targets each frame. RoomClock takes RoomSamples from a bounded channel filled by its own thread
 * or from an environment fixture. Each poll keeps the newest sample, recomputes the elevation at
 * once and eases the light. LocationCycle decides which position is in use and when the next
 * network lookup is due. sample_at builds fixed samples at a quarter past a given hour at UTC
 * offset 0.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/room_clock.hpp"

using namespace pel::app;

namespace {

// With an offset of 0, local time and UTC agree, so utc_seconds is the hour plus 15 minutes in
// seconds: 12 gives 44100.
RoomSample sample_at(std::uint8_t hour, double latitude, double longitude, std::uint16_t day = 80) {
  RoomSample s;
  s.location = RoomLocation{latitude, longitude, "timezone_reference"};
  s.clock = LocalClock{2026, 0, day, hour, 15, 0};
  s.utc_seconds = hour * 3600.0 + 900.0;
  s.taken = std::chrono::steady_clock::now();
  return s;
}

// Compares all four components within 1e-4 and names the failing index.
void expect_vec(const std::array<float, 4>& got, std::array<float, 4> want, const char* what) {
  for (std::size_t i = 0; i < 4; ++i) EXPECT_NEAR(got[i], want[i], 1e-4f) << what << "[" << i << "]";
}

}  // namespace

TEST(RoomClock, SunElevationOfTheFixtures) {
  struct Case {
    double hour, elevation;
  };
  // 12:15, 18:15 and 23:15 UTC on day 80 at 0° N 0° E.
  for (auto c : {Case{12, 88.2}, Case{18, -1.8}, Case{23, -76.8}})
    EXPECT_NEAR(sun_elevation_degrees(c.hour * 3600 + 900, 80, 0.0, 0.0), c.elevation, 0.1) << c.hour;
}

TEST(RoomClock, SunElevationEdges) {
  // Midnight UTC of 1 January is accepted (γ slightly negative).
  double e = sun_elevation_degrees(0.0, 1, 55.8, 37.6);
  EXPECT_TRUE(std::isfinite(e));
  EXPECT_LT(e, 0.0);
  // A time before the day starts wraps into the day.
  EXPECT_NEAR(sun_elevation_degrees(-86400.0 + 12 * 3600 + 900, 80, 0, 0), 88.2, 0.1);
  // Moscow at local noon in June: high sun; at midnight: below the horizon.
  EXPECT_GT(sun_elevation_degrees(9 * 3600.0, 172, 55.8, 37.6), 50.0);
  EXPECT_LT(sun_elevation_degrees(21 * 3600.0, 172, 55.8, 37.6), 0.0);
  // The result never leaves -90..90, even at the poles.
  for (double lat : {-90.0, 90.0}) {
    double p = sun_elevation_degrees(43200.0, 172, lat, 0.0);
    EXPECT_GE(p, -90.0);
    EXPECT_LE(p, 90.0);
  }
}

TEST(RoomClock, LightAtNightAndDay) {
  struct Case {
    const char* name;
    std::array<float, 3> elevations;
    float height, direction_w;  // of the light's direction before it is made unit
    std::array<float, 4> key, sky, window;
  };
  // Every elevation in a case's list gives the same targets, so the targets stay constant at or
  // below −8 degrees and at or above 32 degrees.
  const Case cases[] = {
      {"night", {-8.0f, -30.0f, -76.8f}, 0.28f, 0.56f, {0.8f, 0.77f, 0.71f, 0.0f}, {0.18f, 0.24f, 0.38f, 0.0f},
       {0.018f, 0.035f, 0.085f, 0.0f}},
      {"day", {32.0f, 60.0f, 88.2f}, 0.88f, 1.0f, {1.08f, 1.0f, 0.92f, 1.0f}, {0.6f, 0.66f, 0.78f, 0.0f},
       {0.4f, 0.67f, 0.92f, 1.0f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // 0.325 is 0.35² + 0.45², so n scales the direction's first three components to unit length.
    const float n = 1.0f / std::sqrt(c.height * c.height + 0.325f);
    for (float elevation : c.elevations) {
      pel::render::RoomLighting l = room_light_targets(elevation);
      expect_vec(l.direction, {-0.35f * n, -0.45f * n, c.height * n, c.direction_w}, "direction");
      expect_vec(l.key, c.key, "key");
      expect_vec(l.sky, c.sky, "sky");
      expect_vec(l.window, c.window, "window");
    }
  }
  // The light direction is a unit vector at any elevation.
  for (float e : {-90.0f, -1.8f, 5.0f, 16.0f, 90.0f}) {
    auto d = room_light_targets(e).direction;
    EXPECT_NEAR(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], 1.0f, 1e-5f) << e;
  }
  // Low sun: the window turns orange.
  pel::render::RoomLighting dusk = room_light_targets(12.0f);
  EXPECT_GT(dusk.window[0], dusk.window[2]);
}

TEST(RoomClock, EasingTakesATimeConstantOfTwoThirdsOfASecond) {
  pel::render::RoomLighting day = room_light_targets(60.0f);
  pel::render::RoomLighting night = room_light_targets(-30.0f);
  // A step of 2/3 s with a time constant of 2/3 s moves the light by 1 − e⁻¹, about 63 %, of the
  // way to the target.
  pel::render::RoomLighting eased = ease_room_light(day, night, 1.0f / 1.5f);
  const float k = 1.0f - std::exp(-1.0f);
  EXPECT_NEAR(eased.window[2], day.window[2] + (night.window[2] - day.window[2]) * k, 1e-6f);
  EXPECT_EQ(ease_room_light(day, night, 0.0f), day);
  // A broken frame time leaves the light as it was.
  for (float bad : {-1.0f, NAN, INFINITY}) EXPECT_EQ(ease_room_light(day, night, bad), day) << bad;
  // Long frames converge without overshoot.
  EXPECT_NEAR(ease_room_light(day, night, 100.0f).key[0], night.key[0], 1e-6f);
}

TEST(RoomClock, ZoneOffsetToLongitude) {
  struct Case {
    std::int32_t offset;
    double longitude;
  };
  // The longitude is the offset divided by 240 seconds per degree, so 36000 gives 150 and 19800
  // gives 82.5. 50400 would give 210, so the result is limited to ±180.
  for (auto c : {Case{36000, 150.0}, Case{50400, 180.0}, Case{0, 0.0}, Case{-36000, -150.0}, Case{-50400, -180.0},
                 Case{19800, 82.5}}) {
    auto l = time_zone_approximation(c.offset);
    EXPECT_EQ(l.longitude, c.longitude) << c.offset;
    EXPECT_EQ(l.latitude, 35.0);
    EXPECT_EQ(l.source, "timezone_approximation");
  }
}

TEST(RoomClock, RoomTimeFixture) {
  struct Case {
    const char* value;
    int hour;  // -1: no fixture
  };
  for (auto c : {Case{"day", 12}, Case{"dusk", 18}, Case{"night", 23}, Case{"Dusk", -1}, Case{"evening", -1},
                 Case{"", -1}}) {
    // The first argument is PEL_BUSTEST and the second PEL_ROOM_TIME. Only the exact lowercase
    // names day, dusk and night are accepted.
    auto f = room_time_fixture(std::string("1"), std::string(c.value));
    if (c.hour < 0) {
      EXPECT_FALSE(f) << c.value;
      continue;
    }
    ASSERT_TRUE(f) << c.value;
    EXPECT_EQ(f->clock, (LocalClock{2026, 0, 80, static_cast<std::uint8_t>(c.hour), 15, 0}));
    EXPECT_EQ(f->utc_seconds, c.hour * 3600.0 + 900.0);
    EXPECT_EQ(f->location, (RoomLocation{0.0, 0.0, "test_fixture"}));
  }
  // Any PEL_BUSTEST value counts, but without it the room time is ignored.
  EXPECT_TRUE(room_time_fixture(std::string(""), std::string("day")));
  EXPECT_FALSE(room_time_fixture(std::nullopt, std::string("day")));
  EXPECT_FALSE(room_time_fixture(std::string("1"), std::nullopt));
}

TEST(RoomClock, FixtureFromTheEnvironmentStartsNoThread) {
  setenv("PEL_BUSTEST", "1", 1);
  setenv("PEL_ROOM_TIME", "dusk", 1);
  RoomClock clock(false);
  // The variables are unset before poll runs, yet the report still shows the fixture, so they are
  // read when the clock is built.
  unsetenv("PEL_BUSTEST");
  unsetenv("PEL_ROOM_TIME");
  clock.poll(0.016f);
  auto r = clock.report_json();
  EXPECT_EQ(r["region_source"], "test_fixture");
  EXPECT_EQ(r["hour"], 18);
  EXPECT_EQ(r["minute"], 15);
  EXPECT_EQ(r["day_of_year"], 80);
  EXPECT_EQ(r["year"], 2026);
  EXPECT_EQ(r["location_enabled"], false);
  EXPECT_NEAR(r["sun_elevation_degrees"].get<double>(), -1.8, 0.1);
  // Sorted keys, every one present.
  std::string keys;
  for (auto& [k, v] : r.items()) keys += k + ",";
  // nlohmann::json keeps object keys sorted, so this string shows both the order and that every
  // field is present.
  EXPECT_EQ(keys,
            "day_of_year,hour,location_enabled,minute,region_source,second,sun_elevation_degrees,"
            "utc_offset_seconds,window_daylight,year,");
  // local_time_of_day is in seconds: 18 × 3600 + 900 = 65700.
  EXPECT_NEAR(clock.local_time_of_day(), 18 * 3600 + 900, 5.0);
}

TEST(RoomClock, StartsAtItsTargetsWithoutEasing) {
  RoomClock clock(false, sample_at(12, 0.0, 0.0), {});
  // The light is set to its targets at construction, with no easing.
  EXPECT_EQ(clock.light(), room_light_targets(clock.sun_elevation()));
  EXPECT_NEAR(clock.sun_elevation(), 88.2f, 0.1f);
}

TEST(RoomClock, PollKeepsTheLastSampleAndEasesTheLight) {
  // Two sends succeed and the third is Full, so the channel holds two samples.
  auto [tx, rx] = pel::base::bounded_channel<RoomSample>(RoomClock::SAMPLE_QUEUE);
  RoomClock clock(true, sample_at(12, 0.0, 0.0), std::move(rx));
  const pel::render::RoomLighting day = clock.light();
  EXPECT_EQ(tx.try_send(sample_at(18, 10.0, 10.0)), pel::base::SendStatus::Ok);
  EXPECT_EQ(tx.try_send(sample_at(23, 0.0, 0.0)), pel::base::SendStatus::Ok);
  // A third waits: the thread blocks on a full queue.
  EXPECT_EQ(tx.try_send(sample_at(1, 0.0, 0.0)), pel::base::SendStatus::Full);
  // The poll drains both queued samples and keeps only the last: 23:15 at 0°, not 18:15 at 10°.
  clock.poll(1.0f / 1.5f);
  EXPECT_EQ(clock.local_time().hour, 23);
  EXPECT_EQ(clock.location().latitude, 0.0);
  // The elevation changes at once, the light eases.
  EXPECT_NEAR(clock.sun_elevation(), -76.8f, 0.1f);
  const pel::render::RoomLighting night = room_light_targets(clock.sun_elevation());
  const float k = 1.0f - std::exp(-1.0f);
  EXPECT_NEAR(clock.light().window[3], day.window[3] + (night.window[3] - day.window[3]) * k, 1e-5f);
  // The report's window_daylight is the fourth component of the eased window light.
  EXPECT_NEAR(clock.report_json()["window_daylight"].get<double>(), clock.light().window[3], 1e-7);
  // Forty polls of 0.5 s add up to 20 s, about thirty time constants, so the light settles at the
  // night value.
  for (int i = 0; i < 40; ++i) clock.poll(0.5f);
  EXPECT_NEAR(clock.light().window[3], 0.0f, 1e-5f);
  // The network flag is the App's to write.
  EXPECT_TRUE(clock.report_json()["location_enabled"].get<bool>());
  clock.set_network_location(false);
  EXPECT_FALSE(clock.network_location());
}

TEST(RoomClock, LocationCycle) {
  const RoomLocation tokyo{35.7, 139.7, "timezone_reference"};
  const RoomLocation found{55.8, 37.6, "network_approximation"};
  const LocalClock clock{2026, 36000, 80, 12, 0, 0};

  LocationCycle none(std::nullopt, false);
  // With no reference point and no network, the position comes from the clock's UTC offset: 36000
  // s gives 150° E.
  EXPECT_EQ(none.current(clock), time_zone_approximation(36000));

  LocationCycle cycle(tokyo, true);
  EXPECT_EQ(cycle.current(clock), tokyo);
  EXPECT_TRUE(cycle.lookup_due(0.0));
  // After a failed lookup at 100 the next is due 900 s later, at 1000.
  cycle.record_lookup(100.0, std::nullopt);
  EXPECT_FALSE(cycle.lookup_due(999.0));
  EXPECT_TRUE(cycle.lookup_due(1000.0));
  // After a successful lookup, the next is due an hour later, at 4600.
  cycle.record_lookup(1000.0, found);
  EXPECT_EQ(cycle.current(clock), found);
  EXPECT_FALSE(cycle.lookup_due(4599.0));
  EXPECT_TRUE(cycle.lookup_due(4600.0));
  // A failed later lookup keeps the earlier position and the hourly cycle.
  cycle.record_lookup(4600.0, std::nullopt);
  EXPECT_EQ(cycle.current(clock), found);
  // A later failed lookup keeps the earlier position, and the next lookup stays an hour away.
  EXPECT_FALSE(cycle.lookup_due(8199.0));
  // Toggling forgets the position and looks again at once.
  cycle.observe_setting(true);
  // Reporting the same setting again changes nothing.
  EXPECT_EQ(cycle.current(clock), found);
  cycle.observe_setting(false);
  EXPECT_FALSE(cycle.allowed());
  // Turning the network off drops the found position and falls back to the zone's reference point.
  EXPECT_EQ(cycle.current(clock), tokyo);
  EXPECT_TRUE(cycle.lookup_due(4601.0));
}

TEST(RoomClock, ThreadSendsTheZoneReference) {
  // With a zone name in TZ, the clock's thread can find the zone's reference point.
  setenv("TZ", "Europe/Moscow", 1);
  RoomClock clock(false);
  // The start sample only knows the offset; the thread's first sample knows
  // the zone's point.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 10 ms until the thread's sample arrives, giving up after 30 s so a stuck thread
  // fails the test instead of hanging it.
  while (clock.location().source != "timezone_reference" && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    clock.poll(0.01f);
  }
  EXPECT_EQ(clock.location(), (RoomLocation{55.8, 37.6, "timezone_reference"}));
  EXPECT_EQ(clock.report_json()["region_source"], "timezone_reference");
  // The clock was built with the network flag off, and the report shows it.
  EXPECT_FALSE(clock.report_json()["location_enabled"].get<bool>());
}
