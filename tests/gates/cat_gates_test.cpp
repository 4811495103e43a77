// The cat gates against synthetic views: which cat each stage of CatCheck
// accepts and what it films, the wait and failure lines, what CatReturnCheck
// logs and films on a change, and CatWatch's choice of a flying piece.
#include <gtest/gtest.h>

#include "gates/checks.hpp"
#include "log_capture.hpp"
#include "stand_in_host.hpp"

namespace pel::gates {
namespace {

using data::Phase;
using data::UiAction;
using data::UiActionId;
using testing::LogCapture;

// Each test drives the gate one frame at a time: `start` installs a fresh one-step script, `cat`
// writes the cat's state into the view, and `run` advances the clock and runs a frame, so the
// script's `steps` afterwards show what the gate scheduled.
class CatGates : public ::testing::Test {
 protected:
  // Replaces any earlier script, so cases in a loop never see each other's steps; the "out"
  // directory is why every expected screenshot path starts with "out/".
  void start(GateAction action, float at = 2.0F) { script = GateScript{{{at, std::move(action)}}, "out", false}; }
  // Creates an empty view only when none exists, so fields set earlier on the same view survive;
  // position and bed are pinned to (1.5, -2), the point every expected camera command and log line
  // uses.
  void cat(Phase phase, float age, std::uint32_t cycles = 0) {
    if (!host.match) host.match = sim::SimView{};
    host.match->cat.phase = phase;
    host.match->cat.age = age;
    host.match->cat.cycles = cycles;
    host.match->cat.position = {1.5, -2.0};
    host.match->cat.bed = {1.5, -2.0};
  }
  // Setting `now` before `run_gate` is what makes steps due at or before it run in this frame.
  void run(float now) {
    host.now = now;
    run_gate(host, script);
  }

  StandInHost host;
  std::optional<GateScript> script;
};

// --- CatCheck --------------------------------------------------------------------

TEST_F(CatGates, EachStageAcceptsItsMomentOfTheCycleOnly) {
  struct Case {
    std::uint8_t stage;
    Phase phase;
    float age;
    std::uint32_t cycles;
    bool accepted;
  };
  // An accepted stage logs "CAT_GATE стадия N:"; a refused one puts itself back 0.1 s later.
  // Stages 4, 5 and 6 differ from 0, 2 and 3 only by the cycle count they need, and stage 7 needs
  // two cycles.
  const Case CASES[] = {
      // Asleep a whole second, not exactly one.
      {0, Phase::Sleep, 1.0F, 0, false},
      {0, Phase::Sleep, 1.05F, 0, true},
      {0, Phase::Wake, 5.0F, 0, false},
      {1, Phase::Wake, 0.7F, 0, false},
      {1, Phase::Wake, 0.75F, 0, true},
      {2, Phase::Watch, 0.25F, 0, true},
      {2, Phase::Wake, 2.0F, 0, false},
      // The wash takes the place of a swat in this cat's cycle.
      {3, Phase::Watch, 5.0F, 0, false},
      {3, Phase::Swat, 1.0F, 0, false},
      {3, Phase::Wash, 0.1F, 0, true},
      // Back asleep only counts once a cycle is complete.
      {4, Phase::Sleep, 3.0F, 0, false},
      {4, Phase::Sleep, 0.0F, 1, true},
      // The first cycle's wake is not the second one's.
      {5, Phase::Wake, 1.0F, 0, false},
      {5, Phase::Wake, 1.0F, 1, true},
      {6, Phase::Wash, 0.1F, 0, false},
      {6, Phase::Wash, 0.1F, 1, true},
      {7, Phase::Sleep, 5.0F, 1, false},
      {7, Phase::Sleep, 0.0F, 2, true},
      {9, Phase::Sleep, 0.0F, 3, true},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(::testing::Message() << "stage " << int{c.stage} << " " << data::enum_name(c.phase));
    LogCapture log("pelmark::cat_gate");
    start(action::CatCheck{c.stage});
    cat(c.phase, c.age, c.cycles);
    run(10.0F);
    EXPECT_EQ(log.has(fmt::format("CAT_GATE стадия {}:", c.stage)), c.accepted) << log.text();
    // Waiting means the script holds exactly one step, the same check at now + 0.1; this must be
    // the exact opposite of acceptance.
    bool waits = script->steps == std::vector<GateStep>{{10.0F + 0.1F, action::CatCheck{c.stage}}};
    EXPECT_EQ(waits, !c.accepted);
  }
}

TEST_F(CatGates, AnAcceptedStageAimsAtTheCatAndFilmsIt) {
  struct Case {
    std::uint8_t stage;
    Phase phase;
    std::uint32_t cycles;
    std::vector<GateStep> pending;  // after the frame, with now = 10
  };
  // The steps are compared as a vector, so their order counts and is not sorted by time: stage 4's
  // capture at 10.7 comes before its next check at 10.5.
  const Case CASES[] = {
      {0, Phase::Sleep, 0,
       {{10.0F + 0.75F, action::Capture{"01-cat-asleep"}},
        {10.0F + 0.9F, action::Burst{"sleep", 0.2F, 0, 11}},
        {10.0F + 3.3F, action::CatCheck{1}}}},
      {2, Phase::Watch, 0,
       {{10.0F + 0.3F, action::Capture{"04-watching-soldiers"}},
        {10.0F + 0.4F, action::MotionPreview{0}},
        {10.0F + 0.5F, action::CatCheck{3}}}},
      {4, Phase::Sleep, 1, {{10.0F + 0.7F, action::Capture{"06-sleep-after-first-side"}}, {10.0F + 0.5F, action::CatCheck{5}}}},
      {6, Phase::Wash, 1,
       {{10.0F + 0.1F, action::Capture{"08-other-side-paw"}},
        {10.0F + 0.13F, action::Burst{"second-hunt", 0.09F, 0, 17}},
        {10.0F + 2.0F, action::CatCheck{7}}}},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(int{c.stage});
    start(action::CatCheck{c.stage});
    cat(c.phase, 2.0F, c.cycles);
    host.commands.clear();
    run(10.0F);
    // The camera step at now ran in the same frame.
    EXPECT_EQ(host.commands, std::vector<AppCommand>{camera_command(host, {1.5F, -2.0F}, 4.4F)});
    EXPECT_EQ(script->steps, c.pending);
    // Acceptance only schedules the pictures; no capture request leaves in this frame.
    EXPECT_TRUE(host.requests.empty());
  }
}

// A wake stage films the end of the sleep before it: a burst from 1.5 s
// before the sleep's drawn end, once, and on the cycle the stage is for.
TEST_F(CatGates, AWakeStageFilmsTheEndOfTheSleepOnce) {
  struct Case {
    std::uint8_t stage;
    std::uint32_t cycles;
    float until_wake;
    std::string_view burst;  // empty: no burst, the stage waits as it was
  };
  // A burst starts only for a wake stage (1 on cycle 0, 5 on cycle 1) while the sleep has at most
  // 1.5 s left: 1.5 and 0.2 start it, 1.6 does not. The 0x80 bit on the stage number marks a burst
  // already started.
  const Case CASES[] = {
      {1, 0, 1.5F, "wake-edge"},
      {1, 0, 0.2F, "wake-edge"},
      {1, 0, 1.6F, ""},
      // Once: the stage's number says the burst has started.
      {1 | 0x80, 0, 1.0F, ""},
      {5, 1, 1.4F, "second-wake-edge"},
      // The second wake's burst waits for the second sleep.
      {5, 0, 1.4F, ""},
      // Stages that wait for no wake film none.
      {2, 0, 0.5F, ""},
      {4, 0, 0.5F, ""},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(::testing::Message() << "stage " << int{c.stage} << " until_wake " << c.until_wake);
    start(action::CatCheck{c.stage});
    cat(Phase::Sleep, 20.0F, c.cycles);
    host.match->cat.until_wake = c.until_wake;
    host.requests.clear();
    run(10.0F);
    if (c.burst.empty()) {
      EXPECT_EQ(script->steps, (std::vector<GateStep>{{10.0F + 0.1F, action::CatCheck{c.stage}}}));
      EXPECT_TRUE(host.requests.empty());
      continue;
    }
    // The burst's first frame is asked for at once, its next one 0.1 s on.
    const auto stage = static_cast<std::uint8_t>(c.stage | 0x80);
    // The check comes back with the 0x80 bit set, so the next frame does not start the burst
    // again; the burst step carries 1 rather than the 0 of freshly scheduled bursts, because one
    // frame was already requested.
    EXPECT_EQ(script->steps, (std::vector<GateStep>{{10.0F + 0.1F, action::CatCheck{stage}},
                                                    {10.0F + 0.1F, action::Burst{c.burst, 0.1F, 1, 20}}}));
    EXPECT_FALSE(host.requests.empty());
  }
}

// The 0x80 bit does not stop acceptance, and the next check is the plain stage 2 with the bit
// gone.
TEST_F(CatGates, AStageWhoseSleepWasFilmedStillAcceptsItsWake) {
  LogCapture log("pelmark::cat_gate");
  start(action::CatCheck{1 | 0x80});
  cat(Phase::Wake, 0.75F);
  run(10.0F);
  EXPECT_TRUE(log.has("CAT_GATE стадия 1: Wake")) << log.text();
  EXPECT_EQ(script->steps.back(), (GateStep{10.0F + 0.5F, action::CatCheck{2}}));
}

// Stage 7 with two cycles ends the run: the view is reset and aimed at the cat, the last picture
// is due 0.9 s on and the quit 1.5 s on. `finished` stays false because the quit is still a
// pending step.
TEST_F(CatGates, TwoWholeCyclesEndTheRunWithTheLastFrame) {
  LogCapture log("pelmark::cat_gate");
  start(action::CatCheck{7});
  cat(Phase::Sleep, 0.5F, 2);
  run(100.0F);
  EXPECT_TRUE(log.has(
      "CAT_GATE_COMPLETE: два цикла у лежанки (сон, пробуждение, взгляд, умывание), два сна, разлетелось [0, 0]"))
      << log.text();
  EXPECT_EQ(host.commands, (std::vector<AppCommand>{app_command::Ui{UiAction::plain(UiActionId::ViewReset)},
                                                    camera_command(host, {1.5F, -2.0F}, 4.4F)}));
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{100.0F + 0.9F, action::Capture{"09-two-cycles-complete"}},
                                                  {100.0F + 1.5F, action::Event{app_command::Quit{}}}}));
  EXPECT_FALSE(script->finished);
}

// A report is written when `tick % 150 < 3`: 150, 151, 152 and 300 report, while 149 and 153 stay
// quiet.
TEST_F(CatGates, AWaitingCheckReportsTheCatOnThreeTicksInEveryHundredFifty) {
  for (std::uint64_t tick : {149u, 150u, 151u, 152u, 153u, 300u}) {
    LogCapture log("pelmark::cat_gate");
    start(action::CatCheck{3});
    cat(Phase::Watch, 1.3F);
    host.match->tick = tick;
    host.match->cat.target = 7;
    run(10.0F);
    bool reported = tick % 150 < 3;
    ASSERT_EQ(log.lines().size(), reported ? 1u : 0u) << tick;
    if (reported) {
      EXPECT_EQ(log.lines()[0],
                "CAT_WAIT стадия 3, первая 0: Watch 1.3с, позиция [1.5, -2], цель Some(7), сторона 0, "
                "разлетелось [0, 0], циклов 0");
    }
  }
}

// The result is checked before the cat, so a cat that would pass still fails the stage: one
// picture at once and a quit 1 s later.
TEST_F(CatGates, AMatchOverBeforeTheLastStageLeavesItsFrameAndQuits) {
  LogCapture log("pelmark::cat_gate");
  start(action::CatCheck{5});
  cat(Phase::Wake, 1.0F, 1);  // would be accepted, but the match is over
  host.match->result = sim::MatchResult{1, "AI"};
  run(50.0F);
  EXPECT_TRUE(log.has("CAT_GATE: матч закончился до приёмки стадии 5"));
  EXPECT_FALSE(log.has("CAT_GATE стадия"));
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"out/cat-gate-incomplete.png"});
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{50.0F + 1.0F, action::Event{app_command::Quit{}}}}));
  EXPECT_FALSE(script->finished);
}

TEST_F(CatGates, ChecksWithoutAViewWaitForOne) {
  // With no match view, nothing is requested and each check only retries itself: CatCheck after
  // 0.2 s, CatReturnCheck after 0.3 s.
  start(action::CatCheck{2});
  run(3.0F);
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{3.0F + 0.2F, action::CatCheck{2}}}));
  start(action::CatReturnCheck{1, 0, 2});
  run(3.0F);
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{3.0F + 0.3F, action::CatReturnCheck{1, 0, 2}}}));
  EXPECT_TRUE(host.requests.empty());
}

// --- CatReturnCheck --------------------------------------------------------------

TEST_F(CatGates, ReturnCheckWithNothingNewStaysQuiet) {
  LogCapture log("pelmark::cat_gate");
  // The stored cycles, jumps and phase match the view, so no line is written, no picture is taken,
  // and the check recurs 0.12 s later.
  start(action::CatReturnCheck{1, 0, 0});
  cat(Phase::Sleep, 4.0F, 1);
  run(20.0F);
  EXPECT_TRUE(log.lines().empty());
  EXPECT_TRUE(host.requests.empty());
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{20.0F + 0.12F, action::CatReturnCheck{1, 0, 0}}}));
}

TEST_F(CatGates, ReturnCheckLogsEachChangeAndFilmsTheFirstReturnsAndJumps) {
  struct Case {
    action::CatReturnCheck before;
    Phase phase;
    std::uint32_t cycles;
    std::uint32_t jumps;
    std::vector<std::string> screenshots;
    std::string_view burst;  // the jump burst appended, if any
  };
  // The first triple is the state seen before. Any difference writes one CAT_RETURN line. Returns
  // 1 to 3 each add their picture, and jumps 1 and 3 add a burst. The first case changes only the
  // phase, so it is logged without a picture.
  const Case CASES[] = {
      {{0, 0, 0}, Phase::Wake, 0, 0, {}, ""},
      {{0, 0, 6}, Phase::Sleep, 1, 0, {"out/return-sleep-1.png"}, ""},
      {{2, 0, 6}, Phase::Sleep, 3, 0, {"out/return-sleep-3.png"}, ""},
      // A fourth return is logged, not filmed.
      {{3, 0, 6}, Phase::Sleep, 4, 0, {}, ""},
      {{0, 0, 2}, Phase::Jump, 0, 1, {}, "jump-first"},
      {{0, 2, 2}, Phase::Jump, 0, 3, {}, "jump-third"},
      {{0, 3, 2}, Phase::Jump, 0, 4, {}, ""},
  };
  for (const Case& c : CASES) {
    SCOPED_TRACE(::testing::Message() << c.cycles << " cycles, " << c.jumps << " jumps");
    LogCapture log("pelmark::cat_gate");
    start(action::CatReturnCheck{c.before}, 30.0F);
    cat(c.phase, 0.0F, c.cycles);
    host.match->cat.jumps = c.jumps;
    // The line prints t with two decimals (31.456 gives 31.46) and age with three (0.1 gives
    // 0.100), as the expected text shows.
    host.match->t = 31.456;
    host.match->tick = 944;
    host.match->cat.age = 0.1F;
    host.requests.clear();
    host.commands.clear();
    run(30.0F);
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_EQ(log.lines()[0], fmt::format("CAT_RETURN t=31.46 phase={} cycles={} jumps={} height=0.00 towers=0 "
                                          "toys=0 pos=[1.5, -2] bed=[1.5, -2] tick=944 age=0.100",
                                          data::enum_name(c.phase), c.cycles, c.jumps));
    // The document of the moment, alone, and the picture when one is due.
    ASSERT_FALSE(host.requests.empty());
    // The state document always comes first; a due screenshot is the only other request.
    EXPECT_TRUE(std::holds_alternative<capture::StateRequest>(host.requests[0]));
    EXPECT_EQ(host.requests.size(), 1 + c.screenshots.size());
    EXPECT_EQ(host.screenshots(), c.screenshots);
    // The check carries on with the view's own values, so the next frame compares against this
    // moment and logs nothing until something changes again.
    const action::CatReturnCheck seen{c.cycles, c.jumps, static_cast<std::uint8_t>(c.phase)};
    std::vector<GateStep> pending{{30.0F + 0.12F, seen}};
    if (!c.burst.empty()) {
      // The view reset at once, then the burst.
      EXPECT_EQ(host.commands, std::vector<AppCommand>{app_command::Ui{UiAction::plain(UiActionId::ViewReset)}});
      // The jump burst starts 0.05 s on, ahead of the check's 0.12 s, and is inserted before it.
      pending = {{30.0F + 0.05F, action::Burst{c.burst, 0.13F, 0, 15}}, {30.0F + 0.12F, seen}};
    }
    EXPECT_EQ(script->steps, pending);
  }
}

// When the match ends, the completion line is written and the script is emptied, so nothing more
// runs.
TEST_F(CatGates, ReturnCheckEndsWithTheMatch) {
  LogCapture log("pelmark::cat_gate");
  start(action::CatReturnCheck{2, 0, 0});
  cat(Phase::Sleep, 1.0F, 2);
  host.match->result = sim::MatchResult{0, "PLAYER"};
  run(200.0F);
  EXPECT_TRUE(log.has("CAT_RETURN_COMPLETE cycles=2 jumps=0 BUS_ONLY=1"));
  EXPECT_TRUE(script->steps.empty());
}

TEST_F(CatGates, AReturnPictureEndsTheFrame) {
  start(action::CatReturnCheck{0, 0, 6});
  // This step is already overdue, but a frame that asks for a return picture runs nothing after
  // it. The overdue capture waits for the following frame.
  script->steps.push_back({1.0F, action::Capture{"later"}});
  cat(Phase::Sleep, 0.0F, 1);
  run(5.0F);
  EXPECT_EQ(host.screenshots(), std::vector<std::string>{"out/return-sleep-1.png"});
  run(5.05F);
  EXPECT_EQ(host.screenshots(), (std::vector<std::string>{"out/return-sleep-1.png", "out/later.png"}));
}

// --- CatWatch ----------------------------------------------------------------------

TEST_F(CatGates, WatchTakesTheFirstPieceInMidFlight) {
  start(action::CatWatch{"13_parts_live"});
  // Entries that are not objects, whose age is not a number, that have no age, or whose age is 0.3
  // or 0.7 are passed over. The first piece accepted, at age 0.5, sets the camera at its x and y
  // with zoom 3.8. Because the first match is taken, the last entry does not change the aim.
  host.pieces = nlohmann::json::parse(R"([
      "not a piece",
      {"age": "0.5", "pos": [9, 9, 0]},
      {"pos": [9, 9, 0]},
      {"age": 0.3, "pos": [9, 9, 0]},
      {"age": 0.7, "pos": [9, 9, 0]},
      {"age": 0.5, "pos": [1.5, -2, 0.25]},
      {"age": 0.4, "pos": [7, 7, 0]}
  ])");
  run(28.0F);
  EXPECT_EQ(host.commands, std::vector<AppCommand>{camera_command(host, {1.5F, -2.0F}, 3.8F)});
  EXPECT_EQ(script->steps, (std::vector<GateStep>{{28.0F + 0.07F, action::Capture{"13_parts_live"}}}));
}

// A piece at age 1.5 is not in flight. The step keeps its original time of 2.0, which is already
// past, so it runs again on every frame until a piece qualifies, and the camera never moves.
TEST_F(CatGates, WatchWaitsFrameByFrameForAPieceInFlight) {
  start(action::CatWatch{"13_parts_live"});
  host.pieces = nlohmann::json::parse(R"([{"age": 1.5, "pos": [0, 0, 0]}])");
  for (float now : {28.0F, 28.03F}) {
    run(now);
    EXPECT_TRUE(host.commands.empty());
    EXPECT_EQ(script->steps, (std::vector<GateStep>{{2.0F, action::CatWatch{"13_parts_live"}}}));
  }
}

}  // namespace
}  // namespace pel::gates
