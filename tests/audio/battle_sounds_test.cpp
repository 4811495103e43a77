/*
 * Checks AudioEngine's sound effects, ambience targets, match cues and status by feeding it
 * simulation views and reading its counters. Rig pairs an offline engine with an effect clock that
 * the test moves by hand. Repeat filtering and limits therefore depend only on the test's own time
 * steps. Because the clock lambda captures this, a Rig must not be copied or moved after
 * construction, which is why tests hold it through unique_ptr. Events are raw byte patterns placed
 * in a Watch-phase view, and the last test drives a real Sim match into a device opened on SDL's
 * dummy driver.
 */
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

#include "audio/audio_device.hpp"
#include "audio/audio_engine.hpp"
#include "audio/audio_fixtures.hpp"
#include "base/json.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace pel::audio {
namespace {

using namespace std::chrono_literals;

using testing::full_volume;

// An offline engine whose effect clock the test moves.
struct Rig {
  // Offline output reports an output and two ambient tracks in status, yet needs no device.
  AudioEngine engine{full_volume(), AudioOutput::Offline};
  // Starts at the clock's epoch and moves only through later() or direct edits.
  AudioEngine::Clock::time_point now{};
  Rig() {
    engine.set_clock([this] { return now; });
  }
  // The 100 ms default exceeds the 40 ms repeat window, so consecutive calls never filter each
  // other.
  void later(std::chrono::milliseconds d = 100ms) { now += d; }
};

// Only the first five bytes are set; the rest keep SimEvent's defaults.
sim::SimEvent event(std::uint8_t kind, std::uint8_t b1 = 0, std::uint8_t b2 = 0, std::uint8_t b3 = 0,
                    std::uint8_t b4 = 0) {
  sim::SimEvent e;
  e.bytes[0] = kind;
  e.bytes[1] = b1;
  e.bytes[2] = b2;
  e.bytes[3] = b3;
  e.bytes[4] = b4;
  return e;
}

sim::SimView view_with(std::vector<sim::SimEvent> events) {
  sim::SimView v;
  // Watch phase with no units or result; callers add whatever each case needs.
  v.cat.phase = sim::Phase::Watch;
  v.events = std::move(events);
  return v;
}

// Health defaults to 1. A helicopter at zero health is not counted as a rotor.
sim::UnitView helicopter(double x, float health = 1.0f) {
  sim::UnitView u;
  u.kind = data::UnitKind::Helicopter;
  u.health = health;
  u.pos = {x, 0.0};
  return u;
}

TEST(Events, EachKindToItsSound) {
  struct Case {
    sim::SimEvent e;
    std::size_t players;
  };
  // Each row pairs a byte pattern with the number of effect players it should start on a fresh
  // engine. Later bytes can select or suppress a sound, and unlisted kinds such as 99 start
  // nothing.
  const Case cases[] = {
      {event(0), 1},
      {event(18), 1},
      {event(2), 1},
      {event(3), 1},
      {event(5), 1},
      {event(6, 0), 1},
      {event(6, 4), 1},
      {event(6, 5), 0},
      {event(8, 0, 0, 0, 0), 1},
      {event(8, 0, 0, 0, 1), 0},
      {event(9, 0, 0, 0), 1},
      {event(9, 0, 0, 1), 1},
      {event(9, 0, 0, 2), 0},
      {event(10), 1},
      {event(11), 1},
      {event(12), 1},
      {event(13), 1},
      {event(14, 4), 1},
      {event(14, 2, 1), 1},
      {event(14, 3, 1), 1},
      {event(14, 2, 0), 0},
      {event(14, 0, 1), 0},
      {event(15), 1},
      {event(16), 1},
      {event(17), 1},
      {event(20), 1},
      {event(21), 1},
      {event(22), 1},
      {event(27, 0, 3), 1},
      {event(27, 0, 2), 0},
      {event(1), 0},
      {event(7), 0},
      {event(19), 0},
      {event(23), 0},
      {event(99), 0},
  };
  for (const Case& c : cases) {
    // A fresh Rig per row keeps the repeat window and the effect limit from carrying over between
    // rows.
    auto owner = std::make_unique<Rig>();
    Rig& r = *owner;
    r.engine.on_sim_frame(view_with({c.e}), 0);
    EXPECT_EQ(r.engine.effect_players(), c.players) << int(c.e.bytes[0]) << " " << int(c.e.bytes[1]);
  }
}

TEST(Events, OneShotSoundPerProjectileKindAndSnapshot) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  // Three identical events in one frame yield only one player.
  r.engine.on_sim_frame(view_with({event(6, 1), event(6, 1), event(6, 1)}), 0);
  EXPECT_EQ(r.engine.effect_players(), 1u);
  r.later();
  // Different sounds in one snapshot all play; "died" twice only once.
  r.engine.on_sim_frame(view_with({event(8, 0, 0, 0, 0), event(13), event(17), event(6, 2)}), 0);
  EXPECT_EQ(r.engine.effect_players(), 4u);
}

TEST(Events, EveryFourthBeamSoundsAndStopAllKeepsTheCount) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  std::size_t sounded = 0;
  // Nine frames, each 100 ms apart, carry one kind-10 event; stop_all runs after the third.
  for (int i = 0; i < 9; ++i) {
    r.later();
    const std::size_t before = r.engine.effect_players();
    r.engine.on_sim_frame(view_with({event(10)}), 0);
    sounded += r.engine.effect_players() - before;
    if (i == 2) {
      r.engine.stop_all();
    }
  }
  // The counter survives stop_all, so the 5th and 9th events still fall on the every-fourth
  // schedule.
  EXPECT_EQ(r.engine.beam_count(), 9u);
  // The 1st, 5th and 9th; the 1st's player went with stop_all.
  EXPECT_EQ(sounded, 3u);
}

TEST(PlayEffect, RepeatsWithinFortyMillisecondsAreDropped) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  r.engine.play_effect("pellet", 0.38f);
  r.later(39ms);
  // This call lands 39 ms after the first start, inside the 40 ms window, so it is dropped.
  r.engine.play_effect("pellet", 0.38f);
  EXPECT_EQ(r.engine.effect_players(), 1u);
  // Only the first start was recorded: 41 ms after it a pellet plays.
  r.later(2ms);
  r.engine.play_effect("pellet", 0.38f);
  EXPECT_EQ(r.engine.effect_players(), 2u);
  // An unknown name starts nothing.
  r.engine.play_effect("no_such_sound", 1.0f);
  EXPECT_EQ(r.engine.effect_players(), 2u);
}

TEST(PlayEffect, TheLimitDropsOrdinarySoundsAndEvictsForTheImportantOnes) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  // Sixteen "win" effects, 100 ms apart, fill the limit of 16.
  for (int i = 0; i < 16; ++i) {
    r.engine.play_effect("win", i % 2 ? 2.0f : -1.0f);  // gains limited to 0..1.5, still played
    r.later();
  }
  EXPECT_EQ(r.engine.effect_players(), 16u);
  EXPECT_EQ(r.engine.effects_sounding(), 16u);
  r.engine.play_effect("pellet", 0.38f);
  EXPECT_EQ(r.engine.effect_players(), 16u);
  // Whether a sound is dropped or evicts another, the player count stays at the limit.
  r.engine.play_effect("click", 0.5f);
  EXPECT_EQ(r.engine.effect_players(), 16u);
  // The pellet was turned away before it was recorded: it plays once there is room.
  r.engine.stop_all();
  r.engine.play_effect("pellet", 0.38f);
  EXPECT_EQ(r.engine.effect_players(), 1u);
}

TEST(PlayEffect, NothingWhileSuspendedOrMuted) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  r.engine.suspend();
  r.engine.play_effect("click", 0.5f);
  EXPECT_EQ(r.engine.effect_players(), 0u);
  r.engine.resume();
  // A zero in the first settings field is enough to stop effects from playing.
  r.engine.apply_settings(AudioSettings{0, 100, 100, 100});
  r.engine.play_effect("click", 0.5f);
  EXPECT_EQ(r.engine.effect_players(), 0u);
  r.engine.apply_settings(full_volume());
  r.engine.play_effect("click", 0.5f);
  EXPECT_EQ(r.engine.effect_players(), 1u);
}

TEST(PlayEffect, FinishedPlayersAreDroppedAtTheNextRequest) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  r.engine.play_effect("click", 0.5f);  // 1,764 samples
  // 2048 stereo frames are more than the click's length, so a single render finishes it.
  std::vector<float> block(2 * 2048);
  r.engine.render(block);
  // The finished player stays listed until the next play request prunes it, while the sounding
  // count and the status already read 0.
  EXPECT_EQ(r.engine.effect_players(), 1u);
  EXPECT_EQ(r.engine.effects_sounding(), 0u);
  EXPECT_EQ(r.engine.status_json()["effects"], 0);
  r.later();
  r.engine.play_effect("beam", 0.3f);
  // The beam request prunes the finished click, leaving only the beam.
  EXPECT_EQ(r.engine.effect_players(), 1u);
}

TEST(Ambience, PurrTargetByDistance) {
  struct Case {
    float metres;
    float target;
  };
  // 0.05 m gives the same target as 0.2 m, so distances closer than that clamp.
  const Case cases[] = {{4.0f, 0.108f}, {0.2f, 0.496f}, {0.05f, 0.496f}};
  for (const Case& c : cases) {
    auto owner = std::make_unique<Rig>();
    Rig& r = *owner;
    sim::SimView v = view_with({});
    v.cat.phase = sim::Phase::Sleep;
    r.engine.on_sim_frame(v, 0);
    r.engine.set_cat_distance(c.metres);
    // A NaN distance is ignored, so the previous distance stays in force.
    r.engine.set_cat_distance(std::nanf(""));
    r.engine.update_ambience(0.016f, true, false, 0);
    EXPECT_NEAR(r.engine.purr_target(), c.target, 0.0005f) << c.metres;
    EXPECT_TRUE(r.engine.cat_purr());
    // Awake, out of a match or paused: silent.
    r.engine.update_ambience(0.016f, false, false, 0);
    EXPECT_EQ(r.engine.purr_target(), 0.0f);
  }
}

TEST(Ambience, RotorTargetsByHelicopterCount) {
  // The values fit 0.2·√n capped at the 0.38 rotor limit: 0.2, 0.283, 0.346, and then 0.4 held at
  // 0.38.
  const float targets[] = {0.0f, 0.2f, 0.283f, 0.346f, 0.38f, 0.38f};
  for (int n = 0; n <= 5; ++n) {
    auto owner = std::make_unique<Rig>();
    Rig& r = *owner;
    sim::SimView v = view_with({});
    for (int i = 0; i < n; ++i) v.units.push_back(helicopter(0.0));
    v.units.push_back(helicopter(0.0, 0.0f));  // a dead one does not count
    r.engine.on_sim_frame(v, 0);
    EXPECT_EQ(r.engine.rotor_count(), static_cast<std::uint64_t>(n));
    r.engine.update_ambience(0.016f, true, false, 0);
    EXPECT_NEAR(r.engine.rotor_target(), targets[n], 0.0005f) << n;
    EXPECT_FALSE(r.engine.rotor_paused());
  }
}

TEST(Ambience, RotorPanBySide) {
  struct Case {
    std::vector<double> xs;
    std::uint8_t side;
    float pan;
  };
  // Pan is 0.5 plus the mean x over 18, clamped to 0.05..0.95 and mirrored for side 1. For
  // example, −3.6 gives 0.5 − 0.2 = 0.3, and the pair 2, 4 gives 0.5 + 3/18.
  const Case cases[] = {{{9.0}, 0, 0.95f},   {{9.0}, 1, 0.05f}, {{}, 0, 0.5f},
                        {{-3.6}, 0, 0.3f},   {{-3.6}, 1, 0.7f}, {{2.0, 4.0}, 0, 0.5f + 3.0f / 18.0f},
                        {{1000.0}, 0, 0.95f}};
  for (const Case& c : cases) {
    auto owner = std::make_unique<Rig>();
    Rig& r = *owner;
    sim::SimView v = view_with({});
    for (double x : c.xs) v.units.push_back(helicopter(x));
    r.engine.on_sim_frame(v, c.side);
    EXPECT_NEAR(r.engine.rotor_pan(), c.pan, 1e-6f);
  }
}

TEST(Ambience, MeowOnNewInkHitsOnly) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  sim::SimView v = view_with({});
  // Two hits on the first frame play one meow, while the counter records both.
  v.cat.ink_hits = 2;
  r.engine.on_sim_frame(v, 0);
  EXPECT_EQ(r.engine.effect_players(), 1u);
  EXPECT_EQ(r.engine.meow_count(), 2u);
  r.later();
  v.cat.ink_hits = 0;  // a new match
  r.engine.on_sim_frame(v, 0);
  // A drop in the hit count resets the counter without playing a meow.
  EXPECT_EQ(r.engine.effect_players(), 1u);
  EXPECT_EQ(r.engine.meow_count(), 0u);
}

TEST(Ambience, ThePauseMenuSilencesTheLoopsAndPausesTheVoices) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  sim::SimView v = view_with({});
  v.cat.phase = sim::Phase::Sleep;
  v.units.push_back(helicopter(1.0));
  r.engine.on_sim_frame(v, 0);
  // A started effect lets the test show that pausing leaves effects sounding.
  r.engine.play_effect("win", 0.9f);
  r.engine.update_ambience(0.016f, true, false, 0);
  EXPECT_GT(r.engine.purr_target(), 0.0f);
  EXPECT_GT(r.engine.rotor_target(), 0.0f);
  EXPECT_FALSE(r.engine.voices().paused());
  // The third argument set to true stands for the pause menu.
  r.engine.update_ambience(0.016f, true, true, 0);
  EXPECT_EQ(r.engine.purr_target(), 0.0f);
  EXPECT_EQ(r.engine.rotor_target(), 0.0f);
  EXPECT_TRUE(r.engine.purr_paused());
  EXPECT_TRUE(r.engine.rotor_paused());
  EXPECT_TRUE(r.engine.voices().paused());
  EXPECT_EQ(r.engine.effects_sounding(), 1u);  // started effects play on
  r.engine.update_ambience(0.016f, true, false, 0);
  EXPECT_FALSE(r.engine.voices().paused());
  EXPECT_FALSE(r.engine.purr_paused());
  // Back in the menu: the voices pause, a click still plays.
  r.engine.end_match();
  r.engine.update_ambience(0.016f, false, false, 0);
  EXPECT_TRUE(r.engine.voices().paused());
  // tap_click plays while the voices stay paused.
  r.engine.tap_click();
  EXPECT_EQ(r.engine.effects_sounding(), 1u);
}

TEST(Cues, CountdownTicksAtTwoAndOneAndTheResultOnce) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  r.engine.begin_match();
  std::size_t plays = 0;
  // Half-second countdown steps, of which only the values 2 and 1 should tick.
  for (float c : {3.0f, 2.5f, 2.0f, 1.5f, 1.0f, 0.5f, 0.0f}) {
    r.later();
    sim::SimView v = view_with({});
    v.countdown = c;
    const std::size_t before = r.engine.effect_players();
    r.engine.on_match_cues(v, 0);
    plays += r.engine.effect_players() - before;
  }
  EXPECT_EQ(plays, 2u);
  struct Case {
    std::uint8_t winner;
    std::uint8_t local;
    const char* sound;
  };
  // A winner equal to the local side gives "win", a different side gives "lose", and winner 2
  // gives a click.
  for (const Case& c : {Case{0, 0, "win"}, Case{1, 0, "lose"}, Case{0, 1, "lose"}, Case{2, 0, "click"}}) {
    auto fresh_owner = std::make_unique<Rig>();
    Rig& fresh = *fresh_owner;
    fresh.engine.begin_match();
    sim::SimView v = view_with({});
    v.result = sim::MatchResult{c.winner, "x"};
    fresh.engine.on_match_cues(v, c.local);
    fresh.later();
    // The second call, 100 ms later, must not repeat the result sound.
    fresh.engine.on_match_cues(v, c.local);
    EXPECT_EQ(fresh.engine.effect_players(), 1u) << c.sound;
    // The sound is the one named: repeating it at once is refused.
    fresh.now -= 100ms;
    fresh.engine.play_effect(c.sound, 1.0f);
    EXPECT_EQ(fresh.engine.effect_players(), 1u) << c.sound;
  }
}

TEST(Status, MenuValuesWithAnOutput) {
  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  const base::json::Value s = r.engine.status_json();
  EXPECT_EQ(s["ambient_tracks"], 2);
  EXPECT_EQ(s["rotor_tracks"], 1);
  EXPECT_EQ(s["rotor_count"], 0);
  EXPECT_EQ(s["rotor_gain"], 0.0);
  EXPECT_EQ(s["cat_purr"], false);
  EXPECT_EQ(s["effect_limit"], 16);
  EXPECT_EQ(s["lookahead_frames"], 128);
  EXPECT_EQ(s["output"], true);
  EXPECT_EQ(s["effects"], 0);
  const std::string text = base::json::write(s);
  // Floats are written after widening to double, hence the long decimals for 0.92 and 0.38.
  EXPECT_NE(text.find("\"master_ceiling\":0.9200000166893005"), std::string::npos) << text;
  EXPECT_NE(text.find("\"rotor_limit\":0.3799999952316284"), std::string::npos) << text;
  EXPECT_NE(text.find("\"cat_distance_metres\":4.0"), std::string::npos) << text;
  EXPECT_NE(text.find("\"bus_targets\":{\"effects\":1.0,\"music\":0.5,\"voices\":1.0}"), std::string::npos) << text;
  // rfind at position 0 checks that the text begins with ambient_tracks, so key order is part of
  // the expected output.
  EXPECT_EQ(text.rfind("{\"ambient_tracks\":2,", 0), 0u) << text;
}

TEST(Status, WithoutAnOutputAndAfterStopAll) {
  // With no output, the status still reports bus targets but zero tracks.
  AudioEngine silent(full_volume(), AudioOutput::None);
  const base::json::Value s = silent.status_json();
  EXPECT_EQ(s["output"], false);
  EXPECT_EQ(s["effects"], 0);
  EXPECT_EQ(s["ambient_tracks"], 0);
  EXPECT_EQ(s["rotor_tracks"], 0);
  EXPECT_TRUE(s["bus_targets"]["effects"].is_number());

  auto owner = std::make_unique<Rig>();
  Rig& r = *owner;
  sim::SimView v = view_with({event(17)});
  v.units.push_back(helicopter(0.0));
  r.engine.on_sim_frame(v, 0);
  EXPECT_EQ(r.engine.status_json()["effects"], 1);
  EXPECT_EQ(r.engine.status_json()["rotor_count"], 1);
  // stop_all clears the effects and the rotor count but keeps both ambient tracks.
  r.engine.stop_all();
  EXPECT_EQ(r.engine.status_json()["effects"], 0);
  EXPECT_EQ(r.engine.status_json()["rotor_count"], 0);
  EXPECT_EQ(r.engine.status_json()["ambient_tracks"], 2);
}

// A real match on the dummy device: the sim's own events make the sounds.
TEST(Match, PlaysItsEffectsOnTheDummyDriver) {
  // SDL reads this variable when the device opens, so it must be set before the engine is
  // constructed.
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AudioEngine engine(full_volume(), AudioOutput::Device);
  ASSERT_TRUE(engine.has_output());
  ASSERT_NE(engine.device(), nullptr);
  sim::Sim match = sim::Sim::create(11);
  engine.begin_match();
  std::vector<sim::SimCommand> orders;
  for (std::uint8_t slot : std::array<std::uint8_t, 4>{0, 1, 2, 3})
    orders.push_back({sim::SimCommand::Build{0, slot, data::TowerKind::Cannon}, data::OrderSource::System});
  std::size_t most_effects = 0;
  std::uint64_t most_rotors = 0;
  std::set<std::uint64_t> effect_counts;
  bool heard_result = false;
  // At most 30·240 = 7200 steps, ending early once a result appears.
  for (int tick = 0; tick < 30 * 240 && !heard_result; ++tick) {
    if (tick == 120) match.apply_commands(orders);
    // Every 150 ticks after tick 120, side 0 sends a squad and a helicopter, so rotors and combat
    // events follow.
    if (tick > 120 && tick % 150 == 0) {
      match.apply_commands({{sim::SimCommand::Send{0, data::UnitKind::Squad}, data::OrderSource::System},
                            {sim::SimCommand::Send{0, data::UnitKind::Helicopter}, data::OrderSource::System}});
    }
    match.step();
    if (tick % 2 != 0) continue;  // a view every other tick, like a 15 Hz batch
    const sim::SimView view = match.view();
    // Cues, then frame events, then ambience, with a 1/15 s step to match a view on every other
    // tick.
    engine.on_match_cues(view, 0);
    engine.on_sim_frame(view, 0);
    engine.update_ambience(1.0f / 15.0f, true, false, 0);
    const base::json::Value status = engine.status_json();
    const auto effects = status["effects"].get<std::uint64_t>();
    effect_counts.insert(effects);
    most_effects = std::max<std::size_t>(most_effects, effects);
    most_rotors = std::max(most_rotors, status["rotor_count"].get<std::uint64_t>());
    EXPECT_EQ(status["ambient_tracks"], 2);
    heard_result = view.result.has_value();
  }
  EXPECT_GT(most_effects, 0u);
  EXPECT_GE(effect_counts.size(), 3u);  // the count moves as sounds start and end
  // The device's own record of whether any NaN or infinity reached it.
  EXPECT_FALSE(engine.device()->saw_non_finite());
  // The dummy driver pulls in real time: wait for it, generously.
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (engine.device()->frames_pulled() == 0 && std::chrono::steady_clock::now() < give_up)
    std::this_thread::sleep_for(20ms);
  EXPECT_GT(engine.device()->frames_pulled(), 0u);
  EXPECT_GT(most_rotors, 0u);
}

}  // namespace
}  // namespace pel::audio
