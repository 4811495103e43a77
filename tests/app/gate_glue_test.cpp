// A gate script in the App's frame: its commands are dispatched and its
// frames asked of the bus in the frame that runs the step, and a finished
// script ends the program once its last picture is written.
#include <gtest/gtest.h>

#include "app_fixture.hpp"
#include "gates/scripts.hpp"

namespace pel::app {
namespace {

using testing::install;
using testing::make_app;
using testing::ScratchFolder;
using testing::StubPresentation;
namespace action = gates::action;
namespace cmd = gates::app_command;

class GateGlue : public ::testing::Test {
 protected:
  void SetUp() override { set_settings_dir(folder_.path()); }

  // One frame at the script's clock `at` (the frame adds the little wall
  // time since the last one).
  void frame_at(App& app, float at) {
    app.scripted.clock = at;
    app.run_frame();
  }

  ScratchFolder folder_;
};

TEST_F(GateGlue, TheBusTestStartsItsMatchAndAsksForItsFirstFrame) {
  auto app = make_app();
  app->scripted.gate_script = gates::bus_test_script("frames");
  std::vector<std::string> captured;
  install<StubPresentation>(app->presentation).write_capture_fn = [&](App& a) {
    captured.push_back(a.scripted.bus.shot_path.value_or(""));
  };
  frame_at(*app, 0.1F);
  EXPECT_FALSE(app->match.running);
  EXPECT_EQ(app->scripted.exit_after, 240.0F);
  frame_at(*app, 0.35F);
  EXPECT_TRUE(app->match.running);
  frame_at(*app, 4.0F);
  EXPECT_EQ(captured, std::vector<std::string>{"frames/bustest_1_units.png"});
  // The State answer of this frame and the target list of its interface.
  ASSERT_EQ(app->scripted.bus.observations.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<capture::StateAnswer>(app->scripted.bus.observations[0]));
  EXPECT_TRUE(std::holds_alternative<capture::UiListAnswer>(app->scripted.bus.observations[1]));
  EXPECT_FALSE(app->process.quit_requested);
}

TEST_F(GateGlue, EventsBecomeTheAppsOwnCommands) {
  auto app = make_app();
  app->scripted.gate_script = gates::GateScript{{{0.0F, action::Event{cmd::StartMatch{816}}},
                                        {1.0F, action::Event{cmd::Quit{}}}},
                                       "frames",
                                       false};
  frame_at(*app, 0.1F);
  EXPECT_TRUE(app->match.running);
  EXPECT_EQ(app->match.seed, 816u);
  EXPECT_FALSE(app->process.quit_requested);
  frame_at(*app, 1.0F);
  EXPECT_TRUE(app->process.quit_requested);
}

TEST_F(GateGlue, AFinishedRunQuitsOnceItsResultIsWritten) {
  auto app = make_app();
  app->scripted.gate_script = gates::GateScript{{{20.0F, action::Finish{}}}, "frames", false};
  sim::SimView view;
  view.result = sim::MatchResult{1, "ВОРОТА ИГРОКА ПАЛИ"};
  app->match.views.view = view;
  int captures = 0;
  install<StubPresentation>(app->presentation).write_capture_fn = [&](App& a) {
    ++captures;
    EXPECT_EQ(a.scripted.bus.shot_path, "frames/result.png");
  };
  frame_at(*app, 20.0F);
  EXPECT_TRUE(app->scripted.gate_script->finished);
  EXPECT_EQ(captures, 1);
  EXPECT_TRUE(app->process.quit_requested);
}

}  // namespace
}  // namespace pel::app
