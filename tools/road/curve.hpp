#pragma once
// Plane-curve helpers shared by the road generators: the built-in road and
// the campaign levels' roads.
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace pel::tools {

using P = std::array<double, 2>;

P unit(P v);
double dist(P a, P b);
// Total length of a polyline.
double length(const std::vector<P>& pts);
double max_abs_x(const std::vector<P>& pts);

// One span of the Hermite curve at parameter u in [0, 1].
P hermite(P a, P ta, P b, P tb, double u);

// `steps` points at even arc-length steps along curve(u) for u in [0, 1]: the
// first is `start` (the curve's value at 0), the last one step before the
// end. The arc length is tabulated at `fine` steps and inverted.
std::vector<P> even_steps(const std::function<P(double)>& curve, P start, int steps, int fine);

// The polyline's neighbour gaps, smallest and largest.
std::array<double, 2> gap_range(const std::vector<P>& pts);

// For a generator's --check: 0 when the file holds exactly `text`, else 1
// with a message that the committed `what` is out of date.
int check_file(const char* path, const std::string& text, const char* what);

}  // namespace pel::tools
