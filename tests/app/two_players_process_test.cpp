// Two copies of the program, host and guest, meet in the nearby-play lobby
// over the test link on a loopback address and play a match that their gate
// scripts drive through the command queue, as a player's presses would. Both
// net traces must carry the same digest at every check.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "app_fixture.hpp"
#include "link/loopback.hpp"

namespace pel::app {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// One copy of the program, its output in a file.
class Player {
 public:
  Player(const std::filesystem::path& dir, const std::string& script, const std::string& address)
      : log_(dir / (script + ".log")) {
    std::filesystem::create_directories(dir / script);
    const std::string folder = (dir / script).string();
    const std::string command = "exec env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 "
                                "PEL_LOG=info PEL_NET_TRACE=1 PEL_ONLINE_BODY=1 PEL_BUSTEST=" +
                                script + " PEL_LOCAL_TEST=" + address + " PEL_SETTINGS_DIR='" + folder +
                                "' PEL_GATE_DIR='" + folder + "' '" PELMARK_EXE "' > '" + log_.string() + "' 2>&1";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  Player(const Player&) = delete;
  ~Player() {
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string log() const { return read_file(log_); }
  // The exit status once the program has ended, within `bound`.
  std::optional<int> wait(std::chrono::seconds bound) {
    auto until = Clock::now() + bound;
    while (!status_ && Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(100ms);
      }
    }
    return status_;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The digest of every "SIM tick=" line, by tick.
std::map<std::uint64_t, std::string> digests(const std::string& log) {
  std::map<std::uint64_t, std::string> out;
  static const std::regex SIM("NET_TRACE SIM tick=([0-9]+) digest=([0-9a-fx]+) ");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), SIM); it != std::sregex_iterator(); ++it) {
    out[std::stoull((*it)[1])] = (*it)[2];
  }
  return out;
}

TEST(TwoPlayers, LocalMatchFromTheLobbyKeepsOneDigest) {
  testing::ScratchFolder dir;
  const std::string address = pel::testing::own_loopback() + ":" + std::to_string(pel::testing::free_port());

  Player host(dir.path(), "local-host", address);
  // The guest joins once the host waits for it.
  auto until = Clock::now() + 120s;
  while (Clock::now() < until && host.log().find("ждёт второго игрока") == std::string::npos) {
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(host.log().find("ждёт второго игрока"), std::string::npos) << host.log();
  Player guest(dir.path(), "local-guest", address);

  EXPECT_EQ(host.wait(300s), 0) << host.log();
  EXPECT_EQ(guest.wait(300s), 0) << guest.log();
  const std::string host_log = host.log();
  const std::string guest_log = guest.log();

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
  std::map<std::uint64_t, std::string> ours = digests(host_log), theirs = digests(guest_log);
  int common = 0;
  for (const auto& [tick, digest] : theirs) {
    auto found = ours.find(tick);
    if (found == ours.end()) continue;
    EXPECT_EQ(found->second, digest) << "tick " << tick;
    ++common;
  }
  EXPECT_GE(common, 8);
  // The guest's orders reached the host's frames.
  EXPECT_NE(host_log.find("RECV_UI packet=Order"), std::string::npos);
  // The host left at the end of its scenario; the guest was told so.
  EXPECT_NE(guest_log.find("Локальный матч: Друг вышел из комнаты. Можно создать новую."), std::string::npos)
      << guest_log;
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "local-guest" / "09_final.png"));
}

}  // namespace
}  // namespace pel::app
