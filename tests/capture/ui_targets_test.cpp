// The interface target list: buttons as drawn, room toys through the camera.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json_writer.hpp"
#include "capture/ui_targets.hpp"
#include "document_checks.hpp"

namespace pel::capture {
namespace {

using testing::read_document;
using Value = base::json::Value;

constexpr float W = 540, H = 960;

// Clip = (x / 10, y / 10, 0, 1 - z): the play area shows x and y from -10
// to 10, and a point at z above 1 lies behind the eye.
const std::array<float, 16> VIEW{0.1F, 0, 0, 0, 0, 0.1F, 0, 0, 0, 0, 0, -1, 0, 0, 0, 1};

TEST(TargetList, ButtonsWithTheirActionsText) {
  std::vector<ui::UiButton> buttons{
      {ui::act(ui::UiActionId::MenuPlay), 10, 20, 100, 40},
      {ui::act(ui::UiActionId::Slot, 3), 1.1F, 2.2F, 3.3F, 4.4F},
      {data::UiAction::wave_cancel(4000000000U), 0, 0, std::nanf(""), 1},
      {ui::act(ui::UiActionId::LibraryEntry, 255), 0, 0, 1, 1},
  };
  Value list = read_document(target_list_text(buttons, std::nullopt));
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], (Value{{"id", "MenuPlay"}, {"x0", 10.0}, {"x1", 110.0}, {"y0", 20.0}, {"y1", 60.0}}));
  EXPECT_EQ(list[1]["id"], "Slot(3)");
  // The sums are made in single precision.
  EXPECT_EQ(list[1]["x1"].get<double>(), static_cast<double>(1.1F + 3.3F));
  EXPECT_EQ(list[2]["id"], "WaveCancel(4000000000)");
  EXPECT_TRUE(list[2]["x1"].is_null());
  EXPECT_EQ(list[3]["id"], "LibraryEntry(255)");
  EXPECT_EQ(target_list_text({}, std::nullopt), "[]");
}

TEST(TargetList, ToysBetweenTheBarsAndInsideTheWidth) {
  std::vector<ToyPoint> toys{
      {0, {0, 0, 0}, 1},        // the centre
      {1, {0, 8.125F, 0}, 1},   // its centre above the top bar (sy 90)
      {2, {10.5F, 0, 0}, 0.5},  // beside the play area
      {3, {-9.9F, 0, 0}, 1},    // at the left edge
      {4, {0, 0, 2}, 1},        // behind the eye
      {5, {0, -8.0F, 0}, 1},    // below the bottom bar (sy 864)
  };
  Value list = read_document(target_list_text({}, WorldView{toys, VIEW, W, H}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Value{{"id", "RoomToy(0)"}, {"kind", "world"}, {"x0", 243.0}, {"x1", 297.0},
                            {"y0", 453.0}, {"y1", 507.0}}));
  EXPECT_EQ(list[1]["id"], "RoomToy(3)");
  EXPECT_EQ(list[1]["x0"], 0.0);
  std::optional<WorldTarget> edge = export_world_target(toys[3], VIEW, W, H);
  ASSERT_TRUE(edge);
  float sx = (-0.99F + 1.0F) * W * 0.5F;
  EXPECT_FLOAT_EQ(edge->x1, sx + 27.0F);
}

TEST(TargetList, ButtonsFirstThenToys) {
  std::vector<ui::UiButton> buttons{{ui::act(ui::UiActionId::Assault), 0, 0, 5, 5}};
  std::vector<ToyPoint> toys{{7, {0, 0, 0}, 1}};
  Value list = read_document(target_list_text(buttons, WorldView{toys, VIEW, W, H}));
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]["id"], "Assault");
  EXPECT_EQ(list[1]["id"], "RoomToy(7)");
}

}  // namespace
}  // namespace pel::capture
