#include "app/platform/privacy_page.hpp"

#include "data/web_addresses.hpp"

#include <spawn.h>
#include <sys/types.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace pel::app::platform {

bool start_detached(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t child = 0;
  // posix_spawnp reports a program that cannot be executed as an error
  // instead of a child that exits with 127.
  if (posix_spawnp(&child, args[0], nullptr, nullptr, args.data(), environ) != 0) return false;
  try {
    std::thread([child] {
      int status = 0;
      while (waitpid(child, &status, 0) == -1 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error&) {
    // No thread for the wait: the child stays a zombie until we exit, which
    // is better than making the player wait for the browser.
  }
  return true;
}

bool open_privacy_page(data::Language language) {
  return start_detached({"xdg-open", data::privacy_page_address(language)});
}

}  // namespace pel::app::platform
