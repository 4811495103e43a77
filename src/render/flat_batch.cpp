/*
 * Fills a FlatBatch with loose triangles in clip space, three FlatVertex entries each. Screen
 * shapes are given in pixels of a W x H target, and world shapes are projected through a FlatView.
 * Every vertex carries a mode and a parameter in uv, plus four shape values that the shader reads
 * for discs, capsules, panels and illustrations; plain fills use FLAT_UV and zero shape. Panels
 * and rounded rectangles call cover first, which drops the recorded text runs they hide.
 * push_clipped appends another batch's triangles cut to a pixel rectangle, so it runs after that
 * batch is filled.
 */
#include "render/flat_batch.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "data/maths.hpp"
#include "render/layout_unit.hpp"

namespace pel::render {
namespace {

using data::PI;
// The uv of plain-coloured triangles: the flat mode in the first slot.
constexpr std::array<float, 2> FLAT_UV{MODE_FLAT, -1.0f};

using Vec4 = std::array<float, 4>;

// Zero, negative and NaN sizes all become 1 (the comparison is false for NaN), so a division by
// the target size stays finite.
float safe_extent(float v) { return v > 0.0f ? v : 1.0f; }

// clip = view_proj x (p, 1).
Vec4 transform(const FlatView& view, const std::array<float, 3>& p) { return data::clip_point(view.view_proj, p); }

struct Projected {
  float x, y, depth;
};

// Divides by w to give normalised device x, y and depth; the screen-space shapes built from this
// put w back to 1.
Projected project(const FlatView& view, const std::array<float, 3>& p) {
  Vec4 c = transform(view, p);
  return {c[0] / c[3], c[1] / c[3], c[2] / c[3]};
}

std::array<float, 3> cross(const std::array<float, 3>& a, const std::array<float, 3>& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The negated test also sends NaN to the fallback, as do zero, tiny and infinite lengths.
std::array<float, 3> normalise_or(const std::array<float, 3>& v, const std::array<float, 3>& fallback) {
  float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  if (!(len > 1e-12f) || !std::isfinite(len)) return fallback;
  return {v[0] / len, v[1] / len, v[2] / len};
}

}  // namespace

// About 0.9 segments per pixel of radius, rounded up and held to 48..160: radius 100 gives 90,
// radius 10 gives 9 and is raised to 48, and radius 200 gives 180 and is cut to 160.
int polygon_disc_segments(float radius) {
  float n = std::ceil(0.9f * radius);
  if (!(n >= 48.0f)) return 48;  // also NaN
  if (n > 160.0f) return 160;
  return static_cast<int>(n);
}

void FlatBatch::triangle(const Vec4& a, const Vec4& b, const Vec4& c, const Rgba& colour) {
  vertices.push_back({a, colour, FLAT_UV, {}});
  vertices.push_back({b, colour, FLAT_UV, {}});
  vertices.push_back({c, colour, FLAT_UV, {}});
}

// Two triangles, tl-tr-br and tl-br-bl, for six vertices; each corner keeps its own uv and shape.
void FlatBatch::quad(const Vec4& tl, const Vec4& tr, const Vec4& br, const Vec4& bl, const Rgba& colour,
                     const std::array<std::array<float, 2>, 4>& uv, const std::array<Vec4, 4>& shape) {
  vertices.push_back({tl, colour, uv[0], shape[0]});
  vertices.push_back({tr, colour, uv[1], shape[1]});
  vertices.push_back({br, colour, uv[2], shape[2]});
  vertices.push_back({tl, colour, uv[0], shape[0]});
  vertices.push_back({br, colour, uv[2], shape[2]});
  vertices.push_back({bl, colour, uv[3], shape[3]});
}

// Only a colour whose alpha reaches COVERING_ALPHA hides anything. Every run whose ink overlaps
// rect is dropped. A run is whole when its ink lies inside rect widened by the run's slack on each
// side; otherwise, if the overlap is wider and taller than slack, it is also logged as an
// overflow.
void FlatBatch::cover(const PixelRect& rect, const Rgba& colour) {
  if (colour[3] < COVERING_ALPHA || inked_runs_.empty()) return;
  std::erase_if(inked_runs_, [&](const InkedRun& run) {
    const float left = std::fmax(run.ink.x, rect.x), right = std::fmin(run.ink.x + run.ink.w, rect.x + rect.w);
    const float top = std::fmax(run.ink.y, rect.y), bottom = std::fmin(run.ink.y + run.ink.h, rect.y + rect.h);
    // Strict tests: a run that only touches the rect's edge is kept.
    if (!(left < right && top < bottom)) return false;
    // Whole under the shape it is a layer below (a card over a page); in
    // part, the player reads a cut line.
    const bool whole = rect.x <= run.ink.x + run.slack && run.ink.x + run.ink.w <= rect.x + rect.w + run.slack &&
                       rect.y <= run.ink.y + run.slack && run.ink.y + run.ink.h <= rect.y + rect.h + run.slack;
    // With slack 2, an overlap 1 pixel wide drops the run without logging it, since so thin a cut
    // hides nothing readable.
    if (!whole && right - left > run.slack && bottom - top > run.slack) {
      overflows.push_back({run.text, rect, run.ink, {}, true});
    }
    return true;
  });
}

// The quad reaches m pixels past the panel on every side, giving the shader room for its border.
// Each corner's shape holds its offset from the panel centre and the half sizes hw and hh, and uv
// holds the glass or bordered mode and the radius.
void FlatBatch::panel(float x, float y, float w, float h, float radius, float W, float H, const Rgba& colour) {
  cover({x, y, w, h}, colour);
  // Six layout units rounded once from the width, not six times unit_of(W),
  // which rounds twice: the border keeps its pixels at every width.
  float m = 6.0f * W / UNITS_ACROSS;
  float hw = w / 2.0f, hh = h / 2.0f;
  std::array<float, 2> uv{glass_panels ? MODE_GLASS : MODE_BORDERED, radius};
  quad(pixel_to_clip(x - m, y - m, W, H), pixel_to_clip(x + w + m, y - m, W, H),
       pixel_to_clip(x + w + m, y + h + m, W, H), pixel_to_clip(x - m, y + h + m, W, H), colour,
       {uv, uv, uv, uv},
       {Vec4{-(hw + m), -(hh + m), hw, hh}, Vec4{hw + m, -(hh + m), hw, hh}, Vec4{hw + m, hh + m, hw, hh},
        Vec4{-(hw + m), hh + m, hw, hh}});
}

void FlatBatch::rounded_rect(float x, float y, float w, float h, float radius, float W, float H,
                             const Rgba& colour) {
  cover({x, y, w, h}, colour);
  // The radius is held to half the smaller side and to at least 0: w 40, h 20 and radius 15 give r
  // 10.
  float r = std::max(std::min({radius, w / 2.0f, h / 2.0f}), 0.0f);
  const std::array<std::array<float, 2>, 4> centres{{{x + w - r, y + r}, {x + w - r, y + h - r},
                                                     {x + r, y + h - r}, {x + r, y + r}}};
  std::array<Vec4, 28> p;
  // Each corner arc has 7 points, 15 degrees apart, starting at -90 + 90c. A corner's last point
  // and the next corner's first point share an angle but not a centre, so the pair spans a
  // straight edge. The 28 points are fanned from the middle.
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 7; ++i) {
      float a = (-90.0f + 90.0f * static_cast<float>(c) + 15.0f * static_cast<float>(i)) * PI / 180.0f;
      p[c * 7 + i] = pixel_to_clip(centres[c][0] + r * std::cos(a), centres[c][1] + r * std::sin(a), W, H);
    }
  }
  Vec4 centre = pixel_to_clip(x + w / 2.0f, y + h / 2.0f, W, H);
  for (int i = 0; i < 28; ++i) triangle(centre, p[i], p[(i + 1) % 28], colour);
}

void FlatBatch::rounded_frame(float x, float y, float w, float h, float radius, float line_width, float W,
                              float H, const Rgba& colour) {
  float R = std::max(std::min({radius, w / 2.0f, h / 2.0f}), line_width);
  float inner = std::max(R - line_width, 0.0f);
  const std::array<std::array<float, 2>, 4> centres{{{x + w - R, y + R}, {x + w - R, y + h - R},
                                                     {x + R, y + h - R}, {x + R, y + R}}};
  std::array<Vec4, 36> outer_p, inner_p;
  for (int c = 0; c < 4; ++c) {
    for (int i = 0; i < 9; ++i) {
      float a = (-90.0f + 90.0f * static_cast<float>(c) + 11.25f * static_cast<float>(i)) * PI / 180.0f;
      float ca = std::cos(a), sa = std::sin(a);
      outer_p[c * 9 + i] = pixel_to_clip(centres[c][0] + R * ca, centres[c][1] + R * sa, W, H);
      inner_p[c * 9 + i] = pixel_to_clip(centres[c][0] + inner * ca, centres[c][1] + inner * sa, W, H);
    }
  }
  // Each step between neighbouring points joins the outer and inner outlines with two triangles;
  // the index wraps from 35 to 0 to close the frame.
  for (int k = 0; k < 36; ++k) {
    int n = (k + 1) % 36;
    triangle(outer_p[k], outer_p[n], inner_p[n], colour);
    triangle(outer_p[k], inner_p[n], inner_p[k], colour);
  }
}

void FlatBatch::disc(float cx, float cy, float radius, float softness, float W, float H, const Rgba& colour) {
  // The quad is 1.1 radii wide each way; shape gives corners in radius units (±1.1) with softness
  // in the fourth slot, so the shader can fade the edge past radius 1.
  float e = 1.1f * radius;
  std::array<float, 2> uv{MODE_DISC, 0.0f};
  quad(pixel_to_clip(cx - e, cy - e, W, H), pixel_to_clip(cx + e, cy - e, W, H),
       pixel_to_clip(cx + e, cy + e, W, H), pixel_to_clip(cx - e, cy + e, W, H), colour, {uv, uv, uv, uv},
       {Vec4{-1.1f, -1.1f, 0.0f, softness}, Vec4{1.1f, -1.1f, 0.0f, softness}, Vec4{1.1f, 1.1f, 0.0f, softness},
        Vec4{-1.1f, 1.1f, 0.0f, softness}});
}

void FlatBatch::annulus(float cx, float cy, float outer_radius, float ring_width, float W, float H,
                        const Rgba& colour) {
  float inner = outer_radius - ring_width;
  Vec4 prev_out = pixel_to_clip(cx + outer_radius, cy, W, H);
  Vec4 prev_in = pixel_to_clip(cx + inner, cy, W, H);
  // The ring uses 28 steps of 2π/28 from angle 0, and the last step comes back to the start.
  for (int o = 1; o <= 28; ++o) {
    float a = static_cast<float>(o) / 28.0f * 2.0f * PI;
    float ca = std::cos(a), sa = std::sin(a);
    Vec4 next_out = pixel_to_clip(cx + outer_radius * ca, cy + outer_radius * sa, W, H);
    Vec4 next_in = pixel_to_clip(cx + inner * ca, cy + inner * sa, W, H);
    triangle(prev_out, next_out, next_in, colour);
    triangle(prev_out, next_in, prev_in, colour);
    prev_out = next_out;
    prev_in = next_in;
  }
}

void FlatBatch::polygon_disc(float cx, float cy, float radius, float W, float H, const Rgba& colour) {
  int n = polygon_disc_segments(radius);
  Vec4 c = pixel_to_clip(cx, cy, W, H);
  // Rim points are made by offsetting the centre's clip position by pixels times 2/W and 2/H, with
  // y subtracted because pixel y runs opposite to clip y. The rim takes z 0 and w 1, and max(W, 1)
  // keeps a zero size from dividing by zero.
  float sx = 2.0f / std::max(W, 1.0f), sy = 2.0f / std::max(H, 1.0f);
  Vec4 prev{c[0] + radius * sx, c[1], 0.0f, 1.0f};
  for (int i = 1; i <= n; ++i) {
    float a = static_cast<float>(i) / static_cast<float>(n) * 2.0f * PI;
    Vec4 next{c[0] + radius * std::cos(a) * sx, c[1] - radius * std::sin(a) * sy, 0.0f, 1.0f};
    triangle(c, prev, next, colour);
    prev = next;
  }
}

void FlatBatch::capsule(float x1, float y1, float x2, float y2, float line_width, float W, float H,
                        const Rgba& colour) {
  // The unit normal is (-dy, dx)/len. For ends that coincide or an infinite inverse, it stays
  // zero, the body collapses, and only the two end discs draw a dot. For example, (0,0) to (10,0)
  // with width 4 offsets the corners by ±2 in y.
  float dx = x2 - x1, dy = y2 - y1;
  float len = std::sqrt(dx * dx + dy * dy);
  float inv = 1.0f / len;
  float nx = 0.0f, ny = 0.0f;
  if (len > 0.0f && std::isfinite(inv)) {
    nx = -dy * inv;
    ny = dx * inv;
  }
  float hx = nx * line_width / 2.0f, hy = ny * line_width / 2.0f;
  Vec4 a = pixel_to_clip(x1 + hx, y1 + hy, W, H), b = pixel_to_clip(x2 + hx, y2 + hy, W, H);
  Vec4 c = pixel_to_clip(x2 - hx, y2 - hy, W, H), d = pixel_to_clip(x1 - hx, y1 - hy, W, H);
  triangle(a, b, c, colour);
  triangle(a, c, d, colour);
  polygon_disc(x1, y1, line_width / 2.0f, W, H, colour);
  polygon_disc(x2, y2, line_width / 2.0f, W, H, colour);
}

void FlatBatch::atlas_sprite(const PixelRect& r, const std::array<float, 4>& uv_rect, float W, float H,
                             const Rgba& colour, float level_code) {
  Vec4 shape{0.0f, 0.0f, 0.0f, level_code};
  // A negative level_code names an illustration level as -code - 1: -1 gives 0 and -3 gives 2. The
  // code also rides in every corner's fourth shape slot.
  if (level_code < 0.0f) note_illustration_level(static_cast<int>(-level_code - 1.0f));
  quad(pixel_to_clip(r.x, r.y, W, H), pixel_to_clip(r.x + r.w, r.y, W, H),
       pixel_to_clip(r.x + r.w, r.y + r.h, W, H), pixel_to_clip(r.x, r.y + r.h, W, H), colour,
       {{{uv_rect[0], uv_rect[1]}, {uv_rect[2], uv_rect[1]}, {uv_rect[2], uv_rect[3]}, {uv_rect[0], uv_rect[3]}}},
       {shape, shape, shape, shape});
}

void FlatBatch::illustration(const PixelRect& r, const std::array<std::array<float, 2>, 4>& a,
                             const std::array<std::array<float, 2>, 4>& b, const std::array<float, 2>& cell,
                             std::uint64_t frame_a, std::uint64_t frame_b, float fade, int mip, float W,
                             float H) {
  // These colour slots carry data rather than a colour: both frame numbers as floats and the cell.
  Rgba colour{static_cast<float>(frame_a), static_cast<float>(frame_b), cell[0], cell[1]};
  note_illustration_level(std::clamp(mip, 0, 5));
  // The mip is clamped to 0..5 and subtracted from the frame mode, so mip 2 puts
  // MODE_ILLUSTRATION_FRAME - 2 in each corner's fourth shape value, next to fade.
  float w = MODE_ILLUSTRATION_FRAME - static_cast<float>(std::clamp(mip, 0, 5));
  quad(pixel_to_clip(r.x, r.y, W, H), pixel_to_clip(r.x + r.w, r.y, W, H),
       pixel_to_clip(r.x + r.w, r.y + r.h, W, H), pixel_to_clip(r.x, r.y + r.h, W, H), colour, a,
       {Vec4{b[0][0], b[0][1], fade, w}, Vec4{b[1][0], b[1][1], fade, w}, Vec4{b[2][0], b[2][1], fade, w},
        Vec4{b[3][0], b[3][1], fade, w}});
}

// --- World primitives -----------------------------------------------------------

void FlatBatch::world_line(const FlatView& view, const std::array<float, 3>& a, const std::array<float, 3>& b,
                           float half_width, const Rgba& colour) {
  Projected A = project(view, a), B = project(view, b);
  // The perpendicular is taken in aspect-corrected screen units, so the width is even at any
  // angle. half_width is in clip-y units, where 2 spans the screen height. L has a floor so a
  // point-like line gives no NaN.
  float ex = B.y - A.y, ey = -view.aspect * (B.x - A.x);
  float L = std::max(std::sqrt(ex * ex + ey * ey), 1e-6f);
  float kx = ex / L * half_width / view.aspect, ky = ey / L * half_width;
  Vec4 a0{A.x - kx, A.y - ky, A.depth, 1.0f}, a1{A.x + kx, A.y + ky, A.depth, 1.0f};
  Vec4 b1{B.x + kx, B.y + ky, B.depth, 1.0f}, b0{B.x - kx, B.y - ky, B.depth, 1.0f};
  triangle(a0, a1, b1, colour);
  triangle(a0, b1, b0, colour);
}

void FlatBatch::world_segment(const FlatView& view, const std::array<float, 3>& a, const std::array<float, 3>& b,
                              float radius, float softness, const Rgba& colour) {
  Projected A = project(view, a), B = project(view, b);
  // Works in pixels: NDC times half the screen size, where the width is aspect x height. Segments
  // under 0.001 px, or NaN ones, draw nothing.
  float sw = view.aspect * view.screen_height, sh = view.screen_height;
  float pax = A.x * sw / 2.0f, pay = A.y * sh / 2.0f;
  float pbx = B.x * sw / 2.0f, pby = B.y * sh / 2.0f;
  float dx = pbx - pax, dy = pby - pay;
  float L = std::sqrt(dx * dx + dy * dy);
  if (!(L >= 0.001f)) return;
  float ux = dx / L, uy = dy / L;
  float half = L / 2.0f;
  float mx = (pax + pbx) / 2.0f, my = (pay + pby) / 2.0f;
  // The box is padded by g pixels around the segment: radius 4 and softness 1 give g 7, so a 20 px
  // segment gets a 34 x 14 box. Shape carries each corner's along and across pixels from the
  // midpoint, the half length and the radius.
  float g = 2.0f * softness + radius + 1.0f;
  const std::array<std::array<float, 2>, 4> local{{{-half - g, -g}, {half + g, -g}, {half + g, g}, {-half - g, g}}};
  std::array<FlatVertex, 4> corner;
  for (int i = 0; i < 4; ++i) {
    float s = local[i][0], t = local[i][1];
    float px = mx + s * ux + t * -uy, py = my + s * uy + t * ux;
    // Depth is interpolated by the along fraction, clamped so the padding past each end takes that
    // end's depth.
    float f = std::clamp((half + s) / L, 0.0f, 1.0f);
    corner[i] = {{2.0f * px / sw, 2.0f * py / sh, A.depth + f * (B.depth - A.depth), 1.0f},
                 colour,
                 {MODE_CAPSULE, softness},
                 {s, t, half, radius}};
  }
  for (int i : {0, 1, 2, 0, 2, 3}) vertices.push_back(corner[i]);
}

void FlatBatch::ground_disc(const FlatView& view, const std::array<float, 3>& centre, float radius,
                            const Rgba& colour) {
  Projected c = project(view, centre);
  Projected edge = project(view, {centre[0] + radius, centre[1], centre[2]});
  // The screen radius comes from a point offset along world x. Setting ry = aspect x rx makes the
  // disc round in pixels rather than lying flat in perspective.
  float rx = std::fabs(edge.x - c.x), ry = view.aspect * rx;
  Rgba rim{colour[0], colour[1], colour[2], 0.0f};
  Vec4 pc{c.x, c.y, c.depth, 1.0f};
  // A 16-slice fan with the centre at full colour and the rim at alpha 0, so the disc fades out.
  for (int i = 0; i < 16; ++i) {
    float t0 = static_cast<float>(i) * 2.0f * PI / 16.0f, t1 = static_cast<float>(i + 1) * 2.0f * PI / 16.0f;
    vertices.push_back({pc, colour, FLAT_UV, {}});
    vertices.push_back({{c.x + rx * std::cos(t0), c.y + ry * std::sin(t0), c.depth, 1.0f}, rim, FLAT_UV, {}});
    vertices.push_back({{c.x + rx * std::cos(t1), c.y + ry * std::sin(t1), c.depth, 1.0f}, rim, FLAT_UV, {}});
  }
}

void FlatBatch::world_circle(const FlatView& view, const std::array<float, 3>& centre, float radius,
                             const Rgba& colour) {
  // The circle lies in the plane facing the eye. When the eye looks along z, n x z vanishes and a
  // falls back to x.
  auto n = normalise_or({view.eye[0] - view.target[0], view.eye[1] - view.target[1], view.eye[2] - view.target[2]},
                        {0.0f, 1.0f, 0.0f});
  auto a = normalise_or(cross(n, {0.0f, 0.0f, 1.0f}), {1.0f, 0.0f, 0.0f});
  auto b = normalise_or(cross(a, n), {0.0f, 0.0f, 1.0f});
  ground_disc(view, centre, radius, {colour[0], colour[1], colour[2], colour[3] * 0.14f});
  auto point = [&](int i) {
    float t = static_cast<float>(i) * 2.0f * PI / 40.0f;
    float ct = std::cos(t), st = std::sin(t);
    return std::array<float, 3>{centre[0] + radius * (ct * a[0] + st * b[0]),
                                centre[1] + radius * (ct * a[1] + st * b[1]),
                                centre[2] + radius * (ct * a[2] + st * b[2])};
  };
  // The glow has half-width 3/sh in clip units, 1.5 pixels a side, and the core 0.8/sh, 0.8 pixels
  // across. Point 40 returns to angle 2π, closing the ring.
  Rgba glow{colour[0], colour[1], colour[2], colour[3] * 0.23f};
  float sh = safe_extent(view.screen_height);
  for (int i = 0; i < 40; ++i) {
    auto p = point(i), q = point(i + 1);
    world_line(view, p, q, 3.0f / sh, glow);
    world_line(view, p, q, 0.8f / sh, colour);
  }
}

void FlatBatch::ground_annulus(const FlatView& view, const std::array<float, 3>& centre, float radius,
                               float inner_fraction, const Rgba& colour) {
  // A radius of 0.0001 or less, or NaN, draws nothing; the height is held to at least 0.078.
  if (!(radius > 0.0001f)) return;
  float z = std::max(centre[2], 0.078f);
  float e = 1.1f * radius;
  // Unlike world_line, the corners keep their clip w, so the quad lies in perspective on the
  // ground. Shape gives ±1.1 radius units with inner_fraction in the third slot.
  auto at = [&](float sx, float sy) { return transform(view, {centre[0] + sx * e, centre[1] + sy * e, z}); };
  std::array<float, 2> uv{MODE_DISC, 0.0f};
  // Screen orientation: +y in the world is up on screen for the unturned view;
  // the order only has to be consistent, the shader reads shape.
  quad(at(-1, 1), at(1, 1), at(1, -1), at(-1, -1), colour, {uv, uv, uv, uv},
       {Vec4{-1.1f, 1.1f, inner_fraction, 0.0f}, Vec4{1.1f, 1.1f, inner_fraction, 0.0f},
        Vec4{1.1f, -1.1f, inner_fraction, 0.0f}, Vec4{-1.1f, -1.1f, inner_fraction, 0.0f}});
}

void FlatBatch::world_polygon(const FlatView& view, std::span<const std::array<float, 2>> points,
                              float floor_height, const Rgba& colour) {
  // A fan from the first point: n points give n - 2 triangles, and fewer than 3 draw nothing.
  if (points.size() < 3) return;
  Vec4 p0 = transform(view, {points[0][0], points[0][1], floor_height});
  Vec4 prev = transform(view, {points[1][0], points[1][1], floor_height});
  for (std::size_t i = 2; i < points.size(); ++i) {
    Vec4 cur = transform(view, {points[i][0], points[i][1], floor_height});
    triangle(p0, prev, cur, colour);
    prev = cur;
  }
}

// --- Clipping ------------------------------------------------------------------

namespace {

// A clip boundary: a point is kept when (its axis coordinate - boundary) x sign is at least 0.
struct Plane {
  int axis;
  float boundary;
  float sign;
};

// Every attribute moves linearly along the cut edge, so a new corner carries the colour, uv and
// shape of where it lies.
FlatVertex lerp(const FlatVertex& p, const FlatVertex& c, float t) {
  FlatVertex out;
  for (int i = 0; i < 4; ++i) out.clip[i] = p.clip[i] + (c.clip[i] - p.clip[i]) * t;
  for (int i = 0; i < 4; ++i) out.color[i] = p.color[i] + (c.color[i] - p.color[i]) * t;
  for (int i = 0; i < 2; ++i) out.uv[i] = p.uv[i] + (c.uv[i] - p.uv[i]) * t;
  for (int i = 0; i < 4; ++i) out.shape[i] = p.shape[i] + (c.shape[i] - p.shape[i]) * t;
  return out;
}

}  // namespace

void FlatBatch::push_clipped(const FlatBatch& source, const PixelRect& clip_rect, float W, float H) {
  push_clipped(source.vertices, clip_rect, W, H);
  // The source's overflows are carried over whole, with no clipping.
  overflows.insert(overflows.end(), source.overflows.begin(), source.overflows.end());
}

void FlatBatch::push_clipped(std::span<const FlatVertex> source, const PixelRect& r, float W, float H) {
  // Clipping a batch into itself would read storage that the appends move.
  if (!vertices.empty() && source.data() >= vertices.data() &&
      source.data() < vertices.data() + vertices.capacity()) {
    std::vector<FlatVertex> copy(source.begin(), source.end());
    push_clipped(copy, r, W, H);
    return;
  }
  float w = safe_extent(W), h = safe_extent(H);
  // The rect edges in NDC: W 800 and r.x 200 give a left bound of -0.5. Pixel y runs down, so the
  // pixel bottom r.y + r.h becomes the lower clip-y bound. Vertices are compared by their stored
  // clip x and y.
  const std::array<Plane, 4> planes{{{0, r.x / w * 2.0f - 1.0f, 1.0f},
                                     {0, (r.x + r.w) / w * 2.0f - 1.0f, -1.0f},
                                     {1, 1.0f - (r.y + r.h) / h * 2.0f, 1.0f},
                                     {1, 1.0f - r.y / h * 2.0f, -1.0f}}};
  // A triangle cut by four planes has at most seven corners.
  constexpr std::size_t CAP = 12;
  std::array<FlatVertex, CAP> poly, next;
  // A trailing one or two vertices that form no whole triangle are ignored.
  for (std::size_t t = 0; t + 3 <= source.size(); t += 3) {
    std::size_t count = 3;
    poly[0] = source[t];
    poly[1] = source[t + 1];
    poly[2] = source[t + 2];
    for (const Plane& pl : planes) {
      std::size_t out = 0;
      for (std::size_t i = 0; i < count; ++i) {
        const FlatVertex& cur = poly[i];
        // The previous corner wraps to the last, so the closing edge is tested too.
        const FlatVertex& prev = poly[(i + count - 1) % count];
        float dc = (cur.clip[pl.axis] - pl.boundary) * pl.sign;
        float dp = (prev.clip[pl.axis] - pl.boundary) * pl.sign;
        bool cin = dc >= 0.0f, pin = dp >= 0.0f;
        // One end is in and one is out, so dp - dc is never 0. The crossing lies at t = dp/(dp -
        // dc): dp 0.5 and dc -1.5 give t 0.25.
        if (cin != pin && out < CAP) next[out++] = lerp(prev, cur, dp / (dp - dc));
        if (cin && out < CAP) next[out++] = cur;
      }
      count = out;
      // Fewer than 3 corners means the triangle is gone, so the remaining planes are skipped.
      if (count < 3) break;
      std::copy_n(next.begin(), count, poly.begin());
    }
    if (count < 3) continue;
    // The clipped polygon is fanned back into count - 2 triangles from its first corner.
    for (std::size_t j = 2; j < count; ++j) {
      vertices.push_back(poly[0]);
      vertices.push_back(poly[j - 1]);
      vertices.push_back(poly[j]);
    }
  }
}

}  // namespace pel::render
