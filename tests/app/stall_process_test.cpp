// A player whose program stops (SIGSTOP, as a stalled machine or a debugger
// would) and runs again later plays on: two copies of the game meet through
// pelmark-relay on loopback, or over the nearby test link, the guest is
// stopped and continued mid-match, and both keep checking the same digests.
//
// The online five-second stop, and a guest stopped past the server's drop
// while the host quits, run everywhere; one online match with stops of 5, 15
// and 40 s, which waits that long in real time, the other ends of a guest
// stopped past its drop, and the local link's five-second stop run when
// PEL_LONG_TESTS is set.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "base/env.hpp"
#include "child_process.hpp"
#include "link/loopback.hpp"
#include "link/relay_process.hpp"
#include "scratch_folder.hpp"

namespace pel::app {
namespace {

using namespace std::chrono_literals;
using pel::testing::GateProcess;

// How long a step of the run may take on a machine at load 60.
constexpr auto STEP_BOUND = 240s;
// Match time each player plays after a stop before the next one: ten seconds.
constexpr std::uint64_t TICKS_AFTER_STOP = 300;
// The net trace's line of a networked match that ended with a failure.
constexpr const char* MATCH_FAILED = "NET_TRACE ERROR ";

// The newest tick of a "SIM tick=" line, 0 before the first.
std::uint64_t last_traced_tick(const std::string& log) {
  static constexpr std::string_view MARK = "NET_TRACE SIM tick=";
  const auto at = log.rfind(MARK);
  if (at == std::string::npos) return 0;
  return std::strtoull(log.c_str() + at + MARK.size(), nullptr, 10);
}

// Waits until the player's trace reaches `tick`; false when it ends, fails
// its match or takes longer than STEP_BOUND.
bool reaches(GateProcess& player, std::uint64_t tick) {
  const auto until = std::chrono::steady_clock::now() + STEP_BOUND;
  while (std::chrono::steady_clock::now() < until) {
    const std::string log = player.out();
    if (last_traced_tick(log) >= tick) return true;
    if (log.find(MATCH_FAILED) != std::string::npos) return false;
    if (!player.running()) return false;
    std::this_thread::sleep_for(1s);
  }
  return false;
}

// The guest stopped for each of `stops` in turn, ten seconds of match
// between them; both players play on with one digest.
void stop_and_play_on(GateProcess& host, GateProcess& guest, const std::vector<std::chrono::seconds>& stops) {
  ASSERT_TRUE(reaches(guest, 120)) << guest.out();
  for (const auto stop : stops) {
    const std::uint64_t before = last_traced_tick(host.out());
    guest.signal(SIGSTOP);
    std::this_thread::sleep_for(stop);
    guest.signal(SIGCONT);
    ASSERT_TRUE(reaches(guest, before + TICKS_AFTER_STOP) && reaches(host, before + TICKS_AFTER_STOP))
        << "after " << stop.count() << " s\n--- host\n" << host.out() << "\n--- guest\n" << guest.out();
    // The measurement, for whoever runs the test by hand.
    const auto ours = pel::testing::traced_digests(host.out()), theirs = pel::testing::traced_digests(guest.out());
    for (const auto& [tick, digest] : theirs) {
      if (tick < before + TICKS_AFTER_STOP || !ours.contains(tick)) continue;
      std::printf("stopped %lld s at tick %llu: tick %llu digest host %s guest %s\n",
                  static_cast<long long>(stop.count()), static_cast<unsigned long long>(before),
                  static_cast<unsigned long long>(tick), ours.at(tick).c_str(), digest.c_str());
      break;
    }
  }
  const std::string host_log = host.out(), guest_log = guest.out();
  EXPECT_EQ(host_log.find(MATCH_FAILED), std::string::npos) << host_log;
  EXPECT_EQ(guest_log.find(MATCH_FAILED), std::string::npos) << guest_log;
  EXPECT_EQ(host_log.find("RELAY_DESYNC"), std::string::npos);
  pel::testing::expect_one_digest(host_log, guest_log, static_cast<int>(1 + 5 * stops.size()));
}

// The long diagnostic match: it neither pauses nor leaves while the test runs.
const std::vector<std::string> LONG_MATCH{"PEL_ONLINE_DIAG=1", "PEL_ONLINE_DIAG_SECONDS=900"};

void online_stops(const std::vector<std::chrono::seconds>& stops) {
  // The server's own grace time: a stop of 40 s resumes within it.
  pel::testing::RelayProcess relay({"--grace", "30"});
  pel::testing::ScratchFolder dir;
  std::vector<std::string> env{"PEL_ONLINE_SERVER=" + relay.address(), "PEL_ONLINE_TEST_CA=" + relay.ca_file()};
  env.insert(env.end(), LONG_MATCH.begin(), LONG_MATCH.end());
  GateProcess host(dir.path(), "online-host", env);
  ASSERT_TRUE(host.wait_for("NET_TRACE ROOM code=", STEP_BOUND)) << host.out();
  static const std::regex ROOM("NET_TRACE ROOM code=([0-9]{6}) assigned_side=0");
  std::smatch room;
  const std::string host_so_far = host.out();
  ASSERT_TRUE(std::regex_search(host_so_far, room, ROOM)) << host_so_far;
  env.push_back("PEL_ONLINE_JOIN_CODE=" + room[1].str());
  GateProcess guest(dir.path(), "online-guest", env);
  stop_and_play_on(host, guest, stops);
}

bool long_tests() { return base::env("PEL_LONG_TESTS").has_value(); }

TEST(PlayerStall, OnlineGuestStoppedForFiveSecondsPlaysOn) { online_stops({5s}); }

TEST(PlayerStall, OnlineGuestStoppedFor5And15And40SecondsPlaysOn) {
  if (!long_tests()) GTEST_SKIP() << "waits a minute in real time: set PEL_LONG_TESTS";
  online_stops({5s, 15s, 40s});
}

// The guest's main thread hangs for 15 s (its link goes on meanwhile) and
// the host quits 5 s into it, saying goodbye: the guest's link holds the
// goodbye behind the frames its stalled App has not taken, and once the
// thread runs again the guest plays them and is told the opponent left, in
// one of the texts of a leave, instead of a battle frozen for ever.
TEST(PlayerStall, OnlineGuestHeldWhileTheHostQuitsIsTold) {
  pel::testing::RelayProcess relay({"--grace", "30"});
  pel::testing::ScratchFolder dir;
  std::vector<std::string> env{"PEL_ONLINE_SERVER=" + relay.address(), "PEL_ONLINE_TEST_CA=" + relay.ca_file()};
  env.insert(env.end(), LONG_MATCH.begin(), LONG_MATCH.end());
  GateProcess host(dir.path(), "online-host", env);
  ASSERT_TRUE(host.wait_for("NET_TRACE ROOM code=", STEP_BOUND)) << host.out();
  static const std::regex ROOM("NET_TRACE ROOM code=([0-9]{6}) assigned_side=0");
  std::smatch room;
  const std::string host_so_far = host.out();
  ASSERT_TRUE(std::regex_search(host_so_far, room, ROOM)) << host_so_far;
  env.push_back("PEL_ONLINE_JOIN_CODE=" + room[1].str());
  GateProcess guest(dir.path(), "online-guest", env);
  ASSERT_TRUE(reaches(guest, 120)) << guest.out();

  pel::testing::MainThreadHold hold(guest.pid(), 15s);
  if (!hold.held()) GTEST_SKIP() << "this machine lets no process stop another's thread (ptrace)";
  std::this_thread::sleep_for(5s);
  host.signal(SIGTERM);
  EXPECT_EQ(host.finish(STEP_BOUND), 0) << host.out();
  hold.release_wait();
  const auto released = std::chrono::steady_clock::now();

  static const std::regex LEFT("Онлайн-матч: (Друг вышел из комнаты|Связь с соперником прервалась)");
  const auto until = released + STEP_BOUND;
  bool told = false;
  while (!told && std::chrono::steady_clock::now() < until) {
    const std::string log = guest.out();
    told = std::regex_search(log, LEFT);
    if (!told) std::this_thread::sleep_for(200ms);
  }
  ASSERT_TRUE(told) << guest.out();
  std::printf("the guest was told %.1f s after its main thread ran again\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - released).count());
}

// The texts a stopped guest may be shown.
constexpr const char* HOST_LEFT = "Друг вышел из комнаты. Можно создать новую.";
constexpr const char* HOST_LOST = "Связь с соперником прервалась. Можно подключиться заново.";
constexpr const char* RESUME_EXPIRED = "Время восстановления комнаты истекло";

// The guest's whole program is stopped (a laptop's lid closed) for longer
// than its link's limits, and the host quits a few seconds into the stop:
// once continued, the guest reads what waits in its connection (the host's
// Leave, and online the server's goodbye) before it judges the connection,
// and shows the leave's text, not a failed resume or the host's silence.
// Stopped past the server's drop (15 s without a word), the guest resumes
// within its grace and the server hands it what the host sent before it
// left, the goodbye behind; a host killed meanwhile ends as it would for a
// connected player, once its own grace is over; a guest back after its
// grace is told so.
struct StoppedGuest {
  bool online;
  std::chrono::seconds stop;
  std::chrono::seconds quit_into_stop;
  // Killed (no goodbye) instead of quitting.
  bool killed = false;
  // The server's grace for a dropped player, in seconds.
  int grace = 30;
  const char* told = HOST_LEFT;
};

void stopped_while_the_host_quits(const StoppedGuest& c) {
  SCOPED_TRACE(std::string(c.online ? "online" : "local") + ", stopped " + std::to_string(c.stop.count()) +
               " s, the host " + (c.killed ? "killed " : "quits ") + std::to_string(c.quit_into_stop.count()) +
               " s in, a grace of " + std::to_string(c.grace) + " s");
  std::optional<pel::testing::RelayProcess> relay;
  pel::testing::ScratchFolder dir;
  std::vector<std::string> env(LONG_MATCH);
  std::optional<GateProcess> host, guest;
  if (c.online) {
    relay.emplace(std::vector<std::string>{"--grace", std::to_string(c.grace)});
    env.push_back("PEL_ONLINE_SERVER=" + relay->address());
    env.push_back("PEL_ONLINE_TEST_CA=" + relay->ca_file());
    host.emplace(dir.path(), "online-host", env);
    ASSERT_TRUE(host->wait_for("NET_TRACE ROOM code=", STEP_BOUND)) << host->out();
    static const std::regex ROOM("NET_TRACE ROOM code=([0-9]{6}) assigned_side=0");
    std::smatch room;
    const std::string host_so_far = host->out();
    ASSERT_TRUE(std::regex_search(host_so_far, room, ROOM)) << host_so_far;
    env.push_back("PEL_ONLINE_JOIN_CODE=" + room[1].str());
    guest.emplace(dir.path(), "online-guest", env);
  } else {
    // The host listens on a port the system picks and names it.
    env.push_back("PEL_LOCAL_TEST=" + pel::testing::own_loopback() + ":0");
    host.emplace(dir.path(), "local-host", env);
    ASSERT_TRUE(host->wait_for("ждёт второго игрока", STEP_BOUND)) << host->out();
    env.back() = "PEL_LOCAL_TEST=" + pel::testing::hosted_address(host->out());
    guest.emplace(dir.path(), "local-guest", env);
  }
  ASSERT_TRUE(reaches(*guest, 120)) << guest->out();

  guest->signal(SIGSTOP);
  const auto stopped = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(c.quit_into_stop);
  host->signal(c.killed ? SIGKILL : SIGTERM);
  const int host_status = host->finish(STEP_BOUND);
  std::this_thread::sleep_until(stopped + c.stop);
  guest->signal(SIGCONT);
  const auto continued = std::chrono::steady_clock::now();
  if (!c.killed) {
    EXPECT_EQ(host_status, 0) << host->out();
  }

  // The first end of a networked match the guest shows, whatever its text.
  static const std::regex ENDED("(Онлайн-матч|Локальный матч): ([^\n]*)");
  std::smatch ended;
  std::string log;
  const auto until = continued + STEP_BOUND;
  while (std::chrono::steady_clock::now() < until) {
    log = guest->out();
    if (std::regex_search(log, ended, ENDED) || !guest->running()) break;
    std::this_thread::sleep_for(200ms);
  }
  log = guest->out();
  ASSERT_TRUE(std::regex_search(log, ended, ENDED)) << log;
  EXPECT_EQ(ended[2].str(), c.told) << "--- guest\n" << log;
  std::printf("the guest was told %.1f s after it continued: %s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - continued).count(), ended[2].str().c_str());
}

TEST(PlayerStall, OnlineGuestStoppedWhileTheHostQuitsIsToldTheHostLeft) {
  stopped_while_the_host_quits({true, 12s, 3s});
}

// Past the server's drop, which the shorter stops never reach.
TEST(PlayerStall, OnlineGuestStoppedPastItsDropWhileTheHostQuitsIsToldTheHostLeft) {
  stopped_while_the_host_quits({true, 25s, 18s});
}

TEST(PlayerStall, OnlineGuestStoppedPastItsDropIsToldHowTheHostEnded) {
  if (!long_tests()) GTEST_SKIP() << "waits two minutes in real time: set PEL_LONG_TESTS";
  for (const StoppedGuest c : {StoppedGuest{true, 25s, 18s, true, 30, HOST_LOST},
                               StoppedGuest{true, 28s, 18s, false, 8, RESUME_EXPIRED}}) {
    stopped_while_the_host_quits(c);
  }
}

TEST(PlayerStall, GuestStoppedWhileTheHostQuitsIsToldTheHostLeftOnEitherLink) {
  if (!long_tests()) GTEST_SKIP() << "waits a minute in real time: set PEL_LONG_TESTS";
  for (const StoppedGuest c : {StoppedGuest{true, 8s, 1s}, StoppedGuest{true, 20s, 5s}, StoppedGuest{false, 12s, 3s},
                               StoppedGuest{false, 20s, 5s}}) {
    stopped_while_the_host_quits(c);
  }
}

// Over the local link the host's own clock fixes the ticks and runs on
// while the guest is stopped, so the guest catches up on its return; on a
// machine too busy for the guest to outrun the host that can take longer
// than the link waits, hence with the long runs.
TEST(PlayerStall, LocalGuestStoppedForFiveSecondsPlaysOn) {
  if (!long_tests()) GTEST_SKIP() << "the guest must outrun the host: set PEL_LONG_TESTS";
  pel::testing::ScratchFolder dir;
  // The host listens on a port the system picks and names it.
  std::vector<std::string> env{"PEL_LOCAL_TEST=" + pel::testing::own_loopback() + ":0"};
  env.insert(env.end(), LONG_MATCH.begin(), LONG_MATCH.end());
  GateProcess host(dir.path(), "local-host", env);
  ASSERT_TRUE(host.wait_for("ждёт второго игрока", STEP_BOUND)) << host.out();
  env.front() = "PEL_LOCAL_TEST=" + pel::testing::hosted_address(host.out());
  GateProcess guest(dir.path(), "local-guest", env);
  stop_and_play_on(host, guest, {5s});
}

}  // namespace
}  // namespace pel::app
