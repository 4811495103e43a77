// Pausing and resuming a match must never cut a sound: the runner's busy
// match through the sound engine, rendered offline in device-sized blocks
// at 60 frames a second, paused and resumed at many moments by the pause
// screen and by the window's focus, and searched for a jump into silence.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "audio/audio_engine.hpp"
#include "audio/mixer.hpp"
#include "audio/voices.hpp"
#include "data/maths.hpp"
#include "runner.hpp"
#include "sim/view.hpp"

namespace pel::audio {
namespace {

constexpr std::uint8_t LOCAL_SIDE = 0;
// What the device asks for at a time (audio_device.cpp).
constexpr std::size_t DEVICE_FRAMES = 512;
constexpr float FRAME_SECONDS = 1.0f / 60.0f;

// A jump of more than STEP between two samples with the next QUIET_FRAMES
// frames of that channel below QUIET: a sound that stopped mid-wave.
constexpr float STEP = 0.05f;
constexpr float QUIET = 0.01f;
constexpr std::size_t QUIET_FRAMES = 220;

struct Cut {
  std::size_t frame;
  int channel;
  float before, after;
};

std::vector<Cut> cuts_into_silence(const std::vector<float>& stereo) {
  std::vector<Cut> cuts;
  const std::size_t frames = stereo.size() / 2;
  for (int c = 0; c < 2; ++c) {
    for (std::size_t f = 1; f + QUIET_FRAMES < frames; ++f) {
      const float a = stereo[2 * (f - 1) + c];
      const float b = stereo[2 * f + c];
      if (std::fabs(b - a) <= STEP) continue;
      bool quiet = true;
      for (std::size_t k = f; k < f + QUIET_FRAMES && quiet; ++k) quiet = std::fabs(stereo[2 * k + c]) < QUIET;
      if (quiet) cuts.push_back({f, c, a, b});
    }
  }
  return cuts;
}

// The fault the search is for, and the fade that is not one: a 5.7 kHz
// tone at the level of a sibilant, stopped within one sample or faded over a
// player's 5 ms.
TEST(PauseResume, TheSearchFindsAToneStoppedWithinOneSampleButNotOneFaded) {
  auto tone_then_silence = [](std::size_t fade) {
    std::vector<float> stereo(2 * 8'000, 0.0f);
    for (std::size_t f = 0; f < 4'000; ++f) {
      const float left = f + fade < 4'000 ? 1.0f : static_cast<float>(4'000 - f) / static_cast<float>(fade);
      // RMS 0.042, at its crest on the last frame.
      const float t = static_cast<float>(f) - 3'999.0f;
      const float x = 0.06f * std::cos(data::TAU * 5'700.0f * t / static_cast<float>(MIX_RATE)) * left;
      stereo[2 * f] = x;
      stereo[2 * f + 1] = x;
    }
    return stereo;
  };
  EXPECT_FALSE(cuts_into_silence(tone_then_silence(0)).empty());
  EXPECT_TRUE(cuts_into_silence(tone_then_silence(PLAYER_FADE_FRAMES)).empty());
}

// How a pause ends and what happens during it.
enum class Resume { Key, Button, FocusRestore, VoicesMutedAndBack };

struct Sweep {
  std::uint64_t seed;
  // How far the device's pulls trail the frames' clock, frames: the
  // director's line ends come before the line's last samples are read.
  std::size_t lag = 0;
  int pauses = 0;
  int at_line_end = 0;
  int mid_line = 0;
  int rotor = 0;
  int purr = 0;
  std::vector<float> out;
};

void sweep(Sweep& run) {
  using Clock = AudioEngine::Clock;
  AudioSettings settings;
  // Without music the silence after a cut is there to be found.
  settings.music = 0;
  AudioEngine engine(settings, AudioOutput::Offline);
  auto owned = std::make_unique<Voices>(settings.language);
  Voices& voices = *owned;
  engine.attach_voices(std::move(owned));
  double seconds = 0.0;
  engine.set_clock([&seconds] {
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  });
  engine.stop_all();
  std::size_t due = 0;
  std::vector<float> block(DEVICE_FRAMES * 2);
  // The device pulls whole blocks as the wall clock passes.
  auto pass = [&](float dt) {
    seconds += static_cast<double>(dt);
    due += static_cast<std::size_t>(std::lround(dt * static_cast<float>(MIX_RATE)));
    while (due >= DEVICE_FRAMES + run.lag) {
      engine.render(block);
      run.out.insert(run.out.end(), block.begin(), block.end());
      due -= DEVICE_FRAMES;
    }
  };
  std::uint64_t frame = 0;
  // Frames of 16 ms with a slow one now and then, as on a loaded machine.
  auto frame_time = [&frame] { return frame % 23 == 7 ? 0.07f : FRAME_SECONDS; };
  auto game_frame = [&](bool quiet) {
    const float dt = frame_time();
    pass(dt);
    engine.update_ambience(dt, true, quiet, LOCAL_SIDE);
    ++frame;
  };
  auto remaining = [&voices]() -> std::optional<double> {
    std::optional<double> least;
    for (const VoiceTrack& t : voices.director().tracks())
      if (t.busy() && !t.fading) {
        const double r = t.ends_at - voices.director().clock();
        if (!least || r < *least) least = r;
      }
    return least;
  };

  sim::Sim sim = sim_runner::busy_match(run.seed);
  const std::uint64_t play_ticks = 30 * 40;
  const auto orders = sim_runner::busy_orders(sim, play_ticks);
  std::uint64_t tick = 0;
  std::uint64_t quiet_until = 0;
  sim_runner::run_match(sim, orders, play_ticks, [&](sim::Sim& s) {
    engine.on_sim_frame(s.view(), LOCAL_SIDE);
    game_frame(false);
    game_frame(false);
    ++tick;
    const std::optional<double> left = remaining();
    const bool line_end = left && *left < 0.12;
    const bool mid_line = left && *left > 0.4 && tick % 5 == 0;
    if (tick < quiet_until || !(line_end || mid_line || tick % 37 == 0)) return;
    run.at_line_end += line_end;
    run.mid_line += mid_line;
    run.rotor += engine.rotor_target() > 0.0f;
    run.purr += engine.purr_target() > 0.0f;
    const auto how = static_cast<Resume>(run.pauses % 4);
    const int length = 3 + (run.pauses * 7) % 40;
    if (how == Resume::FocusRestore) {
      // Minimised: no frames run, the device goes on pulling.
      engine.suspend();
      for (int k = 0; k < length; ++k) pass(FRAME_SECONDS);
      engine.resume();
    } else {
      for (int k = 0; k < length; ++k) {
        game_frame(true);
        if (how == Resume::VoicesMutedAndBack && k == 1) engine.apply_settings({90, 0, 80, 0, settings.language});
        if (how == Resume::VoicesMutedAndBack && k == 2) engine.apply_settings(settings);
      }
      if (how == Resume::Button) engine.play_effect("click", 0.5f);
    }
    ++run.pauses;
    quiet_until = tick + 4;
  });
}

TEST(PauseResume, NoSoundIsCutIntoSilence) {
  for (const auto& [seed, lag] : {std::pair<std::uint64_t, std::size_t>{7, 0}, {3, 2 * DEVICE_FRAMES}}) {
    Sweep run;
    run.seed = seed;
    run.lag = lag;
    sweep(run);
    // Enough pauses land in a line's last moments and inside one...
    EXPECT_GT(run.pauses, 80) << "seed " << seed;
    EXPECT_GT(run.at_line_end, 4) << "seed " << seed;
    EXPECT_GT(run.mid_line, 40) << "seed " << seed;
    // ... and while the rotor and the purr loop.
    EXPECT_GT(run.rotor, 60) << "seed " << seed;
    EXPECT_GT(run.purr, 60) << "seed " << seed;
    const std::vector<Cut> cuts = cuts_into_silence(run.out);
    for (std::size_t i = 0; i < std::min<std::size_t>(cuts.size(), 8); ++i)
      ADD_FAILURE() << "seed " << seed << ": a cut at " << static_cast<double>(cuts[i].frame) / MIX_RATE
                    << " s, channel " << cuts[i].channel << ", " << cuts[i].before << " to " << cuts[i].after;
    EXPECT_TRUE(cuts.empty()) << cuts.size() << " cuts in all";
  }
}

}  // namespace
}  // namespace pel::audio
