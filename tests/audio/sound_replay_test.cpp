// What a player hears of a scripted match, sample for sample: the runner's
// busy match through the sound engine, rendered offline tick by tick. A
// change of the client's shape must leave it as it is; a change to a sound
// on purpose stores the new hash here (`pelmark-sound-replay` prints it).
#include <gtest/gtest.h>

#include "sound_replay.hpp"

namespace pel::sound_replay {
namespace {

TEST(SoundReplay, TheScriptedMatchSoundsAsStored) {
  const Result r = replay(Options{});
  // The 3 s countdown and 30 s of play, one tick of stereo at a time.
  EXPECT_EQ(r.ticks, 990U);
  EXPECT_EQ(r.samples, 990U * 1470U * 2U);
  EXPECT_GT(r.peak, 0.1f) << "the match is silent";
  EXPECT_LE(r.peak, 1.0f);
  EXPECT_EQ(r.hash, 0xfc9c98ba8fe4f159ULL) << std::hex << "now " << r.hash;
}

}  // namespace
}  // namespace pel::sound_replay
