/*
 * Stops the program: fatal throws for a catcher to handle; die logs the message, then exits.
 */
#include "base/fatal.hpp"

#include <cstdio>
#include <cstdlib>

#include "base/log.hpp"

namespace pel::base {

void fatal(std::string message) { throw FatalError(std::move(message)); }

void die(const std::string& message) {
  logger("pelmark")->critical("{}", message);
  spdlog::shutdown();
  std::fprintf(stderr, "%s\n", message.c_str());
  std::fflush(stderr);
  // _Exit skips destructors and atexit handlers, hence the explicit flushes above.
  std::_Exit(101);
}

}  // namespace pel::base
