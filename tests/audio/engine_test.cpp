/*
 * Checks AudioEngine from the outside. FakeVoices takes the place of the voice lines, so a test
 * picks how many tracks are busy and counts the engine's resets, stops and pause changes. The
 * BusTargets tests read the gains the engine aims each bus at under ducking, suspend, settings and
 * stop_all. The offline tests render blocks through the master stage: the output must stay finite
 * and under 0.92, and a click stopped mid-sound must fade rather than jump. The device tests steer
 * SDL through SDL_AUDIODRIVER: an unknown driver leaves a silent engine and one warning, and the
 * dummy driver must pull two seconds of finite audio.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "audio/audio_device.hpp"
#include "audio/audio_engine.hpp"
#include "audio/audio_fixtures.hpp"
#include "log_capture.hpp"

namespace pel::audio {
namespace {

using testing::all_finite;

// Voices with a chosen number of busy tracks, counting the engine's calls.
class FakeVoices final : public VoiceLines {
 public:
  explicit FakeVoices(std::size_t busy) : busy_(busy) {}
  void set_language(data::Language, bool enabled) override { enabled_ = enabled; }
  // Clearing busy_ means that after a match reset the engine sees no busy tracks, so nothing is
  // ducked.
  void reset_match() override {
    ++resets;
    busy_ = 0;
  }
  void stop_all() override { ++stops; }
  void on_sim_frame(const sim::SimView&, std::uint8_t) override { ++frames; }
  void update(float, Mixer* bus, std::uint8_t) override { last_bus = bus; }
  std::size_t busy_tracks() const override { return busy_; }
  bool paused() const override { return paused_; }
  void set_paused(bool paused) override {
    paused_ = paused;
    ++pause_changes;
  }
  base::json::Value status_json() const override { return base::json::Value::object(); }

  // The fields are public so a test can still read them through a raw pointer after the engine has
  // taken ownership of the object.
  std::size_t busy_;
  bool enabled_ = true;
  bool paused_ = false;
  int resets = 0, stops = 0, frames = 0, pause_changes = 0;
  Mixer* last_bus = nullptr;
};

using testing::full_volume;

TEST(BusTargets, DefaultsAndDuckingUnderVoiceLines) {
  struct Case {
    std::size_t busy;
    float music, effects, voices;
  };
  // Worked numbers: with one busy track the music gets 0.34 of its full-volume 0.5 and the effects
  // drop to 0.72. From two tracks on, the music uses 0.22 and the effects 0.5, and the voices are
  // scaled by 1/sqrt(busy), e.g. 0.577 for three.
  const Case cases[] = {
      {0, 0.5f, 1.0f, 1.0f},
      {1, 0.34f * 0.5f, 0.72f, 1.0f},
      {2, 0.22f * 0.5f, 0.5f, 1.0f / std::sqrt(2.0f)},
      {3, 0.22f * 0.5f, 0.5f, 1.0f / std::sqrt(3.0f)},
  };
  for (const Case& c : cases) {
    AudioEngine engine(full_volume(), AudioOutput::None);
    engine.attach_voices(std::make_unique<FakeVoices>(c.busy));
    // The targets take the busy count only in update_bus_gains; before that call the music target
    // is still 0, as the next test shows.
    engine.update_bus_gains();
    const BusTargets t = engine.bus_targets();
    EXPECT_FLOAT_EQ(t.master, 1.0f) << c.busy;
    EXPECT_FLOAT_EQ(t.music, c.music) << c.busy;
    EXPECT_FLOAT_EQ(t.effects, c.effects) << c.busy;
    EXPECT_FLOAT_EQ(t.voices, c.voices) << c.busy;
  }
}

TEST(BusTargets, ShippedSettingsAndTheMusicStartsSilentUntilTheGainsAreSet) {
  AudioEngine engine(AudioSettings{}, AudioOutput::None);
  const BusTargets t = engine.bus_targets();
  EXPECT_FLOAT_EQ(t.master, 0.9f);
  // Without an output the construction stops before the first bus update.
  EXPECT_FLOAT_EQ(t.music, 0.0f);
  EXPECT_FLOAT_EQ(t.effects, 0.8f);
  EXPECT_FLOAT_EQ(t.voices, 0.9f);
  engine.update_bus_gains();
  // The shipped music setting 0.55 times the same 0.5 factor that full volume shows in the cases
  // above.
  EXPECT_FLOAT_EQ(engine.bus_targets().music, 0.55f * 0.5f);
}

TEST(BusTargets, SuspendSilencesTheMasterAndResumeBringsItBack) {
  AudioEngine engine(full_volume(), AudioOutput::None);
  // The pointer is taken before the move, and it stays valid while the engine owns the object.
  auto voices = std::make_unique<FakeVoices>(0);
  FakeVoices* v = voices.get();
  engine.attach_voices(std::move(voices));
  engine.suspend();
  EXPECT_EQ(engine.bus_targets().master, 0.0f);
  EXPECT_EQ(v->stops, 1);
  engine.resume();
  EXPECT_EQ(engine.bus_targets().master, 1.0f);
}

TEST(BusTargets, MasterOrVoicesAtZeroDisableTheVoices) {
  AudioEngine engine(full_volume(), AudioOutput::None);
  auto voices = std::make_unique<FakeVoices>(0);
  FakeVoices* v = voices.get();
  engine.attach_voices(std::move(voices));
  EXPECT_TRUE(v->enabled_);
  // Master at 0 disables the voices and zeroes the master target. The second call sets voices to
  // 0, which also disables them but leaves master and effects at full.
  engine.apply_settings(AudioSettings{0, 100, 100, 100});
  EXPECT_FALSE(v->enabled_);
  EXPECT_EQ(engine.bus_targets().master, 0.0f);
  engine.apply_settings(AudioSettings{100, 100, 100, 0});
  EXPECT_FALSE(v->enabled_);
  EXPECT_EQ(engine.bus_targets().master, 1.0f);
  EXPECT_EQ(engine.bus_targets().effects, 1.0f);
}

TEST(BusTargets, StopAllTwiceLeavesTheSameTargets) {
  AudioEngine engine(full_volume(), AudioOutput::None);
  engine.stop_all();
  const BusTargets a = engine.bus_targets();
  engine.stop_all();
  const BusTargets b = engine.bus_targets();
  EXPECT_EQ(a.master, b.master);
  EXPECT_EQ(a.music, b.music);
  EXPECT_EQ(a.effects, b.effects);
  EXPECT_EQ(a.voices, b.voices);
}

TEST(OfflineEngine, RendersABusyMixWithoutNaN) {
  AudioEngine engine(full_volume(), AudioOutput::Offline);
  ASSERT_TRUE(engine.has_output());
  std::vector<float> block(882);
  float peak = 0.0f;
  for (int i = 0; i < 300; ++i) {
    if (i % 10 == 0) {
      // Every tenth block retriggers every sound in the bank at gain 1.5, so many overlap. The
      // peak must still stay at or under the 0.92 ceiling and above 0.01.
      for (const auto& [name, samples] : engine.bank()) engine.play_effect(name, 1.5f);
    }
    engine.update_ambience(0.01f, true, false, 0);
    ASSERT_EQ(engine.render(block), block.size());
    ASSERT_TRUE(all_finite(block)) << i;
    for (float x : block) peak = std::max(peak, std::fabs(x));
  }
  EXPECT_LE(peak, 0.92f);
  EXPECT_GT(peak, 0.01f);
}

// A tap's click cut off by what the tapped button does (leaving a match,
// starting one): the mastered output must glide down, not jump.
TEST(OfflineEngine, StopAllFadesASoundingClickInsteadOfCuttingIt) {
  AudioEngine engine(AudioSettings{100, 0, 100, 100, data::Language::Ru}, AudioOutput::Offline);
  ASSERT_TRUE(engine.has_output());
  engine.play_effect("click", 0.5f);
  // 15 ms into the click: at its loudest, past its attack.
  std::vector<float> before(2 * 661);
  engine.render(before);
  engine.stop_all();
  EXPECT_EQ(engine.effects_sounding(), 0u);
  std::vector<float> after(2 * 2048);
  engine.render(after);

  std::vector<float> left;
  for (std::size_t i = 0; i < before.size(); i += 2) left.push_back(before[i]);
  // own_step is the click's own largest frame-to-frame change before the stop. After the stop no
  // step may exceed 1.2 times it, so a cut to zero would show as a jump.
  float own_step = 0.0f;
  for (std::size_t i = 1; i < left.size(); ++i) own_step = std::max(own_step, std::fabs(left[i] - left[i - 1]));
  ASSERT_GT(own_step, 0.01f) << "the click is sounding";
  for (std::size_t i = 0; i < after.size(); i += 2) left.push_back(after[i]);
  for (std::size_t i = 1; i < left.size(); ++i) {
    ASSERT_LE(std::fabs(left[i] - left[i - 1]), 1.2f * own_step) << "a jump at frame " << i;
  }
  // Silent once what the master stage had read ahead (512 frames), the fade
  // and its look-ahead have passed: well before the click's own end (1,764
  // frames and the look-ahead).
  const std::size_t silent_from = 661 + 512 + PLAYER_FADE_FRAMES + Mastering::LOOKAHEAD_FRAMES;
  float tail = 0.0f;
  for (std::size_t i = silent_from; i < left.size(); ++i) tail = std::max(tail, std::fabs(left[i]));
  EXPECT_LT(tail, 1e-3f);
}

TEST(SilentEngine, KeepsItsStateWithoutAnOutput) {
  AudioEngine engine(full_volume(), AudioOutput::None);
  EXPECT_FALSE(engine.has_output());
  EXPECT_TRUE(engine.bank().empty());
  EXPECT_EQ(engine.voices_bus(), nullptr);
  engine.play_effect("click", 0.5f);
  EXPECT_EQ(engine.effect_players(), 0u);
  std::vector<float> block(64, 1.0f);
  engine.render(block);
  for (float x : block) EXPECT_EQ(x, 0.0f);
}

TEST(Device, AFailedOpenIsLoggedAndTheGameGoesOn) {
  // The variable is saved so it can be restored after the test, because it steers which driver SDL
  // opens in this process.
  const char* before = std::getenv("SDL_AUDIODRIVER");
  const std::string saved = before ? before : "";
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  std::vector<std::string> lines;
  {
    // The "%v" pattern keeps only the message text, and only warnings and above from
    // "pelmark::audio" are captured.
    pel::testing::LogCapture log("pelmark::audio", "%v", spdlog::level::warn);
    {
      // The engine lives in its own scope, so anything logged while it is destroyed is also in the
      // captured lines.
      AudioEngine engine(full_volume(), AudioOutput::Device);
      EXPECT_FALSE(engine.has_output());
      EXPECT_EQ(engine.device(), nullptr);
      engine.play_effect("click", 0.5f);
      engine.update_ambience(0.016f, true, false, 0);
      EXPECT_FLOAT_EQ(engine.bus_targets().effects, 1.0f);
    }
    lines = log.lines();
  }
  if (before) {
    setenv("SDL_AUDIODRIVER", saved.c_str(), 1);
  } else {
    unsetenv("SDL_AUDIODRIVER");
  }
  // Exactly one line: the failed open warns once, and play_effect and update_ambience on the
  // silent engine add nothing.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Аудио недоступно ("), std::string::npos) << lines[0];
  EXPECT_NE(lines[0].find(") — игра идёт без звука"), std::string::npos) << lines[0];
}

TEST(Device, TheDummyDriverPullsTwoSecondsWithoutNaN) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  AudioEngine engine(full_volume(), AudioOutput::Device);
  ASSERT_TRUE(engine.has_output());
  ASSERT_NE(engine.device(), nullptr);
  EXPECT_EQ(engine.device()->driver(), "dummy");
  engine.play_effect("win", 0.9f);
  // The dummy driver pulls in real time; give it generous room.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The loop waits until two seconds of frames have been pulled, or gives up after 20 s of wall
  // time, feeding update_ambience every 50 ms.
  while (engine.device()->frames_pulled() < 2 * MIX_RATE && std::chrono::steady_clock::now() < give_up) {
    engine.update_ambience(0.05f, false, false, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_GE(engine.device()->frames_pulled(), 2u * MIX_RATE);
  EXPECT_FALSE(engine.device()->saw_non_finite());
}

}  // namespace
}  // namespace pel::audio
