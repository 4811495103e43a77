// The commentators inside the sound engine: lines reach the voices bus and
// the output, and a whole match speaks in the chosen language.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio/audio_engine.hpp"
#include "audio/voice_fixtures.hpp"
#include "audio/voices.hpp"
#include "sim/sim.hpp"
#include "log_capture.hpp"

using namespace pel::audio;
using namespace pel::audio::voice_testing;

namespace {

float peak(const std::vector<float>& samples) {
  float p = 0.0f;
  for (float x : samples) p = std::max(p, std::fabs(x));
  return p;
}

}  // namespace

TEST(VoicesInTheEngine, ALineIsHeardOnTheVoicesBus) {
  ClipSet set;
  set.add("ready", 0, 0.5, 8000);
  AudioSettings settings;
  settings.language = pel::data::Language::En;
  settings.music = 0;
  settings.sfx = 0;
  AudioEngine engine(settings, AudioOutput::Offline);
  auto owned = std::make_unique<Voices>(pel::data::Language::En, set.table());
  Voices* voices = owned.get();
  engine.attach_voices(std::move(owned));
  ASSERT_TRUE(engine.voices_bus());

  std::vector<float> block(2 * 4410);
  engine.update_ambience(0.1f, true, false, 0);
  engine.render(block);
  const float quiet = peak(block);

  engine.on_sim_frame(view_at(1, 0.0), 0);
  engine.update_ambience(0.1f, true, false, 0);
  EXPECT_TRUE(voices->has_player(0));
  EXPECT_EQ(engine.voices().busy_tracks(), 1u);
  float loud = 0.0f;
  for (int i = 0; i < 3; ++i) {
    engine.render(block);
    loud = std::max(loud, peak(block));
    engine.collect();
  }
  EXPECT_LT(quiet, 0.01f);
  // 8000 / 32768 panned left of centre, under the voices volume.
  EXPECT_GT(loud, 0.05f);
  EXPECT_EQ(engine.status_json()["voices"]["active"], 1);

  // Paused outside a match: the line holds and no new one starts.
  engine.update_ambience(0.1f, false, false, 0);
  EXPECT_FALSE(voices->has_player(0));  // leaving the match resets the voices
  EXPECT_TRUE(voices->paused());
}

TEST(VoicesInTheEngine, AMatchLogsVoiceStartsInTheChosenLanguage) {
  // The real output under the dummy driver (set by CTest; set here too).
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  AudioSettings settings;
  settings.language = pel::data::Language::En;
  AudioEngine engine(settings, AudioOutput::Device);
  engine.attach_voices(std::make_unique<Voices>(settings.language));
  pel::testing::LogCapture log("pelmark::voices");
  // A match against the computer, seen every three ticks as the frame
  // driver would.
  auto sim = pel::sim::Sim::create(7);
  engine.begin_match();
  for (int frame = 0; frame < 1500; ++frame) {
    for (int i = 0; i < 3; ++i) sim.step();
    engine.on_sim_frame(sim.view(), 0);
    engine.update_ambience(0.1f, true, false, 0);
    engine.collect();
  }
  const std::string text = log.text();
  EXPECT_NE(text.find("VOICE_START track=0 actor=0 cue=ready language=en priority=50"), std::string::npos) << text;
  EXPECT_NE(text.find("actor=1 cue=ready_reply language=en"), std::string::npos) << text;
  std::size_t starts = 0;
  for (std::size_t at = text.find("VOICE_START"); at != std::string::npos; at = text.find("VOICE_START", at + 1))
    ++starts;
  EXPECT_GE(starts, 4u) << text;
  EXPECT_EQ(text.find("language=ru"), std::string::npos);
  EXPECT_EQ(text.find("language=zh-Hans"), std::string::npos);
}
