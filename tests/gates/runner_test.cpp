// The gate runner against a stand-in App: which steps run in a frame, what
// each generic action queues, how a run waits, finishes and fails.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>

#include "gate_steps.hpp"
#include "gates/gate_runner.hpp"
#include "log_capture.hpp"
#include "stand_in_host.hpp"

namespace pel::gates {
namespace {

using data::UiAction;
using data::UiActionId;
namespace cmd = app_command;

using pel::testing::ui_step;
// The command that an action::Ui step queues, used to compare against what a frame took.
AppCommand ui_command(UiActionId id) { return cmd::Ui{UiAction::plain(id)}; }

class Runner : public ::testing::Test {
 protected:
  // Replaces the script with a fresh one: output folder "out", not finished.
  void make(std::vector<GateStep> steps) { script = GateScript{std::move(steps), "out", false}; }
  // Sets the host clock first, because run_gate decides which steps are due from host.now.
  void run(float now) {
    host.now = now;
    run_gate(host, script);
  }
  // What a frame queued: commands and bus requests, emptied after reading.
  std::vector<AppCommand> take_commands() { return std::exchange(host.commands, {}); }
  // Reads the screenshot paths the host derives from its bus requests, then clears all requests,
  // so the next frame's count starts from zero.
  std::vector<std::string> take_screenshots() {
    std::vector<std::string> paths = host.screenshots();
    host.requests.clear();
    return paths;
  }

  StandInHost host;
  std::optional<GateScript> script;
};

// Due steps run in list order until a Capture asks for a frame; that request ends the frame. At
// 1.0 the Car tap runs and capture "a" ends the frame, so Tank waits although it is due.
TEST_F(Runner, DueStepsRunInListOrderUpToTheFirstFrameRequest) {
  make({ui_step(0.5F, UiActionId::UnitCar),
        {0.5F, action::Capture{"a"}},
        ui_step(0.5F, UiActionId::UnitTank),
        {0.5F, action::Capture{"b"}},
        ui_step(5.0F, UiActionId::UnitPlane)});
  run(1.0F);
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitCar)});
  // The triple, in its order.
  ASSERT_EQ(host.requests.size(), 3u);
  EXPECT_TRUE(std::holds_alternative<capture::StateRequest>(host.requests[0]));
  EXPECT_TRUE(std::holds_alternative<capture::UiListRequest>(host.requests[1]));
  EXPECT_EQ(take_screenshots(), std::vector<std::string>{"out/a.png"});
  // The next frame resumes at Tank, and capture "b" ends it.
  run(1.1F);
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitTank)});
  EXPECT_EQ(take_screenshots(), std::vector<std::string>{"out/b.png"});
  run(1.2F);
  // At 1.2 nothing is due, so nothing is queued or requested.
  EXPECT_TRUE(take_commands().empty());
  EXPECT_TRUE(host.requests.empty());
  // Steps that ran are removed from the script; only Plane, due at 5.0, is left.
  ASSERT_EQ(script->steps.size(), 1u);
  run(5.0F);
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitPlane)});
  EXPECT_TRUE(script->steps.empty());
}

TEST_F(Runner, AStepAtNaNIsDueAndALaterOneWaitsInItsPlace) {
  make({ui_step(9.0F, UiActionId::UnitCar), ui_step(std::numeric_limits<float>::quiet_NaN(), UiActionId::UnitTank)});
  run(0.0F);
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitTank)});
  EXPECT_EQ(script->steps, std::vector<GateStep>{ui_step(9.0F, UiActionId::UnitCar)});
}

// A host without a watchdog gets SCRIPTED_RUN_LIMIT on the first frame. A watchdog already set is
// never overwritten, so a limit from outside survives later frames.
TEST_F(Runner, TheWatchdogIsArmedOnceAndNeverMoved) {
  make({ui_step(100.0F, UiActionId::UnitCar)});
  run(0.0F);
  EXPECT_EQ(host.watchdog, SCRIPTED_RUN_LIMIT);
  host.watchdog = 30.0F;  // PEL_EXIT_AFTER=30
  run(1.0F);
  EXPECT_EQ(host.watchdog, 30.0F);
}

TEST_F(Runner, FinishWaitsForTheResultThenReportsAndStops) {
  make({{1.0F, action::Finish{}}, ui_step(2.0F, UiActionId::UnitCar), ui_step(50.0F, UiActionId::UnitTank)});
  run(1.5F);
  // A view with no result: Finish still has nothing to report.
  host.match = sim::SimView{};
  // At 2.5 Finish keeps waiting in its place while Car, due at 2.0, runs behind it. Tank at 50 is
  // not due.
  run(2.5F);
  // Still waiting at its place; the step after it ran.
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitCar)});
  ASSERT_EQ(script->steps.size(), 2u);
  EXPECT_EQ(script->steps[0], (GateStep{1.0F, action::Finish{}}));

  host.match->result = sim::MatchResult{1, "ВОРОТА ИГРОКА ПАЛИ"};
  host.match->t = 123.4;
  host.match->lives = {0, 7};
  host.match->coins = {10.4, 300.2};
  host.match->leaked = {3, 30};
  pel::testing::LogCapture log("pelmark::bus_gate");
  // The report shows whole numbers: 123.4 s becomes 123, and coins 10.4 and 300.2 become 10 and
  // 300. Winner 1 is shown as AI.
  run(3.0F);
  EXPECT_EQ(log.lines(), std::vector<std::string>{
                             "BUSTEST_RESULT winner=AI t=123s lives=(0/7) coins=(10/300) leaked=(3/30) BUS_ONLY=1"});
  // Finishing marks the script finished and saves the result picture in the output folder.
  EXPECT_TRUE(script->finished);
  EXPECT_EQ(take_screenshots(), std::vector<std::string>{"out/result.png"});

  // A finished script runs nothing more and leaves the watchdog alone.
  host.watchdog.reset();
  run(60.0F);
  EXPECT_TRUE(take_commands().empty());
  EXPECT_FALSE(host.watchdog);
}

TEST(RunnerRetries, ARetriedStepRunsOnceAFrameAndTheStepsAfterItStillRun) {
  struct Case {
    const char* name;
    GateStep waiting;
  };
  for (const Case& c : {Case{"finish before the result", {1.0F, action::Finish{}}},
                        Case{"a room before the list", ui_step(1.0F, UiActionId::OnlineRoom, 0)},
                        Case{"a device before the scan", ui_step(1.0F, UiActionId::BluetoothPeer, 0)}}) {
    SCOPED_TRACE(c.name);
    StandInHost host;
    // An empty view: a match is present but has no result, no room list and no scan.
    host.match = sim::SimView{};
    std::optional<GateScript> script = GateScript{{c.waiting, ui_step(1.0F, UiActionId::UnitCar)}, "out", false};
    for (float now : {2.0F, 2.1F}) {
      host.now = now;
      ASSERT_NO_THROW(run_gate(host, script));
      EXPECT_EQ(host.reads, 1);
    }
    EXPECT_EQ(script->steps, std::vector<GateStep>{c.waiting}) << "still waiting in its place";
    EXPECT_EQ(host.commands, std::vector<AppCommand>{ui_command(UiActionId::UnitCar)});
  }
}

TEST_F(Runner, FinishNamesTheWinner) {
  // Winners 0, 1 and 2 are logged as PLAYER, AI and DRAW.
  for (auto [winner, text] :
       {std::pair<std::uint8_t, const char*>{0, "winner=PLAYER"}, {1, "winner=AI"}, {2, "winner=DRAW"}}) {
    make({{0.0F, action::Finish{}}});
    host.match = sim::SimView{};
    host.match->result = sim::MatchResult{winner, ""};
    pel::testing::LogCapture log("pelmark::bus_gate");
    run(1.0F);
    EXPECT_TRUE(log.has(text)) << log.text();
  }
}

// Only the first button matching Slot(3) counts; the later copy at (300, 300) is ignored. Its
// centre (100 + 40/2, 200 + 20/2) = (120, 210) maps onto a 540 by 960 screen as x = 240/540 - 1,
// about -0.556, and y = 1 - 420/960 = 0.5625, with y flipped. Pointer 900 goes down (phase 0) and
// then up (phase 2).
TEST_F(Runner, TapUiTapsTheCentreOfTheFirstMatchingButton) {
  UiAction slot3 = UiAction::with(UiActionId::Slot, 3);
  host.button_list = {
      {UiAction::with(UiActionId::Slot, 2), 0, 0, 10, 10}, {slot3, 100, 200, 40, 20}, {slot3, 300, 300, 40, 20}};
  make({{0.0F, action::TapUi{slot3}}});
  run(0.0F);
  std::array<float, 2> centre{2.0F * 120.0F / 540.0F - 1.0F, 1.0F - 2.0F * 210.0F / 960.0F};
  EXPECT_EQ(take_commands(), (std::vector<AppCommand>{cmd::Pointer{900, centre, 0}, cmd::Pointer{900, centre, 2}}));
}

// A slow frame can make two taps due at once: the second reads the buttons
// of a frame drawn after the first.
TEST_F(Runner, TapUiEndsTheFrameOnceItTapped) {
  UiAction slot3 = UiAction::with(UiActionId::Slot, 3);
  UiAction bank = UiAction::plain(UiActionId::BuildBank);
  host.button_list = {{slot3, 100, 200, 40, 20}};
  make({{0.0F, action::TapUi{slot3}}, {0.3F, action::TapUi{bank}}, ui_step(0.3F, UiActionId::UnitCar)});
  pel::testing::LogCapture log("pelmark::bus_gate");
  run(1.0F);
  // Two commands: the down and up of the slot 3 tap.
  EXPECT_EQ(take_commands().size(), 2u);
  EXPECT_EQ(script->steps.size(), 2u);
  host.button_list.push_back({bank, 0, 0, 10, 10});
  run(1.1F);
  // Bank's tap ends this frame in turn, so Car waits one more frame.
  EXPECT_EQ(take_commands().size(), 2u);
  run(1.2F);
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitCar)});
  EXPECT_TRUE(log.lines().empty()) << log.text();
}

// A tap whose button is missing logs GATE_FAILED but neither finishes the script nor ends the
// frame. Car, due in the same frame, still runs.
TEST_F(Runner, TapUiWithoutItsButtonLogsAndTheRunGoesOn) {
  host.button_list = {{UiAction::with(UiActionId::Slot, 2), 0, 0, 10, 10}};
  make({{0.0F, action::TapUi{UiAction::with(UiActionId::Slot, 3)}}, ui_step(0.0F, UiActionId::UnitCar)});
  pel::testing::LogCapture log("pelmark::bus_gate");
  run(0.0F);
  EXPECT_EQ(log.lines(), std::vector<std::string>{"GATE_FAILED: кнопка Slot(3) отсутствует на экране"});
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitCar)});
  EXPECT_FALSE(script->finished);
}

// The App turns the planner's buttons down while the match counts down: a
// step that presses one waits for the match to play, and the steps after it
// keep their distance from the press.
TEST_F(Runner, APlannerButtonWaitsForTheMatchToPlay) {
  // A nonzero countdown marks the match as still counting down; a default view is playing; a view
  // with a result is over.
  sim::SimView counting;
  counting.countdown = 0.1F;
  sim::SimView playing;
  sim::SimView over;
  over.result = sim::MatchResult{0, ""};
  const UiAction open = UiAction::plain(UiActionId::WaveOpen);
  struct Case {
    const char* what;
    GateAction press;
    std::optional<sim::SimView> view;
    bool waits;
    float watchdog;  // after the first frame, from 30
  };
  const Case cases[] = {
      {"the planner during the countdown", action::Ui{open}, counting, true, 30.1F},
      {"the planner's tap during the countdown", action::TapUi{open}, counting, true, 30.1F},
      {"the queue during the countdown", action::Ui{UiAction::plain(UiActionId::WaveQueue)}, counting, true, 30.1F},
      {"the launch during the countdown", action::Ui{UiAction::plain(UiActionId::WaveLaunch)}, counting, true, 30.1F},
      // The match may never come: the watchdog still ends the run.
      {"the planner before the first view", action::Ui{open}, std::nullopt, true, 30.0F},
      {"the planner once the match plays", action::Ui{open}, playing, false, 30.0F},
      // The App says no itself; nothing more to wait for.
      {"the planner after the result", action::Ui{open}, over, false, 30.0F},
      {"another button during the countdown", action::Ui{UiAction::plain(UiActionId::UnitCar)}, counting, false,
       30.0F},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host.button_list = {{open, 100, 200, 40, 20}};
    host.match = c.view;
    // Each case starts from a 30 s watchdog. While a press waits on a visible countdown, the
    // watchdog grows by the wait. For example, a step due at 3.4 and a frame at 3.5 give 30 + 0.1
    // = 30.1.
    host.watchdog = 30.0F;
    make({{3.4F, c.press}, ui_step(3.7F, UiActionId::UnitTank)});
    run(3.5F);
    EXPECT_EQ(take_commands().empty(), c.waits);
    EXPECT_FLOAT_EQ(*host.watchdog, c.watchdog);
    if (!c.waits) continue;
    // Still waiting at the step's old time: the next step moved with it.
    run(3.75F);
    EXPECT_TRUE(take_commands().empty());
    host.match = playing;
    // Once the match plays, the press runs at 3.8.
    run(3.8F);
    EXPECT_FALSE(take_commands().empty());
    // Tank keeps its 0.3 s after the press: 3.8 + 0.3 = 4.1. It is not due at 3.95 but is due at
    // 4.15.
    run(3.95F);
    EXPECT_TRUE(take_commands().empty()) << "the step after it keeps its 0.3 s";
    run(4.15F);
    EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitTank)});
  }
}

TEST_F(Runner, PointerAndTapWorldQueuePlayAreaPositions) {
  host.library[1] = {100, 200, 300, 400};
  host.pan = {1.0F, 2.0F};
  make({{0.0F, action::Pointer{1200, {0.5F, 0.25F}, 1, 1}}, {0.0F, action::TapWorld{{6.0F, -3.0F, 0.8F}}}});
  run(0.0F);
  std::array<float, 2> px{2.0F * 250.0F / 540.0F - 1.0F, 1.0F - 2.0F * 300.0F / 960.0F};
  std::array<float, 2> world = host.project({6.0F, -3.0F, 0.8F});
  EXPECT_EQ(take_commands(), (std::vector<AppCommand>{cmd::Pointer{1200, px, 1}, cmd::Pointer{100, world, 0},
                                                      cmd::Pointer{100, world, 2}}));
}

// Event steps queue their commands as given, including a sim command wrapped as an AppCommand, in
// list order.
TEST_F(Runner, EventQueuesItsCommandUnchanged) {
  AppCommand build = sim::SimCommand::Build{1, 23, data::TowerKind::Cannon};
  make({{0.0F, action::Event{build}}, {0.0F, action::Event{cmd::Quit{}}}});
  run(0.0F);
  EXPECT_EQ(take_commands(), (std::vector<AppCommand>{build, cmd::Quit{}}));
}

// Asking for the current pan and zoom yields zero pan and a factor of one.
TEST_F(Runner, CameraAtItsOwnTargetStaysPut) {
  host.pan = {3.0F, -4.0F};
  host.zoom = 2.5F;
  app_command::PanZoom pz = camera_command(host, {3.0F, -4.0F}, 2.5F);
  EXPECT_EQ(pz.delta, (std::array<float, 2>{0.0F, 0.0F}));
  EXPECT_EQ(pz.zoom, 1.0F);
}

// The factor f is chosen so that zoom * f^(1.12 - 0.04 * (zoom - 1)) hits the target. At zoom 3
// the exponent is 1.04, so f = 1.5^(1 / 1.04).
TEST_F(Runner, CameraFactorLandsTheZoomTargetOnTheAskedZoom) {
  host.zoom = 3.0F;
  app_command::PanZoom pz = camera_command(host, {5.0F, -10.0F}, 4.5F);
  // What the camera does with the factor.
  EXPECT_NEAR(3.0F * std::pow(pz.zoom, 1.12F - 0.04F * (3.0F - 1.0F)), 4.5F, 1e-5);
  // From the screen centre toward the pan target's offset from the target.
  EXPECT_EQ(pz.anchor, host.project({0, 0, 0}));
  EXPECT_FLOAT_EQ(pz.delta[0], -0.5F);
  EXPECT_FLOAT_EQ(pz.delta[1], 1.0F);
}

// With no view the step is consumed and nothing is queued; it does not wait.
TEST_F(Runner, FocusUnitFramesTheFirstFightOrDoesNothing) {
  make({{1.0F, action::FocusUnit{}}});
  run(1.0F);  // no view
  EXPECT_TRUE(take_commands().empty());
  EXPECT_TRUE(script->steps.empty());

  host.match = sim::SimView{};
  sim::UnitView a, b, c;
  a.id = 7;
  a.pos = {1.0, 1.0};
  a.attack_target = 99;  // not on the field
  b.id = 8;
  b.pos = {2.0, 4.0};
  b.attack_target = 9;
  c.id = 9;
  c.pos = {4.0, 8.0};
  // Without b, no listed unit has a target on the field; a's target 99 is absent. The step ends
  // with no camera move.
  host.match->units = {a, c};
  make({{1.0F, action::FocusUnit{}}});
  run(1.0F);
  EXPECT_TRUE(take_commands().empty());

  host.match->units = {a, b, c};
  make({{1.0F, action::FocusUnit{}}});
  run(1.0F);
  // b attacks c, so the camera aims at the midpoint of (2, 4) and (4, 8), which is (3, 6), at zoom
  // 3.8.
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{camera_command(host, {3.0F, 6.0F}, 3.8F)});
  EXPECT_TRUE(script->steps.empty());
}

// Waits in place without a view. It ignores a matching shot aged 0.5 and a shot of another kind.
// The fresh shot, aged 0.05, draws the camera to its position at zoom 4.5. The picture is taken
// one frame later, after the camera has moved.
TEST_F(Runner, CaptureOnShotWaitsForAFreshShotThenAimsAndCaptures) {
  make({{1.0F, action::CaptureOnShot::any_side("10_pellet_live", 1)}});
  run(1.0F);  // no view: it waits in its place
  EXPECT_EQ(script->steps.size(), 1u);
  host.match = sim::SimView{};
  sim::ProjectileView old, other, fresh;
  old.kind = static_cast<sim::ProjectileKind>(1);
  old.age = 0.5F;
  other.kind = static_cast<sim::ProjectileKind>(0);
  fresh.kind = static_cast<sim::ProjectileKind>(1);
  fresh.age = 0.05F;
  fresh.pos = {3.0F, 4.0F, 1.0F};
  host.match->projectiles = {old, other};
  run(1.1F);
  EXPECT_TRUE(take_commands().empty());
  host.match->projectiles = {old, other, fresh};
  run(1.2F);
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{camera_command(host, {3.0F, 4.0F}, 4.5F)});
  EXPECT_TRUE(host.requests.empty());
  run(1.3F);
  EXPECT_EQ(take_screenshots(), std::vector<std::string>{"out/10_pellet_live.png"});
}

// Watches for kind 3 from side 0 until 2.0. The side-1 shot is ignored, and at 2.0 the step is
// dropped unseen.
TEST_F(Runner, CaptureOnShotOfOneSideIgnoresTheOtherAndEndsUnseenAtItsDeadline) {
  host.match = sim::SimView{};
  sim::ProjectileView theirs;
  theirs.kind = static_cast<sim::ProjectileKind>(3);
  theirs.age = 0.05F;
  theirs.side = 1;
  host.match->projectiles = {theirs};
  make({{1.0F, action::CaptureOnShot::throw_of("06-brick-l1", 3, 0, 2.0F)}});
  run(1.0F);
  EXPECT_TRUE(take_commands().empty());
  EXPECT_EQ(script->steps.size(), 1u);
  // Past its deadline the watch is gone: a later brick takes no camera.
  run(2.0F);
  EXPECT_TRUE(script->steps.empty());
  sim::ProjectileView ours = theirs;
  ours.side = 0;
  host.match->projectiles = {ours};
  run(2.1F);
  EXPECT_TRUE(take_commands().empty());

  // The side's own brick counts though it left some time ago.
  ours.age = 0.6F;
  ours.pos = {2.0F, 5.0F, 1.0F};
  host.match->projectiles = {theirs, ours};
  make({{1.0F, action::CaptureOnShot::throw_of("06-brick-l1", 3, 0, 2.0F)}});
  run(1.5F);
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{camera_command(host, {2.0F, 5.0F}, 4.5F)});
}

// Burst counts 16, so it takes frames 00 to 16, 17 pictures, at most one per frame. Forty frames
// 0.125 s apart leave room for all of them.
TEST_F(Runner, BurstCapturesCountPlusOneFramesOnePerFrame) {
  make({{0.0F, action::Burst{"gate-reaction", 0.125F, 0, 16}}});
  std::vector<std::string> paths;
  for (int frame = 0; frame < 40; ++frame) {
    run(static_cast<float>(frame) * 0.125F);
    std::vector<std::string> taken = take_screenshots();
    EXPECT_LE(taken.size(), 1u);
    paths.insert(paths.end(), taken.begin(), taken.end());
  }
  ASSERT_EQ(paths.size(), 17u);
  EXPECT_EQ(paths.front(), "out/gate-reaction-00.png");
  EXPECT_EQ(paths.back(), "out/gate-reaction-16.png");
}

// The preview aims at the cat at zoom 4.4, takes motion-00 and ends the frame. The stage capture
// and Car follow in later frames. The preview then leaves its next index behind as a new step.
TEST_F(Runner, MotionPreviewCapturesASeriesOnePictureAFrame) {
  host.match = sim::SimView{};
  host.match->cat.position = {-2.0, 1.0};
  make({{0.0F, action::MotionPreview{0}}, {0.0F, action::Capture{"stage"}}, ui_step(0.0F, UiActionId::UnitCar)});
  run(0.0F);
  EXPECT_EQ(take_commands(), (std::vector<AppCommand>{camera_command(host, {-2.0F, 1.0F}, 4.4F)}));
  EXPECT_EQ(host.requests.size(), 2u);
  EXPECT_EQ(take_screenshots(), std::vector<std::string>{"out/motion-00.png"});
  // The frame due alongside comes next frame, with its own picture.
  run(0.05F);
  EXPECT_EQ(take_screenshots(), std::vector<std::string>{"out/stage.png"});
  run(0.1F);
  EXPECT_EQ(take_commands(), std::vector<AppCommand>{ui_command(UiActionId::UnitCar)});
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{0.18F, action::MotionPreview{1}}}));

  // Index 39 is the last picture: nothing is re-queued after it.
  make({{0.0F, action::MotionPreview{39}}});
  run(0.0F);
  EXPECT_EQ(take_screenshots(), std::vector<std::string>{"out/motion-39.png"});
  EXPECT_TRUE(script->steps.empty());
}

// A step this build cannot run takes the runner's failure path: the error
// line, "failed.png" alone, the script finished and the frame ended.
// Checks fail the same way through the frame they are handed.
TEST_F(Runner, FailEndsTheFrameWithTheFailedFrameOnly) {
  make({ui_step(0.0F, UiActionId::UnitCar)});
  host.now = 2.0F;
  GateFrame frame(host, *script, host.now);
  frame.fail("pelmark::cat_gate", "CAT_GATE_FAILED: тест");
  EXPECT_TRUE(frame.ended);
  EXPECT_TRUE(script->finished);
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"out/failed.png"});
}

}  // namespace
}  // namespace pel::gates
