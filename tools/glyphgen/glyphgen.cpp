/*
 * Builds the glyph atlas and glyph table from two fonts and the data texts. `wanted_characters`
 * gathers a fixed interface set plus every character in the JSON under assets/data. `generate`
 * picks a font for each code point and renders it through `Font`, whose `Impl` wraps stb_truetype.
 * It shelf-packs the glyphs, tallest first, into the alpha channel of a white canvas, leaving the
 * icon rows free, and then lets `paint_icons` fill those rows through `Canvas::blend`. The table
 * is written in code point order, and the canvas is encoded as a PNG and decoded again through the
 * game's own loader.
 */
#include "glyphgen.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "render/text.hpp"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include <stb/stb_truetype.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "font.hpp"

namespace pel::glyphgen {
namespace fs = std::filesystem;
using render::Glyph;

// Reads the whole file as bytes and throws if it cannot be opened.
std::vector<unsigned char> read_file(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Source-over compositing with straight, not premultiplied, colour; pixels off the canvas are
// skipped. On an empty pixel at coverage 0.5 with an opaque colour: a = 0.5, out_a = 0.5, v =
// colour·0.5/0.5, so the colour keeps full strength and only the alpha carries the coverage.
void Canvas::blend(int x, int y, const unsigned char colour[4], float coverage) {
  if (x < 0 || y < 0 || x >= size || y >= size) return;
  unsigned char* p = &rgba[(static_cast<std::size_t>(y) * size + x) * 4];
  float a = coverage * colour[3] / 255.0f;
  float old_a = p[3] / 255.0f;
  float out_a = a + old_a * (1.0f - a);
  // Happens only when both alphas are zero; returning here avoids dividing by zero and leaves the
  // pixel as it was.
  if (out_a <= 0.0f) return;
  for (int c = 0; c < 3; ++c) {
    float v = (colour[c] * a + p[c] * old_a * (1.0f - a)) / out_a;
    p[c] = static_cast<unsigned char>(std::lround(std::clamp(v, 0.0f, 255.0f)));
  }
  p[3] = static_cast<unsigned char>(std::lround(std::clamp(out_a * 255.0f, 0.0f, 255.0f)));
}

// --- Fonts --------------------------------------------------------------------------

struct Font::Impl {
  // `info` points into these bytes, so they must live as long as the font.
  std::vector<unsigned char> bytes;
  stbtt_fontinfo info{};
  float scale = 0.0f;
};

Font::Font(const char* path, float em_pixels) : impl_(std::make_unique<Impl>()) {
  impl_->bytes = read_file(path);
  // Face 0, which for a .ttc collection is its first font.
  int offset = stbtt_GetFontOffsetForIndex(impl_->bytes.data(), 0);
  if (offset < 0 || !stbtt_InitFont(&impl_->info, impl_->bytes.data(), offset))
    throw std::runtime_error(std::string("cannot open font ") + path);
  // Scales so the em square, not the ascent, is `em_pixels` tall.
  impl_->scale = stbtt_ScaleForMappingEmToPixels(&impl_->info, em_pixels);
}
Font::~Font() = default;

// Glyph index 0 is the font's missing-glyph shape, so it means "not in this font".
bool Font::has(std::uint32_t cp) const { return stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(cp)) != 0; }

RenderedGlyph Font::render(std::uint32_t cp) const {
  RenderedGlyph g;
  int index = stbtt_FindGlyphIndex(&impl_->info, static_cast<int>(cp));
  int advance = 0, bearing = 0;
  stbtt_GetGlyphHMetrics(&impl_->info, index, &advance, &bearing);
  g.advance = static_cast<float>(advance) * impl_->scale;
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Pixel box relative to the pen on the baseline with y down, so parts above the baseline have a
  // negative y0.
  stbtt_GetGlyphBitmapBox(&impl_->info, index, impl_->scale, impl_->scale, &x0, &y0, &x1, &y1);
  g.x0 = x0;
  g.y0 = y0;
  g.w = x1 - x0;
  g.h = y1 - y0;
  // Blank glyphs such as the space come out 0 by 0 with no coverage; `generate` then gives them
  // only an advance.
  if (g.w > 0 && g.h > 0) {
    g.coverage.assign(static_cast<std::size_t>(g.w) * g.h, 0);
    stbtt_MakeGlyphBitmap(&impl_->info, g.coverage.data(), g.w, g.h, g.w, impl_->scale, impl_->scale, index);
  } else {
    g.w = g.h = 0;
  }
  return g;
}

// --- Character sets -----------------------------------------------------------------

namespace {

// Walks strings, array items, object keys and object values recursively; numbers and booleans add
// nothing. Control characters, DEL and undecodable sequences are dropped.
void collect(const nlohmann::json& v, std::set<std::uint32_t>& out) {
  if (v.is_string()) {
    const auto& s = v.get_ref<const std::string&>();
    std::size_t pos = 0;
    while (pos < s.size()) {
      std::uint32_t cp = render::next_codepoint(s, pos);
      if (cp >= 0x20 && cp != 0x7F && cp != render::BAD_SEQUENCE) out.insert(cp);
    }
  } else if (v.is_array()) {
    for (const auto& x : v) collect(x, out);
  } else if (v.is_object()) {
    for (const auto& [k, x] : v.items()) {
      collect(nlohmann::json(k), out);
      collect(x, out);
    }
  }
}

// Code points in these ranges prefer the CJK font even when the Latin font also has them.
bool is_cjk(std::uint32_t cp) { return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF); }

}  // namespace

std::set<std::uint32_t> builtin_text_characters(const fs::path& repo_root) {
  std::set<std::uint32_t> out;
  std::vector<fs::path> docs;
  for (const auto& e : fs::directory_iterator(repo_root / "assets/data"))
    if (e.path().extension() == ".json") docs.push_back(e.path());
  // Gives a fixed parse order; the result is a set, so its contents do not depend on it.
  std::sort(docs.begin(), docs.end());
  for (const auto& p : docs) {
    auto bytes = read_file(p);
    collect(nlohmann::json::parse(bytes.begin(), bytes.end()), out);
  }
  return out;
}

std::set<std::uint32_t> wanted_characters(const fs::path& repo_root) {
  std::set<std::uint32_t> out;
  // Printable ASCII, the Cyrillic block, then a fixed list of extra marks.
  for (std::uint32_t c = 0x20; c <= 0x7E; ++c) out.insert(c);
  for (std::uint32_t c = 0x400; c <= 0x4FF; ++c) out.insert(c);
  for (std::uint32_t c : {0xAB, 0xB7, 0xBB, 0xD7, 0x2013, 0x2014, 0x2019, 0x201C, 0x201D, 0x2022, 0x2026, 0x2116,
                          0x2190, 0x2191, 0x2192, 0x2193, 0x2212, 0x2605, 0x2665, 0x3001, 0x3002, 0xFF01, 0xFF08,
                          0xFF09, 0xFF0C, 0xFF1A, 0xFF1B, 0xFF1F})
    out.insert(c);
  auto texts = builtin_text_characters(repo_root);
  out.insert(texts.begin(), texts.end());
  return out;
}

// --- The atlas ------------------------------------------------------------------------

Output generate(const fs::path& repo_root) {
  // With `cap` = −y0 of 'H', say 23, a glyph with y0 = −23 and PAD 1 gets y_offset = −24 + 23 =
  // −1, so offsets are measured from the top of the capitals.
  const float EM = render::GLYPH_DESIGN_SIZE;
  Font latin(LATIN_FONT, EM), cjk(CJK_FONT, EM);
  // The pen's line is the top of the capitals.
  const float cap = static_cast<float>(-latin.render('H').y0);

  Canvas canvas;
  canvas.size = render::GLYPH_ATLAS_SIZE;
  // White everywhere with zero alpha, so glyph coverage can be written straight into alpha.
  canvas.rgba.assign(static_cast<std::size_t>(canvas.size) * canvas.size * 4, 255);
  for (std::size_t i = 3; i < canvas.rgba.size(); i += 4) canvas.rgba[i] = 0;

  struct Entry {
    std::uint32_t cp;
    RenderedGlyph g;
  };
  std::vector<Entry> entries;
  for (std::uint32_t cp : wanted_characters(repo_root)) {
    const Font* font = nullptr;
    // CJK code points try the CJK font first; everything else tries Latin first and falls back to
    // CJK.
    if (is_cjk(cp) && cjk.has(cp)) font = &cjk;
    else if (latin.has(cp)) font = &latin;
    else if (cjk.has(cp)) font = &cjk;
    if (!font) throw std::runtime_error("no font has U+" + std::to_string(cp));
    entries.push_back({cp, font->render(cp)});
  }

  // Shelf packing, tallest first, above the icon rows.
  constexpr int PAD = 1, GAP = 1;
  // First pixel row of the icons; no glyph cell may reach it.
  const int limit_y = render::ICON_FIRST_ROW * render::ICON_CELL;
  std::vector<std::size_t> order(entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Tallest first keeps shelves tight; the stable sort keeps code point order among equal heights,
  // so the output is the same on each run.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return entries[a].g.h > entries[b].g.h; });
  std::map<std::uint32_t, Glyph> records;
  int x = 0, y = 0, shelf = 0;
  // Cells advance along x; a cell that would cross the right edge starts a new shelf below the
  // tallest cell of the current one plus GAP.
  for (std::size_t i : order) {
    const Entry& e = entries[i];
    Glyph rec;
    rec.codepoint = e.cp;
    rec.advance = e.g.advance;
    // Blank glyphs take no atlas space; their record keeps its default box and only sets code
    // point and advance.
    if (e.g.w > 0) {
      int cw = e.g.w + 2 * PAD, ch = e.g.h + 2 * PAD;
      if (x + cw > canvas.size) {
        x = 0;
        y += shelf + GAP;
        shelf = 0;
      }
      if (y + ch > limit_y) throw std::runtime_error("glyphs do not fit above the icon rows");
      // Copies coverage into alpha inside the PAD border, overwriting what is there.
      for (int r = 0; r < e.g.h; ++r)
        for (int c = 0; c < e.g.w; ++c)
          canvas.rgba[(static_cast<std::size_t>(y + PAD + r) * canvas.size + x + PAD + c) * 4 + 3] =
              e.g.coverage[static_cast<std::size_t>(r) * e.g.w + c];
      const float s = static_cast<float>(canvas.size);
      // Normalised texture coordinates of the padded cell, border included.
      rec.atlas_left = static_cast<float>(x) / s;
      rec.atlas_top = static_cast<float>(y) / s;
      rec.atlas_right = static_cast<float>(x + cw) / s;
      rec.atlas_bottom = static_cast<float>(y + ch) / s;
      // The padded box's offset from the pen, with y measured from the cap line.
      rec.x_offset = static_cast<float>(e.g.x0 - PAD);
      rec.y_offset = static_cast<float>(e.g.y0 - PAD) + cap;
      rec.width = static_cast<float>(cw);
      rec.height = static_cast<float>(ch);
      x += cw + GAP;
      shelf = std::max(shelf, ch);
    }
    records[e.cp] = rec;
  }

  // Icons come after the glyphs and land only in the rows below `limit_y`.
  paint_icons(canvas, repo_root);

  Output out;
  out.glyph_count = records.size();
  // The table is the raw bytes of each `Glyph` in code point order, so the struct's layout is the
  // file format.
  out.table.resize(records.size() * sizeof(Glyph));
  std::size_t at = 0;
  for (const auto& [cp, rec] : records) {
    std::memcpy(out.table.data() + at, &rec, sizeof(Glyph));
    at += sizeof(Glyph);
  }
  // stb may deliver the PNG in several chunks; each one is appended.
  stbi_write_png_to_func(
      [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<unsigned char>*>(ctx);
        auto* b = static_cast<unsigned char*>(data);
        v->insert(v->end(), b, b + size);
      },
      &out.atlas_png, canvas.size, canvas.size, 4, canvas.rgba.data(), canvas.size * 4);
  // Nothing written means the encoder failed.
  if (out.atlas_png.empty()) throw std::runtime_error("PNG encoding failed");
  // Through the game's own decoder and split, from the picture as stored.
  out.atlas_pixels = render::glyph_atlas_upload_bytes(render::decode_glyph_atlas(out.atlas_png));
  return out;
}

}  // namespace pel::glyphgen
