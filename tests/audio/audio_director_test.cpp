/*
 * Exercises AudioDirector, which turns submitted VoiceRequests into Start, Fade and Release
 * actions on a fixed set of voice tracks as tick advances its clock. The helpers build requests
 * whose cue and group share one string and whose expiry is the creation time plus a lifetime. They
 * also step the clock, either to a target time or until a chosen action kind appears. Each test
 * builds its own director, so no state carries between tests. The expected times follow from the
 * gap, fade and clamp rules the assertions spell out.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_director.hpp"
#include "base/fatal.hpp"

using namespace pel::audio;
using Kind = VoiceAction::Kind;

namespace {

// Cue and group get the same string, and expiry is clock plus lifetime. The default 100 s lifetime
// keeps most requests alive for the whole test.
VoiceRequest line(std::uint8_t actor, std::uint8_t priority, const char* group, float duration, double clock,
                  double lifetime = 100.0) {
  VoiceRequest r;
  r.cue = group;
  r.group = group;
  r.actor = actor;
  r.priority = priority;
  r.duration = duration;
  r.created = clock;
  r.expires = clock + lifetime;
  return r;
}

// Ticks by `dt` until an action of `kind` appears (at most `limit` ticks);
// the clock when it did, or NaN.
double tick_until(AudioDirector& d, Kind kind, float dt, int limit = 5000) {
  // The clock returned is the one after the tick that produced the action, so results are
  // quantised to dt. With the default limit of 5000 and a dt of 0.01, this covers 50 s of clock.
  for (int i = 0; i < limit; ++i)
    for (const auto& a : d.tick(dt))
      if (a.kind == kind) return d.clock();
  return NAN;
}

// Steps of 0.25 s never pass the target. The clock lands exactly on it only when the target is a
// multiple of 0.25, as the callers' 3, 10 and 31 are, because those sums are exact in double.
void advance_to(AudioDirector& d, double clock) {
  while (d.clock() + 0.25 <= clock) d.tick(0.25f);
}

}  // namespace

TEST(AudioDirector, TrackCount) {
  // 0 and 9 sit just outside the accepted 1..8 range, and 100 is far outside it. Reaching FAIL
  // would mean the constructor accepted the count instead of throwing.
  for (std::size_t bad : {0u, 9u, 100u}) {
    try {
      AudioDirector d(bad);
      FAIL() << bad;
    } catch (const pel::base::FatalError& e) {
      EXPECT_EQ(e.message(), "Число голосовых дорожек должно быть от 1 до 8");
    }
  }
  EXPECT_EQ(AudioDirector(1).tracks().size(), 1u);
  EXPECT_EQ(AudioDirector(8).tracks().size(), 8u);
}

TEST(AudioDirector, ClockStepsAreClamped) {
  AudioDirector d(2);
  d.tick(5.0f);
  // A 5 s step is clamped to 1 s. Negative, NaN and infinite steps leave the clock where it was.
  EXPECT_EQ(d.clock(), 1.0);
  d.tick(-1.0f);
  EXPECT_EQ(d.clock(), 1.0);
  d.tick(NAN);
  d.tick(INFINITY);
  EXPECT_EQ(d.clock(), 1.0);
}

TEST(AudioDirector, RefusedRequestsLeaveNoTrace) {
  AudioDirector d(2);
  d.tick(0.5f);
  // Zero, negative, NaN and infinite durations are each refused.
  for (float duration : {0.0f, -1.0f, NAN, INFINITY}) d.submit(line(0, 30, "order", duration, 0.5));
  d.submit(line(0, 30, "order", 1.0f, 0.0, 0.5));  // expires now
  auto never = line(0, 30, "order", 1.0f, 0.5);
  // A NaN expiry is refused as well, and none of these refusals may show up in the stats.
  never.expires = NAN;
  d.submit(never);
  EXPECT_TRUE(d.pending().empty());
  EXPECT_EQ(d.stats(), DirectorStats{});
}

TEST(AudioDirector, SameSideAndGroupMerge) {
  AudioDirector d(2);
  d.submit(line(0, 35, "tower", 1.0f, 0));
  d.submit(line(0, 35, "tower", 2.0f, 0));  // equal: the first stays
  ASSERT_EQ(d.pending().size(), 1u);
  EXPECT_EQ(d.pending()[0].duration, 1.0f);
  d.submit(line(0, 40, "tower", 3.0f, 0));  // higher: replaces it
  ASSERT_EQ(d.pending().size(), 1u);
  EXPECT_EQ(d.pending()[0].priority, 40);
  // Both the equal-priority refusal and the replacement count as merges, giving 2.
  EXPECT_EQ(d.stats().merged, 2u);
  d.submit(line(1, 35, "tower", 1.0f, 0));  // the other side is not merged
  EXPECT_EQ(d.pending().size(), 2u);
}

TEST(AudioDirector, FullPendingList) {
  AudioDirector d(2);
  const char* groups[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"};
  // Eight entries fill the list. The lowest priority, 30, is held by "b" at index 1 and by "d" at
  // index 3.
  const std::uint8_t priorities[] = {40, 30, 50, 30, 60, 45, 35, 70};
  for (int i = 0; i < 8; ++i) d.submit(line(0, priorities[i], groups[i], 1.0f, 0));
  EXPECT_EQ(d.stats().max_pending, 8u);
  // A ninth request at 30 only ties the lowest queued entry, so the newcomer itself is dropped and
  // counted as expired.
  d.submit(line(0, 30, groups[8], 1.0f, 0));
  EXPECT_EQ(d.pending().size(), 8u);
  EXPECT_EQ(d.stats().expired, 1u);
  // At 55 the newcomer outranks the lowest entry, and that eviction also counts as expired.
  d.submit(line(0, 55, groups[9], 1.0f, 0));
  ASSERT_EQ(d.pending().size(), 8u);
  EXPECT_EQ(d.stats().expired, 2u);
  // The first 30 ("b") gave way to the last entry ("h"); the new one is last.
  EXPECT_EQ(d.pending()[1].group, "h");
  EXPECT_EQ(d.pending()[3].group, "d");
  EXPECT_EQ(d.pending()[7].group, "j");
}

TEST(AudioDirector, QuietGapsAfterALine) {
  struct Case {
    std::uint8_t actor;
    std::uint8_t priority;
    double earliest;
  };
  // Side 0's 2.0 s line starts at clock 10.
  for (auto c : {Case{1, 30, 14.2}, Case{0, 30, 18.0}, Case{1, 70, 12.04}, Case{0, 70, 12.04}}) {
    // The earliest starts encode the gaps after the line ends at 12.0. The other side's 30 waits
    // until 14.2 and the same side's 30 until 18.0. A 70 from either side starts as soon as the
    // track frees at 12.04.
    AudioDirector d(2);
    advance_to(d, 10.0);
    ASSERT_EQ(d.clock(), 10.0);
    d.submit(line(0, 50, "ready", 2.0f, 10.0));
    // A zero step still schedules, so the line starts at exactly clock 10.
    auto started = d.tick(0.0f);
    ASSERT_EQ(started.size(), 1u);
    EXPECT_EQ(started[0].kind, Kind::Start);
    d.submit(line(c.actor, c.priority, "next", 1.0f, d.clock()));
    double at = tick_until(d, Kind::Start, 0.01f);
    EXPECT_GE(at, c.earliest) << int(c.actor) << " " << int(c.priority);
    // The upper bound allows one 0.01 s step plus rounding, since tick_until reports the clock
    // after the tick.
    EXPECT_LT(at, c.earliest + 0.0101) << int(c.actor) << " " << int(c.priority);
  }
  // The track itself is released at the first tick with clock >= 12.04.
  AudioDirector d(2);
  advance_to(d, 10.0);
  d.submit(line(0, 50, "ready", 2.0f, 10.0));
  d.tick(0.0f);
  double released = tick_until(d, Kind::Release, 0.01f);
  EXPECT_GE(released, 12.04);
  EXPECT_LT(released, 12.0501);
}

TEST(AudioDirector, SidesDoNotTalkOverEachOther) {
  AudioDirector d(2);
  d.submit(line(1, 30, "order", 5.0f, 0));
  // The 5 s line starts on the first tick, giving exactly one action.
  ASSERT_EQ(d.tick(0.25f).size(), 1u);
  // Side 0 below 100 waits, and cannot fade side 1's line.
  auto urgent = line(0, 90, "hurt", 1.0f, d.clock());
  urgent.interrupt = 70;
  d.submit(urgent);
  for (int i = 0; i < 10; ++i)
    for (const auto& a : d.tick(0.1f)) EXPECT_EQ(a.kind, Kind::Release) << "nothing may start or fade";
  // Only side 1's track is busy, even though the second track is free.
  EXPECT_EQ(d.busy_tracks(), 1u);
  // Above 99 it may fade the other side's line below its interrupt level.
  auto result = line(0, 110, "result", 1.0f, d.clock());
  result.interrupt = 100;
  d.submit(result);
  auto actions = d.tick(0.1f);
  ASSERT_EQ(actions.size(), 1u);
  // The fade names track 0, where side 1's line plays, and carries a default request. It is
  // counted as one preemption.
  EXPECT_EQ(actions[0], (VoiceAction{Kind::Fade, 0, {}}));
  EXPECT_EQ(d.stats().preempted, 1u);
}

TEST(AudioDirector, ReplyJoinsItsConversation) {
  AudioDirector d(2);
  advance_to(d, 3.0);
  auto first = line(0, 65, "assault", 3.0f, 3.0);
  first.conversation = 7;
  auto reply = line(1, 48, "rival", 1.0f, 3.0);
  reply.conversation = 7;
  reply.reply = true;
  // The reply is due 1.2 s after the first line starts at 3.0, that is at 4.2, while the first
  // line still plays on the other track.
  reply.delay = 1.2;
  d.submit(first);
  d.submit(reply);
  auto started = d.tick(0.0f);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].request.cue, "assault");
  double at = tick_until(d, Kind::Start, 0.01f);
  EXPECT_GE(at, 4.2);
  EXPECT_LT(at, 4.2101);
  // Both tracks are busy, so the reply overlaps its first line.
  EXPECT_EQ(d.busy_tracks(), 2u);

  // Without its first line the reply never starts.
  AudioDirector lone(2);
  lone.submit(reply);
  // 400 ticks of 0.25 s span 100 s, the reply's whole lifetime.
  EXPECT_TRUE(std::isnan(tick_until(lone, Kind::Start, 0.25f, 400)));
}

TEST(AudioDirector, PreemptionOfTheSameSide) {
  AudioDirector d(2);
  d.submit(line(0, 30, "order", 5.0f, 0));
  ASSERT_EQ(d.tick(0.0f).size(), 1u);
  auto sling = line(0, 80, "sling", 1.0f, 0);
  // Interrupt 40 is above the playing line's priority of 30, so the sling may fade that line once
  // its minimum play time has passed.
  sling.interrupt = 40;
  d.submit(sling);
  // Not before the line has played more than 0.18 s.
  double faded = tick_until(d, Kind::Fade, 0.01f);
  EXPECT_GT(faded, 0.18);
  EXPECT_LT(faded, 0.1901);
  EXPECT_TRUE(d.tracks()[0].fading);
  // The expected stop time adds the float 0.14 widened to double, which matches a fade length held
  // as a float.
  EXPECT_EQ(d.tracks()[0].stop_at, faded + static_cast<double>(0.14f));
  // Released 0.14 s later; the sling starts in the same tick.
  std::vector<VoiceAction> actions;
  while (actions.empty()) actions = d.tick(0.01f);
  EXPECT_GE(d.clock(), faded + 0.14);
  // Release comes before Start in the same tick's action list, so the freed track is reused at
  // once.
  ASSERT_EQ(actions.size(), 2u);
  EXPECT_EQ(actions[0].kind, Kind::Release);
  EXPECT_EQ(actions[1].kind, Kind::Start);
  EXPECT_EQ(actions[1].request.cue, "sling");
}

TEST(AudioDirector, CooldownsAndExpiry) {
  AudioDirector d(2);
  auto build = line(0, 35, "tower", 0.5f, 0, 1.4);
  // The 18 s cooldown counts from the play at clock 0, so a resubmission at clock 10 still falls
  // inside it.
  build.cooldown = 18;
  d.submit(build);
  d.tick(0.0f);
  advance_to(d, 10.0);
  // Cooling down: refused at submission.
  build.created = d.clock();
  build.expires = d.clock() + 1.4;
  d.submit(build);
  EXPECT_TRUE(d.pending().empty());
  // A line that waits past its lifetime (here behind the other side's) is dropped.
  d.submit(line(0, 50, "long", 5.0f, d.clock()));
  d.tick(0.0f);
  // Side 1's request lives only 1 s, and the two half-second ticks below use up that whole
  // lifetime.
  d.submit(line(1, 30, "order", 1.0f, d.clock(), 1.0));
  d.tick(0.5f);
  d.tick(0.5f);
  EXPECT_TRUE(d.pending().empty());
  EXPECT_EQ(d.stats().expired, 1u);
}

TEST(AudioDirector, ConversationsAreForgottenAfterThirtySeconds) {
  AudioDirector d(2);
  auto first = line(0, 50, "ready", 1.0f, 0);
  first.conversation = 1;
  d.submit(first);
  d.tick(0.0f);
  // At clock 31 the conversation opened at clock 0 is over 30 s old. The reply therefore has no
  // first line to follow and expires within its 100 s lifetime instead of starting.
  advance_to(d, 31.0);
  auto late = line(1, 50, "ready", 1.0f, d.clock());
  late.conversation = 1;
  late.reply = true;
  late.delay = 0.5;
  d.submit(late);
  EXPECT_TRUE(std::isnan(tick_until(d, Kind::Start, 0.25f, 400)));
  EXPECT_EQ(d.stats().expired, 1u);
}

TEST(AudioDirector, ResetStartsAfresh) {
  AudioDirector d(3);
  d.submit(line(0, 50, "ready", 1.0f, 0));
  d.submit(line(1, 50, "x", 1.0f, 0));
  // Half a second of ticking leaves a clock, busy tracks and stats for reset to clear.
  d.tick(0.5f);
  d.reset();
  EXPECT_EQ(d.clock(), 0.0);
  EXPECT_EQ(d.busy_tracks(), 0u);
  EXPECT_EQ(d.tracks().size(), 3u);
  EXPECT_TRUE(d.pending().empty());
  EXPECT_EQ(d.stats(), DirectorStats{});
  // Cooldown memory is gone too.
  auto again = line(0, 50, "ready", 1.0f, 0);
  // If the earlier "ready" play were still remembered, a 1000 s cooldown would refuse this
  // request.
  again.cooldown = 1000;
  d.submit(again);
  EXPECT_EQ(d.pending().size(), 1u);
}
