// The start's choices that stand on their own: the gate folder, the match at
// once, the play area's place in the surface and the capture's viewport.
#include <gtest/gtest.h>

#include "app/bring_up.hpp"
#include "app/layout.hpp"
#include "capture/frame_capture.hpp"

namespace pel::app {
namespace {

TEST(BringUp, GateFolder) {
  EXPECT_EQ(gate_dir_from(std::nullopt), "works/screenshots/bustest");
  EXPECT_EQ(gate_dir_from("gates/run1"), "gates/run1");
  EXPECT_EQ(gate_dir_from(""), "");
}

TEST(BringUp, MatchAtOnceOnlyForExactlyOne) {
  const std::pair<std::optional<std::string_view>, bool> cases[] = {
      {"1", true}, {"true", false}, {"11", false}, {"", false}, {" 1", false}, {std::nullopt, false}};
  for (const auto& [text, wanted] : cases) EXPECT_EQ(match_wanted(text, false), wanted) << (text ? *text : "unset");
  // A gate script runs instead of the match.
  EXPECT_FALSE(match_wanted("1", true));
}

TEST(BringUp, StartActionsInTheirTextForm) {
  using data::UiAction;
  using data::UiActionId;
  EXPECT_TRUE(start_actions(std::nullopt).empty());
  EXPECT_TRUE(start_actions("  ").empty());
  EXPECT_EQ(start_actions(" LibraryOpen  LibraryEntry(19)\tNoSuchAction LibraryBranch(2) "),
            (std::vector<UiAction>{UiAction::plain(UiActionId::LibraryOpen), UiAction::with(UiActionId::LibraryEntry, 19),
                                   UiAction::with(UiActionId::LibraryBranch, 2)}));
}

// Where clip x = -1 and +1 of the camera land on the surface, in pixels.
std::pair<float, float> play_edges(std::uint32_t window_w, std::uint32_t window_h, std::uint32_t w) {
  std::array<float, 16> m = play_area_transform(window_w, window_h, w);
  auto to_px = [&](float x) { return (m[0] * x + m[12] + 1.0F) / 2.0F * static_cast<float>(window_w); };
  return {to_px(-1), to_px(1)};
}

TEST(BringUp, CameraPictureOnThePlayArea) {
  struct Case {
    std::uint32_t W, H;
  };
  for (Case c : {Case{540, 960}, Case{1000, 900}, Case{1001, 900}, Case{2000, 1000}, Case{1080, 1920}}) {
    ScreenLayout layout = ScreenLayout::from_window(c.W, c.H, 1.0, std::nullopt, std::nullopt);
    auto [left, right] = play_edges(c.W, c.H, layout.play_width());
    EXPECT_NEAR(left, static_cast<float>(layout.left_offset()), 0.01F) << c.W << "x" << c.H;
    EXPECT_NEAR(right, static_cast<float>(layout.left_offset() + layout.play_width()), 0.01F) << c.W << "x" << c.H;
    std::array<float, 16> m = play_area_transform(c.W, c.H, layout.play_width());
    EXPECT_FLOAT_EQ(m[5], 1.0F);
    EXPECT_FLOAT_EQ(m[13], 0.0F);
    // The capture document names the same play area.
    capture::PlayViewport v = capture::play_viewport(c.W, c.H, std::nullopt);
    EXPECT_EQ(v.width, layout.play_width());
    EXPECT_EQ(v.x, layout.left_offset());
    EXPECT_EQ(v.height, c.H);
  }
}

}  // namespace
}  // namespace pel::app
