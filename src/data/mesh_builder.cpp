/*
 * Appends primitive shapes to a MeshBuilder's vertex and index arrays. Each add_ method records
 * the current vertex count as its base, so its indices refer only to the vertices it just pushed,
 * and the calls may come in any order. Quads get their own four vertices and one face normal, so
 * boxes and ribbons are flat-shaded. barrel_mesh lays a finished cylinder on its side, and
 * into_part moves the arrays into a MeshPart.
 */
#include "data/mesh_builder.hpp"

#include <cmath>
#include <numbers>

namespace pel::data {
namespace {

std::uint32_t base_of(const MeshBuilder& m) { return static_cast<std::uint32_t>(m.vertices.size()); }

float ring_angle(std::uint32_t i, std::uint32_t n) { return static_cast<float>(i) / static_cast<float>(n) * TAU; }

}  // namespace

void MeshBuilder::add_quad(Vec3f a, Vec3f b, Vec3f c, Vec3f d, Vec3f colour) {
  Vec3f n = cross(sub(b, a), sub(c, a));
  float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  float rcp = 1.0f / len;
  // A degenerate quad has length 0 and rcp infinite, so its normal falls back to +Z.
  if (std::isfinite(rcp) && rcp > 0.0f) {
    n = {n[0] * rcp, n[1] * rcp, n[2] * rcp};
  } else {
    n = {0, 0, 1};
  }
  std::uint32_t base = base_of(*this);
  for (const Vec3f& p : {a, b, c, d}) vertices.push_back({p, n, colour, DEFAULT_ROUGHNESS});
  // Two triangles, a-b-c and a-c-d; the corner order sets which side faces out.
  indices.insert(indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
}

void MeshBuilder::add_box(Vec3f c, Vec3f s, Vec3f colour) {
  float x0 = c[0] - s[0] / 2, x1 = c[0] + s[0] / 2;
  float y0 = c[1] - s[1] / 2, y1 = c[1] + s[1] / 2;
  float z0 = c[2] - s[2] / 2, z1 = c[2] + s[2] / 2;
  // The faces are top, bottom, +X, -X, +Y and -Y. Each corner order makes the cross product point
  // outward; for the top, (x1-x0, 0, 0) x (x1-x0, y1-y0, 0) points along +Z.
  add_quad({x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, colour);
  add_quad({x1, y0, z0}, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, colour);
  add_quad({x1, y0, z1}, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, colour);
  add_quad({x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, colour);
  add_quad({x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, {x0, y1, z0}, colour);
  add_quad({x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}, colour);
}

void MeshBuilder::add_disc(std::array<float, 2> c, float radius, float z, std::uint32_t n, Vec3f colour) {
  std::uint32_t base = base_of(*this);
  Vec3f up{0, 0, 1};
  // The centre sits at base and the rim at base+1 to base+n.
  vertices.push_back({{c[0], c[1], z}, up, colour, DEFAULT_ROUGHNESS});
  for (std::uint32_t i = 0; i < n; ++i) {
    float a = ring_angle(i, n);
    vertices.push_back({{c[0] + radius * std::cos(a), c[1] + radius * std::sin(a), z}, up, colour, DEFAULT_ROUGHNESS});
  }
  if (n == 0) return;
  for (std::uint32_t i = 0; i + 1 < n; ++i) indices.insert(indices.end(), {base, base + 2 + i, base + 1 + i});
  // This closes the fan between the last rim vertex and the first.
  indices.insert(indices.end(), {base, base + 1, base + n});
}

void MeshBuilder::add_ribbon(std::span<const std::array<double, 2>> pts, double width, float z, Vec3f colour) {
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    auto p = pts[i], q = pts[i + 1];
    double dx = q[0] - p[0], dy = q[1] - p[1];
    // A repeated point makes rcp infinite, and the offset then falls back to half the width along
    // X.
    double rcp = 1.0 / std::sqrt(dx * dx + dy * dy);
    double fx = -width / 2, fy = 0;
    if (std::isfinite(rcp) && rcp > 0.0) {
      // (-dy, dx) is the segment's left perpendicular, scaled to half the width.
      fx = -dy * rcp * (width / 2);
      fy = dx * rcp * (width / 2);
    }
    auto corner = [&](std::array<double, 2> o, double sx, double sy) {
      return Vec3f{static_cast<float>(o[0] + sx), static_cast<float>(o[1] + sy), z};
    };
    add_quad(corner(p, -fx, -fy), corner(q, -fx, -fy), corner(q, fx, fy), corner(p, fx, fy), colour);
  }
}

void MeshBuilder::add_sphere(Vec3f c, float radius, std::uint32_t n, std::uint32_t m, Vec3f colour) {
  std::uint32_t base = base_of(*this);
  for (std::uint32_t r = 0; r <= n; ++r) {
    // Rows run from the +Z pole (phi 0) to -Z (phi pi). m+1 columns repeat the seam at 0 and 2 pi,
    // and the unit direction d doubles as the normal.
    float phi = PI * static_cast<float>(r) / static_cast<float>(n);
    for (std::uint32_t k = 0; k <= m; ++k) {
      float theta = ring_angle(k, m);
      Vec3f d{std::cos(theta) * std::sin(phi), std::sin(theta) * std::sin(phi), std::cos(phi)};
      vertices.push_back(
          {{c[0] + radius * d[0], c[1] + radius * d[1], c[2] + radius * d[2]}, d, colour, DEFAULT_ROUGHNESS});
    }
  }
  if (n == 0 || m == 0) return;
  for (std::uint32_t r = 0; r < n; ++r) {
    for (std::uint32_t k = 0; k < m; ++k) {
      // The row stride is m+1; each cell is two triangles from a, a+1, b+1 and b.
      std::uint32_t a = base + r * (m + 1) + k;
      std::uint32_t b = a + m + 1;
      indices.insert(indices.end(), {a, a + 1, b + 1, a, b + 1, b});
    }
  }
}

void MeshBuilder::add_cylinder(Vec3f c, float radius, float height, std::uint32_t n, Vec3f colour) {
  std::uint32_t base = base_of(*this);
  for (std::uint32_t i = 0; i < n; ++i) {
    float a = ring_angle(i, n);
    float ca = std::cos(a), sa = std::sin(a);
    Vec3f normal{ca, sa, 0};
    float x = c[0] + radius * ca, y = c[1] + radius * sa;
    vertices.push_back({{x, y, c[2]}, normal, colour, DEFAULT_ROUGHNESS});
    vertices.push_back({{x, y, c[2] + height}, normal, colour, DEFAULT_ROUGHNESS});
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t l = base + 2 * i;
    // The last side wraps to the first pair, because the ring has no repeated seam vertex.
    std::uint32_t l2 = i + 1 == n ? base : l + 2;
    indices.insert(indices.end(), {l, l2, l2 + 1, l, l2 + 1, l + 1});
  }
  // Only a top cap at c[2] + height is added.
  std::uint32_t cap = base_of(*this);
  Vec3f up{0, 0, 1};
  float top = c[2] + height;
  vertices.push_back({{c[0], c[1], top}, up, colour, DEFAULT_ROUGHNESS});
  for (std::uint32_t i = 0; i < n; ++i) {
    float a = ring_angle(i, n);
    vertices.push_back({{c[0] + radius * std::cos(a), c[1] + radius * std::sin(a), top}, up, colour, DEFAULT_ROUGHNESS});
  }
  if (n == 0) return;
  for (std::uint32_t i = 0; i + 1 < n; ++i) indices.insert(indices.end(), {cap, cap + 1 + i, cap + 2 + i});
  indices.insert(indices.end(), {cap, cap + n, cap + 1});
}

MeshBuilder barrel_mesh(float radius, float length, std::uint32_t n, Vec3f colour) {
  MeshBuilder m;
  m.add_cylinder({0, 0, 0}, radius, length, n, colour);
  const float half_pi = HALF_PI;
  // The float HALF_PI's cosine is only close to zero. The turn is a quarter turn about X, which
  // takes the cylinder's +Z axis to -Y.
  const float s = std::sin(half_pi), c = std::cos(half_pi);
  auto turn = [&](Vec3f& v) { v = {v[0], v[1] * c - v[2] * s, v[1] * s + v[2] * c}; };
  for (auto& v : m.vertices) {
    turn(v.pos);
    turn(v.normal);
  }
  return m;
}

// Only name, matrix and mesh are carried over; colour stays white and every track is empty.
MeshPart ProceduralPart::into_part() && {
  MeshPart p;
  p.name = std::move(name);
  p.matrix = matrix;
  p.vertices = std::move(mesh.vertices);
  p.indices = std::move(mesh.indices);
  return p;
}

}  // namespace pel::data
