/*
 * Builds the drawn territory. It takes 160 samples evenly spaced along the road, then finds each
 * sample's nearest-sample cell by clipping the play rectangle with the perpendicular bisector
 * against every other sample. Each cell also keeps the edges it shares with a neighbour, once per
 * pair, which the border drawing in world_overlays chains into dashed lines.
 */
#include "scene/territory_render.hpp"

#include <cmath>

namespace pel::scene {
namespace {

using P = std::array<float, 2>;

// Half size of the play rectangle that bounds every cell.
constexpr float HALF_X = 7.22f, HALF_Y = 17.966f;
constexpr float EPS = 1e-5f;
// Edge midpoints beyond these lie on the rectangle itself.
constexpr float RIM_X = 7.2099996f, RIM_Y = 17.956f;

float dot(P a, P b) { return a[0] * b[0] + a[1] * b[1]; }

// Keeps the part of `poly` nearer s_i than s_j.
std::vector<P> clip(const std::vector<P>& poly, P si, P sj) {
  // A point p is nearer si than sj exactly when dot(p, d) < k, since |p - si|^2 < |p - sj|^2
  // reduces to 2 p·(sj - si) < |sj|^2 - |si|^2. For example, with si = (0,0) and sj = (2,0), d =
  // (2,0) and k = 2, so p = (0.5,0) gives -1 and is kept.
  P d{sj[0] - si[0], sj[1] - si[1]};
  float k = (dot(sj, sj) - dot(si, si)) / 2.0f;
  auto v = [&](P p) { return dot(p, d) - k; };
  std::vector<P> out;
  for (std::size_t e = 0; e < poly.size(); ++e) {
    P a = poly[e], b = poly[(e + 1) % poly.size()];
    float va = v(a), vb = v(b);
    // EPS keeps vertices that lie on the bisector itself, so shared corners are not lost to
    // rounding.
    if (va <= EPS) out.push_back(a);
    if ((va < 0) != (vb < 0)) {
      // The fraction where v crosses zero along a to b, which is where the edge meets the
      // bisector.
      float t = va / (va - vb);
      out.push_back({a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t});
    }
  }
  return out;
}

}  // namespace

Territory territory_cells(const sim::Path& road) {
  Territory t;
  t.samples.reserve(TERRITORY_CELLS);
  for (std::size_t i = 0; i < TERRITORY_CELLS; ++i) {
    // Each sample sits at the middle of one of 160 equal stretches of road, so sample 0 is at
    // total/320.
    double s = (static_cast<double>(i) + 0.5) * road.total / static_cast<double>(TERRITORY_CELLS);
    auto pos = road.sample(s).first;
    t.samples.push_back({static_cast<float>(pos[0]), static_cast<float>(pos[1])});
  }
  t.cells.resize(TERRITORY_CELLS);
  for (std::size_t i = 0; i < TERRITORY_CELLS; ++i) {
    TerritoryCell& cell = t.cells[i];
    cell.sector = i / 4;
    std::vector<P> poly{{-HALF_X, -HALF_Y}, {HALF_X, -HALF_Y}, {HALF_X, HALF_Y}, {-HALF_X, HALF_Y}};
    // Clipping stops early once the cell is empty.
    for (std::size_t j = 0; j < TERRITORY_CELLS && !poly.empty(); ++j)
      if (j != i) poly = clip(poly, t.samples[i], t.samples[j]);
    for (std::size_t e = 0; e < poly.size(); ++e) {
      P a = poly[e], b = poly[(e + 1) % poly.size()];
      P m{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
      // Edges on the rectangle's sides have midpoints at about ±7.22 or ±17.966, beyond the rim
      // limits, so they are not shared edges.
      if (std::abs(m[0]) > RIM_X || std::abs(m[1]) > RIM_Y) continue;
      std::size_t best = TERRITORY_CELLS;
      float best_d = 0;
      // A shared edge lies on a bisector, so the nearest other sample to its midpoint is the cell
      // across it. On ties the first sample found wins.
      for (std::size_t k = 0; k < TERRITORY_CELLS; ++k) {
        if (k == i) continue;
        float dx = m[0] - t.samples[k][0], dy = m[1] - t.samples[k][1];
        float d = dx * dx + dy * dy;
        if (best == TERRITORY_CELLS || d < best_d) {
          best = k;
          best_d = d;
        }
      }
      // Keeping the edge only in the lower-indexed cell lists each shared edge once.
      if (best != TERRITORY_CELLS && i < best) cell.edges.push_back({a, b, best});
    }
    cell.polygon = std::move(poly);
  }
  return t;
}

}  // namespace pel::scene
