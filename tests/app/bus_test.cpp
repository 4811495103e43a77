// The App's side of the command bus, without a window: the state document of
// the App, and a named frame's three requests answered in their stages.
#include <gtest/gtest.h>

#include <variant>

#include "app_fixture.hpp"
#include "base/json.hpp"
#include "sim/view.hpp"

namespace pel::app {
namespace {

using testing::make_app;
using testing::ScratchFolder;
using Value = base::json::Value;

class AppBus : public ::testing::Test {
 protected:
  void SetUp() override { set_settings_dir(folder_.path()); }
  ScratchFolder folder_;
};

std::vector<std::string> queries(const std::vector<capture::Observation>& list) {
  std::vector<std::string> out;
  for (const capture::Observation& o : list) {
    out.push_back(std::holds_alternative<capture::StateAnswer>(o)    ? "State"
                  : std::holds_alternative<capture::UiListAnswer>(o) ? "UiList"
                                                                      : "Screenshot");
  }
  return out;
}

TEST_F(AppBus, HomeDocumentOfTheApp) {
  auto app = make_app();
  Value d = base::json::parse(app->state_document());
  EXPECT_EQ(d.size(), 30u);
  EXPECT_EQ(d["phase"], "menu");
  EXPECT_EQ(d["front"], "Home");
  EXPECT_EQ(d["seed"], 1);
  EXPECT_TRUE(d["match"].is_null());
  EXPECT_EQ(d["tutorial_focus"], "None");
  EXPECT_EQ(d["ruleset"], "pelmark/0.16.15-gate-sling-r1");
  // No picture, so no camera: the presentation seam's reports are null.
  EXPECT_TRUE(d["camera"].is_null());
  EXPECT_EQ(d["display"]["header"], Value::array({8.0, 8.0, 524.0, 78.0}));
  EXPECT_EQ(d["display"]["field"], Value::array({98.0, 856.0}));
  EXPECT_EQ(d["network"]["side"], 0);
}

TEST_F(AppBus, HouseSectionOnTheCampaignScreenOnly) {
  auto app = make_app();
  app->menus.screen = data::MenuScreen::Campaign;
  app->process.clock = 10.0F;
  app->menus.house_walk.state = HouseWalk::Walking{9.0F, 2};
  Value d = base::json::parse(app->state_document());
  const Value& house = d["campaign_house"];
  EXPECT_EQ(house["manual"], Value::array({0.5, 0.5, 1.0, 0.0}));
  EXPECT_EQ(house["walk"]["level"], 2);
  EXPECT_NEAR(house["walk"]["elapsed"].get<double>(), 1.0, 1e-5);
  EXPECT_GT(house["zoom"].get<double>(), 1.0);  // the camera follows the toy

  // No walk: null; on the mission card the section is null altogether.
  app->menus.house_walk.state = HouseWalk::None{};
  EXPECT_TRUE(base::json::parse(app->state_document())["campaign_house"]["walk"].is_null());
  app->menus.screen = data::MenuScreen::Mission;
  EXPECT_TRUE(base::json::parse(app->state_document())["campaign_house"].is_null());
}

// The toy's walk after a win, opened on the house, moves on the run's
// clock: a script's frames of it find it where they would on a quiet
// machine, however long the house's first frames took on the wall clock.
TEST_F(AppBus, HouseWalkMovesOnTheRunsClock) {
  struct Case {
    const char* name;
    bool scripted;
    float wall_shift;  // the App clock's lead over the script's
  };
  for (Case c : {Case{"a player", false, 0.0F}, Case{"a script", true, 40.0F}}) {
    SCOPED_TRACE(c.name);
    auto app = make_app();
    if (c.scripted) app->scripted.gate_script = gates::GateScript{{}, "frames", false};
    app->scripted.clock = 9.0F;
    app->process.clock = 9.0F + c.wall_shift;
    app->menus.house_walk.state = HouseWalk::LevelOpened{2};
    app->push_command(SimCommand::Ui{testing::plain(data::UiActionId::CampaignOpen)}, OrderSource::System);
    app->dispatch_commands(std::exchange(app->process.commands, {}));
    ASSERT_EQ(app->menus.screen, data::MenuScreen::Campaign);
    // One second on, and on the App clock as much more as the script fell behind.
    app->scripted.clock = 10.0F;
    app->process.clock = 10.0F + 2.0F * c.wall_shift;
    const Value d = base::json::parse(app->state_document());
    const Value& walk = d["campaign_house"]["walk"];
    ASSERT_FALSE(walk.is_null());
    EXPECT_EQ(walk["level"], 2);
    EXPECT_NEAR(walk["elapsed"].get<double>(), 1.0, 1e-5);
  }
}

TEST_F(AppBus, NamedFrameAnsweredInItsStages) {
  auto app = make_app();
  std::vector<capture::Observation> captured;
  testing::install<testing::StubPresentation>(app->presentation).write_capture_fn = [&](App& a) {
    captured = a.scripted.bus.observations;
    a.scripted.bus.shot_path.reset();
  };
  app->menus.hud.buttons = {{ui::act(ui::UiActionId::MenuPlay), 10, 20, 30, 40}};
  app->scripted.bus.bus_requests = {capture::UiListRequest{}, capture::StateRequest{},
                                    capture::ScreenshotRequest{"gate/frame.png"}};
  app->run_frame();
  // The State answer at the service, the UiList one once the interface is drawn.
  EXPECT_EQ(queries(captured), (std::vector<std::string>{"State", "UiList"}));
  EXPECT_FALSE(app->scripted.bus.capture_armed);
  EXPECT_EQ(app->scripted.bus.pending_ui_lists, 0u);
  Value list = base::json::parse(std::get<capture::UiListAnswer>(captured[1]).json);
  EXPECT_EQ(list, Value::array({Value{{"id", "MenuPlay"}, {"x0", 10.0}, {"x1", 40.0}, {"y0", 20.0}, {"y1", 60.0}}}));
}

TEST_F(AppBus, FrameWithoutASurfaceKeepsWhatItOwes) {
  auto app = make_app();
  int captures = 0;
  bool surface = false;
  testing::StubPresentation& presentation = testing::install<testing::StubPresentation>(app->presentation);
  presentation.acquire_surface_fn = [&](App&) { return surface; };
  presentation.write_capture_fn = [&](App&) { ++captures; };
  app->scripted.bus.bus_requests = {capture::StateRequest{}, capture::UiListRequest{},
                                    capture::ScreenshotRequest{"a.png"}};
  app->run_frame();
  EXPECT_EQ(app->scripted.bus.pending_ui_lists, 1u);
  EXPECT_TRUE(app->scripted.bus.capture_armed);
  EXPECT_EQ(queries(app->scripted.bus.observations), (std::vector<std::string>{"State"}));
  surface = true;
  app->run_frame();
  EXPECT_EQ(captures, 1);
  EXPECT_EQ(queries(app->scripted.bus.observations), (std::vector<std::string>{"State", "UiList"}));
}

TEST_F(AppBus, MatchInTheDocumentOnceAViewArrives) {
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{11}, OrderSource::System);
  app->run_frame();
  ASSERT_TRUE(testing::eventually([&] {
    app->run_frame();
    return app->match.views.view.has_value();
  }));
  app->scripted.bus.bus_requests = {capture::StateRequest{}};
  app->run_frame();
  ASSERT_FALSE(app->scripted.bus.observations.empty());
  Value d = base::json::parse(std::get<capture::StateAnswer>(app->scripted.bus.observations.back()).json);
  EXPECT_EQ(d["phase"], "playing");
  EXPECT_EQ(d["seed"], 11);
  EXPECT_EQ(d["front"], "Closed");
  ASSERT_TRUE(d["match"].is_object());
  EXPECT_EQ(d["match"]["tick"], app->match.views.view->tick);
  EXPECT_TRUE(d["cat_contact"].is_object());
  app->return_to_menu();
}

}  // namespace
}  // namespace pel::app
