// pelmark-sim: one headless match, its digest every 60 ticks and its result.
#include <cstdio>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "runner.hpp"

// run_or_die wraps the whole program; only UsageError is caught here, so any other exception
// leaves the lambda and goes to run_or_die.
int main(int argc, char** argv) {
  return pel::base::run_or_die([&] {
    try {
      std::vector<std::string_view> args(argv + 1, argv + argc);
      pel::sim_runner::Options options = pel::sim_runner::parse_args(args);
      pel::sim_runner::run(options, [](const std::string& line) { std::printf("%s\n", line.c_str()); });
      // printf only fills stdout's buffer, so a failed write can first show up at the flush; a
      // failed flush makes the exit status 1.
      return std::fflush(stdout) == 0 ? 0 : 1;
    } catch (const pel::sim_runner::UsageError& e) {
      // A usage error prints its message and then the usage text to stderr, and the exit status is
      // 2.
      std::fprintf(stderr, "pelmark-sim: %s\n%s\n", e.what(), pel::sim_runner::USAGE);
      return 2;
    }
  });
}
