/*
 * Draws the flat battlefield overlays into a FlatBatch: territory fills, borders and capture
 * dials, paint fields, tower and unit rings, shadows, status marks, health bars, projectile trails
 * and the scene's short effects. draw_world_overlays calls the layers in a fixed order, territory
 * first and the selected range last, mostly through a Pen that wraps the batch and view. Each
 * layer sits at its own small height above the ground. Sides are 0 and 1, and the code treats a
 * sector owner or claimant of 2 as no side.
 */
#include "scene/world_overlays.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "data/enum_table.hpp"
#include "data/kinds.hpp"
#include "data/maths.hpp"
#include "sim/view.hpp"

namespace pel::scene {
namespace {

using render::FlatBatch;
using render::FlatView;
using render::Rgba;
using V3 = std::array<float, 3>;
using V2 = std::array<float, 2>;

using data::TAU;

// By UnitKind id.
constexpr auto SHADOW_RADIUS = data::per_value<data::UnitKind>({0.4f, 0.52f, 0.19f, 0.44f, 0.19f, 0.19f, 0.19f, 0.85f});
// Ring radius, bar width and bar height are per UnitKind, indexed by the kind's id like
// SHADOW_RADIUS.
constexpr auto RING_RADIUS = data::per_value<data::UnitKind>({0.48f, 0.58f, 0.25f, 0.4f, 0.25f, 0.25f, 0.25f, 0.68f});
constexpr auto BAR_WIDTH = data::per_value<data::UnitKind>({0.42f, 0.62f, 0.48f, 0.42f, 0.48f, 0.48f, 0.42f, 0.42f});
constexpr auto BAR_HEIGHT = data::per_value<data::UnitKind>({0.96f, 1.2f, 1.62f, 2.9f, 1.62f, 1.62f, 0.96f, 4.5f});

Rgba side_colour(std::uint8_t side, float alpha) {
  return side == 0 ? Rgba{0.1f, 0.64f, 1, alpha} : Rgba{1, 0.28f, 0.12f, alpha};
}

// Reads four floats from c and scales only the fourth, the alpha.
Rgba with_alpha(const float* c, float a) { return {c[0], c[1], c[2], c[3] * a}; }

// The fractional part is in [0,1) for negative x too: -0.25 gives 0.75.
float frac(float x) { return x - std::floor(x); }

// The primitive words of the overlays.
struct Pen {
  FlatBatch& b;
  const FlatView& v;
  // A width in pixels becomes a fraction of the screen height.
  void line(V3 a, V3 c, float px, Rgba colour) { b.world_line(v, a, c, px / v.screen_height, colour); }
  // Thickness becomes an inner-radius fraction: r 0.48 with thickness 0.025 gives 0.948. A
  // thickness of at least r gives 0, which is a full disc.
  void ring(V3 c, float r, float thickness, Rgba colour) {
    b.ground_annulus(v, c, r, std::max(1 - thickness / std::max(r, 0.0001f), 0.0f), colour);
  }
  void ring_fraction(V3 c, float r, float inner, Rgba colour) { b.ground_annulus(v, c, r, inner, colour); }
  void disc(V3 c, float r, Rgba colour) { b.ground_annulus(v, c, r, 0, colour); }
  void glow(V3 c, float r, Rgba colour) { b.ground_disc(v, c, r, colour); }
  void circle(V3 c, float r, Rgba colour) { b.world_circle(v, c, r, colour); }
};

// Perspective divide, then half the screen height per clip unit, with x widened by aspect, so both
// axes are in pixels from the screen centre.
V2 to_pixels(const FlatView& v, V3 p) {
  data::Vec4f c = data::clip_point(v.view_proj, p);
  return {c[0] / c[3] * v.aspect * v.screen_height / 2, c[1] / c[3] * v.screen_height / 2};
}

const sim::Sector* sector_of(const sim::SimView& s, std::uint64_t index) {
  return index < s.sectors.size() ? &s.sectors[index] : nullptr;
}

// Dashes of 14 px with gaps of 10 px along a polyline, drawn twice.
void dashed(Pen& pen, const std::vector<V2>& line, Rgba colour) {
  constexpr float H = 0.084f;
  float s = 0;
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    V3 a{line[i][0], line[i][1], H}, b{line[i + 1][0], line[i + 1][1], H};
    V2 pa = to_pixels(pen.v, a), pb = to_pixels(pen.v, b);
    float len = std::hypot(pb[0] - pa[0], pb[1] - pa[1]);
    // The negated comparison also skips a NaN length.
    if (!(len >= 0.001f)) continue;
    float at = 0;
    while (at < len) {
      float phase = std::fmod(s + at, 24.0f);
      bool on = phase < 14;
      // The step runs to the end of the current dash or gap, or to the segment end if that comes
      // first.
      float stretch = std::min(len - at, on ? 14 - phase : 24 - phase);
      if (on) {
        float t0 = at / len, t1 = (at + stretch) / len;
        V3 d0{a[0] + (b[0] - a[0]) * t0, a[1] + (b[1] - a[1]) * t0, H};
        V3 d1{a[0] + (b[0] - a[0]) * t1, a[1] + (b[1] - a[1]) * t1, H};
        // A wide faint stroke under a narrow bright one.
        pen.b.world_segment(pen.v, d0, d1, 2.4f, 1.8f, {colour[0], colour[1], colour[2], 0.15f});
        pen.b.world_segment(pen.v, d0, d1, 1.35f, 1.0f, {colour[0], colour[1], colour[2], 0.88f});
      }
      // A minimum step keeps the loop moving if stretch rounds to zero.
      at += std::max(stretch, 1e-4f);
    }
    s += len;
  }
}

// Points closer than 0.001 count as the same.
bool same_point(V2 a, V2 b) { return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) < 1e-6f; }

// Joins edges end to end into polylines.
std::vector<std::vector<V2>> chain(std::vector<std::pair<V2, V2>> edges) {
  std::vector<std::vector<V2>> out;
  std::vector<bool> used(edges.size(), false);
  for (std::size_t start = 0; start < edges.size(); ++start) {
    if (used[start]) continue;
    used[start] = true;
    std::vector<V2> line{edges[start].first, edges[start].second};
    // Grow at the tail, then at the head.
    for (bool grew = true; grew;) {
      grew = false;
      for (std::size_t k = 0; k < edges.size(); ++k) {
        if (used[k]) continue;
        if (same_point(edges[k].first, line.back())) line.push_back(edges[k].second);
        else if (same_point(edges[k].second, line.back())) line.push_back(edges[k].first);
        else if (same_point(edges[k].second, line.front())) line.insert(line.begin(), edges[k].first);
        else if (same_point(edges[k].first, line.front())) line.insert(line.begin(), edges[k].second);
        else continue;
        used[k] = true;
        grew = true;
      }
    }
    out.push_back(std::move(line));
  }
  return out;
}

}  // namespace

render::FlatView flat_view(const render::Camera& camera, float screen_height) {
  render::FlatView v;
  v.view_proj = camera.view_proj;
  v.aspect = camera.aspect;
  v.screen_height = screen_height;
  v.eye = camera.eye;
  v.target = camera.target;
  return v;
}

// The viewer's side is green and any other side red.
Rgba territory_colour(std::uint8_t side, std::uint8_t viewer, float alpha) {
  return side == viewer ? Rgba{0.12f, 0.86f, 0.42f, alpha} : Rgba{1, 0.19f, 0.14f, alpha};
}

// Fades out over the last 0.7 of paint left and fades in over the first 0.25 used. For example,
// left 0.35 of total 10 gives 0.5.
float paint_visibility(double left, double total) {
  return static_cast<float>(std::min(left / 0.7, 1.0) * std::min((total - left) * 4, 1.0));
}

void draw_territory_overlay(const Territory& territory, FlatBatch& batch, const FlatView& view,
                            const sim::SimView& s, std::uint8_t viewer) {
  Pen pen{batch, view};
  // Fills.
  for (const auto& cell : territory.cells) {
    // Cells whose sector index has no sector, or that clipped to nothing, are skipped.
    const sim::Sector* sec = sector_of(s, cell.sector);
    if (sec == nullptr || cell.polygon.empty()) continue;
    auto p = static_cast<float>(sec->progress);
    bool claimed = sec->claimant != 2;
    // The owner's fill fades as a claim progresses, while the claimant's fill grows on a slightly
    // higher layer. At progress 0.5 the two alphas are 0.1 each.
    if (sec->owner != 2) batch.world_polygon(view, cell.polygon, 0.077f, territory_colour(sec->owner, viewer, (1 - (claimed ? p : 0)) * 0.2f));
    if (claimed && p > 0) batch.world_polygon(view, cell.polygon, 0.0773f, territory_colour(sec->claimant, viewer, p * 0.2f));
  }
  // Borders where the owners differ, by colour side.
  std::array<std::vector<std::pair<V2, V2>>, 2> edges;
  for (const auto& cell : territory.cells) {
    const sim::Sector* a = sector_of(s, cell.sector);
    if (a == nullptr) continue;
    for (const auto& e : cell.edges) {
      // Neighbour indices outside the cell list are ignored.
      if (e.neighbour >= territory.cells.size()) continue;
      const sim::Sector* b = sector_of(s, territory.cells[e.neighbour].sector);
      if (b == nullptr || a->owner == b->owner) continue;
      // A border touching the viewer's territory takes the viewer's colour. Otherwise it takes
      // whichever owner is not 2.
      std::uint8_t side = (a->owner == viewer || b->owner == viewer) ? viewer : a->owner != 2 ? a->owner : b->owner;
      edges[side == viewer ? 0 : 1].push_back({e.a, e.b});
    }
  }
  for (int k = 0; k < 2; ++k) {
    // Pass 0 draws in the viewer's colour and pass 1 in the other side's colour; 1 - viewer
    // assumes the viewer is 0 or 1.
    Rgba colour = k == 0 ? territory_colour(viewer, viewer, 1) : territory_colour(static_cast<std::uint8_t>(1 - viewer), viewer, 1);
    for (const auto& line : chain(std::move(edges[static_cast<std::size_t>(k)]))) dashed(pen, line, colour);
  }
  // Capture dials.
  for (std::size_t i = 0; i < s.sectors.size(); ++i) {
    const auto& sec = s.sectors[i];
    if (!(sec.progress > 0) || sec.claimant == 2) continue;
    // Sector i covers cells 4i..4i+3, and its dial sits on the sample of cell 4i+2.
    std::size_t cell = 4 * i + 2;
    if (cell >= territory.samples.size()) continue;
    V2 c = territory.samples[cell];
    pen.disc({c[0], c[1], 0.081f}, 0.4f, {0.025f, 0.11f, 0.13f, 0.4f});
    // Progress 0.5 draws 20 of the 40 chords; the circle closes at 1.
    int chords = static_cast<int>(std::floor(40 * sec.progress));
    for (int j = 0; j < chords; ++j) {
      // The chords lie on a radius of 0.34, inside the 0.4 backing disc.
      float a0 = static_cast<float>(j) / 40 * TAU, a1 = static_cast<float>(j + 1) / 40 * TAU;
      pen.line({c[0] + 0.34f * std::cos(a0), c[1] + 0.34f * std::sin(a0), 0.081f},
               {c[0] + 0.34f * std::cos(a1), c[1] + 0.34f * std::sin(a1), 0.081f}, 1.7f,
               territory_colour(sec.claimant, viewer, 0.95f));
    }
  }
}

namespace {

// Paint fields, fading with what paint is left.
void draw_paint(Pen& pen, const sim::SimView& s) {
  for (const auto& f : s.fields) {
    float vis = paint_visibility(f.left, f.total);
    V3 c{static_cast<float>(f.pos[0]), static_cast<float>(f.pos[1]), 0.087f};
    auto r = static_cast<float>(f.radius);
    // Three stacked discs shrinking in radius make the fill densest toward the middle.
    pen.disc(c, 1.08f * r, {0.18f, 0.42f, 0.91f, 0.035f * vis});
    pen.disc(c, r, {0.18f, 0.42f, 0.91f, 0.055f * vis});
    pen.disc(c, 0.92f * r, {0.18f, 0.42f, 0.91f, 0.09f * vis});
  }
}

// Towers under construction or unsupplied, and a selected barracks' rally point.
void draw_tower_rings(Pen& pen, const sim::SimView& s, bool selection_shown, std::uint8_t selected_slot) {
  for (const auto& t : s.towers) {
    V3 c{static_cast<float>(t.pos[0]), static_cast<float>(t.pos[1]), 0.082f};
    // An unfinished build gets an orange ring; an unsupplied tower gets a wider ring whose alpha
    // rises with power.
    if (t.build < 1) pen.ring_fraction(c, 0.86f, 0.9186f, {1, 0.67f, 0.16f, 0.75f});
    if (t.supplied == 0) pen.ring_fraction(c, 0.91f, 0.9505f, {1, 0.57f, 0.12f, 0.35f + 0.45f * t.power});
    // Only the selected barracks shows its rally ring and a line to it.
    if (t.kind == data::TowerKind::Barracks && selection_shown && t.slot == selected_slot) {
      V3 rally{static_cast<float>(t.rally[0]), static_cast<float>(t.rally[1]), 0.085f};
      pen.ring_fraction(rally, 0.68f, 0.9338f, {0.85f, 0.98f, 0.91f, 0.95f});
      pen.line(c, rally, 1.1f, {0.74f, 0.96f, 0.89f, 0.5f});
    }
  }
}

void draw_unit_shadows(Pen& pen, const sim::SimView& s) {
  for (const auto& u : s.units) {
    auto k = static_cast<std::size_t>(u.kind);
    if (k >= SHADOW_RADIUS.size()) base::fatal("вид отряда вне таблиц");
    // Flying units cast a lighter shadow.
    bool flying = data::flies(u.kind);
    pen.disc({static_cast<float>(u.pos[0]), static_cast<float>(u.pos[1]), 0.08f}, SHADOW_RADIUS[k],
             {0.1f, 0.08f, 0.06f, flying ? 0.13f : 0.22f});
  }
}

// The side's ring under each unit and its shield, frost, mark and assault signs.
void draw_unit_marks(Pen& pen, const Scene& scene, const FlatView& view, const sim::SimView& s) {
  // Screen-facing axes for the frost mark. Right is horizontal and perpendicular to the view
  // direction, and up is right × forward. Looking straight down leaves right at its default.
  V3 right{1, 0, 0}, up{0, 0, 1};
  {
    V3 f{view.target[0] - view.eye[0], view.target[1] - view.eye[1], view.target[2] - view.eye[2]};
    V3 r{f[1], -f[0], 0};
    float len = std::hypot(r[0], r[1]);
    if (len > 0) right = {r[0] / len, r[1] / len, 0};
    V3 u2{right[1] * f[2] - right[2] * f[1], right[2] * f[0] - right[0] * f[2], right[0] * f[1] - right[1] * f[0]};
    float ul = std::sqrt(u2[0] * u2[0] + u2[1] * u2[1] + u2[2] * u2[2]);
    if (ul > 0) up = {u2[0] / ul, u2[1] / ul, u2[2] / ul};
  }
  for (const auto& u : s.units) {
    auto k = static_cast<std::size_t>(u.kind);
    // Side must be 0 or 1 for side_colour and for indexing assaults.
    if (u.side > 1) base::fatal("сторона отряда вне 0..1");
    float x = static_cast<float>(u.pos[0]), y = static_cast<float>(u.pos[1]), r = RING_RADIUS[k];
    V3 head{x, y, aim_height(u.kind)};
    pen.ring({x, y, 0.081f}, r, 0.025f, side_colour(u.side, 0.75f));
    if (u.effects.shield > 0) pen.circle(head, r + 0.22f, {0.45f, 0.91f, 1, 0.33f});
    if (u.effects.frozen > 0) {
      // The frost alpha pulses between 0.48 and 0.72, with a phase offset by the unit id.
      float a = 0.6f + 0.12f * std::sin(static_cast<float>(u.id) + 8 * scene.clock);
      pen.ring({x, y, 0.089f}, r + 0.08f, 0.025f, {0.58f, 0.88f, 1, a});
      V3 c{x, y, head[2] + 0.6f * r + 0.18f};
      // Three strokes 60° apart, each drawn through the centre, make a six-pointed mark facing the
      // camera.
      for (float ang : {0.0f, data::PI / 3, -data::PI / 3}) {
        V3 d{(std::cos(ang) * right[0] + std::sin(ang) * up[0]) * 0.14f, (std::cos(ang) * right[1] + std::sin(ang) * up[1]) * 0.14f,
             (std::cos(ang) * right[2] + std::sin(ang) * up[2]) * 0.14f};
        pen.line({c[0] - d[0], c[1] - d[1], c[2] - d[2]}, {c[0] + d[0], c[1] + d[1], c[2] + d[2]}, 1.3f, {0.84f, 0.97f, 1, a});
      }
    }
    if (u.effects.mark_time > 0) {
      // Two short brackets, one on each side of the ring.
      for (float sx : {-1.0f, 1.0f}) {
        float bx = x + sx * (r + 0.12f);
        pen.line({bx, y - 0.14f, 0.095f}, {bx, y + 0.14f, 0.095f}, 1.3f, {1, 0.73f, 0.13f, 0.8f});
      }
    }
    if (s.assaults[u.side].remaining > 0) {
      // f ramps from 0 to 1 every 1/2.1 s, offset by unit id, so the ring grows by 0.12 and fades
      // out.
      float f = frac(0.17f * static_cast<float>(u.id) + 2.1f * scene.clock);
      pen.ring({x, y, 0.13f}, r + 0.04f + 0.12f * f, 0.035f, side_colour(u.side, 0.85f * (1 - f)));
      float h = u.heading;
      // A chevron points along the unit's heading just beyond its ring.
      V2 dir{std::cos(h), std::sin(h)}, side{-std::sin(h), std::cos(h)};
      V3 tip{x + (r + 0.22f) * dir[0], y + (r + 0.22f) * dir[1], 0.13f};
      for (float sg : {-1.0f, 1.0f})
        pen.line({tip[0] - 0.18f * dir[0] + sg * 0.13f * side[0], tip[1] - 0.18f * dir[1] + sg * 0.13f * side[1], 0.13f}, tip,
                 1.8f, {1, 0.82f, 0.28f, 0.9f});
    }
  }
}

// A pulse at a road end enemies are close to.
void draw_road_end_warnings(Pen& pen, const Scene& scene, const sim::SimView& s) {
  // A pulse that repeats every 2/3 s.
  float f = frac(1.5f * scene.clock);
  Rgba warn{1, 0.39f, 0.15f, 0.6f * (1 - f)};
  // End 0 warns of side-1 units near gate 0, and end 1 warns of side-0 units near gate 1.
  bool end0 = std::any_of(s.units.begin(), s.units.end(),
                          [](const sim::UnitView& u) { return u.side == 1 && sim::near_gate(0, u.progress); });
  bool end1 = std::any_of(s.units.begin(), s.units.end(),
                          [](const sim::UnitView& u) { return u.side == 0 && sim::near_gate(1, u.progress); });
  for (int k = 0; k < 2; ++k) {
    if (!(k == 0 ? end0 : end1)) continue;
    const auto& e = scene.road_ends[static_cast<std::size_t>(k)];
    pen.ring({static_cast<float>(e[0]), static_cast<float>(e[1]), 0.13f}, 1 + 0.65f * f, 0.055f, warn);
  }
}

// Projectiles' trails.
void draw_projectile_trails(Pen& pen, const sim::SimView& s) {
  for (const auto& p : s.projectiles) {
    // back(k) is the point k times dir behind the projectile.
    V3 P = p.pos, d = p.dir;
    auto back = [&](float k) { return V3{P[0] - k * d[0], P[1] - k * d[1], P[2] - k * d[2]}; };
    switch (p.kind) {
      case sim::ProjectileKind::Pellet: pen.line(back(0.18f), P, 2, {1, 0.82f, 0.28f, 0.9f}); break;
      case sim::ProjectileKind::Shell: break;  // a shell leaves no trail
      case sim::ProjectileKind::Flak:
        // Seven embers trail behind, each smaller, fainter and more wobbly the further back it is.
        for (float k : {0.0f, 0.11f, 0.22f, 0.33f, 0.44f, 0.55f, 0.66f}) {
          float a = p.age;
          V3 c = back(k);
          c[0] += 0.08f * k * std::sin(9 * (3 * a + k));
          c[1] += 0.08f * k * std::cos(12 * (3 * a + k));
          pen.glow(c, 0.09f - 0.06f * k, {1, 0.43f + 0.5f * k, 0.07f, 0.7f * (1 - k)});
        }
        break;
      case sim::ProjectileKind::Sling:
        pen.line(back(0.7f), back(0.22f), 2.5f, {1, 0.88f, 0.43f, 0.75f});
        pen.glow(P, 0.24f, {1, 0.82f, 0.25f, 0.16f});
        break;
      case sim::ProjectileKind::Rocket:
        pen.line(back(0.38f), back(0.07f), 2, {0.18f, 0.1f, 0.65f, 0.65f});
        pen.glow(back(0.13f), 0.045f, {0.12f, 0.05f, 0.48f, 0.5f});
        pen.glow(back(0.26f), 0.045f, {0.12f, 0.05f, 0.48f, 0.4f});
        pen.glow(back(0.39f), 0.045f, {0.12f, 0.05f, 0.48f, 0.3f});
        break;
    }
  }
}

void draw_toy_shadows(Pen& pen, const Scene& scene) {
  for (const auto& toy : scene.room_toys)
    pen.disc({toy.position[0], toy.position[1], toy.floor_z + 0.008f}, 0.85f * toy.radius, {0.12f, 0.07f, 0.025f, 0.2f});
}

void draw_slot_markers(Pen& pen, const sim::SimView& s) {
  for (const auto& t : s.towers) {
    V3 c{static_cast<float>(t.pos[0]), static_cast<float>(t.pos[1]), 0.085f};
    pen.ring_fraction(c, 0.56f, 0.866f, t.side == 0 ? Rgba{0.02f, 0.6f, 1, 0.9f} : Rgba{1, 0.2f, 0.06f, 0.9f});
    pen.disc({c[0], c[1], 0.08f}, 0.42f, {0.1f, 0.08f, 0.06f, 0.26f});
  }
}

// Health and shield bars of the units hurt or shielded.
void draw_health_bars(Pen& pen, const sim::SimView& s) {
  const auto& branches = data::specialization::branch_catalog().branches;
  // Branch 12's third power value sets the length of a full shield bar; a catalogue with fewer
  // than 13 branches is fatal.
  if (branches.size() < 13) base::fatal("в каталоге нет ветки стражей");
  auto shield_ref = static_cast<float>(branches[12].power[2]);
  for (const auto& u : s.units) {
    auto k = static_cast<std::size_t>(u.kind);
    double shield = std::max(u.effects.shield, u.effects.guard_shield);
    // Units at full health (0.999 or more) with no shield of either kind get no bars.
    if (!(u.health < 0.999f) && !(u.effects.shield > 0) && !(u.effects.guard_shield > 0)) continue;
    float x = static_cast<float>(u.pos[0]), y = static_cast<float>(u.pos[1]), w = BAR_WIDTH[k], t = BAR_HEIGHT[k];
    V3 l{x - w / 2, y, t};
    pen.line(l, {x + w / 2, y, t}, 4, {0, 0, 0, 0.5f});
    // The green part covers health × width of the dark backing.
    pen.line(l, {x - w / 2 + u.health * w, y, t}, 2, {0.3f, 0.95f, 0.35f, 0.9f});
    // The shield bar sits just above the health bar, and its fill is clamped at full width.
    if (shield > 0)
      pen.line({x - w / 2, y, t + 0.055f}, {x - w / 2 + w * std::min(static_cast<float>(shield) / shield_ref, 1.0f), y, t + 0.055f},
               1.6f, {0.35f, 0.84f, 1, 0.9f});
  }
}

// The scene's short effects: lines, rings, glows and pulses.
void draw_effects(Pen& pen, const Scene& scene) {
  for (const auto& e : scene.effects) {
    const auto& p = e.p;
    switch (e.shape) {
      case EffectShape::Line:
        // Alpha scales with p[6]/0.12, and the colour comes from p[7..10].
        pen.line({p[0], p[1], p[2]}, {p[3], p[4], p[5]}, 2, with_alpha(&p[7], p[6] / 0.12f));
        break;
      case EffectShape::DoubleLine:
        pen.line({p[0], p[1], p[2]}, {p[3], p[4], p[5]}, 5, {1, 0.9f, 0.5f, 0.5f});
        pen.line({p[0], p[1], p[2]}, {p[3], p[4], p[5]}, 2, with_alpha(&p[6], 1));
        break;
      case EffectShape::ExpandingRing: {
        // f is p[6]'s share of p[5] + p[6], with the denominator at least 0.001. The ring moves
        // from radius p[3] to p[4] and fades as f rises.
        float f = std::clamp(p[6] / std::max(p[6] + p[5], 0.001f), 0.0f, 1.0f);
        float r = std::max(p[3] + (p[4] - p[3]) * f, 0.05f);
        pen.ring({p[0], p[1], p[2]}, r, p[7], with_alpha(&p[8], 1 - f));
        break;
      }
      case EffectShape::ShrinkingDisc: {
        // Over 0.35 of p[4] the glow halves in radius and fades out.
        float f = std::min(p[4] / 0.35f, 1.0f);
        pen.glow({p[0], p[1], p[2] + 0.05f}, (1 - 0.5f * f) * p[5], with_alpha(&p[6], 1 - f));
        break;
      }
      case EffectShape::Streak: {
        // q is p[6] over p[7], and the colour fades as (1-q)^2.
        float q = p[6] / p[7];
        float a = (1 - q) * (1 - q);
        pen.line({p[0] - 0.035f * p[3], p[1] - 0.035f * p[4], p[2] - 0.035f * p[5]}, {p[0], p[1], p[2]}, 1.5f, with_alpha(&p[9], a));
        pen.glow({p[0], p[1], p[2]}, p[8], with_alpha(&p[9], a));
        break;
      }
      case EffectShape::Puff: {
        float q = p[6] / p[7];
        pen.glow({p[0], p[1], p[2]}, p[8] * (1 + 2.4f * q), {0.82f, 0.86f, 0.9f, 0.24f * (1 - q) * (1 - q)});
        break;
      }
      case EffectShape::SidePulse: {
        if (e.side > 1) base::fatal("сторона вспышки вне 0..1");
        // f reaches 1 at p[0] = 0.5, when the ring has doubled and faded out.
        float f = std::min(2 * p[0], 1.0f);
        const auto& end = scene.road_ends[e.side];
        Rgba c = e.side == 0 ? Rgba{1, 0.3f, 0.2f, 0.35f * (1 - f)} : Rgba{0.3f, 0.9f, 1, 0.35f * (1 - f)};
        pen.ring({static_cast<float>(end[0]), static_cast<float>(end[1]), 0.08f}, 1.3f * (1 + f), 0.06f, c);
        break;
      }
      case EffectShape::SpawnDisc: {
        // The disc grows from 0.25 to 0.55 and fades over 0.4 of p[3].
        float f = std::min(p[3] / 0.4f, 1.0f);
        pen.disc({p[0], p[1], p[2]}, 0.25f + 0.3f * f, with_alpha(&p[4], 1 - f));
        break;
      }
    }
  }
}

// The selected tower's range.
void draw_selected_range(Pen& pen, const sim::SimView& s, std::uint8_t selected_slot) {
  for (const auto& t : s.towers) {
    if (t.slot != selected_slot) continue;
    V3 c{static_cast<float>(t.pos[0]), static_cast<float>(t.pos[1]), 0.08f};
    auto r = static_cast<float>(t.range);
    pen.disc(c, r, {0.64f, 0.89f, 0.96f, 0.055f});
    pen.ring(c, r, 0.025f, {0.72f, 0.93f, 0.98f, 0.48f});
    // Only the first tower in the selected slot is drawn.
    break;
  }
}

}  // namespace

// Layers are drawn in call order, so later layers such as bars, effects and the selected range are
// added after the earlier ones.
void draw_world_overlays(const Scene& scene, FlatBatch& batch, const FlatView& view, const sim::SimView& s,
                         bool selection_shown, std::uint8_t selected_slot, std::uint8_t viewer) {
  Pen pen{batch, view};
  draw_territory_overlay(scene.territory, batch, view, s, viewer);
  draw_paint(pen, s);
  draw_tower_rings(pen, s, selection_shown, selected_slot);
  draw_unit_shadows(pen, s);
  draw_unit_marks(pen, scene, view, s);
  draw_road_end_warnings(pen, scene, s);
  draw_projectile_trails(pen, s);
  draw_toy_shadows(pen, scene);
  draw_slot_markers(pen, s);
  draw_health_bars(pen, s);
  draw_effects(pen, scene);
  // The range appears only while the selection is shown.
  if (selection_shown) draw_selected_range(pen, s, selected_slot);
}

}  // namespace pel::scene
