/*
 * Draws a round menu of items above band_top and returns hit areas matching what was drawn: the
 * backdrop circle, the optional description panel, one circle per item in order, then the central
 * cross. The description panel and the cross both carry the BuildCancel action. Item centres come
 * from radial_item_centre, on a circle of radius 100 units around the menu's centre.
 */
#include "ui/radial_menu.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "data/maths.hpp"
#include "render/text.hpp"
#include "ui/localization.hpp"
#include "ui/text_wrap.hpp"

namespace pel::ui {
namespace {
constexpr Rgba CREAM{0.99f, 0.97f, 0.91f, 1.0f};
}

// The angle is k·2π/n plus an offset. With n = 2 the offset π puts item 0 on the left and item 1
// on the right; otherwise item 0 sits straight above the centre and the rest follow clockwise on a
// y-down screen. E.g. n = 4, s = 1: k = 1 has angle 0, at (cx + 100, cy).
std::array<float, 2> radial_item_centre(std::size_t k, std::size_t n, float cx, float cy, float s) {
  using data::PI;
  float offset = n == 2 ? PI : -PI / 2.0f;
  float a = static_cast<float>(k) * 2.0f * PI / static_cast<float>(n) + offset;
  return {cx + 100.0f * s * std::cos(a), cy + 100.0f * s * std::sin(a)};
}

std::vector<UiButton> radial_menu(render::FlatBatch& batch, float W, float H, float band_top, std::string_view title,
                                  std::span<const RadialItem> items, std::string_view description) {
  const float s = unit_of(W);
  // The centre sits 168 units above the band's top.
  const float cx = W / 2.0f, cy = band_top - 168.0f * s;
  const UiAction cancel = act(UiActionId::BuildCancel);
  std::vector<UiButton> out;
  // Three extra slots: backdrop, description panel and cross.
  out.reserve(items.size() + 3);

  // The backdrop's hit area goes first, with the RADIAL_BACKDROP action.
  out.push_back({RADIAL_BACKDROP, cx - 154 * s, cy - 154 * s, 308 * s, 308 * s});
  batch.panel(cx - 154 * s, cy - 154 * s, 308 * s, 308 * s, 154 * s, W, H, {0.035f, 0.12f, 0.17f, 0.57f});

  // The title pill spans 199 to 165 units above the centre.
  batch.panel(cx - 137 * s, cy - 199 * s, 274 * s, 34 * s, 17 * s, W, H, {0.04f, 0.14f, 0.18f, 0.78f});
  {
    std::string_view t = translate(title);
    render::FittedText f = render::fit_text(t, 2 * s, cx - 125 * s, cy - 194 * s, 250 * s, 24 * s);
    batch.text(t, f.pen_x, f.pen_y, f.size, W, H, CREAM);
  }

  if (!description.empty()) {
    auto lines = wrap_paragraphs(description, s);
    // Height is 16 units per line plus 20 of padding; e.g. 3 lines give 68 units. The panel ends
    // 211 units above the centre, above the title pill.
    float e = (16.0f * static_cast<float>(lines.size()) + 20.0f) * s;
    float top = cy - 211 * s - e;
    batch.panel(cx - 167 * s, top, 334 * s, e, 16 * s, W, H, {0.04f, 0.14f, 0.18f, 0.84f});
    // Pressing the description panel cancels the menu.
    out.push_back({cancel, cx - 167 * s, top, 334 * s, e});
    for (std::size_t i = 0; i < lines.size(); ++i) {
      render::FittedText f = render::fit_text(lines[i], 1.8f * s, cx - 155 * s,
                                              top + (16.0f * static_cast<float>(i) + 10.0f) * s, 310 * s, 15 * s);
      batch.text(lines[i], f.pen_x, f.pen_y, f.size, W, H, CREAM);
    }
  }

  for (std::size_t k = 0; k < items.size(); ++k) {
    const RadialItem& it = items[k];
    auto [px, py] = radial_item_centre(k, items.size(), cx, cy, s);
    out.push_back({it.action, px - 44 * s, py - 44 * s, 88 * s, 88 * s});
    const auto& c = it.colour;
    // The item's colour only tints a near-white disc; a disabled item is drawn more transparent.
    batch.panel(px - 44 * s, py - 44 * s, 88 * s, 88 * s, 44 * s, W, H,
                {0.89f + 0.09f * c[0], 0.89f + 0.09f * c[1], 0.90f + 0.08f * c[2], it.enabled ? 0.68f : 0.33f});
    Rgba text_colour = it.enabled ? Rgba{0.045f, 0.14f, 0.19f, 1.0f} : Rgba{0.12f, 0.20f, 0.24f, 0.55f};
    // Pictures are drawn about j, 14 units above the item's centre.
    float j = py - 14 * s;
    Rgba accent{c[0], c[1], c[2], c[3]};
    switch (it.picture) {
      case RadialPicture::AtlasIcon: {
        batch.atlas_sprite({px - 30 * s, py - 47 * s, 60 * s, 60 * s},
                           render::atlas_icon_uv(static_cast<std::uint32_t>(it.icon)), W, H, {1, 1, 1, 1}, 0.0f);
        break;
      }
      case RadialPicture::DoubleChevron:
        batch.capsule(px - 12 * s, j, px, j - 10 * s, 3 * s, W, H, accent);
        batch.capsule(px, j - 10 * s, px + 12 * s, j, 3 * s, W, H, accent);
        batch.capsule(px - 12 * s, j + 9 * s, px, j - s, 3 * s, W, H, accent);
        batch.capsule(px, j - s, px + 12 * s, j + 9 * s, 3 * s, W, H, accent);
        break;
      case RadialPicture::Flag:
        batch.rounded_rect(px - 9 * s, j - 16 * s, 3 * s, 34 * s, 1.5f * s, W, H, accent);
        batch.rounded_rect(px - 6 * s, j - 16 * s, 23 * s, 15 * s, 3 * s, W, H, accent);
        break;
      // Any other picture: stacked rounded bars with two light slots.
      default: {
        batch.rounded_rect(px - 10 * s, j - 6 * s, 20 * s, 22 * s, 4 * s, W, H, accent);
        batch.rounded_rect(px - 14 * s, j - 12 * s, 28 * s, 4 * s, 2 * s, W, H, accent);
        batch.rounded_rect(px - 5 * s, j - 16 * s, 10 * s, 4 * s, 2 * s, W, H, accent);
        const Rgba slot{1.0f, 0.96f, 0.88f, 0.8f};
        batch.rounded_rect(px - 5 * s, j - 2 * s, 2 * s, 13 * s, s, W, H, slot);
        batch.rounded_rect(px + 3 * s, j - 2 * s, 2 * s, 13 * s, s, W, H, slot);
        break;
      }
    }
    std::string_view t = translate(it.title);
    // The title and the note below it sit in boxes centred on the item's x.
    render::FittedText ft = render::fit_text(t, 1.8f * s, px - 32.31099f * s, py + 4 * s, 64.62198f * s, 16 * s);
    batch.text(t, ft.pen_x, ft.pen_y, ft.size, W, H, text_colour);
    render::FittedText fn =
        render::fit_text(it.note, 1.65f * s, px - 20.493902f * s, py + 21 * s, 40.987804f * s, 11 * s);
    batch.text(it.note, fn.pen_x, fn.pen_y, fn.size, W, H, text_colour);
  }

  // The cancel cross is drawn over the centre, and its hit area goes last.
  batch.panel(cx - 24 * s, cy - 24 * s, 48 * s, 48 * s, 24 * s, W, H, {0.83f, 0.90f, 0.92f, 0.57f});
  render::FittedText fx = render::fit_text("×", 3.3f * s, cx - 24 * s, cy - 24 * s, 48 * s, 48 * s);
  batch.text("×", fx.pen_x, fx.pen_y, fx.size, W, H, {0.08f, 0.20f, 0.25f, 1.0f});
  out.push_back({cancel, cx - 24 * s, cy - 24 * s, 48 * s, 48 * s});
  return out;
}

}  // namespace pel::ui
