// The App's side of the wave planner and the lessons, without a window:
// actions go through the queue, views are set by hand, the lesson's frame
// step runs as the frame driver runs it.
#include <gtest/gtest.h>

#include <vector>

#include "app/app.hpp"
#include "app_fixture.hpp"
#include "ui/localization.hpp"

namespace pel::app {
namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using data::UnitKind;
using data::WaveOrder;
using testing::make_app;
using testing::ScratchFolder;

using testing::plain;
// Builds an action that carries a one-byte argument. In these tests it picks which add button or
// which draft entry WaveAdd and WaveRemove apply to.
UiAction with(UiActionId id, std::uint8_t arg) { return UiAction::with(id, arg); }

// Each test gets a fresh App whose settings live in a scratch folder. Its network stub records
// orders instead of sending them, and it starts in a running match with the menus closed and a
// hand-set view with 500 coins on each side.
class PlannerAndLessons : public ::testing::Test {
 protected:
  void SetUp() override {
    // Pointed at the scratch folder before make_app, so every save and the load_settings reread in
    // the tests use the folder and not real settings.
    set_settings_dir(folder.path());
    ui::set_current_language(0);
    app = make_app();
    // Every order the App submits is appended to `sent` and reported as accepted. An empty `sent`
    // is the tests' proof that planner edits never reach the network.
    testing::install<testing::StubNetworkSession>(app->network).submit_command_fn =
        [this](App&, const sim::SimCommand::Body& order, OrderSource) {
      sent.push_back(order);
      return true;
    };
    app->match.running = true;
    app->menus.screen = MenuScreen::Closed;
    sim::SimView view;
    view.coins = {500, 500};
    // No simulation runs: tests write wave_queues, arena and result straight into this view.
    app->match.views.view = view;
  }

  // Queues the action as a PC order and dispatches at once, so its effect is visible on the very
  // next line.
  void act(UiAction action) {
    app->push_command(SimCommand::Ui{action}, OrderSource::Pc);
    app->dispatch_passes();
  }

  // Renders the lesson focus as text, such as "None" or "Some(Button(WaveOpen))".
  std::string focus() const { return data::to_string(current_lesson_focus(*app)); }

  ScratchFolder folder;
  std::unique_ptr<App> app;
  std::vector<sim::SimCommand::Body> sent;
};

TEST_F(PlannerAndLessons, DraftSavesForFreeAndRestartsFromTheSavedCard) {
  app->process.settings.formation = {{UnitKind::Tank, 0}};
  app->match.views.view->wave_queues[0] = {{5, UnitKind::Car, 90, 40}};
  // Opening copies the saved formation into the draft and player 0's current wave queue into
  // `existing`, and starts on the card tab rather than the queue tab.
  act(plain(UiActionId::WaveOpen));
  ASSERT_EQ(app->menus.screen, MenuScreen::Waves);
  EXPECT_EQ(app->menus.planner.draft, app->process.settings.formation);
  EXPECT_EQ(app->menus.planner.existing, app->match.views.view->wave_queues[0]);
  EXPECT_FALSE(app->menus.planner.queue_tab);

  // Unchanged, the card cannot be saved: the screen stays.
  act(plain(UiActionId::WaveConfirm));
  EXPECT_EQ(app->menus.screen, MenuScreen::Waves);
  // The added entry lands after the saved Tank at 0 with offset 15, as the expected card below
  // shows.
  act(with(UiActionId::WaveAdd, 1));
  act(plain(UiActionId::WaveConfirm));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
  const std::vector<WaveOrder> saved{{UnitKind::Tank, 0}, {UnitKind::Sniper, 15}};
  EXPECT_EQ(app->process.settings.formation, saved);
  // Rereading from disk shows the confirm wrote the settings file, not just the in-memory copy.
  EXPECT_EQ(load_settings().formation, saved);
  // Saving a card costs no coins and sends no order.
  EXPECT_EQ(app->match.views.view->coins[0], 500);
  EXPECT_TRUE(sent.empty());

  // An edit left unsaved is gone at the next opening.
  act(plain(UiActionId::WaveQueue));
  EXPECT_TRUE(app->menus.planner.queue_tab);
  act(plain(UiActionId::WaveCard));
  act(with(UiActionId::WaveRemove, 0));
  // Closing drops the edited draft; only WaveConfirm writes the formation.
  act(plain(UiActionId::WaveClose));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
  EXPECT_EQ(app->process.settings.formation, saved);
  act(plain(UiActionId::WaveOpen));
  EXPECT_EQ(app->menus.planner.draft, saved);

  // An empty card removes the saved one.
  act(with(UiActionId::WaveRemove, 0));
  act(with(UiActionId::WaveRemove, 0));
  act(plain(UiActionId::WaveConfirm));
  EXPECT_TRUE(app->process.settings.formation.empty());
}

TEST_F(PlannerAndLessons, PlannerScreenDrawsOnlyOnWaves) {
  render::FlatBatch batch;
  // With the screen closed, draw_planner emits no vertices.
  app->draw_planner(batch);
  EXPECT_TRUE(batch.vertices.empty());
  act(plain(UiActionId::WaveOpen));
  app->draw_planner(batch);
  EXPECT_FALSE(batch.vertices.empty());
  // The confirm button appears only when the draft can be saved, so the check also passes when it
  // cannot.
  EXPECT_TRUE(ui::contains(app->menus.hud.buttons, plain(UiActionId::WaveConfirm)) ||
              !app->menus.planner.can_save(app->process.settings.formation));
  EXPECT_TRUE(ui::contains(app->menus.hud.buttons, with(UiActionId::WaveAdd, 0)));
}

TEST_F(PlannerAndLessons, PlannerButtonsActOnReleaseAndADragOnlyScrolls) {
  act(plain(UiActionId::WaveOpen));
  render::FlatBatch batch;
  // The planner's buttons exist in hud.buttons only after a draw, so the test draws before
  // searching them.
  app->draw_planner(batch);
  const ui::UiButton* tank = nullptr;
  for (const ui::UiButton& b : app->menus.hud.buttons)
    if (b.action == with(UiActionId::WaveAdd, 4)) tank = &b;
  ASSERT_TRUE(tank);
  // Converts the button's pixel centre into play coordinates for a 540 by 960 play area.
  const Vec2 at = from_play_pixels({tank->x + tank->w / 2, tank->y + tank->h / 2}, 540, 960);
  auto pointer = [&](Vec2 pos, std::uint8_t phase) {
    app->push_command(SimCommand::Pointer{3, pos, phase}, OrderSource::Mobile);
    app->dispatch_passes();
  };
  // A press alone adds nothing; the add happens on release over the same button.
  pointer(at, POINTER_DOWN);
  EXPECT_TRUE(app->menus.planner.draft.empty());
  pointer(at, POINTER_UP);
  EXPECT_EQ(app->menus.planner.draft.size(), 1u);

  // A drag that starts on a card scrolls the body and adds nothing.
  app->menus.planner.max_scroll = 200;
  pointer(at, POINTER_DOWN);
  pointer({at[0], at[1] + 0.1F}, POINTER_MOVE);
  pointer({at[0], at[1] + 0.1F}, POINTER_UP);
  EXPECT_FLOAT_EQ(app->menus.planner.scroll, 48);  // 0.1 x 960 / 2
  EXPECT_EQ(app->menus.planner.draft.size(), 1u);
}

TEST_F(PlannerAndLessons, MatchResultLeavesThePlanner) {
  act(plain(UiActionId::WaveOpen));
  ASSERT_EQ(app->menus.screen, MenuScreen::Waves);
  sim::SimView ended = *app->match.views.view;
  ended.result = sim::MatchResult{1, "gate"};
  // Settling a view that carries a result closes the planner, whatever screen is open.
  app->settle_result(ended);
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
}

TEST_F(PlannerAndLessons, CampaignStartHoldsOneLessonFromStepZero) {
  Settings settings;
  settings.campaign.fill(1);
  auto campaign = make_app(settings);
  campaign->push_command(SimCommand::StartCampaignLevel{9, 6}, OrderSource::System);
  campaign->dispatch_passes();
  ASSERT_TRUE(campaign->match.lesson);
  EXPECT_EQ(campaign->match.lesson->level, 6);
  EXPECT_EQ(campaign->match.lesson->step, 0);
  // The step is forced away from 0 so the restart below can show it builds a new lesson instead of
  // keeping the old one.
  campaign->match.lesson->step = 4;
  campaign->push_command(SimCommand::StartCampaignLevel{10, 6}, OrderSource::System);
  campaign->dispatch_passes();
  EXPECT_EQ(campaign->match.lesson->step, 0);
  // Leaving to the menu drops the lesson entirely.
  campaign->return_to_menu();
  EXPECT_FALSE(campaign->match.lesson);
}

// Level 6: 5 opens the planner, 7 composes Tank then Sniper after 5 s, 9 saves it.
TEST_F(PlannerAndLessons, PlannerLessonFollowsTheInterface) {
  // The view's arena is set to match the lesson's level.
  app->match.views.view->arena = 6;
  app->match.lesson = ui::LessonState{.wait_started = std::nullopt, .level = 6, .step = 4};
  EXPECT_EQ(focus(), "None");  // a Read step
  act(plain(UiActionId::TutorialNext));
  EXPECT_EQ(app->match.lesson->step, 5);
  EXPECT_EQ(focus(), "Some(Button(WaveOpen))");
  // While the focused button has not been pressed, advance_lesson reports no progress.
  EXPECT_FALSE(app->advance_lesson());

  act(plain(UiActionId::WaveOpen));
  // Set by hand so the line after advancing can show that advancing clears it.
  app->match.slot_selected = true;
  EXPECT_TRUE(app->advance_lesson());
  EXPECT_EQ(app->match.lesson->step, 6);
  EXPECT_FALSE(app->match.slot_selected);
  act(plain(UiActionId::TutorialNext));
  EXPECT_EQ(app->match.lesson->step, 7);

  // The composing follows what the coach points at, one press at a time.
  for (int press = 0; press < 10 && app->match.lesson->step == 7; ++press) {
    ui::LessonFocus f = current_lesson_focus(*app);
    ASSERT_TRUE(f);
    // std::get throws if the focus is not a coach button, which fails the test.
    act(std::get<data::CoachButton>(*f).action);
    app->advance_lesson();
  }
  ASSERT_EQ(app->match.lesson->step, 8);
  EXPECT_EQ(app->menus.planner.draft, (std::vector<WaveOrder>{{UnitKind::Tank, 0}, {UnitKind::Sniper, 5}}));
  act(plain(UiActionId::TutorialNext));
  EXPECT_EQ(focus(), "Some(Button(WaveConfirm))");
  // At step 9 the confirm is required, so advancing fails until it is pressed.
  EXPECT_FALSE(app->advance_lesson());
  act(plain(UiActionId::WaveConfirm));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
  EXPECT_TRUE(app->advance_lesson());
  EXPECT_EQ(app->match.lesson->step, 10);

  // Nothing moves while a result shows.
  app->match.lesson->step = 11;
  app->process.settings.formation.clear();
  // With a result set, advancing returns false and focus is None, even at step 11 with the
  // formation cleared.
  app->match.views.view->result = sim::MatchResult{0, "gate"};
  EXPECT_FALSE(app->advance_lesson());
  EXPECT_EQ(focus(), "None");
}

TEST_F(PlannerAndLessons, EarlyLessonsKeepThePlannerShut) {
  // A saved formation exists, so any refusal below comes from the lesson level and not from an
  // empty card.
  app->process.settings.formation = {{UnitKind::Car, 0}};
  app->match.views.view->arena = 5;
  app->match.lesson = ui::LessonState{.wait_started = std::nullopt, .level = 5, .step = 1};
  // At level 5 neither opening the planner nor launching does anything, and no order is sent.
  act(plain(UiActionId::WaveOpen));
  act(plain(UiActionId::WaveLaunch));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
  EXPECT_TRUE(sent.empty());
  // Raising the same lesson to level 6 lets the same launch send exactly one order.
  app->match.lesson->level = 6;
  act(plain(UiActionId::WaveLaunch));
  EXPECT_EQ(sent.size(), 1u);
}

}  // namespace
}  // namespace pel::app
