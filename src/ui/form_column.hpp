#pragma once
// The layout cursor of a scrolling form: the form draws into its own scratch
// batch (clipped into the interface batch afterwards) and advances the cursor
// row by row.
#include <cstddef>
#include <string_view>

#include "render/flat_batch.hpp"

namespace pel::ui {

struct FormColumn {
  render::FlatBatch batch;
  float x = 0.0f, y = 0.0f;  // cursor, pixels
  float width = 0.0f;
  float unit = 1.0f;        // layout unit (play width / 540)
  float gap = 0.0f;         // vertical space after a row
  float row_height = 0.0f;  // height of a button row

  // A translated paragraph, wrapped to the column and centred line by line.
  void paragraph(std::string_view text, float W, float H, const render::Rgba& colour);
  // The lines `paragraph` wraps the text into, and the height each takes.
  std::size_t lines_of(std::string_view text) const;
  float line_pitch() const { return 22.0f * unit + gap; }
};

}  // namespace pel::ui
