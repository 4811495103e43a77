// A campaign level played from the home screen to its result panel by
// commands through the App's queue, without a window: the stars land in the
// settings file, the panel's buttons lead on, and the progress outlives a
// restart and a file damaged by hand.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "app/app.hpp"
#include "app_fixture.hpp"
#include "campaign_player.hpp"
#include "ui/campaign_levels.hpp"
#include "ui/localization.hpp"

namespace pel::app {
namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using testing::make_app;
using testing::ScratchFolder;

// Wall seconds allowed for a level that takes about 15 at the sped-up rate.
constexpr double PLAY_BOUND_SECONDS = 300;

class Campaign : public ::testing::Test {
 protected:
  void SetUp() override {
    set_settings_dir(folder.path());
    ui::set_current_language(0);
    ::setenv("PEL_CAMPAIGN_TEST_RATE", testing::PLAY_RATE, 1);
  }
  void TearDown() override { ::unsetenv("PEL_CAMPAIGN_TEST_RATE"); }

  void press(App& app, UiAction action) {
    app.push_command(SimCommand::Ui{action}, OrderSource::Pc);
    app.run_frame();
  }

  std::string settings_text() const {
    std::ifstream in(folder.path() / "settings.json");
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  ScratchFolder folder;
};

TEST_F(Campaign, FirstLevelPlayedFromTheMenuToItsResultPanel) {
  auto app = make_app();
  app->run_frame();
  ASSERT_EQ(app->menus.screen, MenuScreen::Home);

  // The campaign opens on the first level; the second is still locked.
  press(*app, UiAction::plain(UiActionId::CampaignOpen));
  ASSERT_EQ(app->menus.screen, MenuScreen::Campaign);
  EXPECT_EQ(app->menus.selected_level, 1);
  press(*app, UiAction::with(UiActionId::CampaignLevel, 2));
  EXPECT_EQ(app->menus.screen, MenuScreen::Campaign);
  press(*app, UiAction::with(UiActionId::CampaignLevel, 1));
  ASSERT_EQ(app->menus.screen, MenuScreen::Mission);
  press(*app, UiAction::plain(UiActionId::CampaignStart));
  ASSERT_TRUE(app->match.running);
  ASSERT_TRUE(app->match.lesson);
  EXPECT_EQ(app->match.lesson->level, 1);
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);

  // Played as the coach shows; every step of the lesson is passed.
  testing::CoachFollower player(*app);
  std::uint8_t last_step = 0;
  bool stepped_back = false;
  ASSERT_TRUE(player.play_to_result(PLAY_BOUND_SECONDS, [&] {
    if (!app->match.lesson) return;
    stepped_back |= app->match.lesson->step < last_step;
    last_step = app->match.lesson->step;
  })) << "lesson step " << int(app->match.lesson->step) << ", match time " << app->match.views.view->t;
  const sim::SimView& end = *app->match.views.view;
  ASSERT_EQ(end.result->first, 0) << end.result->second;
  EXPECT_FALSE(stepped_back);
  EXPECT_EQ(app->match.lesson->step + 1u, app->match.lesson->step_count());
  // The coach's extra goal is the lesson's own path: cannon, upgrade, two squads.
  EXPECT_TRUE(ui::extra_goal_met(end));

  // The stars are those of the result, kept in the settings file at once.
  const std::uint8_t stars = ui::campaign_stars(end);
  EXPECT_GE(stars, 2);
  EXPECT_EQ(app->process.settings.campaign[0], stars);
  EXPECT_EQ(load_settings().campaign[0], stars);
  EXPECT_NE(settings_text().find("\"campaign\":[" + std::to_string(stars) + ",0,"), std::string::npos)
      << settings_text();
  EXPECT_EQ(app->process.settings.wins + app->process.settings.losses, 0u);

  // The result panel over the battle: only its two buttons can be pressed.
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
  render::FlatBatch batch;
  app->menus.hud.buttons = {{UiAction::plain(UiActionId::UnitSquad), 10, 900, 50, 50}};
  app->draw_lesson_coach(batch);
  ASSERT_EQ(app->menus.hud.buttons.size(), 2u);
  EXPECT_EQ(app->menus.hud.buttons[0].action, UiAction::plain(UiActionId::CampaignOpen));
  EXPECT_EQ(app->menus.hud.buttons[1].action, UiAction::plain(UiActionId::CampaignStart));

  // "К уровням": back on the house, walking to the level the win opened.
  press(*app, UiAction::plain(UiActionId::CampaignOpen));
  EXPECT_EQ(app->menus.screen, MenuScreen::Campaign);
  EXPECT_FALSE(app->match.running);
  EXPECT_EQ(app->menus.selected_level, 2);
  auto* walk = std::get_if<HouseWalk::Walking>(&app->menus.house_walk.state);
  ASSERT_TRUE(walk);
  EXPECT_EQ(walk->target, 2);

  // After a restart the level is still won and the next one open.
  app.reset();
  auto again = make_app(load_settings());
  EXPECT_EQ(again->process.settings.campaign[0], stars);
  press(*again, UiAction::plain(UiActionId::CampaignOpen));
  press(*again, UiAction::with(UiActionId::CampaignLevel, 2));
  EXPECT_EQ(again->menus.screen, MenuScreen::Mission);
  EXPECT_EQ(again->menus.selected_level, 2);
  again.reset();

  // A file damaged by hand keeps the stars it can still read.
  {
    std::ofstream out(folder.path() / "settings.json", std::ios::trunc);
    out << "{\"campaign\":[" << int(stars) << ",\"две\",3],\"master\":\"громко\"}";
  }
  Settings damaged = load_settings();
  EXPECT_EQ(damaged.campaign, (ui::CampaignProgress{stars, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(damaged.master, 90);
}

TEST_F(Campaign, ResultPanelRetriesTheSameLevelAndKeepsTheStars) {
  Settings settings;
  settings.campaign = {3, 1, 0, 0, 0, 0, 0, 0, 0, 0};
  auto app = make_app(settings);
  // A lost second level: no stars earned, none lost.
  sim::SimView lost;
  lost.arena = 2;
  lost.lives = {0, 12};
  lost.result = sim::MatchResult{1, "ВОРОТА ИГРОКА ПАЛИ"};
  app->match.running = true;
  app->menus.screen = MenuScreen::Waves;
  app->match.lesson.emplace();
  app->match.lesson->level = 2;
  app->match.seed = 41;
  app->settle_result(lost);
  app->match.views.view = lost;
  EXPECT_EQ(app->process.settings.campaign, settings.campaign);
  EXPECT_EQ(load_settings().campaign, settings.campaign);
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);

  // The panel's upper button after a loss is the retry: the same level with a fresh seed.
  render::FlatBatch batch;
  app->draw_lesson_coach(batch);
  ASSERT_EQ(app->menus.hud.buttons.size(), 2u);
  EXPECT_EQ(app->menus.hud.buttons[0].action, UiAction::plain(UiActionId::CampaignStart));
  app->push_command(SimCommand::Ui{app->menus.hud.buttons[0].action}, OrderSource::Pc);
  app->dispatch_passes();
  ASSERT_TRUE(app->match.running);
  EXPECT_EQ(app->match.seed, ui::campaign_seed(41, 2));
  EXPECT_EQ(app->match.lesson->level, 2);
  EXPECT_EQ(app->match.lesson->step, 0);
  EXPECT_FALSE(app->match.views.view);
}

}  // namespace
}  // namespace pel::app
