/*
 * Builds a skinned mesh by appending vertices and triangle indices. Each vertex is weighted by its
 * distance to the bones set with `follow`, so `follow` must come before the shapes meant to bind
 * to those bones. `ellipsoid`, `tube` and `card` lay out vertex grids through `vertex` and stitch
 * them with `triangle`. `rings_along` produces the ring list that `tube` consumes. A `Surface`
 * maps each shape's 0..1 u and v into its atlas region and carries tint, layer and roughness into
 * every vertex.
 */
#include "skin_builder.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace figuregen {

namespace {

constexpr double PI = std::numbers::pi;

// The projection is clamped to the segment; a degenerate segment measures to `a`. Example: p =
// (0,1,0), a = origin, b = (0,0,2) gives t = 0 and distance 1.
double segment_distance(Vec3 p, Vec3 a, Vec3 b) {
  const Vec3 ab = b - a;
  const double len2 = posegen::dot(ab, ab);
  double t = len2 > 1e-12 ? std::clamp(posegen::dot(p - a, ab) / len2, 0.0, 1.0) : 0.0;
  return posegen::length(p - (a + ab * t));
}

// The reference axis switches away from z when d is nearly along z, so the cross product never
// comes near zero.
Vec3 any_perpendicular(Vec3 d) {
  Vec3 a = std::fabs(d.z) < 0.9 ? Vec3{0, 0, 1} : Vec3{1, 0, 0};
  return posegen::normalize(posegen::cross(d, a));
}

}  // namespace

// This replaces the previous list. An unknown name stops the tool through `Rig::index`, and a
// repeated name is weighed twice.
void SkinBuilder::follow(std::vector<std::string> bones) {
  follow_.clear();
  for (const std::string& b : bones) follow_.push_back(rig_.index(b));
}

std::uint32_t SkinBuilder::vertex(Vec3 pos, Vec3 normal, double u, double v, const Surface& s) {
  pel::render::SkinVertex out;
  out.pos = {static_cast<float>(pos.x), static_cast<float>(pos.y), static_cast<float>(pos.z)};
  // A near-zero normal falls back to +z.
  Vec3 n = posegen::length(normal) > 1e-12 ? posegen::normalize(normal) : Vec3{0, 0, 1};
  out.normal = {static_cast<float>(n.x), static_cast<float>(n.y), static_cast<float>(n.z)};
  const Region& r = s.region;
  // v is flipped, so v = 0 lands on the region's `v1` edge.
  out.uv = {static_cast<float>(r.u0 + (r.u1 - r.u0) * u), static_cast<float>(r.v0 + (r.v1 - r.v0) * (1 - v))};
  out.color = {s.tint[0], s.tint[1], s.tint[2], s.layer};
  out.rough = s.rough;

  // Nearer bones weigh more: 1 / (d^2 + e^2)^2, the four heaviest kept.
  struct Pick {
    double w;
    int bone;
  };
  std::vector<Pick> picks;
  for (int b : follow_) {
    const RigBone& bone = rig_.bones[b];
    double d = segment_distance(pos, bone.head, bone.tail);
    // The added 1e-4 is e² with e = 0.01, so a vertex lying on a bone gets 1e8 instead of
    // infinity. Example: d = 0.01 gives 2.5e7, while d = 0.1 gives about 9800.
    double q = d * d + 1e-4;
    picks.push_back({1.0 / (q * q), b});
  }
  // The stable sort keeps the `follow` order among equal weights.
  std::stable_sort(picks.begin(), picks.end(), [](const Pick& a, const Pick& b) { return a.w > b.w; });
  if (picks.size() > 4) picks.resize(4);
  double total = 0;
  for (const Pick& p : picks) total += p.w;
  std::array<float, 4> w{0, 0, 0, 0};
  // Weights below a hundredth are dropped: the vertex stage skips zero ones.
  float kept = 0;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    float x = static_cast<float>(picks[i].w / total);
    // The heaviest weight is never dropped, so `kept` stays above zero whenever any bone is
    // followed.
    if (i > 0 && x < 0.01f) x = 0;
    w[i] = x;
    kept += x;
  }
  for (std::size_t i = 0; i < picks.size(); ++i) {
    w[i] /= kept;
    // Dropped or unused slots point at joint 0.
    out.joints[i] = w[i] > 0 ? static_cast<std::uint16_t>(picks[i].bone) : 0;
  }
  // The stored sum is 1 to the last bit where it can be.
  w[0] = 1.0f - (w[1] + w[2] + w[3]);
  out.weights = w;
  vertices.push_back(out);
  return static_cast<std::uint32_t>(vertices.size() - 1);
}

void SkinBuilder::triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
  indices.insert(indices.end(), {a, b, c});
}

// The grid is (rings+1) × (segments+1), with the seam column repeated at u = 0 and u = 1. `from`
// and `to` are fractions of latitude: v = 0 is the -z pole and v = 1 is the +z pole.
void SkinBuilder::ellipsoid(Vec3 centre, const Mat3& frame, Vec3 radii, int rings, int segments, const Surface& s,
                            double from, double to) {
  const std::uint32_t first = static_cast<std::uint32_t>(vertices.size());
  for (int r = 0; r <= rings; ++r) {
    double v = from + (to - from) * r / rings;
    double theta = PI * v;
    for (int k = 0; k <= segments; ++k) {
      double u = static_cast<double>(k) / segments;
      double phi = 2 * PI * u;
      // Longitude 0.5 faces -y.
      Vec3 d{-std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), -std::cos(theta)};
      Vec3 local{d.x * radii.x, d.y * radii.y, d.z * radii.z};
      // Dividing by the radii gives the ellipsoid's gradient direction, which the frame then
      // carries into model space.
      Vec3 n{d.x / radii.x, d.y / radii.y, d.z / radii.z};
      vertex(centre + frame * local, frame * n, u, v, s);
    }
  }
  const int row = segments + 1;
  for (int r = 0; r < rings; ++r) {
    for (int k = 0; k < segments; ++k) {
      std::uint32_t a = first + r * row + k, b = a + 1, c = a + row, d = c + 1;
      // At a pole one triangle of the quad has no area: left out.
      if (!(r == 0 && from <= 0)) triangle(a, c, b);
      if (!(r == rings - 1 && to >= 1)) triangle(b, c, d);
    }
  }
}

void SkinBuilder::tube(const std::vector<Ring>& rings, int segments, const Surface& s, bool close_start,
                       bool close_end) {
  const std::uint32_t first = static_cast<std::uint32_t>(vertices.size());
  const int row = segments + 1;
  for (std::size_t r = 0; r < rings.size(); ++r) {
    const Ring& g = rings[r];
    // The axis at this ring, for normals that lean with a changing radius.
    Vec3 along = r + 1 < rings.size() ? rings[r + 1].centre - g.centre : g.centre - rings[r - 1].centre;
    along = posegen::normalize(along);
    for (int k = 0; k <= segments; ++k) {
      double u = static_cast<double>(k) / segments;
      double phi = 2 * PI * u;
      // u = 0 at the back (-front), 0.25 at +side, 0.5 at the front.
      Vec3 offset = g.side * std::sin(phi) + g.front * -std::cos(phi);
      double sl = posegen::length(g.side), fl = posegen::length(g.front);
      Vec3 n = (sl > 0 && fl > 0) ? g.side * (std::sin(phi) / (sl * sl)) + g.front * (-std::cos(phi) / (fl * fl))
                                  : offset;
      // The component along the axis is removed first.
      n = n - along * posegen::dot(n, along);
      // Radius change along the tube tilts the normal.
      if (r + 1 < rings.size()) {
        double dr = (posegen::length(rings[r + 1].side) - sl);
        double dl = posegen::length(rings[r + 1].centre - g.centre);
        // Example: dr = 0.01 over dl = 0.1 tilts the normal by 0.1 back along the axis, because
        // the tube widens. Only the side radius is measured.
        if (dl > 1e-9 && posegen::length(n) > 1e-12) n = posegen::normalize(n) - along * (dr / dl);
      }
      vertex(g.centre + offset, n, u, g.v, s);
    }
  }
  for (std::size_t r = 0; r + 1 < rings.size(); ++r) {
    for (int k = 0; k < segments; ++k) {
      std::uint32_t a = first + static_cast<std::uint32_t>(r * row + k), b = a + 1, c = a + row, d = c + 1;
      triangle(a, b, c);
      triangle(b, d, c);
    }
  }
  // The pole is pushed out along the axis by 0.6 of the smaller half-axis. The winding flips
  // between the start and end caps so both face outward.
  auto cap = [&](std::size_t r, bool start) {
    const Ring& g = rings[r];
    Vec3 along = start ? rings[0].centre - rings[1].centre : g.centre - rings[r - 1].centre;
    along = posegen::normalize(along);
    double reach = std::min(posegen::length(g.side), posegen::length(g.front)) * 0.6;
    std::uint32_t pole = vertex(g.centre + along * reach, along, 0.5, start ? 0.0 : 1.0, s);
    std::uint32_t base = first + static_cast<std::uint32_t>(r * row);
    for (int k = 0; k < segments; ++k) {
      if (start) {
        triangle(pole, base + k + 1, base + k);
      } else {
        triangle(pole, base + k, base + k + 1);
      }
    }
  };
  if (close_start) cap(0, true);
  if (close_end) cap(rings.size() - 1, false);
}

void SkinBuilder::card(Vec3 a, Vec3 b, Vec3 c, Vec3 d, const Surface& s) {
  // The normal comes from two edges at `a`, so a, b, c, d go around the quad in order.
  Vec3 n = posegen::cross(b - a, d - a);
  std::uint32_t ia = vertex(a, n, 0, 0, s);
  std::uint32_t ib = vertex(b, n, 1, 0, s);
  std::uint32_t ic = vertex(c, n, 1, 1, s);
  std::uint32_t id = vertex(d, n, 0, 1, s);
  triangle(ia, ib, ic);
  triangle(ia, ic, id);
}

// The radius runs linearly from r0 to r1, scaled by 1 + bulge·sin(πt). Example: bulge 0.2 gives
// 1.2 times the radius at mid-length. `flatten` scales only the front axis.
std::vector<Ring> rings_along(Vec3 a, Vec3 b, double r0, double r1, int count, double bulge, double flatten) {
  std::vector<Ring> out;
  Vec3 d = posegen::normalize(b - a);
  Vec3 side = any_perpendicular(d);
  // Prefer the side axis across the figure (x) where the segment allows.
  Vec3 x{1, 0, 0};
  Vec3 sx = x - d * posegen::dot(x, d);
  // A segment lying nearly along x leaves a short projection, so the fallback perpendicular is
  // kept.
  if (posegen::length(sx) > 0.3) side = posegen::normalize(sx);
  Vec3 front = posegen::cross(side, d);  // for a downward limb: -y
  for (int i = 0; i < count; ++i) {
    double t = count > 1 ? static_cast<double>(i) / (count - 1) : 0;
    double r = r0 + (r1 - r0) * t;
    r *= 1 + bulge * std::sin(PI * t);
    out.push_back({a + (b - a) * t, side * r, front * (r * flatten), t});
  }
  return out;
}

}  // namespace figuregen
