// Pelmark: entry point.
#include <csignal>

#include "base/fatal.hpp"
#include "base/log.hpp"

int main() {
  // A write to a peer that went away must be an error, not the end.
  std::signal(SIGPIPE, SIG_IGN);
  return pel::base::run_or_die([] {
    pel::base::init_logging();
    pel::base::logger("pelmark")->info("Шина команд: протокол {}", "BUS/1");
    return 0;
  });
}
