/*
 * Turns the command line into Options, reads an optional JSON order script, builds the match and
 * steps it, and hands every output line to a callback. run calls these in a fixed order: the
 * orders file is read and parsed before the match exists, so a bad file fails before any line is
 * printed. Then come the optional fingerprint line, a digest line whenever the tick after a step
 * is a multiple of 60, and one result line. run_match is also the stepping loop for the busy match
 * used elsewhere: it feeds scripted orders in by tick and clears the match's events after each
 * callback. Every bad argument or file ends as a UsageError whose message names the option, file
 * or entry.
 */
#include "runner.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "base/json.hpp"
#include "base/saturating.hpp"
#include "sim/match/campaign_level.hpp"
#include "sim/rules_fingerprint.hpp"
#include "sim/state_digest.hpp"

namespace pel::sim_runner {
namespace json = base::json;
using sim::Sim;

const char* const USAGE =
    "usage: pelmark-sim [--seed N] [--ai off|easy|normal|hard] [--level L] [--orders FILE] [--ticks N] "
    "[--fingerprint]";

namespace {

// from_chars rejects a leading sign and values past 2^64−1 (ec is set). Requiring end to reach the
// end of the text rejects trailing junk such as "12x".
std::uint64_t parse_u64(std::string_view option, std::string_view text) {
  std::uint64_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (text.empty() || ec != std::errc() || end != text.data() + text.size())
    throw UsageError(fmt::format("{} takes a whole number from 0 to {}, not \"{}\"", option,
                                 std::numeric_limits<std::uint64_t>::max(), text));
  return v;
}

}  // namespace

// Arguments are read left to right, and a repeated option overwrites the earlier value. Every
// option except --fingerprint takes the next argument as its value even if it looks like an
// option, so "--seed --ticks" makes "--ticks" the seed text and fails in parse_u64.
Options parse_args(const std::vector<std::string_view>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string_view a = args[i];
    if (a == "--fingerprint") {
      o.fingerprint = true;
      continue;
    }
    if (a != "--seed" && a != "--ai" && a != "--level" && a != "--orders" && a != "--ticks")
      throw UsageError(fmt::format("unknown argument \"{}\"", a));
    if (i + 1 >= args.size()) throw UsageError(fmt::format("{} needs a value", a));
    std::string_view v = args[++i];
    if (a == "--seed") {
      o.seed = parse_u64(a, v);
    } else if (a == "--ticks") {
      o.ticks = parse_u64(a, v);
    } else if (a == "--level") {
      // A value longer than two characters becomes 0 and fails the range check, so "007" or a huge
      // number gets the "1 to 10" message rather than parse_u64's.
      std::uint64_t level = v.size() <= 2 ? parse_u64(a, v) : 0;
      if (level < 1 || level > 10) throw UsageError(fmt::format("--level takes 1 to 10, not \"{}\"", v));
      o.level = static_cast<std::uint8_t>(level);
    } else if (a == "--orders") {
      o.orders_file = std::string(v);
    } else if (v == "off") {
      o.ai.reset();
    } else if (v == "easy") {
      o.ai = sim::Difficulty::Easy;
    } else if (v == "normal") {
      o.ai = sim::Difficulty::Normal;
    } else if (v == "hard") {
      o.ai = sim::Difficulty::Hard;
    } else {
      throw UsageError(fmt::format("--ai takes off, easy, normal or hard, not \"{}\"", v));
    }
  }
  return o;
}

// Each entry's errors are prefixed with its index, as in "entry 3: side 2 is neither 0 nor 1".
// Every JSON error is then rethrown as a UsageError.
std::vector<ScriptedOrder> parse_orders(std::string_view text) {
  std::vector<ScriptedOrder> out;
  try {
    json::read_document(text, [&](const json::Value& v) {
      const auto& entries = json::read_array(v);
      for (std::size_t i = 0; i < entries.size(); ++i) {
        try {
          json::Fields f(entries[i], {"tick", "side", "order"}, "scripted order");
          ScriptedOrder s{json::read_int<std::uint64_t>(f[0]), json::read_int<std::uint8_t>(f[1]),
                          sim::read_order(f[2])};
          if (s.side > 1) json::fail(fmt::format("side {} is neither 0 nor 1", s.side));
          if (!s.order.is_valid()) json::fail("the order " + s.order.to_string() + " is out of bounds");
          out.push_back(std::move(s));
        } catch (const json::Error& e) {
          throw json::Error(fmt::format("entry {}: {}", i, e.what()));
        }
      }
      return 0;
    });
  } catch (const json::Error& e) {
    throw UsageError(e.what());
  }
  // Orders of one tick keep their file order.
  std::vector<std::size_t> by_tick(out.size());
  for (std::size_t i = 0; i < by_tick.size(); ++i) by_tick[i] = i;
  // Indices are sorted with stable_sort so ties keep file order. For example, ticks [5, 3, 5] give
  // the index order [1, 0, 2], and the entries are then moved into sorted in that order.
  std::stable_sort(by_tick.begin(), by_tick.end(),
                   [&](std::size_t a, std::size_t b) { return out[a].tick < out[b].tick; });
  std::vector<ScriptedOrder> sorted;
  sorted.reserve(out.size());
  for (std::size_t i : by_tick) sorted.push_back(std::move(out[i]));
  return sorted;
}

// The file is read in binary mode so the parser gets its bytes unchanged. A failed open and a
// failed read give the same message, and parse errors get the path in front: bad orders file "x":
// entry 0: ...
std::vector<ScriptedOrder> read_orders_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError(fmt::format("cannot read the orders file \"{}\"", path));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw UsageError(fmt::format("cannot read the orders file \"{}\"", path));
  try {
    return parse_orders(text.str());
  } catch (const UsageError& e) {
    throw UsageError(fmt::format("bad orders file \"{}\": {}", path, e.what()));
  }
}

// ai_enabled follows whether Options.ai has a value. The difficulty is only assigned when it does;
// otherwise Sim::create's value stays.
Sim start_match(const Options& options) {
  Sim sim = Sim::create(options.seed);
  sim.ai_enabled = options.ai.has_value();
  if (options.ai) sim.difficulty = *options.ai;
  // As at a campaign start: the level set-up comes after the difficulty and
  // puts every level on the lowest one.
  if (options.level) sim::set_up_campaign_level(sim, *options.level);
  return sim;
}

// next only moves forward, so the orders must already be sorted by tick, as parse_orders and
// busy_orders return them. An order whose tick has already passed goes into the first batch. The
// loop ends at a result or after play_ticks counted steps.
void run_match(Sim& sim, const std::vector<ScriptedOrder>& orders, std::uint64_t play_ticks,
               const std::function<void(Sim&)>& each_tick) {
  std::size_t next = 0;
  std::uint64_t played = 0;
  std::vector<sim::SimCommand> batch;
  while (!sim.result && played < play_ticks) {
    batch.clear();
    for (; next < orders.size() && orders[next].tick <= sim.tick; ++next) {
      sim::SimCommand c = orders[next].order.into_command(orders[next].side);
      // Every scripted order is marked with the system source before it is applied.
      c.source = data::OrderSource::System;
      batch.push_back(std::move(c));
    }
    if (!batch.empty()) sim.apply_commands(batch);
    // The countdown is read before the step, so steps taken during the countdown, including the
    // one that ends it, do not count towards play_ticks.
    const bool counts = sim.countdown <= 0;
    sim.step();
    if (counts) ++played;
    each_tick(sim);
    // Events are cleared only after the callback, so each_tick sees exactly the events of this
    // step.
    sim.events.clear();
  }
}

std::string digest_line(const Sim& sim) {
  // The digest is printed as 16 zero-padded hex digits.
  return fmt::format("tick={} digest={:016x}", sim.tick, sim::checked_digest(sim));
}

std::string result_line(const Sim& sim) {
  // Coins are floored before the cast, so 12.9 prints as 12.
  auto coins = [](double c) { return base::saturating_cast<std::int64_t>(std::floor(c)); };
  // Without a result, the winner is "none" and the reason is empty.
  std::string winner = sim.result ? std::to_string(sim.result->first) : "none";
  std::string reason = sim.result ? sim.result->second : "";
  return fmt::format("result winner={} reason=\"{}\" ticks={} lives={}/{} coins={}/{}", winner, reason, sim.tick,
                     sim.lives[0], sim.lives[1], coins(sim.coins[0]), coins(sim.coins[1]));
}

void run(const Options& options, const std::function<void(const std::string&)>& line) {
  std::vector<ScriptedOrder> orders;
  if (options.orders_file) orders = read_orders_file(*options.orders_file);
  Sim sim = start_match(options);
  if (options.fingerprint) line(fmt::format("fingerprint={:016x}", sim::builtin_rules_fingerprint()));
  run_match(sim, orders, options.ticks, [&](const Sim& s) {
    // The check runs after every step, countdown steps included.
    if (s.tick % 60 == 0) line(digest_line(s));
  });
  line(result_line(sim));
}

}  // namespace pel::sim_runner
