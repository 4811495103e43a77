// The commander's offence: attack wave sizes and timers, counter weights,
// assault and sling thresholds.
#include <gtest/gtest.h>

#include <variant>

#include "opponent_fixture.hpp"
#include "sim/arena.hpp"
#include "sim/opponents/commander.hpp"
#include "sim/opponents/branch_paths.hpp"

namespace pel::sim::opponents::testing {
namespace {

using sim::fixtures::add_unit;

// The kinds sent by a wave. std::get throws if any command is not a Send, which fails the test.
std::vector<UnitKind> sent_kinds(const std::vector<SimCommand>& wave) {
  std::vector<UnitKind> out;
  for (const SimCommand& c : wave) out.push_back(std::get<SimCommand::Send>(c.body).kind);
  return out;
}

// A commander whose next output draw gives r = (draw mod 3) == `r`.
AiCommander commander_with_r(std::uint64_t r) {
  // Tries seeds 1, 2 and so on until the next output draw mod 3 equals r. The draw is made on a
  // copy, so the returned commander's own stream is not consumed. There is no bound if no seed
  // ever matches.
  for (std::uint64_t s = 1;; ++s) {
    AiCommander ai = AiCommander::create(s);
    Rng copy = ai.rng;
    if (output_draw(copy) % 3 == r) return ai;
  }
}

// Fills n places in the opponent's wave queue with Cars waiting 600 ticks, to take up queue room.
void queue_car_waves(Sim& sim, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    sim::QueuedWave w;
    w.kind = UnitKind::Car;
    w.wait_ticks = 600;
    sim.wave_queues[AI_SIDE].push_back(w);
  }
}

struct WaveCase {
  const char* name;
  Difficulty d;
  double t;
  std::size_t queued;
  std::size_t squads;
};

// Squad counts by difficulty and time: Easy gives 1 before 180 s and 3 from then on, Normal gives
// 2 before 120 s and 3 from then on, and Hard gives 3 from the start. Queued waves reduce this to
// the room left, so 2 queued leave 1 and 3 queued leave 0.
TEST(CommanderOffence, WaveSizeFollowsLimitsAndQueueRoom) {
  const WaveCase cases[] = {
      {"easy before 180 s", Difficulty::Easy, 179.9, 0, 1},  {"easy from 180 s", Difficulty::Easy, 180, 0, 3},
      {"normal before 120 s", Difficulty::Normal, 119.9, 0, 2}, {"normal from 120 s", Difficulty::Normal, 120, 0, 3},
      {"hard from the start", Difficulty::Hard, 5, 0, 3},    {"hard, two queued", Difficulty::Hard, 5, 2, 1},
      {"hard, three queued", Difficulty::Hard, 5, 3, 0},
  };
  for (const WaveCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = match_at(c.d, c.t);
    sim.coins[1] = 5000;
    queue_car_waves(sim, c.queued);
    AiCommander ai = sim.ai;
    // Starting from wave 1 shows whether the counter advances, to 2, or stays put when nothing
    // fits.
    ai.waves = 1;
    std::vector<SimCommand> wave;
    ai_attack_wave(ai, sim, wave);
    EXPECT_EQ(wave.size(), c.squads);
    EXPECT_EQ(ai.waves, c.squads == 0 ? 1u : 2u);
    if (c.squads == 0) {
      // With no room, no wave is counted and the retry comes 0.65 s later.
      EXPECT_EQ(ai.attack_t, 0.65f);
    }
  }
}

TEST(CommanderOffence, EveryFourthWaveHasOneSquadMore) {
  // Normal before 120 s allows two; a budget under 200 gives one plus the draw.
  for (std::uint32_t waves : {2u, 3u, 7u}) {
    SCOPED_TRACE(waves);
    Sim sim = match_at(Difficulty::Normal, 60);
    sim.coins[1] = 199;
    sim.lives[0] = 8;  // no keep: the whole sum is spent
    AiCommander ai = commander_with_r(0);
    ai.waves = waves;
    std::vector<SimCommand> wave;
    ai_attack_wave(ai, sim, wave);
    EXPECT_EQ(wave.size(), waves % 4 == 3 ? 2u : 1u);
  }
}

TEST(CommanderOffence, SmallBudgetRetriesSoon) {
  // 29 coins buy nothing. The retry comes in 0.65 s and the wave counter stays at 2.
  Sim sim = match_at(Difficulty::Hard, 60);
  sim.coins[1] = 29;
  sim.lives[0] = 8;
  AiCommander ai = sim.ai;
  ai.waves = 2;
  std::vector<SimCommand> wave;
  ai_attack_wave(ai, sim, wave);
  EXPECT_TRUE(wave.empty());
  EXPECT_EQ(ai.attack_t, 0.65f);
  EXPECT_EQ(ai.waves, 2u);

  // Keep is held back while the player is above 8 lives.
  sim.coins[1] = 150;
  sim.lives[0] = 20;
  ai_attack_wave(ai, sim, wave);
  EXPECT_TRUE(wave.empty());
  sim.lives[0] = 8;
  ai_attack_wave(ai, sim, wave);
  EXPECT_FALSE(wave.empty());
}

TEST(CommanderOffence, NextWaveComesAfterTheDifficultysInterval) {
  struct Case {
    Difficulty d;
    double t;
    float interval;
  };
  // The expected base interval per difficulty and time. For example, Hard at 180 s has 4.2, so
  // attack_t must fall within 3.57..4.83 s, with 1e-4 slack for float rounding.
  for (Case c : {Case{Difficulty::Easy, 0, 14}, Case{Difficulty::Easy, 3000, 8}, Case{Difficulty::Normal, 220, 7.5f},
                 Case{Difficulty::Hard, 180, 4.2f}, Case{Difficulty::Hard, 3000, 2.8f}}) {
    Sim sim = match_at(c.d, c.t);
    sim.coins[1] = 5000;
    AiCommander ai = sim.ai;
    std::vector<SimCommand> wave;
    ai_attack_wave(ai, sim, wave);
    ASSERT_FALSE(wave.empty());
    EXPECT_GE(ai.attack_t, c.interval * 0.85f - 1e-4f);
    EXPECT_LE(ai.attack_t, c.interval * 1.15f + 1e-4f);
  }
}

TEST(CommanderOffence, SquadThatDoesNotFitTheGroundRoomIsNeverDrawn) {
  Sim sim = match_at(Difficulty::Hard, 200);
  sim.coins[1] = 100000;
  // Sixteen Cars waiting to deploy leave ground room for 4. A Squad, which does not fit that room,
  // must not appear over forty rounds, while other kinds still do.
  for (int i = 0; i < 16; ++i) sim.deployments.push_back(make_unit(1, UnitKind::Car, 0));
  AiCommander ai = sim.ai;
  std::size_t drawn = 0;
  for (int round = 0; round < 40; ++round) {
    std::vector<SimCommand> wave;
    ai_attack_wave(ai, sim, wave);
    for (UnitKind k : sent_kinds(wave)) {
      EXPECT_NE(k, UnitKind::Squad);
      drawn += 1;
    }
  }
  EXPECT_GT(drawn, 0u);
  EXPECT_EQ(send_room_by_class(sim).ground, 4u);
}

TEST(CommanderOffence, AntiAirEmergencySendsOneAntiAir) {
  Sim sim = match_at(Difficulty::Hard, 100);
  sim.coins[1] = 200;
  sim.lives[0] = 8;
  // Three player helicopters push the anti-air need to at least 2.
  for (int i = 0; i < 3; ++i) add_unit(sim, 0, UnitKind::Helicopter, 20);
  ASSERT_GE(ai_anti_air_need(sim), 2u);
  AiCommander ai = sim.ai;
  ai.waves = 1;
  std::vector<SimCommand> wave;
  ai_attack_wave(ai, sim, wave);
  EXPECT_EQ(sent_kinds(wave), std::vector<UnitKind>{UnitKind::AntiAir});
  // With anti-air still badly needed the next wave follows within a second.
  EXPECT_GE(ai.attack_t, 0.65f);
  EXPECT_LE(ai.attack_t, 1.0f);
  EXPECT_EQ(ai.waves, 2u);
}

TEST(CommanderOffence, CounterWeightsScaleWithRankAndStayBounded) {
  Sim sim = match_at(Difficulty::Hard, 100);
  // A Cannon on path 2 at rank 3 turns weights of 1 into AI_COUNTER_MULTIPLIERS[0][1], the Cannon
  // path 2 row of the table below.
  Tower& cannon = put_tower(sim, 0, 0, TowerKind::Cannon, 3);
  cannon.branch = {2, 3, 0, 0};
  WaveWeights w{};
  w.fill(1);
  ai_counter_weights(sim, w);
  for (std::size_t i = 0; i < w.size(); ++i) EXPECT_DOUBLE_EQ(w[i], AI_COUNTER_MULTIPLIERS[0][1][i]);

  // Rank 1 bends a third of the way; an unfinished or unranked tower not at all.
  cannon.branch.rank = 1;
  put_tower(sim, 0, 1, TowerKind::Splash, 3).build_left = 5;
  sim.towers[0][1]->branch = {1, 3, 0, 0};
  w.fill(1);
  ai_counter_weights(sim, w);
  EXPECT_NEAR(w[0], 1 + (0.6 - 1) / 3.0, 1e-12);

  // Clamped to 0.15..8.
  cannon.branch.rank = 3;
  w.fill(1);
  w[0] = 100;
  w[1] = 0.1;
  ai_counter_weights(sim, w);
  EXPECT_EQ(w[0], 8.0);
  EXPECT_EQ(w[1], 0.15);
}

// The counter table as agreed, written out: a fully ranked player tower of
// each kind and path turns weights of 1 into its row (roster order Car,
// Squad, Tank, Plane, Sniper, AntiAir, Helicopter); a Bank does so on any
// path, another kind off paths 1..3 not at all.
TEST(CommanderOffence, CounterRowsAreTheAgreedTable) {
  struct Row {
    TowerKind kind;
    std::uint8_t path;
    WaveWeights m;
  };
  const Row table[] = {
      {TowerKind::Cannon, 1, {1.12, 0.65, 1.12, 1.25, 1.1, 0.9, 1.12}},
      {TowerKind::Cannon, 2, {0.6, 1.3, 0.6, 1.45, 1.25, 1.1, 0.65}},
      {TowerKind::Cannon, 3, {0.9, 1.15, 1.05, 1.3, 1.1, 1.0, 1.15}},
      {TowerKind::Splash, 1, {1.2, 0.65, 1.15, 1.3, 1.1, 1.0, 1.2}},
      {TowerKind::Splash, 2, {0.9, 0.85, 0.8, 1.35, 1.15, 1.0, 1.25}},
      {TowerKind::Splash, 3, {1.2, 0.65, 1.15, 1.3, 1.1, 1.0, 1.2}},
      {TowerKind::Glue, 1, {0.85, 0.9, 0.9, 1.3, 1.1, 1.0, 1.2}},
      {TowerKind::Glue, 2, {1.15, 1.1, 1.1, 0.7, 1.15, 1.05, 0.8}},
      {TowerKind::Glue, 3, {1.1, 1.0, 1.2, 1.0, 1.15, 1.0, 1.15}},
      {TowerKind::Beam, 1, {1.1, 0.75, 0.9, 1.0, 1.3, 1.05, 1.0}},
      {TowerKind::Beam, 2, {1.05, 1.2, 0.9, 1.0, 1.15, 1.0, 0.95}},
      {TowerKind::Beam, 3, {1.1, 0.75, 0.9, 1.0, 1.3, 1.05, 1.0}},
      {TowerKind::Barracks, 1, {1.1, 0.85, 1.2, 1.3, 1.25, 1.0, 1.2}},
      {TowerKind::Barracks, 2, {1.0, 0.85, 1.25, 0.9, 1.25, 1.0, 1.15}},
      {TowerKind::Barracks, 3, {1.0, 0.85, 1.25, 0.9, 1.25, 1.0, 1.15}},
      {TowerKind::Bank, 0, {1.0, 1.25, 0.9, 1.1, 1.15, 1.0, 1.1}},
      {TowerKind::Bank, 1, {1.0, 1.25, 0.9, 1.1, 1.15, 1.0, 1.1}},
      {TowerKind::Bank, 3, {1.0, 1.25, 0.9, 1.1, 1.15, 1.0, 1.1}},
      {TowerKind::Cannon, 0, {1, 1, 1, 1, 1, 1, 1}},
      {TowerKind::Glue, 4, {1, 1, 1, 1, 1, 1, 1}},
  };
  for (const Row& r : table) {
    SCOPED_TRACE(::testing::Message() << data::enum_name(r.kind) << " path " << int(r.path));
    Sim sim = match_at(Difficulty::Hard, 100);
    // Each row puts one player tower at level 3 on the given path at rank 3.
    put_tower(sim, 0, 0, r.kind, 3).branch = {r.path, 3, 0, 0};
    WaveWeights w{};
    w.fill(1);
    ai_counter_weights(sim, w);
    // The failure message names the roster kind at index i.
    for (std::size_t i = 0; i < w.size(); ++i) EXPECT_DOUBLE_EQ(w[i], r.m[i]) << data::enum_name(AI_WAVE_ROSTER[i]);
  }
}

struct AssaultCase {
  const char* name;
  Difficulty d;
  int attacking;
  int idle;
  int tanks;
  bool near;
  bool assault;
};

// Easy needs 4 attacking cars, three near the gate not being enough. Normal needs 2 attacking, or
// one car near the gate. Hard assaults with 1 attacking plus two idle or one Tank, since a tank
// counts three, but not with 1 attacking and 1 idle, even near the gate.
TEST(CommanderOffence, AssaultThresholds) {
  const AssaultCase cases[] = {
      {"easy, three attacking", Difficulty::Easy, 3, 1, 0, true, false},
      {"easy, four attacking", Difficulty::Easy, 4, 0, 0, false, true},
      {"normal, one attacking", Difficulty::Normal, 1, 2, 0, false, false},
      {"normal, two attacking", Difficulty::Normal, 2, 1, 0, false, true},
      {"normal, near the gate", Difficulty::Normal, 0, 3, 0, true, true},
      {"hard, one attacking", Difficulty::Hard, 1, 2, 0, false, true},
      {"hard, too weak", Difficulty::Hard, 1, 1, 0, true, false},
      {"hard, a tank counts three", Difficulty::Hard, 1, 0, 1, false, true},
  };
  for (const AssaultCase& c : cases) {
    SCOPED_TRACE(c.name);
    Sim sim = match_at(c.d, 100);
    // Half the path is far from the gate.
    double far = 0.5 * sim.path.total;
    for (int i = 0; i < c.attacking; ++i) add_unit(sim, 1, UnitKind::Car, far).attacking = true;
    for (int i = 0; i < c.idle; ++i) add_unit(sim, 1, UnitKind::Car, far);
    for (int i = 0; i < c.tanks; ++i) add_unit(sim, 1, UnitKind::Tank, far);
    // Moving the last added unit to 10% of the path counts as near the gate.
    if (c.near) sim.units.back().s = 0.1 * sim.path.total;
    AiCommander ai = sim.ai;
    std::vector<SimCommand> decisions;
    ai_assault_step(ai, sim, decisions);
    EXPECT_EQ(decisions.size(), c.assault ? 1u : 0u);

    // Any assault cooldown left blocks a new assault whatever the strength.
    sim.assaults[1].cooldown = 1;
    decisions.clear();
    ai_assault_step(ai, sim, decisions);
    EXPECT_TRUE(decisions.empty());
  }
}

// Ready to sling: coins, time and three towers; the player's gate far from any cluster.
Sim sling_match(double t) {
  // Hard with 1060 coins and three side 1 Cannons on its own ground slots after the split at 19.
  Sim sim = match_at(Difficulty::Hard, t);
  sim.coins[1] = 1060;
  split_territory(sim, 19);
  std::vector<std::uint8_t> slots = own_ground_slots(sim, 1);
  for (std::size_t i = 0; i < 3; ++i) put_tower(sim, 1, slots[i], TowerKind::Cannon);
  return sim;
}

// A commander whose next unit draw is at least `u`.
AiCommander commander_with_draw_at_least(double u) {
  // As commander_with_r, but searching for a unit draw of at least u, again measured on a copy.
  for (std::uint64_t s = 1;; ++s) {
    AiCommander ai = AiCommander::create(s);
    Rng copy = ai.rng;
    if (unit_draw(copy) >= u) return ai;
  }
}

// The centre of side 0's gate, projected onto the board plane.
std::array<double, 2> player_gate(const Sim& sim) {
  sim::Vec3 c = sim::gate_center(sim.path, 0);
  return {c[0], c[1]};
}

TEST(CommanderOffence, SlingNeedsCoinsTimeCooldownAndTowers) {
  Sim ready = sling_match(405);
  // At 405 s with both sides on 10 lives the sling must target the gate.
  ready.lives = {10, 10};  // the endgame and not ahead: always the gate
  {
    AiCommander ai = ready.ai;
    std::optional<SimCommand> sling = ai_sling_step(ai, ready);
    ASSERT_TRUE(sling.has_value());
    EXPECT_EQ(std::get<SimCommand::Sling>(sling->body).target, player_gate(ready));
  }
  auto blocked = [](Sim sim) {
    AiCommander ai = sim.ai;
    return !ai_sling_step(ai, sim).has_value();
  };
  // Each copy breaks exactly one condition: 1059.99 coins, 179.9 s, a cooldown of 0.1, or one of
  // the three towers removed.
  Sim poor = ready;
  poor.coins[1] = 1059.99;
  Sim early = ready;
  early.t = 179.9;
  Sim cooling = ready;
  cooling.sling_cd[1] = 0.1;
  Sim few = ready;
  for (auto& t : few.towers[1])
    if (t) {
      t.reset();
      break;
    }
  EXPECT_TRUE(blocked(poor));
  EXPECT_TRUE(blocked(early));
  EXPECT_TRUE(blocked(cooling));
  EXPECT_TRUE(blocked(few));
}

TEST(CommanderOffence, SlingAimsAtAClusterOrAtTheGateWhenThePlayerIsLow) {
  // At 200 s the chance is 0.25, and a draw at or above it searches for a target.
  Sim sim = sling_match(200);  // chance 0.25: a draw above it searches
  AiCommander ai = commander_with_draw_at_least(0.25);

  // Nothing worth it and the player well off: no sling.
  AiCommander a = ai;
  EXPECT_FALSE(ai_sling_step(a, sim).has_value());
  // The player at 9 lives: the gate.
  sim.lives[0] = 9;
  a = ai;
  std::optional<SimCommand> low = ai_sling_step(a, sim);
  ASSERT_TRUE(low.has_value());
  EXPECT_EQ(std::get<SimCommand::Sling>(low->body).target, player_gate(sim));

  // Three cars together on the player's end of the table (480 hit points)
  // are worth a sling; two (320) are not.
  sim.lives[0] = 20;
  double s = -1;
  // Finds the first road distance, in 0.5 steps, whose point has y ≤ -1, and stacks the cars
  // there.
  for (double d = 0; d < sim.path.total; d += 0.5)
    if (sim.path.sample(d).first[1] <= -1.0) {
      s = d;
      break;
    }
  ASSERT_GE(s, 0);
  // Two cars, 320 hp together, are not worth a sling. A third, bringing 480 hp, is, and the sling
  // aims at the front car.
  add_unit(sim, 0, UnitKind::Car, s);
  add_unit(sim, 0, UnitKind::Car, s);
  a = ai;
  EXPECT_FALSE(ai_sling_step(a, sim).has_value());
  add_unit(sim, 0, UnitKind::Car, s);
  a = ai;
  std::optional<SimCommand> column = ai_sling_step(a, sim);
  ASSERT_TRUE(column.has_value());
  Vec2 at = sim.units.front().position(sim.path);
  EXPECT_EQ(std::get<SimCommand::Sling>(column->body).target, (std::array<double, 2>{at[0], at[1]}));
}

TEST(CommanderOffence, SlingReplacesTheAssaultOfItsPass) {
  Sim sim = sling_match(405);
  sim.lives = {10, 10};
  for (int i = 0; i < 3; ++i) add_unit(sim, 1, UnitKind::Car, 0.5 * sim.path.total).attacking = true;
  AiCommander ai = sim.ai;
  std::vector<SimCommand> decisions;
  ai_assault_step(ai, sim, decisions);
  ASSERT_EQ(decisions.size(), 1u);  // an assault would be due

  // A decide_t of 0 makes the commander decide now and an attack_t of 100 keeps a wave off. Its
  // only pending command must be the sling, not the assault.
  ai.decide_t = 0;
  ai.attack_t = 100;
  ai.next_action = 1e9;  // keep what it decides in the queue
  (void)ai.update(sim, DT);
  ASSERT_EQ(ai.pending.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<SimCommand::Sling>(ai.pending.front().body));
}

}  // namespace
}  // namespace pel::sim::opponents::testing
