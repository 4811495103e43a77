/*
 * Tests the runner's command line, its orders reader and its match loop. parse_args fills Options
 * from defaults and flags, and throws UsageError on malformed input. parse_orders reads JSON
 * orders in object or array form and sorts them by tick. run_match drives a match and calls back
 * after each tick; the digest and result lines built from those calls must come out the same for
 * the same seed.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runner.hpp"
#include "sim/state_digest.hpp"

namespace pel::sim_runner {
namespace {

TEST(SimRunnerArgs, ReadsEveryOption) {
  Options o = parse_args({});
  EXPECT_EQ(o.seed, 1u);
  EXPECT_EQ(o.ai, sim::Difficulty::Hard);
  EXPECT_EQ(o.ticks, 18000u);
  EXPECT_FALSE(o.level || o.orders_file || o.fingerprint);

  // Accepts the largest 64-bit seed, a tick count of 0, and off, which empties the ai optional.
  o = parse_args({"--seed", "18446744073709551615", "--ai", "off", "--level", "10", "--orders", "x.json",
                  "--ticks", "0", "--fingerprint"});
  EXPECT_EQ(o.seed, 18446744073709551615ULL);
  EXPECT_FALSE(o.ai);
  EXPECT_EQ(o.level, 10);
  EXPECT_EQ(o.orders_file, "x.json");
  EXPECT_EQ(o.ticks, 0u);
  EXPECT_TRUE(o.fingerprint);
  EXPECT_EQ(parse_args({"--ai", "easy"}).ai, sim::Difficulty::Easy);
  EXPECT_EQ(parse_args({"--ai", "normal"}).ai, sim::Difficulty::Normal);
}

TEST(SimRunnerArgs, RefusesBadArguments) {
  // The refusals cover a missing value, a sign, an exponent, a seed one past 2^64 - 1, an empty
  // string, a non-number, wrong case in a difficulty, a level outside 1 to 10, a leading zero, an
  // unknown flag and a bare positional argument.
  const std::vector<std::vector<std::string_view>> bad = {
      {"--seed"},           {"--seed", "-1"},     {"--seed", "1e3"},      {"--seed", "18446744073709551616"},
      {"--seed", ""},       {"--ticks", "ten"},   {"--ai", "Hard"},       {"--level", "0"},
      {"--level", "11"},    {"--level", "010"},   {"--frobnicate"},       {"1"},
  };
  for (const auto& args : bad) {
    SCOPED_TRACE(args.front());
    EXPECT_THROW(parse_args(args), UsageError);
  }
}

TEST(SimRunnerOrders, ReadsAndSortsByTick) {
  // Orders come as objects or as [tick, side, order] arrays. The sort keeps file order among equal
  // ticks: at tick 100 the Build (listed second) comes before the Sell (listed fourth), and at
  // tick 200 the Send comes before the Assault.
  auto orders = parse_orders(R"([
    {"tick": 200, "side": 1, "order": {"Send": "Tank"}},
    {"tick": 100, "side": 0, "order": {"Build": {"slot": 3, "kind": "Glue"}}},
    {"tick": 200, "side": 0, "order": "Assault"},
    [100, 1, {"Sell": 20}]
  ])");
  ASSERT_EQ(orders.size(), 4u);
  EXPECT_EQ(orders[0].tick, 100u);
  EXPECT_EQ(orders[0].order, (sim::Order{sim::Order::Build{3, data::TowerKind::Glue}}));
  EXPECT_EQ(orders[1].order, (sim::Order{sim::Order::Sell{20}}));
  EXPECT_EQ(orders[2].order, (sim::Order{sim::Order::Send{data::UnitKind::Tank}}));
  EXPECT_EQ(orders[2].side, 1);
  EXPECT_EQ(orders[3].order, (sim::Order{sim::Order::Assault{}}));
  EXPECT_TRUE(parse_orders(" [] ").empty());
}

TEST(SimRunnerOrders, RefusesBadFiles) {
  // The bad files are: empty text, a non-array, side 2, a negative tick, a missing side, a
  // duplicate key, slot 40, sending a Guard, an unknown order name and an unclosed array.
  const char* bad[] = {
      "",
      "{}",
      R"([{"tick": 1, "side": 2, "order": "Assault"}])",
      R"([{"tick": -1, "side": 0, "order": "Assault"}])",
      R"([{"tick": 1, "order": "Assault"}])",
      R"([{"tick": 1, "tick": 2, "side": 0, "order": "Assault"}])",
      R"([{"tick": 1, "side": 0, "order": {"Build": {"slot": 40, "kind": "Glue"}}}])",
      R"([{"tick": 1, "side": 0, "order": {"Send": "Guard"}}])",
      R"([{"tick": 1, "side": 0, "order": {"Launch": 1}}])",
      R"([{"tick": 1, "side": 0, "order": "Assault"})",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parse_orders(text), UsageError);
  }
  EXPECT_THROW(read_orders_file("/nonexistent/orders.json"), UsageError);
}

// Plays 600 ticks of busy orders, keeps a digest line for every tick divisible by 60, and appends
// the final result line.
std::vector<std::string> busy_run(std::uint64_t seed) {
  sim::Sim s = busy_match(seed);
  std::vector<std::string> lines;
  run_match(s, busy_orders(s, 600), 600, [&](const sim::Sim& x) {
    if (x.tick % 60 == 0) lines.push_back(digest_line(x));
  });
  lines.push_back(result_line(s));
  return lines;
}

TEST(SimRunner, RepeatsItselfAndStopsAfterThePlayTicks) {
  const auto a = busy_run(5);
  EXPECT_EQ(a, busy_run(5));
  EXPECT_NE(a, busy_run(6));
  // 90 countdown ticks, then 600 of play: a digest line every 60 ticks.
  ASSERT_GE(a.size(), 2u);
  EXPECT_EQ(a.front().rfind("tick=60 digest=", 0), 0u);
  // The digest after the prefix is exactly 16 characters.
  EXPECT_EQ(a.front().size(), std::string("tick=60 digest=").size() + 16);
}

TEST(SimRunner, StartsACampaignLevel) {
  Options o;
  o.level = 4;
  // Level 4 fixes the arena to 4 and the difficulty to Easy with the AI on. Clearing ai then turns
  // the computer side off.
  sim::Sim level = start_match(o);
  EXPECT_EQ(level.arena, 4);
  EXPECT_EQ(level.difficulty, sim::Difficulty::Easy);
  EXPECT_TRUE(level.ai_enabled);
  o.ai.reset();
  EXPECT_FALSE(start_match(o).ai_enabled);

  Options normal;
  normal.ai = sim::Difficulty::Normal;
  EXPECT_EQ(start_match(normal).difficulty, sim::Difficulty::Normal);
  EXPECT_EQ(start_match(normal).arena, 0);
}

TEST(SimRunner, ResultLine) {
  sim::Sim s = sim::Sim::create(1);
  s.coins = {260.99, -0.5};
  // Coins are floored, not rounded: 260.99 prints as 260 and -0.5 as -1. With no result, the
  // winner is none and the reason is empty.
  EXPECT_EQ(result_line(s), R"(result winner=none reason="" ticks=0 lives=30/30 coins=260/-1)");
  s.result = sim::MatchResult{1, "Ворота пали"};
  s.lives = {0, 12};
  s.tick = 4000;
  EXPECT_EQ(result_line(s), R"(result winner=1 reason="Ворота пали" ticks=4000 lives=0/12 coins=260/-1)");
}

}  // namespace
}  // namespace pel::sim_runner
