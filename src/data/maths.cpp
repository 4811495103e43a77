/*
 * Implements the single-precision vector, matrix and quaternion operations declared in the header.
 * Every matrix is column-major, with element (column c, row r) at index c*4+r, and quaternions are
 * x, y, z, w. Each sum is written out in a fixed grouping, so changing the parentheses changes low
 * bits of results that other code compares. The rotations and slerp take their trigonometry from
 * base::exact rather than from <cmath>.
 */
#include "data/maths.hpp"

#include <cmath>

#include "base/exact_math.hpp"

namespace pel::data {

Vec3f add(const Vec3f& a, const Vec3f& b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
Vec3f sub(const Vec3f& a, const Vec3f& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
Vec3f scaled(const Vec3f& a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }
float dot(const Vec3f& a, const Vec3f& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
Vec3f cross(const Vec3f& a, const Vec3f& b) {
  return {a[1] * b[2] - b[1] * a[2], a[2] * b[0] - b[2] * a[0], a[0] * b[1] - b[0] * a[1]};
}
float length(const Vec3f& a) { return std::sqrt(dot(a, a)); }
// A zero vector gives 1/0 = inf, and 0 * inf yields NaN in every component.
Vec3f normalize(const Vec3f& a) { return scaled(a, 1.0f / std::sqrt(dot(a, a))); }

Vec4f mat4_mul_vec4(const Mat4& m, const Vec4f& v) {
  Vec4f out{};
  for (std::size_t r = 0; r < 4; ++r) {
    // The pairing (c0 x + c1 y) + (c2 z + c3 w) differs from clip_point's left-to-right sum; the
    // two are not interchangeable bit for bit.
    out[r] = (m[r] * v[0] + m[4 + r] * v[1]) + (m[8 + r] * v[2] + m[12 + r] * v[3]);
  }
  return out;
}

Vec4f clip_point(const Mat4& m, const Vec3f& p) {
  Vec4f out{};
  // w is taken as 1, so column 3 is added as it stands.
  for (std::size_t r = 0; r < 4; ++r) out[r] = m[r] * p[0] + m[4 + r] * p[1] + m[8 + r] * p[2] + m[12 + r];
  return out;
}

Mat4 mat4_inverse(const Mat4& m) {
  // Element (column c, row r) is m[c * 4 + r].
  auto at = [&m](int c, int r) { return m[static_cast<std::size_t>(c * 4 + r)]; };
  // Each cXX is a 2x2 minor built from two of columns 1 to 3 and two rows. All 16 cofactors share
  // these 18 minors instead of recomputing 3x3 determinants.
  float c00 = at(2, 2) * at(3, 3) - at(3, 2) * at(2, 3);
  float c02 = at(1, 2) * at(3, 3) - at(3, 2) * at(1, 3);
  float c03 = at(1, 2) * at(2, 3) - at(2, 2) * at(1, 3);
  float c04 = at(2, 1) * at(3, 3) - at(3, 1) * at(2, 3);
  float c06 = at(1, 1) * at(3, 3) - at(3, 1) * at(1, 3);
  float c07 = at(1, 1) * at(2, 3) - at(2, 1) * at(1, 3);
  float c08 = at(2, 1) * at(3, 2) - at(3, 1) * at(2, 2);
  float c10 = at(1, 1) * at(3, 2) - at(3, 1) * at(1, 2);
  float c11 = at(1, 1) * at(2, 2) - at(2, 1) * at(1, 2);
  float c12 = at(2, 0) * at(3, 3) - at(3, 0) * at(2, 3);
  float c14 = at(1, 0) * at(3, 3) - at(3, 0) * at(1, 3);
  float c15 = at(1, 0) * at(2, 3) - at(2, 0) * at(1, 3);
  float c16 = at(2, 0) * at(3, 2) - at(3, 0) * at(2, 2);
  float c18 = at(1, 0) * at(3, 2) - at(3, 0) * at(1, 2);
  float c19 = at(1, 0) * at(2, 2) - at(2, 0) * at(1, 2);
  float c20 = at(2, 0) * at(3, 1) - at(3, 0) * at(2, 1);
  float c22 = at(1, 0) * at(3, 1) - at(3, 0) * at(1, 1);
  float c23 = at(1, 0) * at(2, 1) - at(2, 0) * at(1, 1);
  const Vec4f f0{c00, c00, c02, c03}, f1{c04, c04, c06, c07}, f2{c08, c08, c10, c11};
  const Vec4f f3{c12, c12, c14, c15}, f4{c16, c16, c18, c19}, f5{c20, c20, c22, c23};
  const Vec4f v0{at(1, 0), at(0, 0), at(0, 0), at(0, 0)};
  const Vec4f v1{at(1, 1), at(0, 1), at(0, 1), at(0, 1)};
  const Vec4f v2{at(1, 2), at(0, 2), at(0, 2), at(0, 2)};
  const Vec4f v3{at(1, 3), at(0, 3), at(0, 3), at(0, 3)};
  // Each column: (a f - b g) + c h, signs alternating.
  auto column = [](const Vec4f& a, const Vec4f& fa, const Vec4f& b, const Vec4f& fb, const Vec4f& c, const Vec4f& fc,
                   float first_sign) {
    Vec4f out{};
    for (std::size_t i = 0; i < 4; ++i) {
      float sign = i % 2 == 0 ? first_sign : -first_sign;
      out[i] = (a[i] * fa[i] - b[i] * fb[i] + c[i] * fc[i]) * sign;
    }
    return out;
  };
  const Vec4f i0 = column(v1, f0, v2, f1, v3, f2, 1.0f);
  const Vec4f i1 = column(v0, f0, v2, f3, v3, f4, -1.0f);
  const Vec4f i2 = column(v0, f1, v1, f3, v3, f5, 1.0f);
  const Vec4f i3 = column(v0, f2, v1, f4, v2, f5, -1.0f);
  const Vec4f row0{i0[0], i1[0], i2[0], i3[0]};
  // The determinant is column 0 dotted with the first row of the adjugate, summed in pairs. A
  // singular matrix makes one_over_det infinite.
  const Vec4f d{at(0, 0) * row0[0], at(0, 1) * row0[1], at(0, 2) * row0[2], at(0, 3) * row0[3]};
  const float one_over_det = 1.0f / ((d[0] + d[1]) + (d[2] + d[3]));
  Mat4 out{};
  const std::array<const Vec4f*, 4> cols{&i0, &i1, &i2, &i3};
  for (std::size_t c = 0; c < 4; ++c) {
    for (std::size_t r = 0; r < 4; ++r) out[c * 4 + r] = (*cols[c])[r] * one_over_det;
  }
  return out;
}

Mat4 look_at(const Vec3f& eye, const Vec3f& centre, const Vec3f& up) {
  const Vec3f f = normalize(sub(centre, eye));
  const Vec3f s = normalize(cross(f, up));
  const Vec3f u = cross(s, f);
  // The rows of the rotation are s, u and -f. The translation is minus each row dotted with eye,
  // so eye maps to the origin. An up parallel to the view direction makes cross() zero, and
  // normalize() then gives NaN.
  return {s[0], u[0], -f[0], 0, s[1], u[1], -f[1], 0, s[2], u[2], -f[2], 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
}

Mat4 ortho(float left, float right, float bottom, float top, float near, float far) {
  Mat4 m = IDENTITY;
  m[0] = 2.0f / (right - left);
  m[5] = 2.0f / (top - bottom);
  // Depth maps z = -near to 0 and z = -far to 1. For example, at z = -near: near/(far-near) -
  // near/(far-near) = 0.
  m[10] = -1.0f / (far - near);
  m[12] = -(right + left) / (right - left);
  m[13] = -(top + bottom) / (top - bottom);
  m[14] = -near / (far - near);
  return m;
}

Quat quat_mul(const Quat& a, const Quat& b) {
  // Hamilton product with w stored last; applied to a point, the result rotates by b first and
  // then by a.
  return {a[3] * b[0] + a[0] * b[3] + a[1] * b[2] - a[2] * b[1], a[3] * b[1] - a[0] * b[2] + a[1] * b[3] + a[2] * b[0],
          a[3] * b[2] + a[0] * b[1] - a[1] * b[0] + a[2] * b[3], a[3] * b[3] - a[0] * b[0] - a[1] * b[1] - a[2] * b[2]};
}

Mat4 mat4_translation(float x, float y, float z) { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1}; }

Mat4 mat4_scale(float x, float y, float z) { return {x, 0, 0, 0, 0, y, 0, 0, 0, 0, z, 0, 0, 0, 0, 1}; }

Mat4 mat4_rotation_x(float a) {
  float c = base::exact::cos(a), s = base::exact::sin(a);
  // Column 1 is (0, c, s), so a positive angle turns +Y towards +Z. The Y and Z rotations below
  // follow the same right-hand pattern.
  return {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
}

Mat4 mat4_rotation_y(float a) {
  float c = base::exact::cos(a), s = base::exact::sin(a);
  return {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
}

Mat4 mat4_rotation_z(float a) {
  float c = base::exact::cos(a), s = base::exact::sin(a);
  return {c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

Mat4 mat4_mul(const Mat4& a, const Mat4& b) {
  Mat4 r{};
  for (std::size_t j = 0; j < 4; ++j) {
    for (std::size_t row = 0; row < 4; ++row) {
      // Element (column j, row) is row `row` of a dotted with column j of b.
      r[j * 4 + row] = a[0 * 4 + row] * b[j * 4 + 0] + a[1 * 4 + row] * b[j * 4 + 1] +
                       a[2 * 4 + row] * b[j * 4 + 2] + a[3 * 4 + row] * b[j * 4 + 3];
    }
  }
  return r;
}

Quat quat_normalize(const Quat& q) {
  float len = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
  // The negated test also catches a NaN length, since NaN > 0 is false.
  if (!(len > 0.0f) || !std::isfinite(len)) return {0, 0, 0, 1};
  return {q[0] / len, q[1] / len, q[2] / len, q[3] / len};
}

Quat quat_slerp(const Quat& a, const Quat& b_in, float t) {
  Quat b = b_in;
  float d = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
  // q and -q are the same rotation; flipping b makes the interpolation take the shorter arc.
  if (d < 0.0f) {
    for (auto& c : b) c = -c;
    d = -d;
  }
  // Nearly equal: the sine formula would divide by almost zero.
  if (d > 1.0f - 0x1p-23f) {
    Quat l;
    for (std::size_t i = 0; i < 4; ++i) l[i] = a[i] * (1.0f - t) + b[i] * t;
    return quat_normalize(l);
  }
  float theta = base::exact::acos(d);
  float sa = base::exact::sin((1.0f - t) * theta);
  float sb = base::exact::sin(t * theta);
  float st = base::exact::sin(theta);
  Quat r;
  // The result is not normalized again; it stays unit length only when a and b are.
  for (std::size_t i = 0; i < 4; ++i) r[i] = (a[i] * sa + b[i] * sb) / st;
  return r;
}

Vec3f transform_point(const Mat4& m, const Vec3f& p) {
  // No perspective divide: row 3 of m is never read.
  return {m[0] * p[0] + m[4] * p[1] + m[8] * p[2] + m[12], m[1] * p[0] + m[5] * p[1] + m[9] * p[2] + m[13],
          m[2] * p[0] + m[6] * p[1] + m[10] * p[2] + m[14]};
}

}  // namespace pel::data
