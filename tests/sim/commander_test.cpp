// The commander's tick: when it acts, its queue and release, and whole matches.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <variant>

#include "opponent_fixture.hpp"
#include "sim/opponents/commander.hpp"

namespace pel::sim::opponents::testing {
namespace {

// Neither during the countdown nor after a result does update return commands or change any
// commander field; the whole commander is compared against the stored copy.
TEST(CommanderTick, DoesNothingDuringTheCountdownOrAfterTheResult) {
  Sim counting = Sim::create(3);
  ASSERT_GT(counting.countdown, 0);
  Sim decided = match_at(Difficulty::Hard, 50);
  decided.result = MatchResult{0, "победа"};
  for (const Sim* sim : {&counting, &decided}) {
    AiCommander ai = sim->ai;
    EXPECT_TRUE(ai.update(*sim, DT).empty());
    EXPECT_EQ(ai, sim->ai);
  }
}

TEST(CommanderTick, FirstTickObservesAndTheFirstPassWaitsAQuarterSecond) {
  Sim sim = match_at(Difficulty::Normal, TICK_SECONDS);
  AiCommander ai = sim.ai;
  // The first tick only observes. observe_t lands between 0.85 × 0.85 and 1.25 × 0.85, and
  // decide_t is 0.25 with this tick's DT already taken off.
  EXPECT_TRUE(ai.update(sim, DT).empty());
  EXPECT_GT(ai.observe_t, 0.85f * 0.85f - 1e-6f);
  EXPECT_LT(ai.observe_t, 1.25f * 0.85f);
  EXPECT_EQ(ai.decide_t, 0.25f - DT);
  // The first wave is held until the difficulty's opening time.
  EXPECT_EQ(ai.attack_t, 7.5f - static_cast<float>(sim.t));
}

TEST(CommanderTick, AnOverdueDecisionTimerCatchesUpOnePassPerTick) {
  Sim sim = match_at(Difficulty::Hard, 2);
  AiCommander ai = sim.ai;
  // decide_t starts overdue at −1. It gains only one Hard pass of 0.4 after the tick's DT is
  // deducted, rather than looping until positive, while observe_t at 100 keeps observation out of
  // the way.
  ai.decide_t = -1.0f;
  ai.observe_t = 100;
  (void)ai.update(sim, DT);
  EXPECT_EQ(ai.decide_t, -1.0f - DT + 0.4f);
}

struct MergeCase {
  const char* name;
  Difficulty difficulty;
  std::size_t queued;  // waves already in side 1's queue
  std::vector<SimCommand> pending;
  std::vector<data::WaveOrder> plan;  // empty: nothing is released
  std::size_t left;                   // commands still pending
};

TEST(CommanderRelease, ConsecutiveSendsLeaveAsOnePlan) {
  using K = UnitKind;
  const SimCommand build{SimCommand::Build{AI_SIDE, 20, TowerKind::Cannon}};
  const std::vector<SimCommand> four{send(K::Car), send(K::Tank), send(K::Squad), send(K::Plane)};
  // The number of sends merged is 3 minus the waves already queued. The spacing between orders is
  // 10 on Hard, 15 on Normal and 20 on Easy, and the first order always has delay 0. A non-send
  // ends the merge. With 3 queued nothing leaves, and the rest stay pending.
  const std::vector<MergeCase> cases{
      {"hard, empty queue", Difficulty::Hard, 0, four, {{K::Car, 0}, {K::Tank, 10}, {K::Squad, 10}}, 1},
      {"normal, one queued", Difficulty::Normal, 1, four, {{K::Car, 0}, {K::Tank, 15}}, 2},
      {"easy, two queued", Difficulty::Easy, 2, four, {{K::Car, 0}}, 3},
      {"easy, empty queue", Difficulty::Easy, 0, four, {{K::Car, 0}, {K::Tank, 20}, {K::Squad, 20}}, 1},
      {"a build stops the merge", Difficulty::Hard, 0, {send(K::Car), build, send(K::Tank)}, {{K::Car, 0}}, 2},
      {"full queue drops the send", Difficulty::Hard, 3, four, {}, 3},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = match_at(c.difficulty, 100);
    // Queued wave ids start at 1, so each filler wave is distinct.
    for (std::size_t i = 0; i < c.queued; ++i) sim.wave_queues[1].push_back(QueuedWave{static_cast<std::uint32_t>(i + 1)});
    AiCommander ai = sim.ai;
    ai.observe_t = 100;
    ai.pending.assign(c.pending.begin(), c.pending.end());
    std::vector<SimCommand> out = ai.update(sim, DT);
    EXPECT_EQ(ai.pending.size(), c.left);
    if (c.plan.empty()) {
      EXPECT_TRUE(out.empty());
      // A full queue resets attack_t to 0.65 and clears next_action to 0 instead of spacing the
      // next release.
      EXPECT_EQ(ai.attack_t, 0.65f);
      EXPECT_EQ(ai.next_action, 0.0);
      continue;
    }
    ASSERT_EQ(out.size(), 1u);
    const auto* plan = std::get_if<SimCommand::Plan>(&out[0].body);
    ASSERT_NE(plan, nullptr);
    EXPECT_EQ(plan->side, 1);
    EXPECT_EQ(plan->orders, c.plan);
    EXPECT_TRUE(plan->cancel.empty());
    // After a release, next_action is now (100) plus the difficulty's release spacing plus under
    // 0.3 s of jitter.
    double spacing = AI_TUNING[difficulty_index(c.difficulty)].release_spacing;
    EXPECT_GE(ai.next_action, spacing + 100);
    EXPECT_LT(ai.next_action, spacing + 100 + 0.3);
  }
}

TEST(CommanderRelease, AirHeavyPlayerGetsSquadsWithoutDelay) {
  Sim sim = match_at(Difficulty::Hard, 100);
  sim.units.push_back(make_unit(0, UnitKind::Helicopter, 10));
  ASSERT_TRUE(player_air_heavy(sim));
  AiCommander ai = sim.ai;
  ai.observe_t = 100;
  // Against an air-heavy player, sends are merged with delay 0. Only three of the four pending
  // leave, matching the Hard limit of three per plan.
  ai.pending.assign({send(UnitKind::Tank), send(UnitKind::AntiAir), send(UnitKind::AntiAir), send(UnitKind::AntiAir)});
  std::vector<SimCommand> out = ai.update(sim, DT);
  ASSERT_EQ(out.size(), 1u);
  const std::vector<data::WaveOrder> expected{{UnitKind::Tank, 0}, {UnitKind::AntiAir, 0}, {UnitKind::AntiAir, 0}};
  EXPECT_EQ(std::get<SimCommand::Plan>(out[0].body).orders, expected);
}

TEST(CommanderRelease, WaitsForItsTimeAndPaysTheDevelopmentReserve) {
  Sim sim = match_at(Difficulty::Hard, 100);
  // Three towers with room to grow keep the development reserve.
  for (std::uint8_t slot : std::array<std::uint8_t, 3>{16, 17, 18}) put_tower(sim, 1, slot, TowerKind::Cannon);
  AiCommander ai = sim.ai;
  ai.observe_t = 100;
  ai.pending.assign({SimCommand{SimCommand::Build{AI_SIDE, 20, TowerKind::Cannon}}});
  ai.development_reserve = 100;
  ai.last_coins = sim.coins[1];
  // A next_action of 100.5 is still ahead of t = 100, so the pending build is held.
  ai.next_action = 100.5;
  EXPECT_TRUE(ai.update(sim, DT).empty());
  EXPECT_EQ(ai.pending.size(), 1u);

  ai.next_action = 100;
  std::vector<SimCommand> out = ai.update(sim, DT);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0], (SimCommand{SimCommand::Build{AI_SIDE, 20, TowerKind::Cannon}}));
  // The Cannon's price of 60 is taken from the development reserve: 100 − 60 = 40.
  EXPECT_EQ(ai.development_reserve, 40);
}

// Plays a match with a silent player; checks every tick's output.
struct MatchRun {
  // The fields are measured only on ticks that produced output: the largest output, the smallest
  // time between releases, the first build and when it came, and the peak tower count before 75 s.
  // min_gap starts huge, so the first real gap replaces it.
  std::size_t max_per_tick = 0;
  double min_gap = 1e9;
  std::optional<std::pair<double, SimCommand>> first_build;
  std::size_t most_towers_before_75 = 0;
  std::size_t towers_at_end = 0;
};

MatchRun play(Difficulty d, std::uint64_t seed, int ticks) {
  Sim sim = Sim::create(seed);
  sim.difficulty = d;
  // With ai_enabled cleared, commands counted here come from the commander_turn call made once
  // after each step.
  sim.ai_enabled = false;
  MatchRun run;
  std::optional<double> last_release;
  for (int i = 0; i < ticks; ++i) {
    sim.step();
    std::vector<SimCommand> out = commander_turn(sim);
    run.max_per_tick = std::max(run.max_per_tick, out.size());
    if (out.empty()) continue;
    // The gap is measured between consecutive ticks that released something, not between all
    // ticks.
    if (last_release) run.min_gap = std::min(run.min_gap, sim.t - *last_release);
    last_release = sim.t;
    if (!run.first_build && std::holds_alternative<SimCommand::Build>(out[0].body)) run.first_build = {sim.t, out[0]};
    if (sim.t < 75) run.most_towers_before_75 = std::max(run.most_towers_before_75, own_towers(sim).size());
  }
  run.towers_at_end = own_towers(sim).size();
  return run;
}

TEST(CommanderMatch, OneCommandPerTickSpacedAndAFirstCannonAfterTwelveSeconds) {
  for (Difficulty d : {Difficulty::Easy, Difficulty::Normal, Difficulty::Hard}) {
    SCOPED_TRACE(static_cast<int>(d));
    MatchRun run = play(d, 11, 90 + 30 * 150);
    EXPECT_EQ(run.max_per_tick, 1u);
    // The spacing is lowered by 1e-9 so a gap exactly equal to it survives floating rounding.
    EXPECT_GE(run.min_gap, AI_TUNING[difficulty_index(d)].release_spacing - 1e-9);
    ASSERT_TRUE(run.first_build.has_value());
    EXPECT_GE(run.first_build->first, 12.0);
    EXPECT_EQ(std::get<SimCommand::Build>(run.first_build->second.body).kind, TowerKind::Cannon);
    EXPECT_GE(run.towers_at_end, 2u);
    if (d == Difficulty::Easy) {
      EXPECT_LE(run.most_towers_before_75, 1u);
    } else if (d == Difficulty::Normal) {
      EXPECT_LE(run.most_towers_before_75, 3u);
    }
  }
}

// Two matches from seed 21 keep the commander enabled, and their commander state is compared after
// every step, then the whole simulation at the end.
TEST(CommanderMatch, SameSeedSameDecisionsInsideTheTick) {
  Sim a = Sim::create(21);
  Sim b = Sim::create(21);
  a.difficulty = b.difficulty = Difficulty::Normal;
  for (int i = 0; i < 90 + 30 * 60; ++i) {
    a.step();
    b.step();
    ASSERT_EQ(a.ai, b.ai) << "tick " << i;
  }
  EXPECT_EQ(a, b);
  EXPECT_FALSE(own_towers(a).empty());
  // The commander's stream moved, the match's own did not take its draws.
  EXPECT_NE(a.ai.rng, Sim::create(21).ai.rng);
}

TEST(CommanderDigest, EveryFieldCounts) {
  // Each lambda alters one commander field; every alteration must change the digest.
  const std::vector<std::function<void(AiCommander&)>> changes = {
      [](AiCommander& a) { a.attack_t += 0.01f; },
      [](AiCommander& a) { a.waves += 1; },
      [](AiCommander& a) { a.next_action = 0.5; },
      [](AiCommander& a) { a.observe_t = 0.5f; },
      [](AiCommander& a) { a.reserve = 1; },
      [](AiCommander& a) { a.last_coins = 1; },
      [](AiCommander& a) { a.next_saving += 1; },
      [](AiCommander& a) { a.development_reserve = 1; },
      [](AiCommander& a) { a.pending.push_back(SimCommand{SimCommand::Assault{1}}); },
  };
  auto digest = [](const AiCommander& a) {
    StateHasher h;
    // write_digest must report success, or the compared hash means nothing.
    EXPECT_TRUE(a.write_digest(h).ok());
    return h.state;
  };
  const AiCommander fresh = AiCommander::create(8);
  // Two commanders made from the same seed must hash alike, or the inequality checks below would
  // pass trivially.
  EXPECT_EQ(digest(fresh), digest(AiCommander::create(8)));
  for (std::size_t i = 0; i < changes.size(); ++i) {
    AiCommander a = fresh;
    changes[i](a);
    EXPECT_NE(digest(a), digest(fresh)) << "change " << i;
  }
}

}  // namespace
}  // namespace pel::sim::opponents::testing
