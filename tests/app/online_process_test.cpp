// Two copies of the program, host and guest, meet in the online lobby
// through a pelmark-relay the test starts on loopback: the host makes a
// room, the guest types its code, both press ready and play the gate's
// match, the server fixing the ticks and checking the digests.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "child_process.hpp"
#include "link/relay_process.hpp"
#include "scratch_folder.hpp"

namespace pel::app {
namespace {

using namespace std::chrono_literals;
using pel::testing::GateProcess;

TEST(TwoPlayers, OnlineMatchFromTheLobbyThroughTheRelay) {
  pel::testing::RelayProcess relay;
  pel::testing::ScratchFolder dir;
  const std::vector<std::string> env{"PEL_ONLINE_SERVER=" + relay.address(), "PEL_ONLINE_TEST_CA=" + relay.ca_file()};

  GateProcess host(dir.path(), "online-host", env);
  // The guest types the code the server gave the host.
  static const std::regex ROOM("NET_TRACE ROOM code=([0-9]{6}) assigned_side=0");
  ASSERT_TRUE(host.wait_for("NET_TRACE ROOM code=", 120s)) << host.out();
  std::smatch room;
  const std::string host_so_far = host.out();
  ASSERT_TRUE(std::regex_search(host_so_far, room, ROOM)) << host_so_far;
  std::vector<std::string> guest_env = env;
  guest_env.push_back("PEL_ONLINE_JOIN_CODE=" + room[1].str());
  GateProcess guest(dir.path(), "online-guest", guest_env);

  EXPECT_EQ(host.finish(300s), 0) << host.out();
  EXPECT_EQ(guest.finish(300s), 0) << guest.out();
  const std::string host_log = host.out();
  const std::string guest_log = guest.out();
  EXPECT_NE(guest_log.find("NET_TRACE ROOM code=" + room[1].str() + " assigned_side=1"), std::string::npos)
      << guest_log;

  // One seed on both sides.
  static const std::regex START("LOCAL_START side=([01]) session=([0-9]+) seed=([0-9]+)");
  std::smatch start;
  ASSERT_TRUE(std::regex_search(host_log, start, START)) << host_log;
  EXPECT_EQ(start[1], "0");
  const std::string seed = start[3];
  ASSERT_TRUE(std::regex_search(guest_log, start, START)) << guest_log;
  EXPECT_EQ(start[1], "1");
  EXPECT_EQ(start[3], seed);

  // The same digest at every tick both checked, and no divergence reported;
  // as many checks as the machine's pace allows before the host leaves at a
  // time of the wall clock, one at least (see the nearby match's test).
  pel::testing::expect_one_digest(host_log, guest_log, 1);
  EXPECT_EQ(host_log.find("RELAY_DESYNC"), std::string::npos);
  EXPECT_EQ(guest_log.find("RELAY_DESYNC"), std::string::npos);
  // Both players' orders came back in the server's frames.
  static const std::regex CONFIRMED("confirmed_orders: [1-9]");
  EXPECT_TRUE(std::regex_search(host_log, CONFIRMED)) << host_log;
  EXPECT_TRUE(std::regex_search(guest_log, CONFIRMED)) << guest_log;
  // The host left at the end of its scenario; the guest was told so, by the
  // host's farewell or by the server, whichever came first.
  static const std::regex LEFT("Онлайн-матч: (Друг вышел из комнаты|Связь с соперником прервалась)");
  EXPECT_TRUE(std::regex_search(guest_log, LEFT)) << guest_log;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "online-guest" / "09_final.png"));
}

}  // namespace
}  // namespace pel::app
