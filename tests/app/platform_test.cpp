/*
 * Checks the platform helpers: day of year and the local clock under different TZ values, and
 * finding a time zone key from TZ, a timezone file or a localtime link. It also covers mapping
 * zone names to reference points, checking and rounding positions, and reading IP-location
 * replies. LoopbackServer answers one plain HTTP request on a background thread, so
 * fetch_ip_location and lookup_location can be run against fixed replies, refusals and a silent
 * peer. ScopedTz puts TZ and the C library's zone state back after each block. The launcher and
 * the device-location lookup are checked with a missing program and an unreachable system bus.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "app/platform/local_time.hpp"
#include "app/platform/location.hpp"
#include "app/platform/privacy_page.hpp"
#include "scratch_folder.hpp"

using namespace pel::app::platform;
namespace fs = std::filesystem;

namespace {

// One plain HTTP server on 127.0.0.1 for one request: it records the request
// and sends a fixed reply, or never answers.
class LoopbackServer {
 public:
  // Binding port 0 lets the kernel pick a free port, which getsockname then reads back. The
  // serving thread starts only after the listener is bound and listening.
  explicit LoopbackServer(std::string reply, bool silent = false) : reply_(std::move(reply)), silent_(silent) {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    socklen_t len = sizeof addr;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  // Setting stop_ ends every wait_readable loop within one 50 ms poll, so join returns even if no
  // client ever connected or a silent connection is still open.
  ~LoopbackServer() {
    stop_ = true;
    thread_.join();
    close(listener_);
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // Locked because serve writes request_ from its own thread.
  std::string request() {
    std::lock_guard lock(mutex_);
    return request_;
  }

 private:
  // Polls in 50 ms slices so stop_ is checked regularly. It returns false only once stop_ is set,
  // never on a plain timeout.
  bool wait_readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) > 0) return true;
    }
    return false;
  }
  // Serves exactly one connection. It reads until the blank line that ends the headers, so any
  // request body is not read.
  void serve() {
    if (!wait_readable(listener_)) return;
    int conn = accept(listener_, nullptr, nullptr);
    if (conn < 0) return;
    std::string got;
    char buf[4096];
    while (got.find("\r\n\r\n") == std::string::npos && wait_readable(conn)) {
      ssize_t n = read(conn, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    {
      std::lock_guard lock(mutex_);
      request_ = got;
    }
    // The silent server reads and discards until the client closes or the server is stopped. This
    // lets the client's timeout be tested.
    if (silent_) {
      // Hold the connection open without a word until the client gives up.
      while (wait_readable(conn)) {
        if (read(conn, buf, sizeof buf) <= 0) break;
      }
    } else {
      std::size_t sent = 0;
      while (sent < reply_.size()) {
        // MSG_NOSIGNAL makes a client that closes early produce an error here instead of a SIGPIPE
        // that would kill the test process.
        ssize_t n = send(conn, reply_.data() + sent, reply_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
      // Closing the write side marks the end of the reply. A reply without Content-Length can only
      // end this way.
      shutdown(conn, SHUT_WR);
    }
    close(conn);
  }

  std::string reply_;
  bool silent_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::string request_;
  std::thread thread_;
};

const std::string MOSCOW_REPLY = R"({"success":true,"latitude":55.7558,"longitude":37.6173})";

// With with_length false the Content-Length header is left out, so the client must read until the
// connection closes.
std::string http_reply(std::string_view status, const std::string& body, bool with_length = true) {
  std::string r = "HTTP/1.1 " + std::string(status) + "\r\nContent-Type: application/json\r\nConnection: close\r\n";
  if (with_length) r += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return r + "\r\n" + body;
}

// A 300 ms timeout keeps the silent-server case short.
IpLocationService local(const LoopbackServer& server) {
  return IpLocationService{server.address(), std::chrono::milliseconds(300)};
}

// Keeps TZ and the C library's zone state as they were.
class ScopedTz {
 public:
  // A null value unsets TZ. tzset is called so the C library rereads the zone instead of keeping
  // its cached state.
  explicit ScopedTz(const char* value) {
    if (const char* old = std::getenv("TZ")) old_ = old;
    if (value) setenv("TZ", value, 1);
    else unsetenv("TZ");
    tzset();
  }
  ~ScopedTz() {
    if (old_) setenv("TZ", old_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

 private:
  std::optional<std::string> old_;
};

}  // namespace

// 2000 is a leap year (divisible by 400) but 1900 and 2100 are not, so 1 March is day 60 in a
// common year and 61 in a leap year. For example, 2026-03-21 is 31 + 28 + 21 = 80.
TEST(PlatformTime, DayOfYear) {
  struct Case {
    int year, month, day, expected;
  };
  for (auto c : {Case{2024, 2, 29, 60}, Case{2100, 12, 31, 365}, Case{2000, 12, 31, 366}, Case{2023, 1, 1, 1},
                 Case{2023, 3, 1, 60}, Case{2024, 3, 1, 61}, Case{1900, 3, 1, 60}, Case{2026, 3, 21, 80}})
    EXPECT_EQ(day_of_year(c.year, c.month, c.day), c.expected) << c.year << "-" << c.month << "-" << c.day;
}

TEST(PlatformTime, LocalClockFollowsTheZoneWithDaylightSaving) {
  {
    ScopedTz tz("UTC0");
    EXPECT_EQ(local_clock().utc_offset_seconds, 0);
  }
  {
    // In a POSIX TZ rule the sign is inverted: "-3" means three hours east of UTC, which is 10800
    // seconds.
    ScopedTz tz("MSK-3");
    LocalClock c = local_clock();
    EXPECT_EQ(c.utc_offset_seconds, 10800);
    EXPECT_GE(c.day_of_year, 1);
    EXPECT_LE(c.day_of_year, 366);
    EXPECT_LE(c.hour, 23);
  }
  {
    // Daylight saving the whole year round: one hour on top of the standard +2.
    ScopedTz tz("XST-2XDT,J1/0,J365/25");
    EXPECT_EQ(local_clock().utc_offset_seconds, 10800);
  }
  // Checks that the value counts seconds since the epoch rather than time since start.
  EXPECT_GT(utc_seconds_now(), 1.7e9);
}

TEST(PlatformTime, TimeZoneKey) {
  pel::testing::ScratchFolder folder;
  const fs::path& dir = folder.path();
  const std::string missing = (dir / "missing").string();
  // The arguments are the TZ value, the timezone file and the localtime link. A leading ':' and
  // any zoneinfo prefix, including its posix subfolder, are stripped.
  EXPECT_EQ(time_zone_key(std::string(":Europe/Moscow"), missing, missing), "Europe/Moscow");
  EXPECT_EQ(time_zone_key(std::string("Asia/Tokyo"), missing, missing), "Asia/Tokyo");
  EXPECT_EQ(time_zone_key(std::string(":/usr/share/zoneinfo/Europe/Berlin"), missing, missing), "Europe/Berlin");
  EXPECT_EQ(time_zone_key(std::string("/usr/share/zoneinfo/posix/Asia/Tokyo"), missing, missing), "Asia/Tokyo");
  // TZ wins even when the table cannot use it: local time follows it.
  EXPECT_EQ(time_zone_key(std::string("MSK-3"), missing, missing), "MSK-3");

  // Only the first line of the file is used, with spaces and the carriage return trimmed.
  std::ofstream(dir / "timezone") << "  Europe/Paris \r\nignored\n";
  EXPECT_EQ(time_zone_key(std::nullopt, (dir / "timezone").string(), missing), "Europe/Paris");
  std::ofstream(dir / "blank") << "\n";
  // The link target need not exist; only the path it names is read. A blank timezone file falls
  // through to this link.
  fs::create_symlink("/usr/share/zoneinfo/America/New_York", dir / "localtime");
  EXPECT_EQ(time_zone_key(std::nullopt, (dir / "blank").string(), (dir / "localtime").string()),
            "America/New_York");
  EXPECT_EQ(time_zone_key(std::nullopt, missing, missing), std::nullopt);
}

TEST(PlatformTime, TimeZoneReference) {
  auto moscow = time_zone_reference("Europe/Moscow");
  ASSERT_TRUE(moscow);
  // The reference point is the zone's city rounded to tenths of a degree.
  EXPECT_EQ(*moscow, (RoomLocation{55.8, 37.6, "timezone_reference"}));
  // A Windows zone name maps to a point as well.
  EXPECT_EQ(time_zone_reference("Tokyo Standard Time")->longitude, 139.7);
  // UTC and a bare POSIX rule have no reference point.
  EXPECT_FALSE(time_zone_reference("Etc/UTC"));
  EXPECT_FALSE(time_zone_reference("MSK-3"));
}

TEST(PlatformLocation, PositionsAreValidatedBeforeTheReduction) {
  // The bounds of ±90 and ±180 are inclusive, while NaN and infinity are refused.
  EXPECT_TRUE(valid_position(90.0, 180.0));
  EXPECT_TRUE(valid_position(-90.0, -180.0));
  EXPECT_FALSE(valid_position(90.04, 0.0));
  EXPECT_FALSE(valid_position(0.0, -180.04));
  EXPECT_FALSE(valid_position(NAN, 0.0));
  EXPECT_FALSE(valid_position(0.0, INFINITY));
  // Rounds to the nearest tenth, for example 55.7558 to 55.8.
  EXPECT_EQ(reduce_to_tenth(55.7558), 55.8);
  EXPECT_EQ(reduce_to_tenth(37.6173), 37.6);
  EXPECT_EQ(reduce_to_tenth(-0.25), -0.3);  // halves away from zero
  EXPECT_EQ(reduce_to_tenth(0.25), 0.3);
}

TEST(PlatformLocation, IpReplies) {
  const RoomLocation moscow{55.8, 37.6, "timezone_reference"};
  const RoomLocation tokyo{35.7, 139.7, "timezone_reference"};
  const RoomLocation found{55.8, 37.6, "network_approximation"};
  EXPECT_EQ(network_location_from_reply(MOSCOW_REPLY, moscow), found);
  EXPECT_EQ(network_location_from_reply(MOSCOW_REPLY, std::nullopt), found);
  // 102.1° of longitude from the zone's point: not believed.
  EXPECT_FALSE(network_location_from_reply(MOSCOW_REPLY, tokyo));
  // Around the date line the distance wraps.
  EXPECT_TRUE(network_location_from_reply(R"({"success":true,"latitude":-36.9,"longitude":-179.5})",
                                          RoomLocation{-36.9, 174.8, "timezone_reference"}));
  // An integer JSON number is accepted, and a latitude of exactly 90 counts as valid.
  EXPECT_EQ(network_location_from_reply(R"({"success":true,"latitude":90,"longitude":-12})", std::nullopt),
            (RoomLocation{90.0, -12.0, "network_approximation"}));
  // Refused in order: success false, success missing, success as a string, latitude out of range,
  // latitude as a string, longitude missing, a duplicate key, an array, truncated JSON and an
  // empty reply.
  for (const char* bad : {
           R"({"success":false,"latitude":55.7558,"longitude":37.6173})",
           R"({"latitude":55.7558,"longitude":37.6173})",
           R"({"success":"true","latitude":55.7558,"longitude":37.6173})",
           R"({"success":true,"latitude":90.04,"longitude":37.6173})",
           R"({"success":true,"latitude":"55.7","longitude":37.6173})",
           R"({"success":true,"latitude":55.7558})",
           R"({"success":true,"latitude":55.7558,"longitude":37.6173,"latitude":1})",
           R"([55.7558,37.6173])",
           R"({"success":true,"latitude":55.7558,"longitude":37.6173)",
           "",
       })
    EXPECT_FALSE(network_location_from_reply(bad, std::nullopt)) << bad;
  // The size limit applies to the whole reply, trailing spaces included, and a reply of exactly
  // the limit still passes.
  std::string padded = MOSCOW_REPLY + std::string(IP_LOCATION_REPLY_LIMIT + 1 - MOSCOW_REPLY.size(), ' ');
  EXPECT_FALSE(network_location_from_reply(padded, std::nullopt));
  padded.pop_back();
  EXPECT_TRUE(network_location_from_reply(padded, std::nullopt));
}

TEST(PlatformLocation, FetchGoodReplyFromALocalServer) {
  LoopbackServer server(http_reply("200 OK", MOSCOW_REPLY));
  // Only the body comes back; the status line and headers are removed.
  auto body = fetch_ip_location(local(server));
  ASSERT_TRUE(body);
  EXPECT_EQ(*body, MOSCOW_REPLY);
  const std::string request = server.request();
  // The request asks for just the three fields and sends a fixed User-Agent header.
  EXPECT_TRUE(request.starts_with("GET /?fields=success,latitude,longitude HTTP/1.1\r\n")) << request;
  EXPECT_NE(request.find("\r\nUser-Agent: Pelmark/room-light\r\n"), std::string::npos) << request;
}

TEST(PlatformLocation, FetchRefusals) {
  struct Case {
    const char* name;
    std::string reply;
    bool silent;
  };
  const std::string big(IP_LOCATION_REPLY_LIMIT + 1, ' ');
  for (const auto& c : {
           Case{"over 16 KB with a length", http_reply("200 OK", big), false},
           Case{"over 16 KB without a length", http_reply("200 OK", big + big, false), false},
           Case{"status 403", http_reply("403 Forbidden", MOSCOW_REPLY), false},
           Case{"status 500", http_reply("500 Internal Server Error", MOSCOW_REPLY), false},
           Case{"redirect", "HTTP/1.1 302 Found\r\nLocation: http://127.0.0.1:1/\r\nContent-Length: 0\r\n\r\n", false},
           Case{"not HTTP", "hello\r\n\r\n", false},
           Case{"time-out", "", true},
       }) {
    LoopbackServer server(c.reply, c.silent);
    EXPECT_FALSE(fetch_ip_location(local(server))) << c.name;
  }
  // Exactly 16 KB is still a reply.
  LoopbackServer exact(http_reply("200 OK", std::string(IP_LOCATION_REPLY_LIMIT, ' ')));
  auto body = fetch_ip_location(local(exact));
  ASSERT_TRUE(body);
  EXPECT_EQ(body->size(), IP_LOCATION_REPLY_LIMIT);
}

TEST(PlatformLocation, PlainHttpOnlyOnLoopback) {
  // Refused before any connection is tried.
  for (const char* address : {"http://203.0.113.7", "http://example.com", "ftp://127.0.0.1", "not a url", ""})
    EXPECT_FALSE(fetch_ip_location(IpLocationService{address, std::chrono::milliseconds(300)})) << address;
  // The default service uses HTTPS, so the loopback rule does not affect it.
  EXPECT_TRUE(IpLocationService{}.address.starts_with("https://"));
}

TEST(PlatformLocation, LookupThroughTheLocalServer) {
  LoopbackServer server(http_reply("200 OK", MOSCOW_REPLY));
  // Not enabled, or network location refused: nothing is asked.
  EXPECT_FALSE(lookup_location(false, true, std::nullopt, local(server)));
  EXPECT_FALSE(lookup_location(true, false, std::nullopt, local(server)));
  EXPECT_EQ(server.request(), "");
  // The test machine has no location service, so the network answers.
  auto found = lookup_location(true, true, RoomLocation{55.8, 37.6, "timezone_reference"}, local(server));
  ASSERT_TRUE(found);
  // The reply is within range of the given reference point, so its rounded position is returned
  // with the network source.
  EXPECT_EQ(*found, (RoomLocation{55.8, 37.6, "network_approximation"}));
}

TEST(PlatformPrivacy, PageAddressAndLauncher) {
  using pel::data::Language;
  EXPECT_EQ(pel::data::privacy_page_address(Language::Ru), "https://pelmark.games/privacy.html");
  EXPECT_EQ(pel::data::privacy_page_address(Language::En), "https://pelmark.games/en/privacy.html");
  EXPECT_EQ(pel::data::privacy_page_address(Language::Zh), "https://pelmark.games/zh/privacy.html");
  // Success means the program was started; the child's exit status of 3 does not matter.
  EXPECT_TRUE(start_detached({"true"}));
  EXPECT_TRUE(start_detached({"sh", "-c", "exit 3"}));
  // A program that cannot be found and an empty argument list both fail.
  EXPECT_FALSE(start_detached({"/nonexistent/pelmark-launcher", "x"}));
  EXPECT_FALSE(start_detached({}));
  EXPECT_EQ(PRIVACY_PAGE_FAILED, "Не удалось открыть браузер");
}

TEST(PlatformLocation, DeviceLocationWithoutAServiceIsNothing) {
  // A system bus that cannot be reached: the location service answers nothing.
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/pelmark-bus", 1);
  EXPECT_FALSE(device_location());
  unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}
