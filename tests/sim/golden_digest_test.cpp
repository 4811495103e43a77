// Reference matches whose digest lines are kept here. A rule changed on
// purpose updates these values and the rules fingerprint in the same commit;
// a reordered digest word or a changed formula fails at once.
// PEL_PRINT_GOLDEN=1 build/test_sim --gtest_filter=GoldenDigest.* prints the
// values in the table's own layout.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "runner.hpp"
#include "sim/rules_fingerprint.hpp"

namespace pel::sim_runner {
namespace {

// This is the expected builtin_rules_fingerprint. It has to change together with the reference
// lines below.
constexpr std::uint64_t RULES = 0x3e7e980f53a614d6ULL;
constexpr std::uint64_t PLAY_TICKS = 5400;

// The orders script sits in the source tree and is located through PEL_SOURCE_DIR, independent of
// the build directory.
std::string sample_orders_path() { return std::string(PEL_SOURCE_DIR) + "/tools/sim_runner/sample_orders.json"; }

struct Golden {
  const char* what;
  Options options;
  bool player_orders_only;  // the script's side-0 orders only: the computer plays side 1
  // The digest line of every 900th tick, then the result line.
  std::vector<std::string> lines;
  // FNV-1a over every line the runner printed, newline-terminated.
  std::uint64_t all_lines;
};

// Every reference match uses seed 7 and PLAY_TICKS. ai picks a computer difficulty, level picks a
// campaign level, and orders adds the sample script.
Options with(std::optional<sim::Difficulty> ai, std::optional<std::uint8_t> level, bool orders) {
  Options o;
  o.seed = 7;
  o.ai = ai;
  o.level = level;
  if (orders) o.orders_file = sample_orders_path();
  o.ticks = PLAY_TICKS;
  return o;
}

// Replays one reference match and returns a digest line for every 60th tick, followed by the final
// result line.
std::vector<std::string> run_lines(const Golden& g) {
  std::vector<ScriptedOrder> orders;
  if (g.options.orders_file) orders = read_orders_file(*g.options.orders_file);
  // Dropping every order not from side 0 leaves side 1 entirely to the computer.
  if (g.player_orders_only) std::erase_if(orders, [](const ScriptedOrder& o) { return o.side != 0; });
  sim::Sim sim = start_match(g.options);
  std::vector<std::string> out;
  run_match(sim, orders, g.options.ticks, [&](const sim::Sim& s) {
    if (s.tick % 60 == 0) out.push_back(digest_line(s));
  });
  out.push_back(result_line(sim));
  return out;
}

// This is 64-bit FNV-1a: start from the offset basis, then xor each byte and multiply by the FNV
// prime. Each line is hashed with a trailing newline, so line boundaries affect the value.
std::uint64_t fnv(const std::vector<std::string>& lines) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  for (const std::string& l : lines) {
    for (char c : l + "\n") {
      h ^= static_cast<unsigned char>(c);
      h *= 0x100000001b3ULL;
    }
  }
  return h;
}

// Digest lines come every 60 ticks, so keeping each 15th leaves one line per 900 ticks.
std::vector<std::string> kept_lines(const std::vector<std::string>& all) {
  std::vector<std::string> out;
  // The condition i + 1 < size skips the last entry, the result line, which is appended once after
  // the loop whatever the count.
  for (std::size_t i = 0; i + 1 < all.size(); ++i)
    if ((i + 1) % 15 == 0) out.push_back(all[i]);
  out.push_back(all.back());
  return out;
}

TEST(GoldenDigest, RulesFingerprint) { EXPECT_EQ(sim::builtin_rules_fingerprint(), RULES); }

TEST(GoldenDigest, ReferenceMatches) {
  // Campaign level 4 ends at tick 3005, so it keeps only three digest lines before its result.
  const Golden goldens[] = {
      {"computer, easy, against the scripted player",
       with(sim::Difficulty::Easy, std::nullopt, true), true,
       {
           "tick=900 digest=1ca8f800fd414bfe",
           "tick=1800 digest=874203a66296e782",
           "tick=2700 digest=ba3900d886f8bdcd",
           "tick=3600 digest=23d9e581c83441bf",
           "tick=4500 digest=dbc099a60e268abd",
           "tick=5400 digest=5ef1f8fe592486da",
           "result winner=none reason=\"\" ticks=5490 lives=30/27 coins=110/119",
       },
       0x2c90747ba3d67ed2ULL},
      {"computer, normal, against the scripted player",
       with(sim::Difficulty::Normal, std::nullopt, true), true,
       {
           "tick=900 digest=d0e55cae0b202a5b",
           "tick=1800 digest=2d345fd949eeb47b",
           "tick=2700 digest=f36b84941e039936",
           "tick=3600 digest=dd5fa94d746d1a2d",
           "tick=4500 digest=ffe0ca812ec3141c",
           "tick=5400 digest=22c39772083d652f",
           "result winner=none reason=\"\" ticks=5490 lives=29/28 coins=97/98",
       },
       0x75b60827948ad34dULL},
      {"computer, hard, against the scripted player",
       with(sim::Difficulty::Hard, std::nullopt, true), true,
       {
           "tick=900 digest=29d27599a1127d12",
           "tick=1800 digest=be2710d7e755de99",
           "tick=2700 digest=ed4b6977accff66f",
           "tick=3600 digest=e22638422d92da07",
           "tick=4500 digest=85f4864c94bce548",
           "tick=5400 digest=7a0735930252ba96",
           "result winner=none reason=\"\" ticks=5490 lives=30/29 coins=53/182",
       },
       0x0a2b0d1306077059ULL},
      {"campaign level 4",
       with(std::nullopt, 4, true), true,
       {
           "tick=900 digest=008c29513ffa172a",
           "tick=1800 digest=d5ad0048964e5afe",
           "tick=2700 digest=736a967936f0d465",
           "result winner=0 reason=\"ВОРОТА ПРОТИВНИКА ПАЛИ\" ticks=3005 lives=20/0 coins=102/686",
       },
       0xa7e72bfc9d51403fULL},
      {"every order kind, both sides scripted",
       with(std::nullopt, std::nullopt, true), false,
       {
           "tick=900 digest=ef6d22a9186b1b93",
           "tick=1800 digest=752f00bf72654e95",
           "tick=2700 digest=55175d40f289bdc3",
           "tick=3600 digest=08cc93e0d6cde839",
           "tick=4500 digest=e4824782132bcc8a",
           "tick=5400 digest=281852e8b75010be",
           "result winner=none reason=\"\" ticks=5490 lives=29/30 coins=37/33",
       },
       0xa67870ab668a7d1fULL},
  };
  for (const Golden& g : goldens) {
    SCOPED_TRACE(g.what);
    std::vector<std::string> all = run_lines(g);
    std::vector<std::string> kept = kept_lines(all);
    EXPECT_EQ(kept, g.lines);
    // The hash covers every line, so a change on a tick between the kept ones still fails.
    EXPECT_EQ(fnv(all), g.all_lines);
    // With PEL_PRINT_GOLDEN set, the fresh values are printed in this table's layout. The options
    // appear only as with(...) and have to be filled in by hand.
    if (std::getenv("PEL_PRINT_GOLDEN")) {
      std::printf("      {\"%s\",\n       with(...), %s,\n       {\n", g.what, g.player_orders_only ? "true" : "false");
      for (const std::string& l : kept) {
        std::string esc;
        // Only double quotes are escaped, which covers the quoted reason in result lines.
        for (char c : l) esc += c == '"' ? std::string("\\\"") : std::string(1, c);
        std::printf("           \"%s\",\n", esc.c_str());
      }
      std::printf("       },\n       0x%016llxULL},\n", static_cast<unsigned long long>(fnv(all)));
    }
  }
}

}  // namespace
}  // namespace pel::sim_runner
