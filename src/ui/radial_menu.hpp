#pragma once
// The circular choice menu of a match (build, upgrade and tower choices): a
// translucent disc with a title bar, an optional description box, the choices
// as round buttons on a ring and a close button in the middle. Pressing the
// disc anywhere else cancels.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ui/ui_kit.hpp"

namespace pel::ui {

enum class RadialPicture : std::uint64_t { AtlasIcon = 0, DoubleChevron = 1, Flag = 3, TrashCan = 4 };

struct RadialItem {
  RadialPicture picture = RadialPicture::AtlasIcon;
  std::uint64_t icon = 0;  // atlas icon code for AtlasIcon
  std::string title;       // Russian source text, translated when drawn
  std::string note;        // drawn as it is (a price)
  UiAction action = NO_ACTION;
  Rgba colour{1.0f, 1.0f, 1.0f, 1.0f};
  std::uint8_t enabled = 1;
};

// The disc behind the choices. It cancels as the close button does (and
// compares equal to BuildCancel), but it is see-through: a press on a slot
// marker beneath it is a press on that slot, so a tap on the tower the player
// sees through the disc opens that tower's menu instead of only closing this
// one.
constexpr UiAction RADIAL_BACKDROP = UiAction::with(UiActionId::BuildCancel, 1);
constexpr bool is_radial_backdrop(const UiAction& a) {
  return a.id == UiActionId::BuildCancel && a.small == RADIAL_BACKDROP.small;
}

// Draws the menu above the command band whose top is `band_top` and returns
// its buttons in paint order (background first, close button last).
std::vector<UiButton> radial_menu(render::FlatBatch& batch, float W, float H, float band_top, std::string_view title,
                                  std::span<const RadialItem> items, std::string_view description);

// Centre of item k of n around the menu centre (cx, cy), unit s.
std::array<float, 2> radial_item_centre(std::size_t k, std::size_t n, float cx, float cy, float s);

}  // namespace pel::ui
