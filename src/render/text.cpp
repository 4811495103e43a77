/*
 * Loads the glyph table once, finds glyphs by codepoint, decodes UTF-8, measures and fits text,
 * and adds glyph quads, icons and the help badge to a FlatBatch. The table is parsed and checked
 * on first use, and every lookup shares it; a codepoint the table lacks maps to the replacement
 * glyph. glyphs_needed and pack_held_glyphs can build an atlas holding only the needed glyphs, and
 * use_glyph_places installs its coordinates. glyph_place then returns those coordinates, or the
 * table's own when none are installed, and flags glyphs the device lacks so take_missing_glyph can
 * report them once. boxed_text keeps every inked run of the frame so it can record spills out of a
 * box and overlaps with other text.
 */
#include "render/text.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/once_cell.hpp"
#include "render/flat_batch.hpp"
#include "render/layout_unit.hpp"
#include "render/palette.hpp"

namespace pel::render {

// --- Table ---------------------------------------------------------------------

std::vector<Glyph> parse_glyph_table(std::span<const unsigned char> bytes) {
  // The byte count must be a whole, non-zero number of records, or the table is rejected.
  if (bytes.empty() || bytes.size() % sizeof(Glyph) != 0)
    throw std::runtime_error("размер " + std::to_string(bytes.size()) + " не кратен 40");
  std::vector<Glyph> table(bytes.size() / sizeof(Glyph));
  // Stored little-endian, the layout of the record on every target we build.
  std::memcpy(table.data(), bytes.data(), bytes.size());
  bool has_replacement = false;
  for (std::size_t i = 0; i < table.size(); ++i) {
    const Glyph& g = table[i];
    // Strictly rising codepoints reject duplicates and unsorted tables; lookup_glyph's halving
    // search needs that order.
    if (i > 0 && g.codepoint <= table[i - 1].codepoint)
      throw std::runtime_error("коды не возрастают у записи " + std::to_string(i));
    // All nine metrics of each record must be finite. A NaN or infinity rejects the whole table.
    for (float f : {g.atlas_left, g.atlas_top, g.atlas_right, g.atlas_bottom, g.x_offset, g.y_offset, g.width,
                    g.height, g.advance})
      if (!std::isfinite(f)) throw std::runtime_error("нечисловая метрика у записи " + std::to_string(i));
    if (g.codepoint == REPLACEMENT_CODEPOINT) has_replacement = true;
  }
  // A table without the replacement record is rejected, so lookup_glyph always has a fallback.
  if (!has_replacement) throw std::runtime_error("нет записи \"?\"");
  return table;
}

namespace {

struct Table {
  std::vector<Glyph> glyphs;
  std::size_t replacement = 0;
};

// Built once on first use and shared by every later call. Any parse error ends the program, naming
// what failed.
const Table& table() {
  static base::OnceCell<Table> cell;
  return cell.get([] {
    Table t;
    try {
      t.glyphs = parse_glyph_table(base::asset_bytes(GLYPH_TABLE_ASSET));
    } catch (const std::exception& e) {
      base::fatal(std::string("таблица глифов повреждена: ") + e.what());
    }
    // Codepoints are unique after parsing, so exactly one index matches here.
    for (std::size_t i = 0; i < t.glyphs.size(); ++i)
      if (t.glyphs[i].codepoint == REPLACEMENT_CODEPOINT) t.replacement = i;
    return t;
  });
}

}  // namespace

std::span<const Glyph> GLYPHS() { return table().glyphs; }
std::size_t replacement_index() { return table().replacement; }

const Glyph& lookup_glyph(std::uint32_t codepoint) {
  const Table& t = table();
  // Halving search without data-dependent branches (the step count depends
  // on the table size only).
  const Glyph* base = t.glyphs.data();
  std::size_t n = t.glyphs.size();
  // Finds the last glyph whose codepoint is at most the one sought, or the first glyph if all are
  // larger. For codes {10, 20, 30, 40} and 25: n = 4 keeps base at 10, n = 2 moves it to 20, n = 1
  // stops; 20 ≠ 25, so the replacement is returned.
  while (n > 1) {
    std::size_t half = n / 2;
    base = base[half].codepoint <= codepoint ? base + half : base;
    n -= half;
  }
  return base->codepoint == codepoint ? *base : t.glyphs[t.replacement];
}

// --- The glyphs the device holds -------------------------------------------------

namespace {
// uv holds per-glyph atlas coordinates, held marks the glyphs the device atlas contains, and
// missing stays set until it is read.
struct GlyphPlaces {
  std::vector<GlyphUv> uv;
  std::vector<bool> held;
  bool missing = false;
};
GlyphPlaces& glyph_places() {
  static GlyphPlaces places;
  return places;
}
}  // namespace

void use_glyph_places(std::vector<GlyphUv> uv, std::vector<bool> held) {
  // Installing new places also clears any pending missing flag.
  glyph_places() = {std::move(uv), std::move(held), false};
}

bool take_missing_glyph() { return std::exchange(glyph_places().missing, false); }

GlyphUv glyph_place(std::size_t index) {
  GlyphPlaces& p = glyph_places();
  const std::vector<GlyphUv>& places = p.uv;
  // Only an index covered by held and marked absent raises the flag. With nothing installed, no
  // glyph is ever flagged.
  if (index < p.held.size() && !p.held[index]) p.missing = true;
  // Indices past the installed list fall back to the table's own atlas coordinates.
  if (index < places.size()) return places[index];
  const Glyph& g = GLYPHS()[index];
  return {g.atlas_left, g.atlas_top, g.atlas_right, g.atlas_bottom};
}

std::vector<bool> glyphs_needed(bool all_cjk, std::string_view shared) {
  std::span<const Glyph> glyphs = GLYPHS();
  std::vector<bool> wanted(glyphs.size(), false);
  // Every non-CJK glyph is wanted. CJK glyphs are wanted only with all_cjk, or through the shared
  // text below.
  for (std::size_t i = 0; i < glyphs.size(); ++i) wanted[i] = all_cjk || !cjk_codepoint(glyphs[i].codepoint);
  for (std::size_t pos = 0; pos < shared.size();) {
    // A codepoint missing from the table marks the replacement glyph, since the lookup returns it.
    const Glyph& g = lookup_glyph(next_codepoint(shared, pos));
    wanted[static_cast<std::size_t>(&g - glyphs.data())] = true;
  }
  return wanted;
}

HeldGlyphs pack_held_glyphs(std::span<const unsigned char> coverage_bc4, std::span<const Glyph> glyphs,
                            const std::vector<bool>& wanted, std::size_t replacement) {
  constexpr int SIZE = GLYPH_ATLAS_SIZE;
  constexpr int BLOCK_BYTES = 8;  // RedBc4: 8 bytes a 4 x 4 block
  constexpr int ROW_BLOCKS = SIZE / 4;
  // The coverage must be exactly the stored atlas: ROW_BLOCKS blocks across, ATLAS_GLYPH_ROWS / 4
  // blocks down, 8 bytes each.
  if (coverage_bc4.size() != static_cast<std::size_t>(ROW_BLOCKS) * (ATLAS_GLYPH_ROWS / 4) * BLOCK_BYTES)
    throw std::invalid_argument("glyph coverage of another size");
  // Each held glyph's box in whole blocks, a texel wider on every side, so
  // the linear filter reads what it read in the stored atlas.
  struct Cell {
    std::size_t glyph;
    int bx0, by0, bx1, by1;  // source blocks [bx0, bx1) x [by0, by1)
    int dx = 0, dy = 0;      // destination block
  };
  auto texel = [](float f) { return static_cast<int>(std::lround(f * static_cast<float>(SIZE))); };
  std::vector<Cell> cells;
  for (std::size_t i = 0; i < glyphs.size(); ++i) {
    const Glyph& g = glyphs[i];
    // Unwanted glyphs and glyphs with no size get no cell. The replacement is packed even when it
    // is not wanted.
    if (!(wanted[i] || i == replacement) || g.width <= 0.0f || g.height <= 0.0f) continue;
    // A texel is added on each side, then the box is rounded out to 4 x 4 blocks. Left texel 14
    // and right texel 25 give x 13..26, which is blocks 3 to 6 (bx1 = 7).
    const int x0 = std::clamp(texel(g.atlas_left) - 1, 0, SIZE), x1 = std::clamp(texel(g.atlas_right) + 1, 0, SIZE);
    const int y0 = std::clamp(texel(g.atlas_top) - 1, 0, ATLAS_GLYPH_ROWS);
    const int y1 = std::clamp(texel(g.atlas_bottom) + 1, 0, ATLAS_GLYPH_ROWS);
    if (x1 <= x0 || y1 <= y0) continue;
    cells.push_back({i, x0 / 4, y0 / 4, (x1 + 3) / 4, (y1 + 3) / 4});
  }
  // Shelves, tallest first.
  std::vector<std::size_t> order(cells.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return cells[a].by1 - cells[a].by0 > cells[b].by1 - cells[b].by0;
  });
  int shelf_y = 0, shelf_h = 0, x = 0;
  for (std::size_t k : order) {
    Cell& c = cells[k];
    const int w = c.bx1 - c.bx0, h = c.by1 - c.by0;
    if (x + w > ROW_BLOCKS) {
      shelf_y += shelf_h;
      shelf_h = 0;
      x = 0;
    }
    c.dx = x;
    c.dy = shelf_y;
    x += w;
    shelf_h = std::max(shelf_h, h);
  }
  HeldGlyphs out;
  // At least one block row, even when nothing was packed.
  const int block_rows = std::max(shelf_y + shelf_h, 1);
  // The packed atlas saves nothing here, so the stored atlas is returned with every glyph held at
  // its stored coordinates.
  if (block_rows * 4 >= ATLAS_GLYPH_ROWS) {
    // No shorter than the stored atlas (the margins cost): that one as it is.
    out.rows = ATLAS_GLYPH_ROWS;
    out.blocks.assign(coverage_bc4.begin(), coverage_bc4.end());
    for (const Glyph& g : glyphs) out.uv.push_back({g.atlas_left, g.atlas_top, g.atlas_right, g.atlas_bottom});
    out.held = glyphs.size();
    return out;
  }
  out.rows = block_rows * 4;
  // Blocks that no cell covers stay zero.
  out.blocks.assign(static_cast<std::size_t>(block_rows) * ROW_BLOCKS * BLOCK_BYTES, 0);
  out.uv.assign(glyphs.size(), GlyphUv{});
  const float half_rows = 0.5f / static_cast<float>(out.rows);  // the shader reads v x 2048 / 1024 rows
  for (const Cell& c : cells) {
    for (int by = c.by0; by < c.by1; ++by) {
      const std::size_t from = (static_cast<std::size_t>(by) * ROW_BLOCKS + static_cast<std::size_t>(c.bx0)) * BLOCK_BYTES;
      const std::size_t to =
          (static_cast<std::size_t>(c.dy + by - c.by0) * ROW_BLOCKS + static_cast<std::size_t>(c.dx)) * BLOCK_BYTES;
      std::memcpy(out.blocks.data() + to, coverage_bc4.data() + from,
                  static_cast<std::size_t>(c.bx1 - c.bx0) * BLOCK_BYTES);
    }
    const Glyph& g = glyphs[c.glyph];
    // sx and sy are the glyph's shift in texels from its stored block to its packed block.
    // Horizontally the shift divides by SIZE.
    const float sx = static_cast<float>((c.dx - c.bx0) * 4), sy = static_cast<float>((c.dy - c.by0) * 4);
    // Vertically, the texel row after the shift is multiplied by half_rows. A glyph top at texel
    // row 100 moved up 80 texels, with 64 rows, gives v = 20 x 0.5 / 64 ≈ 0.156.
    out.uv[c.glyph] = {g.atlas_left + sx / static_cast<float>(SIZE), (g.atlas_top * SIZE + sy) * half_rows,
                       g.atlas_right + sx / static_cast<float>(SIZE), (g.atlas_bottom * SIZE + sy) * half_rows};
    ++out.held;
  }
  // Unpacked glyphs take the replacement's coordinates, so they draw as the replacement.
  for (std::size_t i = 0; i < glyphs.size(); ++i)
    if (!wanted[i] && i != replacement) out.uv[i] = out.uv[replacement];
  return out;
}

// --- UTF-8 -----------------------------------------------------------------------

std::uint32_t next_codepoint(std::string_view text, std::size_t& pos) {
  // The caller must ensure pos < text.size(); the first byte is read without a check. C3 A9 gives
  // cp = 3, then (3 << 6) | 0x29 = 0xE9.
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int more = 0;
  std::uint32_t cp = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    more = 1;
    cp = b0 & 0x1Fu;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    more = 2;
    cp = b0 & 0x0Fu;
    if (b0 == 0xE0) lo = 0xA0;  // overlong
    if (b0 == 0xED) hi = 0x9F;  // surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    more = 3;
    cp = b0 & 0x07u;
    if (b0 == 0xF0) lo = 0x90;  // overlong
    if (b0 == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    ++pos;  // stray continuation, overlong lead C0/C1, or F5..FF
    return BAD_SEQUENCE;
  }
  ++pos;
  for (int k = 0; k < more; ++k) {
    if (pos >= text.size()) return BAD_SEQUENCE;  // cut at the end
    unsigned char b = byte(pos);
    unsigned char min = k == 0 ? lo : 0x80, max = k == 0 ? hi : 0xBF;
    // pos is not advanced here, so the next call decodes the offending byte. C3 followed by "A"
    // returns BAD_SEQUENCE and leaves pos on the "A".
    if (b < min || b > max) return BAD_SEQUENCE;  // this byte starts the next character
    cp = (cp << 6) | (b & 0x3Fu);
    ++pos;
  }
  return cp;
}

// --- Measuring -------------------------------------------------------------------

namespace {

// Walks at most MAX_LINE_CHARACTERS characters of a text.
template <class F>
void for_each_glyph(std::string_view text, F&& f) {
  // Malformed input still counts one character per BAD_SEQUENCE and is looked up like any code, so
  // the walk always moves forward.
  std::size_t pos = 0;
  for (std::size_t count = 0; pos < text.size() && count < MAX_LINE_CHARACTERS; ++count)
    f(lookup_glyph(next_codepoint(text, pos)));
}

}  // namespace

float text_width(std::string_view text, float size) {
  float k = text_scale(size);
  float w = 0.0f;
  // Width is the sum of advances, which counts glyphs with no ink as well.
  for_each_glyph(text, [&](const Glyph& g) { w += g.advance * k; });
  return w;
}

// Bounds are relative to a pen starting at 0. Glyphs without size only advance the pen, and a run
// with no inked glyph returns all-zero bounds.
TextBounds text_bounds(std::string_view text, float size) {
  float k = text_scale(size);
  constexpr float INF = std::numeric_limits<float>::infinity();
  float min_x = INF, min_y = INF, max_x = -INF, max_y = -INF, pen = 0.0f;
  for_each_glyph(text, [&](const Glyph& g) {
    if (g.width > 0.0f && g.height > 0.0f) {
      min_x = std::fmin(min_x, pen + g.x_offset * k);
      min_y = std::fmin(min_y, g.y_offset * k);
      max_x = std::fmax(max_x, pen + (g.x_offset + g.width) * k);
      max_y = std::fmax(max_y, (g.y_offset + g.height) * k);
    }
    pen += g.advance * k;
  });
  if (!std::isfinite(min_x)) return {};
  return {min_x, min_y, max_x, max_y};
}

FittedText fit_text(std::string_view text, float base_size, float box_x, float box_y, float box_w, float box_h) {
  TextBounds b = text_bounds(text, base_size);
  // Width and height are floored at 1 to avoid a division by zero. A scale above 1 is capped, so
  // fitting only ever shrinks text.
  float scale = std::fmin(box_w / std::fmax(b.width(), 1.0f), box_h / std::fmax(b.height(), 1.0f));
  scale = std::fmin(scale, 1.0f);
  FittedText out;
  out.size = base_size * scale;
  // Measured again at the fitted size, then the ink is centred in the box. Box width 100, ink
  // width 60 and min_x 2 give pen_x = box_x + 20 - 2.
  TextBounds f = text_bounds(text, out.size);
  out.pen_x = box_x + (box_w - f.width()) / 2.0f - f.min_x;
  out.pen_y = box_y + (box_h - f.height()) / 2.0f - f.min_y;
  return out;
}

// --- Drawing -----------------------------------------------------------------------

float FlatBatch::text(std::string_view str, float x, float y, float size, float W, float H, const Rgba& colour) {
  std::array<float, 4> ink{};
  return text_run(str, x, y, size, W, H, colour, ink);
}

float FlatBatch::boxed_text(std::string_view str, float x, float y, float size, const PixelRect& box, float W, float H,
                            const Rgba& colour) {
  std::array<float, 4> ink{};
  float advance = text_run(str, x, y, size, W, H, colour, ink);
  // ink is [left, top, right, bottom]. All zeros means nothing was drawn, and such a run is
  // neither checked nor recorded.
  bool inked = ink[2] > ink[0] || ink[3] > ink[1];
  if (!inked) return advance;
  // The tolerance never drops below half a pixel.
  const float slack = std::fmax(0.5f, TEXT_OVERHANG_EM * text_scale(size) * GLYPH_DESIGN_SIZE);
  const std::string noted(str.substr(0, std::min(str.size(), std::size_t{256})));
  const PixelRect drawn{ink[0], ink[1], ink[2] - ink[0], ink[3] - ink[1]};
  // Comparisons with a NaN bound are false: that side is unbounded.
  if (ink[0] < box.x - slack || ink[1] < box.y - slack || ink[2] > box.x + box.w + slack ||
      ink[3] > box.y + box.h + slack) {
    overflows.push_back({noted, box, drawn, {}, false});
  }
  if (std::isnan(box.y)) return advance;
  for (const InkedRun& run : inked_runs_) {
    // The same text again is a shadow or an outline of itself.
    if (run.text == noted) continue;
    // Overlap along each axis. Ink 10..50 against a run at 45..90 gives across = 5, which counts
    // only if it exceeds slack and down does too.
    const float across = std::fmin(ink[2], run.ink.x + run.ink.w) - std::fmax(ink[0], run.ink.x);
    const float down = std::fmin(ink[3], run.ink.y + run.ink.h) - std::fmax(ink[1], run.ink.y);
    if (across > slack && down > slack) overflows.push_back({noted, run.ink, drawn, run.text, false});
  }
  // Kept so that later runs of the frame are tested against this one.
  inked_runs_.push_back({noted, drawn, slack});
  return advance;
}

float FlatBatch::text_run(std::string_view str, float x, float y, float size, float W, float H, const Rgba& colour,
                          std::array<float, 4>& ink) {
  float k = text_scale(size);
  float pen = x;
  const std::array<float, 4> zero{};
  constexpr float INF = std::numeric_limits<float>::infinity();
  std::array<float, 4> box{INF, INF, -INF, -INF};
  for_each_glyph(str, [&](const Glyph& g) {
    if (g.width > 0.0f && g.height > 0.0f) {
      float x0 = pen + g.x_offset * k, y0 = y + g.y_offset * k;
      float x1 = x0 + g.width * k, y1 = y0 + g.height * k;
      // The pointer difference is the glyph's table index; this works because lookup_glyph returns
      // a reference into the table.
      const GlyphUv uv = glyph_place(static_cast<std::size_t>(&g - GLYPHS().data()));
      box = {std::fmin(box[0], x0), std::fmin(box[1], y0), std::fmax(box[2], x1), std::fmax(box[3], y1)};
      // Corners go clockwise from top-left in pixels, each converted to clip space with the target
      // size W x H.
      quad(pixel_to_clip(x0, y0, W, H), pixel_to_clip(x1, y0, W, H), pixel_to_clip(x1, y1, W, H),
           pixel_to_clip(x0, y1, W, H), colour,
           {{{uv.left, uv.top}, {uv.right, uv.top}, {uv.right, uv.bottom}, {uv.left, uv.bottom}}},
           {zero, zero, zero, zero});
    }
    pen += g.advance * k;
  });
  ink = std::isfinite(box[0]) ? box : std::array<float, 4>{};
  // The return value is the advance in pixels, including glyphs that have no ink.
  return pen - x;
}

namespace {

struct Stroke {
  float x1, y1, x2, y2;
};

// Stroke coordinates are in units of u = r / 20, so ±16 stays inside the icon's radius.
struct Pictogram {
  std::uint32_t code;
  std::vector<Stroke> strokes;
  float ring_radius;  // fraction of r, 0 = none
  float ring_width;   // in u
};

const std::vector<Pictogram>& pictograms() {
  static const std::vector<Pictogram> list{
      {100, {{0, -12, -15, -16}, {-15, -16, -15, 12}, {-15, 12, 0, 16}, {0, -12, 15, -16}, {15, -16, 15, 12},
             {15, 12, 0, 16}, {0, -12, 0, 16}}, 0, 0},
      {101, {}, 0.75f, 2.4f},
      {102, {{0, -10, 0, 1}, {0, 1, 8, 5}}, 0.83f, 2.0f},
      {103, {{-8, 14, -8, -10}, {-8, -10, -3, -10}, {-3, -10, -3, 1}, {-3, 1, 6, -5}, {6, -5, 14, 3},
             {14, 3, 9, 15}}, 0, 0},
      {104, {{-14, -5, 14, -5}, {-14, 7, 14, 7}, {-6, -15, -6, 15}, {6, -15, 6, 15}}, 0.86f, 1.8f},
      {105, {{0, 17, 0, -1}, {0, -1, -13, -15}, {0, -1, 13, -15}, {-13, -15, 13, -15}}, 0, 0},
      {106, {{-12, -2, 0, -12}, {0, -12, 12, -2}, {-12, 11, 0, 1}, {0, 1, 12, 11}}, 0, 0},
      {107, {{-15, -12, 15, -12}, {-15, 12, 15, 12}, {-4, -17, -4, -5}, {-4, -5, 5, 5}, {5, 5, 5, 17}}, 0, 0},
  };
  return list;
}

}  // namespace

// Icons fill square cells of ICON_CELL texels, CELLS to a row, starting at ICON_FIRST_ROW. Row
// offsets are capped at 2, and the half-texel inset keeps filtering out of neighbouring cells.
// With 16 cells across, code 18 is column 2, row ICON_FIRST_ROW + 1.
std::array<float, 4> atlas_icon_uv(std::uint32_t code) {
  constexpr std::uint32_t CELLS = GLYPH_ATLAS_SIZE / ICON_CELL;
  constexpr float HALF_TEXEL = 0.5f / static_cast<float>(GLYPH_ATLAS_SIZE);
  const float column = static_cast<float>(code % CELLS);
  const float row = static_cast<float>(ICON_FIRST_ROW) + static_cast<float>(std::min<std::uint32_t>(code / CELLS, 2));
  const float cells = static_cast<float>(CELLS);
  return {column / cells + HALF_TEXEL, row / cells + HALF_TEXEL, (column + 1.0f) / cells - HALF_TEXEL,
          (row + 1.0f) / cells - HALF_TEXEL};
}

// Codes below ATLAS_ICON_COUNT are atlas sprites. Other codes are drawn in gold from the pictogram
// list.
void FlatBatch::icon(std::uint32_t code, float cx, float cy, float r, float W, float H) {
  if (code < ATLAS_ICON_COUNT) {
    atlas_sprite({cx - r, cy - r, 2.0f * r, 2.0f * r}, atlas_icon_uv(code), W, H, {1.0f, 1.0f, 1.0f, 1.0f}, 0.0f);
    return;
  }
  using palette::GOLD;
  float u = r / 20.0f;
  const auto& list = pictograms();
  const Pictogram* pic = &list[6];  // the double chevron stands for every unknown code
  // The last entry with a matching code wins; codes are unique in the list.
  for (const auto& p : list)
    if (p.code == code) pic = &p;
  for (const Stroke& s : pic->strokes)
    capsule(cx + s.x1 * u, cy + s.y1 * u, cx + s.x2 * u, cy + s.y2 * u, 2.0f * u, W, H, GOLD);
  if (pic->ring_radius > 0.0f) annulus(cx, cy, pic->ring_radius * r, pic->ring_width * u, W, H, GOLD);
  // Code 101 also gets a "+" fitted inside its ring.
  if (pic->code == 101) {
    // Sizes in layout units rounded once from the width, as the panel's border.
    FittedText f = fit_text("+", 3.0f * W / UNITS_ACROSS, cx - r, cy - r, 2.0f * r, 2.0f * r);
    text("+", f.pen_x, f.pen_y, f.size, W, H, GOLD);
  }
}

void FlatBatch::help_badge(const PixelRect& rect, float W, float H) {
  // The corner radius is half the width, so the sides of a square rect are fully rounded.
  panel(rect.x, rect.y, rect.w, rect.h, rect.w / 2.0f, W, H, {0.17f, 0.31f, 0.36f, 0.62f});
  // The "?" is fitted to the top 90% of the badge, starting 3% down.
  FittedText f = fit_text("?", 3.7f * W / UNITS_ACROSS, rect.x, rect.y + 0.03f * rect.h, rect.w, 0.9f * rect.h);
  text("?", f.pen_x, f.pen_y, f.size, W, H, {0.96f, 0.99f, 1.0f, 0.85f});
}

}  // namespace pel::render
