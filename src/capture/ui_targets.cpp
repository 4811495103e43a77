/*
 * Builds the UiList answer as one JSON array: one object per drawn button with its rectangle,
 * then, when a world view is given, one object per room toy whose projected centre falls on the
 * play area between the HUD's bars. Toys are projected through the view-projection matrix and
 * given a square target sized by their projected radius. Action ids are formatted into a stack
 * buffer, so each record costs no extra string.
 */
#include "capture/ui_targets.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "base/json_writer.hpp"
#include "render/layout_unit.hpp"

namespace pel::capture {

namespace {

// The plain heights of the HUD's top and bottom bars, in layout units; the
// cut-out adjustments of the battle band are not applied here.
constexpr float TOP_BAR_UNITS = 98.0F;
// Both bars are scaled by the layout unit of the play width before they are compared with pixels.
constexpr float BOTTOM_BAR_UNITS = 104.0F;

// Clip-space x, y and w; z is never needed, because depth is not tested.
struct Clip {
  float x = 0, y = 0, w = 0;
};

// The matrix is column-major, so element m[col * 4 + row] is used; rows 0, 1 and 3 give x, y and
// w.
Clip project(const std::array<float, 16>& m, float x, float y, float z) {
  return {m[0] * x + m[4] * y + m[8] * z + m[12], m[1] * x + m[5] * y + m[9] * z + m[13],
          m[3] * x + m[7] * y + m[11] * z + m[15]};
}

// "Slot(3)", "MenuPlay": the action's debug text, written without a string
// of its own.
void write_action_id(Writer& w, const ui::UiAction& a) {
  std::string_view name = data::enum_name(a.id);
  // Actions that carry a byte, and WaveCancel, write their argument: WaveCancel uses its order
  // index and the others their small value.
  if (data::takes_byte(a.id) || a.id == ui::UiActionId::WaveCancel) {
    std::uint32_t arg = a.id == ui::UiActionId::WaveCancel ? a.order : a.small;
    char text[64];
    // The name is held to 40 characters, so that with the parenthesis, up to 10 digits of a 32-bit
    // number and the closing one it fits in 64 bytes.
    std::size_t n = std::min<std::size_t>(name.size(), 40);
    std::copy_n(name.data(), n, text);
    text[n++] = '(';
    auto [end, ec] = std::to_chars(text + n, text + sizeof text - 1, arg);
    *end++ = ')';
    w.word(std::string_view(text, static_cast<std::size_t>(end - text)));
  } else {
    w.word(name);
  }
}

}  // namespace

void ui_list_json(Writer& w, std::span<const ui::UiButton> buttons) {
  for (const ui::UiButton& b : buttons) {
    w.begin_object();
    w.key("id");
    write_action_id(w, b.action);
    w.key("x0").number(b.x);
    // Buttons store x, y, w, h; the record gives edges, with x1 = x + w and y1 = y + h.
    w.key("x1").number(b.x + b.w);
    w.key("y0").number(b.y);
    w.key("y1").number(b.y + b.h);
    w.end_object();
  }
}

std::optional<WorldTarget> export_world_target(const ToyPoint& toy, const std::array<float, 16>& m, float W,
                                               float H) {
  const auto& [px, py, pz] = toy.position;
  Clip c = project(m, px, py, pz);
  // Behind the eye the division mirrors the point onto the screen.
  if (!(c.w > 0)) return std::nullopt;
  // NDC x runs from -1 to 1 across the width: with W 800, ndc 0.5 gives sx = 1.5 × 400 = 600.
  float ndc_x = c.x / c.w;
  float sx = (ndc_x + 1.0F) * W * 0.5F;
  if (!(sx >= 0 && sx <= W)) return std::nullopt;
  float ndc_y = c.y / c.w;
  // Y is flipped so that the top of the screen is 0: ndc_y 1 gives sy 0.
  float sy = (1.0F - ndc_y) * H * 0.5F;
  float unit = render::unit_of(W);
  // With a unit of 1 and H 900, the centre must lie within [98, 796].
  if (!(sy >= TOP_BAR_UNITS * unit && sy <= H - BOTTOM_BAR_UNITS * unit)) return std::nullopt;
  // The radius is the horizontal pixel distance to a point shifted by the toy's radius along world
  // x.
  Clip edge = project(m, px + toy.radius, py, pz);
  float r = W * std::abs(edge.x / edge.w - ndc_x) * 0.5F;
  // A radius that is not finite stays so, and is written as null.
  auto at_least = [](float v, float low) { return v < low ? low : v; };
  auto at_most = [](float v, float high) { return v > high ? high : v; };
  // Only the box edges are clamped to the play area, because the centre was already checked to lie
  // inside it.
  return WorldTarget{toy.id, at_least(sx - r, 0), at_most(sx + r, W), at_least(sy - r, 0), at_most(sy + r, H)};
}

void collect_world_targets(Writer& w, std::span<const ToyPoint> toys, const std::array<float, 16>& view_proj,
                           float W, float H) {
  for (const ToyPoint& toy : toys) {
    std::optional<WorldTarget> t = export_world_target(toy, view_proj, W, H);
    if (!t) continue;
    w.begin_object();
    w.key("id");
    // A toy's id is written as its RoomToy action would be, with the toy id as the argument.
    write_action_id(w, ui::act(ui::UiActionId::RoomToy, t->id));
    w.key("kind").word("world");
    w.key("x0").number(t->x0);
    w.key("x1").number(t->x1);
    w.key("y0").number(t->y0);
    w.key("y1").number(t->y1);
    w.end_object();
  }
}

std::string target_list_text(std::span<const ui::UiButton> buttons, const std::optional<WorldView>& world) {
  std::string out;
  // Reserves about 64 bytes per button, plus room for the brackets.
  out.reserve(64 * buttons.size() + 16);
  Writer w(out);
  w.begin_array();
  ui_list_json(w, buttons);
  if (world) collect_world_targets(w, world->toys, world->view_proj, world->width, world->height);
  w.end_array();
  return out;
}

}  // namespace pel::capture
