// The campaign gate in the App's frame, on the script's clock: it polls at
// the pace of PEL_CAMPAIGN_TEST_RATE as the match reads it, and its taps go
// through the App's own pointer path to the buttons the last frame drew.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "app_fixture.hpp"

namespace pel::app {
namespace {

using data::UiAction;
using data::UiActionId;
using testing::make_app;
using testing::ScratchFolder;

class CampaignGateGlue : public ::testing::Test {
 protected:
  void SetUp() override { set_settings_dir(folder_.path()); }
  void TearDown() override { ::unsetenv("PEL_CAMPAIGN_TEST_RATE"); }

  static gates::CampaignGate gate_in_phase(std::uint8_t phase) {
    gates::CampaignGate gate;
    gate.mode = "full";
    gate.phase = phase;
    return gate;
  }

  ScratchFolder folder_;
};

TEST_F(CampaignGateGlue, PollsAtTheTestRate) {
  struct Case {
    const char* rate;
    float interval;
  };
  for (const Case& c : std::vector<Case>{{"3", 0.5F}, {"10", 0.25F}, {"0.2", 1.5F}, {"abc", 1.5F}, {nullptr, 1.5F}}) {
    if (c.rate) {
      ::setenv("PEL_CAMPAIGN_TEST_RATE", c.rate, 1);
    } else {
      ::unsetenv("PEL_CAMPAIGN_TEST_RATE");
    }
    auto app = make_app();
    // Waiting for the campaign button, which no frame has drawn.
    app->scripted.campaign_gate = gate_in_phase(1);
    app->scripted.clock = 0.5F;
    app->run_campaign_gate();
    EXPECT_EQ(app->scripted.campaign_gate->next_action_at, 1.0F) << "no poll before one second";
    app->scripted.clock = 1.0F;
    app->run_campaign_gate();
    ASSERT_TRUE(app->scripted.campaign_gate);
    EXPECT_FLOAT_EQ(app->scripted.campaign_gate->next_action_at, 1.0F + c.interval) << (c.rate ? c.rate : "(unset)");
  }
}

TEST_F(CampaignGateGlue, TapsOpenTheCampaignThroughThePointerPath) {
  auto app = make_app();
  app->scripted.campaign_gate = gate_in_phase(1);
  app->scripted.clock = 1.0F;
  app->menus.hud.buttons = {{UiAction::plain(UiActionId::CampaignOpen), 100, 440, 340, 80}};
  app->run_frame();
  EXPECT_EQ(app->menus.screen, data::MenuScreen::Campaign);
  EXPECT_EQ(app->scripted.campaign_gate->phase, 2);
  EXPECT_TRUE(app->process.commands.empty());
}

}  // namespace
}  // namespace pel::app
