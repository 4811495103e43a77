#pragma once
// The client's one maths vocabulary: points, quaternions and column-major
// 4 x 4 matrices in single precision, the constants PI and TAU, and the few
// operations every model pose, camera and projection goes through. (The
// match keeps its own double-precision points, sim/vec.hpp.)
//
// Matrices are column-major (elements 12, 13, 14 hold the translation);
// quaternions are x, y, z, w. Each sum is written in one fixed order, so a
// result has the same bits wherever it is computed.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace pel::data {

inline constexpr float PI = std::numbers::pi_v<float>;
inline constexpr float TAU = 2 * PI;
inline constexpr float HALF_PI = PI / 2;
inline constexpr double PI_F64 = std::numbers::pi;
inline constexpr double TAU_F64 = 2 * std::numbers::pi;

// ---- angles and easing
// `a` turned into [-pi, pi) by whole turns.
inline float wrap_angle(float a) {
  a = std::fmod(a + PI, 2 * PI);
  if (a < 0) a += 2 * PI;
  return a - PI;
}
inline double wrap_angle(double a) {
  double w = std::fmod(a + PI_F64, 2 * PI_F64);
  if (w < 0) w += 2 * PI_F64;
  return w - PI_F64;
}
// 0 below 0, 1 above 1, and the cubic 3x^2 - 2x^3 between.
inline float smoothstep(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3.0f - 2.0f * x);
}
inline double smoothstep(double x) {
  x = std::clamp(x, 0.0, 1.0);
  return x * x * (3.0 - 2.0 * x);
}

using Vec3f = std::array<float, 3>;
using Vec4f = std::array<float, 4>;
using Quat = std::array<float, 4>;  // x, y, z, w
using Mat4 = std::array<float, 16>;

constexpr Mat4 IDENTITY{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// ---- points
Vec3f add(const Vec3f& a, const Vec3f& b);
Vec3f sub(const Vec3f& a, const Vec3f& b);
Vec3f scaled(const Vec3f& a, float k);
// (a.x b.x + a.y b.y) + a.z b.z
float dot(const Vec3f& a, const Vec3f& b);
Vec3f cross(const Vec3f& a, const Vec3f& b);
float length(const Vec3f& a);
// a times 1 / |a|; a zero vector gives NaN, as it has no direction.
Vec3f normalize(const Vec3f& a);

// ---- matrices
// The product a * b.
Mat4 mat4_mul(const Mat4& a, const Mat4& b);
// M * v summed in pairs: (c0 x + c1 y) + (c2 z + c3 w), the camera's order.
Vec4f mat4_mul_vec4(const Mat4& m, const Vec4f& v);
// M * (p, 1) in clip space, each row summed left to right: the projection of
// a world point that the interface's markers, labels and lines share.
Vec4f clip_point(const Mat4& m, const Vec3f& p);
// M * (p, 1), first three components.
Vec3f transform_point(const Mat4& m, const Vec3f& p);
// The inverse by cofactors; a singular matrix gives infinities or NaN.
Mat4 mat4_inverse(const Mat4& m);
// A move, a scale along each axis, and turns by `a` radians about X, Y and Z.
Mat4 mat4_translation(float x, float y, float z);
Mat4 mat4_scale(float x, float y, float z);
Mat4 mat4_rotation_x(float a);
Mat4 mat4_rotation_y(float a);
Mat4 mat4_rotation_z(float a);
// A right-handed view from `eye` towards `centre`.
Mat4 look_at(const Vec3f& eye, const Vec3f& centre, const Vec3f& up);
// A right-handed orthographic projection onto depth 0..1.
Mat4 ortho(float left, float right, float bottom, float top, float near, float far);

// ---- quaternions
// The rotation b, then a.
Quat quat_mul(const Quat& a, const Quat& b);
Quat quat_slerp(const Quat& a, const Quat& b, float t);
// Unit length; a zero or non-finite quaternion becomes the identity.
Quat quat_normalize(const Quat& q);

}  // namespace pel::data
