/*
 * Tests the Cat, an actor that sleeps, wakes and watches units. Its first draws depend only on the
 * seed. A full cycle is timed in steps: sleep, waking, a watch window on one unit, and back to
 * sleep with a freshly drawn length. While watching, it picks the nearest living unit, and from
 * the Stalk phase a single step puts it straight back to sleep. CatView::blend interpolates
 * between two rendered frames, taking angles the short way round and keeping the newer frame's
 * values when the phase changes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sim/sim.hpp"
#include "sim/tick/cat.hpp"

namespace pel::sim {
namespace {

// A guard stands exactly at its post, which makes distances easy to set.
Unit guard_at(std::uint32_t id, Vec2 post, double hp = 100) {
  // A Guard is measured from its GuardDuty post. Passing hp 0 makes a dead unit for the
  // nearest-unit test.
  Unit u;
  u.id = id;
  u.kind = UnitKind::Guard;
  u.hp = hp;
  u.max_hp = 165;
  u.guard = GuardDuty{};
  u.guard->pos = post;
  return u;
}

TEST(Cat, FirstDrawsPerSeed) {
  struct Case {
    std::uint64_t seed;
    std::uint8_t victim_side;
    std::uint32_t sleep_ticks;
  };
  // Seed decides the victim side and the first sleep length. The bed position is the same for
  // every seed shown, and the cat starts there, asleep.
  for (Case c : {Case{0, 1, 995}, Case{1, 0, 1043}, Case{42, 0, 1286}}) {
    SCOPED_TRACE(c.seed);
    Cat cat = Cat::create(c.seed);
    EXPECT_EQ(cat.victim_side, c.victim_side);
    EXPECT_EQ(cat.sleep_ticks, c.sleep_ticks);
    EXPECT_EQ(cat.phase, Phase::Sleep);
    EXPECT_EQ(cat.position, cat.bed);
    EXPECT_EQ(cat.bed, (Vec2{-22.8125, -6.406249523162842}));
    // Both bests start infinite, so any first measured distance beats them.
    EXPECT_TRUE(std::isinf(cat.return_best) && std::isinf(cat.stalk_best));
  }
}

TEST(Cat, CycleTimingAndWatchWindow) {
  Path path = Path::create(builtin_road());
  Cat cat = Cat::create(5);
  // A fixed sleep of 840 steps. until_wake reads 28 s at the start, so 840 / 28 = 30 steps make
  // one second.
  cat.sleep_ticks = 840;
  std::vector<Unit> units{guard_at(9, {0, 0})};
  std::vector<SimEvent> events;
  std::vector<int> woke_at;
  int first_watch = 0, last_watch = 0, step_no = 0;
  float until_wake_start = cat.pose(units, path).until_wake;
  EXPECT_FLOAT_EQ(until_wake_start, 28.0f);
  // Sleep plus the four waking phases: 840 + 72 + 180 + 240 + 72 = 1404 steps.
  const int cycle = 840 + 72 + 180 + 240 + 72;
  for (step_no = 1; step_no <= cycle; ++step_no) {
    std::size_t before = events.size();
    cat.step(units, path, events);
    // Records each step that produced an event. Only step 840, the CatWoke, does.
    if (events.size() != before) woke_at.push_back(step_no);
    if (cat.target) {
      EXPECT_EQ(*cat.target, 9u);
      if (!first_watch) first_watch = step_no;
      last_watch = step_no;
    }
    if (cat.phase != Phase::Sleep) {
      // Whenever the cat is not asleep, until_wake reads 0.
      EXPECT_EQ(cat.pose(units, path).until_wake, 0.0f);
    }
  }
  EXPECT_EQ(woke_at, std::vector<int>{840});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind(), EventKind::CatWoke);
  // The watch window starts at 840 + 72 = 912 and lasts 180 steps, ending at 1091.
  EXPECT_EQ(first_watch, 912);
  EXPECT_EQ(last_watch, 1091);
  // Back asleep with a fresh length drawn from its own stream.
  EXPECT_EQ(cat.phase, Phase::Sleep);
  EXPECT_EQ(cat.cycles, 1u);
  EXPECT_EQ(cat.age, 0u);
  // After the cycle the age is back at 0, and awake holds 72 + 180 + 240 = 492 steps.
  EXPECT_EQ(cat.awake, 72u + 180u + 240u);
  Cat fresh = Cat::create(5);
  // The new sleep length is 840 plus the next draw a freshly created seed-5 cat would make, taken
  // mod 480, so it falls between 840 and 1319 steps. The cycle consumed no other draws.
  EXPECT_EQ(cat.sleep_ticks, 840 + fresh.rng.next() % 480);
}

TEST(Cat, WatchesNearestLivingUnit) {
  Path path = Path::create(builtin_road());
  Cat cat = Cat::create(1);
  Vec2 bed = cat.bed;
  cat.phase = Phase::Watch;
  std::vector<SimEvent> events;

  // Equal distances: the earlier unit wins; the dead one nearer counts not.
  std::vector<Unit> units{guard_at(1, {bed[0] + 3, bed[1]}), guard_at(2, {bed[0], bed[1] - 3}),
                          guard_at(3, {bed[0] + 1, bed[1]}, 0)};
  cat.step(units, path, events);
  EXPECT_EQ(cat.target, 1u);
  CatView v = cat.pose(units, path);
  ASSERT_TRUE(v.focus);
  EXPECT_EQ(*v.focus, (Vec2{bed[0] + 3, bed[1]}));

  // The watched unit leaves the list: no focus until the next pick.
  units.erase(units.begin());
  EXPECT_FALSE(cat.pose(units, path).focus);
  cat.step(units, path, events);
  EXPECT_EQ(cat.target, 2u);

  // With no units left, a step clears the target.
  units.clear();
  cat.step(units, path, events);
  EXPECT_FALSE(cat.target);
  EXPECT_FALSE(cat.pose(units, path).focus);
}

TEST(Cat, HuntingPhaseFallsAsleepAtOnce) {
  Path path = Path::create(builtin_road());
  Cat cat = Cat::create(3);
  // From Stalk, one step returns the cat to Sleep, counts one cycle and emits no event.
  cat.phase = Phase::Stalk;
  std::vector<SimEvent> events;
  cat.step({}, path, events);
  EXPECT_EQ(cat.phase, Phase::Sleep);
  EXPECT_EQ(cat.cycles, 1u);
  EXPECT_TRUE(events.empty());
}

TEST(CatView, Blend) {
  CatView prev, cur;
  prev.angle = 3.1;
  cur.angle = -3.1;
  prev.position = {0, 0};
  cur.position = {2, 4};
  prev.alert_time = 0.5f;
  cur.alert_time = 1.5f;
  prev.focus = Vec2{0, 0};
  cur.focus = Vec2{1, 1};

  CatView at0 = cur;
  // blend(prev, f) gives prev at f = 0 and the current frame at f = 1.
  at0.blend(prev, 0.0f);
  EXPECT_EQ(at0.position, prev.position);
  EXPECT_DOUBLE_EQ(at0.angle, 3.1);
  CatView at1 = cur;
  at1.blend(prev, 1.0f);
  EXPECT_EQ(at1.position, cur.position);
  EXPECT_NEAR(std::remainder(at1.angle - cur.angle, 2 * M_PI), 0.0, 1e-12);

  // Half way from +3.1 to -3.1 is through pi, not through 0.
  CatView half = cur;
  half.blend(prev, 0.5f);
  EXPECT_NEAR(half.angle, M_PI, 1e-12);
  EXPECT_EQ(half.position, (Vec2{1, 2}));
  EXPECT_FLOAT_EQ(half.alert_time, 1.0f);
  EXPECT_EQ(*half.focus, (Vec2{0.5, 0.5}));

  // Just woken: the new, smaller alert time and the new phase's age stay.
  prev.alert_time = 16.0f;
  cur.alert_time = 0.0f;
  prev.phase = Phase::Sleep;
  prev.age = 30.0f;
  cur.phase = Phase::Wake;
  cur.age = 0.0f;
  cur.focus.reset();
  CatView woke = cur;
  woke.blend(prev, 0.5f);
  EXPECT_EQ(woke.alert_time, 0.0f);
  EXPECT_EQ(woke.age, 0.0f);
  EXPECT_FALSE(woke.focus);
}

}  // namespace
}  // namespace pel::sim
