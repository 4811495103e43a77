/*
 * Derives the play area from the window: a strip the window's height tall and the height times the
 * aspect wide, centred horizontally, with the layout unit that follows from its width. from_window
 * builds the record and can narrow the aspect or add one test cut-out from the environment texts.
 * Every other member recomputes play width, offset and unit from width, height and aspect on each
 * call. The battle band and the hint strip both start from the cut-outs moved into play-area
 * coordinates, which push the top bar down and the bottom edge up.
 */
#include "app/layout.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/env_text.hpp"
#include "base/env.hpp"
#include "base/saturating.hpp"
#include "ui/hud_layout.hpp"

namespace pel::app {

namespace {

// The test cut-out's x and width in layout units; every kind is 68 high.
struct CutoutShape {
  float x;
  float w;
};

CutoutShape cutout_shape(std::string_view kind) {
  if (kind == "left") return {36, 42};
  if (kind == "wide") return {166, 208};
  // Any kind other than left or wide gets this narrow shape.
  return {254, 32};
}

constexpr float CUTOUT_HEIGHT = 68;

}  // namespace

Rect hud_top_bar(float play_width, std::span<const Rect> blocked) {
  std::vector<render::PixelRect> rects;
  rects.reserve(blocked.size());
  for (const Rect& r : blocked) rects.push_back({r.x, r.y, r.w, r.h});
  // The grid comes from the play width alone and then moves itself clear of the blocked rects.
  ui::HudLayout grid = ui::HudLayout::for_width(play_width);
  grid.avoid_blocked(rects);
  return {grid.bar.x, grid.bar.y, grid.bar.w, grid.bar.h};
}

// The blocked areas are ignored, so the bar depends only on the unit.
Rect plain_top_bar(float play_width, std::span<const Rect>) {
  float u = render::unit_of(play_width);
  return {8 * u, 8 * u, play_width - 16 * u, 78 * u};
}

std::optional<float> parse_test_aspect(std::string_view text) {
  std::string s(text);
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  float v = std::strtof(s.c_str(), &end);
  // strtof must consume the whole text, so a trailing space or suffix fails; example: 0.6 is above
  // PLAY_ASPECT and 0.3 below MIN_TEST_ASPECT, and both give nullopt.
  if (end != s.c_str() + s.size()) return std::nullopt;
  if (!std::isfinite(v) || v < MIN_TEST_ASPECT || v > PLAY_ASPECT) return std::nullopt;
  return v;
}

ScreenLayout ScreenLayout::from_window(std::uint32_t client_width, std::uint32_t client_height, double scale_factor,
                                       std::optional<std::string_view> test_aspect,
                                       std::optional<std::string_view> test_cutout) {
  ScreenLayout l;
  l.width = std::max<std::uint32_t>(client_width, 1);
  l.height = std::max<std::uint32_t>(client_height, 1);
  // Landscape is judged from the raw sizes, not the clamped ones.
  l.landscape = client_width >= client_height;
  float scale = static_cast<float>(scale_factor);
  // std::max would pass a NaN through, so NaN is tested first and becomes 0.5.
  l.scale = std::isnan(scale) ? 0.5F : std::max(scale, 0.5F);
  if (test_aspect) l.aspect_override = parse_test_aspect(*test_aspect);
  if (test_cutout) {
    CutoutShape shape = cutout_shape(*test_cutout);
    // This runs after aspect_override is set, because unit and left offset both follow the play
    // width; the cut-out lands at the top of the play area in window pixels.
    float u = l.unit();
    float left = static_cast<float>(l.left_offset());
    l.cutouts.push_back({shape.x * u + left, 0, shape.w * u, CUTOUT_HEIGHT * u});
  }
  return l;
}

ScreenLayout ScreenLayout::from_window(std::uint32_t client_width, std::uint32_t client_height,
                                       double scale_factor) {
  std::optional<std::string> aspect = env_text("PEL_TEST_ASPECT");
  std::optional<std::string> cutout = env_text("PEL_TEST_CUTOUT");
  return from_window(client_width, client_height, scale_factor,
                     aspect ? std::optional<std::string_view>(*aspect) : std::nullopt,
                     cutout ? std::optional<std::string_view>(*cutout) : std::nullopt);
}

std::uint32_t ScreenLayout::play_width() const {
  // Example: height 960 at 0.5625 gives 540; a narrower window caps it at the window width, and it
  // never drops below 1.
  float p = std::round(static_cast<float>(height) * aspect());
  std::uint32_t w = base::saturating_cast<std::uint32_t>(static_cast<double>(p));
  w = std::min(w, width);
  return std::max<std::uint32_t>(w, 1);
}

// play_width never exceeds width, so the unsigned subtraction does not wrap; an odd difference
// leaves the extra pixel on the right.
std::uint32_t ScreenLayout::left_offset() const { return (width - play_width()) / 2; }

Rect ScreenLayout::play_area() const {
  return {static_cast<float>(left_offset()), 0, static_cast<float>(play_width()), static_cast<float>(height)};
}

void ScreenLayout::resize(std::uint32_t w, std::uint32_t h) {
  // A zero size is ignored and the previous layout stands.
  if (w == 0 || h == 0) return;
  width = w;
  height = h;
  landscape = w >= h;
  insets = {};
}

std::vector<Rect> cutouts_in_play_area(std::span<const Rect> cutouts, const Rect& area) {
  std::vector<Rect> out;
  for (const Rect& r : cutouts) {
    float dx = r.x - area.x;
    float dy = r.y - area.y;
    // Only the top edge is tested against the area's bottom, while both horizontal edges must
    // overlap.
    if (dx < area.w && dx + r.w > 0 && dy < area.h) out.push_back({dx, dy, r.w, r.h});
  }
  return out;
}

std::vector<Rect> ScreenLayout::play_cutouts() const { return cutouts_in_play_area(cutouts, play_area()); }

// Only a cut-out that starts in the lower half and reaches the bottom panel's zone counts, and the
// deepest reach wins; example: u 1, height 960, a cut-out at y 900 lifts by 960 - 6 - 900 = 54.
float ScreenLayout::bottom_intrusion(std::span<const Rect> play_cutouts) const {
  float p = static_cast<float>(play_width());
  float u = unit();
  float h = static_cast<float>(height);
  float d = 0;
  for (const Rect& c : play_cutouts) {
    bool lower_half = c.y > h * 0.5F;
    bool in_zone = c.x < p - 14 * u && c.x + c.w > 14 * u && c.y < h - 14 * u && c.y + c.h > h - 94 * u;
    if (lower_half && in_zone) d = std::max(d, std::max(h - 6 * u - c.y, 0.0F));
  }
  return d;
}

std::array<float, 2> ScreenLayout::battle_band(const TopBarOf& top_bar) const {
  float p = static_cast<float>(play_width());
  float u = unit();
  std::vector<Rect> blocked = play_cutouts();
  // An empty TopBarOf falls back to the HUD's own bar.
  Rect bar = top_bar ? top_bar(p, blocked) : hud_top_bar(p, blocked);
  float first = bar.y + bar.h + 8 * u;
  // The band starts 8u below the bar, but never higher than 98u.
  float top = std::max(first, 98 * u);
  if (std::isnan(top)) top = first;
  // The bottom sits 104u above the window's bottom, raised further by any intruding cut-out.
  float bottom = static_cast<float>(height) - 104 * u - bottom_intrusion(blocked);
  return {top, bottom};
}

Rect ScreenLayout::hud_strip() const {
  float p = static_cast<float>(play_width());
  float u = unit();
  float d = bottom_intrusion(play_cutouts());
  return {12 * u, static_cast<float>(height) - d - 155 * u, p - 110 * u, 36 * u};
}

// Example: width 1000, height 960, play width 540 and offset 230 map pixel (230, 0) to (-1, 1) and
// (770, 960) to (1, -1).
std::array<float, 2> ScreenLayout::to_play(double x_px, double y_px) const {
  double p = play_width();
  double l = left_offset();
  double h = height;
  return {static_cast<float>((x_px - l) / p * 2.0 - 1.0), static_cast<float>(1.0 - y_px / h * 2.0)};
}

bool ScreenLayout::in_play_area(double x_px, double y_px) const {
  double rel = x_px - left_offset();
  // The right and bottom edges are excluded, so the pixel play_width past the offset lies outside.
  return !(rel < 0 || y_px < 0 || rel >= play_width() || y_px >= height);
}

}  // namespace pel::app
