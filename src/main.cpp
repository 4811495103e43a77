// Pelmark: entry point. Prepares the process (logging, the settings folder,
// the command line), then hands over to the window loop.
#include <stdlib.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "app/settings.hpp"
#include "app/window.hpp"
#include "app/env_text.hpp"
#include "base/detached_threads.hpp"
#include "base/env.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"

int main(int argc, char** argv) {
  // A write to a peer that went away must be an error, not the end.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return pel::base::run_or_die([&] {
    pel::base::init_logging();
    auto log = pel::base::logger("pelmark");
    if (log->should_log(spdlog::level::info)) log->info("Шина команд: протокол {}", "BUS/1");
    pel::app::init_settings_dir();
    std::optional<std::string> shot = pel::app::parse_shot_path(args);
    // A capture from the command line shows a match unless told otherwise.
    if (shot && !pel::app::env_text("PEL_MATCH")) ::setenv("PEL_MATCH", "1", 1);
    int status = 1;
    try {
      status = pel::app::run_client(std::move(shot));
    } catch (const pel::base::FatalError&) {
      throw;
    } catch (const std::exception& e) {
      log->error("{}", e.what());
    }
    // Threads let go while the game ran (links) end before the statics do.
    return pel::base::end_process(status);
  });
}
