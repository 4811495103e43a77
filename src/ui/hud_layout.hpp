#pragma once
// The battle HUD's top bar and its parts, moved clear of the screen's
// blocked areas (notches, rounded corners, system bars): parts slide into the
// widest free gap or drop below the obstacles, and the bar grows to hold
// them. The HUD, the library shortcut, the lesson overlay and the free battle
// band all use this one computation.
#include <optional>
#include <span>

#include "render/flat_batch.hpp"

namespace pel::ui {

using render::PixelRect;

struct HudLayout {
  PixelRect bar;         // the top bar
  PixelRect corner;      // the square control at the bar's right end
  PixelRect strip;       // the text strip in the bar
  PixelRect centre_bar;  // the small bar under the centre element
  // Text baselines: left row 1, right row 1, left row 2, right row 2.
  float row_y[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  float left_x = 0.0f, right_x = 0.0f, column_width = 0.0f;
  float centre_x = 0.0f;  // horizontal centre of the centre text
  float wide_width = 0.0f, wide_y = 0.0f;  // the wide line starting at left_x
  float centre_y = 0.0f;  // baseline of the centre element

  // The layout every caller starts from, for a play area `W` wide.
  static HudLayout for_width(float W);

  // Moves the parts clear of the blocked rectangles (only those starting in
  // the top 160 units count) and returns the result.
  HudLayout& avoid_blocked(std::span<const PixelRect> blocked);
};
static_assert(sizeof(HudLayout) == 27 * sizeof(float));

struct Gap {
  float x = 0.0f, width = 0.0f;
};

// The widest free stretch of [x0, x1] in the band, each rectangle widened by
// the margin; ties go to the one further right. None narrower than the minimum.
std::optional<Gap> widest_gap(float band_y, float band_h, float x0, float x1, std::span<const PixelRect> rects,
                              float margin, float min_width);

}  // namespace pel::ui
