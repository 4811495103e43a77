// Campaign lessons played through on the real simulation by a scripted
// player (lesson_player.hpp): every step of every level can be reached, the
// first lesson goes back where a step's prerequisite disappears, and its
// coach does not tell the player to wait while the first squad breaks through.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <string>

#include "language_guard.hpp"
#include "lesson_player.hpp"
#include "lesson_state.hpp"
#include "ui/lesson_overlay.hpp"

namespace pel::ui {
namespace {

using data::GoalKind;
using data::TowerKind;
using testing::LessonPlayer;

// Match seconds within which a scripted player gets through any lesson.
constexpr double LESSON_SECONDS = 400;

class EveryLevel : public ::testing::TestWithParam<std::uint8_t> {};

TEST_P(EveryLevel, EveryStepIsReachedByScriptedPlay) {
  LessonPlayer player(GetParam());
  ASSERT_TRUE(player.play(LESSON_SECONDS)) << "stuck at step " << int{player.lesson.step} << " ("
                                           << data::to_string(player.lesson.goal()) << ") at t " << player.view().t;
  std::vector<std::uint8_t> all(player.lesson.step_count());
  std::iota(all.begin(), all.end(), std::uint8_t{0});
  // The lesson only ever moves one step forward, so the walk is the whole list.
  EXPECT_EQ(player.steps_seen, all);
  EXPECT_EQ(player.lesson.goal().kind, GoalKind::Battle);
  EXPECT_FALSE(player.view().result);
}

INSTANTIATE_TEST_SUITE_P(Campaign, EveryLevel, ::testing::Range<std::uint8_t>(1, 11),
                         [](const auto& level) { return "level_" + std::to_string(level.param); });

// Level 1: 2 builds the cannon, 4 upgrades it, 6 waits for its kill.
TEST(FirstLesson, GoesBackForALostCannonAndWatchesTheFirstKill) {
  LessonPlayer player(1);
  bool sold = false;
  bool second_cannon = false;
  bool sold_upgraded = false;
  player.before_move = [&](LessonPlayer& p) {
    const sim::TowerView* cannon = p.own(TowerKind::Cannon);
    // Upgrade step: the cannon is sold before the upgrade.
    if (p.lesson.step == 4 && !sold && cannon && cannon->build >= 1) {
      p.order(sim::SimCommand::Sell{0, cannon->slot});
      sold = true;
      return true;
    }
    // Kill step, before the first kill: a second, plain cannon, then the
    // upgraded one sold.
    if (p.lesson.step == 6 && !sold_upgraded && p.view().campaign.kills == 0) {
      if (!second_cannon) {
        std::optional<std::uint8_t> slot = sim::best_free_slot_hint(p.view(), TowerKind::Cannon);
        if (slot && p.view().coins[0] >= 60) {
          p.order(sim::SimCommand::Build{0, *slot, TowerKind::Cannon});
          second_cannon = true;
        }
        return true;
      }
      for (const sim::TowerView& t : p.view().towers) {
        if (t.side == 0 && t.kind == TowerKind::Cannon && t.level >= 2) {
          p.order(sim::SimCommand::Sell{0, t.slot});
          sold_upgraded = true;
        }
      }
      return true;
    }
    return false;
  };

  // The first kill: when the lesson first saw it and when it moved on.
  std::optional<double> kill_seen;
  std::optional<double> left_kill;
  std::optional<double> wait_started;
  const std::uint8_t kill_step = 6;
  while (!player.at_last_step() && player.view().t < LESSON_SECONDS && !player.view().result) {
    const std::uint8_t before = player.lesson.step;
    const double looked_at = player.view().t;
    const bool killed = player.view().campaign.kills > 0;
    player.next();
    if (before != kill_step) continue;
    if (killed && !kill_seen) {
      kill_seen = looked_at;
      wait_started = player.lesson.wait_started;
    }
    if (player.lesson.step == kill_step + 1) left_kill = looked_at;
  }
  ASSERT_EQ(player.lesson.step, 10) << "stuck at " << data::to_string(player.lesson.goal());

  // Selling the cannon on the upgrade step went back to building it; the
  // upgraded cannon sold beside a plain one went back to the upgrade.
  const std::vector<std::uint8_t> expected{0, 1, 2, 3, 4, 2, 3, 4, 5, 6, 4, 5, 6, 7, 8, 9, 10};
  EXPECT_EQ(player.steps_seen, expected);
  ASSERT_TRUE(kill_seen);
  ASSERT_TRUE(left_kill);
  EXPECT_EQ(wait_started, kill_seen);
  // The lesson looks five times a second: it moves on at the first look 2.5 s on.
  EXPECT_GE(*left_kill - *kill_seen, FIRST_KILL_WATCH_SECONDS);
  EXPECT_LT(*left_kill - *kill_seen, FIRST_KILL_WATCH_SECONDS + 0.21);
  EXPECT_FALSE(player.lesson.wait_started);
}

// Level 1 on either slot the coach offers for the cannon: the opponent's
// squad walks into the upgraded cannon's reach only near the player's gate,
// and some of it may get through before the first kill. Meanwhile the coach
// must not keep saying the cannon will stop it.
TEST(FirstLesson, CoachStopsSayingWaitOnceTheSquadIsAtTheGate) {
  testing::RussianText ru;
  const std::uint8_t kill_step = 6;
  const std::string wait_hint(testing::lesson_at(1, kill_step).step_hint());
  for (bool near_gate_slot : {false, true}) {
    SCOPED_TRACE(near_gate_slot ? "cannon on slot B" : "cannon on slot A");
    LessonPlayer player(1);
    player.before_move = [&](LessonPlayer& p) {
      if (p.lesson.goal().kind != GoalKind::Build) return false;
      std::optional<std::pair<std::uint8_t, std::uint8_t>> span = sim::free_slot_span(p.view());
      if (span && p.view().coins[0] >= sim::tower_spec(TowerKind::Cannon).price[0]) {
        p.order(sim::SimCommand::Build{0, near_gate_slot ? span->second : span->first, TowerKind::Cannon});
      }
      return true;
    };
    int looks_at_gate = 0;
    while (player.lesson.step <= kill_step && player.view().t < LESSON_SECONDS && !player.view().result) {
      player.next();
      const sim::SimView& v = player.view();
      if (player.lesson.step != kill_step) continue;
      const bool at_gate = std::any_of(v.units.begin(), v.units.end(),
                                       [](const sim::UnitView& u) { return u.side == 1 && sim::near_gate(0, u.progress); });
      if (!at_gate) continue;
      ++looks_at_gate;
      EXPECT_NE(coach_line(player.lesson, v), wait_hint) << "t " << v.t << " kills " << v.campaign.kills;
    }
    EXPECT_EQ(player.lesson.step, kill_step + 1);
    // The squad did come to the gate during the step: the case was played.
    EXPECT_GT(looks_at_gate, 0);
  }
}

}  // namespace
}  // namespace pel::ui
