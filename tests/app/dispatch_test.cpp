// The command queue and its dispatcher, with matches on the real simulation thread.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <vector>

#include "app/app.hpp"
#include "app_fixture.hpp"
#include "sim/sim.hpp"

namespace pel::app {
namespace {

using data::MenuScreen;
using data::UiAction;
using data::UiActionId;
using testing::eventually;
using testing::install;
using testing::StubNetworkSession;
using testing::StubPresentation;
using testing::StubSound;
using testing::make_app;
using testing::ScratchFolder;
using testing::sim_threads;
using testing::view_at_least;

// Fixture that points saved settings at a fresh scratch folder for each test, so load_settings()
// reads only what that test wrote, or the defaults if it wrote nothing.
class Dispatch : public ::testing::Test {
 protected:
  // Runs before each test body, after folder_ is constructed, so every save made through the app
  // lands in this test's own folder.
  void SetUp() override { set_settings_dir(folder_.path()); }

  ScratchFolder folder_;
};

// Link events carry the link generation they came from, and only events matching
// app->net.link_generation reach the network session.
TEST_F(Dispatch, LinkEventOfAnotherLinkIsDropped) {
  auto app = make_app();
  app->net.link_generation = 4;
  int seen = 0;
  // The stub counts each link event the dispatcher forwards to the session.
  install<StubNetworkSession>(app->network).link_event_fn = [&](App&, link::LinkEvent) { ++seen; };
  link::LinkEvent failed{link::LinkEvent::Failed{"обрыв"}};
  // Generation 3 is older than the current 4, so this event is discarded and the counter stays at
  // 0.
  app->push_command(SimCommand::Link{failed, 3}, OrderSource::Network);
  app->dispatch_passes();
  EXPECT_EQ(seen, 0);
  // The same event tagged with the current generation 4 is forwarded exactly once.
  app->push_command(SimCommand::Link{failed, 4}, OrderSource::Network);
  app->dispatch_passes();
  EXPECT_EQ(seen, 1);
}

TEST_F(Dispatch, FramesOfAnEarlierMatchAreNotSent) {
  auto app = make_app();
  app->match.seed = 9;
  app->match.running = true;
  app->net.hello_ok = true;  // the running match is the networked one
  app->net.host = true;
  // With no link nothing can be sent either way; the seed check comes first
  // and must not reach the link (which would end the match on failure).
  int ended = 0;
  install<StubNetworkSession>(app->network).end_match_fn = [&](App&, std::string) { ++ended; };
  // The 8 is the seed of the match the frame belongs to; it differs from the running match's seed
  // 9, so the frame is discarded and end_match_fn is never called.
  app->push_command(SimCommand::SendToPeer{{link::TickFrame{}}, 8}, OrderSource::System);
  app->dispatch_passes();
  EXPECT_EQ(ended, 0);
}

// Row of the campaign table: the level to start, the stars stored for level 2 (campaign[1]), and
// whether the start should succeed.
struct CampaignCase {
  std::uint8_t level;
  std::uint8_t stars_of_level_2;
  bool starts;
};

// Levels 0 and 11 are refused. Level 3 is refused while level 2 has no stars and starts once it
// has one. Level 1 starts.
TEST_F(Dispatch, CampaignLevelStartsOnlyWhenOpen) {
  const CampaignCase cases[] = {
      {0, 0, false}, {11, 3, false}, {3, 0, false}, {1, 0, true}, {3, 1, true},
  };
  for (const CampaignCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.level));
    Settings settings;
    // Level 1 has one star in every case, so only level 2's stars vary between rows.
    settings.campaign[0] = 1;
    settings.campaign[1] = c.stars_of_level_2;
    auto app = make_app(settings);
    app->push_command(SimCommand::StartCampaignLevel{77, c.level}, OrderSource::System);
    app->dispatch_passes();
    EXPECT_EQ(app->match.running, c.starts);
    EXPECT_EQ(app->match.sim.has_value(), c.starts);
    // A refused start leaves the menu's selected level at 1, while a successful one records the
    // started level.
    EXPECT_EQ(app->menus.selected_level, c.starts ? c.level : 1);
    if (c.starts) {
      EXPECT_EQ(app->match.seed, 77u);
      ASSERT_TRUE(app->match.lesson.has_value());
      EXPECT_EQ(app->match.lesson->level, c.level);
    }
  }
}

// Both commands are queued before a single dispatch, so the restart acts on the campaign match
// started in the same call.
TEST_F(Dispatch, RestartAfterCampaignIsASkirmishWithTheSameSeed) {
  auto app = make_app();
  app->push_command(SimCommand::StartCampaignLevel{31, 1}, OrderSource::System);
  // The restart keeps seed 31 but drops the lesson. The first view of at least tick 1 then shows
  // arena 0.
  app->push_command(SimCommand::RestartMatch{}, OrderSource::System);
  app->dispatch_passes();
  EXPECT_TRUE(app->match.running);
  EXPECT_EQ(app->match.seed, 31u);
  EXPECT_FALSE(app->match.lesson.has_value());
  auto view = view_at_least(*app, 1);
  ASSERT_TRUE(view);
  EXPECT_EQ(view->arena, 0);
}

struct SliderCase {
  float value;
  std::uint8_t stored;
};

// The slider value is clamped to 0..1 and rounded to a whole percent. For example, 0.994 gives
// 99.4 and stores 99, 0.995 gives 99.5 and stores 100, 1.7 clamps to 100, and -0.2 clamps to 0.
TEST_F(Dispatch, SliderStoresRoundedPercent) {
  const SliderCase cases[] = {{0.994F, 99}, {1.7F, 100}, {-0.2F, 0}, {0.995F, 100}, {0.5F, 50}};
  for (const SliderCase& c : cases) {
    SCOPED_TRACE(c.value);
    auto app = make_app();
    // Sliders act only on the Settings screen; the next test checks that they are ignored
    // elsewhere.
    app->menus.screen = MenuScreen::Settings;
    // The stub counts how often new settings are pushed to the sound system; one slider move
    // should push them exactly once.
    StubSound& sound = install<StubSound>(app->sound);
    app->push_command(SimCommand::Slider{UiAction::plain(UiActionId::SoundMusic), c.value}, OrderSource::Pc);
    app->dispatch_passes();
    EXPECT_EQ(app->process.settings.music, c.stored);
    EXPECT_EQ(sound.settings_applied, 1);
    // Nothing held: saved at once.
    EXPECT_EQ(load_settings().music, c.stored);
  }
}

// Three sliders must change nothing: one on the default screen (not Settings), one with a NaN
// value, and one using MenuPlay, which is not a sound slider.
TEST_F(Dispatch, SliderIgnoredOffTheSettingsScreenOrWhenNotFinite) {
  auto app = make_app();
  // Snapshot compared against the settings at the end: all three commands must leave every field
  // unchanged.
  Settings before = app->process.settings;
  app->push_command(SimCommand::Slider{UiAction::plain(UiActionId::SoundMaster), 0.1F}, OrderSource::Pc);
  app->dispatch_passes();
  app->menus.screen = MenuScreen::Settings;
  app->push_command(SimCommand::Slider{UiAction::plain(UiActionId::SoundMaster),
                                       std::numeric_limits<float>::quiet_NaN()},
                    OrderSource::Pc);
  // Queued after the NaN slider and dispatched in the same call, so both are checked in one pass.
  app->push_command(SimCommand::Slider{UiAction::plain(UiActionId::MenuPlay), 0.1F}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(app->process.settings, before);
}

// When pressed_action is the slider's own action the slider is still being dragged. The new value
// is applied in memory but not written to disk.
TEST_F(Dispatch, HeldSliderSavesOnlyOnRelease) {
  auto app = make_app();
  app->menus.screen = MenuScreen::Settings;
  app->menus.pressed_action = UiAction::plain(UiActionId::SoundVoices);
  app->push_command(SimCommand::Slider{UiAction::plain(UiActionId::SoundVoices), 0.2F}, OrderSource::Pc);
  app->dispatch_passes();
  // 0.2 becomes 20 percent in the live settings.
  EXPECT_EQ(app->process.settings.voices, 20);
  // Nothing was saved, so loading from the scratch folder gives the default voices value.
  EXPECT_EQ(load_settings().voices, Settings{}.voices);
}

// LeaveOrQuit first leaves a running match for the Home screen; only when no match runs does it
// ask the process to quit.
TEST_F(Dispatch, LeaveOrQuitReturnsFromAMatchThenQuits) {
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{5}, OrderSource::System);
  app->push_command(SimCommand::LeaveOrQuit{}, OrderSource::System);
  app->dispatch_passes();
  EXPECT_FALSE(app->match.running);
  EXPECT_FALSE(app->match.sim.has_value());
  EXPECT_EQ(app->menus.screen, MenuScreen::Home);
  // Leaving the match must not also set the quit flag in the same dispatch.
  EXPECT_FALSE(app->process.quit_requested);
  app->push_command(SimCommand::LeaveOrQuit{}, OrderSource::System);
  app->dispatch_passes();
  EXPECT_TRUE(app->process.quit_requested);
}

// Orders reach the match: the receipts count them once their tick has run.
std::uint64_t applied_after(App& app, std::uint64_t ticks) {
  // The current tick is read before waiting, so the count is taken at least `ticks` ticks after
  // this call. The sim must exist here because it is dereferenced without a check. If no such view
  // arrives, the count is 0.
  std::uint64_t from = app.match.sim->current_tick();
  auto view = view_at_least(app, from + ticks);
  return view ? view->commands_applied : 0;
}

// An order queued while the pause menu is up is discarded, not held back for when the match
// resumes.
TEST_F(Dispatch, BuildQueuedWhilePausedIsDropped) {
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{11}, OrderSource::System);
  app->dispatch_passes();
  ASSERT_TRUE(view_at_least(*app, 1));
  app->menus.screen = MenuScreen::Pause;
  // sync_pause is called after each screen change so that the running match sees the new paused
  // state.
  app->sync_pause();
  app->push_command(SimCommand::Build{0, 0, data::TowerKind::Cannon}, OrderSource::Pc);
  app->dispatch_passes();
  // Back on the battle view: the dropped order never arrives.
  app->menus.screen = MenuScreen::Closed;
  app->sync_pause();
  // Six ticks after resuming, no order has been applied, so the paused Build really was dropped.
  EXPECT_EQ(applied_after(*app, 6), 0u);
  // The same order on the battle view does.
  app->push_command(SimCommand::Build{0, 0, data::TowerKind::Cannon}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(applied_after(*app, 6), 1u);
}

// With no match running, a Send order is taken off the queue and discarded, and no simulation is
// started for it.
TEST_F(Dispatch, OrdersWithoutAMatchAreDropped) {
  auto app = make_app();
  app->menus.screen = MenuScreen::Closed;
  app->push_command(SimCommand::Send{0, data::UnitKind::Car}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_TRUE(app->process.commands.empty());
  EXPECT_FALSE(app->match.sim.has_value());
}

// The network session is offered each order first. When submit_command_fn returns true it has
// taken the order, with its original source, and the local match never applies it.
TEST_F(Dispatch, NetworkedMatchTakesOrdersFirst) {
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{12}, OrderSource::System);
  app->dispatch_passes();
  std::vector<OrderSource> taken;
  install<StubNetworkSession>(app->network).submit_command_fn = [&](App&, const sim::SimCommand::Body&,
                                                                    OrderSource s) {
    taken.push_back(s);
    return true;
  };
  app->push_command(SimCommand::Assault{0}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_EQ(taken, std::vector<OrderSource>{OrderSource::Mobile});
  // Zero receipts after six ticks show that the order taken by the session was not also applied
  // locally.
  EXPECT_EQ(applied_after(*app, 6), 0u);
}

// A release whose tap hits a slot with a build kind pending: the release,
// its Ui command and the Build it makes all act in one frame.
TEST_F(Dispatch, FollowUpCommandsRunInTheSameFrame) {
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{13}, OrderSource::System);
  app->dispatch_passes();
  ASSERT_TRUE(view_at_least(*app, 1));
  // Slot 2's marker under (0.1, 0.2), that is (297, 384) px.
  app->menus.hud.buttons = {ui::UiButton{UiAction::with(UiActionId::Slot, 2), 270, 360, 60, 60}};
  // No slot is selected yet, so choosing a kind only records it as pending instead of building.
  app->choose_build_kind(static_cast<std::uint8_t>(data::TowerKind::Cannon));
  EXPECT_EQ(app->match.pending_build_kind, 0);
  app->push_command(SimCommand::Pointer{-1, {0.1F, 0.2F}, POINTER_DOWN}, OrderSource::Pc);
  app->push_command(SimCommand::Pointer{-1, {0.1F, 0.2F}, POINTER_UP}, OrderSource::Pc);
  // A single dispatch call runs the release, the slot tap it produces, and the Build that the tap
  // queues; the queue is empty afterwards.
  app->dispatch_passes();
  EXPECT_TRUE(app->process.commands.empty());
  EXPECT_EQ(app->match.pending_build_kind, ui::NO_BUILD_KIND);
  EXPECT_EQ(applied_after(*app, 6), 1u);
}

// A press is timed by its events, not by the frames that dispatched them: a
// quick tap on a tower whose release waited behind a slow frame (an upgrade's,
// the camera landing at a match's start) still selects it, and a long press
// read in one frame does not.
TEST_F(Dispatch, APressIsTimedByItsEventsNotByTheFramesThatReadThem) {
  using namespace std::chrono_literals;
  // down_ago and up_ago date each event relative to one shared `now`; frame_between dispatches the
  // press in its own frame before the release is queued.
  struct Case {
    const char* name;
    std::chrono::milliseconds down_ago, up_ago;
    bool frame_between;
    bool taps;
  };
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{13}, OrderSource::System);
  app->dispatch_passes();
  ASSERT_TRUE(view_at_least(*app, 1));
  // Press lengths: 100 ms across two frames (a tap), 800 ms in one frame (not a tap), and 50 ms in
  // one frame (a tap).
  for (const Case& c : {Case{"a quick tap across a slow frame", 900ms, 800ms, true, true},
                        Case{"a long press read in one frame", 900ms, 100ms, false, false},
                        Case{"a quick tap read in one frame", 300ms, 250ms, false, true}}) {
    SCOPED_TRACE(c.name);
    // The same app serves every case, so any selection left by the previous case is cleared first.
    app->match.slot_selected = false;
    // Slot 2's marker under (0.1, 0.2), that is (297, 384) px.
    app->menus.hud.buttons = {ui::UiButton{UiAction::with(UiActionId::Slot, 2), 270, 360, 60, 60}};
    // Both timestamps of a case are taken from this one instant, so a press's length is exactly
    // down_ago minus up_ago.
    const App::Clock::time_point now = App::Clock::now();
    app->push_command(SimCommand::Pointer{-1, {0.1F, 0.2F}, POINTER_DOWN, now - c.down_ago}, OrderSource::Pc);
    if (c.frame_between) app->dispatch_passes();
    app->push_command(SimCommand::Pointer{-1, {0.1F, 0.2F}, POINTER_UP, now - c.up_ago}, OrderSource::Pc);
    app->dispatch_passes();
    EXPECT_EQ(app->match.slot_selected, c.taps);
    if (c.taps) {
      EXPECT_EQ(app->match.selected_slot, 2);
    }
  }
}

// A tap on a slot marker while the camera moves (its landing at a match's
// start): the marker under the finger at the press is the one the tap acts
// on, though the frame before the release drew it elsewhere.
TEST_F(Dispatch, ATapActsOnTheSlotItsPressLandedOn) {
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{13}, OrderSource::System);
  app->dispatch_passes();
  ASSERT_TRUE(view_at_least(*app, 1));
  // Slot 2's marker under (0.1, 0.2), that is (297, 384) px.
  app->menus.hud.buttons = {ui::UiButton{UiAction::with(UiActionId::Slot, 2), 270, 360, 60, 60}};
  // The press lands inside slot 2's button (y 360..420), and it is dispatched in its own frame
  // before the buttons move.
  app->push_command(SimCommand::Pointer{-1, {0.1F, 0.2F}, POINTER_DOWN}, OrderSource::Pc);
  app->dispatch_passes();
  // The camera moved on: slot 2 is now 60 px higher, slot 3 nowhere near.
  app->menus.hud.buttons = {ui::UiButton{UiAction::with(UiActionId::Slot, 2), 270, 300, 60, 60},
                            ui::UiButton{UiAction::with(UiActionId::Slot, 3), 100, 600, 60, 60}};
  app->push_command(SimCommand::Pointer{-1, {0.1F, 0.2F}, POINTER_UP}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_TRUE(app->match.slot_selected);
  EXPECT_EQ(app->match.selected_slot, 2);
}

// A single dispatch call runs at most three passes over the queue; commands queued during the
// third pass wait for the next call.
TEST_F(Dispatch, AFourthPassWaitsForTheNextFrame) {
  auto app = make_app();
  std::vector<std::uint8_t> handled;
  // Each handled OnlineDigit queues the next digit from inside the handler, so the chain never
  // ends and only the pass limit stops it.
  install<StubNetworkSession>(app->network).lobby_action_fn = [&](App& a, const UiAction& action, OrderSource) {
    handled.push_back(action.small);
    a.push_command(SimCommand::Ui{UiAction::with(UiActionId::OnlineDigit, action.small + 1)}, OrderSource::System);
  };
  app->push_command(SimCommand::Ui{UiAction::with(UiActionId::OnlineDigit, 0)}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(handled, (std::vector<std::uint8_t>{0, 1, 2}));
  // Digits 0, 1 and 2 were handled; the queued digit 3 stays for the next call.
  ASSERT_EQ(app->process.commands.size(), 1u);
  app->dispatch_passes();
  EXPECT_EQ(handled, (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5}));
}

// With a slot already selected, choosing a kind queues a Build at once instead of leaving the kind
// pending. Here kind 2 becomes Glue.
TEST_F(Dispatch, ChooseBuildKindWithASlotBuildsAtOnce) {
  auto app = make_app();
  app->match.slot_selected = true;
  app->match.selected_slot = 4;
  app->match.build_menu_open = true;
  app->choose_build_kind(2);
  // choose_build_kind only queues the command with source System; nothing is dispatched until
  // dispatch_passes runs.
  ASSERT_EQ(app->process.commands.size(), 1u);
  auto* build = std::get_if<SimCommand::Build>(&app->process.commands[0].body);
  ASSERT_NE(build, nullptr);
  EXPECT_EQ(build->slot, 4);
  EXPECT_EQ(build->kind, data::TowerKind::Glue);
  EXPECT_EQ(app->process.commands[0].source, OrderSource::System);
  // Building clears the slot selection and the pending kind, and closes the build menu.
  EXPECT_FALSE(app->match.slot_selected);
  EXPECT_EQ(app->match.pending_build_kind, ui::NO_BUILD_KIND);
  EXPECT_FALSE(app->match.build_menu_open);
}

TEST_F(Dispatch, PanZoomByScreen) {
  auto app = make_app();
  app->menus.screen = MenuScreen::Waves;
  app->menus.planner.max_scroll = 100;
  app->push_command(SimCommand::PanZoom{{0, 0.1F}, {0, 0}, 1}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_FLOAT_EQ(app->menus.planner.scroll, 48);  // 0.1 x 960 / 2
  // A further 0.5 pan would add 240 to reach 288, but the scroll is capped at max_scroll, 100.
  app->push_command(SimCommand::PanZoom{{0, 0.5F}, {0, 0}, 1}, OrderSource::Pc);
  app->push_command(SimCommand::PanZoom{{0, 0}, {0, 0}, -1}, OrderSource::Pc);  // ln(-1): ignored
  app->dispatch_passes();
  EXPECT_FLOAT_EQ(app->menus.planner.scroll, 100);

  app->menus.screen = MenuScreen::Settings;
  app->menus.menu_scroll.max = 50;
  // A zoom factor of exp(-0.1) on the Settings screen moves the menu's scroll offset to 24, within
  // its max of 50.
  app->push_command(SimCommand::PanZoom{{0, 0}, {0, 0}, std::exp(-0.1F)}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_NEAR(app->menus.menu_scroll.offset, 24, 1e-3);

  // The camera moves only on the battle view of a running match.
  int pans = 0;
  // The stub counts camera pans. The first PanZoom below has no running match and must not pan.
  install<StubPresentation>(app->presentation).pan_camera_fn = [&](Vec2, float, Vec2) { ++pans; };
  app->menus.screen = MenuScreen::Closed;
  app->push_command(SimCommand::PanZoom{{0.1F, 0}, {0, 0}, 1.1F}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(pans, 0);
  // match.running is set directly here, without a simulation, and that alone is enough to let the
  // camera pan.
  app->match.running = true;
  app->push_command(SimCommand::PanZoom{{0.1F, 0}, {0, 0}, 1.1F}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(pans, 1);
}

TEST_F(Dispatch, LibraryZoomsTheShowcaseOrScrollsTheList) {
  auto app = make_app();
  app->menus.screen = MenuScreen::Library;
  // The preview occupies y 0..480 px, so a focus at y 240 is over the showcase and a focus at y
  // 720 is below it, over the list.
  app->menus.library.layout.preview = {0, 0, 540, 480};
  app->menus.library.layout.s = 1;
  app->menus.library.max_scroll = 1000;
  app->push_command(SimCommand::PanZoom{{0, 0}, {0, 0.5F}, 2}, OrderSource::Pc);  // y = 240 px
  app->dispatch_passes();
  EXPECT_FLOAT_EQ(app->menus.library.zoom, 2);
  // A second zoom of 4 would take the zoom from 2 to 8, but it stops at 2.4.
  app->push_command(SimCommand::PanZoom{{0, 0}, {0, 0.5F}, 4}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_FLOAT_EQ(app->menus.library.zoom, 2.4F);
  // Below the preview the same gesture scrolls the list instead of zooming, setting the scroll
  // target to 360.
  app->push_command(SimCommand::PanZoom{{0, 0}, {0, -0.5F}, std::exp(-1.0F)}, OrderSource::Pc);  // y = 720 px
  app->dispatch_passes();
  EXPECT_NEAR(app->menus.library.scroll_target, 360, 1e-3);
}

// A NaN in either coordinate turns a pointer event into a cancel. A press with NaN creates no
// touch, and a move with NaN ends the touch, so the later release taps nothing.
TEST_F(Dispatch, PointerWithANaNCoordinateIsACancel) {
  auto app = make_app();
  // A battlefield press with no match: a free touch that a release would tap.
  app->menus.screen = data::MenuScreen::Closed;
  float nan = std::numeric_limits<float>::quiet_NaN();
  app->push_command(SimCommand::Pointer{3, {nan, 0}, POINTER_DOWN}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_TRUE(app->process.gestures.touches.empty());
  // A valid press at the same id does create the touch, which the NaN move below then cancels.
  app->push_command(SimCommand::Pointer{3, {0, 0}, POINTER_DOWN}, OrderSource::Mobile);
  app->dispatch_passes();
  ASSERT_EQ(app->process.gestures.touches.size(), 1u);
  app->push_command(SimCommand::Pointer{3, {0, nan}, POINTER_MOVE}, OrderSource::Mobile);
  app->push_command(SimCommand::Pointer{3, {0, 0}, POINTER_UP}, OrderSource::Mobile);
  app->dispatch_passes();
  EXPECT_TRUE(app->process.gestures.touches.empty());
  EXPECT_TRUE(app->process.commands.empty());  // cancelled, so no tap
}

TEST_F(Dispatch, SurfaceReadyStoresTheFlag) {
  auto app = make_app();
  // dispatch_commands takes a batch directly instead of going through the queue.
  app->dispatch_commands({SimCommand{SimCommand::SurfaceReady{false}, OrderSource::System}});
  EXPECT_FALSE(app->process.surface_ready);
  // With the surface marked not ready, the player is not treated as active.
  EXPECT_FALSE(app->player_active());
}

// Start a match against the computer through the queue, let it run, go back
// to the menu and start again: one match thread at a time, none at the end.
TEST_F(Dispatch, MatchStartsReturnsAndStartsAgainWithoutLeftoverThreads) {
  // Polls until no simulation thread is left over from earlier tests, so the counts below belong
  // to this test alone.
  ASSERT_TRUE(eventually([] { return sim_threads() == 0; }));
  {
    auto app = make_app();
    std::vector<std::uint8_t> rooms;
    StubSound& sound = install<StubSound>(app->sound);
    install<StubPresentation>(app->presentation).load_room_meshes_fn = [&](std::uint8_t level) {
      rooms.push_back(level);
    };
    app->push_command(SimCommand::StartMatch{21}, OrderSource::System);
    app->dispatch_passes();
    EXPECT_TRUE(app->match.running);
    EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
    // Waiting for a view of at least tick 10 shows that the match thread really advanced.
    auto first = view_at_least(*app, 10);
    ASSERT_TRUE(first);
    EXPECT_GE(first->tick, 10u);

    app->push_command(SimCommand::LeaveOrQuit{}, OrderSource::System);
    app->dispatch_passes();
    EXPECT_FALSE(app->match.sim.has_value());
    // Polled, because the thread of the match just left may take a moment to finish.
    EXPECT_TRUE(eventually([] { return sim_threads() == 0; }));

    app->push_command(SimCommand::StartMatch{22}, OrderSource::System);
    app->dispatch_passes();
    auto second = view_at_least(*app, 5);
    ASSERT_TRUE(second);
    EXPECT_EQ(app->match.seed, 22u);
    // Exactly one match thread runs for the second match.
    EXPECT_EQ(sim_threads(), 1);
    // A start while a match runs replaces it.
    app->push_command(SimCommand::StartMatch{23}, OrderSource::System);
    app->dispatch_passes();
    ASSERT_TRUE(view_at_least(*app, 2));
    // Polled, because the thread of the replaced match may briefly overlap its successor's.
    EXPECT_TRUE(eventually([] { return sim_threads() == 1; }));
    // Over three starts and one leave, sound is stopped four times and room meshes are loaded four
    // times, always for level 0.
    EXPECT_EQ(sound.stops, 4);
    EXPECT_EQ(rooms, (std::vector<std::uint8_t>{0, 0, 0, 0}));
  }
  // Destroying the app at the end of the block leaves no simulation thread running.
  EXPECT_TRUE(eventually([] { return sim_threads() == 0; }));
}

// During a match, the menu toggle key opens the Pause screen, which makes the player inactive;
// pressing it again closes the menu.
TEST_F(Dispatch, MenuToggleKeyPausesTheMatch) {
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{14}, OrderSource::System);
  app->dispatch_passes();
  app->push_command(SimCommand::Ui{UiAction::plain(UiActionId::MenuToggle)}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(app->menus.screen, MenuScreen::Pause);
  EXPECT_FALSE(app->player_active());
  app->push_command(SimCommand::Ui{UiAction::plain(UiActionId::MenuToggle)}, OrderSource::Pc);
  app->dispatch_passes();
  EXPECT_EQ(app->menus.screen, MenuScreen::Closed);
}

}  // namespace
}  // namespace pel::app
