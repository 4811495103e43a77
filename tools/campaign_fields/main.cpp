// Generates the campaign levels' battlefields: one road per level with the
// level's side-0 tower slots beside it.
//
// A road is an odd function x(y) = sum of a_k sin(k pi y / L) over the
// table's length, so it starts and ends on the axis, passes the centre and is
// point-symmetric by construction. The coefficients are found by a pattern
// search that keeps every slot between 1.8 and 2.6 units from the road while
// the length and the greatest |x| meet the level's figures. Points are taken
// at even arc-length steps over the first half, and the second half is their
// negation; every coordinate is stored as a single-precision value.
//
//   campaign_fields_tool <out.json>           writes the document
//   campaign_fields_tool --check <file.json>  exits 1 unless the file matches
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "base/number_text.hpp"
#include "curve.hpp"

namespace {

using pel::tools::P;

// The table spans y from −HALF_LENGTH to +HALF_LENGTH. The value is widened from the float, so the
// road's end y values round back to exactly this float when stored. A straight road is therefore 2
// × 16.64 = 33.28 long, which is level 1's length.
constexpr double HALF_LENGTH = static_cast<double>(16.64f);
constexpr double PI = 3.141592653589793;
// The road uses sine harmonics k = 1..TERMS over the table.
constexpr int TERMS = 9;
// Bounds of the slot-distance band that the cost penalises outside of.
constexpr double NEAREST = 1.8;
constexpr double FARTHEST = 2.6;

// `points` is the road's point count; it is odd, so a middle point sits at the origin. `length`
// and `max_x` are the fit's targets, and a `max_x` of 0 makes a straight road.
struct Level {
  int id;
  const char* title;
  int points;
  double length;
  double max_x;
  std::vector<std::array<float, 2>> slots;
};

// One slot set shared by levels 9 and 10.
const std::vector<std::array<float, 2>> SLOTS_9{
    {-5.5918283f, -13.998293f}, {-0.14596331f, -13.419174f}, {-2.2066212f, -11.006326f},
    {-0.37588796f, -10.58466f}, {1.8604835f, -10.346258f},   {-6.0457635f, -9.49575f},
    {5.0876956f, -8.166248f},   {-3.776167f, -7.152926f},    {-1.7038383f, -6.5834665f},
    {5.7223473f, -6.5482755f},  {0.30160183f, -6.4332914f},  {1.1678908f, -4.3307853f},
    {5.5240374f, -4.1178484f},  {-0.045200944f, -2.7299175f}, {4.855048f, -2.5377793f},
    {3.9422507f, -0.95839036f}};

// The order matters: `main` gives level 10 a copy of the road built just before it, so level 10
// must follow level 9.
const std::vector<Level> LEVELS{
    {1, "Первые игрушки", 129, 33.28, 0.0, {{2.05f, -10.799999f}, {-2.05f, -13.311999f}, {-2.05f, -1.6799994f}}},
    {2, "За поворотом", 257, 36.17, 3.02,
     {{1.9602063f, -13.965182f}, {-3.3983853f, -10.965731f}, {-0.866858f, -5.917143f}, {-2.9267004f, -0.7485064f}}},
    {3, "Липкая погоня", 257, 39.80, 3.35,
     {{-4.031915f, -13.988082f}, {-0.879892f, -10.973638f}, {-5.4000993f, -9.30628f}, {2.2228014f, -6.32141f},
      {-2.8453436f, -4.7636986f}, {2.6935136f, -0.9267483f}}},
    {4, "Небесный дозор", 257, 45.68, 4.09,
     {{-5.258339f, -13.736519f}, {0.21645534f, -13.468719f}, {-1.9638715f, -10.920735f}, {-5.5526953f, -7.6883016f},
      {3.235291f, -6.793103f}, {-1.8346704f, -4.511862f}, {3.6785598f, -0.8980429f}}},
    {5, "Надёжный пост", 321, 46.01, 4.50,
     {{-5.619801f, -13.946792f}, {-0.17544436f, -13.421866f}, {-2.3007154f, -11.139036f}, {0.09918362f, -8.749041f},
      {-5.871371f, -7.4802f}, {3.226684f, -6.4786234f}, {-1.5395339f, -4.865574f}, {3.5665016f, -1.219229f}}},
    {6, "Монетный план", 321, 46.96, 4.24,
     {{-5.357067f, -13.65428f}, {0.030715823f, -13.406403f}, {-2.0906928f, -10.851615f}, {0.76376784f, -9.002176f},
      {-5.797086f, -8.21133f}, {3.2721338f, -7.427932f}, {-1.6878366f, -5.3857536f}, {4.8899355f, -4.2160745f},
      {0.6739762f, -3.1928616f}, {4.1125393f, -0.94725657f}}},
    {7, "Точный выстрел", 321, 49.45, 4.50,
     {{-6.124081f, -13.87223f}, {-0.7283859f, -13.469603f}, {-2.197143f, -10.995039f}, {1.4179949f, -10.288017f},
      {-6.0166836f, -9.416902f}, {4.609366f, -7.964157f}, {-3.7089975f, -7.122053f}, {-0.28526184f, -6.42338f},
      {4.8548007f, -4.4953384f}, {0.497728f, -4.490909f}, {-0.7047538f, -2.5549827f}, {3.174275f, -0.8983383f}}},
    {8, "Мастерская решений", 321, 49.62, 4.34,
     {{-5.5918283f, -13.998293f}, {-0.14596331f, -13.419174f}, {-2.1801946f, -10.973979f}, {1.321516f, -10.338495f},
      {-6.04722f, -9.506378f}, {3.4027748f, -9.497093f}, {4.6232986f, -8.259647f}, {-3.68372f, -7.0998673f},
      {-0.2115275f, -6.4189596f}, {1.1535921f, -4.633483f}, {5.356229f, -4.4204235f}, {-0.09900713f, -2.707769f},
      {4.789227f, -2.6788542f}, {3.8771236f, -0.95043576f}}},
    {9, "Чернильная буря", 321, 50.68, 4.34, SLOTS_9},
    {10, "Битва за стол", 321, 50.68, 4.34, SLOTS_9},
};

using Coefs = std::array<double, TERMS>;

// At y = ±HALF_LENGTH, each term is sin(±kπ) = 0, so the road ends on the axis. Every term is odd
// in y, so x(−y) = −x(y).
double x_at(const Coefs& a, double y) {
  double x = 0;
  for (int k = 0; k < TERMS; ++k) x += a[k] * std::sin((k + 1) * PI * y / HALF_LENGTH);
  return x;
}

// The whole road, densely, for measuring.
std::vector<P> dense(const Coefs& a, int n) {
  // Holds n + 1 points spaced evenly in y (not in arc length) from one end of the table to the
  // other, both ends included.
  std::vector<P> pts(static_cast<std::size_t>(n) + 1);
  for (int i = 0; i <= n; ++i) {
    double y = -HALF_LENGTH + 2 * HALF_LENGTH * i / n;
    pts[i] = {x_at(a, y), y};
  }
  return pts;
}

// Projects q onto each segment, clamping the parameter to 0..1, and keeps the smallest distance. A
// segment of near-zero length measures from its first point. A road with fewer than two points
// gives 1e18.
double distance_to(const std::vector<P>& road, P q) {
  double best = 1e18;
  for (std::size_t i = 0; i + 1 < road.size(); ++i) {
    P a = road[i], b = road[i + 1];
    double dx = b[0] - a[0], dy = b[1] - a[1];
    double len2 = dx * dx + dy * dy;
    double t = len2 < 1e-12 ? 0 : std::fmin(std::fmax(((q[0] - a[0]) * dx + (q[1] - a[1]) * dy) / len2, 0.0), 1.0);
    best = std::fmin(best, std::hypot(q[0] - (a[0] + t * dx), q[1] - (a[1] + t * dy)));
  }
  return best;
}

// Adds the squared distance by which each slot falls outside the band to weighted squared errors
// in length and max |x|. For example, a slot 1.5 from the road adds 0.3² = 0.09, and a length 1%
// off adds 400 × 0.01² = 0.04.
double cost(const Level& level, const Coefs& a) {
  // Measures on 240 segments, coarser than the final road, to keep each cost call cheap.
  std::vector<P> road = dense(a, 240);
  double c = 0;
  for (const auto& s : level.slots) {
    double d = distance_to(road, {s[0], s[1]});
    double under = std::fmax(0.0, NEAREST - d), over = std::fmax(0.0, d - FARTHEST);
    c += under * under + over * over;
  }
  double dl = (pel::tools::length(road) - level.length) / level.length;
  double dx = pel::tools::max_abs_x(road) - level.max_x;
  return c + 400 * dl * dl + 4 * dx * dx;
}

// Pattern search from a few starting shapes; the best result wins.
Coefs fit(const Level& level) {
  // Tries eight starts in all: harmonics 2 to 5, each with amplitude +max_x and −max_x.
  Coefs best{};
  double best_cost = 1e18;
  for (int start = 2; start <= 5; ++start) {
    for (double sign : {1.0, -1.0}) {
      Coefs a{};
      a[start - 1] = sign * level.max_x;
      double c = cost(level, a);
      // Steps halve from 1 down to 2⁻¹³ (about 1.2e−4), 14 sizes in all. At each size, sweeps
      // repeat until no ±step on any coefficient lowers the cost. An improving move is kept at
      // once, so later coefficients are tried from it.
      for (double step = 1.0; step > 1e-4; step /= 2) {
        bool moved = true;
        while (moved) {
          moved = false;
          for (int k = 0; k < TERMS; ++k) {
            for (double dir : {1.0, -1.0}) {
              Coefs b = a;
              b[k] += dir * step;
              double cb = cost(level, b);
              if (cb < c) {
                a = b;
                c = cb;
                moved = true;
              }
            }
          }
        }
      }
      // A strict comparison, so on equal cost the earlier start is kept.
      if (c < best_cost) {
        best_cost = c;
        best = a;
      }
    }
  }
  return best;
}

float f32(double v) { return static_cast<float>(v); }

// The level's road points, single-precision values widened.
std::vector<P> road_of(const Level& level) {
  // For example, 129 points give half = 64: indices 0..63 are computed, 64 is the centre, and
  // 65..128 mirror them.
  int half = (level.points - 1) / 2;
  std::vector<P> first;
  if (level.max_x == 0) {
    // The last point here sits one step short of the centre, which is then filled in separately.
    for (int i = 0; i < half; ++i) first.push_back({0.0, -HALF_LENGTH + HALF_LENGTH * i / half});
  } else {
    Coefs a = fit(level);
    first = pel::tools::even_steps(
        [&](double u) {
          // The parameter u runs from 0 to 1 over the first half, from y = −HALF_LENGTH up to the
          // centre.
          double y = -HALF_LENGTH + HALF_LENGTH * u;
          return P{x_at(a, y), y};
        },
        {0.0, -HALF_LENGTH}, half, 200 * half);
    // Bring the outermost point onto the level's figure.
    double scale = level.max_x / pel::tools::max_abs_x(first);
    for (P& p : first) p[0] *= scale;
  }
  std::vector<P> pts(static_cast<std::size_t>(level.points));
  for (int i = 0; i < half; ++i) {
    // The mirror negates the values already rounded to float, so the symmetry is exact in the
    // stored figures too.
    pts[i] = {f32(first[i][0]), f32(first[i][1])};
    pts[level.points - 1 - i] = {-pts[i][0], -pts[i][1]};
  }
  // The middle point is set to the origin, where an odd road passes anyway.
  pts[half] = {0.0, 0.0};
  return pts;
}

void point(std::string& out, double x, double y) {
  out += '[';
  out += pel::base::format_f64(x);
  out += ',';
  out += pel::base::format_f64(y);
  out += ']';
}

// Writes the JSON by hand, with keys in the order id, road, slots, title. `roads[i]` must belong
// to `LEVELS[i]`.
std::string render(std::vector<std::vector<P>>& roads) {
  std::string out = "[";
  for (std::size_t i = 0; i < LEVELS.size(); ++i) {
    const Level& level = LEVELS[i];
    if (i > 0) out += ',';
    out += "{\"id\":" + std::to_string(level.id) + ",\"road\":[";
    for (std::size_t j = 0; j < roads[i].size(); ++j) {
      if (j > 0) out += ',';
      point(out, roads[i][j][0], roads[i][j][1]);
    }
    out += "],\"slots\":[";
    for (std::size_t j = 0; j < level.slots.size(); ++j) {
      if (j > 0) out += ',';
      point(out, level.slots[j][0], level.slots[j][1]);
    }
    out += "],\"title\":\"";
    out += level.title;
    out += "\"}";
  }
  out += ']';
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Check mode needs exactly "--check" and a path. Any other count than a single output path is a
  // usage error, reported with exit status 2.
  bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (!check && argc != 2) {
    std::cerr << "usage: campaign_fields_tool <out.json> | campaign_fields_tool --check <file.json>\n";
    return 2;
  }
  std::vector<std::vector<P>> roads;
  for (const Level& level : LEVELS) {
    // Levels 9 and 10 share one battlefield.
    if (level.id == 10) {
      // Copies the road just built, which is level 9's.
      roads.push_back(roads.back());
      continue;
    }
    roads.push_back(road_of(level));
  }
  std::string text = render(roads);
  // Check mode returns before printing any report and never writes a file.
  if (check) return pel::tools::check_file(argv[2], text, "campaign fields document");
  for (std::size_t i = 0; i < LEVELS.size(); ++i) {
    const std::vector<P>& r = roads[i];
    auto [lo, hi] = pel::tools::gap_range(r);
    double dmin = 1e9, dmax = 0;
    for (const auto& s : LEVELS[i].slots) {
      double d = distance_to(r, {s[0], s[1]});
      dmin = std::fmin(dmin, d);
      dmax = std::fmax(dmax, d);
    }
    // Prints each level's measured figures next to its targets on stderr, so a fit that missed its
    // length or slot band is visible.
    std::fprintf(stderr, "level %d: length %.4f (want %.2f), max |x| %.4f (want %.2f), gaps %.4f..%.4f, slots %.3f..%.3f from the road\n",
                 LEVELS[i].id, pel::tools::length(r), LEVELS[i].length, pel::tools::max_abs_x(r), LEVELS[i].max_x, lo,
                 hi, dmin, dmax);
  }
  // Binary mode writes the text's bytes with no line-end translation.
  std::ofstream(argv[1], std::ios::binary) << text;
  return 0;
}
