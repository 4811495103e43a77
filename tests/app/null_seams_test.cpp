// The App reaches the picture, the sound and the platform only through its
// seams: with the null stand-ins every path of a frame runs and the document
// reports no picture, and what a seam reports is what the document and the
// target list carry.
#include <gtest/gtest.h>

#include <cmath>
#include <variant>

#include "app_fixture.hpp"
#include "base/json.hpp"
#include "gates/scripts.hpp"

namespace pel::app {
namespace {

using testing::eventually;
using testing::install;
using testing::make_app;
using testing::plain;
using testing::ScratchFolder;
using testing::StubPresentation;
using Value = base::json::Value;
namespace action = gates::action;
namespace cmd = gates::app_command;

class Seams : public ::testing::Test {
 protected:
  void SetUp() override { set_settings_dir(folder_.path()); }

  // One frame that answers a State and a UiList request: the two answers.
  static std::pair<Value, Value> answered_frame(App& app) {
    app.scripted.bus.observations.clear();
    app.scripted.bus.bus_requests = {capture::StateRequest{}, capture::UiListRequest{}};
    app.run_frame();
    const auto& seen = app.scripted.bus.observations;
    EXPECT_EQ(seen.size(), 2u);
    if (seen.size() != 2) return {};
    return {base::json::parse(std::get<capture::StateAnswer>(seen[0]).json),
            base::json::parse(std::get<capture::UiListAnswer>(seen[1]).json)};
  }

  ScratchFolder folder_;
};

bool has_world_target(const Value& list) {
  for (const Value& t : list) {
    if (t.contains("kind") && t["kind"] == "world") return true;
  }
  return false;
}

TEST_F(Seams, AMatchRunsWholeFramesOnTheNullStandIns) {
  auto app = make_app();
  app->push_command(SimCommand::StartMatch{31}, OrderSource::System);
  ASSERT_TRUE(eventually([&] {
    app->run_frame();
    return app->match.views.view.has_value();
  }));
  auto [doc, list] = answered_frame(*app);
  ASSERT_TRUE(doc.is_object());
  EXPECT_EQ(doc["phase"], "playing");
  // No picture, no sound engine, no room clock.
  for (const char* key : {"camera", "render", "audio", "local_environment", "library_preview"}) {
    EXPECT_TRUE(doc[key].is_null()) << key;
  }
  EXPECT_EQ(doc["debris"], Value::array());
  EXPECT_EQ(doc["room_toys"], Value::array());
  EXPECT_FALSE(has_world_target(list));

  // The language changes without a glyph atlas.
  app->menus.screen = data::MenuScreen::Language;
  app->apply_ui_action(plain(data::UiActionId::LanguageEn), OrderSource::Pc);
  EXPECT_EQ(app->process.settings.language, data::Language::En);
  app->run_frame();
}

TEST_F(Seams, AGateMovesTheNullCameraFromItsStartFraming) {
  auto app = make_app();
  std::vector<std::pair<Vec2, float>> pans;
  install<StubPresentation>(app->presentation).pan_camera_fn = [&](Vec2 delta, float zoom, Vec2) {
    pans.emplace_back(delta, zoom);
  };
  app->scripted.gate_script = gates::GateScript{{{0.0F, action::Event{cmd::StartMatch{52}}},
                                                 {1.0F, action::Camera{{3.0F, -2.0F}, 2.0F}},
                                                 {1.1F, action::TapWorld{{1.0F, 1.0F, 0.0F}}}},
                                                "frames",
                                                false};
  for (float at : {0.1F, 1.05F, 1.2F}) {
    app->scripted.clock = at;
    app->run_frame();
  }
  ASSERT_TRUE(app->match.running);
  // The null camera stays at zoom 1 with everything on the centre: no shift,
  // and the factor the camera raises to its power again to land on zoom 2.
  ASSERT_EQ(pans.size(), 1u);
  EXPECT_EQ(pans[0].first, (Vec2{0.0F, 0.0F}));
  EXPECT_FLOAT_EQ(pans[0].second, std::pow(2.0F, 1.0F / 1.12F));
}

TEST_F(Seams, WhatThePresentationReportsIsWhatTheDocumentCarries) {
  auto app = make_app();
  StubPresentation& presentation = install<StubPresentation>(app->presentation);
  presentation.reports_fn = [] {
    PictureReports r;
    r.camera = Value{{"zoom", 2.5}};
    r.render = Value{{"instances", 7}};
    r.debris = Value::array({Value{{"kind", "car"}}});
    r.room_toys = Value::array({Value{{"id", 3}}});
    r.children = Value{{"drawn", 2}};
    r.cat_render = Value{{"drawn", 1}};
    return r;
  };
  presentation.toy_targets_fn = [] {
    // A toy at the world's origin seen straight on: the middle of the screen.
    ToyTargets t;
    t.toys = {{3, {0.0F, 0.0F, 0.0F}, 0.1F}};
    t.view_proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return t;
  };
  auto [menu_doc, menu_list] = answered_frame(*app);
  EXPECT_EQ(menu_doc["camera"], (Value{{"zoom", 2.5}}));
  EXPECT_EQ(menu_doc["render"], (Value{{"instances", 7}}));
  EXPECT_EQ(menu_doc["debris"], Value::array({Value{{"kind", "car"}}}));
  EXPECT_EQ(menu_doc["room_toys"], Value::array({Value{{"id", 3}}}));
  EXPECT_EQ(menu_doc["children"], (Value{{"drawn", 2}}));
  EXPECT_EQ(menu_doc["cat_render"], (Value{{"drawn", 1}}));
  // The toys are tap targets only while a match runs.
  EXPECT_FALSE(has_world_target(menu_list));
  app->match.running = true;
  auto [match_doc, match_list] = answered_frame(*app);
  EXPECT_TRUE(has_world_target(match_list)) << match_list.dump();
}

}  // namespace
}  // namespace pel::app
