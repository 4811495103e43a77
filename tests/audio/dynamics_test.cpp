#include "audio/dynamics.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <vector>

#include "audio/audio_fixtures.hpp"
#include "base/fatal.hpp"

namespace pel::audio {
namespace {

using testing::all_finite;
using testing::constant;
using testing::drain;
using testing::vector_source;

TEST(GainControl, WritesThroughTheClampOnly) {
  GainControl c(0.5f);
  c.set(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(c.get(), 0.0f);
  c.set(std::numeric_limits<float>::infinity());
  EXPECT_EQ(c.get(), 0.0f);
  c.set(3.0f);
  EXPECT_EQ(c.get(), 2.0f);
  c.set(-1.0f);
  EXPECT_EQ(c.get(), 0.0f);
  c.set(0.75f);
  EXPECT_EQ(c.get(), 0.75f);
}

TEST(Coefficients, AtTheMixRate) {
  struct Case {
    const char* name;
    float value;
    float expected;
  };
  const Case cases[] = {
      {"master gain", smoothing_coefficient(MASTER_SMOOTHING, MIX_RATE), 0.0028305f},
      {"bus gain", smoothing_coefficient(BUS_SMOOTHING, MIX_RATE), 0.00050378f},
      {"release", Mastering(vector_source({}, 2)).release(), 0.00025192f},
      {"dc pole", Mastering(vector_source({}, 2)).dc_pole(), 0.99743872f},
  };
  // The figures are rounded to five digits.
  for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 1e-7) << c.name;
  // A time constant below a millisecond counts as one.
  EXPECT_EQ(smoothing_coefficient(0.0f, MIX_RATE), smoothing_coefficient(0.001f, MIX_RATE));
}

// The steps are the formula's exact values narrowed to single precision;
// worked out in single precision they lose their last digits.
TEST(Coefficients, AreTheExactFormulaNarrowed) {
  struct Case {
    float tau;
    const char* stated;  // to five significant digits, where stated
  };
  const Case cases[] = {{MASTER_SMOOTHING, "0.0028305"}, {BUS_SMOOTHING, "0.00050378"},
                        {Mastering::RELEASE_TIME, "0.00025192"}, {VOICE_LINE_SMOOTHING, nullptr},
                        {PURR_SMOOTHING, nullptr}, {ROTOR_SMOOTHING, nullptr}};
  for (const Case& c : cases) {
    const float k = smoothing_coefficient(c.tau, MIX_RATE);
    const double exact = -std::expm1(-1.0 / (static_cast<double>(c.tau) * MIX_RATE));
    EXPECT_EQ(k, static_cast<float>(exact)) << c.tau;
    if (c.stated) {
      char text[32];
      std::snprintf(text, sizeof text, "%.5g", static_cast<double>(k));
      EXPECT_STREQ(text, c.stated) << c.tau;
    }
  }
}

TEST(SmoothGain, UnchangedControlScalesExactly) {
  std::vector<float> in;
  for (int i = 0; i < 400; ++i) in.push_back(std::sin(0.01f * static_cast<float>(i)));
  GainControl c(0.7f);
  SmoothGain g(vector_source(in, 2), c, BUS_SMOOTHING);
  const auto out = drain(g, 64);
  ASSERT_EQ(out.size(), in.size());
  for (std::size_t i = 0; i < in.size(); ++i) EXPECT_EQ(out[i], in[i] * 0.7f) << i;
}

TEST(SmoothGain, BothChannelsOfAFrameShareTheGainAndChangesWaitForTheReadFrame) {
  GainControl c(1.0f);
  SmoothGain g(vector_source(constant(1.0f, 100, 2), 2), c, MASTER_SMOOTHING);
  std::vector<float> out(2);
  ASSERT_EQ(g.read(out), 2u);  // frame 0 read the control: 1
  c.store(0.0f);
  // Frames 1..31 keep the old target; frame 32 reads the new one.
  for (int frame = 1; frame < 32; ++frame) {
    ASSERT_EQ(g.read(out), 2u);
    EXPECT_EQ(out[0], 1.0f) << frame;
    EXPECT_EQ(out[0], out[1]);
  }
  ASSERT_EQ(g.read(out), 2u);
  EXPECT_LT(out[0], 1.0f);
  EXPECT_EQ(out[0], out[1]);
  EXPECT_FLOAT_EQ(out[0], 1.0f - smoothing_coefficient(MASTER_SMOOTHING, MIX_RATE));
}

TEST(SmoothGain, EndsWithItsInput) {
  GainControl c(1.0f);
  SmoothGain g(vector_source(constant(0.5f, 10, 1), 1), c, 0.1f);
  std::vector<float> out(32);
  EXPECT_EQ(g.read(out), 10u);
  EXPECT_EQ(g.read(out), 0u);
}

TEST(StereoPan, PositionsFromTheControl) {
  struct Case {
    float control;
    float left;
    float right;
  };
  const float r2 = std::sqrt(2.0f);
  const Case cases[] = {{0.5f, 1.0f, 1.0f}, {-3.0f, r2, 0.0f}, {0.0f, r2, 0.0f}, {7.0f, 0.0f, r2}, {1.0f, 0.0f, r2}};
  for (const Case& c : cases) {
    GainControl control;
    control.store(c.control);
    StereoPan pan(vector_source(constant(1.0f, 44'100, 1), 1), control);
    const auto out = drain(pan, 4096);
    ASSERT_EQ(out.size(), 88'200u);
    // After ten time constants the gains sit at their targets, as close as
    // a single-precision step of 0.00023 can bring them.
    EXPECT_NEAR(out[out.size() - 2], c.left, 1e-3) << c.control;
    EXPECT_NEAR(out[out.size() - 1], c.right, 1e-3) << c.control;
    if (c.control == 0.5f) {
      for (std::size_t i = 0; i < out.size(); ++i) ASSERT_NEAR(out[i], 1.0f, 1e-6) << i;
    }
  }
}

TEST(StereoPan, RefusesAStereoSource) {
  try {
    StereoPan pan(vector_source({}, 2), GainControl(0.5f));
    FAIL();
  } catch (const base::FatalError& e) {
    EXPECT_EQ(e.message(), "Панорама принимает моноисточник");
  }
}

TEST(Mastering, RefusesAMonoSource) {
  try {
    Mastering m(vector_source({}, 1));
    FAIL();
  } catch (const base::FatalError& e) {
    EXPECT_EQ(e.message(), "Мастер-шина должна быть стерео");
  }
}

TEST(Mastering, AConstantDecaysToSilence) {
  Mastering m(vector_source(constant(0.5f, 44'100 * 2, 2), 2));
  const auto out = drain(m);
  ASSERT_EQ(out.size(), (44'100u * 2 + 128) * 2);
  EXPECT_TRUE(all_finite(out));
  // The delay line: the first 128 frames are silent.
  for (std::size_t i = 0; i < 256; ++i) EXPECT_EQ(out[i], 0.0f);
  EXPECT_GT(out[256], 0.4f);
  // 18 Hz pole: after a second the constant is long gone.
  const std::size_t second = 44'100 * 2;
  EXPECT_LT(std::fabs(out[second]), 1e-4f);
  EXPECT_LT(std::fabs(out[out.size() - 300]), 1e-4f);
}

TEST(Mastering, ALoudSineStaysUnderTheCeiling) {
  std::vector<float> in;
  for (int i = 0; i < 44'100; ++i) {
    const float x = 2.0f * std::sin(6.2831855f * 1000.0f * static_cast<float>(i) / 44'100.0f);
    in.push_back(x);
    in.push_back(x);
  }
  Mastering m(vector_source(in, 2));
  const auto out = drain(m);
  float peak = 0.0f;
  for (float x : out) {
    ASSERT_LE(std::fabs(x), 0.92f);
    peak = std::max(peak, std::fabs(x));
  }
  EXPECT_GT(peak, 0.9f);
}

TEST(Mastering, NonFiniteInputBecomesSilence) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<float> in = {nan, inf, -inf, nan, 1e30f, -1e30f, 0.3f, 0.3f};
  for (int i = 0; i < 1000; ++i) in.push_back(i % 7 == 0 ? nan : 0.1f);
  Mastering m(vector_source(in, 2));
  const auto out = drain(m, 7);
  ASSERT_FALSE(out.empty());
  EXPECT_TRUE(all_finite(out));
  for (float x : out) EXPECT_LE(std::fabs(x), 0.92f);
}

TEST(Mastering, TheTailIs128FramesAndAHalfFrameEndsMirrored) {
  {
    Mastering m(vector_source(constant(0.25f, 10, 2), 2));
    EXPECT_EQ(drain(m, 2).size(), (10u + 128u) * 2);
  }
  {
    // The input ends after a left sample: its right sample equals it.
    std::vector<float> in = constant(0.0f, 10, 2);
    in.push_back(0.8f);
    Mastering m(vector_source(in, 2));
    const auto out = drain(m, 6);
    ASSERT_EQ(out.size(), (11u + 128u) * 2);
    const std::size_t frame = 10 + 128;  // leaves 128 frames later
    EXPECT_GT(out[2 * frame], 0.7f);
    EXPECT_EQ(out[2 * frame], out[2 * frame + 1]);
  }
}

TEST(Mastering, ALoudFrameLowersTheGainForTheWholeWindow) {
  // Quiet 0.1 everywhere, one frame of 1.84 on the left: gain 0.5 as it leaves.
  const std::size_t frames = 2000;
  std::vector<float> in(frames * 2, 0.0f);
  const std::size_t loud = 1000;
  in[2 * loud] = 1.84f;
  Mastering m(vector_source(in, 2));
  const auto out = drain(m, 64);
  // The loud frame leaves 128 frames after it came in, at the ceiling.
  EXPECT_NEAR(out[2 * (loud + 128)], 0.92f, 1e-4f);
  EXPECT_NEAR(m.gain(), 1.0f, 0.5f);
}

// A loud onset while a quiet tone sounds (a resume into a busy mix): the
// gain glides down across the look-ahead instead of dropping the tone to
// near silence within one sample 2.9 ms before the onset arrives.
TEST(Mastering, ALoudOnsetGlidesTheGainDownInsteadOfCuttingTheToneBeforeIt) {
  constexpr float TWO_PI = 6.2831855f;
  const std::size_t frames = 4000, onset = 2000;
  std::vector<float> in;
  for (std::size_t i = 0; i < frames; ++i) {
    const float t = static_cast<float>(i) / 44'100.0f;
    float x = 0.08f * std::sin(TWO_PI * 5'700.0f * t);
    if (i >= onset) x += 12.0f * std::sin(TWO_PI * 200.0f * t + 1.0f);
    in.push_back(x);
    in.push_back(x);
  }
  Mastering m(vector_source(in, 2));
  const auto out = drain(m, 512);
  ASSERT_EQ(out.size(), (frames + 128) * 2);
  for (float x : out) ASSERT_LE(std::fabs(x), 0.92f);
  // The tone's envelope, 8 frames (a period and more) at a time, up to the
  // onset's first frame at the output: it may sink, never fall away.
  float previous = 0.0f;
  for (std::size_t w = 1000; w + 8 <= onset + 128; w += 8) {
    float e = 0.0f;
    for (std::size_t f = w; f < w + 8; ++f) e = std::max(e, std::fabs(out[2 * f]));
    if (previous > 0.0f) {
      ASSERT_GT(e, previous / 3.0f) << "the tone falls away at output frame " << w;
    }
    previous = e;
  }
  // The onset itself leaves limited, near the ceiling.
  float loud = 0.0f;
  for (std::size_t f = onset + 128; f < onset + 128 + 441; ++f) loud = std::max(loud, std::fabs(out[2 * f]));
  EXPECT_GT(loud, 0.85f);
}

// The limiter's gain itself, frame by frame, around one loud frame of peak q
// in a quiet mix (the output clamp at the ceiling would hide a gain that
// comes down too late or goes back up too fast):
// - it comes down on a straight line while the loud frame crosses the
//   look-ahead, the same step each frame, and reaches 0.92 / q exactly as
//   that frame leaves: no output frame needs the clamp;
// - then it recovers toward 1 by the release step of each frame, never past.
TEST(Mastering, TheGainRampsDownAcrossTheLookAheadAndRecoversAtTheReleaseRate) {
  constexpr std::size_t LOOK = Mastering::LOOKAHEAD_FRAMES;
  const std::size_t frames = 3000, loud = 1000;
  const float q = 1.84f;
  std::vector<float> in(frames * 2, 0.0f);
  for (std::size_t f = 0; f < frames; ++f) in[2 * f] = in[2 * f + 1] = 0.05f * std::sin(0.3f * static_cast<float>(f));
  in[2 * loud] = q;
  Mastering m(vector_source(in, 2));

  // The delayed frames as the stage sees them: DC-blocked, 128 frames late.
  std::vector<float> blocked(frames + LOOK, 0.0f);
  float dc_in = 0.0f, dc_out = 0.0f;
  for (std::size_t f = 0; f < frames; ++f) {
    const float y = in[2 * f] - dc_in + m.dc_pole() * dc_out;
    dc_in = in[2 * f];
    dc_out = y;
    blocked[f] = y;
  }
  const float target = Mastering::MASTER_CEILING / std::fabs(blocked[loud]);
  ASSERT_LT(target, 0.55f);

  std::vector<float> gain;
  for (std::size_t n = 0; n < frames + LOOK; ++n) {
    std::array<float, 2> frame{};
    ASSERT_EQ(m.read(frame), 2u) << n;
    gain.push_back(m.gain());
    const float unclamped = gain.back() * (n >= LOOK ? blocked[n - LOOK] : 0.0f);
    ASSERT_EQ(frame[0], unclamped) << "frame " << n << " leaves through the clamp: the gain came down too late";
  }
  for (std::size_t n = 0; n < loud; ++n) ASSERT_EQ(gain[n], 1.0f) << n;
  // Down across the look-ahead, one straight line.
  const float step = (1.0f - target) / static_cast<float>(LOOK + 1);
  for (std::size_t k = 0; k <= LOOK; ++k) {
    ASSERT_NEAR(gain[loud + k], 1.0f - step * static_cast<float>(k + 1), 1e-5f) << "frame " << k << " of the ramp";
  }
  EXPECT_NEAR(gain[loud + LOOK], target, 1e-6f);
  EXPECT_NEAR(std::fabs(blocked[loud]) * gain[loud + LOOK], Mastering::MASTER_CEILING, 1e-6f);
  // Back up at the release step, never past 1.
  for (std::size_t n = loud + LOOK + 1; n < gain.size(); ++n) {
    ASSERT_EQ(gain[n], gain[n - 1] + (1.0f - gain[n - 1]) * m.release()) << "frame " << n;
    ASSERT_LE(gain[n], 1.0f);
  }
  EXPECT_LT(gain.back(), 1.0f);  // still on its way: 0.09 s is about 4,000 frames
}

}  // namespace
}  // namespace pel::audio
