#pragma once
// One copy of the program for a process test: started under the offscreen
// driver with a gate script, its settings and pictures in a folder of its
// own and its output in a file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

namespace pel::testing {

inline std::string read_text_file(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class GameProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // `env` is more "NAME=value" words for the program's environment.
  GameProcess(const std::filesystem::path& dir, const std::string& script, const std::string& env)
      : log_(dir / (script + ".log")) {
    std::filesystem::create_directories(dir / script);
    const std::string folder = (dir / script).string();
    const std::string command = "exec env SDL_VIDEODRIVER=offscreen SDL_AUDIODRIVER=dummy LP_NUM_THREADS=2 "
                                "PEL_LOG=info PEL_NET_TRACE=1 PEL_BUSTEST=" +
                                script + " " + env + " PEL_SETTINGS_DIR='" + folder + "' PEL_GATE_DIR='" + folder +
                                "' '" PELMARK_EXE "' > '" + log_.string() + "' 2>&1";
    pid_ = ::fork();
    if (pid_ == 0) {
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;
  ~GameProcess() {
    if (!status_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }

  std::string log() const { return read_text_file(log_); }

  // Whether the log came to hold `text` within `bound`.
  bool wait_for_log(const std::string& text, std::chrono::seconds bound) const {
    const auto until = Clock::now() + bound;
    while (Clock::now() < until) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return log().find(text) != std::string::npos;
  }

  // The exit status once the program has ended, within `bound`.
  std::optional<int> wait(std::chrono::seconds bound) {
    const auto until = Clock::now() + bound;
    while (!status_ && Clock::now() < until) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return status_;
  }

 private:
  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// The digest of every "SIM tick=" line of a net trace, by tick.
inline std::map<std::uint64_t, std::string> traced_digests(const std::string& log) {
  std::map<std::uint64_t, std::string> out;
  static const std::regex SIM("NET_TRACE SIM tick=([0-9]+) digest=([0-9a-fx]+) ");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), SIM); it != std::sregex_iterator(); ++it) {
    out[std::stoull((*it)[1])] = (*it)[2];
  }
  return out;
}

}  // namespace pel::testing
