// pelmark-relay: the game server of online matches. Pairs two players by
// room code, carries their match between them and keeps its ticks.
#include <signal.h>
#include <sys/resource.h>

#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "relay_server.hpp"

namespace {

// The defaults and limits listed here are the ones the parser below enforces.
constexpr const char* USAGE = R"(pelmark-relay: the game server of online Pelmark matches.

Usage: pelmark-relay --cert FILE --key FILE [options]

  --listen ADDRESS:PORT   where to listen, TCP and UDP on the same port
                          (default 0.0.0.0:5611; [::]:5611 for IPv6 and IPv4;
                          port 0 takes a free port, printed at start)
  --cert FILE             the server's certificate chain (PEM)
  --key FILE              its private key (PEM)
  --rooms N               rooms held at most (default 4000); HOST and OPEN
                          beyond it are refused with FULL
  --workers N             event loops (default: one per core)
  --per-address N         open connections from one address, an IPv6 /64
                          counting as one (default 32)
  --rooms-per-address N   rooms one address holds, an IPv6 /64 counting as
                          one: from HOST or OPEN until the room ends, kept
                          for a dropped host included (default: as
                          --per-address); HOST and OPEN beyond it are
                          refused with TOO_MANY_ROOMS
  --connections N         open connections in all (default 2 per room + 1024)
  --grace SECONDS         how long a dropped player may resume (default 30)
  --help                  this text

The log filter is PEL_LOG (for example pelmark::relay=debug,info): rooms and
every refusal with its reason and address at debug; at info, the refusals
counted by reason at most once a minute.
)";

bool parse_count(std::string_view text, std::size_t& out) {
  // The text must be consumed whole: "12x", empty text and values out of range are rejected. For
  // unsigned types, a minus sign is not accepted either.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc{} && end == text.data() + text.size();
}

}  // namespace

int main(int argc, char** argv) {
  return pel::base::run_or_die([&]() -> int {
    pel::relay::RelayConfig config;
    // argv[0] is skipped when it exists. With argc 0, the argument list is empty.
    std::vector<std::string_view> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i) {
      const std::string_view flag = args[i];
      // Help is checked before the flag needs a value, so it ends the program at once with status
      // 0, even if later flags are bad.
      if (flag == "--help" || flag == "-h") {
        std::fputs(USAGE, stdout);
        return 0;
      }
      // Every other flag takes a value. A trailing unknown flag is therefore reported as needing a
      // value, not as unknown.
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "pelmark-relay: %.*s needs a value (see --help)\n", int(flag.size()), flag.data());
        return 2;
      }
      // The value is consumed here, so the loop resumes at the next flag.
      const std::string_view value = args[++i];
      std::size_t n = 0;
      bool ok = true;
      if (flag == "--listen") {
        config.listen = value;
      } else if (flag == "--cert") {
        config.cert_file = value;
      } else if (flag == "--key") {
        config.key_file = value;
      } else if (flag == "--rooms") {
        ok = parse_count(value, config.max_rooms) && config.max_rooms > 0;
      } else if (flag == "--workers") {
        // The upper bound keeps the event-loop count within 255.
        ok = parse_count(value, config.workers) && config.workers > 0 && config.workers <= 255;
      } else if (flag == "--per-address") {
        ok = parse_count(value, config.per_address) && config.per_address > 0;
      } else if (flag == "--rooms-per-address") {
        ok = parse_count(value, config.rooms_per_address) && config.rooms_per_address > 0;
      } else if (flag == "--connections") {
        ok = parse_count(value, config.max_connections) && config.max_connections > 0;
      } else if (flag == "--grace") {
        // Grace must be 1 to 3600 seconds. config.grace is set even for a bad value, but the
        // program then exits with status 2.
        ok = parse_count(value, n) && n > 0 && n <= 3600;
        config.grace = std::chrono::seconds(n);
      } else {
        std::fprintf(stderr, "pelmark-relay: unknown flag %.*s (see --help)\n", int(flag.size()), flag.data());
        return 2;
      }
      if (!ok) {
        std::fprintf(stderr, "pelmark-relay: bad value for %.*s: %.*s\n", int(flag.size()), flag.data(),
                     int(value.size()), value.data());
        return 2;
      }
    }
    if (config.cert_file.empty() || config.key_file.empty()) {
      std::fputs("pelmark-relay: --cert and --key are required (see --help)\n", stderr);
      return 2;
    }

    // Logging starts only after parsing, so usage errors go straight to stderr.
    pel::base::init_logging();
    // Every connection is a descriptor: take all the system allows, and
    // hold no more connections than fit.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
      // The soft limit is raised to the hard one.
      files.rlim_cur = files.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &files);
      // 256 descriptors are kept back for everything that is not a connection. Example: a limit of
      // 1024 gives 768. A limit at or below 256 leaves room for one connection.
      const std::size_t fit = files.rlim_cur > 256 ? files.rlim_cur - 256 : 1;
      if (config.connection_limit() > fit) {
        pel::base::logger("pelmark::relay")
            ->warn("{} open files allowed: at most {} connections", files.rlim_cur, fit);
        // The limit is lowered to what fits, and a warning is logged.
        config.max_connections = fit;
      }
    }
    // A write to a client that went away is an error, not the end; the stop
    // signals are taken by this thread alone, so every loop inherits them
    // blocked.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // This runs before start creates any thread, and new threads inherit this mask.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    // start yields either error text, which ends the program with status 1, or the running server.
    auto started = pel::relay::RelayServer::start(std::move(config));
    if (auto* error = std::get_if<std::string>(&started)) {
      std::fprintf(stderr, "pelmark-relay: %s\n", error->c_str());
      return 1;
    }
    // The server is owned by `started`, which lives until this function returns.
    auto& server = *std::get<std::unique_ptr<pel::relay::RelayServer>>(started);
    // Tests and scripts read the port from this line.
    std::printf("pelmark-relay listening on %s with %zu event loops, at most %zu rooms%s\n",
                server.endpoint().to_string().c_str(), server.worker_count(), server.config().max_rooms,
                server.datagrams_steered() ? "" : " (datagrams handed between loops)");
    // stdout may be block-buffered when it is piped, so the port line is pushed out now for anyone
    // waiting to read it.
    std::fflush(stdout);

    int signal_number = 0;
    // sigwait takes the blocked stop signals here, in order. The server is stopped before main
    // returns 0.
    sigwait(&stop_signals, &signal_number);
    pel::base::logger("pelmark::relay")->info("stopping on signal {}", signal_number);
    server.stop();
    return 0;
  });
}
