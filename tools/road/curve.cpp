/*
 * Small plane-geometry helpers for the road tools: vector length and distance, polyline length and
 * extent, cubic Hermite spans, resampling of a parametric curve at even arc-length steps, and a
 * byte-for-byte comparison of a file with generated text.
 */
#include "curve.hpp"

#include <cmath>
#include <fstream>
#include <iostream>
#include <sstream>

namespace pel::tools {

P unit(P v) {
  double n = std::hypot(v[0], v[1]);
  return {v[0] / n, v[1] / n};
}

double dist(P a, P b) { return std::hypot(b[0] - a[0], b[1] - a[1]); }

double length(const std::vector<P>& pts) {
  double total = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) total += std::hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
  return total;
}

double max_abs_x(const std::vector<P>& pts) {
  double m = 0;
  for (const P& p : pts) m = std::fmax(m, std::fabs(p[0]));
  return m;
}

P hermite(P a, P ta, P b, P tb, double u) {
  double u2 = u * u, u3 = u2 * u;
  double h00 = 2 * u3 - 3 * u2 + 1, h10 = u3 - 2 * u2 + u;
  double h01 = -2 * u3 + 3 * u2, h11 = u3 - u2;
  P q{};
  for (int d = 0; d < 2; ++d) q[d] = h00 * a[d] + h10 * ta[d] + h01 * b[d] + h11 * tb[d];
  return q;
}

std::vector<P> even_steps(const std::function<P(double)>& curve, P start, int steps, int fine) {
  // arc[j] is the length from u=0 to u=j/fine, summed chord by chord through the sampled points,
  // so arc[fine] approximates the whole curve's length.
  std::vector<double> arc(static_cast<std::size_t>(fine) + 1, 0.0);
  P prev = start;
  for (int j = 1; j <= fine; ++j) {
    P q = curve(static_cast<double>(j) / fine);
    arc[j] = arc[j - 1] + dist(prev, q);
    prev = q;
  }
  std::vector<P> out;
  out.reserve(static_cast<std::size_t>(steps));
  out.push_back(start);
  // j only moves forward because the targets grow with k; with steps 4 they are 1/4, 2/4 and 3/4
  // of arc[fine], and the end itself is never emitted.
  int j = 0;
  for (int k = 1; k < steps; ++k) {
    double want = arc[fine] * k / steps;
    while (arc[j + 1] < want) ++j;
    // The parameter is interpolated linearly inside the fine step that holds the target length.
    double f = (want - arc[j]) / (arc[j + 1] - arc[j]);
    out.push_back(curve((j + f) / fine));
  }
  return out;
}

std::array<double, 2> gap_range(const std::vector<P>& pts) {
  // With fewer than two points no gap is seen and the pair stays {1e9, 0}.
  double lo = 1e9, hi = 0;
  for (std::size_t i = 1; i < pts.size(); ++i) {
    double g = std::hypot(pts[i][0] - pts[i - 1][0], pts[i][1] - pts[i - 1][1]);
    lo = std::fmin(lo, g);
    hi = std::fmax(hi, g);
  }
  return {lo, hi};
}

int check_file(const char* path, const std::string& text, const char* what) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream have;
  // A missing or unreadable file reads as empty, so it matches only empty text.
  have << in.rdbuf();
  if (have.str() == text) return 0;
  std::cerr << "the " << what << " differs from what its tool generates: " << path << "\n";
  return 1;
}

}  // namespace pel::tools
