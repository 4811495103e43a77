/*
 * Checks the audio graph's building blocks sample for sample: BufferSource plays shared samples,
 * ConvertSource changes channel count and rate, Mixer sums sources into one output, and Player
 * queues sounds into a mixer. Tests either drain a source directly or read blocks through the
 * mixer's single output source, as a device would pull them. Each source that ends is handed to a
 * shared Reclaimer, and the tests call collect on it to free those sources on the calling thread.
 * The fade test plays a counting sound, so the value of a resumed sample shows which frame a pause
 * held.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_fixtures.hpp"
#include "audio/mixer.hpp"
#include "audio/source.hpp"
#include "base/fatal.hpp"

namespace pel::audio {
namespace {

using testing::constant;
using testing::drain;
using testing::vector_source;

// Wraps plain samples in the shared, immutable SampleData that BufferSource plays from.
Samples shared(std::vector<float> v) { return std::make_shared<const SampleData>(std::move(v)); }

TEST(BufferSource, PlaysOnceOrEndlesslyWithItsGain) {
  // A gain of 0.5 scales every sample, so 1, 2, 3 come out as 0.5, 1.0, 1.5, and the non-looping
  // source then ends.
  BufferSource once(shared({1, 2, 3}), 1, MIX_RATE, 0.5f);
  EXPECT_EQ(drain(once, 2), (std::vector<float>{0.5f, 1.0f, 1.5f}));
  BufferSource loop(shared({1, 2, 3}), 1, MIX_RATE, 1.0f, true);
  std::vector<float> out(7);
  // The looping source wraps back to its start and fills the whole request: seven samples from
  // three are 1, 2, 3, 1, 2, 3, 1.
  EXPECT_EQ(loop.read(out), 7u);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 1, 2, 3, 1}));
  // An empty loop ends instead of spinning.
  BufferSource empty(shared({}), 1, MIX_RATE, 1.0f, true);
  EXPECT_EQ(empty.read(out), 0u);
}

TEST(ConvertSource, ChannelsAndRates) {
  {
    // Going from one channel to two copies each sample into both, so two mono frames become four
    // samples.
    ConvertSource up(vector_source({0.25f, -0.5f}, 1), 2, MIX_RATE);
    EXPECT_EQ(drain(up, 8), (std::vector<float>{0.25f, 0.25f, -0.5f, -0.5f}));
  }
  {
    // Going from two channels to one averages each pair: (0.2 + 0.4) / 2 = 0.3 and (1.0 + 0.0) / 2
    // = 0.5.
    ConvertSource down(vector_source({0.2f, 0.4f, 1.0f, 0.0f}, 2), 1, MIX_RATE);
    const auto out = drain(down, 8);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_FLOAT_EQ(out[0], 0.3f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
  }
  {
    // 22,050 Hz to 44,100 Hz: twice the frames, halfway values between.
    ConvertSource rate(vector_source({0.0f, 1.0f, 0.0f, 1.0f}, 1, 22'050), 1, 44'100);
    const auto out = drain(rate, 64);
    ASSERT_GE(out.size(), 5u);
    // Output frame 1 falls between input frames 0 and 1, giving 0.5; output frame 2 lands on input
    // frame 1, giving 1.0.
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.5f);
    EXPECT_FLOAT_EQ(out[2], 1.0f);
  }
  {
    // 24 kHz voice lines into the mix: about 44.1 / 24 times the frames.
    ConvertSource voice(vector_source(constant(0.1f, 24'000, 1), 1, 24'000), 2, MIX_RATE);
    const auto out = drain(voice, 1000);
    // One second of input at 24 kHz should give about 44,100 stereo frames, and a constant signal
    // must come through the interpolation unchanged.
    EXPECT_NEAR(static_cast<double>(out.size()) / 2.0, 44'100.0, 3.0);
    for (float x : out) ASSERT_NEAR(x, 0.1f, 1e-6f);
  }
  // A channel count of nine and a rate of zero are both refused with FatalError at construction.
  EXPECT_THROW(ConvertSource(vector_source({}, 1), 9, MIX_RATE), base::FatalError);
  EXPECT_THROW(ConvertSource(vector_source({}, 1), 2, 0), base::FatalError);
}

TEST(Mixer, SumsItsSourcesAndFreesThoseThatEndedOnTheMainThread) {
  auto reclaimer = std::make_shared<Reclaimer>();
  Mixer mixer(2, MIX_RATE, reclaimer);
  mixer.add(vector_source(constant(0.25f, 4, 2), 2));
  // Four stereo frames of 0.25 (eight samples) and two mono frames of 0.5 (four samples once
  // converted) overlap in the first four samples.
  mixer.add(vector_source(constant(0.5f, 2, 1), 1));  // converted to stereo
  auto out_source = mixer.source();
  // The mixer hands out its output source only once; a second call is fatal.
  EXPECT_THROW(mixer.source(), base::FatalError);
  std::vector<float> out(12);
  ASSERT_EQ(out_source->read(out), 12u);  // a mixer never ends
  // While both sources play the sum is 0.25 + 0.5 = 0.75, then 0.25 once the converted source has
  // ended, then silence, with the block still filled.
  EXPECT_EQ(out, (std::vector<float>{0.75f, 0.75f, 0.75f, 0.75f, 0.25f, 0.25f, 0.25f, 0.25f, 0, 0, 0, 0}));
  // Both sources ended inside that read and left the mix; their memory waits in the reclaimer
  // until collect runs.
  EXPECT_EQ(mixer.playing(), 0u);
  reclaimer->collect();
  // Added later: starts at the next read.
  mixer.add(vector_source(constant(1.0f, 100, 2), 2));
  // The late source is mixed from the start of this read, so its first sample is heard at once.
  ASSERT_EQ(out_source->read(out), 12u);
  EXPECT_EQ(out[0], 1.0f);
  EXPECT_EQ(mixer.playing(), 1u);
}

TEST(Player, QueuesPausesStopsAndScales) {
  auto reclaimer = std::make_shared<Reclaimer>();
  Mixer mixer(2, MIX_RATE, reclaimer);
  auto out_source = mixer.source();
  std::vector<float> out(4);
  {
    Player player(mixer);
    player.append(vector_source({1.0f, 1.0f}, 1));
    player.append(vector_source({0.5f}, 1));
    EXPECT_EQ(player.queued(), 2u);
    // Volume 0.5 applies to the queued sounds: mono 1.0 becomes 0.5 on each stereo channel, and
    // two frames fill the four-sample block.
    player.set_volume(0.5f);
    out_source->read(out);
    EXPECT_EQ(out, (std::vector<float>{0.5f, 0.5f, 0.5f, 0.5f}));
    // A sound that filled the block exactly is known to have ended only when
    // the next read comes up short.
    EXPECT_EQ(player.queued(), 2u);
    out_source->read(out);
    // The second sound's single frame gives 0.5 × 0.5 = 0.25, followed by silence, and the queue
    // is now empty.
    EXPECT_EQ(out, (std::vector<float>{0.25f, 0.25f, 0, 0}));
    EXPECT_TRUE(player.empty());
    // An empty player stays in the mix, silent, until dropped.
    EXPECT_EQ(mixer.playing(), 1u);
    // Stopped in silence: it ends at the next read, nothing of the queued
    // sound heard.
    player.append(vector_source(constant(1.0f, 100, 1), 1));
    player.stop();
    EXPECT_TRUE(player.empty());
    out_source->read(out);
    EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0}));
  }
  // Destroying the player took it out of the mix.
  EXPECT_EQ(mixer.playing(), 0u);
  {
    Player dropped(mixer);
    dropped.append(vector_source(constant(1.0f, 100, 1), 1));
  }
  // The player was dropped before the mixer read it, so its queued sound is never heard.
  out_source->read(out);
  EXPECT_EQ(out, (std::vector<float>{0, 0, 0, 0}));
  {
    Player fast(mixer);
    fast.set_speed(2.0f);
    fast.append(vector_source({0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f}, 1));
    out_source->read(out);
    // At speed 2 every other frame is skipped, so frames 0 and 2 fill the block's two stereo
    // frames.
    EXPECT_EQ(out, (std::vector<float>{0.0f, 0.0f, 2.0f, 2.0f}));
  }
  reclaimer->collect();
}

// Frame i of the sound below is i + 1: where it resumes shows what a pause held.
std::vector<float> counting(std::size_t frames) {
  // Frame i holds i + 1, so a sample's value names its frame.
  std::vector<float> v(frames);
  for (std::size_t i = 0; i < frames; ++i) v[i] = static_cast<float>(i + 1);
  return v;
}

TEST(Player, PauseStopAndDropFadeOverAFewMillisecondsInsteadOfCutting) {
  // The mixer is mono and the block is exactly one fade long, so each read covers one fade's worth
  // of frames.
  constexpr std::size_t F = PLAYER_FADE_FRAMES;
  auto reclaimer = std::make_shared<Reclaimer>();
  Mixer mixer(1, MIX_RATE, reclaimer);
  auto out_source = mixer.source();
  std::vector<float> out(F);
  // Fading out block i: sample j is (the sound's frame) x (1 - (j + 1) / F).
  auto expect_fade = [&](float first_frame, bool out_not_in, const char* what) {
    for (std::size_t j = 0; j < F; ++j) {
      const float share = static_cast<float>(j + 1) / static_cast<float>(F);
      const float level = out_not_in ? 1.0f - share : share;
      // The tolerance grows with the sample's size, because the counted frames reach many times F.
      ASSERT_NEAR(out[j], (first_frame + static_cast<float>(j)) * level, 1e-3f * (first_frame + F)) << what << " " << j;
    }
  };

  Player player(mixer);
  player.append(vector_source(counting(10 * F), 1));
  out_source->read(out);
  // The first block plays unfaded: its last sample is frame F - 1, whose value is F.
  EXPECT_EQ(out[F - 1], static_cast<float>(F));
  player.pause();
  out_source->read(out);
  // The pause fades the sound out over the next block, frames F + 1 to 2F.
  expect_fade(static_cast<float>(F + 1), true, "pause");
  out_source->read(out);
  EXPECT_EQ(out, std::vector<float>(F, 0.0f)) << "a paused player is held silent";
  // While paused, the sound stays in the queue.
  EXPECT_EQ(player.queued(), 1u);
  player.play();
  out_source->read(out);
  // Playback resumes at frame 2F + 1, so the silent block consumed none of the sound.
  expect_fade(static_cast<float>(2 * F + 1), false, "play resumes where the pause held");
  player.stop();
  EXPECT_TRUE(player.empty()) << "stopped at once for the main thread";
  out_source->read(out);
  // The stop still fades the sound out over one block on the mixing side.
  expect_fade(static_cast<float>(3 * F + 1), true, "stop");
  EXPECT_EQ(mixer.playing(), 0u) << "the stopped player left the mix at the end of its fade";

  {
    Player dropped(mixer);
    dropped.append(vector_source(counting(10 * F), 1));
    // One block, frames 1 to F, is heard before the player is destroyed.
    out_source->read(out);
  }
  out_source->read(out);
  // The dropped player fades out from frame F + 1 instead of stopping dead, and then leaves the
  // mix.
  expect_fade(static_cast<float>(F + 1), true, "drop");
  EXPECT_EQ(mixer.playing(), 0u);
  reclaimer->collect();
}

}  // namespace
}  // namespace pel::audio
