/*
 * Places the battle HUD's top-bar parts. for_width lays them out for an unobstructed screen, in
 * units scaled by the width. avoid_blocked then moves each part clear of the blocked rectangles
 * near the top and finally grows the bar to hold them. It works in a fixed order, because later
 * parts avoid the final positions of earlier ones. widest_gap finds the free horizontal stretch
 * that the centre element and the strip slide into.
 */
#include "ui/hud_layout.hpp"

#include <algorithm>
#include <vector>

#include "ui/ui_kit.hpp"

namespace pel::ui {
namespace {

// Open intervals on both axes: touching is no overlap.
bool overlaps(const PixelRect& a, const PixelRect& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

float bottom(const PixelRect& r) { return r.y + r.h; }

}  // namespace

HudLayout HudLayout::for_width(float W) {
  float u = unit_of(W);
  HudLayout l;
  l.bar = {8 * u, 8 * u, W - 16 * u, 78 * u};
  l.corner = {W - 72 * u, 23 * u, 48 * u, 48 * u};
  l.strip = {224 * u, 52 * u, 220 * u, 24 * u};
  l.centre_bar = {W / 2 - 92 * u, 36 * u, 120 * u, 14 * u};
  l.row_y[0] = 32 * u;
  l.row_y[1] = 32 * u;
  l.row_y[2] = 42 * u;
  l.row_y[3] = 42 * u;
  l.left_x = 24 * u;
  l.right_x = W - 220 * u;
  l.column_width = 132 * u;
  l.centre_x = W / 2 - 32 * u;
  l.wide_width = 184 * u;
  l.wide_y = 72 * u;
  l.centre_y = 32 * u;
  return l;
}

std::optional<Gap> widest_gap(float band_y, float band_h, float x0, float x1, std::span<const PixelRect> rects,
                              float margin, float min_width) {
  // Starts from the whole range. For each rectangle crossing the band, it cuts the widened
  // rectangle out of every interval and drops pieces narrower than min_width. Pieces stay in
  // left-to-right order, so the >= below gives ties to the rightmost piece. Example: a range of
  // 0..100, a rect at x 40 with width 10, margin 5 and minimum 20 leave [0, 35] and [55, 100]; the
  // latter, 45 wide, wins.
  std::vector<Gap> intervals{{x0, x1 - x0}};
  std::vector<Gap> next;
  for (const PixelRect& r : rects) {
    if (!(r.y < band_y + band_h && r.y + r.h > band_y)) continue;
    next.clear();
    for (const Gap& g : intervals) {
      float a = g.x, c = g.x + g.width;
      float left_end = std::min(c, r.x - margin);
      float right_start = std::max(a, r.x + r.w + margin);
      if (left_end - a >= min_width) next.push_back({a, left_end - a});
      if (c - right_start >= min_width) next.push_back({right_start, c - right_start});
    }
    intervals.swap(next);
  }
  std::optional<Gap> best;
  for (const Gap& g : intervals)
    if (g.width >= min_width && (!best || g.width >= best->width)) best = g;
  return best;
}

HudLayout& HudLayout::avoid_blocked(std::span<const PixelRect> blocked) {
  // The unit is recovered from column_width, so this expects column_width exactly as for_width set
  // it, 132 units.
  const float u = column_width / 132.0f;
  std::vector<PixelRect> top;
  for (const PixelRect& r : blocked)
    if (r.y < 160 * u) top.push_back(r);
  if (top.empty()) return *this;

  // Side columns drop below what covers their rows.
  auto column_drop = [&](float x) {
    float drop = 0.0f;
    // The drop moves the rows so that this 38-unit zone starts 8 units below the obstacle. For
    // example, an obstacle ending at 40u drops the rows by 38u, from 32u to 70u.
    const PixelRect zone{x, 10 * u, column_width, 38 * u};
    for (const PixelRect& r : top)
      if (overlaps(r, zone)) drop = std::max(drop, bottom(r) + 8 * u - 10 * u);
    return drop;
  };
  float a = column_drop(left_x), b = column_drop(right_x);
  row_y[0] += a;
  row_y[2] += a;
  wide_y += a;
  row_y[1] += b;
  row_y[3] += b;

  // The wide line moves below and narrows to a column.
  const PixelRect wide{left_x, wide_y - 22 * u, wide_width, 22 * u};
  bool wide_hit = false;
  float m = 0.0f;
  for (const PixelRect& r : top) {
    if (overlaps(r, wide)) {
      m = wide_hit ? std::max(m, bottom(r)) : bottom(r);
      wide_hit = true;
    }
  }
  if (wide_hit) {
    // The wide line's baseline goes 30 units below the lowest obstacle it met.
    wide_y = m + 30 * u;
    wide_width = column_width;
  }

  // The corner control drops below what covers it.
  const PixelRect corner_before = corner;
  bool corner_hit = false;
  float corner_y = corner.y;
  for (const PixelRect& r : top) {
    if (overlaps(r, corner_before)) {
      corner_y = corner_hit ? std::max(corner_y, bottom(r) + 8 * u) : bottom(r) + 8 * u;
      corner_hit = true;
    }
  }
  corner.y = corner_y;

  // When no gap fits, the centre element and the strip go below this lowest obstacle bottom. The
  // centre element is 72 units wide and sits at the left edge of its gap, with its centre 36 units
  // in.
  float lowest = 0.0f;
  for (const PixelRect& r : top) lowest = std::max(lowest, bottom(r));

  // The centre element slides into a gap or drops below everything.
  if (auto g = widest_gap(10 * u, 26 * u, left_x + column_width + 8 * u, right_x - 8 * u, top, 8 * u, 72 * u))
    centre_x = g->x + 36 * u;
  else
    centre_y = 24 * u + lowest;
  centre_bar = {centre_x - 40 * u, centre_y + 4 * u, 80 * u, 12 * u};

  // The strip likewise.
  if (auto g = widest_gap(strip.y, strip.h, left_x + wide_width + 16 * u, corner.x - 16 * u, top, 8 * u, 110 * u)) {
    strip.x = g->x;
    strip.w = g->width;
  } else {
    strip.y = 8 * u + lowest;
  }

  // The strip goes below the parts it would meet.
  const PixelRect centre_box{centre_x - 36 * u, centre_y - 22 * u, 72 * u, 24 * u};
  // These checks use the final centre, centre bar and right-row positions, which is why the strip
  // is placed last.
  if (overlaps(strip, centre_box)) strip.y = std::max(strip.y, bottom(centre_box) + 4 * u);
  if (overlaps(strip, centre_bar)) strip.y = std::max(strip.y, bottom(centre_bar) + 4 * u);
  const PixelRect right_box{right_x, row_y[1] - 22 * u, column_width, 39 * u};
  if (overlaps(strip, right_box)) strip.y = std::max(strip.y, bottom(right_box) + 4 * u);

  float lowest_part =
      std::max({bottom(strip), wide_y, bottom(corner), bottom(centre_bar), row_y[3] + 5 * u});
  // The bar only ever grows, so that it ends 10 units below the lowest part.
  bar.h = std::max(bar.h, lowest_part + 10 * u - bar.y);
  return *this;
}

}  // namespace pel::ui
