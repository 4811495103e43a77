// The icon cells: a round badge per unit, tower and room item and per
// specialisation branch, with a short label in the badge.
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "font.hpp"
#include "glyphgen.hpp"
#include "render/text.hpp"

namespace pel::glyphgen {
namespace {

struct Badge {
  float r, g, b;
  const char* label;
};

// Codes 0..15: squads, towers and the room items the encyclopedia names.
const Badge BASE[16] = {
    {0.24f, 0.52f, 0.86f, "Шт"}, {0.24f, 0.52f, 0.86f, "Сн"}, {0.24f, 0.52f, 0.86f, "Зн"},
    {0.24f, 0.52f, 0.86f, "Пк"}, {0.24f, 0.52f, 0.86f, "Тн"}, {0.24f, 0.52f, 0.86f, "См"},
    {0.93f, 0.55f, 0.16f, "Пш"}, {0.93f, 0.55f, 0.16f, "Пл"}, {0.93f, 0.55f, 0.16f, "Кл"},
    {0.93f, 0.55f, 0.16f, "Лч"}, {0.93f, 0.55f, 0.16f, "Кз"}, {0.85f, 0.25f, 0.25f, "Вт"},
    {0.30f, 0.66f, 0.40f, "Пс"}, {0.95f, 0.75f, 0.20f, "Бк"}, {0.30f, 0.66f, 0.40f, "Кб"},
    {0.24f, 0.52f, 0.86f, "Вр"},
};

unsigned char to_byte(float v) { return static_cast<unsigned char>(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f)); }

void paint_badge(Canvas& canvas, const Font& font, float cap, int code, float r, float g, float b,
                 const std::string& label) {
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
  std::vector<RenderedGlyph> glyphs;
  float width = 0.0f;
  std::size_t pos = 0;
  while (pos < label.size()) {
    glyphs.push_back(font.render(render::next_codepoint(label, pos)));
    width += glyphs.back().advance;
  }
  const unsigned char white[4] = {255, 255, 255, 255};
  float pen = c - width / 2.0f;
  const float baseline = c + cap / 2.0f;
  for (const auto& gl : glyphs) {
    int gx = static_cast<int>(std::lround(pen)) + gl.x0, gy = static_cast<int>(std::lround(baseline)) + gl.y0;
    for (int y = 0; y < gl.h; ++y)
      for (int x = 0; x < gl.w; ++x)
        canvas.blend(ox + gx + x, oy + gy + y, white, gl.coverage[static_cast<std::size_t>(y) * gl.w + x] / 255.0f);
    pen += gl.advance;
  }
}

}  // namespace

void paint_icons(Canvas& canvas, const std::filesystem::path& repo_root) {
  Font bold(BOLD_FONT, 52.0f);
  const float cap = static_cast<float>(-bold.render('H').y0);
  for (int code = 0; code < 16; ++code)
    paint_badge(canvas, bold, cap, code, BASE[code].r, BASE[code].g, BASE[code].b, BASE[code].label);
  auto bytes = read_file(repo_root / "assets/data/branch_catalog.json");
  auto catalog = nlohmann::json::parse(bytes.begin(), bytes.end());
  for (const auto& branch : catalog.at("branches")) {
    int id = branch.at("id").get<int>();
    int code = 15 + id;
    if (code < 16 || code >= static_cast<int>(render::ATLAS_ICON_COUNT)) continue;
    const auto& colour = branch.at("color");
    std::string name = branch.at("name").at(0).get<std::string>();
    // The first letter of the Russian name.
    std::size_t pos = 0;
    render::next_codepoint(name, pos);
    paint_badge(canvas, bold, cap, code, colour.at(0).get<float>(), colour.at(1).get<float>(),
                colour.at(2).get<float>(), name.substr(0, pos));
  }
}

}  // namespace pel::glyphgen
