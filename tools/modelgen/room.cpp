// The rooms around the table (the skirmish room and the campaign room, each
// with its far view), the ten campaign field overlays and the wall clock's
// hands. Everything is in room metres: the floor at z = 0 below the table
// centre, the table top at the layout's surface height.
//
// Roughness above 1 is a material code of the mesh shader: 1.1-1.35 a fabric
// ribbon (1.3 with the diamond thread), 1.35-1.5 rug textile, 1.5-3.0
// floorboards, 2.7-2.9 window glass, above 3 the carpet picture.
#include <cmath>
#include <string>

#include "data/room_layout.hpp"
#include "shapes.hpp"
#include "sim/arena.hpp"
#include "sim/geometry/campaign_fields.hpp"

namespace modelgen {
namespace {
using pel::data::IDENTITY;

constexpr float RIBBON = 1.2f;
constexpr float RIBBON_THREAD = 1.3f;
constexpr float RUG_TEXTILE = 1.42f;
constexpr float FLOORBOARDS = 2.0f;
constexpr float GLASS = 2.8f;
constexpr float CARPET = 3.5f;

const Vec3f WOOD = rgb(196, 148, 92);
const Vec3f DARKER_WOOD = rgb(150, 106, 62);
const Vec3f WHITE = rgb(244, 242, 236);
const Vec3f DARK = rgb(40, 42, 50);

// Gives every vertex from `first` on the material code `r`.
void material(MeshBuilder& m, std::size_t first, float r) {
  for (std::size_t i = first; i < m.vertices.size(); ++i) m.vertices[i].roughness = r;
}

// An upward quad between two corners at height z.
void flat(MeshBuilder& m, float x0, float y0, float x1, float y1, float z, Vec3f c) {
  m.add_quad({x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}, c);
}

struct Style {
  Vec3f wall, wainscot, rug_border, sofa, chairs[2];
  bool campaign = false;
};

struct Room {
  const pel::data::Layout& layout = pel::data::room_layout();
  Detail d;
  Style s;
  float top() const { return layout.surface_in_metres; }
  float hw() const { return layout.room_half_width; }
  float hl() const { return layout.room_half_length; }
};

// Table units to room metres, a little above the table top.
std::vector<std::array<double, 2>> to_metres(const std::vector<pel::sim::Vec2>& road, double mpu, std::size_t step) {
  std::vector<std::array<double, 2>> out;
  for (std::size_t i = 0; i < road.size(); i += step) out.push_back({road[i][0] * mpu, road[i][1] * mpu});
  if ((road.size() - 1) % step != 0) out.push_back({road.back()[0] * mpu, road.back()[1] * mpu});
  return out;
}

// The road as a fabric ribbon with a threaded middle band and stitched dashes.
void road_ribbon(MeshBuilder& m, const std::vector<pel::sim::Vec2>& road, const Room& r, Vec3f edge, Vec3f band) {
  double mpu = r.layout.metres_per_unit;
  auto pts = to_metres(road, mpu, r.d.lod ? 2 : 1);
  // The upper band before the wider edge below it, so the edge's hidden
  // middle fails the depth test before it is shaded.
  std::size_t first = m.vertices.size();
  m.add_ribbon(pts, 1.12 * mpu, r.top() + 0.0016f, band);
  material(m, first, RIBBON_THREAD);
  first = m.vertices.size();
  m.add_ribbon(pts, 1.26 * mpu, r.top() + 0.0012f, edge);
  material(m, first, RIBBON);
  if (r.d.lod) return;
  // A stitch every 0.62 units of road, 0.32 long.
  double along = 0, next = 0.31;
  for (std::size_t i = 0; i + 1 < road.size(); ++i) {
    double dx = road[i + 1][0] - road[i][0], dy = road[i + 1][1] - road[i][1];
    double len = std::sqrt(dx * dx + dy * dy);
    while (len > 0 && next <= along + len) {
      double t = (next - along) / len;
      float cx = static_cast<float>((road[i][0] + dx * t) * mpu), cy = static_cast<float>((road[i][1] + dy * t) * mpu);
      float ux = static_cast<float>(dx / len), uy = static_cast<float>(dy / len);
      float hl = static_cast<float>(0.16 * mpu), hw = static_cast<float>(0.012 * mpu);
      float z = r.top() + 0.0019f;
      m.add_quad({cx - ux * hl + uy * hw, cy - uy * hl - ux * hw, z}, {cx + ux * hl + uy * hw, cy + uy * hl - ux * hw, z},
                 {cx + ux * hl - uy * hw, cy + uy * hl + ux * hw, z}, {cx - ux * hl - uy * hw, cy - uy * hl + ux * hw, z},
                 WHITE);
      next += 0.62;
    }
    along += len;
  }
}

void table(MeshBuilder& m, const Room& r, bool rings) {
  float w = r.layout.table_size_metres[0], l = r.layout.table_size_metres[1], top = r.top();
  // Rings, planks, then the slab under them: upper layers first.
  if (rings && !r.d.lod) {
    double mpu = r.layout.metres_per_unit;
    for (float radius : {4.3f, 4.05f, 2.75f, 2.5f, 2.3f}) {
      float rm = radius * static_cast<float>(mpu);
      ring(m, {0, 0, top + 0.0004f}, rm - 0.0012f, rm + 0.0012f, 40, rgb(166, 120, 72));
    }
  }
  // Planks along the table, each a shade of its own.
  const int planks = 8;
  const Vec3f shades[5] = {rgb(204, 156, 98), rgb(190, 142, 88), rgb(212, 166, 108), rgb(184, 138, 84), rgb(198, 150, 96)};
  for (int i = 0; i < planks; ++i) {
    float pw = w / planks;
    float x = -w / 2 + (static_cast<float>(i) + 0.5f) * pw;
    box(m, {x, 0, top - 0.002f}, {pw - 0.003f, l - 0.004f, 0.004f}, shades[(7 * i + 3) % 5]);
  }
  box(m, {0, 0, top - 0.022f}, {w, l, 0.04f}, DARKER_WOOD);
  // Apron and legs.
  float leg = 0.07f, h = top - 0.04f;
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f})
      box(m, {sx * (w / 2 - 0.06f), sy * (l / 2 - 0.06f), h / 2}, {leg, leg, h}, DARKER_WOOD);
  box(m, {0, l / 2 - 0.05f, top - 0.09f}, {w - 0.1f, 0.025f, 0.1f}, DARKER_WOOD);
  box(m, {0, -l / 2 + 0.05f, top - 0.09f}, {w - 0.1f, 0.025f, 0.1f}, DARKER_WOOD);
  box(m, {w / 2 - 0.05f, 0, top - 0.09f}, {0.025f, l - 0.1f, 0.1f}, DARKER_WOOD);
  box(m, {-w / 2 + 0.05f, 0, top - 0.09f}, {0.025f, l - 0.1f, 0.1f}, DARKER_WOOD);
}

// Upper layers first: the floor and the carpet picture, the dearest surfaces
// to shade, come last so that what stands on them hides them from shading.
void floor_and_rug(MeshBuilder& m, const Room& r) {
  // Skirting boards.
  float h = 0.08f;
  box(m, {0, r.hl() - 0.01f, h / 2}, {2 * r.hw(), 0.02f, h}, WHITE);
  box(m, {0, -r.hl() + 0.01f, h / 2}, {2 * r.hw(), 0.02f, h}, WHITE);
  box(m, {r.hw() - 0.01f, 0, h / 2}, {0.02f, 2 * r.hl(), h}, WHITE);
  box(m, {-r.hw() + 0.01f, 0, h / 2}, {0.02f, 2 * r.hl(), h}, WHITE);
  // The carpet picture under the table, with a woven border.
  float rw = r.layout.rug_size_metres[0] / 2, rl = r.layout.rug_size_metres[1] / 2, cy = r.layout.rug_center_y_metres;
  std::size_t first = m.vertices.size();
  float b = 0.05f, z = 0.0045f;
  flat(m, -rw - b, cy - rl - b, rw + b, cy - rl, z, r.s.rug_border);
  flat(m, -rw - b, cy + rl, rw + b, cy + rl + b, z, r.s.rug_border);
  flat(m, -rw - b, cy - rl, -rw, cy + rl, z, r.s.rug_border);
  flat(m, rw, cy - rl, rw + b, cy + rl, z, r.s.rug_border);
  material(m, first, RUG_TEXTILE);
  first = m.vertices.size();
  flat(m, -rw, cy - rl, rw, cy + rl, 0.004f, WHITE);
  material(m, first, CARPET);
  first = m.vertices.size();
  flat(m, -r.hw(), -r.hl(), r.hw(), r.hl(), 0, rgb(120, 74, 41));
  material(m, first, FLOORBOARDS);
}

// The sofa by the -x wall with the cat's round cushion.
void sofa(MeshBuilder& m, const Room& r) {
  float x0 = -r.hw(), x1 = -1.26f, y0 = -0.98f, y1 = 0.16f;
  float cx = (x0 + x1) / 2, cy = (y0 + y1) / 2;
  box(m, {cx, cy, 0.2f}, {x1 - x0, y1 - y0, 0.3f}, r.s.sofa);
  box(m, {cx + 0.04f, cy, 0.41f}, {x1 - x0 - 0.1f, y1 - y0 - 0.2f, 0.12f}, mix(r.s.sofa, WHITE, 0.2f));
  box(m, {x0 + 0.1f, cy, 0.6f}, {0.18f, y1 - y0, 0.5f}, r.s.sofa);
  for (float y : {y0 + 0.06f, y1 - 0.06f}) box(m, {cx, y, 0.45f}, {x1 - x0, 0.12f, 0.3f}, mix(r.s.sofa, DARK, 0.15f));
  const auto& cat = r.layout.cat_position_metres;
  cyl(m, {cat[0], cat[1], 0.468f}, 0.24f, 0.02f, r.d.seg(24), rgb(236, 214, 170));
  if (!r.d.lod) torus(m, {cat[0], cat[1], 0.478f}, 0.22f, 0.025f, 24, 8, rgb(220, 190, 140));
  for (float x : {x0 + 0.1f, x1 - 0.06f})
    for (float y : {y0 + 0.06f, y1 - 0.06f}) box(m, {x, y, 0.025f}, {0.05f, 0.05f, 0.05f}, DARKER_WOOD);
}

void toy_chest(MeshBuilder& m, const Room& r) {
  float x = r.hw() - 0.25f, y = 0.95f;
  box(m, {x, y, 0.22f}, {0.42f, 0.7f, 0.44f}, r.s.campaign ? rgb(120, 170, 210) : rgb(230, 120, 80));
  box(m, {x, y, 0.455f}, {0.46f, 0.74f, 0.03f}, r.s.campaign ? rgb(90, 140, 190) : rgb(210, 96, 60));
  if (!r.d.lod) {
    box(m, {x - 0.212f, y, 0.3f}, {0.01f, 0.3f, 0.12f}, rgb(250, 220, 90));
    ball(m, {x - 0.05f, y - 0.2f, 0.52f}, 0.06f, 8, 10, rgb(90, 180, 110));
  }
}

// The clock on the +y wall; its hands are a model of their own, turning
// about the axle at (0.12, 2.05, 1.79).
void clock_face(MeshBuilder& m, const Room& r) {
  Mat4 face = T(0.12f, r.hl(), 1.79f) * Rx(PI / 2);  // +z of the shapes towards -y
  cyl(m, {0, 0, 0.0f}, 0.22f, 0.11f, r.d.seg(32), rgb(70, 110, 160), face);
  cyl(m, {0, 0, 0.11f}, 0.195f, 0.012f, r.d.seg(32), WHITE, face);
  for (int i = 0; i < 12; ++i) {
    float a = static_cast<float>(i) * PI / 6;
    float len = i % 3 == 0 ? 0.035f : 0.02f;
    box(m, {0, 0.17f - len / 2, 0.125f}, {0.01f, len, 0.004f}, DARK, face * Rz(a));
  }
}

void window(MeshBuilder& m, const Room& r) {
  float x = r.hw() - 0.005f, y0 = -0.45f, y1 = 0.65f, z0 = 0.98f, z1 = 1.98f;
  std::size_t first = m.vertices.size();
  // Facing into the room (-x).
  m.add_quad({x, y1, z0}, {x, y0, z0}, {x, y0, z1}, {x, y1, z1}, rgb(200, 225, 250));
  material(m, first, GLASS);
  float f = 0.05f;
  box(m, {x - 0.02f, (y0 + y1) / 2, z0 - f / 2}, {0.08f, y1 - y0 + 2 * f, f}, WHITE);
  box(m, {x - 0.02f, (y0 + y1) / 2, z1 + f / 2}, {0.08f, y1 - y0 + 2 * f, f}, WHITE);
  box(m, {x - 0.02f, y0 - f / 2, (z0 + z1) / 2}, {0.08f, f, z1 - z0}, WHITE);
  box(m, {x - 0.02f, y1 + f / 2, (z0 + z1) / 2}, {0.08f, f, z1 - z0}, WHITE);
  box(m, {x - 0.02f, (y0 + y1) / 2, (z0 + z1) / 2}, {0.06f, 0.03f, z1 - z0}, WHITE);
  box(m, {x - 0.02f, (y0 + y1) / 2, (z0 + z1) / 2}, {0.06f, y1 - y0, 0.03f}, WHITE);
  box(m, {x - 0.07f, (y0 + y1) / 2, z0 - 0.06f}, {0.16f, y1 - y0 + 0.2f, 0.03f}, WHITE);
  // Curtains gathered at both sides.
  Vec3f curtain = r.s.campaign ? rgb(240, 200, 90) : rgb(120, 170, 220);
  for (float y : {y0 - 0.18f, y1 + 0.18f}) {
    box(m, {x - 0.1f, y, (z0 + z1) / 2 + 0.1f}, {0.06f, 0.24f, z1 - z0 + 0.3f}, curtain);
    if (!r.d.lod)
      for (int k = -1; k <= 1; ++k) box(m, {x - 0.135f, y + 0.07f * static_cast<float>(k), (z0 + z1) / 2 + 0.1f}, {0.01f, 0.02f, z1 - z0 + 0.3f}, mix(curtain, DARK, 0.2f));
  }
  box(m, {x - 0.12f, (y0 + y1) / 2, z1 + 0.22f}, {0.03f, y1 - y0 + 0.8f, 0.03f}, DARKER_WOOD);
}

void wardrobe(MeshBuilder& m, const Room& r) {
  float w = 0.8f, dpt = 0.55f, h = 2.0f;
  float x = r.hw() - dpt / 2, y = r.hl() - w / 2 - 0.05f;
  box(m, {x, y, h / 2}, {dpt, w, h}, rgb(236, 226, 206));
  box(m, {x - dpt / 2 - 0.005f, y, h / 2 + 0.05f}, {0.01f, 0.004f, h - 0.2f}, rgb(180, 170, 150));
  box(m, {x, y, h + 0.02f}, {dpt + 0.04f, w + 0.04f, 0.04f}, rgb(210, 196, 170));
  for (float k : {-0.06f, 0.06f}) box(m, {x - dpt / 2 - 0.02f, y + k, 1.05f}, {0.03f, 0.02f, 0.12f}, DARKER_WOOD);
  if (!r.d.lod) {
    // Boxes kept on top.
    box(m, {x, y - 0.15f, h + 0.14f}, {0.4f, 0.3f, 0.2f}, rgb(200, 160, 110));
    box(m, {x, y + 0.18f, h + 0.1f}, {0.3f, 0.25f, 0.12f}, rgb(120, 170, 210));
  }
}

void bookshelf(MeshBuilder& m, const Room& r) {
  float w = 0.9f, dpt = 0.3f, h = 1.6f;
  float x = -1.0f, y = r.hl() - dpt / 2;
  box(m, {x - w / 2 + 0.01f, y, h / 2}, {0.02f, dpt, h}, WOOD);
  box(m, {x + w / 2 - 0.01f, y, h / 2}, {0.02f, dpt, h}, WOOD);
  box(m, {x, y + dpt / 2 - 0.01f, h / 2}, {w, 0.02f, h}, DARKER_WOOD);
  const Vec3f covers[6] = {rgb(220, 70, 60), rgb(60, 120, 200), rgb(240, 190, 60), rgb(80, 170, 100),
                           rgb(170, 90, 180), rgb(240, 140, 60)};
  for (int shelf = 0; shelf < 5; ++shelf) {
    float z = 0.02f + static_cast<float>(shelf) * 0.39f;
    box(m, {x, y, z}, {w, dpt, 0.025f}, WOOD);
    if (shelf == 4 || r.d.lod) {
      if (shelf < 4) box(m, {x, y + 0.02f, z + 0.13f}, {w - 0.1f, 0.2f, 0.24f}, covers[shelf % 6]);
      continue;
    }
    float bx = x - w / 2 + 0.04f;
    int k = shelf * 5;
    while (bx < x + w / 2 - 0.08f) {
      float bw = 0.025f + 0.015f * static_cast<float>((k * 7) % 3);
      float bh = 0.2f + 0.04f * static_cast<float>((k * 5) % 4);
      box(m, {bx + bw / 2, y + 0.02f, z + 0.0125f + bh / 2}, {bw, 0.2f, bh}, covers[k % 6]);
      bx += bw + 0.004f;
      ++k;
    }
  }
}

// The campaign room's bed in the +x/+y corner instead of the wardrobe.
void bed(MeshBuilder& m, const Room& r) {
  float w = 0.95f, l = 0.88f;
  float x = r.hw() - w / 2, y = r.hl() - l / 2;
  box(m, {x, y, 0.2f}, {w, l, 0.3f}, rgb(170, 120, 80));
  box(m, {x, y, 0.4f}, {w - 0.06f, l - 0.06f, 0.12f}, rgb(240, 240, 250));
  box(m, {x, y - 0.1f, 0.47f}, {w - 0.04f, l - 0.3f, 0.04f}, rgb(90, 150, 220));
  box(m, {x, r.hl() - 0.04f, 0.55f}, {w, 0.06f, 0.8f}, rgb(150, 100, 66));
  if (!r.d.lod) blob(m, {x, r.hl() - 0.24f, 0.5f}, {0.3f, 0.12f, 0.07f}, 6, 12, WHITE);
}

// Pictures pinned on the campaign room's back wall instead of the bookshelf.
void pinboard(MeshBuilder& m, const Room& r) {
  float x = -1.0f, y = r.hl() - 0.02f;
  box(m, {x, y, 1.35f}, {1.0f, 0.03f, 0.7f}, rgb(200, 160, 110));
  const Vec3f paper[4] = {rgb(250, 250, 240), rgb(250, 230, 150), rgb(190, 230, 250), rgb(250, 200, 210)};
  for (int i = 0; i < 4; ++i) {
    float px = x - 0.33f + 0.22f * static_cast<float>(i), pz = 1.35f + (i % 2 ? 0.1f : -0.08f);
    box(m, {px, y - 0.018f, pz}, {0.18f, 0.004f, 0.24f}, paper[i]);
    if (!r.d.lod) box(m, {px, y - 0.022f, pz + 0.1f}, {0.02f, 0.004f, 0.02f}, rgb(220, 60, 60));
  }
  // A low cabinet below it.
  box(m, {x, r.hl() - 0.2f, 0.3f}, {0.9f, 0.4f, 0.6f}, rgb(236, 226, 206));
}

void walls(MeshBuilder& m, const Room& r) {
  float t = 0.08f, h = r.layout.wall_height, hw = r.hw(), hl = r.hl();
  float wains = 0.9f;
  // Lower panelling and wallpaper above it, each wall a box so both faces exist.
  box(m, {0, hl + t / 2, wains / 2}, {2 * hw + 2 * t, t, wains}, r.s.wainscot);
  box(m, {0, -hl - t / 2, wains / 2}, {2 * hw + 2 * t, t, wains}, r.s.wainscot);
  box(m, {hw + t / 2, 0, wains / 2}, {t, 2 * hl, wains}, r.s.wainscot);
  box(m, {-hw - t / 2, 0, wains / 2}, {t, 2 * hl, wains}, r.s.wainscot);
  float up = h - wains, zc = wains + up / 2;
  box(m, {0, hl + t / 2, zc}, {2 * hw + 2 * t, t, up}, r.s.wall);
  box(m, {0, -hl - t / 2, zc}, {2 * hw + 2 * t, t, up}, r.s.wall);
  box(m, {hw + t / 2, 0, zc}, {t, 2 * hl, up}, r.s.wall);
  box(m, {-hw - t / 2, 0, zc}, {t, 2 * hl, up}, r.s.wall);
  // A rail where the two meet.
  box(m, {0, hl - 0.01f, wains}, {2 * hw, 0.03f, 0.03f}, WHITE);
  box(m, {0, -hl + 0.01f, wains}, {2 * hw, 0.03f, 0.03f}, WHITE);
  box(m, {hw - 0.01f, 0, wains}, {0.03f, 2 * hl, 0.03f}, WHITE);
  box(m, {-hw + 0.01f, 0, wains}, {0.03f, 2 * hl, 0.03f}, WHITE);
  if (r.s.campaign && !r.d.lod) {
    // Painted stripes on the wallpaper.
    for (int i = 0; i < 16; ++i) {
      float x = -hw + 0.12f + static_cast<float>(i) * (2 * hw - 0.24f) / 15;
      box(m, {x, hl - 0.002f, zc}, {0.05f, 0.004f, up}, mix(r.s.wall, WHITE, 0.35f));
    }
  }
}

// A child's chair, seat centred on the origin, backrest towards -y.
void child_chair(MeshBuilder& m, Vec3f colour, const Room& r) {
  float seat = 0.36f;
  box(m, {0, 0, seat}, {0.36f, 0.34f, 0.035f}, colour);
  for (float x : {0.15f, -0.15f})
    for (float y : {0.14f, -0.14f}) box(m, {x, y, seat / 2}, {0.035f, 0.035f, seat}, DARKER_WOOD);
  for (float x : {0.15f, -0.15f}) box(m, {x, -0.155f, seat + 0.17f}, {0.035f, 0.03f, 0.34f}, DARKER_WOOD);
  box(m, {0, -0.155f, seat + 0.26f}, {0.34f, 0.03f, 0.16f}, colour);
  if (!r.d.lod) box(m, {0, -0.14f, seat + 0.26f}, {0.12f, 0.004f, 0.06f}, WHITE);
}

Model room(const Style& style, bool lod) {
  Room r;
  r.d.lod = lod;
  r.s = style;
  // The battle looks down on the table: what lies on it first, the floor
  // last, so llvmpipe's early depth test skips shading what is hidden.
  PartDef body{"body", {}, IDENTITY};
  if (!style.campaign) road_ribbon(body.mesh, pel::sim::builtin_road(), r, rgb(120, 150, 186), rgb(150, 178, 210));
  table(body.mesh, r, !style.campaign);
  sofa(body.mesh, r);
  toy_chest(body.mesh, r);
  PartDef cut{"room_cutaway", {}, IDENTITY};
  walls(cut.mesh, r);
  window(cut.mesh, r);
  clock_face(cut.mesh, r);
  if (style.campaign) {
    bed(body.mesh, r);
    pinboard(cut.mesh, r);
  } else {
    wardrobe(cut.mesh, r);
    bookshelf(cut.mesh, r);
  }
  floor_and_rug(body.mesh, r);
  // Each chair stands behind its child, facing the table.
  float child_y = r.layout.child_y_metres + 0.2f;
  PartDef chair0{"chair_0", {}, T(0, -child_y, 0)};
  child_chair(chair0.mesh, style.chairs[0], r);
  PartDef chair1{"chair_1", {}, T(0, child_y, 0) * Rz(PI)};
  child_chair(chair1.mesh, style.chairs[1], r);
  std::vector<PartDef> parts;
  parts.push_back(std::move(body));
  parts.push_back(std::move(cut));
  parts.push_back(std::move(chair0));
  parts.push_back(std::move(chair1));
  return assemble(std::move(parts));
}

const Style SKIRMISH{rgb(232, 220, 190), rgb(150, 186, 170), rgb(170, 60, 56), rgb(90, 130, 170),
                     {rgb(66, 160, 240), rgb(242, 108, 78)}, false};
const Style CAMPAIGN{rgb(196, 218, 200), rgb(226, 196, 150), rgb(60, 110, 160), rgb(170, 100, 80),
                     {rgb(66, 160, 240), rgb(242, 108, 78)}, true};

// A felt mat over the play area with the level's road on it.
Model field(std::uint8_t level) {
  Room r;
  const auto& f = pel::sim::field_of_level(level);
  const Vec3f mats[10] = {rgb(150, 196, 120), rgb(132, 186, 140), rgb(170, 200, 110), rgb(140, 180, 200),
                          rgb(186, 170, 130), rgb(200, 186, 110), rgb(160, 170, 196), rgb(190, 150, 140),
                          rgb(120, 130, 170), rgb(110, 110, 150)};
  Vec3f mat = mats[(level - 1) % 10];
  MeshBuilder m;
  float mpu = r.layout.metres_per_unit;
  float hx = 7.22f * mpu, hy = 17.966f * mpu;
  // Upper layers first (road, dots, hem, then the mat under them), so the
  // mat's hidden parts fail the depth test before they are shaded.
  road_ribbon(m, f.road, r, rgb(196, 150, 100), rgb(226, 186, 130));
  // Small painted dots, a different number per level, near side 0's end.
  for (int i = 0; i < level; ++i) {
    float x = -hx + 0.05f + 0.03f * static_cast<float>(i);
    cyl(m, {x, -hy + 0.04f, r.top() + 0.0009f}, 0.009f, 0.0015f, 10, rgb(250, 220, 90));
  }
  // A stitched hem around the mat.
  float b = 0.012f, z = r.top() + 0.0009f;
  Vec3f hem = mix(mat, DARK, 0.3f);
  flat(m, -hx, -hy, hx, -hy + b, z, hem);
  flat(m, -hx, hy - b, hx, hy, z, hem);
  flat(m, -hx, -hy, -hx + b, hy, z, hem);
  flat(m, hx - b, -hy, hx, hy, z, hem);
  std::size_t first = m.vertices.size();
  flat(m, -hx, -hy, hx, hy, r.top() + 0.0006f, mat);
  material(m, first, RUG_TEXTILE);
  std::vector<PartDef> parts;
  parts.push_back({"body", std::move(m), IDENTITY});
  return assemble(std::move(parts));
}

// Hands lying in the x-z plane pointing up (+z) at angle 0; each a few
// millimetres nearer the room than the one below it.
Model clock_hands() {
  std::vector<PartDef> parts;
  PartDef hour{"hour", {}, T(0, 0, 0)};
  box(hour.mesh, {0, 0, 0.045f}, {0.026f, 0.006f, 0.12f}, DARK);
  PartDef minute{"minute", {}, T(0, -0.007f, 0)};
  box(minute.mesh, {0, 0, 0.065f}, {0.018f, 0.006f, 0.17f}, DARK);
  PartDef second{"second", {}, T(0, -0.014f, 0)};
  box(second.mesh, {0, 0, 0.06f}, {0.006f, 0.004f, 0.2f}, rgb(220, 50, 40));
  cyl(second.mesh, {0, 0, 0}, 0.012f, 0.008f, 12, rgb(220, 50, 40), Rx(PI / 2));
  parts.push_back(std::move(hour));
  parts.push_back(std::move(minute));
  parts.push_back(std::move(second));
  return assemble(std::move(parts));
}

}  // namespace

std::vector<Blob> room_blobs() {
  std::vector<Blob> out;
  out.push_back({"room", room(SKIRMISH, false)});
  out.push_back({"room_lod", room(SKIRMISH, true)});
  out.push_back({"campaign_room", room(CAMPAIGN, false)});
  out.push_back({"campaign_room_lod", room(CAMPAIGN, true)});
  for (std::uint8_t level = 1; level <= 10; ++level) out.push_back({"field_" + std::to_string(level), field(level)});
  out.push_back({"clock_hands", clock_hands()});
  return out;
}

}  // namespace modelgen
