// The icon cells: a round badge per unit, tower and room item with its
// pictogram, and one per specialisation branch in the branch's colour with a
// picture of what the branch does. Pictures, not letters: a letter belongs to
// one language, and these cells are drawn in every one.
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "glyphgen.hpp"
#include "render/text.hpp"

namespace pel::glyphgen {
namespace {

struct Badge {
  float r, g, b;
};

// Codes 0..15: squads (blue), towers (orange), the gate strike (red), the
// guard post and cube guards (green), the bank (gold).
const Badge BASE[16] = {
    {0.24f, 0.52f, 0.86f}, {0.24f, 0.52f, 0.86f}, {0.24f, 0.52f, 0.86f},
    {0.24f, 0.52f, 0.86f}, {0.24f, 0.52f, 0.86f}, {0.24f, 0.52f, 0.86f},
    {0.93f, 0.55f, 0.16f}, {0.93f, 0.55f, 0.16f}, {0.93f, 0.55f, 0.16f},
    {0.93f, 0.55f, 0.16f}, {0.93f, 0.55f, 0.16f}, {0.85f, 0.25f, 0.25f},
    {0.30f, 0.66f, 0.40f}, {0.95f, 0.75f, 0.20f}, {0.30f, 0.66f, 0.40f},
    {0.24f, 0.52f, 0.86f},
};

// --- Pictograms: white shapes in cell coordinates (0..128, y down) ---

using Inside = std::function<bool(float, float)>;

Inside circle(float cx, float cy, float r) {
  return [=](float x, float y) { return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r; };
}
Inside ring(float cx, float cy, float r, float w) {
  return [=](float x, float y) {
    float d = std::hypot(x - cx, y - cy);
    return d <= r && d >= r - w;
  };
}
Inside box(float x0, float y0, float x1, float y1, float radius = 0.0f) {
  return [=](float x, float y) {
    if (x < x0 || x > x1 || y < y0 || y > y1) return false;
    float cx = std::clamp(x, x0 + radius, x1 - radius), cy = std::clamp(y, y0 + radius, y1 - radius);
    return (x - cx) * (x - cx) + (y - cy) * (y - cy) <= radius * radius;
  };
}
Inside line(float x0, float y0, float x1, float y1, float width) {
  return [=](float x, float y) {
    float dx = x1 - x0, dy = y1 - y0;
    float t = std::clamp(((x - x0) * dx + (y - y0) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
    float px = x0 + t * dx - x, py = y0 + t * dy - y;
    return px * px + py * py <= width * width / 4.0f;
  };
}
// Even-odd fill of a closed outline.
Inside polygon(std::vector<std::array<float, 2>> pts) {
  return [pts = std::move(pts)](float x, float y) {
    bool in = false;
    for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
      const auto& a = pts[i];
      const auto& b = pts[j];
      if ((a[1] > y) != (b[1] > y) && x < (b[0] - a[0]) * (y - a[1]) / (b[1] - a[1]) + a[0]) in = !in;
    }
    return in;
  };
}

// Inside `shape` and outside `hole`.
Inside minus(Inside shape, Inside hole) {
  return [=](float x, float y) { return shape(x, y) && !hole(x, y); };
}
// The point `distance` from (cx, cy) at `degrees` (0 right, 90 down).
std::array<float, 2> point_at(float cx, float cy, float degrees, float distance) {
  const float a = degrees * 3.14159265f / 180.0f;
  return {cx + distance * std::cos(a), cy + distance * std::sin(a)};
}
// A stroke out from (cx, cy) at `degrees` between two distances.
Inside spoke(float cx, float cy, float degrees, float from, float to, float width) {
  const std::array<float, 2> a = point_at(cx, cy, degrees, from), b = point_at(cx, cy, degrees, to);
  return line(a[0], a[1], b[0], b[1], width);
}

std::vector<Inside> pictogram(int code) {
  switch (code) {
    case 0:  // assault squad: three soldiers
      return {circle(44, 48, 9), box(35, 58, 53, 86, 5), circle(84, 48, 9), box(75, 58, 93, 86, 5),
              circle(64, 40, 10), box(54, 52, 74, 92, 6)};
    case 1:  // sniper: cross hairs
      return {ring(64, 64, 34, 6), line(64, 22, 64, 46, 5), line(64, 82, 64, 106, 5), line(22, 64, 46, 64, 5),
              line(82, 64, 106, 64, 5), circle(64, 64, 5)};
    case 2:  // anti-air gun: twin barrels up
      return {box(34, 78, 94, 94, 5), circle(64, 76, 14), line(58, 72, 82, 30, 6), line(70, 76, 94, 34, 6)};
    case 3:  // pickup
      return {box(24, 62, 104, 84, 6), box(34, 44, 70, 66, 6), circle(44, 86, 11), circle(86, 86, 11)};
    case 4:  // tank
      return {box(22, 70, 106, 92, 11), box(36, 54, 84, 72, 6), line(78, 60, 110, 52, 7)};
    case 5:  // plane, nose up
      return {box(57, 22, 71, 104, 7), polygon({{64, 50}, {108, 74}, {108, 82}, {64, 70}, {20, 82}, {20, 74}}),
              polygon({{64, 90}, {84, 102}, {84, 108}, {64, 102}, {44, 108}, {44, 102}})};
    case 6:  // cannon
      return {line(40, 80, 96, 46, 16), circle(46, 84, 16)};
    case 7:  // splash: drops
      return {circle(50, 78, 16), polygon({{50, 40}, {64, 70}, {36, 70}}), circle(84, 84, 11),
              polygon({{84, 58}, {94, 78}, {74, 78}})};
    case 8:  // glue: a blob with drips
      return {circle(64, 56, 26), box(44, 56, 52, 92, 4), box(62, 60, 70, 100, 4), box(78, 56, 86, 86, 4)};
    case 9:  // beam: a bolt
      return {polygon({{72, 18}, {38, 70}, {60, 70}, {50, 110}, {90, 54}, {68, 54}, {82, 18}})};
    case 10:  // barracks: a house
      return {box(36, 60, 92, 100), polygon({{28, 62}, {64, 30}, {100, 62}})};
    case 11:  // gate strike: an arch hit by an arrow
      return {box(30, 50, 44, 100), box(84, 50, 98, 100), box(30, 42, 98, 56, 4), line(50, 96, 76, 70, 6),
              polygon({{82, 64}, {66, 68}, {78, 80}})};
    case 12:  // guard post: a flag
      return {box(42, 26, 50, 104, 3), polygon({{50, 28}, {94, 42}, {50, 58}})};
    case 13:  // bank: a coin
      return {ring(64, 64, 36, 8), box(58, 42, 70, 86, 3), box(50, 50, 78, 56, 2), box(50, 72, 78, 78, 2)};
    case 14:  // cube guards: a cube
      return {polygon({{64, 28}, {100, 46}, {64, 64}, {28, 46}}), polygon({{28, 52}, {61, 69}, {61, 104}, {28, 86}}),
              polygon({{100, 52}, {67, 69}, {67, 104}, {100, 86}})};
    default:  // helicopter
      return {circle(56, 70, 18), line(56, 70, 104, 62, 7), line(104, 52, 104, 74, 5), line(22, 46, 92, 46, 5),
              box(53, 46, 59, 56)};
  }
}

// The branch pictures, by the catalog's key.
std::vector<Inside> branch_picture(const std::string& key) {
  if (key == "ricochet") {  // a pellet's zigzag off two walls
    return {line(24, 40, 48, 88, 7), line(48, 88, 76, 40, 7), line(76, 40, 96, 76, 7), circle(100, 84, 10)};
  }
  if (key == "pencil") {  // a sharpened pencil, point down-left
    return {polygon({{24, 104}, {32, 80}, {48, 96}}), polygon({{36, 76}, {78, 34}, {94, 50}, {52, 92}}),
            polygon({{82, 30}, {88, 24}, {104, 40}, {98, 46}})};
  }
  if (key == "drum") {  // a revolving drum of three chambers
    std::vector<Inside> v = {ring(64, 64, 36, 8), circle(64, 64, 5)};
    for (float a : {-90.0f, 30.0f, 150.0f}) {
      const std::array<float, 2> chamber = point_at(64, 64, a, 16);
      v.push_back(circle(chamber[0], chamber[1], 8));
    }
    return v;
  }
  if (key == "confetti") {  // scattered flakes
    return {line(34, 42, 48, 34, 8), line(80, 30, 90, 44, 8), line(58, 62, 72, 70, 8), line(30, 80, 38, 94, 8),
            line(88, 76, 102, 70, 8), circle(64, 36, 5), circle(44, 62, 5), circle(92, 58, 5), circle(62, 96, 5),
            circle(84, 96, 5)};
  }
  if (key == "ink") {  // a drop and its splashes
    return {circle(60, 76, 22), polygon({{60, 24}, {80, 66}, {40, 66}}), circle(94, 92, 7), circle(92, 68, 4)};
  }
  if (key == "paint") {  // a drip over a spreading puddle
    return {circle(44, 88, 12), circle(64, 84, 16), circle(86, 90, 11), box(34, 88, 98, 100, 6),
            circle(64, 50, 12), polygon({{64, 24}, {75, 46}, {53, 46}})};
  }
  if (key == "frost") {  // a snowflake
    std::vector<Inside> v = {circle(64, 64, 6)};
    for (float a = 0.0f; a < 360.0f; a += 60.0f) {
      v.push_back(spoke(64, 64, a, 0, 38, 6));
      const std::array<float, 2> fork = point_at(64, 64, a, 24);
      v.push_back(spoke(fork[0], fork[1], a + 45.0f, 0, 11, 5));
      v.push_back(spoke(fork[0], fork[1], a - 45.0f, 0, 11, 5));
    }
    return v;
  }
  if (key == "web") {  // a web: threads out and two rounds
    std::vector<Inside> v = {ring(64, 64, 18, 4), ring(64, 64, 34, 4)};
    for (float a = 0.0f; a < 360.0f; a += 45.0f) v.push_back(spoke(64, 64, a, 0, 40, 4));
    return v;
  }
  if (key == "bubbles") {  // three bubbles with their shine
    return {ring(54, 72, 26, 6), circle(44, 62, 5), ring(90, 44, 15, 5), ring(92, 88, 10, 4)};
  }
  if (key == "prism") {  // one ray in, three out
    return {polygon({{60, 34}, {84, 88}, {36, 88}}), line(18, 76, 46, 64, 6), line(74, 60, 108, 40, 5),
            line(78, 68, 110, 64, 5), line(80, 76, 106, 90, 5)};
  }
  if (key == "marker") {  // a map pin over its target
    return {minus(circle(64, 48, 26), circle(64, 48, 10)), polygon({{42, 60}, {86, 60}, {64, 104}})};
  }
  if (key == "pulse") {  // a single discharge on a flat line
    return {line(18, 66, 40, 66, 6), line(40, 66, 52, 34, 6), line(52, 34, 66, 98, 6), line(66, 98, 78, 52, 6),
            line(78, 52, 86, 66, 6), line(86, 66, 110, 66, 6)};
  }
  if (key == "sentinels") {  // a shield
    return {minus(polygon({{64, 22}, {98, 34}, {96, 66}, {64, 106}, {32, 66}, {30, 34}}),
                  minus(polygon({{64, 34}, {86, 42}, {84, 64}, {64, 92}, {44, 64}, {42, 42}}), box(60, 30, 68, 96)))};
  }
  if (key == "rangers") {  // a crossbow bolt in flight
    return {line(28, 100, 86, 42, 7), polygon({{100, 28}, {72, 40}, {88, 56}}), line(28, 100, 24, 80, 5),
            line(28, 100, 48, 104, 5), line(38, 90, 34, 72, 5), line(38, 90, 56, 94, 5)};
  }
  if (key == "medics") {  // a cross
    return {box(53, 28, 75, 100, 4), box(28, 53, 100, 75, 4)};
  }
  if (key == "interest") {  // a percent sign
    return {ring(42, 42, 13, 7), ring(86, 86, 13, 7), line(90, 30, 38, 98, 8)};
  }
  if (key == "market") {  // a price tag
    return {minus(polygon({{24, 64}, {60, 28}, {100, 28}, {100, 68}, {64, 104}}), circle(84, 44, 7))};
  }
  if (key == "salvage") {  // a gear of parts won back
    std::vector<Inside> v = {minus(circle(64, 64, 28), circle(64, 64, 11))};
    for (float a = 0.0f; a < 360.0f; a += 45.0f) v.push_back(spoke(64, 64, a, 24, 40, 13));
    return v;
  }
  throw std::runtime_error("no picture for the branch \"" + key + "\"");
}

unsigned char to_byte(float v) {
  return static_cast<unsigned char>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}

void paint_badge(Canvas& canvas, int code, float r, float g, float b, const std::vector<Inside>& shapes) {
  const int cell = render::ICON_CELL;
  const int ox = (code & 15) * cell, oy = (render::ICON_FIRST_ROW + (code >> 4)) * cell;
  const unsigned char fill[4] = {to_byte(r), to_byte(g), to_byte(b), 255};
  const unsigned char rim[4] = {to_byte(r * 0.55f), to_byte(g * 0.55f), to_byte(b * 0.55f), 255};
  const float c = cell / 2.0f, outer = 58.0f, inner = 53.0f;
  for (int y = 0; y < cell; ++y) {
    for (int x = 0; x < cell; ++x) {
      float d = std::hypot(static_cast<float>(x) + 0.5f - c, static_cast<float>(y) + 0.5f - c);
      float cov_outer = std::fmin(std::fmax(outer - d + 0.5f, 0.0f), 1.0f);
      float cov_inner = std::fmin(std::fmax(inner - d + 0.5f, 0.0f), 1.0f);
      if (cov_outer > 0.0f) canvas.blend(ox + x, oy + y, rim, cov_outer);
      if (cov_inner > 0.0f) canvas.blend(ox + x, oy + y, fill, cov_inner);
    }
  }
  const unsigned char white[4] = {255, 255, 255, 255};
  for (int y = 0; y < cell; ++y) {
    for (int x = 0; x < cell; ++x) {
      // 4 x 4 samples per pixel.
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          float fx = static_cast<float>(x) + (static_cast<float>(sx) + 0.5f) / 4.0f;
          float fy = static_cast<float>(y) + (static_cast<float>(sy) + 0.5f) / 4.0f;
          for (const auto& in : shapes)
            if (in(fx, fy)) {
              ++hits;
              break;
            }
        }
      if (hits) canvas.blend(ox + x, oy + y, white, static_cast<float>(hits) / 16.0f);
    }
  }
}

}  // namespace

void paint_icons(Canvas& canvas, const std::filesystem::path& repo_root) {
  for (int code = 0; code < 16; ++code) {
    paint_badge(canvas, code, BASE[code].r, BASE[code].g, BASE[code].b, pictogram(code));
  }
  auto bytes = read_file(repo_root / "assets/data/branch_catalog.json");
  auto catalog = nlohmann::json::parse(bytes.begin(), bytes.end());
  for (const auto& branch : catalog.at("branches")) {
    int id = branch.at("id").get<int>();
    int code = 15 + id;
    if (code < 16 || code >= static_cast<int>(render::ATLAS_ICON_COUNT)) continue;
    const auto& colour = branch.at("color");
    paint_badge(canvas, code, colour.at(0).get<float>(), colour.at(1).get<float>(), colour.at(2).get<float>(),
                branch_picture(branch.at("key").get<std::string>()));
  }
}

}  // namespace pel::glyphgen
