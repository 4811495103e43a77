/*
 * Turns the mesh builder's primitives into placed, closed shapes, and gathers meshes into named
 * parts with sampled animation tracks. Shape functions build into a fresh local MeshBuilder and
 * hand it to append, which moves positions by a matrix and normals by that matrix's
 * translation-free part; tube is built through cyl, and cyl and cone reuse bottom_disc the same
 * way. A file-level flag, set only while a StoredWinding lives, decides whether facing_out
 * reverses triangle order. Finished parts pass through fold_part and assemble, which samples each
 * Clip through make_track and to_key.
 */
#include "shapes.hpp"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace modelgen {
using pel::data::IDENTITY;
using pel::data::transform_point;

// Componentwise linear blend: t = 0 gives a, t = 1 gives b, and t outside [0, 1] extrapolates; for
// example a = 0, b = 10, t = 0.25 gives 2.5.
Vec3f mix(Vec3f a, Vec3f b, float t) {
  return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

Mat4 T(float x, float y, float z) { return pel::data::mat4_translation(x, y, z); }
Mat4 T(Vec3f v) { return T(v[0], v[1], v[2]); }
Mat4 Rx(float a) { return pel::data::mat4_rotation_x(a); }
Mat4 Ry(float a) { return pel::data::mat4_rotation_y(a); }
Mat4 Rz(float a) { return pel::data::mat4_rotation_z(a); }
Mat4 S(float x, float y, float z) { return pel::data::mat4_scale(x, y, z); }
// Written column by column, the layout to_key reads through m[col * 4 + row]: the first column (0,
// 1, 0) is where local x lands, the second (0, 0, 1) is where local y lands, the third (1, 0, 0)
// is where local z lands.
Mat4 YZX() { return {0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}; }
Mat4 operator*(const Mat4& a, const Mat4& b) { return pel::data::mat4_mul(a, b); }

// Splits the upper 3x3 into per-axis scale and rotation, turns the rotation into a quaternion
// stored as (x, y, z, w), and reads translation from the last column. Each branch divides by s,
// four times the largest of w, x, y and z, so the divisor never comes near zero.
TrackKey to_key(const Mat4& m) {
  // Each column's length is that axis's scale; for S(2, 1, 1) this gives sx = 2, sy = sz = 1.
  float sx = std::sqrt(m[0] * m[0] + m[1] * m[1] + m[2] * m[2]);
  float sy = std::sqrt(m[4] * m[4] + m[5] * m[5] + m[6] * m[6]);
  float sz = std::sqrt(m[8] * m[8] + m[9] * m[9] + m[10] * m[10]);
  // Rotation matrix entries r(row, col).
  auto r = [&](int row, int col) {
    float s = col == 0 ? sx : col == 1 ? sy : sz;
    // Dividing a column by its own scale leaves a pure rotation entry.
    return m[col * 4 + row] / s;
  };
  Quat q;
  float trace = r(0, 0) + r(1, 1) + r(2, 2);
  // A positive trace means w is the largest component and s = 4w; for the identity the trace is 3,
  // s = sqrt(4) * 2 = 4 and q = (0, 0, 0, 1).
  if (trace > 0) {
    float s = std::sqrt(trace + 1.0f) * 2;
    q = {(r(2, 1) - r(1, 2)) / s, (r(0, 2) - r(2, 0)) / s, (r(1, 0) - r(0, 1)) / s, 0.25f * s};
  } else if (r(0, 0) > r(1, 1) && r(0, 0) > r(2, 2)) {
    float s = std::sqrt(1.0f + r(0, 0) - r(1, 1) - r(2, 2)) * 2;
    q = {0.25f * s, (r(0, 1) + r(1, 0)) / s, (r(0, 2) + r(2, 0)) / s, (r(2, 1) - r(1, 2)) / s};
  } else if (r(1, 1) > r(2, 2)) {
    float s = std::sqrt(1.0f + r(1, 1) - r(0, 0) - r(2, 2)) * 2;
    q = {(r(0, 1) + r(1, 0)) / s, 0.25f * s, (r(1, 2) + r(2, 1)) / s, (r(0, 2) - r(2, 0)) / s};
  } else {
    float s = std::sqrt(1.0f + r(2, 2) - r(0, 0) - r(1, 1)) * 2;
    q = {(r(0, 2) + r(2, 0)) / s, (r(1, 2) + r(2, 1)) / s, 0.25f * s, (r(1, 0) - r(0, 1)) / s};
  }
  // q and -q are the same rotation; forcing w >= 0 gives a rotation one sign of key whichever
  // branch ran, except when w is exactly zero.
  if (q[3] < 0)
    for (auto& c : q) c = -c;
  TrackKey k;
  // Normalising removes the rounding left by the scale division and the branch formulas.
  k.rotation = pel::data::quat_normalize(q);
  k.translation = {m[12], m[13], m[14]};
  k.scale = {sx, sy, sz};
  return k;
}

// The normals are transformed without translation and then renormalised, so the scale in m changes
// their direction but not their unit length. A zero-length normal is left as it is.
void append(MeshBuilder& dst, const MeshBuilder& src, const Mat4& m) {
  // Offset of src's first vertex inside dst; it must be read before any vertex is pushed.
  auto base = static_cast<std::uint32_t>(dst.vertices.size());
  Mat4 rot = m;
  // Clearing the translation leaves only the upper 3x3 to act on normals.
  rot[12] = rot[13] = rot[14] = 0;
  for (auto v : src.vertices) {
    v.pos = transform_point(m, v.pos);
    Vec3f n = transform_point(rot, v.normal);
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (len > 0) n = {n[0] / len, n[1] / len, n[2] / len};
    v.normal = n;
    dst.vertices.push_back(v);
  }
  // Indices are shifted by base; if dst already held 24 vertices, src's index 0 becomes 24.
  for (auto i : src.indices) dst.indices.push_back(base + i);
}

namespace {

// Read by facing_out and set only through StoredWinding.
bool stored_winding = false;

// The builder's sphere and disc turn their triangles clockwise seen from
// the side their normals face; turned over, a closed shape made of them
// faces outwards and the renderer may cull its back faces.
MeshBuilder facing_out(MeshBuilder b) {
  // While a StoredWinding lives, the builder's order is kept unchanged.
  if (stored_winding) return b;
  // Swapping the second and third index reverses each triangle's turn; a trailing group of fewer
  // than three indices is left alone.
  for (std::size_t i = 0; i + 2 < b.indices.size(); i += 3) std::swap(b.indices[i + 1], b.indices[i + 2]);
  return b;
}

// A disc at the origin facing +Z, to be turned over onto a shape's base.
MeshBuilder bottom_disc(float r, std::uint32_t n, Vec3f c) {
  MeshBuilder d;
  // A disc of radius r and n segments at height 0, with its normal toward +Z.
  d.add_disc({0, 0}, r, 0, n, c);
  return facing_out(std::move(d));
}

}  // namespace

// The previous value is saved so that nested guards restore the outer state when they end.
StoredWinding::StoredWinding() : before_(stored_winding) { stored_winding = true; }
StoredWinding::~StoredWinding() { stored_winding = before_; }

void box(MeshBuilder& m, Vec3f centre, Vec3f size, Vec3f c, const Mat4& at) {
  MeshBuilder b;
  // Unlike the other shapes, the box is not passed through facing_out and keeps the builder's own
  // order.
  b.add_box(centre, size, c);
  append(m, b, at);
}

void cyl(MeshBuilder& m, Vec3f base, float r, float h, std::uint32_t n, Vec3f c, const Mat4& at) {
  MeshBuilder b;
  b.add_cylinder(base, r, h, n, c);
  // Rx(PI) turns the +Z disc upside down so that it faces -Z, and then T(base) moves it to the
  // cylinder's base; the rightmost matrix acts first.
  append(b, bottom_disc(r, n, c), T(base) * Rx(PI));
  append(m, b, at);
}

void tube(MeshBuilder& m, Vec3f from, Vec3f to, float r, std::uint32_t n, Vec3f c) {
  Vec3f d{to[0] - from[0], to[1] - from[1], to[2] - from[2]};
  float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  // A zero-length span adds nothing.
  if (len <= 0) return;
  // Turn +Z onto d: pitch away from +Z, then yaw about Z.
  float pitch = std::acos(std::clamp(d[2] / len, -1.0f, 1.0f));
  float yaw = std::atan2(d[1], d[0]);
  // Rx(-pitch) tilts +Z toward +Y by pitch, and Rz(yaw - PI/2) turns +Y onto d's heading. For d
  // along +X, pitch = PI/2 tilts Z onto +Y and yaw = 0 turns +Y onto +X.
  cyl(m, {0, 0, 0}, r, len, n, c, T(from) * Rz(yaw - PI / 2) * Rx(-pitch));
}

void cone(MeshBuilder& m, Vec3f base, float r0, float r1, float h, std::uint32_t n, Vec3f c, const Mat4& at) {
  MeshBuilder b;
  for (std::uint32_t i = 0; i < n; ++i) {
    // a0 and a1 bound segment i; the last segment's a1 is 2π, which returns to the first segment's
    // starting corner.
    float a0 = static_cast<float>(i) / static_cast<float>(n) * 2 * PI;
    float a1 = static_cast<float>(i + 1) / static_cast<float>(n) * 2 * PI;
    Vec3f p0{base[0] + r0 * std::cos(a0), base[1] + r0 * std::sin(a0), base[2]};
    Vec3f p1{base[0] + r0 * std::cos(a1), base[1] + r0 * std::sin(a1), base[2]};
    Vec3f q1{base[0] + r1 * std::cos(a1), base[1] + r1 * std::sin(a1), base[2] + h};
    Vec3f q0{base[0] + r1 * std::cos(a0), base[1] + r1 * std::sin(a0), base[2] + h};
    if (r1 > 0) {
      b.add_quad(p0, p1, q1, q0, c);
    } else {
      // At r1 = 0, q1 lies on the axis and the quad repeats it, so each side segment closes as a
      // point at the apex.
      b.add_quad(p0, p1, q1, q1, c);
    }
  }
  // Bottom cap as in cyl, turned to face -Z.
  append(b, bottom_disc(r0, n, c), T(base) * Rx(PI));
  if (r1 > 0) {
    MeshBuilder top;
    // A +Z disc at the top height; it is only passed through facing_out and is not flipped.
    top.add_disc({base[0], base[1]}, r1, base[2] + h, n, c);
    append(b, facing_out(std::move(top)), IDENTITY);
  }
  append(m, b, at);
}

void ball(MeshBuilder& m, Vec3f centre, float r, std::uint32_t rings, std::uint32_t segs, Vec3f c, const Mat4& at) {
  MeshBuilder b;
  b.add_sphere(centre, r, rings, segs, c);
  // The sphere is turned to face out before it is placed by `at`.
  append(m, facing_out(std::move(b)), at);
}

// A unit sphere at the origin is stretched per axis and then moved to centre. Normals are divided
// by the radii, not multiplied, so they stay perpendicular to the stretched surface. With radii
// (2, 1, 1), the normal (0.707, 0.707, 0) becomes (0.354, 0.707, 0) and then leans toward the
// short axes once renormalised.
void blob(MeshBuilder& m, Vec3f centre, Vec3f radii, std::uint32_t rings, std::uint32_t segs, Vec3f c) {
  MeshBuilder b;
  b.add_sphere({0, 0, 0}, 1, rings, segs, c);
  // The winding is settled before scaling; positive radii leave it unchanged.
  b = facing_out(std::move(b));
  for (auto& v : b.vertices) {
    Vec3f n{v.normal[0] / radii[0], v.normal[1] / radii[1], v.normal[2] / radii[2]};
    float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    v.normal = {n[0] / len, n[1] / len, n[2] / len};
    v.pos = {centre[0] + v.pos[0] * radii[0], centre[1] + v.pos[1] * radii[1], centre[2] + v.pos[2] * radii[2]};
  }
  append(m, b, IDENTITY);
}

void ring(MeshBuilder& m, Vec3f centre, float r0, float r1, std::uint32_t n, Vec3f c, const Mat4& at) {
  MeshBuilder b;
  for (std::uint32_t i = 0; i < n; ++i) {
    float a0 = static_cast<float>(i) / static_cast<float>(n) * 2 * PI;
    float a1 = static_cast<float>(i + 1) / static_cast<float>(n) * 2 * PI;
    auto p = [&](float r, float a) { return Vec3f{centre[0] + r * std::cos(a), centre[1] + r * std::sin(a), centre[2]}; };
    b.add_quad(p(r0, a0), p(r0, a1), p(r1, a1), p(r1, a0), c);
    // The same cell again with the corner order reversed, so that the annulus shows from below as
    // well.
    b.add_quad(p(r0, a1), p(r0, a0), p(r1, a0), p(r1, a1), c);
  }
  append(m, b, at);
}

// R is the distance from centre to the middle of the tube, r is the tube radius, n is the number
// of steps around Z and k is the number of sides around the tube. Every cell gets four vertices of
// its own, so n * k * 4 vertices and n * k * 6 indices are added; for n = 20, k = 4 that is 320
// and 480.
void torus(MeshBuilder& m, Vec3f centre, float R, float r, std::uint32_t n, std::uint32_t k, Vec3f c, const Mat4& at) {
  MeshBuilder b;
  auto point = [&](std::uint32_t i, std::uint32_t j, Vec3f& normal) {
    // i % n and j % k wrap the index n back to 0, so the last row and column land exactly on the
    // first.
    float a = static_cast<float>(i % n) / static_cast<float>(n) * 2 * PI;
    float t = static_cast<float>(j % k) / static_cast<float>(k) * 2 * PI;
    // The unit direction from the tube's centre line out to the point.
    normal = {std::cos(a) * std::cos(t), std::sin(a) * std::cos(t), std::sin(t)};
    return Vec3f{centre[0] + (R + r * std::cos(t)) * std::cos(a), centre[1] + (R + r * std::cos(t)) * std::sin(a),
                 centre[2] + r * std::sin(t)};
  };
  for (std::uint32_t i = 0; i < n; ++i) {
    for (std::uint32_t j = 0; j < k; ++j) {
      Vec3f n0;
      auto base = static_cast<std::uint32_t>(b.vertices.size());
      for (auto [di, dj] : {std::pair{0u, 0u}, {1u, 0u}, {1u, 1u}, {0u, 1u}}) {
        Vec3f p = point(i + di, j + dj, n0);
        b.vertices.push_back({p, n0, c, pel::data::DEFAULT_ROUGHNESS});
      }
      // The cell is split into triangles 0-1-2 and 0-2-3.
      b.indices.insert(b.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  }
  append(m, b, at);
}

void prism(MeshBuilder& m, const std::vector<std::array<float, 2>>& o, float z0, float z1, Vec3f c, const Mat4& at) {
  MeshBuilder b;
  std::size_t n = o.size();
  for (std::size_t i = 0; i < n; ++i) {
    // (i + 1) % n closes the outline: the last edge runs back to o[0].
    auto p = o[i], q = o[(i + 1) % n];
    b.add_quad({p[0], p[1], z0}, {q[0], q[1], z0}, {q[0], q[1], z1}, {p[0], p[1], z1}, c);
  }
  // Caps as fans of quads (a degenerate last corner where needed).
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // The top fan runs o[0], o[i], o[i+1], which faces +Z for a counter-clockwise outline; the
    // bottom repeats it in reverse order to face -Z. A square (n = 4) gives two fan quads per cap,
    // and an outline of fewer than three points gets no caps.
    b.add_quad({o[0][0], o[0][1], z1}, {o[i][0], o[i][1], z1}, {o[i + 1][0], o[i + 1][1], z1},
               {o[i + 1][0], o[i + 1][1], z1}, c);
    b.add_quad({o[0][0], o[0][1], z0}, {o[i + 1][0], o[i + 1][1], z0}, {o[i][0], o[i][1], z0},
               {o[i][0], o[i][1], z0}, c);
  }
  append(m, b, at);
}

// Looks both names up linearly and throws runtime_error for an unknown one. The matrix
// inverse(carrier rest) * part rest re-expresses the part's mesh in the carrier's frame, so at
// rest it is drawn where it was; a part resting at T(0, 0, 0.72) on an identity carrier has its
// vertices raised by 0.72.
void fold_part(std::vector<PartDef>& parts, const std::string& part, const std::string& carrier) {
  auto named = [&](const std::string& name) -> PartDef& {
    for (auto& p : parts)
      if (p.name == name) return p;
    throw std::runtime_error("no part " + name);
  };
  PartDef& from = named(part);
  PartDef& to = named(carrier);
  append(to.mesh, from.mesh, pel::data::mat4_inverse(to.rest) * from.rest);
  // The part keeps its name and rest matrix, so it still gets tracks in assemble.
  from.mesh = MeshBuilder{};
}

// An empty clip gives a default Track with no keys. Otherwise the keys are the phases k / keys for
// k from 0 to keys - 1, so with KEYS = 32 they run from 0 to 31/32 and phase 1 is never sampled.
// The clip must return at least part + 1 matrices.
Track make_track(const Clip& clip, std::size_t part, float length, int keys) {
  Track t;
  if (!clip) return t;
  t.length = length;
  for (int k = 0; k < keys; ++k) t.keys.push_back(to_key(clip(static_cast<float>(k) / static_cast<float>(keys))[part]));
  return t;
}

Clip still(const std::vector<PartDef>& parts) {
  std::vector<Mat4> rest;
  for (const auto& p : parts) rest.push_back(p.rest);
  // The rest matrices are captured by value, so later changes to parts do not reach the clip.
  return [rest](float) { return rest; };
}

// The part index i also indexes each clip's matrix vector, so every clip must list matrices in the
// order of parts. Names in tracks.untracked get empty tracks. The meshes are moved out of the
// by-value parts.
Model assemble(std::vector<PartDef> parts, const Tracks& tracks) {
  Model m;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    MeshPart p;
    p.name = parts[i].name;
    p.matrix = parts[i].rest;
    p.vertices = std::move(parts[i].mesh.vertices);
    p.indices = std::move(parts[i].mesh.indices);
    bool untracked = std::find(tracks.untracked.begin(), tracks.untracked.end(), p.name) != tracks.untracked.end();
    if (!untracked) {
      p.primary = make_track(tracks.primary, i, tracks.primary_length);
      p.secondary = make_track(tracks.secondary, i, tracks.secondary_length);
      p.alternate = make_track(tracks.alternate, i, tracks.alternate_length);
    }
    m.parts.push_back(std::move(p));
  }
  return m;
}

}  // namespace modelgen
