// The two-view history and the interpolation factor.
#include <gtest/gtest.h>

#include <chrono>

#include "app/view_history.hpp"

namespace pel::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Builds a snapshot at the given tick holding a single unit, id 7, at (unit_x, 0), so a test can
// tell a blended position from a plain one by reading that one x.
sim::SimView view_at(std::uint64_t tick, double unit_x) {
  sim::SimView v;
  v.tick = tick;
  sim::UnitView u;
  u.id = 7;
  u.pos = {unit_x, 0};
  v.units.push_back(u);
  return v;
}

TEST(Interpolation, Factor) {
  struct Case {
    std::uint64_t ticks;
    float elapsed;
    float factor;
  };
  // Each row is ticks between snapshots, seconds since the newer one, and the expected factor.
  // 0.010 s already gives 0.3, yet 1.0 s gives 1.0, so the factor stops at 1. Zero ticks gives 1
  // rather than a division by zero.
  const Case cases[] = {
      {1, 0.010F, 0.3F}, {1, 0.0F, 0.0F},       {1, 1.0F, 1.0F},      {6, 4.0F / 30.0F, 1.0F},
      {6, 2.0F / 30.0F, 0.5F}, {4, 2.0F / 30.0F, 0.5F}, {2, 1.0F / 30.0F, 0.5F}, {0, 0.0F, 1.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.ticks << " ticks, " << c.elapsed << " s");
    EXPECT_NEAR(interpolation_factor(c.ticks, c.elapsed), c.factor, 1e-5);
  }
}

// Drives the history as the frame does.
void take(ViewHistory& h, sim::SimView snapshot, Clock::time_point now) {
  // is_new is asked before replace, while the history still holds the earlier snapshot. Only a new
  // snapshot shifts the pair and restarts the clock, but replace runs every time, so the drawn
  // view always carries the freshest data.
  if (h.is_new(snapshot)) h.advance(snapshot, now);
  h.replace(std::move(snapshot));
}

TEST(ViewHistory, FirstSnapshotIsDrawnAsItIs) {
  ViewHistory h;
  auto t0 = Clock::now();
  take(h, view_at(3, 1.0), t0);
  EXPECT_FALSE(h.prev_view.has_value());
  EXPECT_EQ(h.last_view_id, 3u);
  // With no previous view there is nothing to blend from, so render_view returns the snapshot's
  // own position.
  auto r = h.render_view(t0 + 1ms);
  ASSERT_TRUE(r);
  EXPECT_DOUBLE_EQ(r->units[0].pos[0], 1.0);
}

TEST(ViewHistory, SecondSnapshotBlendsFromTheFirst) {
  ViewHistory h;
  auto t0 = Clock::now();
  take(h, view_at(3, 1.0), t0);
  take(h, view_at(4, 2.0), t0 + 33ms);
  ASSERT_TRUE(h.prev_view.has_value());
  EXPECT_EQ(h.view_index.units.at(7), 0u);
  // 10 ms after the second snapshot the factor is 0.3 (the {1, 0.010} row), so x = 1.0 + 0.3 ×
  // (2.0 − 1.0) = 1.3.
  auto r = h.render_view(t0 + 33ms + 10ms);
  ASSERT_TRUE(r);
  EXPECT_NEAR(r->units[0].pos[0], 1.3, 1e-4);
  // Half a second on, the factor has reached its cap of 1, so the unit sits exactly at the newer
  // x.
  auto later = h.render_view(t0 + 33ms + 500ms);
  EXPECT_NEAR(later->units[0].pos[0], 2.0, 1e-9);
}

TEST(ViewHistory, UnchangedSnapshotMovesNothing) {
  ViewHistory h;
  auto t0 = Clock::now();
  take(h, view_at(3, 1.0), t0);
  take(h, view_at(4, 2.0), t0 + 33ms);
  // Tick 4 again is not new: the previous view and the snapshot time stay put, and only the
  // current view takes the new x.
  take(h, view_at(4, 2.5), t0 + 40ms);
  EXPECT_EQ(h.prev_view->tick, 3u);
  EXPECT_EQ(h.last_snapshot_at, t0 + 33ms);
  EXPECT_DOUBLE_EQ(h.view->units[0].pos[0], 2.5);  // still refreshed
}

TEST(ViewHistory, EventsAloneMoveTheViewBackAndDrawAPlainCopy) {
  ViewHistory h;
  auto t0 = Clock::now();
  take(h, view_at(4, 2.0), t0);
  sim::SimView with_event = view_at(4, 2.0);
  with_event.events.push_back(sim::SimEvent{});
  // Same tick, but an added event makes it count as new. The previous view becomes the tick-4
  // view, and both views hold x 2.0.
  take(h, with_event, t0 + 5ms);
  ASSERT_TRUE(h.prev_view.has_value());
  EXPECT_EQ(h.prev_view->tick, 4u);
  auto r = h.render_view(t0 + 6ms);
  EXPECT_DOUBLE_EQ(r->units[0].pos[0], 2.0);
}

TEST(ViewHistory, NewUnitsAreDrawnWhereTheyAre) {
  ViewHistory h;
  auto t0 = Clock::now();
  take(h, view_at(3, 1.0), t0);
  sim::SimView next = view_at(4, 2.0);
  // Id 8 has no match in the previous view, so there is nothing to blend from.
  next.units[0].id = 8;
  take(h, next, t0 + 33ms);
  auto r = h.render_view(t0 + 34ms);
  EXPECT_DOUBLE_EQ(r->units[0].pos[0], 2.0);
}

TEST(ViewHistory, IndexRebuildKeepsTheLaterPosition) {
  sim::SimView v = view_at(1, 0);
  v.units.push_back(v.units[0]);
  sim::ViewIndex index;
  index.units[99] = 5;
  // Two entries share id 7, at slots 0 and 1. The rebuild drops the stale id 99, and the later
  // slot wins.
  rebuild_view_index(index, v);
  EXPECT_EQ(index.units.size(), 1u);
  EXPECT_EQ(index.units.at(7), 1u);
}

}  // namespace
}  // namespace pel::app
