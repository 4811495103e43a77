// Match seeds, the demo script and its timed release, match start details.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <limits>

#include "app/app.hpp"
#include "app/env_text.hpp"
#include "app_fixture.hpp"

namespace pel::app {
namespace {

// The last two cases show a seed that grows by 100 for each tick past the lowest value that does
// not give 42, where 7 ticks give 700 and that value itself gives 0. The current clock is expected
// to be past that point.
TEST(Seeds, ClockBefore1970GivesFortyTwo) {
  EXPECT_EQ(seed_from_filetime(0), 42u);
  EXPECT_EQ(seed_from_filetime(116'444'735'999'999'999ULL), 42u);
  EXPECT_EQ(seed_from_filetime(116'444'736'000'000'000ULL), 0u);
  EXPECT_EQ(seed_from_filetime(116'444'736'000'000'007ULL), 700u);
  EXPECT_NE(test_seed_from_clock(), 42u);
}

// Only plain decimal digits with one optional leading plus sign parse, over the whole uint64
// range; one past the maximum, an empty text, a lone sign, a minus sign, leading white space,
// trailing letters and a hex prefix all give no seed.
TEST(Seeds, TestSeedText) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> seed;
  };
  const Case cases[] = {
      {"7", 7},
      {"+7", 7},
      {"18446744073709551615", 18446744073709551615ULL},
      {"18446744073709551616", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-1", std::nullopt},
      {" 7", std::nullopt},
      {"7x", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_test_seed(c.text), c.seed);
  }
}

// A valid PEL_TEST_SEED wins; text that does not parse falls back to some other nonzero seed. The
// variable is unset at the end so later tests see none.
TEST(Seeds, MenuSeedPrefersTheTestSeed) {
  ::setenv("PEL_TEST_SEED", "+123", 1);
  EXPECT_EQ(menu_seed(), 123u);
  ::setenv("PEL_TEST_SEED", "abc", 1);
  EXPECT_NE(menu_seed(), 0u);
  ::unsetenv("PEL_TEST_SEED");
}

// Step 6 is a 0-based index, so it is the seventh step; the loop checks that times strictly
// increase.
TEST(DemoScript, ElevenStepsInTimeOrder) {
  std::vector<TimedStep> steps = demo_script();
  ASSERT_EQ(steps.size(), 11u);
  EXPECT_DOUBLE_EQ(steps.front().at, 3.2);
  auto* first = std::get_if<SimCommand::Send>(&steps.front().command);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->side, 1);
  EXPECT_EQ(first->kind, data::UnitKind::Car);
  auto* build = std::get_if<SimCommand::Build>(&steps[6].command);
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->kind, data::TowerKind::Glue);
  EXPECT_EQ(build->slot, 5);
  for (std::size_t i = 1; i < steps.size(); ++i) EXPECT_LT(steps[i - 1].at, steps[i].at);
}

// A NaN step is put first: every comparison with NaN is false, so it is never due. At 4.0 the 12
// steps split into 3 due (3.2, 3.4, 4.0) and 9 kept with NaN still first; at 1e9 the other 8 leave
// and only the NaN stays.
TEST(DemoScript, DueStepsLeaveInOrderAndNaNStays) {
  std::vector<TimedStep> steps = demo_script();
  steps.insert(steps.begin(), TimedStep{std::numeric_limits<double>::quiet_NaN(), SimCommand::Assault{0}});
  std::vector<TimedStep> kept;
  auto due = take_due_steps(std::move(steps), 4.0, kept);
  ASSERT_EQ(due.size(), 3u);  // 3.2, 3.4 and the step at exactly 4.0
  EXPECT_TRUE(std::holds_alternative<SimCommand::Send>(due[2]));
  ASSERT_EQ(kept.size(), 9u);
  EXPECT_TRUE(std::isnan(kept.front().at));
  EXPECT_DOUBLE_EQ(kept[1].at, 4.2);
  std::vector<TimedStep> later;
  EXPECT_EQ(take_due_steps(std::move(kept), 1e9, later).size(), 8u);
  EXPECT_EQ(later.size(), 1u);
}

// A wave is found only by the same side and the same id; side 0, id 6 and side 2 all miss.
TEST(QueuedWave, FoundOnlyInTheSidesQueue) {
  sim::SimView view;
  view.wave_queues[1].push_back(sim::QueuedWave{5, data::UnitKind::Car, 0, 0});
  EXPECT_TRUE(queued_wave_exists(1, 5, view));
  EXPECT_FALSE(queued_wave_exists(0, 5, view));
  EXPECT_FALSE(queued_wave_exists(1, 6, view));
  EXPECT_FALSE(queued_wave_exists(2, 5, view));
}

// Each test gets its own settings folder, and TearDown clears both variables even when an
// assertion has stopped a test early.
class MatchStart : public ::testing::Test {
 protected:
  void SetUp() override { set_settings_dir(folder_.path()); }
  void TearDown() override {
    ::unsetenv("PEL_DEMO");
    ::unsetenv("PEL_BUSTEST");
  }
  testing::ScratchFolder folder_;
};

// Only the exact text "1" loads the 11 demo steps; "true" and "01" load none.
TEST_F(MatchStart, DemoScriptOnlyForExactlyOne) {
  for (const char* value : {"1", "true", "01"}) {
    SCOPED_TRACE(value);
    ::setenv("PEL_DEMO", value, 1);
    auto app = testing::make_app();
    app->start_match(3, 0);
    EXPECT_EQ(app->match.pending_steps.size(), std::string_view(value) == "1" ? 11u : 0u);
    // A return keeps the steps; the next start replaces them.
    app->return_to_menu();
    EXPECT_EQ(app->match.pending_steps.size(), std::string_view(value) == "1" ? 11u : 0u);
  }
}

// With the variable set, the same start gives arena 0 instead of the level's arena 3, seen in the
// first view.
TEST_F(MatchStart, GuardPassageWorldIsAFreshMatch) {
  ::setenv("PEL_BUSTEST", "guard-passage", 1);
  Settings settings;
  settings.difficulty = data::Difficulty::Hard;
  auto app = testing::make_app(settings);
  // A fresh match: no level set-up either. (The level's first lesson step
  // is read with the match paused, so only the opening view comes.)
  app->start_match(8, 3);
  auto view = testing::view_at_least(*app, 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->arena, 0);
  ::unsetenv("PEL_BUSTEST");
  app->start_match(8, 3);
  view = testing::view_at_least(*app, 0);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->arena, 3);
}

// Every field is dirtied first, so each expectation proves start_match resets it rather than
// leaving the old value.
TEST_F(MatchStart, StartResetsTheMatchFields) {
  auto app = testing::make_app();
  app->match.slot_selected = true;
  app->match.sling_aim = true;
  app->match.rally_mode = true;
  app->match.pending_build_kind = 2;
  app->match.result_handled = true;
  app->match.last_countdown = 1;
  app->match.views.last_view_id = 99;
  app->match.local_side = 1;
  app->start_match(44, 0);
  EXPECT_FALSE(app->match.slot_selected);
  EXPECT_FALSE(app->match.sling_aim);
  EXPECT_FALSE(app->match.rally_mode);
  EXPECT_EQ(app->match.pending_build_kind, ui::NO_BUILD_KIND);
  EXPECT_FALSE(app->match.result_handled);
  EXPECT_EQ(app->match.last_countdown, 3);
  EXPECT_EQ(app->match.views.last_view_id, 0u);
  EXPECT_EQ(app->match.local_side, 0);
  EXPECT_FALSE(app->match.views.view.has_value());
}

TEST(FreshApp, StartValues) {
  auto app = testing::make_app();
  EXPECT_EQ(app->menus.screen, data::MenuScreen::Home);
  EXPECT_EQ(app->menus.selected_level, 1);
  EXPECT_FALSE(app->match.running);
  EXPECT_FALSE(app->match.sim.has_value());
  EXPECT_EQ(app->match.seed, 1u);
  EXPECT_FLOAT_EQ(app->process.state_log_timer, 5.0F);
  EXPECT_EQ(app->match.last_countdown, 3);
  EXPECT_TRUE(app->process.surface_ready);
  EXPECT_EQ(app->match.pending_build_kind, 6);
  EXPECT_TRUE(app->process.commands.empty());
}

}  // namespace
}  // namespace pel::app

namespace pel::app {
namespace {

// A value that is not valid UTF-8 reads as if the variable were unset.
TEST(EnvText, InvalidUtf8CountsAsUnset) {
  ::setenv("PEL_TEST_SEED", "1\xFF", 1);
  EXPECT_FALSE(env_text("PEL_TEST_SEED"));
  ::unsetenv("PEL_TEST_SEED");
}

}  // namespace
}  // namespace pel::app
