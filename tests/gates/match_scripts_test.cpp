// The match scripts as built: their step counts, last step times, the
// difficulty choice and the order of steps that share a time.
#include <gtest/gtest.h>

#include <cmath>

#include "gates/script_catalogue.hpp"
#include "gates/scripts.hpp"

namespace pel::gates {
namespace {

using data::UiAction;
using data::UiActionId;

// The expected step count for a script and the time of its last step.
struct ScriptCase {
  std::string_view name;
  std::size_t steps;
  float last;
};

TEST(MatchScripts, EachHoldsItsStepsSortedAndEndsOnItsLastStep) {
  const ScriptCase CASES[] = {{"living", 35, 420.3F}, {"cat-return", 36, 420.3F}, {"cat", 46, 162.0F},
                              {"rally", 17, 18.0F},   {"sling", 4, 4.0F},         {"combat", 27, 194.0F},
                              {"visual", 22, 36.0F},  {"air", 7, 19.0F},          {"skirmish", 39, 68.4F},
                              {"workshop", 62, 164.4F}};
  for (const ScriptCase& c : CASES) {
    // build_script returns nothing for a name it does not know, which the assert catches before
    // any step is read.
    std::optional<GateScript> s = build_script(c.name, "frames");
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(s->steps.size(), c.steps) << c.name;
    EXPECT_EQ(s->steps.back().at, c.last) << c.name;
    // Times only have to be non-decreasing, so steps may share a time.
    for (std::size_t i = 1; i < s->steps.size(); ++i) EXPECT_LE(s->steps[i - 1].at, s->steps[i].at) << c.name << i;
  }
}

// Only the exact texts "easy" and "hard" choose. Other capitals, a trailing space or no text at
// all fall back to Normal.
TEST(MatchScripts, DifficultyIsChosenByExactText) {
  EXPECT_EQ(difficulty_choice("easy"), UiActionId::DifficultyEasy);
  EXPECT_EQ(difficulty_choice("hard"), UiActionId::DifficultyHard);
  EXPECT_EQ(difficulty_choice("Hard"), UiActionId::DifficultyNormal);
  EXPECT_EQ(difficulty_choice("hard "), UiActionId::DifficultyNormal);
  EXPECT_EQ(difficulty_choice(std::nullopt), UiActionId::DifficultyNormal);
  for (UiActionId d : {UiActionId::DifficultyEasy, UiActionId::DifficultyHard}) {
    GateStep pressed{0.6F, action::Ui{UiAction::plain(d)}};
    // In both scripts the difficulty press is the third step, at 0.6 s.
    EXPECT_EQ(living_script_for("f", d).steps[2], pressed);
    EXPECT_EQ(cat_return_script_for("f", d).steps[2], pressed);
  }
}

TEST(MatchScripts, CatReturnIsLivingWithItsCheckBeforeTheOpeningFrame) {
  GateScript living = living_script_for("f", UiActionId::DifficultyNormal);
  GateScript back = cat_return_script_for("f", UiActionId::DifficultyNormal);
  // The cat-return script has exactly one extra step, at index 5. Erasing it must leave living's
  // steps unchanged.
  ASSERT_EQ(back.steps[5], (GateStep{4.2F, action::CatReturnCheck{}}));
  back.steps.erase(back.steps.begin() + 5);
  EXPECT_EQ(back.steps, living.steps);
  // The steps after the result wait run only while the match lasts.
  EXPECT_EQ(living.steps[26], (GateStep{180.0F, action::Finish{}}));
}

// The times are compared with ==, so each literal must equal the step's float exactly.
TEST(MatchScripts, StepsOfOneTimeKeepTheirWrittenOrder) {
  GateScript skirmish = skirmish_script("f");
  auto at = [&](float t) {
    std::vector<std::string_view> names;
    for (const GateStep& s : skirmish.steps) {
      if (s.at == t) names.push_back(action_name(s.action));
    }
    return names;
  };
  EXPECT_EQ(at(22.0F), (std::vector<std::string_view>{"CaptureOnShot", "CaptureOnShot", "Event", "Event"}));
  EXPECT_EQ(at(28.0F), (std::vector<std::string_view>{"FocusUnit", "CatWatch"}));
  EXPECT_EQ(at(3.8F), (std::vector<std::string_view>{"Capture", "Event", "Event"}));
  // The two sides receive the same order, the player's first.
  std::vector<GateStep> sends;
  for (const GateStep& s : skirmish.steps) {
    if (s.at == 22.0F && std::holds_alternative<action::Event>(s.action)) sends.push_back(s);
  }
  ASSERT_EQ(sends.size(), 2u);
  // The player's side 0 is sent its Plane before side 1.
  EXPECT_EQ(std::get<action::Event>(sends[0].action).command,
            AppCommand(sim::SimCommand::Send{0, data::UnitKind::Plane}));
  EXPECT_EQ(std::get<action::Event>(sends[1].action).command,
            AppCommand(sim::SimCommand::Send{1, data::UnitKind::Plane}));

  GateScript cat = cat_script("f");
  EXPECT_EQ(cat.steps[4], (GateStep{6.0F, action::Event{sim::SimCommand::Send{1, data::UnitKind::Squad}}}));
  // A linear scan for the first step at 14.0 s. If none is found, reset equals the size and the
  // ASSERT_LT stops the test.
  std::size_t reset = 0;
  while (reset < cat.steps.size() && cat.steps[reset].at != 14.0F) ++reset;
  ASSERT_LT(reset + 1, cat.steps.size());
  EXPECT_EQ(cat.steps[reset], (GateStep{14.0F, action::Ui{UiAction::plain(UiActionId::ViewReset)}}));
  // At least one more step shares 14.0 s and follows the view reset.
  EXPECT_EQ(cat.steps[reset + 1].at, 14.0F);
}

TEST(MatchScripts, RallyFramesThePlayersChild) {
  data::Layout layout;
  layout.metres_per_unit = 0.064F;
  layout.child_y_metres = 1.43F;
  // With these numbers, 1.43 / 0.064 = 22.34375, which is the expected y with its sign flipped,
  // and x stays 0.
  std::array<float, 2> target = rally_camera_target(layout);
  EXPECT_EQ(target[0], 0.0F);
  EXPECT_NEAR(target[1], -22.34375F, 1e-4F);
  GateScript rally = rally_script("f");
  // Step 4 aims the camera at the target computed from the real room layout, not the hand-made one
  // above.
  EXPECT_EQ(rally.steps[4].action, GateAction(action::Camera{rally_camera_target(data::room_layout()), 3.0F}));
  EXPECT_EQ(rally.steps[8].action, GateAction(action::Burst{"rally", 0.125F, 0, 23}));
}

}  // namespace
}  // namespace pel::gates
