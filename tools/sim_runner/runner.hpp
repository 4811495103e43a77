#pragma once
// The headless match runner behind `pelmark-sim`: one match from a seed and
// an order script, its digest every 60 ticks and its result, as text lines
// that scripts compare. Tests and benchmarks share its pieces.
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sim/order.hpp"
#include "sim/sim.hpp"

namespace pel::sim_runner {

// A bad command line or orders file: the message for stderr, exit code 2.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One order of the script, for the tick it is applied before.
struct ScriptedOrder {
  std::uint64_t tick = 0;
  std::uint8_t side = 0;
  sim::Order order;
};

struct Options {
  std::uint64_t seed = 1;
  std::optional<sim::Difficulty> ai = sim::Difficulty::Hard;  // none: the computer side is off
  std::optional<std::uint8_t> level;  // campaign level 1..10, with its own difficulty
  std::optional<std::string> orders_file;
  std::uint64_t ticks = 18000;  // play ticks after the countdown
  bool fingerprint = false;
};

// Reads the arguments after the program name; throws UsageError.
Options parse_args(const std::vector<std::string_view>& args);

extern const char* const USAGE;

// A JSON array of {"tick": T, "side": S, "order": <order>}, in tick order
// (orders of one tick keep their file order); throws UsageError.
std::vector<ScriptedOrder> parse_orders(std::string_view text);
std::vector<ScriptedOrder> read_orders_file(const std::string& path);

// The match the options describe, before its first tick.
sim::Sim start_match(const Options& options);

// Steps `sim` until the result or `play_ticks` ticks after the countdown,
// applying each scripted order just before the step from its tick (or the
// first step after it, for a tick already past). `each_tick` runs after every
// step and may take a view; the events no view took are dropped.
void run_match(sim::Sim& sim, const std::vector<ScriptedOrder>& orders, std::uint64_t play_ticks,
               const std::function<void(sim::Sim&)>& each_tick);

// "tick=120 digest=0123456789abcdef"
std::string digest_line(const sim::Sim& sim);
// result winner=<0|1|2|none> reason="<text>" ticks=<n> lives=<a>/<b> coins=<x>/<y>
std::string result_line(const sim::Sim& sim);

// The whole program after argument parsing: every output line in order.
void run(const Options& options, const std::function<void(const std::string&)>& line);

// A match with most slots built and both sides sending squads, for the
// benchmark and the runner's tests: the match, and a squad from each side
// every `pace` ticks for the next `play_ticks` ticks from where `sim` stands.
sim::Sim busy_match(std::uint64_t seed);
std::vector<ScriptedOrder> busy_orders(const sim::Sim& sim, std::uint64_t play_ticks, std::uint64_t pace = 30);

}  // namespace pel::sim_runner
