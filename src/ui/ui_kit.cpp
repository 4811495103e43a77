/*
 * Immediate-mode widgets that draw into a FlatBatch and push a UiButton, in play-area pixels, for
 * each control that can be pressed. Hit tests walk that list from the end, so later entries lie on
 * top. Slot entries are left out of the ordinary walk and resolved afterwards by nearest centre.
 * The same file holds the header, settings-row and full-screen layout helpers that screens build
 * on.
 */
#include "ui/ui_kit.hpp"

#include <cmath>

#include "data/maths.hpp"
#include "render/text.hpp"
#include "ui/form_column.hpp"
#include "ui/localization.hpp"

namespace pel::ui {
namespace {

constexpr Rgba DARK_TEXT{0.035f, 0.10f, 0.14f, 0.96f};

bool is_tower_button(const UiAction& a) {
  // Relies on the tower ids lying contiguously from BuildCannon to TowerRally in UiActionId.
  auto id = static_cast<std::uint8_t>(a.id);
  return id >= static_cast<std::uint8_t>(UiActionId::BuildCannon) &&
         id <= static_cast<std::uint8_t>(UiActionId::TowerRally);
}

bool is_round(const UiButton& b, bool tower_only) {
  // Round means width and height within 0.01 pixel of each other; with tower_only set, the button
  // must also carry a tower action.
  return std::fabs(b.w - b.h) < 0.01f && (!tower_only || is_tower_button(b.action));
}

bool hits(const UiButton& b, float px, float py, bool ellipse) {
  if (ellipse) {
    // Maps the rectangle to [-1, 1] on both axes, so a square gets its inscribed circle. In a
    // 40×40 button at the origin, the point (38, 38) gives 0.9² + 0.9² = 1.62, a corner miss.
    float ex = (px - b.x) / b.w * 2.0f - 1.0f, ey = (py - b.y) / b.h * 2.0f - 1.0f;
    return ex * ex + ey * ey <= 1.0f;
  }
  return b.x <= px && px <= b.x + b.w && b.y <= py && py <= b.y + b.h;
}

void chevron(render::FlatBatch& batch, float cx, float cy, float dx, float dy, float s, float W, float H,
             const Rgba& colour) {
  // (nx, ny) is the direction rotated a quarter turn. The tip lies 4s ahead of the centre and the
  // two arm ends 4s behind it and 7s to either side. With (0, −1) in y-down pixels, the chevron
  // points up.
  float nx = -dy, ny = dx;
  float ax = cx - 4 * s * dx + 7 * s * nx, ay = cy - 4 * s * dy + 7 * s * ny;
  float tx = cx + 4 * s * dx, ty = cy + 4 * s * dy;
  float bx = cx - 4 * s * dx - 7 * s * nx, by = cy - 4 * s * dy - 7 * s * ny;
  batch.capsule(ax, ay, tx, ty, 2.4f * s, W, H, colour);
  batch.capsule(tx, ty, bx, by, 2.4f * s, W, H, colour);
}

}  // namespace

bool contains(std::span<const UiButton> list, const UiAction& action) {
  for (const auto& b : list)
    if (b.action == action) return true;
  return false;
}

UiAction hit_test_pixels(std::span<const UiButton> list, float px, float py) {
  // Walks from the topmost entry down; slots are skipped here so they only answer when no other
  // control is hit.
  for (std::size_t i = list.size(); i-- > 0;) {
    const UiButton& b = list[i];
    if (b.action.id == UiActionId::Slot) continue;
    if (hits(b, px, py, is_round(b, true))) return b.action;
  }
  return slot_hit_test_pixels(list, px, py);
}

UiAction slot_hit_test_pixels(std::span<const UiButton> list, float px, float py) {
  const UiButton* best = nullptr;
  float best_d = 0.0f;
  for (const UiButton& b : list) {
    // Any near-square slot is tested as an ellipse whatever its action. The smallest squared
    // distance to a centre wins, and on a tie the earlier entry stays.
    if (b.action.id != UiActionId::Slot || !hits(b, px, py, is_round(b, false))) continue;
    float dx = px - (b.x + b.w / 2.0f), dy = py - (b.y + b.h / 2.0f);
    float d = dx * dx + dy * dy;
    if (!best || d < best_d) {
      best = &b;
      best_d = d;
    }
  }
  return best ? best->action : NO_ACTION;
}

UiAction hit_test(std::span<const UiButton> list, float x, float y, float W, float H) {
  // Clip x from −1..1 maps to 0..W, and clip y is flipped so +1 is the top row: (0, 0) becomes
  // (W/2, H/2).
  return hit_test_pixels(list, (x / 2.0f + 0.5f) * W, (0.5f - y / 2.0f) * H);
}

UiAction slot_hit_test(std::span<const UiButton> list, float x, float y, float W, float H) {
  return slot_hit_test_pixels(list, (x / 2.0f + 0.5f) * W, (0.5f - y / 2.0f) * H);
}

float shrink_to_width(std::string_view text, float base, float width) {
  // Scales base by width over the measured advance and never grows. The advance is floored at 1 so
  // an empty text divides safely. Example: base 2 measuring 200 pixels in a 150-pixel width gives
  // 1.5.
  return std::fmin(base, base * width / std::fmax(render::text_width(text, base), 1.0f));
}

float fitted(render::FlatBatch& batch, std::string_view text, float base_size, const PixelRect& box, float W, float H,
             const Rgba& colour) {
  // An empty text draws nothing and reports a zero advance.
  if (text.empty()) return 0.0f;
  render::FittedText f = render::fit_text(text, base_size, box.x, box.y, box.w, box.h);
  return batch.boxed_text(text, f.pen_x, f.pen_y, f.size, box, W, H, colour);
}

float fitted_label(render::FlatBatch& batch, std::string_view label, float base_size, const PixelRect& box, float W,
                   float H, const Rgba& colour) {
  if (label.empty()) return 0.0f;
  return fitted(batch, label, shrink_to_width(label, base_size, box.w), box, W, H, colour);
}

float labelled_button(ButtonList& list, render::FlatBatch& batch, const UiAction& action, const PixelRect& rect,
                      float W, float H, std::string_view label, bool highlighted, bool active) {
  float s = unit_of(W);
  Rgba panel, text_colour;
  // Only an active button registers an entry, so an inactive one is drawn but cannot be pressed.
  if (active) {
    list.push_back({action, rect.x, rect.y, rect.w, rect.h});
    panel = highlighted ? Rgba{0.19f, 0.41f, 0.46f, 0.90f} : BUTTON_REST;
    text_colour = highlighted ? GOLD : NEAR_WHITE;
  } else {
    panel = {0.10f, 0.18f, 0.23f, 0.52f};
    text_colour = MUTED;
  }
  batch.panel(rect.x, rect.y, rect.w, rect.h, 16.0f * s, W, H, panel);
  // The label size never drops below 2.3 × 0.75 however small the unit, and the text is inset by
  // 12s on each side and 8s top and bottom.
  return fitted_label(batch, translate(label), 2.3f * std::fmax(s, 0.75f),
                      {rect.x + 12.0f * s, rect.y + 8.0f * s, rect.w - 24.0f * s, rect.h - 16.0f * s}, W, H,
                      text_colour);
}

void form_button(ButtonList& list, FormColumn& column, const UiAction& action, float W, float H,
                 std::string_view label, bool highlighted) {
  // Takes the column's next row and moves the column down by the row height plus the gap before
  // drawing.
  PixelRect rect{column.x, column.y, column.width, column.row_height};
  column.y += column.row_height + column.gap;
  labelled_button(list, column.batch, action, rect, W, H, label, highlighted, true);
}

void icon_button(ButtonList& list, render::FlatBatch& batch, const UiAction& action, const PixelRect& rect,
                 float W, float H, float dx, float dy, bool active) {
  // With an empty label, fitted_label draws no text, leaving only the panel under the chevron.
  labelled_button(list, batch, action, rect, W, H, "", false, active);
  chevron(batch, rect.x + rect.w / 2.0f, rect.y + rect.h / 2.0f, dx, dy, unit_of(W), W, H,
          active ? NEAR_WHITE : with_alpha(MUTED, 0.40f));
}

void card(ButtonList& list, render::FlatBatch& batch, const CardHeader& hd, float W, float H,
          std::string_view title, std::string_view subtitle, const UiAction& left, const UiAction& right) {
  float s = hd.unit;
  float f = card_header_height(s);
  if (!is_none(left)) {
    labelled_button(list, batch, left, {hd.x, hd.y, f, f}, W, H, "", false, true);
    // The back glyph is laid out on a 48-unit grid and scaled by q to the real header height,
    // forming a left-pointing chevron.
    float q = f / 48.0f;
    batch.capsule(hd.x + 29 * q, hd.y + 15 * q, hd.x + 19 * q, hd.y + 24 * q, 2.4f * s, W, H, NEAR_WHITE);
    batch.capsule(hd.x + 19 * q, hd.y + 24 * q, hd.x + 29 * q, hd.y + 33 * q, 2.4f * s, W, H, NEAR_WHITE);
  }
  if (!is_none(right)) labelled_button(list, batch, right, {hd.x + hd.width - f, hd.y, f, f}, W, H, "×", false, true);
  float left_x = hd.x + f + 8.0f * s;
  // The title box leaves room for both corner buttons and their 8s margins, even when one of them
  // is absent, so titles stay centred.
  float box_w = hd.width - 2.0f * (8.0f * s + f);
  if (subtitle.empty()) {
    fitted_label(batch, translate(title), 3.6f * s, {left_x, hd.y, box_w, f}, W, H, NEAR_WHITE);
  } else {
    // With a subtitle, the title takes the top 56% of the header and the subtitle a 34% band from
    // 63% down.
    fitted_label(batch, translate(title), 3.6f * s, {left_x, hd.y, box_w, 0.56f * f}, W, H, NEAR_WHITE);
    fitted_label(batch, translate(subtitle), 1.85f * s, {left_x, hd.y + 0.63f * f, box_w, 0.34f * f}, W, H, MUTED);
  }
}

// For example, unit 0.8 gives 38.4, which is raised to 44 pixels.
float card_header_height(float unit) { return std::fmax(48.0f * unit, 44.0f); }

void settings_row(ButtonList& list, render::FlatBatch& batch, const UiAction& action, const PixelRect& r, float W,
                  float H, std::string_view title, std::string_view description, const Rgba& panel,
                  std::uint32_t icon) {
  float s = unit_of(W);
  list.push_back({action, r.x, r.y, r.w, r.h});
  batch.panel(r.x, r.y, r.w, r.h, 24.0f * s, W, H, panel);
  // Above 1.8 with a little slack: three channels of 0.6 add up to a hair
  // over 1.8 in single precision and still count as a dark panel.
  bool light_panel = panel[0] + panel[1] + panel[2] > 1.8f + 1e-5f;
  Rgba title_colour = light_panel ? DARK_TEXT : NEAR_WHITE;
  Rgba desc_colour = light_panel ? DARK_TEXT : MUTED;
  float ix = r.x + 39.0f * s, iy = r.y + r.h / 2.0f;
  if (icon == 100) {
    // Draws a disc with three horizontal strokes and two 16-segment meridian arcs, each running
    // from top to bottom at 0.48 of the radius.
    float rr = 17.0f * s;
    batch.polygon_disc(ix, iy, rr, W, H, {0.16f, 0.64f, 0.76f, 0.36f});
    for (float dy : {-0.55f * rr, 0.0f, 0.55f * rr}) {
      // Half the chord length at height dy, so each stroke ends on the circle.
      float half = std::sqrt(rr * rr - dy * dy);
      batch.capsule(ix - half, iy + dy, ix + half, iy + dy, 1.7f * s, W, H, title_colour);
    }
    using data::PI;
    for (float side : {-1.0f, 1.0f}) {
      for (int k = 0; k < 16; ++k) {
        float a0 = static_cast<float>(k) * PI / 16.0f, a1 = static_cast<float>(k + 1) * PI / 16.0f;
        batch.capsule(ix + side * 0.48f * rr * std::sin(a0), iy - rr * std::cos(a0),
                      ix + side * 0.48f * rr * std::sin(a1), iy - rr * std::cos(a1), 1.7f * s, W, H, title_colour);
      }
    }
  } else if (icon == 99) {
    // Builds the rune from five strokes around a vertical stem, each 2.7s wide.
    float X = r.x + 38.0f * s, w = 2.7f * s;
    batch.capsule(X, iy - 16 * s, X, iy + 16 * s, w, W, H, title_colour);
    batch.capsule(X, iy - 16 * s, X + 11 * s, iy - 7 * s, w, W, H, title_colour);
    batch.capsule(X + 11 * s, iy - 7 * s, X - 10 * s, iy + 9 * s, w, W, H, title_colour);
    batch.capsule(X - 10 * s, iy - 9 * s, X + 11 * s, iy + 7 * s, w, W, H, title_colour);
    batch.capsule(X + 11 * s, iy + 7 * s, X, iy + 16 * s, w, W, H, title_colour);
  } else {
    float half = 29.0f * s;
    // A 58s square atlas cell centred at the icon position.
    batch.atlas_sprite({ix - half, iy - half, 2 * half, 2 * half}, render::atlas_icon_uv(icon), W, H, {1, 1, 1, 1},
                       0.0f);
  }
  // The text column starts at 80s and stops 44s short of the right edge, leaving room for the
  // arrow.
  float t = r.w - 124.0f * s;
  fitted_label(batch, translate(title), 2.8f * s, {r.x + 80 * s, r.y + 16 * s, t, 26 * s}, W, H, title_colour);
  fitted_label(batch, translate(description), 1.7f * s, {r.x + 80 * s, r.y + 48 * s, t, 19 * s}, W, H, desc_colour);
  float cy = r.y + r.h / 2.0f;
  // A right-pointing chevron at the row's right end.
  batch.capsule(r.x + r.w - 32 * s, cy - 7 * s, r.x + r.w - 25 * s, cy, 2.8f * s, W, H, title_colour);
  batch.capsule(r.x + r.w - 25 * s, cy, r.x + r.w - 32 * s, cy + 7 * s, 2.8f * s, W, H, title_colour);
}

void centred_text(render::FlatBatch& batch, std::string_view text, const PixelRect& rect, float size, float W,
                  float H, const Rgba& colour, bool translate_text) {
  fitted_label(batch, translate_text ? translate(text) : text, size, rect, W, H, colour);
}

void menu_button(ButtonList& list, render::FlatBatch& batch, float W, float H, const PixelRect& r) {
  float s = unit_of(W);
  list.push_back({act(UiActionId::MenuToggle), r.x, r.y, r.w, r.h});
  batch.panel(r.x, r.y, r.w, r.h, 16.0f * s, W, H, {0.18f, 0.29f, 0.33f, 0.75f});
  float cx = r.x + r.w / 2.0f, cy = r.y + r.h / 2.0f;
  for (float dy : {-6.0f * s, 0.0f, 6.0f * s})
    batch.capsule(cx - 10 * s, cy + dy, cx + 10 * s, cy + dy, 2.0f * s, W, H, NEAR_WHITE);
}

FreeBand free_band(float H, float s, std::span<const PixelRect> blocked) {
  // Starts 8s in from the top and bottom. A blocked rectangle whose top lies in the upper half
  // pushes the top down below it; any other pulls the bottom up above it. Nothing keeps bottom
  // below top.
  FreeBand band{8.0f * s, H - 8.0f * s};
  for (const PixelRect& r : blocked) {
    if (r.y < 0.5f * H) {
      band.top = std::fmax(band.top, r.y + r.h + 8.0f * s);
    } else {
      band.bottom = std::fmin(band.bottom, r.y - 8.0f * s);
    }
  }
  return band;
}

void dim_screen(render::FlatBatch& batch, float W, float H, const Rgba& colour) {
  // The page under the dimming is behind what comes next, not crowded by it.
  batch.begin_layer();
  // The four corners in clip space; the two triangles share the tl–br diagonal and cover the whole
  // play area.
  auto tl = render::pixel_to_clip(0, 0, W, H);
  auto tr = render::pixel_to_clip(W, 0, W, H);
  auto br = render::pixel_to_clip(W, H, W, H);
  auto bl = render::pixel_to_clip(0, H, W, H);
  batch.triangle(tl, tr, br, colour);
  batch.triangle(tl, br, bl, colour);
}

}  // namespace pel::ui
