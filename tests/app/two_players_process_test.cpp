// Two copies of the program, host and guest, meet in the nearby-play lobby
// over the test link on a loopback address and play a match that their gate
// scripts drive through the command queue, as a player's presses would. Both
// net traces must carry the same digest at every check.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "app_fixture.hpp"
#include "child_process.hpp"
#include "link/loopback.hpp"

namespace pel::app {
namespace {

using namespace std::chrono_literals;

using pel::testing::GateProcess;

TEST(TwoPlayers, LocalMatchFromTheLobbyKeepsOneDigest) {
  testing::ScratchFolder dir;
  // The host listens on a port the system picks; the guest joins once the
  // host waits for it, at the port its waiting line names.
  GateProcess host(dir.path(), "local-host",
                   {"PEL_ONLINE_BODY=1", "PEL_LOCAL_TEST=" + pel::testing::own_loopback() + ":0"});
  ASSERT_TRUE(host.wait_for("ждёт второго игрока", 120s)) << host.out();
  const std::string address = pel::testing::hosted_address(host.out());
  GateProcess guest(dir.path(), "local-guest", {"PEL_ONLINE_BODY=1", "PEL_LOCAL_TEST=" + address});

  // The pair keeps to the host's script clock, which a machine at load 60
  // runs at a tenth of the wall clock or more: some 35 s of it.
  EXPECT_EQ(host.finish(600s), 0) << host.out();
  EXPECT_EQ(guest.finish(600s), 0) << guest.out();
  const std::string host_log = host.out();
  const std::string guest_log = guest.out();

  // One session and one seed on both sides.
  std::smatch start;
  static const std::regex LOCAL_START("LOCAL_START side=([01]) session=([0-9]+) seed=([0-9]+)");
  ASSERT_TRUE(std::regex_search(host_log, start, LOCAL_START)) << host_log << "\n--- guest\n" << guest_log;
  EXPECT_EQ(start[1], "0");
  const std::string session = start[2], seed = start[3];
  ASSERT_TRUE(std::regex_search(guest_log, start, LOCAL_START)) << guest_log;
  EXPECT_EQ(start[1], "1");
  EXPECT_EQ(start[2], session);
  EXPECT_EQ(start[3], seed);

  // The same digest at every tick both checked; the match ran for a while.
  // The host leaves at a time of its script's clock, which its match keeps
  // to: some twenty seconds of match, ten checks, at any load; five is
  // still ten seconds of lockstep.
  pel::testing::expect_one_digest(host_log, guest_log, 5);
  // The guest's orders reached the host's frames.
  EXPECT_NE(host_log.find("RECV_UI packet=Order"), std::string::npos);
  // The host left at the end of its scenario; the guest was told so.
  EXPECT_NE(guest_log.find("Локальный матч: Друг вышел из комнаты. Можно создать новую."), std::string::npos)
      << guest_log;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "local-guest" / "09_final.png"));
}

}  // namespace
}  // namespace pel::app
