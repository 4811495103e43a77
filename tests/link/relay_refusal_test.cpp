// What the relay logs when it turns a client away: every refusal at debug
// with its reason and address, and at info a count per reason at most once
// a summary period, however many come.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "log_capture.hpp"
#include "net.hpp"
#include "refusals.hpp"
#include "relay_process.hpp"

namespace relay = pel::relay;
using namespace std::chrono_literals;
using pel::link::RelayRequestKind;
using pel::testing::LogCapture;
using pel::testing::RelayInProcess;
using relay::Refusal;

namespace {

// Bounds every poll and wait in these tests; it equals RELAY_WAIT, giving a busy machine time
// before a check fails.
constexpr auto WAIT_REFUSED = pel::testing::RELAY_WAIT;
// Every info summary line starts with this prefix, and the counting helpers below pick lines by it
// alone.
constexpr const char* SUMMARY = "refused in the last ";

// Port 0 lets the system choose the port when a client socket is bound to this address, so the
// relay sees the connection come from that address.
relay::Endpoint loopback_from(const char* ip) { return *relay::parse_endpoint(std::string(ip) + ":0"); }

// Polls every 5 ms until the deadline, then asks once more, so a condition that became true right
// at the deadline still counts.
bool wait_until(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + WAIT_REFUSED;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(5ms);
  }
  return done();
}

std::vector<std::string> summaries(const LogCapture& log) {
  std::vector<std::string> out;
  // rfind at position 0 tests for the prefix without searching the rest of the line.
  for (auto& line : log.lines())
    if (line.rfind(SUMMARY, 0) == 0) out.push_back(line);
  return out;
}

// The refusals of one reason the summary lines count, added up.
std::uint64_t summed(const std::vector<std::string>& lines, Refusal why) {
  // Requires ": " or ", " before the reason's word, then captures its count; a line such as
  // "refused in the last 60 s: FULL 3, ..." adds 3 for Full. The separator keeps the word from
  // matching the tail of a longer one.
  const std::regex count("(?:: |, )" + std::string(relay::refusal_word(why)) + " ([0-9]+)");
  std::uint64_t total = 0;
  for (const auto& line : lines)
    for (std::sregex_iterator m(line.begin(), line.end(), count), end; m != end; ++m)
      total += std::stoull((*m)[1].str());
  return total;
}

// `n` TCP connections from `from`, a batch open at a time, each read until
// the server closes it; how many it closed.
std::size_t closed_by_server(const relay::Endpoint& server, const relay::Endpoint& from, std::size_t n) {
  // Up to 200 connections are opened before any is read, so the refusals of a batch are held
  // together, and the batch size bounds the descriptors used.
  constexpr std::size_t BATCH = 200;
  std::size_t closed = 0;
  for (std::size_t done = 0; done < n;) {
    std::vector<int> batch;
    while (batch.size() < BATCH && done + batch.size() < n) {
      int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      // A failed socket, bind or connect ends early with the count so far, which then falls short
      // of the caller's expected n.
      if (fd < 0) return closed;
      if (::bind(fd, reinterpret_cast<const sockaddr*>(&from.address), from.length) != 0 ||
          ::connect(fd, reinterpret_cast<const sockaddr*>(&server.address), server.length) != 0) {
        ::close(fd);
        return closed;
      }
      batch.push_back(fd);
    }
    for (int fd : batch) {
      pollfd p{fd, POLLIN, 0};
      char byte;
      // Only a socket that becomes readable and then reads 0 bytes or an error counts as closed by
      // the server; a timeout or an arriving byte is not counted.
      if (::poll(&p, 1, static_cast<int>(std::chrono::milliseconds(WAIT_REFUSED).count())) == 1 && ::read(fd, &byte, 1) <= 0)
        ++closed;
      ::close(fd);
    }
    done += batch.size();
  }
  return closed;
}

}  // namespace

TEST(RelayRefusals, AddressesAppearAsTheKeysTheLimitsCount) {
  const struct {
    const char* endpoint;
    const char* text;
  } cases[] = {
      {"192.0.2.7:5611", "192.0.2.7"},
      {"[::ffff:192.0.2.7]:5611", "192.0.2.7"},
      {"[2001:db8:1:2:3:4:5:6]:5611", "2001:db8:1:2::/64"},
      {"[2001:db8:1:2:ffff::1]:1", "2001:db8:1:2::/64"},
  };
  // An IPv4-mapped address keys as its IPv4 form, and a plain IPv6 address keys as its /64 prefix
  // whatever its port or low bits, so the limits count such hosts together.
  for (const auto& c : cases)
    EXPECT_EQ(relay::address_text(relay::address_key(*relay::parse_endpoint(c.endpoint))), c.text) << c.endpoint;
}

TEST(RelayRefusals, AtInfoOneSummaryAPeriodCountsEveryRefusal) {
  LogCapture log("pelmark::relay");
  // A made-up time an hour past the clock's epoch, so the test drives the log with chosen times
  // rather than the real clock.
  const auto start = relay::Clock::time_point{} + 1h;
  relay::RefusalLog refusals(60s, start);
  // A quiet minute writes nothing.
  refusals.summarize(start + 61s);
  EXPECT_TRUE(summaries(log).empty());

  // 10,000 refusals of every reason over ten minutes, the log asked after
  // each as the server's sweep does.
  const auto from = relay::address_key(loopback_from("192.0.2.7"));
  auto now = start + 61s;
  // Steps of 60 ms spread the 10,000 refusals over 600 s, and the reasons cycle through every kind
  // in turn.
  for (int i = 0; i < 10'000; ++i, now += 60ms) {
    refusals.note(static_cast<Refusal>(i % relay::REFUSAL_KINDS), from);
    refusals.summarize(now);
  }
  const auto lines = summaries(log);
  // Nine summaries are written inside the loop; the refusals after the last of them wait for
  // summarize_now.
  EXPECT_EQ(lines.size(), 9u) << log.text();
  EXPECT_EQ(log.lines().size(), lines.size()) << "nothing but the summaries at info:\n" << log.text();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].rfind("refused in the last 60 s: FULL ", 0), 0u) << lines[0];

  // What came after the last summary goes out when the server stops.
  refusals.summarize_now(now);
  const auto all = summaries(log);
  EXPECT_EQ(all.size(), 10u);
  std::uint64_t total = 0;
  // Each kind is counted 10,000 / REFUSAL_KINDS times, within one when the kinds do not divide
  // evenly. The exact total across all ten lines shows that no refusal is dropped or counted
  // twice.
  for (std::size_t k = 0; k < relay::REFUSAL_KINDS; ++k) {
    const auto n = summed(all, static_cast<Refusal>(k));
    EXPECT_NEAR(static_cast<double>(n), 10'000.0 / relay::REFUSAL_KINDS, 1.0)
        << relay::refusal_word(static_cast<Refusal>(k));
    total += n;
  }
  EXPECT_EQ(total, 10'000u);
}

TEST(RelayRefusals, EachReasonIsLoggedWithItsAddress) {
  const auto first = loopback_from("127.0.0.1");
  const auto second = loopback_from("127.0.0.2");
  const std::string room_code = "123456";
  struct Case {
    Refusal why;
    const char* from;
    std::function<void(relay::RelayConfig&)> limits;
    // Does what is refused; the reply the refused client got ("" for none).
    std::function<std::string(RelayInProcess&)> refused;
  };
  const Case cases[] = {
      {Refusal::Full, "127.0.0.2", [](relay::RelayConfig& c) { c.max_rooms = 1; },
       [&](RelayInProcess& r) {
         // The host is kept in a local variable so its room stays open while the second address
         // asks.
         auto host = r.enter(RelayRequestKind::Host, "-", false);
         return r.ask_from(second, RelayRequestKind::Host);
       }},
      {Refusal::TooManyRooms, "127.0.0.1", [](relay::RelayConfig& c) { c.rooms_per_address = 1; },
       [&](RelayInProcess& r) {
         auto host = r.enter(RelayRequestKind::Host, "-", false);
         // An Open from an address that already holds a room goes past rooms_per_address of 1.
         return r.ask(RelayRequestKind::Open);
       }},
      {Refusal::RoomNotFound, "127.0.0.1", nullptr,
       [&](RelayInProcess& r) { return r.ask(RelayRequestKind::Join, room_code); }},
      {Refusal::Version, "127.0.0.2", nullptr,
       [&](RelayInProcess& r) {
         auto host = r.enter(RelayRequestKind::Host, "-", false);
         return r.ask_from(second, RelayRequestKind::Join, host->room().code, "0.16.14");
       }},
      {Refusal::TooManyTries, "127.0.0.1", nullptr,
       [&](RelayInProcess& r) {
         // Ten failed joins from one address come first, so the eleventh must be answered with the
         // tries refusal.
         for (int i = 0; i < 10; ++i) r.ask(RelayRequestKind::Join, room_code);
         return r.ask(RelayRequestKind::Join, room_code);
       }},
      {Refusal::Resume, "127.0.0.1", nullptr,
       [&](RelayInProcess& r) { return r.ask(RelayRequestKind::Resume, std::string(64, 'a')); }},
      {Refusal::BadRequest, "127.0.0.1", nullptr,
       [&](RelayInProcess& r) { return r.ask(RelayRequestKind::Join, "12345"); }},
      {Refusal::AddressConnections, "127.0.0.1", [](relay::RelayConfig& c) { c.per_address = 1; },
       [&](RelayInProcess& r) {
         auto held = r.connect(first);
         // The held connection fills per_address, so the second one from the same address must
         // fail. Index 1 is the error string, and the empty reply stands for that failure.
         return std::string(relay::RawClient::connect(r.tls(), r.endpoint(), first).index() == 1 ? "" : "(taken)");
       }},
      {Refusal::Connections, "127.0.0.2", [](relay::RelayConfig& c) { c.max_connections = 1; },
       [&](RelayInProcess& r) {
         auto held = r.connect(first);
         // max_connections counts every address, so once the first address fills it, the refusal
         // is logged against the second.
         return std::string(relay::RawClient::connect(r.tls(), r.endpoint(), second).index() == 1 ? "" : "(taken)");
       }},
  };
  for (const auto& c : cases) {
    const std::string word(relay::refusal_word(c.why));
    SCOPED_TRACE(word);
    // Debug level with the %v pattern, so each captured line holds only the message the test
    // matches.
    LogCapture log("pelmark::relay", "%v", spdlog::level::debug);
    relay::RelayConfig config;
    if (c.limits) c.limits(config);
    RelayInProcess relay(config);
    const std::string reply = c.refused(relay);
    // A refused request hears why; a refused connection is closed unheard.
    EXPECT_EQ(reply, c.why >= Refusal::AddressConnections ? std::string() : "ERROR " + word);
    const std::string line = "refused " + word + " from " + c.from;
    // The log line is waited for rather than checked once, because it may be written after the
    // client has read its reply.
    EXPECT_TRUE(wait_until([&] { return log.has(line + "\n"); })) << line << " in\n" << log.text();
  }
}

TEST(RelayRefusals, AFloodOfRefusalsWritesABoundedNumberOfInfoLines) {
  LogCapture log("pelmark::relay");
  const auto started = std::chrono::steady_clock::now();
  relay::RelayConfig config;
  config.per_address = 1;
  // A one-second period lets several summaries fall within the flood.
  config.refusal_summary = 1s;
  RelayInProcess relay(config);
  const auto from = loopback_from("127.0.0.1");
  auto held = relay.connect(from);
  // 10,000 connections past the address's bound, each closed at once.
  ASSERT_EQ(closed_by_server(relay.endpoint(), from, 10'000), 10'000u);
  // Every one of them is counted at info, in at most one line a period.
  ASSERT_TRUE(wait_until([&] { return summed(summaries(log), Refusal::AddressConnections) >= 10'000; }))
      << log.text();
  const auto lines = summaries(log);
  // Whole periods elapsed since the start, truncated, so 3.4 s gives 3 periods and allows at most
  // 4 lines.
  const auto periods = (std::chrono::steady_clock::now() - started) / config.refusal_summary;
  EXPECT_EQ(summed(lines, Refusal::AddressConnections), 10'000u);
  EXPECT_LE(lines.size(), static_cast<std::size_t>(periods) + 1) << log.text();
  // Equal counts mean that only summaries reach info, never a line for each refused connection.
  EXPECT_EQ(log.lines().size(), lines.size()) << "no line a refusal at info:\n" << log.text();
}
