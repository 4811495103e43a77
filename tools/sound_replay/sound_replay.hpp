#pragma once
// The sound of a scripted match, rendered offline: the runner's busy match
// (most slots built, both sides sending squads) steps tick by tick, each
// tick's view goes to the sound engine, commentators attached, as the game
// hands it a new snapshot, then the frame's ambience step, then exactly one
// tick of the mastered stereo stream is pulled. The App's own cues (the
// countdown, the result) are not in it. No device and no wall clock: the engine's clock
// is the match clock, so the same seed gives the same samples on every run.
#include <cstdint>

namespace pel::sound_replay {

struct Options {
  std::uint64_t seed = 7;
  // Seconds of play after the countdown.
  std::uint32_t seconds = 30;
};

struct Result {
  std::uint64_t hash = 0;     // FNV-1a over the samples' bytes, in order
  std::uint64_t samples = 0;  // interleaved stereo floats
  std::uint64_t ticks = 0;
  float peak = 0;             // largest magnitude
};

Result replay(const Options& options);

}  // namespace pel::sound_replay
