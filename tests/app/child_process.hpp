#pragma once
// The whole game as a child process, for tests that wait for what they
// check instead of a fixed window: a busy CI machine may draw four frames a
// second. Its output goes to a file, never a pipe, so that a test watching
// one of two copies cannot stall the other on a full pipe.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace pel::testing {

class GameProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `exe` in `dir` with the environment plus `env` ("NAME=value"),
  // its output into `log`; the inherited variables named in `unset` left out.
  GameProcess(const std::string& exe, const std::filesystem::path& dir, const std::vector<std::string>& env,
              std::filesystem::path log, const std::vector<std::string>& unset = {})
      : log_(std::move(log)) {
    // Ours replace inherited ones of the same name (the first one counts).
    auto name_of = [](std::string_view e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> entries(env.begin(), env.end());
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const std::string& own : env) replaced |= name_of(own) == name_of(*e);
      for (const std::string& name : unset) replaced |= name == name_of(*e);
      if (!replaced) entries.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string folder = dir.string();
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};
    int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork of a threaded process.
      ::dup2(out, 1);
      ::dup2(out, 2);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out);
  }
  ~GameProcess() {
    if (pid_ > 0 && !status_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  bool started() const { return pid_ > 0; }
  // The output so far.
  std::string out() const {
    std::ifstream in(log_);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }

  // Whether the output came to hold `text` within `bound`; gives up early
  // once the process has ended.
  bool wait_for(std::string_view text, std::chrono::seconds bound) {
    const auto until = Clock::now() + bound;
    while (Clock::now() < until) {
      if (out().find(text) != std::string::npos) return true;
      if (reap()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return out().find(text) != std::string::npos;
  }

  // False once the process has ended.
  bool running() { return pid_ > 0 && !reap(); }
  pid_t pid() const { return pid_; }

  void signal(int sig) {
    if (pid_ > 0 && !status_) ::kill(pid_, sig);
  }

  // Waits for the process, at most `bound` (then it is killed); its exit
  // status, or -1 when a signal ended it or it never started.
  int finish(std::chrono::seconds bound) {
    if (pid_ <= 0) return -1;
    const auto until = Clock::now() + bound;
    while (!reap() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!status_) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      ::waitpid(pid_, &status, 0);
      status_ = -1;
    }
    return *status_;
  }

 private:
  // True once the process has ended (its status is then kept).
  bool reap() {
    if (status_) return true;
    int status = 0;
    if (pid_ <= 0 || ::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return true;
  }

  std::filesystem::path log_;
  pid_t pid_ = -1;
  std::optional<int> status_;
};

// Holds the main thread of a process (its thread id is the process id) for
// `span` while its other threads run on, as a long hang of that thread
// alone would: a helper process stops it with ptrace and lets it go on
// after the span. The helper, not the test, traces it, so the test's own
// waits on the process see nothing of the stop.
class MainThreadHold {
 public:
  MainThreadHold(pid_t pid, std::chrono::milliseconds span) {
    int ready[2];
    if (::pipe(ready) != 0) return;
    helper_ = ::fork();
    if (helper_ == 0) {
      // Only calls that are safe after a fork of a threaded process.
      ::close(ready[0]);
      char held = 0;
      if (::ptrace(PTRACE_SEIZE, pid, nullptr, nullptr) == 0 && ::ptrace(PTRACE_INTERRUPT, pid, nullptr, nullptr) == 0) {
        int status = 0;
        held = ::waitpid(pid, &status, __WALL) == pid ? 1 : 0;
      }
      (void)::write(ready[1], &held, 1);
      if (held) {
        const timespec pause{static_cast<time_t>(span.count() / 1000), static_cast<long>(span.count() % 1000) * 1000000};
        ::nanosleep(&pause, nullptr);
        ::ptrace(PTRACE_DETACH, pid, nullptr, nullptr);
      }
      ::_exit(held ? 0 : 1);
    }
    ::close(ready[1]);
    char held = 0;
    if (helper_ > 0 && ::read(ready[0], &held, 1) == 1) held_ = held != 0;
    ::close(ready[0]);
  }
  ~MainThreadHold() { release_wait(); }
  MainThreadHold(const MainThreadHold&) = delete;
  MainThreadHold& operator=(const MainThreadHold&) = delete;

  bool held() const { return held_; }
  // Waits until the thread runs again.
  void release_wait() {
    if (helper_ > 0) ::waitpid(helper_, nullptr, 0);
    helper_ = -1;
  }

 private:
  pid_t helper_ = -1;
  bool held_ = false;
};

// The folder of a gate script's run, made.
inline std::filesystem::path gate_folder(const std::filesystem::path& dir, const std::string& script) {
  std::filesystem::create_directories(dir / script);
  return dir / script;
}

// A copy of the game running the gate script `script` under the offscreen
// driver, with its settings and pictures in "{dir}/{script}", its output in
// "{dir}/{script}.log" and the net trace on; `env` adds "NAME=value" words.
class GateProcess : public GameProcess {
 public:
  GateProcess(const std::filesystem::path& dir, const std::string& script, std::vector<std::string> env)
      : GameProcess(PELMARK_EXE, gate_folder(dir, script), with_gate_env(dir / script, script, std::move(env)),
                    dir / (script + ".log")) {}

 private:
  static std::vector<std::string> with_gate_env(const std::filesystem::path& folder, const std::string& script,
                                                std::vector<std::string> env) {
    for (std::string e : {"SDL_VIDEODRIVER=offscreen", "SDL_AUDIODRIVER=dummy", "LP_NUM_THREADS=2", "PEL_LOG=info",
                          "PEL_NET_TRACE=1"}) {
      env.push_back(std::move(e));
    }
    env.push_back("PEL_BUSTEST=" + script);
    env.push_back("PEL_SETTINGS_DIR=" + folder.string());
    env.push_back("PEL_GATE_DIR=" + folder.string());
    return env;
  }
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

// Two players' net traces checked the same digest at every tick both traced,
// at least `at_least` ticks of them; and both traced every check up to the
// last tick the one behind reached, so none was skipped on either side.
inline void expect_one_digest(const std::string& host_log, const std::string& guest_log, int at_least) {
  const std::map<std::uint64_t, std::string> ours = traced_digests(host_log), theirs = traced_digests(guest_log);
  int common = 0;
  for (const auto& [tick, digest] : theirs) {
    auto found = ours.find(tick);
    if (found == ours.end()) continue;
    EXPECT_EQ(found->second, digest) << "tick " << tick;
    ++common;
  }
  EXPECT_GE(common, at_least);
  if (ours.empty() || theirs.empty()) return;
  const std::uint64_t first = std::max(ours.begin()->first, theirs.begin()->first);
  const std::uint64_t last = std::min(ours.rbegin()->first, theirs.rbegin()->first);
  for (const auto& [tick, digest] : theirs) {
    if (tick >= first && tick <= last) {
      EXPECT_TRUE(ours.contains(tick)) << "the host skipped tick " << tick;
    }
  }
  for (const auto& [tick, digest] : ours) {
    if (tick >= first && tick <= last) {
      EXPECT_TRUE(theirs.contains(tick)) << "the guest skipped tick " << tick;
    }
  }
}

}  // namespace pel::testing
