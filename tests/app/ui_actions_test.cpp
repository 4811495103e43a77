// Interface actions, presses and taps on the App, without a window: views
// are set by hand, orders are caught where they would leave for the match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/app.hpp"
#include "app_fixture.hpp"
#include "data/campaign_lessons.hpp"
#include "sim/arena.hpp"
#include "sim/territory.hpp"
#include "ui/localization.hpp"

namespace pel::app {
namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using testing::make_app;
using testing::ScratchFolder;

using testing::plain;

// Each test gets a new App whose settings live in a scratch folder and whose match orders are
// caught. The stub network session takes every order body the App submits, appends it to `sent` in
// submission order and reports it as accepted, so no match is needed to see what a button would
// send.
class UiActions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The settings folder is set before the App is made, so whatever the App saves goes to the
    // scratch folder, and the `load_settings()` checks below read it back from there.
    set_settings_dir(folder.path());
    // Language index 0 is the one the expected toast and status texts below are written in.
    // TearDown sets it back because the language is set through a free function, and the language
    // test switches it to 1.
    ui::set_current_language(0);
    app = make_app();
    // Orders stop here instead of going to a match.
    testing::install<testing::StubNetworkSession>(app->network).submit_command_fn =
        [this](App&, const sim::SimCommand::Body& order, OrderSource) {
      // Only the body is kept; the App and the source the hook also receives are dropped.
      sent.push_back(order);
      return true;
    };
  }
  void TearDown() override { ui::set_current_language(0); }

  // The App's own handling of one action, then every command it queues.
  void act(UiAction action, OrderSource source = OrderSource::Pc) {
    // The action goes through the command queue like a real press would, with Pc as the source
    // unless one is given, so the App's routing by screen and source applies.
    app->push_command(SimCommand::Ui{action}, source);
    app->dispatch_passes();
  }
  // A running match on the battle view with the given view.
  void in_battle(sim::SimView view = {}) {
    app->match.running = true;
    app->menus.screen = MenuScreen::Closed;
    // The view is moved into the App. Tests that change it later do so through
    // `app->match.views.view`, not through their own copy.
    app->match.views.view = std::move(view);
  }
  // With no toast shown this gives an empty string, so an expected "" means no toast appeared at
  // all.
  std::string toast() const { return app->menus.hud.toast ? app->menus.hud.toast->text : std::string(); }
  template <class T>
  std::vector<T> sent_of() const {
    // Only the sent bodies holding alternative T are kept, in the order they were sent. Any other
    // kinds of order are skipped.
    std::vector<T> out;
    for (const auto& o : sent) {
      if (const T* t = std::get_if<T>(&o)) out.push_back(*t);
    }
    return out;
  }

  ScratchFolder folder;
  std::unique_ptr<App> app;
  std::vector<sim::SimCommand::Body> sent;
};

// A tower of `side` on `slot`. With `build` and `power` at 1 it counts as finished and powered:
// HasBarracksAt below shows that either one below 1 makes a barracks not count.
sim::TowerView slot_tower(std::uint8_t slot, std::uint8_t side, data::TowerKind kind = data::TowerKind::Cannon) {
  sim::TowerView t;
  t.slot = slot;
  t.side = side;
  t.kind = kind;
  t.build = 1;
  t.power = 1;
  return t;
}

// --- Campaign ----------------------------------------------------------------

TEST_F(UiActions, CampaignNextAfterTheLastLevelStartsNothing) {
  // Every level has three stars, so level 10 is open and is the last one. Going on from it leads
  // back home and starts no match.
  app->process.settings.campaign.fill(3);
  app->menus.selected_level = 10;
  act(plain(UiActionId::CampaignNext));
  EXPECT_EQ(app->menus.screen, MenuScreen::Home);
  EXPECT_FALSE(app->match.running);

  // The start of level 10 itself is queued with its derived seed.
  app->match.seed = 5;
  // The match seed is 5 and level 10 is selected. The expected seed is 5 × the multiplier + 10 +
  // 77, worked out in unsigned 64-bit arithmetic, so it wraps modulo 2^64 just as the App's own
  // sum would.
  app->push_command(SimCommand::Ui{plain(UiActionId::CampaignStart)}, OrderSource::Pc);
  // The queue is swapped out before dispatch. Afterwards `process.commands` holds only what
  // dispatching the Ui command queued, here the one StartCampaignLevel.
  app->dispatch_commands(std::exchange(app->process.commands, {}));
  ASSERT_EQ(app->process.commands.size(), 1U);
  const auto* start = std::get_if<SimCommand::StartCampaignLevel>(&app->process.commands[0].body);
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(start->level, 10);
  EXPECT_EQ(start->seed, 5ULL * 0x5851F42D4C957F2DULL + 10 + 77);
}

TEST_F(UiActions, CampaignStartOfALockedLevelIsTakenButDoesNothing) {
  app->menus.selected_level = 3;  // level 2 has no stars
  app->push_command(SimCommand::Ui{plain(UiActionId::CampaignStart)}, OrderSource::Pc);
  app->dispatch_commands(std::exchange(app->process.commands, {}));
  // The press was taken off the queue and nothing replaced it, so the queue ends up empty rather
  // than still holding the Ui command.
  EXPECT_TRUE(app->process.commands.empty());
}

TEST_F(UiActions, CampaignOpenSelectsTheFirstLevelWithoutStars) {
  struct Case {
    int starred;  // levels 1..starred have stars
    std::uint8_t selected;
  };
  // Level i+1 is stored at index i. Case by case: no stars selects level 1; stars on 1..3 select
  // 4; stars on 1..9 select 10; all ten starred stays on 10, since there is no level 11.
  for (Case c : {Case{0, 1}, Case{3, 4}, Case{9, 10}, Case{10, 10}}) {
    app->menus.screen = MenuScreen::Home;
    app->process.settings.campaign.fill(0);
    for (int i = 0; i < c.starred; ++i) app->process.settings.campaign[i] = 2;
    act(plain(UiActionId::CampaignOpen));
    EXPECT_EQ(app->menus.selected_level, c.selected) << c.starred;
    EXPECT_EQ(app->menus.screen, MenuScreen::Campaign);
  }
}

TEST_F(UiActions, CampaignOpenWalksToTheOpenedLevel) {
  app->process.clock = 12.5F;
  // The house walk is waiting on level 4 as just opened. Opening the campaign turns it into a walk
  // to that level, stamped with the process clock of 12.5 s.
  app->menus.house_walk.state = HouseWalk::LevelOpened{4};
  act(plain(UiActionId::CampaignOpen));
  const auto* walk = std::get_if<HouseWalk::Walking>(&app->menus.house_walk.state);
  ASSERT_NE(walk, nullptr);
  EXPECT_EQ(walk->target, 4);
  EXPECT_FLOAT_EQ(walk->started, 12.5F);
}

TEST_F(UiActions, CampaignLevelOnlyOpensUnlockedLevelsFromTheHouse) {
  // Only level 1 has stars, so level 2 is the highest level open. The first press comes from the
  // home screen and is ignored there.
  app->process.settings.campaign[0] = 1;
  act(UiAction::with(UiActionId::CampaignLevel, 2));  // not on the house screen
  EXPECT_EQ(app->menus.screen, MenuScreen::Home);
  app->menus.screen = MenuScreen::Campaign;
  act(UiAction::with(UiActionId::CampaignLevel, 3));  // level 2 has no stars
  EXPECT_EQ(app->menus.screen, MenuScreen::Campaign);
  act(UiAction::with(UiActionId::CampaignLevel, 2));
  EXPECT_EQ(app->menus.screen, MenuScreen::Mission);
  EXPECT_EQ(app->menus.selected_level, 2);
}

// --- Squads: launch, queue room, price --------------------------------------

struct LaunchCase {
  const char* name;
  std::size_t waiting;
  double coins;
  double discount;
  const char* toast;  // empty: the plan goes out
};

class WaveLaunch : public UiActions, public ::testing::WithParamInterface<LaunchCase> {};

// The formation is two tanks. `waiting` earlier waves go into side 0's queue with ids 1, 2 and so
// on. One waiting wave still leaves room, two do not. A launch that goes through sends exactly one
// Plan holding the formation and no cancels.
TEST_P(WaveLaunch, RoomAndPrice) {
  const LaunchCase& c = GetParam();
  app->process.settings.formation = {{data::UnitKind::Tank, 0}, {data::UnitKind::Tank, 5}};
  sim::SimView view;
  for (std::size_t i = 0; i < c.waiting; ++i) view.wave_queues[0].push_back({static_cast<std::uint32_t>(i + 1)});
  view.coins[0] = c.coins;
  view.unit_discounts[0] = c.discount;
  in_battle(view);
  act(plain(UiActionId::WaveLaunch));
  EXPECT_EQ(toast(), c.toast);
  auto plans = sent_of<sim::SimCommand::Plan>();
  if (std::string(c.toast).empty()) {
    ASSERT_EQ(plans.size(), 1U);
    EXPECT_EQ(plans[0].orders, app->process.settings.formation);
    EXPECT_TRUE(plans[0].cancel.empty());
  } else {
    EXPECT_TRUE(plans.empty());
  }
}

// Tank 110: 220 in full, 2 x ceil(110 x 0.5) = 110 at the greatest discount.
INSTANTIATE_TEST_SUITE_P(
    UiActions, WaveLaunch,
    ::testing::Values(LaunchCase{"two_waiting_no_room", 2, 10000, 0, "В очереди нет места"},
                      LaunchCase{"one_waiting_fits", 1, 10000, 0, ""},
                      LaunchCase{"full_price_short", 0, 219, 0, "Не хватает монет"},
                      LaunchCase{"full_price_paid", 0, 220, 0, ""},
                      LaunchCase{"discount_capped_short", 0, 109, 0.7, "Не хватает монет"},
                      LaunchCase{"discount_capped_paid", 0, 110, 0.7, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// While the countdown runs, a launch is dropped without a word: nothing is sent and no toast is
// shown, even with enough coins.
TEST_F(UiActions, WaveLaunchWaitsForTheCountdown) {
  app->process.settings.formation = {{data::UnitKind::Car, 0}};
  sim::SimView view;
  view.coins[0] = 1000;
  view.countdown = 1;
  in_battle(view);
  act(plain(UiActionId::WaveLaunch));
  EXPECT_TRUE(sent.empty());
  EXPECT_EQ(toast(), "");
}

TEST_F(UiActions, WaveCancelOnlyForAQueuedWaveOnTheQueueTab) {
  sim::SimView view;
  view.wave_queues[0].push_back({17});
  in_battle(view);
  // Wave 17 is queued. A cancel is refused on the planner's first tab and, on the queue tab, for
  // the unknown id 99. It is accepted only for 17 on the queue tab, as a Plan with no orders and
  // just that id to cancel.
  act(plain(UiActionId::WaveOpen));
  ASSERT_EQ(app->menus.screen, MenuScreen::Waves);
  act(UiAction::wave_cancel(17));
  EXPECT_TRUE(sent.empty());
  act(plain(UiActionId::WaveQueue));
  act(UiAction::wave_cancel(99));
  EXPECT_TRUE(sent.empty());
  act(UiAction::wave_cancel(17));
  auto plans = sent_of<sim::SimCommand::Plan>();
  ASSERT_EQ(plans.size(), 1U);
  EXPECT_TRUE(plans[0].orders.empty());
  EXPECT_EQ(plans[0].cancel, std::vector<std::uint32_t>{17});
}

// The planner stays shut while the countdown is at 2 and opens once it reaches 0. Back then
// returns to the closed battle screen.
TEST_F(UiActions, PlannerOpensOnlyOnceTheMatchIsUnderWay) {
  sim::SimView view;
  view.countdown = 2;
  in_battle(view);
  act(plain(UiActionId::WaveOpen));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
  app->match.views.view->countdown = 0;
  act(plain(UiActionId::WaveOpen));
  EXPECT_EQ(app->menus.screen, MenuScreen::Waves);
  act(plain(UiActionId::MenuBack));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
  // Early lessons keep the planner shut.
  app->match.lesson = ui::LessonState{.wait_started = std::nullopt, .level = 3, .step = 0};
  act(plain(UiActionId::WaveOpen));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
}

// --- Slots, towers, slingshot -----------------------------------------------

TEST_F(UiActions, SlotOfTheOtherSidesTowerIsIgnored) {
  sim::SimView view;
  // Slot 20 holds side 1's tower, so pressing it selects nothing. Slot 21 is empty and is selected
  // even though it is on the other half.
  view.towers = {slot_tower(20, 1)};
  in_battle(view);
  act(UiAction::with(UiActionId::Slot, 20));
  EXPECT_FALSE(app->match.slot_selected);
  // An empty slot on the other side's half can be chosen.
  act(UiAction::with(UiActionId::Slot, 21));
  EXPECT_TRUE(app->match.slot_selected);
  EXPECT_EQ(app->match.selected_slot, 21);
}

TEST_F(UiActions, TowerButtonsNeedASelectedSlot) {
  in_battle();
  // With no slot selected, upgrade and branch send nothing. Once slot 3 is selected, the branch
  // goes out as a Specialize for slot 3, path 1, and the selection stays. Selling ends it.
  act(plain(UiActionId::TowerUpgrade));
  act(UiAction::with(UiActionId::TowerBranch, 1));
  EXPECT_TRUE(sent.empty());
  act(UiAction::with(UiActionId::Slot, 3));
  act(UiAction::with(UiActionId::TowerBranch, 1));
  auto branches = sent_of<sim::SimCommand::Specialize>();
  ASSERT_EQ(branches.size(), 1U);
  EXPECT_EQ(branches[0].slot, 3);
  EXPECT_EQ(branches[0].path, 1);
  EXPECT_TRUE(app->match.slot_selected);
  act(plain(UiActionId::TowerSell));
  EXPECT_FALSE(app->match.slot_selected);
}

TEST_F(UiActions, SlingshotNeedsAThousandCoinsToAimButNotToStop) {
  sim::SimView view;
  // At 999 coins aiming is refused and leaves the selection alone. At 1000 it starts and clears
  // the selection. The third press, made at 0 coins, stops the aim, so stopping needs no coins.
  view.coins[0] = 999;
  in_battle(view);
  app->match.slot_selected = true;
  act(plain(UiActionId::SlingshotAim));
  EXPECT_FALSE(app->match.sling_aim);
  EXPECT_TRUE(app->match.slot_selected);  // nothing else changed
  app->match.views.view->coins[0] = 1000;
  act(plain(UiActionId::SlingshotAim));
  EXPECT_TRUE(app->match.sling_aim);
  EXPECT_FALSE(app->match.slot_selected);
  app->match.views.view->coins[0] = 0;
  act(plain(UiActionId::SlingshotAim));
  EXPECT_FALSE(app->match.sling_aim);
}

TEST(SlingReady, CoinsCooldownAndResult) {
  sim::SimView view;
  view.coins[1] = 1000;
  // `sling_ready` asks about one side: that side needs 1000 coins and no cooldown left, and there
  // must be no result yet. Side 0 has no coins here, and side 7 is out of range; both give false.
  EXPECT_TRUE(sling_ready(1, view));
  EXPECT_FALSE(sling_ready(0, view));
  view.sling_cd[1] = 0.1;
  EXPECT_FALSE(sling_ready(1, view));
  view.sling_cd[1] = 0;
  view.result = sim::MatchResult{0, "gate"};
  EXPECT_FALSE(sling_ready(1, view));
  EXPECT_FALSE(sling_ready(7, view));
}

TEST(HasBarracksAt, FinishedPoweredOwnBarracksOnly) {
  std::vector<sim::TowerView> towers{slot_tower(4, 0, data::TowerKind::Barracks)};
  // The arguments are side, a flag, slot and the towers. The barracks counts only for its own
  // side, with the flag true, on its slot, fully built, powered and of the Barracks kind. Each
  // check below breaks one of these.
  EXPECT_TRUE(has_barracks_at(0, true, 4, towers));
  EXPECT_FALSE(has_barracks_at(0, false, 4, towers));
  EXPECT_FALSE(has_barracks_at(1, true, 4, towers));
  EXPECT_FALSE(has_barracks_at(0, true, 5, towers));
  towers[0].build = 0.99F;
  EXPECT_FALSE(has_barracks_at(0, true, 4, towers));
  towers[0].build = 1;
  towers[0].power = 0;
  EXPECT_FALSE(has_barracks_at(0, true, 4, towers));
  towers[0].kind = data::TowerKind::Cannon;
  towers[0].power = 1;
  EXPECT_FALSE(has_barracks_at(0, true, 4, towers));
}

TEST_F(UiActions, BattleButtonsAreIgnoredOnThePauseCard) {
  // On the pause card battle buttons send nothing. On the closed battle screen one press sends one
  // Send and is kept as the HUD's pressed button.
  in_battle();
  app->menus.screen = MenuScreen::Pause;
  act(plain(UiActionId::UnitCar));
  act(plain(UiActionId::Assault));
  EXPECT_TRUE(sent.empty());
  app->menus.screen = MenuScreen::Closed;
  act(plain(UiActionId::UnitCar));
  ASSERT_EQ(sent_of<sim::SimCommand::Send>().size(), 1U);
  EXPECT_EQ(app->menus.hud.pressed, plain(UiActionId::UnitCar));
}

// --- Menus and settings --------------------------------------------------------

TEST_F(UiActions, MenuToggleFromSettingsDependsOnTheMatch) {
  // From settings, the menu key goes home when no match runs. During a match it goes to the pause
  // card, and pressing it again closes the menus.
  app->menus.screen = MenuScreen::Settings;
  act(plain(UiActionId::MenuToggle));
  EXPECT_EQ(app->menus.screen, MenuScreen::Home);
  in_battle();
  app->menus.screen = MenuScreen::Settings;
  act(plain(UiActionId::MenuToggle));
  EXPECT_EQ(app->menus.screen, MenuScreen::Pause);
  act(plain(UiActionId::MenuToggle));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
}

// Escape over an open round menu: the pause card comes, the round menu goes
// and is not back on resume.
TEST_F(UiActions, PausingClosesTheRoundMenu) {
  in_battle();
  // A build kind chosen with the build menu open waits for a slot. The pause must clear that kind
  // along with the open menu and the selection, or the menu would come back on resume.
  act(plain(UiActionId::BuildToggle));
  act(plain(UiActionId::BuildSplash));  // the kind waits for a slot
  act(plain(UiActionId::BuildToggle));
  ASSERT_TRUE(app->match.build_menu_open);
  app->match.slot_selected = true;
  act(plain(UiActionId::MenuToggle));
  EXPECT_EQ(app->menus.screen, MenuScreen::Pause);
  EXPECT_FALSE(app->match.build_menu_open);
  EXPECT_FALSE(app->match.slot_selected);
  EXPECT_EQ(app->match.pending_build_kind, ui::NO_BUILD_KIND);
  act(plain(UiActionId::MenuToggle));
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
  EXPECT_FALSE(app->match.build_menu_open);
}

TEST_F(UiActions, LanguageOnlyOnTheLanguageCard) {
  // The stub platform records every window title set. Outside the language card the English button
  // changes neither the setting, the language in use nor the title.
  std::vector<std::string>& titles = testing::install<testing::StubPlatform>(app->platform).titles;
  act(plain(UiActionId::LanguageEn));
  EXPECT_EQ(app->process.settings.language, data::Language::Ru);
  EXPECT_TRUE(titles.empty());
  EXPECT_EQ(ui::current_language_id(), 0);

  act(plain(UiActionId::MenuLanguage));
  ASSERT_EQ(app->menus.screen, MenuScreen::Language);
  // On the card the language switches at once to index 1 and sets the window title exactly once.
  // The card stays open and the setting is already on disk. Back then leads home.
  act(plain(UiActionId::LanguageEn));
  EXPECT_EQ(app->process.settings.language, data::Language::En);
  EXPECT_EQ(ui::current_language_id(), 1);
  EXPECT_EQ(titles, std::vector<std::string>{"Pelmark"});
  EXPECT_EQ(app->process.window_title, "Pelmark");
  EXPECT_EQ(app->menus.screen, MenuScreen::Language);
  EXPECT_EQ(load_settings().language, data::Language::En);  // saved at once
  act(plain(UiActionId::MenuBack));
  EXPECT_EQ(app->menus.screen, MenuScreen::Home);
}

TEST_F(UiActions, SettingsAreSavedAtOnce) {
  app->menus.screen = MenuScreen::Settings;
  act(plain(UiActionId::DifficultyHard));
  act(plain(UiActionId::QualityLow));
  // Gyro is on before the toggle, so the saved value is off. The location press is recorded by the
  // stub platform, and its last entry must grant network location.
  app->process.settings.gyro = true;
  act(plain(UiActionId::GyroToggle));
  testing::StubPlatform& platform = testing::install<testing::StubPlatform>(app->platform);
  act(plain(UiActionId::EnvironmentLocation));
  bool allowed = !platform.network_location.empty() && platform.network_location.back();
  Settings stored = load_settings();
  EXPECT_EQ(stored.difficulty, data::Difficulty::Hard);
  EXPECT_EQ(stored.quality, Quality::Low);
  EXPECT_FALSE(stored.gyro);
  EXPECT_TRUE(stored.network_location);
  EXPECT_TRUE(allowed);
}

TEST_F(UiActions, PrivacyPageFailureIsToldAndOnlyFromItsTab) {
  // The stub counts page requests. From the game tab of settings the button is ignored. From the
  // privacy tab it asks once, and the toast is the one for a browser that could not be opened.
  const int& asked = testing::install<testing::StubPlatform>(app->platform).privacy_pages;
  app->menus.screen = MenuScreen::Settings;
  act(plain(UiActionId::PrivacyWebsite));  // the game tab
  EXPECT_EQ(asked, 0);
  act(plain(UiActionId::SettingsPrivacy));
  act(plain(UiActionId::PrivacyWebsite));
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(toast(), "Не удалось открыть браузер");
}

TEST_F(UiActions, LibraryOpensOnlyFromHomeBattleOrPause) {
  // The library is refused from settings and opens from the pause card. Closing it returns to the
  // screen it was opened from.
  app->menus.screen = MenuScreen::Settings;
  act(plain(UiActionId::LibraryOpen));
  EXPECT_EQ(app->menus.screen, MenuScreen::Settings);
  app->menus.screen = MenuScreen::Pause;
  act(plain(UiActionId::LibraryOpen));
  EXPECT_EQ(app->menus.screen, MenuScreen::Library);
  act(plain(UiActionId::LibraryClose));
  EXPECT_EQ(app->menus.screen, MenuScreen::Pause);
}

TEST_F(UiActions, LibraryBackKeysLeaveAnEntryForItsContentsFirst) {
  app->menus.screen = MenuScreen::Home;
  act(plain(UiActionId::LibraryOpen));
  // Entry 13 opens and puts the library on category 2. Back first leaves the entry for the
  // contents; the menu key then leaves the library for the home screen it came from.
  act(UiAction::with(UiActionId::LibraryEntry, 13));
  EXPECT_TRUE(app->menus.library.entry_open);
  EXPECT_EQ(app->menus.library.category, 2);
  act(plain(UiActionId::MenuBack));
  EXPECT_EQ(app->menus.screen, MenuScreen::Library);
  EXPECT_FALSE(app->menus.library.entry_open);
  act(plain(UiActionId::MenuToggle));
  EXPECT_EQ(app->menus.screen, MenuScreen::Home);
  // The page stays as it was for the next visit.
  app->menus.screen = MenuScreen::Closed;
  // Reopened from the battle screen, the library keeps category 2 and now returns to the closed
  // screen. A unit button pressed there sends nothing.
  act(plain(UiActionId::LibraryOpen));
  EXPECT_EQ(app->menus.library.category, 2);
  EXPECT_EQ(app->menus.library.return_screen, MenuScreen::Closed);
  // Battle actions do nothing here.
  act(plain(UiActionId::UnitTank));
  EXPECT_TRUE(sent_of<sim::SimCommand::Send>().empty());
}

TEST_F(UiActions, RematchInANetworkedMatchGoesBackToTheLobby) {
  // A host nobody joins: its link stays up and takes the Ready.
  ::setenv("PEL_LOCAL_TEST", "127.0.0.1:0", 1);
  // The LocalHost link reads the listen address from PEL_LOCAL_TEST. Port 0 lets the system choose
  // one, and since nobody joins, the link stays up to take the Ready.
  app->net.link.emplace(link::LinkHandle::start(link::LinkKind{link::LinkKind::LocalHost{}}));
  app->match.running = true;
  app->net.hello_ok = true;
  app->net.ready = {true, true};
  app->menus.screen = MenuScreen::Closed;
  // Hello done, both players ready and a link up make this a networked match for the App.
  ASSERT_TRUE(app->networked_match_running());
  // A restart here does not start a new match: the App goes back to the lobby screen, drops the
  // simulation and clears this side's ready flag. The status text asks both players to confirm
  // again.
  act(plain(UiActionId::MatchRestart));
  EXPECT_EQ(app->menus.screen, MenuScreen::Bluetooth);
  EXPECT_FALSE(app->match.running);
  EXPECT_FALSE(app->networked_match_running());
  EXPECT_FALSE(app->match.sim.has_value());
  EXPECT_FALSE(app->net.ready[0]);
  EXPECT_EQ(app->net.status_text, "Сыграем ещё? Подтвердите готовность вдвоём.");
  // The link is shut down before the variable is cleared.
  app->net.link.reset();
  ::unsetenv("PEL_LOCAL_TEST");
}

// --- Presses and taps ----------------------------------------------------------

// A button's centre in play-area coordinates (540 x 960 play area).
Vec2 centre_of(const ui::UiButton& b) { return from_play_pixels({b.x + b.w / 2, b.y + b.h / 2}, 540, 960); }

TEST_F(UiActions, BattleButtonsActOnPressAndMenuButtonsOnRelease) {
  in_battle();
  // The unit button's centre is at (140, 840). The press alone sends one Send, and the release
  // after it sends no second one.
  ui::UiButton unit{plain(UiActionId::UnitTank), 100, 800, 80, 80};
  app->menus.hud.buttons = {unit};
  app->push_command(SimCommand::Pointer{1, centre_of(unit), POINTER_DOWN}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_EQ(sent_of<sim::SimCommand::Send>().size(), 1U);
  app->push_command(SimCommand::Pointer{1, centre_of(unit), POINTER_UP}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_EQ(sent_of<sim::SimCommand::Send>().size(), 1U);

  // On the pause card the press does nothing, the release acts...
  app->menus.screen = MenuScreen::Pause;
  // Resume's centre is (250, 424). On the pause card the press leaves the card up, and only the
  // release closes it.
  ui::UiButton resume{plain(UiActionId::MenuResume), 100, 400, 300, 48};
  app->menus.hud.buttons = {resume};
  Vec2 at = centre_of(resume);
  app->push_command(SimCommand::Pointer{2, at, POINTER_DOWN}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_EQ(app->menus.screen, MenuScreen::Pause);
  app->push_command(SimCommand::Pointer{2, at, POINTER_UP}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);

  // ...but not after a drag of 8 pixels.
  app->menus.screen = MenuScreen::Pause;
  // The finger moves 8 px down to (250, 432) and is let go back at the centre. The release still
  // acts on nothing, so the movement counts as a drag even though the finger ends where it
  // started.
  Vec2 dragged = from_play_pixels({250, 424 + 8}, 540, 960);
  app->push_command(SimCommand::Pointer{2, at, POINTER_DOWN}, OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{2, dragged, POINTER_MOVE}, OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{2, at, POINTER_UP}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_EQ(app->menus.screen, MenuScreen::Pause);
}

TEST_F(UiActions, LibraryCardsTapOnAStillReleaseAndScrollOnADrag) {
  app->menus.screen = MenuScreen::Library;
  app->menus.library.layout.body = {20, 400, 500, 400};
  app->menus.library.layout.s = 1;
  app->menus.library.max_scroll = 300;
  // The card's centre is (266, 468). The entry opens on the release, not on the press.
  ui::UiButton card{UiAction::with(UiActionId::LibraryEntry, 12), 20, 420, 492, 96};
  app->menus.hud.buttons = {card};
  Vec2 at = centre_of(card);
  app->push_command(SimCommand::Pointer{3, at, POINTER_DOWN}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_FALSE(app->menus.library.entry_open);
  app->push_command(SimCommand::Pointer{3, at, POINTER_UP}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_TRUE(app->menus.library.entry_open);
  EXPECT_EQ(app->menus.library.entry_id, 12);

  app->menus.library.apply_action(plain(UiActionId::LibraryContents));
  // The scroll limit is set again before the drag, so a 40 px scroll fits within 300.
  app->menus.library.max_scroll = 300;
  // A drag 40 px up, from 468 to 428, and a release there: the entry does not open and the scroll
  // target moves by 40.
  Vec2 up = from_play_pixels({266, 468 - 40}, 540, 960);
  app->push_command(SimCommand::Pointer{3, at, POINTER_DOWN}, OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{3, up, POINTER_MOVE}, OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{3, up, POINTER_UP}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_FALSE(app->menus.library.entry_open);
  EXPECT_NEAR(app->menus.library.scroll_target, 40, 1e-3);
}

TEST_F(UiActions, MouseAndTouchGiveTheSameCommands) {
  // Each input kind gets a new App, so the first run leaves no pressed state behind for the
  // second. Id -1 is used for the mouse and 4 for a finger. A single dispatch turns the press and
  // release into whatever the release queues.
  auto run = [&](std::int64_t id, OrderSource source) {
    auto fresh = make_app();
    fresh->menus.screen = MenuScreen::Pause;
    ui::UiButton settings{plain(UiActionId::MenuSettings), 100, 400, 300, 48};
    fresh->menus.hud.buttons = {settings};
    Vec2 at = centre_of(settings);
    fresh->push_command(SimCommand::Pointer{id, at, POINTER_DOWN}, source);
    fresh->push_command(SimCommand::Pointer{id, at, POINTER_UP}, source);
    fresh->dispatch_commands(std::exchange(fresh->process.commands, {}));
    return std::move(fresh->process.commands);
  };
  // Both inputs must yield one identical Ui action, each keeping its own source.
  std::vector<SimCommand> mouse = run(-1, OrderSource::Pc);
  std::vector<SimCommand> touch = run(4, OrderSource::Mobile);
  ASSERT_EQ(mouse.size(), 1U);
  ASSERT_EQ(touch.size(), 1U);
  const auto* m = std::get_if<SimCommand::Ui>(&mouse[0].body);
  const auto* t = std::get_if<SimCommand::Ui>(&touch[0].body);
  ASSERT_TRUE(m && t);
  EXPECT_EQ(m->action, t->action);
  EXPECT_EQ(mouse[0].source, OrderSource::Pc);
  EXPECT_EQ(touch[0].source, OrderSource::Mobile);
}

TEST_F(UiActions, CampaignMapDragAndPinch) {
  app->menus.screen = MenuScreen::Campaign;
  ui::HouseView& view = app->menus.house_view;
  // One finger in the map area drags the map.
  Vec2 a = from_play_pixels({270, 400}, 540, 960);
  Vec2 b = from_play_pixels({270, 420}, 540, 960);
  app->push_command(SimCommand::Pointer{1, a, POINTER_DOWN}, OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{1, b, POINTER_MOVE}, OrderSource::Mobile);
  app->dispatch_commands(std::exchange(app->process.commands, {}));
  ASSERT_EQ(app->process.commands.size(), 1U);
  EXPECT_TRUE(std::holds_alternative<SimCommand::MapDrag>(app->process.commands[0].body));
  app->dispatch_passes();
  // A one-finger drag turns the house: the hand has taken over the view.
  EXPECT_TRUE(view.manual);
  EXPECT_FALSE(view.follow);
  EXPECT_FLOAT_EQ(view.target.zoom, 1.0F);
  app->push_command(SimCommand::Pointer{1, b, POINTER_UP}, OrderSource::Mobile);
  app->dispatch_passes();

  // Two fingers apart make a zoom through PanZoom.
  view.reset();
  // Two fingers 100 px apart (220 and 320) move to 120 px apart (210 and 330). The zoom is 120 /
  // 100 = 1.2. It comes as a single PanZoom and, unlike the drag, leaves the view neither manual
  // nor following.
  app->push_command(SimCommand::Pointer{1, from_play_pixels({220, 400}, 540, 960), POINTER_DOWN},
                    OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{2, from_play_pixels({320, 400}, 540, 960), POINTER_DOWN},
                    OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{1, from_play_pixels({210, 400}, 540, 960), POINTER_MOVE},
                    OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{2, from_play_pixels({330, 400}, 540, 960), POINTER_MOVE},
                    OrderSource::Mobile);
  app->dispatch_commands(std::exchange(app->process.commands, {}));
  ASSERT_EQ(app->process.commands.size(), 1U);
  const auto* pz = std::get_if<SimCommand::PanZoom>(&app->process.commands[0].body);
  ASSERT_NE(pz, nullptr);
  EXPECT_NEAR(pz->zoom, 1.2F, 1e-4);
  app->dispatch_passes();
  EXPECT_NEAR(view.target.zoom, 1.2F, 1e-4);
  EXPECT_FALSE(view.manual);
  EXPECT_FALSE(view.follow);
}

TEST_F(UiActions, BattlefieldDragPansTheCamera) {
  in_battle();
  std::vector<Vec2> pans;
  // The stub presentation records each camera pan instead of moving a real camera.
  testing::install<testing::StubPresentation>(app->presentation).pan_camera_fn = [&](Vec2 delta, float, Vec2) {
    pans.push_back(delta);
  };
  // A mouse drag of 30 px to the right. The pan's x comes out as 60/540, twice the pixel distance
  // over the 540 px width, and the drag sends no order.
  Vec2 a = from_play_pixels({270, 500}, 540, 960);
  Vec2 b = from_play_pixels({300, 500}, 540, 960);
  app->push_command(SimCommand::Pointer{-1, a, POINTER_DOWN}, OrderSource::Pc);
  app->push_command(SimCommand::Pointer{-1, b, POINTER_MOVE}, OrderSource::Pc);
  app->push_command(SimCommand::Pointer{-1, b, POINTER_UP}, OrderSource::Pc);
  app->dispatch_passes();
  ASSERT_EQ(pans.size(), 1U);
  EXPECT_NEAR(pans[0][0], 60.0F / 540.0F, 1e-5);
  EXPECT_TRUE(sent.empty());  // a drag is no tap
}

TEST_F(UiActions, SliderSavesOnceOnRelease) {
  app->menus.screen = MenuScreen::Settings;
  // The slider runs from x 20 to 520. A drag to 220 is (220 − 20) / 500 = 0.4 of the way, so the
  // master volume becomes 40.
  ui::UiButton slider{plain(UiActionId::SoundMaster), 20, 300, 500, 48};
  app->menus.hud.buttons = {slider};
  auto at = [](float x_px) { return from_play_pixels({x_px, 324}, 540, 960); };
  app->push_command(SimCommand::Pointer{-1, at(120), POINTER_DOWN}, OrderSource::Pc);
  app->push_command(SimCommand::Pointer{-1, at(220), POINTER_MOVE}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(app->process.settings.master, 40);
  // While the slider is held nothing is written, so the settings file does not exist yet. It is
  // saved on release, and the held slider is let go.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "settings.json"));
  app->push_command(SimCommand::Pointer{-1, at(220), POINTER_UP}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(load_settings().master, 40);
  EXPECT_FALSE(app->menus.pressed_action.has_value());
}

TEST_F(UiActions, BattlefieldTapDuringAReadingLessonWaitsForTheResult) {
  // The first step of the first lesson must be a reading step, or the tap below would not be
  // tested while reading.
  const data::LessonTable& lessons = data::lessons();
  ASSERT_FALSE(lessons.empty());
  ASSERT_FALSE(lessons[0].empty());
  ASSERT_EQ(lessons[0][0].goal.kind, data::GoalKind::Read);
  in_battle();
  app->match.lesson = ui::LessonState{.wait_started = std::nullopt, .level = 1, .step = 0};
  Vec2 ground = from_play_pixels({270, 500}, 540, 960);
  // During the reading step a tap on the field queues nothing. Once the match has a result, the
  // same tap queues a BuildCancel.
  app->tap(ground, OrderSource::Mobile);
  EXPECT_TRUE(app->process.commands.empty());
  app->match.views.view->result = sim::MatchResult{0, "gate"};
  app->tap(ground, OrderSource::Mobile);
  ASSERT_EQ(app->process.commands.size(), 1U);
  const auto* ui_cmd = std::get_if<SimCommand::Ui>(&app->process.commands[0].body);
  ASSERT_NE(ui_cmd, nullptr);
  EXPECT_EQ(ui_cmd->action, plain(UiActionId::BuildCancel));
}

// The built-in field at the start: a Barracks in side 0's first slot and
// the road point nearest to it, inside side 0's home sectors.
struct RallyField {
  // The field's view holds the starting territory's sectors and one barracks of side 0.
  sim::SimView view;
  sim::Vec2 slot{};
  sim::Vec2 road_point{};

  RallyField() {
    // Connections are refreshed before the sectors are copied, so the view gets them up to date.
    sim::Territory territory = sim::Territory::start();
    territory.refresh_connected();
    view.sectors = territory.sectors;
    slot = sim::tower_slot_layout()[0][0];
    sim::Path road = sim::Path::create(sim::builtin_road());
    // The slot is projected onto the built-in road, and the road is sampled at that distance,
    // which gives the road point nearest the slot.
    road_point = road.sample(road.project(slot[0], slot[1]).first).first;
    sim::TowerView barracks = slot_tower(0, 0, data::TowerKind::Barracks);
    barracks.pos = slot;
    barracks.range = 3.1;
    view.towers = {barracks};
  }
};

TEST_F(UiActions, RallyFollowsTheMatchRule) {
  RallyField field;
  // The arguments are view, side, tower position, range and point. Side 0 may rally there with
  // range 3.1. The point does not count as side 1's ground, a range of 0.01 is too short, and
  // arena 200 gives false.
  ASSERT_TRUE(rally_allowed_in_view(field.view, 0, field.slot, 3.1, field.road_point));
  EXPECT_FALSE(rally_allowed_in_view(field.view, 1, field.slot, 3.1, field.road_point));  // not its ground
  EXPECT_FALSE(rally_allowed_in_view(field.view, 0, field.slot, 0.01, field.road_point));  // out of reach
  sim::SimView unknown = field.view;
  unknown.arena = 200;
  EXPECT_FALSE(rally_allowed_in_view(unknown, 0, field.slot, 3.1, field.road_point));
}

TEST_F(UiActions, RefusedRallyPointKeepsRallyMode) {
  RallyField field;
  in_battle(field.view);
  app->match.rally_mode = true;
  app->match.rally_slot = 0;
  std::array<float, 3> ground{100, 100, 0};  // far off the road
  // The stub reads `ground` by reference at each tap, so changing it moves the ground point the
  // next tap lands on.
  testing::install<testing::StubPresentation>(app->presentation).ground_point_fn = [&](Vec2) {
    return std::optional<Point3>{ground};
  };
  Vec2 p = from_play_pixels({270, 500}, 540, 960);
  // A point far off the road is refused: nothing is queued and rally mode stays on, so the player
  // can try again.
  app->tap(p, OrderSource::Mobile);
  EXPECT_TRUE(app->process.commands.empty());
  EXPECT_TRUE(app->match.rally_mode);
  ground = {static_cast<float>(field.road_point[0]), static_cast<float>(field.road_point[1]), 0};
  // On the road point the tap queues one Rally for slot 0, keeping the Mobile source, and ends
  // rally mode.
  app->tap(p, OrderSource::Mobile);
  ASSERT_EQ(app->process.commands.size(), 1U);
  const auto* rally = std::get_if<SimCommand::Rally>(&app->process.commands[0].body);
  ASSERT_NE(rally, nullptr);
  EXPECT_EQ(rally->slot, 0);
  EXPECT_EQ(app->process.commands[0].source, OrderSource::Mobile);
  EXPECT_FALSE(app->match.rally_mode);
}

TEST_F(UiActions, ScreenChangeForgetsTouchesAndTheHeldSlider) {
  app->menus.screen = MenuScreen::Settings;
  // Touch 5 is down and the music slider is held at 12 when the screen changes from settings to
  // home.
  app->process.gestures.touch_down(5, {0, 0}, false);
  app->menus.pressed_action = plain(UiActionId::SoundMusic);
  app->process.settings.music = 12;
  act(plain(UiActionId::MenuToggle));
  EXPECT_EQ(app->menus.screen, MenuScreen::Home);
  // The change forgets the touch and the held slider, so neither acts on the new screen. The
  // slider's value is still saved.
  EXPECT_TRUE(app->process.gestures.touches.empty());
  EXPECT_FALSE(app->menus.pressed_action.has_value());
  // The held slider's value is not lost with it.
  EXPECT_EQ(load_settings().music, 12);
}

}  // namespace
}  // namespace pel::app
