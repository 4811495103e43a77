#pragma once
// The interface target list, the answer to a UiList request: every button
// the interface drew this frame with its rectangle, then, during a match,
// the room toys whose picture lies between the HUD's bars. Coordinates are
// play-area pixels, origin top left, y downwards.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "ui/ui_kit.hpp"

namespace pel::base::json {
class Writer;
}

namespace pel::capture {

using base::json::Writer;

// What the list needs of one room toy.
struct ToyPoint {
  std::uint8_t id = 0;
  std::array<float, 3> position{};  // world units
  float radius = 0;
};

// A toy's target: the square of half-size r around its centre (sx, sy),
// clamped to the play area W x H.
struct WorldTarget {
  std::uint8_t id = 0;
  float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  friend bool operator==(const WorldTarget&, const WorldTarget&) = default;
};

// One {"id","x0","x1","y0","y1"} object per button, in list order.
void ui_list_json(Writer& w, std::span<const ui::UiButton> buttons);

// The toy's target through the view-projection `view_proj` (column-major,
// world to clip); none when its centre lies outside the play area's width,
// above the top bar (98 units) or below the bottom one (104 units), or
// behind the eye.
std::optional<WorldTarget> export_world_target(const ToyPoint& toy, const std::array<float, 16>& view_proj,
                                               float W, float H);
// One {"id","kind","x0","x1","y0","y1"} object per visible toy, in toy order.
void collect_world_targets(Writer& w, std::span<const ToyPoint> toys, const std::array<float, 16>& view_proj,
                           float W, float H);

// The whole list as compact text; the toys only when `world` is given (in a
// match).
struct WorldView {
  std::span<const ToyPoint> toys;
  std::array<float, 16> view_proj{};
  float width = 0;   // W, the play width
  float height = 0;  // H, the window height
};
std::string target_list_text(std::span<const ui::UiButton> buttons, const std::optional<WorldView>& world);

}  // namespace pel::capture
