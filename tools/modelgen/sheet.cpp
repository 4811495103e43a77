// A contact sheet: every model drawn small by a CPU rasteriser into one PNG,
// so that a person can see at a glance whether the models read right.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>
#include <stb_easy_font.h>

#include "shapes.hpp"

namespace modelgen {
namespace {

// Set by render_sheet before any drawing; draw_model reads CELL for its fit and clipping.
int CELL = 200;
// Height in pixels of the strip under each cell that holds the name.
constexpr int LABEL = 16;
int COLUMNS = 10;

struct Image {
  int w, h;
  std::vector<unsigned char> rgb;
  std::vector<float> depth;
  // Writes outside the image are dropped. Colours are clamped to [0, 1] and rounded, so 0.5
  // becomes 128.
  void put(int x, int y, Vec3f c) {
    if (x < 0 || y < 0 || x >= w || y >= h) return;
    auto i = static_cast<std::size_t>(y * w + x) * 3;
    for (int k = 0; k < 3; ++k) rgb[i + k] = static_cast<unsigned char>(std::clamp(c[k], 0.0f, 1.0f) * 255.0f + 0.5f);
  }
};

Vec3f sub(Vec3f a, Vec3f b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f cross(Vec3f a, Vec3f b) { return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]}; }
float dot(Vec3f a, Vec3f b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f norm(Vec3f a) {
  float l = std::sqrt(dot(a, a));
  // A zero vector comes back unchanged, not as NaN.
  return l > 0 ? Vec3f{a[0] / l, a[1] / l, a[2] / l} : a;
}

// Orthographic projection onto the right, up and eye basis, fitted to the cell from the projected
// bounds of every triangle, then filled with barycentric tests against a depth buffer in which a
// larger z, nearer the eye, wins.
void draw_model(Image& img, const Model& m, int cx, int cy) {
  // Seen from the front right and above; model forward is +Y.
  const Vec3f eye = norm({0.75f, 1.0f, 0.8f});
  // right is horizontal because it is perpendicular to world Z; up = eye × right completes the
  // right-handed basis.
  const Vec3f right = norm(cross({0, 0, 1}, eye));
  const Vec3f up = cross(eye, right);
  const Vec3f light = norm({0.3f, 0.6f, 1.0f});
  struct Tri {
    Vec3f p[3];
    Vec3f colour;
  };
  std::vector<Tri> tris;
  float lo_x = 1e9f, hi_x = -1e9f, lo_y = 1e9f, hi_y = -1e9f;
  for (const auto& part : m.parts) {
    for (std::size_t i = 0; i + 2 < part.indices.size(); i += 3) {
      Tri t{};
      Vec3f c{0, 0, 0};
      bool ok = true;
      for (int k = 0; k < 3; ++k) {
        auto idx = part.indices[i + k];
        // A triangle with an out-of-range index is skipped.
        if (idx >= part.vertices.size()) {
          ok = false;
          break;
        }
        const auto& v = part.vertices[idx];
        Vec3f w = pel::data::transform_point(part.matrix, v.pos);
        t.p[k] = {dot(w, right), dot(w, up), dot(w, eye)};
        // The average of the three vertex colours, each tinted by the part's colour.
        for (int j = 0; j < 3; ++j) c[j] += v.color[j] * part.color[j] / 3.0f;
        lo_x = std::min(lo_x, t.p[k][0]);
        hi_x = std::max(hi_x, t.p[k][0]);
        lo_y = std::min(lo_y, t.p[k][1]);
        hi_y = std::max(hi_y, t.p[k][1]);
      }
      if (!ok) continue;
      // Shade by the world normal, whichever side faces the viewer.
      Vec3f n = norm(cross(sub(t.p[1], t.p[0]), sub(t.p[2], t.p[0])));
      // The view-space normal is flipped toward the viewer, so both windings are lit alike.
      if (n[2] < 0) n = {-n[0], -n[1], -n[2]};
      // Recombining the basis vectors takes the normal back to world space, where the light is
      // given.
      Vec3f wn = {n[0] * right[0] + n[1] * up[0] + n[2] * eye[0], n[0] * right[1] + n[1] * up[1] + n[2] * eye[1],
                  n[0] * right[2] + n[1] * up[2] + n[2] * eye[2]};
      // 0.45 ambient plus up to 0.55 diffuse: a face turned to the light gets 1.0, one turned away
      // gets 0.45.
      float shade = 0.45f + 0.55f * std::max(0.0f, dot(wn, light));
      t.colour = {c[0] * shade, c[1] * shade, c[2] * shade};
      tris.push_back(t);
    }
  }
  if (tris.empty()) return;
  float span = std::max(hi_x - lo_x, hi_y - lo_y);
  // Leaves an 8-pixel margin on each side; with CELL = 200 and a span of 2 units, the scale is 92
  // pixels per unit. The 1e-6 floor avoids dividing by zero for a model that projects to a point.
  float scale = static_cast<float>(CELL - 16) / std::max(span, 1e-6f);
  float mid_x = (lo_x + hi_x) / 2, mid_y = (lo_y + hi_y) / 2;
  for (const auto& t : tris) {
    float sx[3], sy[3], sz[3];
    for (int k = 0; k < 3; ++k) {
      sx[k] = static_cast<float>(cx) + static_cast<float>(CELL) / 2.0f + (t.p[k][0] - mid_x) * scale;
      // The sign is reversed because screen y grows downward while up grows upward.
      sy[k] = static_cast<float>(cy) + static_cast<float>(CELL) / 2.0f - (t.p[k][1] - mid_y) * scale;
      sz[k] = t.p[k][2];
    }
    // The pixel box is clamped to this cell, so a triangle never spills into a neighbour.
    int x0 = std::max(cx, static_cast<int>(std::floor(std::min({sx[0], sx[1], sx[2]}))));
    int x1 = std::min(cx + CELL - 1, static_cast<int>(std::ceil(std::max({sx[0], sx[1], sx[2]}))));
    int y0 = std::max(cy, static_cast<int>(std::floor(std::min({sy[0], sy[1], sy[2]}))));
    int y1 = std::min(cy + CELL - 1, static_cast<int>(std::ceil(std::max({sy[0], sy[1], sy[2]}))));
    // Twice the signed screen area; dividing the weights by it gives the same inside test for
    // either winding.
    float area = (sx[1] - sx[0]) * (sy[2] - sy[0]) - (sx[2] - sx[0]) * (sy[1] - sy[0]);
    if (std::fabs(area) < 1e-9f) continue;
    for (int y = y0; y <= y1; ++y) {
      for (int x = x0; x <= x1; ++x) {
        float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
        float w0 = ((sx[1] - px) * (sy[2] - py) - (sx[2] - px) * (sy[1] - py)) / area;
        float w1 = ((sx[2] - px) * (sy[0] - py) - (sx[0] - px) * (sy[2] - py)) / area;
        float w2 = 1 - w0 - w1;
        if (w0 < 0 || w1 < 0 || w2 < 0) continue;
        float z = w0 * sz[0] + w1 * sz[1] + w2 * sz[2];
        auto i = static_cast<std::size_t>(y * img.w + x);
        // The depth buffer starts at -infinity, so the first triangle at a pixel always lands.
        if (z <= img.depth[i]) continue;
        img.depth[i] = z;
        img.put(x, y, t.colour);
      }
    }
  }
}

// stb_easy_font_print fills the buffer with quads of four 16-byte vertices, that is 16 floats per
// quad. Each quad is filled as the axis-aligned box from its corner 0 to its corner 2, offset to
// (x, y).
void draw_label(Image& img, const std::string& text, int x, int y) {
  static char buffer[60000];
  int quads = stb_easy_font_print(0, 0, const_cast<char*>(text.c_str()), nullptr, buffer, sizeof buffer);
  auto* v = reinterpret_cast<float*>(buffer);
  for (int q = 0; q < quads; ++q) {
    float* c = v + q * 16;  // 4 vertices of x, y, z and a colour word
    int qx0 = static_cast<int>(c[0]), qy0 = static_cast<int>(c[1]);
    int qx1 = static_cast<int>(c[8]), qy1 = static_cast<int>(c[9]);
    for (int yy = qy0; yy < qy1; ++yy)
      for (int xx = qx0; xx < qx1; ++xx) img.put(x + xx, y + yy, {0.1f, 0.1f, 0.12f});
  }
}

}  // namespace

void render_sheet(const std::vector<std::pair<std::string, const Model*>>& models, const std::string& path, int cell) {
  CELL = cell;
  // Keep the sheet about 2000 pixels wide.
  COLUMNS = std::max(1, 2000 / cell);
  // Rows round up: 25 models in 10 columns need 3 rows.
  int rows = static_cast<int>((models.size() + COLUMNS - 1) / COLUMNS);
  // Each row is a cell plus its label strip; with cell 200 the sheet is 2000 wide and 216 per row
  // high.
  Image img{COLUMNS * CELL, rows * (CELL + LABEL), {}, {}};
  img.rgb.assign(static_cast<std::size_t>(img.w * img.h) * 3, 0);
  img.depth.assign(static_cast<std::size_t>(img.w * img.h), -std::numeric_limits<float>::infinity());
  for (int y = 0; y < img.h; ++y)
    for (int x = 0; x < img.w; ++x) {
      // Cells alternate between two greys like a checkerboard.
      bool alt = ((x / CELL) + (y / (CELL + LABEL))) % 2;
      img.put(x, y, alt ? Vec3f{0.86f, 0.88f, 0.9f} : Vec3f{0.93f, 0.94f, 0.95f});
    }
  for (std::size_t i = 0; i < models.size(); ++i) {
    int cx = static_cast<int>(i % COLUMNS) * CELL;
    int cy = static_cast<int>(i / COLUMNS) * (CELL + LABEL);
    draw_model(img, *models[i].second, cx, cy);
    draw_label(img, models[i].first, cx + 4, cy + CELL + 3);
  }
  // A failed write is only reported on stderr; the function returns normally.
  if (!stbi_write_png(path.c_str(), img.w, img.h, 3, img.rgb.data(), img.w * 3))
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
}

}  // namespace modelgen
