#pragma once
// The whole game as a child process, its log read as it comes, for tests
// that wait for what they check instead of a fixed window: a busy CI
// machine may draw four frames a second.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace pel::app::testing {

class GameProcess {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts `exe` in `dir` with the environment plus `env` ("NAME=value").
  GameProcess(const std::string& exe, const std::filesystem::path& dir, const std::vector<std::string>& env) {
    // Ours replace inherited ones of the same name (the first one counts).
    auto name_of = [](std::string_view e) { return e.substr(0, e.find('=')); };
    std::vector<std::string> entries(env.begin(), env.end());
    for (char** e = environ; *e; ++e) {
      bool replaced = false;
      for (const std::string& own : env) replaced |= name_of(own) == name_of(*e);
      if (!replaced) entries.emplace_back(*e);
    }
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string folder = dir.string();
    std::vector<char*> argv{const_cast<char*>(exe.c_str()), nullptr};
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      // Only calls that are safe after a fork of a threaded process.
      ::dup2(fds[1], 1);
      ::dup2(fds[1], 2);
      if (::chdir(folder.c_str()) != 0) ::_exit(127);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(fds[1]);
    out_fd_ = fds[0];
    if (pid_ < 0) {
      ::close(out_fd_);
      out_fd_ = -1;
    }
  }
  ~GameProcess() {
    if (pid_ > 0 && status_ < -1) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
  }
  GameProcess(const GameProcess&) = delete;
  GameProcess& operator=(const GameProcess&) = delete;

  bool started() const { return pid_ > 0; }
  const std::string& out() const { return out_; }

  // Reads until `text` is in the output or the output ends, at most `bound`.
  bool wait_for(std::string_view text, std::chrono::seconds bound) {
    const auto until = Clock::now() + bound;
    while (out_.find(text) == std::string::npos) {
      if (!read_some(until)) return out_.find(text) != std::string::npos;
    }
    return true;
  }

  void signal(int sig) {
    if (pid_ > 0) ::kill(pid_, sig);
  }

  // Reads to the end and waits for the process, at most `bound` (then it is
  // killed); its exit status, or -1 when a signal ended it.
  int finish(std::chrono::seconds bound) {
    const auto until = Clock::now() + bound;
    while (read_some(until)) {
    }
    if (Clock::now() >= until) ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

 private:
  // False at the end of the output or the deadline.
  bool read_some(Clock::time_point until) {
    if (out_fd_ < 0) return false;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
    if (left <= 0) return false;
    pollfd p{out_fd_, POLLIN, 0};
    int ready = ::poll(&p, 1, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0) return errno == EINTR;
    if (ready == 0) return true;
    char buf[4096];
    ssize_t n = ::read(out_fd_, buf, sizeof buf);
    if (n > 0) {
      out_.append(buf, static_cast<std::size_t>(n));
      return true;
    }
    if (n < 0 && errno == EINTR) return true;
    ::close(out_fd_);
    out_fd_ = -1;
    return false;
  }

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int status_ = -2;
  std::string out_;
};

}  // namespace pel::app::testing
