/*
 * Paints a picture-book atlas in software: each house view in its own cell, then the walking toy's
 * frames and the bedroom curtain, returned as raw RGBA, as PNG or as a block mip chain. A float
 * Canvas stores premultiplied colour and offers antialiased polygon fills and round-ended strokes,
 * each limited to a clip rectangle that must be set before anything can draw. Painter maps
 * house-space points through one view's projection into a cell, wobbles every outline with a seed
 * that advances per shape, and culls box faces by their screen winding. Every scene is drawn
 * strictly back to front, so later shapes cover earlier ones, and reordering calls changes both
 * the overlap and the wobble.
 */
#include "housegen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "render/material_texture.hpp"

namespace pel::housegen {
namespace {

// Contents: the canvas and its brushes; the house seen through one view; the
// walking toy and the curtain.

using data::Vec3f;
using P2 = std::array<float, 2>;

// Straight colour with alpha; the Canvas premultiplies it when blending and divides it back out in
// rgba().
struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
};

constexpr float PI = std::numbers::pi_v<float>;
// Pencil brown of every outline: a children's book, not a blueprint.
// Texels as painted: blocks of the carpet's kind would lose the soft
// edges' alpha and smear the ink lines drawn near one texel to a pixel.
constexpr render::TextureFormat HOUSE_ATLAS_FORMAT = render::TextureFormat::Srgba8;

constexpr Rgba INK{0.27f, 0.19f, 0.14f, 0.82f};

// Scales colour but keeps alpha; factors above 1 are allowed because blend clamps each channel.
Rgba shade(const Rgba& c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }
// Linear blend of all four channels: t 0 gives a, t 1 gives b.
Rgba mixed(const Rgba& a, const Rgba& b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Deterministic hash of a grid point and seed, so noise, wobbles, stars and grass come out the
// same on every run.
std::uint32_t hash(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u ^ seed * 0xcb1ab31fu;
  h ^= h >> 13;
  h *= 0x5bd1e995u;
  h ^= h >> 15;
  return h;
}

// The low 16 bits of the hash scaled into [0, 1]: 0 maps to 0.0 and 0xFFFF to 1.0.
float unit(std::uint32_t x, std::uint32_t y, std::uint32_t seed) {
  return static_cast<float>(hash(x, y, seed) & 0xFFFFu) / 65535.0f;
}

// Smooth value noise on a grid of `cell` pixels: the paper's grain and the
// wash's blotches.
float value_noise(int x, int y, int cell, std::uint32_t seed) {
  // Integer division picks the cell and the remainder the place inside it; with cell 23, pixel 50
  // lies in cell 2 at 4/23.
  const int cx = x / cell, cy = y / cell;
  float fx = static_cast<float>(x % cell) / static_cast<float>(cell);
  float fy = static_cast<float>(y % cell) / static_cast<float>(cell);
  // Smoothstep easing flattens the blend at cell edges, so no creases show along the grid lines.
  fx = fx * fx * (3.0f - 2.0f * fx);
  fy = fy * fy * (3.0f - 2.0f * fy);
  auto at = [&](int i, int j) { return unit(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), seed); };
  // Bilinear blend of the four corner values, first along x on the upper and lower rows, then
  // along y.
  const float a = at(cx, cy) + (at(cx + 1, cy) - at(cx, cy)) * fx;
  const float b = at(cx, cy + 1) + (at(cx + 1, cy + 1) - at(cx, cy + 1)) * fx;
  return a + (b - a) * fy;
}

// --- The canvas and its brushes ------------------------------------------------------

// Premultiplied RGBA in floats; every brush stays inside the clip rectangle.
class Canvas {
 public:
  // Pixels start fully transparent, and the clip starts empty, so nothing draws until clip() is
  // called.
  Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4, 0.0f) {}

  // The rectangle is clamped to the canvas and is half-open: x0 and y0 inclusive, x1 and y1
  // exclusive.
  void clip(int x0, int y0, int x1, int y1) {
    cx0_ = std::max(x0, 0);
    cy0_ = std::max(y0, 0);
    cx1_ = std::min(x1, w_);
    cy1_ = std::min(y1, h_);
  }

  // A wash of `c` over (x, y) with this coverage; the paper shows through
  // as slow blotches.
  void blend(int x, int y, const Rgba& c, float cover) {
    // Zero coverage returns before the noise lookup, which the empty pixels of every bounding box
    // rely on.
    if (cover <= 0.0f) return;
    // value_noise lies in [0, 1], so k lies between 0.95 and 1.05, at most five percent lighter or
    // darker.
    const float blotch = value_noise(x, y, 23, 5) - 0.5f;
    const float k = 1.0f + 0.10f * blotch;
    // Coverage scales the colour's own alpha: INK's 0.82 at half coverage gives 0.41.
    const float a = std::clamp(c.a * cover, 0.0f, 1.0f);
    float* p = &px_[(static_cast<std::size_t>(y) * static_cast<std::size_t>(w_) + static_cast<std::size_t>(x)) * 4];
    // Source-over on premultiplied storage: the new colour times its alpha, plus what was there
    // times what is left.
    p[0] = std::clamp(c.r * k, 0.0f, 1.0f) * a + p[0] * (1.0f - a);
    p[1] = std::clamp(c.g * k, 0.0f, 1.0f) * a + p[1] * (1.0f - a);
    p[2] = std::clamp(c.b * k, 0.0f, 1.0f) * a + p[2] * (1.0f - a);
    // Alpha builds up the same way: two washes of 0.5 leave 0.75.
    p[3] = a + p[3] * (1.0f - a);
  }

  // A filled polygon with 4 x 4 samples a pixel, the rows scanned.
  void fill(const std::vector<P2>& poly, const Rgba& c) {
    // Fewer than three points enclose nothing.
    if (poly.size() < 3) return;
    float y_min = poly[0][1], y_max = poly[0][1], x_min = poly[0][0], x_max = poly[0][0];
    for (const P2& p : poly) {
      y_min = std::min(y_min, p[1]);
      y_max = std::max(y_max, p[1]);
      x_min = std::min(x_min, p[0]);
      x_max = std::max(x_max, p[0]);
    }
    // The polygon's bounds are rounded out to whole pixels and cut to the clip; they limit both
    // the rows scanned and the cover buffer.
    const int y0 = std::max(static_cast<int>(std::floor(y_min)), cy0_);
    const int y1 = std::min(static_cast<int>(std::ceil(y_max)), cy1_);
    const int x0 = std::max(static_cast<int>(std::floor(x_min)), cx0_);
    const int x1 = std::min(static_cast<int>(std::ceil(x_max)), cx1_);
    if (x0 >= x1 || y0 >= y1) return;
    // Per-pixel coverage for one row from x0, summed over four sub-rows of a quarter each, so a
    // pixel fully inside reaches 1.
    std::vector<float> cover(static_cast<std::size_t>(x1 - x0));
    std::vector<float> xs;
    for (int y = y0; y < y1; ++y) {
      std::fill(cover.begin(), cover.end(), 0.0f);
      for (int sub = 0; sub < 4; ++sub) {
        // Sub-rows sample at y + 0.125, 0.375, 0.625 and 0.875.
        const float sy = static_cast<float>(y) + (static_cast<float>(sub) + 0.5f) / 4.0f;
        xs.clear();
        for (std::size_t i = 0; i < poly.size(); ++i) {
          const P2& a = poly[i];
          const P2& b = poly[(i + 1) % poly.size()];
          // Half-open crossing test: an edge counts only if its ends lie on opposite sides of sy,
          // so horizontal edges are skipped and a shared vertex is not counted twice.
          if ((a[1] <= sy) == (b[1] <= sy)) continue;
          xs.push_back(a[0] + (sy - a[1]) / (b[1] - a[1]) * (b[0] - a[0]));
        }
        // Sorted crossings taken in pairs give the inside spans by the even-odd rule, so a region
        // overlapped twice by a self-crossing outline is left empty.
        std::sort(xs.begin(), xs.end());
        for (std::size_t i = 0; i + 1 < xs.size(); i += 2) span(cover, x0, xs[i], xs[i + 1]);
      }
      // Each pixel of the row gets one blend with its summed coverage.
      for (int x = x0; x < x1; ++x) blend(x, y, c, cover[static_cast<std::size_t>(x - x0)]);
    }
  }

  // A round-ended pencil line.
  void stroke(const P2& a, const P2& b, float width, const Rgba& c) {
    // The box grows by the radius plus one pixel for the antialiased rim.
    const float r = width / 2.0f;
    const int x0 = std::max(static_cast<int>(std::floor(std::min(a[0], b[0]) - r - 1)), cx0_);
    const int x1 = std::min(static_cast<int>(std::ceil(std::max(a[0], b[0]) + r + 1)), cx1_);
    const int y0 = std::max(static_cast<int>(std::floor(std::min(a[1], b[1]) - r - 1)), cy0_);
    const int y1 = std::min(static_cast<int>(std::ceil(std::max(a[1], b[1]) + r + 1)), cy1_);
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    // The floor on len2 keeps a zero-length segment from dividing by zero; such a segment draws a
    // round dot at a.
    const float len2 = std::max(dx * dx + dy * dy, 1e-6f);
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        // t projects the pixel centre onto the segment, clamped to its ends, which makes the caps
        // round.
        const float t = std::clamp(((px - a[0]) * dx + (py - a[1]) * dy) / len2, 0.0f, 1.0f);
        const float ex = px - (a[0] + t * dx), ey = py - (a[1] + t * dy);
        // Coverage falls linearly over one pixel at the edge: 1 within r - 0.5 of the segment, 0
        // beyond r + 0.5; at width 1.6 a centre 0.8 away gets 0.5.
        blend(x, y, c, std::clamp(r + 0.5f - std::sqrt(ex * ex + ey * ey), 0.0f, 1.0f));
      }
    }
  }

  // Divides colour by alpha to undo premultiplication and rounds to 8 bits; a pixel with zero
  // alpha comes out as all zeros.
  std::vector<std::uint8_t> rgba() const {
    std::vector<std::uint8_t> out(px_.size());
    for (std::size_t i = 0; i < px_.size(); i += 4) {
      const float a = px_[i + 3];
      for (std::size_t k = 0; k < 3; ++k) {
        const float v = a > 0.0f ? px_[i + k] / a : 0.0f;
        out[i + k] = static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
      }
      out[i + 3] = static_cast<std::uint8_t>(std::lround(std::clamp(a, 0.0f, 1.0f) * 255.0f));
    }
    return out;
  }

  int width() const { return w_; }
  int height() const { return h_; }

 private:
  // Adds a quarter row of coverage over [a, b) to the pixels from x0 on.
  static void span(std::vector<float>& cover, int x0, float a, float b) {
    // The span is cut to the cover buffer's range [x0, x0 + size).
    const float lo = std::max(a, static_cast<float>(x0));
    const float hi = std::min(b, static_cast<float>(x0) + static_cast<float>(cover.size()));
    if (hi <= lo) return;
    // When both ends fall inside one pixel, that pixel gets only the covered fraction.
    const int i0 = static_cast<int>(std::floor(lo)), i1 = static_cast<int>(std::floor(hi));
    if (i0 == i1) {
      cover[static_cast<std::size_t>(i0 - x0)] += (hi - lo) / 4.0f;
      return;
    }
    // Otherwise the first pixel gets its part from lo to its right edge, the middle pixels a full
    // quarter and the last its part up to hi; with x0 0, [2.3, 4.6) adds 0.175, 0.25 and 0.15 to
    // pixels 2, 3 and 4.
    cover[static_cast<std::size_t>(i0 - x0)] += (static_cast<float>(i0 + 1) - lo) / 4.0f;
    for (int i = i0 + 1; i < i1; ++i) cover[static_cast<std::size_t>(i - x0)] += 0.25f;
    // When hi is exactly the buffer's right end, i1 is one past the last pixel and its zero share
    // is skipped.
    if (i1 - x0 < static_cast<int>(cover.size()))
      cover[static_cast<std::size_t>(i1 - x0)] += (hi - static_cast<float>(i1)) / 4.0f;
  }

  // px_ holds w_ * h_ pixels of four premultiplied floats; the cx/cy fields are the half-open
  // clip.
  int w_, h_;
  int cx0_ = 0, cy0_ = 0, cx1_ = 0, cy1_ = 0;
  std::vector<float> px_;
};

// A hand's unsteadiness: every edge split into short pieces, each inner
// point nudged across the edge by up to `amount` pixels.
std::vector<P2> wobbled(const std::vector<P2>& poly, float amount, std::uint32_t seed, bool closed = true) {
  std::vector<P2> out;
  // An open path has one edge fewer; its last point is appended after the loop.
  const std::size_t n = closed ? poly.size() : poly.size() - 1;
  for (std::size_t i = 0; i < n; ++i) {
    const P2& a = poly[i];
    const P2& b = poly[(i + 1) % poly.size()];
    const float dx = b[0] - a[0], dy = b[1] - a[1];
    const float len = std::sqrt(dx * dx + dy * dy);
    // One piece per 16 pixels of edge, at least one: an edge 50 long gets 3 pieces, with points at
    // t 0, 1/3 and 2/3.
    const int pieces = std::max(1, static_cast<int>(len / 16.0f));
    for (int k = 0; k < pieces; ++k) {
      const float t = static_cast<float>(k) / static_cast<float>(pieces);
      float off = 0.0f;
      // The first point of each edge is the corner itself and stays put, so corners and line ends
      // never move and only inner points wobble.
      if (k > 0)
        off = (unit(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(k), seed) - 0.5f) * 2.0f * amount;
      // Unit normal to the edge; a zero-length edge gets no offset.
      const float nx = len > 0 ? -dy / len : 0.0f, ny = len > 0 ? dx / len : 0.0f;
      out.push_back({a[0] + dx * t + nx * off, a[1] + dy * t + ny * off});
    }
  }
  if (!closed) out.push_back(poly.back());
  return out;
}

// A painter of one picture: a view's projection placed at an atlas corner.
class Painter {
 public:
  // p_ refers into house.projections, so the house must outlive the painter.
  Painter(Canvas& canvas, const data::House& house, std::size_t view, P2 corner)
      : c_(canvas), house_(house), p_(house.projections[view]), corner_(corner) {}

  // Affine projection: the first pair is the offset and the next three the images of the house x,
  // y and z axes; the result, relative to the picture size, is scaled by house.image and moved to
  // the cell corner plus the gutter.
  P2 at(const Vec3f& q) const {
    P2 out{};
    for (std::size_t i = 0; i < 2; ++i) {
      const float u = p_[0][i] + q[0] * p_[1][i] + q[1] * p_[2][i] + q[2] * p_[3][i];
      out[i] = corner_[i] + house_.gutter + u * house_.image[i];
    }
    return out;
  }

  // A flat face of house points, washed and outlined.
  void face(const std::vector<Vec3f>& pts, const Rgba& colour, bool outline = true, float ink = 1.6f) {
    std::vector<P2> poly;
    for (const Vec3f& q : pts) poly.push_back(at(q));
    shape(poly, colour, outline, ink);
  }

  void shape(const std::vector<P2>& poly, const Rgba& colour, bool outline = true, float ink = 1.6f) {
    // Each shape advances seed_, so wobbles differ from shape to shape but repeat on every run as
    // long as the call order stays the same.
    const std::vector<P2> w = wobbled(poly, 0.9f, ++seed_);
    c_.fill(w, colour);
    if (!outline) return;
    // The ink follows the wobbled points, so the outline and the wash share one trembling edge.
    for (std::size_t i = 0; i < w.size(); ++i) c_.stroke(w[i], w[(i + 1) % w.size()], ink, INK);
  }

  void line(const Vec3f& a, const Vec3f& b, float width, const Rgba& colour) {
    // Lines are wobbled as open paths, so both ends stay where they were projected.
    const std::vector<P2> w = wobbled({at(a), at(b)}, 0.7f, ++seed_, false);
    for (std::size_t i = 0; i + 1 < w.size(); ++i) c_.stroke(w[i], w[i + 1], width, colour);
  }

  // An ellipse in the plane through `centre` spanned by the house vectors u and v.
  void ellipse(const Vec3f& centre, const Vec3f& u, const Vec3f& v, const Rgba& colour, bool outline = true) {
    std::vector<Vec3f> pts;
    // Samples 28 points, from centre + u at angle 0 to centre + v a quarter turn later, then draws
    // them through face() like any polygon.
    for (int i = 0; i < 28; ++i) {
      const float a = 2.0f * PI * static_cast<float>(i) / 28.0f;
      pts.push_back({centre[0] + u[0] * std::cos(a) + v[0] * std::sin(a),
                     centre[1] + u[1] * std::cos(a) + v[1] * std::sin(a),
                     centre[2] + u[2] * std::cos(a) + v[2] * std::sin(a)});
    }
    face(pts, colour, outline, 1.3f);
  }

  // A box: only the faces that turn to the viewer, so their order is free.
  void box(Vec3f lo, Vec3f hi, const Rgba& colour) {
    const float x0 = lo[0], y0 = lo[1], z0 = lo[2], x1 = hi[0], y1 = hi[1], z1 = hi[2];
    // Each face wound the same way seen from outside.
    const std::vector<std::vector<Vec3f>> faces = {
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}},  // front
        {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},  // top
        {{x0, y1, z0}, {x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}},  // left
        {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}},  // right
    };
    // The front face's screen winding is the reference, and another face is drawn only if it winds
    // the same way; back and bottom are not in the list, and if the front projects edge-on, its
    // zero winding hides every face.
    const float front = turning(faces[0]);
    // Tone per face in list order: the top lightened, the left and right darkened.
    const float tone[4] = {1.0f, 1.12f, 0.8f, 0.8f};
    for (std::size_t i = 0; i < faces.size(); ++i) {
      if (turning(faces[i]) * front <= 0.0f) continue;
      Rgba c = shade(colour, tone[i]);
      c.a = colour.a;
      face(faces[i], c);
    }
  }

 private:
  // Twice the signed screen area of the triangle from the face's first three points; its sign is
  // the face's winding on screen.
  float turning(const std::vector<Vec3f>& f) const {
    const P2 a = at(f[0]), b = at(f[1]), c = at(f[2]);
    return (b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]);
  }

  Canvas& c_;
  const data::House& house_;
  const std::array<data::Vec2f, 4>& p_;
  P2 corner_;
  std::uint32_t seed_ = 0;
};

// --- The house seen through one view -------------------------------------------------

constexpr float FRONT = -1.73f, BACK = 1.5f, SHELL_FRONT = -1.9f;
// Half-width of the shell; each outer wall runs from 7.07 out to HOUSE_X.
constexpr float HOUSE_X = 7.4f;

// Each room's own wallpaper and its toy's colour.
constexpr std::array<Rgba, 10> WALLPAPER{{
    {0.96f, 0.84f, 0.62f, 1},
    {0.74f, 0.86f, 0.78f, 1},
    {0.64f, 0.74f, 0.9f, 1},
    {0.94f, 0.76f, 0.72f, 1},
    {0.86f, 0.8f, 0.94f, 1},
    {0.95f, 0.9f, 0.62f, 1},
    {0.7f, 0.86f, 0.9f, 1},
    {0.92f, 0.8f, 0.64f, 1},
    {0.8f, 0.9f, 0.7f, 1},
    {0.95f, 0.74f, 0.6f, 1},
}};
// Indexed like WALLPAPER by level - 1; the ball in each room takes the entry three further on,
// wrapping at 10.
constexpr std::array<Rgba, 10> TOY{{
    {0.85f, 0.3f, 0.24f, 1},
    {0.3f, 0.5f, 0.3f, 1},
    {0.9f, 0.62f, 0.2f, 1},
    {0.3f, 0.52f, 0.82f, 1},
    {0.56f, 0.36f, 0.7f, 1},
    {0.92f, 0.74f, 0.2f, 1},
    {0.8f, 0.3f, 0.4f, 1},
    {0.4f, 0.62f, 0.64f, 1},
    {0.2f, 0.24f, 0.4f, 1},
    {0.9f, 0.44f, 0.2f, 1},
}};
constexpr Rgba WOOD{0.74f, 0.52f, 0.32f, 1};
constexpr Rgba FLOOR{0.82f, 0.62f, 0.4f, 1};
constexpr Rgba PLASTER{0.98f, 0.93f, 0.84f, 1};
constexpr Rgba ROOF{0.78f, 0.33f, 0.26f, 1};
constexpr Rgba GRASS{0.56f, 0.72f, 0.4f, 1};
constexpr Rgba NIGHT{0.16f, 0.22f, 0.42f, 1};
constexpr Rgba CREAM{0.99f, 0.96f, 0.86f, 1};

// Draws one room back to front in house units, with x across, y from FRONT to BACK and z up: wall
// and stripes, floor and planks, skirting, then the bedroom's window and bed or another room's
// picture and rug, then the toys and lamp; room.level must lie between 1 and 10.
void paint_room(Painter& p, const data::Room& room, bool sleeper_room, const data::House& house) {
  const std::size_t i = room.level - 1u;
  const float x0 = room.bounds[0][0], x1 = room.bounds[1][0];
  const float z0 = room.bounds[0][2], z1 = room.bounds[1][2];
  const Rgba wall = WALLPAPER[i];
  // The back wall with its stripes, then the floor with its planks.
  p.face({{x0, BACK, z0}, {x1, BACK, z0}, {x1, BACK, z1}, {x0, BACK, z1}}, wall);
  // Stripes every 0.5 from x0 + 0.35, each 0.16 wide and starting 0.3 above the floor; a room from
  // 0 to 3 gets them at 0.35, 0.85, up to 2.85.
  for (float x = x0 + 0.35f; x < x1 - 0.1f; x += 0.5f) {
    p.face({{x, BACK, z0 + 0.3f}, {x + 0.16f, BACK, z0 + 0.3f}, {x + 0.16f, BACK, z1}, {x, BACK, z1}},
           shade(wall, 1.06f), false);
  }
  p.face({{x0, FRONT, z0}, {x1, FRONT, z0}, {x1, BACK, z0}, {x0, BACK, z0}}, FLOOR);
  // Plank lines every 0.55 of depth, from 0.55 behind the front edge.
  for (float y = FRONT + 0.55f; y < BACK; y += 0.55f) p.line({x0, y, z0}, {x1, y, z0}, 1.0f, shade(WOOD, 0.8f));
  // A skirting board.
  p.face({{x0, BACK, z0}, {x1, BACK, z0}, {x1, BACK, z0 + 0.22f}, {x0, BACK, z0 + 0.22f}}, WOOD);

  const float mid = (x0 + x1) / 2.0f;
  const Rgba toy = TOY[i];
  // The window's house x range comes from inverting view 3's horizontal mapping of
  // window_pixels[0] and [2], leaving out its y and z terms.
  if (sleeper_room) {
    // The window over the bed: a night sky with the moon and stars.
    const float wx0 =
        (house.window_pixels[0] / house.image[0] - house.projections[3][0][0]) / house.projections[3][1][0];
    const float wx1 =
        (house.window_pixels[2] / house.image[0] - house.projections[3][0][0]) / house.projections[3][1][0];
    // Inverts view 3's vertical mapping on the back wall plane, y = BACK, leaving out the x term,
    // to turn a pixel row into a height z.
    auto wz = [&](float py) {
      return (house.projections[3][0][1] + BACK * house.projections[3][2][1] - py / house.image[1]) /
             -house.projections[3][3][1];
    };
    const float wz1 = wz(house.window_pixels[1]), wz0 = wz(house.window_pixels[3]);
    // A wooden frame 0.12 larger on every side, then the night pane over it.
    p.face({{wx0 - 0.12f, BACK, wz0 - 0.12f},
            {wx1 + 0.12f, BACK, wz0 - 0.12f},
            {wx1 + 0.12f, BACK, wz1 + 0.12f},
            {wx0 - 0.12f, BACK, wz1 + 0.12f}},
           WOOD);
    p.face({{wx0, BACK, wz0}, {wx1, BACK, wz0}, {wx1, BACK, wz1}, {wx0, BACK, wz1}}, NIGHT);
    // A pale disc with a night-coloured disc drawn over it, shifted 0.12 across and 0.65 in z,
    // leaves a crescent.
    p.ellipse({wx0 + 0.6f, BACK, wz1 - 1.15f}, {0.28f, 0, 0}, {0, 0, 0.28f}, {0.99f, 0.93f, 0.66f, 1}, false);
    p.ellipse({wx0 + 0.72f, BACK, wz1 - 0.5f}, {0.24f, 0, 0}, {0, 0, 0.24f}, NIGHT, false);
    for (int s = 0; s < 7; ++s) {
      // Seven stars at hashed positions kept 0.3 inside the pane's edges; seed 77 fixes where they
      // fall.
      const float sx = wx0 + 0.3f + (wx1 - wx0 - 0.6f) * unit(static_cast<std::uint32_t>(s), 1, 77);
      const float sz = wz0 + 0.3f + (wz1 - wz0 - 0.6f) * unit(static_cast<std::uint32_t>(s), 2, 77);
      p.ellipse({sx, BACK, sz}, {0.05f, 0, 0}, {0, 0, 0.05f}, {1.0f, 0.95f, 0.7f, 1}, false);
    }
    // Two wooden bars cross at the pane's centre.
    p.line({(wx0 + wx1) / 2.0f, BACK, wz0}, {(wx0 + wx1) / 2.0f, BACK, wz1}, 3.0f, WOOD);
    p.line({wx0, BACK, (wz0 + wz1) / 2.0f}, {wx1, BACK, (wz0 + wz1) / 2.0f}, 3.0f, WOOD);
    // The bed, its blanket and the sleeper under the nap point.
    const Vec3f nap = house.nap;
    // The bed runs from 1.9 before nap[0] to 0.75 past it, with the taller headboard at bx1 and
    // the sleeper's head just past nap[0].
    const float bx0 = nap[0] - 1.9f, bx1 = nap[0] + 0.75f;
    p.box({bx0, 0.05f, z0}, {bx1, 1.45f, z0 + 0.42f}, WOOD);
    p.box({bx1 - 0.12f, 0.05f, z0}, {bx1, 1.45f, z0 + 0.95f}, WOOD);
    p.box({nap[0] - 0.15f, 0.3f, z0 + 0.42f}, {bx1 - 0.14f, 1.3f, z0 + 0.6f}, CREAM);
    p.ellipse({nap[0] + 0.22f, 0.72f, z0 + 0.78f}, {0.24f, 0, 0}, {0, 0, 0.22f}, {0.98f, 0.82f, 0.68f, 1});
    p.ellipse({nap[0] + 0.26f, 0.7f, z0 + 0.9f}, {0.22f, 0, 0}, {0, 0, 0.12f}, {0.5f, 0.32f, 0.2f, 1}, false);
    p.line({nap[0] + 0.12f, 0.7f, z0 + 0.76f}, {nap[0] + 0.2f, 0.7f, z0 + 0.76f}, 1.2f, INK);
    // The blanket in the room's toy colour covers the bed from its foot to just past nap[0],
    // striped every 0.45 up to nap[0].
    p.box({bx0 + 0.05f, 0.0f, z0 + 0.42f}, {nap[0] + 0.05f, 1.5f, z0 + 0.66f}, toy);
    for (float x = bx0 + 0.35f; x < nap[0]; x += 0.45f) {
      p.line({x, 0.0f, z0 + 0.66f}, {x, 1.5f, z0 + 0.66f}, 1.2f, shade(toy, 1.25f));
    }
  } else {
    // A picture on the wall and a rug.
    p.face({{mid - 0.5f, BACK, z1 - 1.9f},
            {mid + 0.5f, BACK, z1 - 1.9f},
            {mid + 0.5f, BACK, z1 - 1.15f},
            {mid - 0.5f, BACK, z1 - 1.15f}},
           WOOD);
    p.face({{mid - 0.4f, BACK, z1 - 1.8f},
            {mid + 0.4f, BACK, z1 - 1.8f},
            {mid + 0.4f, BACK, z1 - 1.25f},
            {mid - 0.4f, BACK, z1 - 1.25f}},
           mixed(CREAM, toy, 0.35f), false);
    p.ellipse({mid, BACK, z1 - 1.55f}, {0.16f, 0, 0}, {0, 0, 0.16f}, toy, false);
    // The rug lies flat on the floor, its half-width 35% of the room's width but at most 1.0: a
    // room 2 wide gets 0.7.
    p.ellipse({mid, 0.0f, z0}, {std::min(1.0f, (x1 - x0) * 0.35f), 0, 0}, {0, 1.1f, 0}, mixed(toy, CREAM, 0.55f));
  }
  // The room's own toy: a block tower and a ball.
  const float tx = sleeper_room ? x0 + 0.6f : mid - 0.75f;
  // In the bedroom the tower stands 0.6 in from the left wall, clear of the bed; elsewhere 0.75
  // left of centre, with the ball 1.25 to its right.
  p.box({tx - 0.25f, -0.2f, z0}, {tx + 0.25f, 0.3f, z0 + 0.5f}, toy);
  p.box({tx - 0.18f, -0.1f, z0 + 0.5f}, {tx + 0.18f, 0.26f, z0 + 0.86f}, mixed(toy, CREAM, 0.5f));
  // With the ball's colour three entries on, the ball never matches the tower: index 7 gives entry
  // 0.
  p.ellipse({tx + 1.25f, -0.4f, z0 + 0.3f}, {0.3f, 0, 0}, {0, 0, 0.3f}, shade(TOY[(i + 3) % 10], 1.0f));
  // A lamp hanging from the ceiling.
  p.line({mid, 0.2f, z1}, {mid, 0.2f, z1 - 0.5f}, 1.2f, INK);
  // The lampshade hangs from 0.5 to 0.8 below the ceiling, widening downward.
  p.face({{mid - 0.3f, 0.2f, z1 - 0.8f},
          {mid + 0.3f, 0.2f, z1 - 0.8f},
          {mid + 0.12f, 0.2f, z1 - 0.5f},
          {mid - 0.12f, 0.2f, z1 - 0.5f}},
         {0.98f, 0.82f, 0.4f, 1});
}

// The stairwell of the two lower floors: flights along the toy's routes.
void paint_stairs(Painter& p, float z0, float z1, bool up_left) {
  // Draws a stairwell from floor height z0 to z1 back to front: wall, floor, a landing at mid
  // height, then two flights of eight steps on opposite sides, chosen by up_left.
  p.face({{-0.96f, BACK, z0}, {0.96f, BACK, z0}, {0.96f, BACK, z1}, {-0.96f, BACK, z1}}, {0.9f, 0.84f, 0.74f, 1});
  p.face({{-0.96f, FRONT, z0}, {0.96f, FRONT, z0}, {0.96f, BACK, z0}, {-0.96f, BACK, z0}}, FLOOR);
  // z1 + 0.62 is the top of the slab above, as laid in paint_house, so the flights reach the next
  // floor; for z0 0.77 and z1 3.57 the landing sits at 2.48.
  const float mid_z = z0 + (z1 + 0.62f - z0) / 2.0f;
  // The landing fills the back of the well, from y 0.73 to BACK.
  p.box({-0.96f, 0.73f, z0}, {0.96f, BACK, mid_z}, shade(WOOD, 1.05f));
  const float first = up_left ? -0.55f : 0.55f;
  // The first flight rises towards the back, the second towards the front.
  for (int k = 7; k >= 0; --k) {
    // Steps go from k 7 at the back to k 0 at the front, so nearer ones cover farther ones; each
    // is 0.225 deep, an eighth of 1.8, and a solid block one eighth higher than the last.
    const float y = -1.07f + 1.8f * static_cast<float>(k) / 8.0f;
    const float h = z0 + (mid_z - z0) * static_cast<float>(k + 1) / 8.0f;
    p.box({first - 0.42f, y, z0}, {first + 0.42f, y + 0.225f, h}, shade(WOOD, 1.0f + 0.02f * static_cast<float>(k)));
  }
  for (int k = 0; k < 8; ++k) {
    // The second flight starts at the landing's front edge and steps forward and up; each step is
    // a 0.2-thick tread ending at its height h rather than a solid block.
    const float y = 0.73f - 1.8f * static_cast<float>(k + 1) / 8.0f;
    const float h = mid_z + (z1 + 0.62f - mid_z) * static_cast<float>(k + 1) / 8.0f;
    p.box({-first - 0.42f, y, h - 0.2f}, {-first + 0.42f, y + 0.225f, h}, shade(WOOD, 0.95f));
  }
}

// Paints one view of the house in painter's order: grass, rooms, stairwells, top landing,
// partition walls, shell and slabs, posts, roof, gable and clock; the caller must already have
// clipped the canvas to the cell.
void paint_house(Canvas& canvas, const data::House& house, std::size_t view, P2 corner) {
  Painter p(canvas, house, view, corner);
  // The grass the house stands on.
  p.box({-8.6f, -2.6f, 0.0f}, {8.6f, 2.2f, 0.35f}, shade(GRASS, 0.92f));
  for (int k = 0; k < 14; ++k) {
    // Fourteen hashed tufts along the front strip of grass, each two short blades.
    const float x = -8.2f + 16.4f * unit(static_cast<std::uint32_t>(k), 3, 41);
    const float y = -2.5f + 0.5f * unit(static_cast<std::uint32_t>(k), 4, 41);
    p.line({x, y, 0.35f}, {x - 0.08f, y, 0.6f}, 1.4f, shade(GRASS, 0.7f));
    p.line({x + 0.1f, y, 0.35f}, {x + 0.2f, y, 0.55f}, 1.4f, shade(GRASS, 0.7f));
  }
  // The rooms and the stairwell, back to front.
  for (const data::Room& room : house.rooms) paint_room(p, room, room.level == 3, house);
  // One stairwell in each of the two lower storeys; the first starts its climb at negative x, the
  // second at positive x.
  paint_stairs(p, 0.77f, 3.57f, true);
  paint_stairs(p, 4.19f, 6.99f, false);
  // The landing of the top floor between rooms 8 and 9.
  p.face({{-1.28f, BACK, 7.61f}, {1.28f, BACK, 7.61f}, {1.28f, BACK, 10.41f}, {-1.28f, BACK, 10.41f}},
         {0.9f, 0.84f, 0.74f, 1});
  p.face({{-1.28f, FRONT, 7.61f}, {1.28f, FRONT, 7.61f}, {1.28f, BACK, 7.61f}, {-1.28f, BACK, 7.61f}}, FLOOR);
  // The walls between rooms (their sides are the rooms' side walls).
  for (const auto& post : house.posts) {
    // Each partition wall sits 0.02 inside its post's x span and reaches 0.5 below and 0.8 above
    // the post.
    const float z0 = post[0][2] - 0.5f, z1 = post[1][2] + 0.8f;
    p.box({post[0][0] + 0.02f, FRONT, z0}, {post[1][0] - 0.02f, BACK, z1}, shade(PLASTER, 0.92f));
  }
  // The shell: outer walls, floor slabs, and the posts in front.
  for (float side : {-1.0f, 1.0f}) {
    // Outer walls 0.33 thick, from 7.07 out to HOUSE_X on each side.
    const float xa = side < 0 ? -HOUSE_X : 7.07f, xb = side < 0 ? -7.07f : HOUSE_X;
    p.box({xa, SHELL_FRONT, 0.35f}, {xb, BACK, 10.8f}, PLASTER);
  }
  // The slab heights match the floors used by the stairs and landing; each slab covers only the
  // strip between SHELL_FRONT and FRONT.
  for (const auto& slab :
       std::array<std::array<float, 2>, 4>{{{0.35f, 0.77f}, {3.57f, 4.19f}, {6.99f, 7.61f}, {10.41f, 10.8f}}}) {
    p.box({-HOUSE_X, SHELL_FRONT, slab[0]}, {HOUSE_X, FRONT, slab[1]}, shade(PLASTER, 0.97f));
    p.line({-HOUSE_X + 0.2f, SHELL_FRONT, (slab[0] + slab[1]) / 2.0f},
           {HOUSE_X - 0.2f, SHELL_FRONT, (slab[0] + slab[1]) / 2.0f}, 1.0f, shade(WOOD, 0.9f));
  }
  // Posts come after the slabs so they stand in front of them.
  for (const auto& post : house.posts) p.box(post[0], post[1], WOOD);
  // The roof, its chimney, and the gable with the clock.
  const float eave = 10.8f, ridge = 13.9f;
  // Two roof planes meet at x 0 along the ridge, overhanging the walls by 0.5 at the sides and by
  // 0.2 at the front and 0.3 at the back.
  p.face({{-HOUSE_X - 0.5f, SHELL_FRONT - 0.2f, eave},
          {0.0f, SHELL_FRONT - 0.2f, ridge},
          {0.0f, BACK + 0.3f, ridge},
          {-HOUSE_X - 0.5f, BACK + 0.3f, eave}},
         shade(ROOF, 0.92f));
  p.face({{HOUSE_X + 0.5f, SHELL_FRONT - 0.2f, eave},
          {HOUSE_X + 0.5f, BACK + 0.3f, eave},
          {0.0f, BACK + 0.3f, ridge},
          {0.0f, SHELL_FRONT - 0.2f, ridge}},
         ROOF);
  p.box({3.6f, 0.1f, 11.2f}, {4.5f, 0.9f, 14.3f}, {0.72f, 0.42f, 0.32f, 1});
  // The gable triangle lies on the shell's front plane, its apex 0.25 below the ridge.
  p.face({{-HOUSE_X, SHELL_FRONT, eave}, {HOUSE_X, SHELL_FRONT, eave}, {0.0f, SHELL_FRONT, ridge - 0.25f}}, PLASTER);
  for (float x = -6.2f; x < 6.3f; x += 1.1f) {
    // Board lines end under the gable's slope: the top falls linearly from ridge - 0.25 at x 0 to
    // the eave at |x| = HOUSE_X, so at x -6.2 it is about 11.26; max keeps a line from running
    // downward.
    const float top = eave + (ridge - 0.25f - eave) * (1.0f - std::fabs(x) / HOUSE_X);
    p.line({x, SHELL_FRONT, eave + 0.05f}, {x, SHELL_FRONT, std::max(eave + 0.05f, top - 0.15f)}, 0.9f,
           shade(PLASTER, 0.8f));
  }
  // clock[0] is the centre; the offsets of clock[1] and clock[2] from it are the east and north
  // half-axes.
  const Vec3f c = house.clock[0];
  const Vec3f east = {house.clock[1][0] - c[0], house.clock[1][1] - c[1], house.clock[1][2] - c[2]};
  const Vec3f north = {house.clock[2][0] - c[0], house.clock[2][1] - c[1], house.clock[2][2] - c[2]};
  auto scaled3 = [](const Vec3f& v, float k) { return Vec3f{v[0] * k, v[1] * k, v[2] * k}; };
  // A wooden rim at 1.3 times the half-axes under a cream face at 1.08.
  p.ellipse(c, scaled3(east, 1.3f), scaled3(north, 1.3f), WOOD);
  p.ellipse(c, scaled3(east, 1.08f), scaled3(north, 1.08f), CREAM);
  for (int h = 0; h < 12; ++h) {
    // Ticks start along north at h 0 and turn toward east, since east takes the sine; every third
    // tick is longer and thicker.
    const float a = 2.0f * PI * static_cast<float>(h) / 12.0f;
    auto along = [&](float r) {
      return Vec3f{c[0] + (east[0] * std::sin(a) + north[0] * std::cos(a)) * r,
                   c[1] + (east[1] * std::sin(a) + north[1] * std::cos(a)) * r,
                   c[2] + (east[2] * std::sin(a) + north[2] * std::cos(a)) * r};
    };
    p.line(along(0.82f), along(h % 3 == 0 ? 0.98f : 0.95f), h % 3 == 0 ? 1.8f : 1.0f, INK);
  }
}

// --- The walking toy and the curtain -----------------------------------------------------

// A little wind-up bear carrying a lantern, in a frame rectangle (left, top,
// right, bottom) with its feet at (u, v) of the frame.
void paint_toy(Canvas& canvas, const data::RectF& r, const data::Vec2f& feet, std::size_t row, std::size_t step) {
  // All parts are cut to the frame; from here on, coordinates are canvas pixels.
  canvas.clip(static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3]));
  const float w = r[2] - r[0], h = r[3] - r[1];
  const float fx = r[0] + feet[0] * w, fy = r[1] + feet[1] * h;
  // Eight steps make one stride: step 2 has phase a quarter turn, swing 1 and bob near 0, so the
  // legs sit 7 px either way; step 0 is forced still.
  const float phase = 2.0f * PI * static_cast<float>(step) / 8.0f;
  const float swing = step == 0 ? 0.0f : std::sin(phase);
  const float bob = step == 0 ? 0.0f : std::fabs(std::cos(phase)) * 2.0f;
  const Rgba fur{0.78f, 0.54f, 0.32f, 1}, belly{0.95f, 0.82f, 0.62f, 1}, scarf{0.82f, 0.26f, 0.22f, 1};
  // One seed per frame from row and step, so frames wobble differently but alike on every run;
  // steps below 16 keep the rows' seeds apart.
  std::uint32_t seed = static_cast<std::uint32_t>(row * 16 + step) * 97u;
  // An ellipse of 24 points, wobbled by 0.4 px, filled, and inked unless ink is false.
  auto oval = [&](float cx, float cy, float rx, float ry, const Rgba& c, bool ink = true) {
    std::vector<P2> pts;
    for (int i = 0; i < 24; ++i) {
      const float a = 2.0f * PI * static_cast<float>(i) / 24.0f;
      pts.push_back({cx + rx * std::cos(a), cy + ry * std::sin(a)});
    }
    const std::vector<P2> wb = wobbled(pts, 0.4f, ++seed);
    canvas.fill(wb, c);
    if (ink) {
      for (std::size_t i = 0; i < wb.size(); ++i) canvas.stroke(wb[i], wb[(i + 1) % wb.size()], 1.3f, INK);
    }
  };
  // Body and head centres measured up from the feet, lifted by bob.
  const float body_y = fy - 40.0f - bob, head_y = fy - 80.0f - bob;
  // Row 0 is drawn in profile, row 1 from behind with no face or belly, and any other row from the
  // front.
  const bool side = row == 0, away = row == 1;
  // Legs swing opposite each other; the far parts are drawn first.
  const float leg = 7.0f * swing;
  // In profile the far leg and arm come first in a darker fur, so the near parts cover them.
  if (side) {
    oval(fx - leg, fy - 9.0f, 7.0f, 10.0f, shade(fur, 0.85f));
    oval(fx + 10.0f, body_y - 2.0f, 6.0f, 13.0f, shade(fur, 0.85f));  // far arm
    oval(fx + leg, fy - 9.0f, 7.0f, 10.0f, fur);
    oval(fx, body_y, 20.0f, 25.0f, fur);
    oval(fx + 6.0f, body_y + 4.0f, 11.0f, 15.0f, belly, false);
    oval(fx + 2.0f, head_y, 19.0f, 18.0f, fur);
    oval(fx - 6.0f, head_y - 16.0f, 6.0f, 6.0f, fur);
    oval(fx + 16.0f, head_y + 4.0f, 7.0f, 6.0f, belly);
    oval(fx + 21.0f, head_y + 1.0f, 2.2f, 2.2f, INK, false);
    oval(fx + 8.0f, head_y - 4.0f, 2.0f, 2.4f, INK, false);
    canvas.stroke({fx - 14.0f, head_y + 15.0f}, {fx + 16.0f, head_y + 17.0f}, 5.0f, scarf);
    // The lantern held out in front.
    const float lx = fx + 27.0f, ly = body_y + 2.0f - swing * 2.0f;
    // The near arm reaches out to the lantern, which swings 2 px against the stride.
    canvas.stroke({fx + 8.0f, body_y - 6.0f}, {lx, ly - 12.0f}, 6.0f, fur);
    canvas.stroke({lx, ly - 12.0f}, {lx, ly - 6.0f}, 1.2f, INK);
    oval(lx, ly + 2.0f, 7.0f, 9.0f, {1.0f, 0.86f, 0.42f, 1});
    oval(lx, ly + 2.0f, 3.5f, 5.0f, {1.0f, 0.97f, 0.8f, 1}, false);
  } else {
    // Seen from front or back, each foot lifts by 0.4 of the swing, on its own half of the stride.
    oval(fx - 9.0f, fy - 9.0f + (leg > 0 ? -leg * 0.4f : 0), 8.0f, 10.0f, fur);
    oval(fx + 9.0f, fy - 9.0f + (leg < 0 ? leg * 0.4f : 0), 8.0f, 10.0f, fur);
    oval(fx, body_y, 23.0f, 25.0f, fur);
    if (!away) oval(fx, body_y + 4.0f, 13.0f, 15.0f, belly, false);
    oval(fx - 22.0f, body_y - 4.0f + swing * 3.0f, 6.0f, 12.0f, fur);
    oval(fx, head_y, 21.0f, 18.0f, fur);
    oval(fx - 16.0f, head_y - 15.0f, 6.5f, 6.5f, fur);
    oval(fx + 16.0f, head_y - 15.0f, 6.5f, 6.5f, fur);
    canvas.stroke({fx - 17.0f, head_y + 15.0f}, {fx + 17.0f, head_y + 15.0f}, 5.0f, scarf);
    if (!away) {
      oval(fx, head_y + 5.0f, 8.0f, 6.0f, belly);
      oval(fx, head_y + 2.5f, 2.4f, 2.0f, INK, false);
      oval(fx - 8.0f, head_y - 4.0f, 2.0f, 2.4f, INK, false);
      oval(fx + 8.0f, head_y - 4.0f, 2.0f, 2.4f, INK, false);
    }
    // The lantern in the right paw, seen past the body when walking away.
    const float lx = fx + 25.0f, ly = body_y + 6.0f - swing * 2.0f;
    // The right arm is drawn after the head and scarf, with the opposite swing to the left arm, so
    // the lantern shows over the body.
    oval(fx + 22.0f, body_y - 4.0f - swing * 3.0f, 6.0f, 12.0f, fur);
    canvas.stroke({lx, ly - 12.0f}, {lx, ly - 6.0f}, 1.2f, INK);
    // From behind, the lantern glass is slightly see-through.
    oval(lx, ly + 2.0f, 7.0f, 9.0f, {1.0f, 0.86f, 0.42f, away ? 0.85f : 1.0f});
    oval(lx, ly + 2.0f, 3.5f, 5.0f, {1.0f, 0.97f, 0.8f, 1}, false);
  }
}

// Two drapes with soft folds under a pelmet, mostly opaque: the bedroom's
// curtain that breathes over the window.
void paint_curtain(Canvas& canvas, const data::RectF& r) {
  // All drapes, folds and the pelmet are in pixels, cut to the curtain's rectangle.
  canvas.clip(static_cast<int>(r[0]), static_cast<int>(r[1]), static_cast<int>(r[2]), static_cast<int>(r[3]));
  const float w = r[2] - r[0], h = r[3] - r[1];
  const Rgba cloth{0.86f, 0.42f, 0.4f, 0.96f};
  for (int side = 0; side < 2; ++side) {
    // The left drape spans to 48% of the width and the right from 52%; toward the bottom each
    // inner edge moves 6 px outward, widening the gap.
    const float x0 = side == 0 ? r[0] + 1.0f : r[0] + w * 0.52f;
    const float x1 = side == 0 ? r[0] + w * 0.48f : r[2] - 1.0f;
    canvas.fill({{x0, r[1] + 8.0f},
                 {x1, r[1] + 8.0f},
                 {x1 + (side == 0 ? -6.0f : 0.0f), r[3] - 1.0f},
                 {x0 + (side == 0 ? 0.0f : 6.0f), r[3] - 1.0f}},
                cloth);
    // Four fold lines per drape at fifths of its width, leaning 1.5 px outward.
    for (int k = 1; k < 5; ++k) {
      const float x = x0 + (x1 - x0) * static_cast<float>(k) / 5.0f;
      canvas.stroke({x, r[1] + 10.0f}, {x + (side == 0 ? -1.5f : 1.5f), r[3] - 3.0f}, 2.0f, shade(cloth, 0.8f));
    }
  }
  // The 11 px pelmet is drawn last, so it covers the drapes' tops, which start 8 px down.
  canvas.fill({{r[0], r[1]}, {r[2], r[1]}, {r[2], r[1] + 11.0f}, {r[0], r[1] + 11.0f}}, {0.7f, 0.3f, 0.3f, 1});
  canvas.stroke({r[0] + 1.0f, r[1] + 11.0f}, {r[2] - 1.0f, r[1] + 11.0f}, 1.4f, INK);
  (void)h;
}

// Callback for stb's PNG writer: each chunk is appended to the vector passed as context.
void append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  auto* p = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

}  // namespace

// Views fill a grid of cells row by row, each clipped to its cell; with an atlas 2048 wide and
// cells 512 wide, view 5 lands in column 1 of row 1. The toy frames and curtain come after and set
// their own clips.
std::vector<std::uint8_t> house_atlas_rgba(const data::House& house) {
  Canvas canvas(static_cast<int>(house.atlas[0]), static_cast<int>(house.atlas[1]));
  const int columns = static_cast<int>(house.atlas[0] / house.cell[0]);
  for (std::size_t v = 0; v < data::HOUSE_VIEWS; ++v) {
    const int cx = static_cast<int>(v) % columns, cy = static_cast<int>(v) / columns;
    const P2 corner{static_cast<float>(cx) * house.cell[0], static_cast<float>(cy) * house.cell[1]};
    canvas.clip(static_cast<int>(corner[0]), static_cast<int>(corner[1]), static_cast<int>(corner[0] + house.cell[0]),
                static_cast<int>(corner[1] + house.cell[1]));
    paint_house(canvas, house, v, corner);
  }
  // carry holds one row of frame rectangles per direction the toy walks, and feet one foot point
  // per row.
  for (std::size_t row = 0; row < house.carry.size(); ++row) {
    for (std::size_t step = 0; step < house.carry[row].size(); ++step) {
      paint_toy(canvas, house.carry[row][step], house.feet[row], row, step);
    }
  }
  paint_curtain(canvas, house.curtain);
  return canvas.rgba();
}

std::vector<std::uint8_t> house_atlas_png(const data::House& house) {
  const std::vector<std::uint8_t> rgba = house_atlas_rgba(house);
  const int w = static_cast<int>(house.atlas[0]), h = static_cast<int>(house.atlas[1]);
  std::vector<std::uint8_t> out;
  // Rows are tightly packed 8-bit RGBA, w * 4 bytes each.
  stbi_write_png_to_func(append, &out, w, h, 4, rgba.data(), w * 4);
  return out;
}

std::vector<std::uint8_t> house_atlas_chain(const data::House& house) {
  // The same painted pixels as the PNG, built into a mip chain with MATERIAL_SIZE_CAP and written
  // as blocks in HOUSE_ATLAS_FORMAT.
  const render::Picture atlas{static_cast<std::uint32_t>(house.atlas[0]), static_cast<std::uint32_t>(house.atlas[1]),
                              house_atlas_rgba(house)};
  return render::write_block_chain(render::mip_chain_of(atlas, render::MATERIAL_SIZE_CAP, HOUSE_ATLAS_FORMAT),
                                   HOUSE_ATLAS_FORMAT);
}

}  // namespace pel::housegen
