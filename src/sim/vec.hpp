#pragma once
// Points of the table plane (x, y) and of space (x, y, height), in table units,
// and the sums on them that the match shares. Each sum is written once, in one
// fixed order (x, then y, then height), so every caller gets the same bits.
#include <array>
#include <cmath>
#include <optional>

namespace pel::sim {

using Vec2 = std::array<double, 2>;
using Vec3 = std::array<double, 3>;

inline Vec2 add(Vec2 a, Vec2 b) { return {a[0] + b[0], a[1] + b[1]}; }
inline Vec2 sub(Vec2 a, Vec2 b) { return {a[0] - b[0], a[1] - b[1]}; }
inline Vec2 scaled(Vec2 a, double k) { return {a[0] * k, a[1] * k}; }
inline Vec2 midpoint(Vec2 a, Vec2 b) { return {(a[0] + b[0]) * 0.5, (a[1] + b[1]) * 0.5}; }
inline double dot(Vec2 a, Vec2 b) { return a[0] * b[0] + a[1] * b[1]; }
inline double length_sq(Vec2 a) { return a[0] * a[0] + a[1] * a[1]; }
inline double length(Vec2 a) { return std::sqrt(length_sq(a)); }
// The same bits whichever point comes first: a difference only changes sign.
inline double distance_sq(Vec2 a, Vec2 b) { return length_sq(sub(a, b)); }
inline double distance(Vec2 a, Vec2 b) { return length(sub(a, b)); }

inline double distance_3d(Vec3 a, Vec3 b) {
  double dx = b[0] - a[0];
  double dy = b[1] - a[1];
  double dz = b[2] - a[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// v / len for v's length `len`, or nothing when 1 / len is no finite
// positive normal number (a zero, tiny, huge or NaN length).
inline std::optional<Vec2> unit_vector(Vec2 v, double len) {
  double inv = 1 / len;
  if (!(std::isnormal(inv) && inv > 0)) return std::nullopt;
  return Vec2{v[0] / len, v[1] / len};
}

// A cheap reject before a distance test: true only when one side of the
// offset (dx, dy) is longer than r by far more than any rounding, so the
// distance from sqrt(dx * dx + dy * dy), with or without a third term added,
// fails `<= r` (and `< r`). False for NaN and whenever in doubt.
inline bool surely_beyond(double dx, double dy, double r) {
  double far = r * (1 + 1e-6) + 1e-9;
  return std::fabs(dx) > far || std::fabs(dy) > far;
}

}  // namespace pel::sim
