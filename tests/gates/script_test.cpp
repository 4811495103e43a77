// Scripts as built: the bus test's steps and times, the catalogue's names,
// the step order and the batch insertion.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "gate_steps.hpp"
#include "gates/script_catalogue.hpp"
#include "gates/scripts.hpp"
#include "log_capture.hpp"
#include "scratch_folder.hpp"

namespace pel::gates {
namespace {

using data::UiAction;
using data::UiActionId;

using pel::testing::ui_step;

// Gives the first index holding an equal step, or size() when absent, so a less-than-size check
// means the step was found.
std::size_t index_of(const GateScript& script, const GateStep& step) {
  for (std::size_t i = 0; i < script.steps.size(); ++i) {
    if (script.steps[i] == step) return i;
  }
  return script.steps.size();
}

TEST(BusTest, HoldsItsStepsInTimeOrder) {
  GateScript s = bus_test_script("frames");
  EXPECT_EQ(s.out_dir, "frames");
  EXPECT_FALSE(s.finished);
  ASSERT_EQ(s.steps.size(), 424u);
  EXPECT_EQ(s.steps.front(), ui_step(0.3F, UiActionId::MenuPlay));
  EXPECT_EQ(s.steps.back(), ui_step(838.9039F, UiActionId::UnitTank));
  // Ties are allowed; steps with equal times keep their list order.
  for (std::size_t i = 1; i < s.steps.size(); ++i) EXPECT_LE(s.steps[i - 1].at, s.steps[i].at) << i;
  // The first unit ties with the first frame and runs after it.
  std::size_t capture = index_of(s, {4.0F, action::Capture{"bustest_1_units"}});
  std::size_t car = index_of(s, ui_step(4.0F, UiActionId::UnitCar));
  // The Car tap sits right after the 4.0 capture, so the picture shows the screen before the tap.
  EXPECT_EQ(car, capture + 1);
  EXPECT_LT(index_of(s, {20.0F, action::Finish{}}), s.steps.size());
}

TEST(BusTest, CapturesItsNineFramesInOrder) {
  GateScript s = bus_test_script("frames");
  std::vector<std::string_view> names;
  for (const GateStep& step : s.steps) {
    if (const auto* c = std::get_if<action::Capture>(&step.action)) names.push_back(c->name);
  }
  EXPECT_EQ(names, (std::vector<std::string_view>{"bustest_1_units", "bustest_2_build_mode", "bustest_3_selected",
                                                  "bustest_4_defense", "bustest_5_midgame", "bustest_6_late",
                                                  "bustest_7_army", "bustest_8_army", "bustest_9_army"}));
}

// The late rotation's times are summed in f32; computed as 300 + 1.7 n in
// double precision they come out elsewhere.
TEST(BusTest, LateRotationTimesAreSummedInSinglePrecision) {
  GateScript s = bus_test_script("frames");
  std::vector<float> late;
  for (const GateStep& step : s.steps) {
    if (step.at >= 300.0F && std::holds_alternative<action::Ui>(step.action)) late.push_back(step.at);
  }
  ASSERT_EQ(late.size(), 318u);
  // The last time is neither 300 + 1.7 * 317 in double nor the literal 838.9. It is 838.9039, as
  // the first test shows.
  EXPECT_NE(late.back(), static_cast<float>(300.0 + 1.7 * 317));
  EXPECT_NE(late.back(), 838.9F);
  // Replays the script's float accumulation: each late time must equal the running sum exactly.
  float g = 300.0F;
  for (float at : late) {
    EXPECT_EQ(at, g);
    g += 1.7F;
  }
}

// "1" and "full" both give the bus test, and "passive" gives two steps. Matching is exact, so
// other cases, padding, leading zeros and the empty name all fail.
TEST(Catalogue, NamesAreExact) {
  EXPECT_EQ(build_script("1", "a"), bus_test_script("a"));
  EXPECT_EQ(build_script("full", "a"), bus_test_script("a"));
  std::optional<GateScript> passive = build_script("passive", "a");
  ASSERT_TRUE(passive);
  EXPECT_EQ(passive->steps,
            (std::vector<GateStep>{ui_step(0.3F, UiActionId::MenuPlay), {90.0F, action::Finish{}}}));
  for (std::string_view other : {"FULL", "01", "1 ", " full", "", "Passive"}) {
    EXPECT_FALSE(build_script(other, "a")) << other;
  }
}

// Choosing a script creates its output folder, parents included, and logs the step count.
TEST(Catalogue, ChoosingAScriptMakesItsFolder) {
  testing::ScratchFolder dir;
  std::filesystem::path frames = dir.path() / "works" / "screenshots" / "bustest";
  testing::LogCapture log("pelmark::bus_gate");
  std::optional<GateScript> s = select_script("1", frames.string());
  ASSERT_TRUE(s);
  EXPECT_EQ(s->out_dir, frames.string());
  EXPECT_TRUE(std::filesystem::is_directory(frames));
  EXPECT_TRUE(log.has("Сценарий 1: шагов 424")) << log.text();
}

TEST(Catalogue, AnUnknownNameChoosesNothingAndMakesNoFolder) {
  testing::ScratchFolder dir;
  std::filesystem::path frames = dir.path() / "frames";
  testing::LogCapture log("pelmark::bus_gate");
  // Neither an unknown name nor an absent one creates the folder. Only the unknown name's message
  // is checked here.
  EXPECT_FALSE(select_script("FULL", frames.string()));
  EXPECT_FALSE(select_script(std::nullopt, frames.string()));
  EXPECT_FALSE(std::filesystem::exists(frames));
  EXPECT_TRUE(log.has("PEL_BUSTEST=FULL: такого сценария нет")) << log.text();
}

// The order puts -NaN first and -0 before +0. Equal ones keep their input order, so Tank stays
// ahead of AntiAir. +inf comes before +NaN, which is last.
TEST(StepOrder, StableUnderTheTotalOrderOfFloats) {
  constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
  constexpr float INF = std::numeric_limits<float>::infinity();
  std::vector<GateStep> steps{ui_step(NAN_F, UiActionId::UnitCar), ui_step(1.0F, UiActionId::UnitTank),
                              ui_step(0.0F, UiActionId::UnitPlane), ui_step(INF, UiActionId::UnitSniper),
                              ui_step(-0.0F, UiActionId::UnitSquad), ui_step(1.0F, UiActionId::UnitAntiAir),
                              ui_step(-NAN_F, UiActionId::MenuBack)};
  sort_steps(steps);
  std::vector<UiActionId> order;
  for (const GateStep& s : steps) order.push_back(std::get<action::Ui>(s.action).action.id);
  EXPECT_EQ(order, (std::vector<UiActionId>{UiActionId::MenuBack, UiActionId::UnitSquad, UiActionId::UnitPlane,
                                            UiActionId::UnitTank, UiActionId::UnitAntiAir, UiActionId::UnitSniper,
                                            UiActionId::UnitCar}));
}

// An empty batch adds nothing. Other batches are offset by 2.5 and appended as given without
// sorting, so 3.2 stays ahead of 2.5.
TEST(StepOrder, BatchesAreAppendedRelativeToAnOffset) {
  std::vector<GateStep> steps{ui_step(1.0F, UiActionId::UnitCar)};
  push_steps_at(steps, {}, 2.5F);
  EXPECT_EQ(steps.size(), 1u);
  push_steps_at(steps, {ui_step(0.7F, UiActionId::UnitTank), ui_step(0.0F, UiActionId::UnitPlane)}, 2.5F);
  ASSERT_EQ(steps.size(), 3u);
  EXPECT_EQ(steps[1], ui_step(3.2F, UiActionId::UnitTank));
  EXPECT_EQ(steps[2], ui_step(2.5F, UiActionId::UnitPlane));
}

// The folder and name are joined with ".png" appended; an empty folder leaves just the file name.
TEST(FramePath, FrameNamesLandInTheGateFolder) {
  EXPECT_EQ(frame_path("works/screenshots/bustest", "result"), "works/screenshots/bustest/result.png");
  EXPECT_EQ(frame_path("", "failed"), "failed.png");
}

}  // namespace
}  // namespace pel::gates
