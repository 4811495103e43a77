#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/assets.hpp"
#include "data/localization.hpp"
#include "glyphgen.hpp"
#include "portrait_screen.hpp"
#include "render/flat_batch.hpp"
#include "render/flat_colours.hpp"
#include "render/material_texture.hpp"
#include "render/shader_sources.hpp"
#include "render/text.hpp"

using namespace pel::render;

namespace {
using pel::testing::H;
using pel::testing::W;
using pel::testing::WHITE;

std::vector<unsigned char> file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

std::vector<std::uint32_t> decode_all(std::string_view s) {
  std::vector<std::uint32_t> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t before = pos;
    out.push_back(next_codepoint(s, pos));
    EXPECT_GT(pos, before);
    EXPECT_LE(pos, s.size());
  }
  return out;
}
}  // namespace

TEST(GlyphTable, LayoutAndOrder) {
  auto g = GLYPHS();
  ASSERT_GT(g.size(), 1000u);
  EXPECT_EQ(g.front().codepoint, 0x20u);
  EXPECT_EQ(g.back().codepoint, 0xFF1Fu);
  for (std::size_t i = 1; i < g.size(); ++i) ASSERT_LT(g[i - 1].codepoint, g[i].codepoint) << i;
  // Record 31 is "?": printable ASCII comes first in order.
  EXPECT_EQ(g[31].codepoint, static_cast<std::uint32_t>('?'));
  EXPECT_EQ(replacement_index(), 31u);
  // Glyph boxes stay above the icon rows.
  for (const auto& r : g) {
    if (r.width > 0) {
      ASSERT_LE(r.atlas_bottom, 13.0f / 16.0f) << r.codepoint;
    }
  }
}

TEST(GlyphTable, Lookups) {
  auto g = GLYPHS();
  struct Case {
    std::uint32_t cp;
    std::uint32_t found;
  };
  const Case cases[] = {
      {0x20, 0x20},            // first record
      {'?', '?'},              // the replacement itself
      {0xFF1F, 0xFF1F},        // last record
      {'A', 'A'},
      {0x416, 0x416},          // Ж
      {0x4E2A, 0x4E2A},        // 个, used by the Chinese texts
      {0x1F600, '?'},          // missing: an emoji
      {0x10, '?'},             // below the first record
      {0x10FFFF, '?'},         // past the last
      {0x5C23, '?'},           // an ideograph no text uses
      {BAD_SEQUENCE, '?'},
  };
  for (const auto& c : cases) EXPECT_EQ(lookup_glyph(c.cp).codepoint, c.found) << std::hex << c.cp;
  EXPECT_EQ(&lookup_glyph(0x1F600), &g[31]);
  // The space has no box but advances.
  const Glyph& space = lookup_glyph(' ');
  EXPECT_EQ(space.height, 0.0f);
  EXPECT_GT(space.advance, 0.0f);
  // Design size 44: ideographs advance 44, capitals stand about 31-32 tall from the pen line.
  EXPECT_NEAR(lookup_glyph(0x4E2A).advance, 44.0f, 0.5f);
  const Glyph& cap_h = lookup_glyph('H');
  EXPECT_NEAR(cap_h.y_offset + 1.0f, 0.0f, 1.0f);  // one pixel of padding around each box
  EXPECT_NEAR(cap_h.height - 2.0f, 32.0f, 1.5f);
}

TEST(GlyphTable, DamagedTablesAreRefused) {
  auto good = pel::base::asset_bytes(GLYPH_TABLE_ASSET);
  std::vector<unsigned char> bytes(good.begin(), good.end());
  EXPECT_NO_THROW(parse_glyph_table(bytes));
  EXPECT_THROW(parse_glyph_table(std::span(bytes.data(), bytes.size() - 1)), std::runtime_error);
  EXPECT_THROW(parse_glyph_table({}), std::runtime_error);
  auto swapped = bytes;
  std::swap_ranges(swapped.begin(), swapped.begin() + 40, swapped.begin() + 40);
  EXPECT_THROW(parse_glyph_table(swapped), std::runtime_error);
  // Without "?" nothing could stand in for a missing character.
  std::vector<unsigned char> no_q(bytes.begin(), bytes.begin() + 31 * 40);
  EXPECT_THROW(parse_glyph_table(no_q), std::runtime_error);
}

TEST(Text, MeasuringRules) {
  const float k = text_scale(2.0f);
  EXPECT_EQ(text_width("", 2.0f), 0.0f);
  TextBounds empty = text_bounds("", 2.0f);
  EXPECT_EQ(empty.min_x, 0.0f);
  EXPECT_EQ(empty.max_y, 0.0f);
  EXPECT_FLOAT_EQ(text_width(" ", 2.0f), lookup_glyph(' ').advance * k);
  TextBounds space = text_bounds(" ", 2.0f);
  EXPECT_EQ(space.width(), 0.0f);
  EXPECT_EQ(space.height(), 0.0f);
  // Additive widths.
  EXPECT_FLOAT_EQ(text_width("Пушка 10", 2.0f), text_width("Пушка", 2.0f) + text_width(" 10", 2.0f));
  // A missing character measures like "?".
  EXPECT_FLOAT_EQ(text_width("\U0001F600", 2.0f), text_width("?", 2.0f));
  TextBounds q = text_bounds("?", 2.0f), e = text_bounds("\U0001F600", 2.0f);
  EXPECT_FLOAT_EQ(q.min_x, e.min_x);
  EXPECT_FLOAT_EQ(q.max_y, e.max_y);
  const Glyph& a = lookup_glyph('A');
  TextBounds b = text_bounds("A", 2.0f);
  EXPECT_FLOAT_EQ(b.min_x, a.x_offset * k);
  EXPECT_FLOAT_EQ(b.max_y, (a.y_offset + a.height) * k);
}

TEST(Text, DrawsOneQuadPerInkedCharacter) {
  FlatBatch b;
  float adv = b.text("  ", 10, 10, 2.0f, W, H, WHITE);
  EXPECT_TRUE(b.vertices.empty());
  EXPECT_FLOAT_EQ(adv, text_width("  ", 2.0f));
  adv = b.text("Hi 你好", 10, 10, 2.0f, W, H, WHITE);
  EXPECT_EQ(b.vertices.size(), 4u * 6u);
  EXPECT_FLOAT_EQ(adv, text_width("Hi 你好", 2.0f));
  const Glyph& h = lookup_glyph('H');
  EXPECT_EQ(b.vertices[0].uv[0], h.atlas_left);
  EXPECT_EQ(b.vertices[0].uv[1], h.atlas_top);
  EXPECT_EQ(b.vertices[2].uv[0], h.atlas_right);
  EXPECT_EQ(b.vertices[2].uv[1], h.atlas_bottom);
  EXPECT_EQ(b.vertices[0].shape[3], 0.0f);
}

TEST(Text, InvalidUtf8DrawsQuestionMarks) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::uint32_t> decoded;
  };
  const std::uint32_t X = BAD_SEQUENCE;
  const Case cases[] = {
      {"stray continuation", "a\x80" "b", {'a', X, 'b'}},
      {"overlong two-byte lead", "\xC0\xAF", {X, X}},
      {"overlong three-byte", "\xE0\x80\xAF", {X, X, X}},
      {"surrogate", "\xED\xA0\x80", {X, X, X}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", {X, X, X, X}},
      {"lead F5", "\xF5\x80", {X, X}},
      {"cut two-byte at end", "a\xD0", {'a', X}},
      {"cut three-byte at end", "\xE4\xBD", {X}},
      {"cut four-byte at end", "\xF0\x9F\x98", {X}},
      {"cut then ascii", "\xE4\xBDz", {X, 'z'}},
      {"lead then lead", "\xD0\xD0\x96", {X, 0x416}},
      {"valid mix", "Ж你\U0001F600", {0x416, 0x4F60, 0x1F600}},
      {"nul inside", std::string("a\0b", 3), {'a', 0, 'b'}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_all(c.bytes), c.decoded) << c.name;
    // Drawn: each bad sequence is one "?" quad, never more.
    FlatBatch b;
    b.text(c.bytes, 0, 0, 2.0f, W, H, WHITE);
    std::size_t inked = 0;
    for (auto cp : c.decoded) {
      const Glyph& g = lookup_glyph(cp);
      if (g.width > 0 && g.height > 0) ++inked;
    }
    EXPECT_EQ(b.vertices.size(), inked * 6) << c.name;
  }
  // Reading stops at the view's end even when the bytes after it would complete a sequence.
  const char buf[] = "\xE4\xBD\xA0";
  std::string_view cut(buf, 2);
  EXPECT_EQ(decode_all(cut), std::vector<std::uint32_t>{X});
}

TEST(Text, LongLinesAreCapped) {
  std::string line(5000, 'a');
  FlatBatch b;
  float adv = b.text(line, 0, 0, 1.0f, W, H, WHITE);
  EXPECT_EQ(b.vertices.size(), MAX_LINE_CHARACTERS * 6);
  EXPECT_FLOAT_EQ(adv, text_width(line, 1.0f));
  EXPECT_FLOAT_EQ(text_width(line, 1.0f), text_width(std::string(MAX_LINE_CHARACTERS, 'a'), 1.0f));
}

TEST(Text, FitCentresTheInk) {
  FittedText f = fit_text("Пуск", 4.0f, 100, 50, 400, 100);
  EXPECT_EQ(f.size, 4.0f);  // fits: never enlarged
  TextBounds b = text_bounds("Пуск", f.size);
  EXPECT_NEAR(f.pen_x + b.min_x - 100.0f, 100.0f + 400.0f - (f.pen_x + b.max_x), 1e-3f);
  EXPECT_NEAR(f.pen_y + b.min_y - 50.0f, 50.0f + 100.0f - (f.pen_y + b.max_y), 1e-3f);
  FittedText small = fit_text("Очень длинная надпись", 4.0f, 0, 0, 50, 100);
  EXPECT_LT(small.size, 4.0f);
  EXPECT_LE(text_bounds("Очень длинная надпись", small.size).width(), 50.0f + 1e-3f);
}

// A boxed run whose ink leaves its box is noted with the box and the ink;
// one inside it, or past it by less than the slack, is not. A clipped batch
// carries its notes into the batch it is clipped into.
TEST(Text, BoxedTextNotesInkOutsideItsBox) {
  const std::string word = "Настройки";
  TextBounds ink = text_bounds(word, 3.0f);
  const PixelRect snug{100 + ink.min_x, 50 + ink.min_y, ink.width(), ink.height()};
  struct Case {
    const char* name;
    PixelRect box;
    bool noted;
  };
  const Case cases[] = {
      {"snug", snug, false},
      // The em at size 3 is 28.8 pixels: 2.88 of overhang pass.
      {"within the overhang", {snug.x + 2.5f, snug.y - 2.5f, snug.w - 2.5f, snug.h}, false},
      {"too narrow", {snug.x, snug.y, snug.w - 3.5f, snug.h}, true},
      {"starts right of the ink", {snug.x + 3.5f, snug.y, snug.w, snug.h}, true},
      {"too low", {snug.x, snug.y, snug.w, snug.h - 3.5f}, true},
      {"sides only, wide enough", {snug.x, NAN, snug.w, NAN}, false},
      {"sides only, too narrow", {snug.x, NAN, snug.w - 3.5f, NAN}, true},
  };
  for (const Case& c : cases) {
    FlatBatch b;
    b.boxed_text(word, 100, 50, 3.0f, c.box, W, H, WHITE);
    ASSERT_EQ(b.overflows.size(), c.noted ? 1u : 0u) << c.name;
    if (!c.noted) continue;
    EXPECT_EQ(b.overflows[0].text, word);
    EXPECT_FLOAT_EQ(b.overflows[0].box.w, c.box.w);
    EXPECT_NEAR(b.overflows[0].ink.x, snug.x, 1e-3f);
    EXPECT_NEAR(b.overflows[0].ink.w, snug.w, 1e-3f);
    FlatBatch outer;
    outer.push_clipped(b, {0, 0, W, H}, W, H);
    EXPECT_EQ(outer.overflows.size(), 1u);
    outer.clear();
    EXPECT_TRUE(outer.overflows.empty());
  }
  FlatBatch blank;
  blank.boxed_text("   ", 100, 50, 3.0f, {0, 0, 1, 1}, W, H, WHITE);
  EXPECT_TRUE(blank.overflows.empty());
}

// Two boxed runs whose inks overlap are noted, the later one with the
// earlier one's text and ink, each in its own box; runs that only touch
// within the slack, a run drawn again over itself (a shadow), a line of a
// scrolled column and a run a panel has covered since are not.
TEST(Text, BoxedTextNotesRunsDrawnOverOneAnother) {
  const std::string first = "Пройдено 1 / 10", second = "Переход в комнату 2";
  const TextBounds a = text_bounds(first, 2.0f), b = text_bounds(second, 2.0f);
  // A box that holds either run drawn with its pen at (x, y).
  auto box_of = [](const TextBounds& t, float x, float y) {
    return PixelRect{x + t.min_x, y + t.min_y, t.width(), t.height()};
  };
  const float below = a.max_y - b.min_y;  // pen step that puts the second just under the first
  struct Case {
    const char* name;
    std::string second_text;
    float second_y;
    PixelRect second_box;
    bool covered;
    bool noted;
  };
  const Case cases[] = {
      {"overlapping by half a line", second, 100 + below / 2, box_of(b, 100, 100 + below / 2), false, true},
      {"one under the other", second, 100 + below, box_of(b, 100, 100 + below), false, false},
      {"touching within the slack", second, 100 + below - 1.0f, box_of(b, 100, 100 + below - 1.0f), false, false},
      {"the same text again", first, 101, box_of(a, 100, 101), false, false},
      {"a scrolled line", second, 100, {100 + b.min_x, NAN, b.width(), NAN}, false, false},
      {"under a panel drawn since", second, 100, box_of(b, 100, 100), true, false},
  };
  for (const Case& c : cases) {
    FlatBatch batch;
    batch.boxed_text(first, 100, 100, 2.0f, box_of(a, 100, 100), W, H, WHITE);
    if (c.covered) batch.panel(0, 0, W, H, 10, W, H, {0, 0, 0, 0.9f});
    batch.boxed_text(c.second_text, 100, c.second_y, 2.0f, c.second_box, W, H, WHITE);
    ASSERT_EQ(batch.overflows.size(), c.noted ? 1u : 0u) << c.name;
    if (!c.noted) continue;
    EXPECT_EQ(batch.overflows[0].text, second);
    EXPECT_EQ(batch.overflows[0].over, first);
    EXPECT_NEAR(batch.overflows[0].box.y, 100 + a.min_y, 1e-3f);
    EXPECT_NEAR(batch.overflows[0].ink.y, c.second_y + b.min_y, 1e-3f);
  }
  // A see-through panel hides nothing.
  FlatBatch veiled;
  veiled.boxed_text(first, 100, 100, 2.0f, box_of(a, 100, 100), W, H, WHITE);
  veiled.panel(0, 0, W, H, 10, W, H, {0, 0, 0, 0.4f});
  veiled.boxed_text(second, 100, 100, 2.0f, box_of(b, 100, 100), W, H, WHITE);
  EXPECT_EQ(veiled.overflows.size(), 1u);
  veiled.clear();
  veiled.boxed_text(second, 100, 100, 2.0f, box_of(b, 100, 100), W, H, WHITE);
  EXPECT_TRUE(veiled.overflows.empty()) << "a clear forgets the runs drawn before";
}

TEST(Text, IconsAndBadge) {
  FlatBatch b;
  b.icon(33, 100, 100, 20, W, H);
  ASSERT_EQ(b.vertices.size(), 6u);
  // Row 2, column 1 of the icon cells, half a texel inside the cell.
  const float half_texel = 0.5f / 2048.0f;
  EXPECT_FLOAT_EQ(b.vertices[0].uv[0], 1.0f / 16.0f + half_texel);
  EXPECT_FLOAT_EQ(b.vertices[0].uv[1], 15.0f / 16.0f + half_texel);
  EXPECT_FLOAT_EQ(b.vertices[2].uv[1], 1.0f - half_texel);
  // The first column's cells start inside the atlas too: a u of 0 is the
  // flat shader's untextured colour.
  FlatBatch edge;
  edge.icon(32, 100, 100, 14, W, H);
  EXPECT_GT(edge.vertices[0].uv[0], 0.0f);
  FlatBatch chevron, unknown;
  chevron.icon(106, 100, 100, 20, W, H);
  unknown.icon(34, 100, 100, 20, W, H);
  EXPECT_EQ(chevron.vertices.size(), 4u * (6 + 2 * 3 * 48));
  EXPECT_EQ(unknown.vertices.size(), chevron.vertices.size());
  FlatBatch coin;
  coin.icon(101, 100, 100, 20, W, H);
  EXPECT_EQ(coin.vertices.size(), 168u + 6u);  // ring and a "+"
  FlatBatch badge;
  badge.help_badge({10, 10, 40, 40}, W, H);
  EXPECT_EQ(badge.vertices.size(), 12u);
}

TEST(GlyphAtlas, DecodesToGlyphCoverageAndIconRows) {
  AtlasPixels a = decode_glyph_atlas();
  EXPECT_EQ(a.width, GLYPH_ATLAS_SIZE);
  EXPECT_EQ(a.glyph_rows, ATLAS_GLYPH_ROWS);
  EXPECT_EQ(a.icon_rows, ATLAS_ICON_ROWS);
  ASSERT_EQ(a.coverage.size(), static_cast<std::size_t>(a.width) * ATLAS_GLYPH_ROWS);
  ASSERT_EQ(a.icons.size(), static_cast<std::size_t>(a.width) * ATLAS_ICON_ROWS * 4);
  // "H" has ink inside its box (glyph rows keep their place); an icon cell,
  // counted from the first icon row, is opaque at its centre.
  const Glyph& g = lookup_glyph('H');
  const auto atlas_width = static_cast<float>(a.width);
  int x0 = static_cast<int>(g.atlas_left * atlas_width), x1 = static_cast<int>(g.atlas_right * atlas_width);
  int y0 = static_cast<int>(g.atlas_top * GLYPH_ATLAS_SIZE), y1 = static_cast<int>(g.atlas_bottom * GLYPH_ATLAS_SIZE);
  int inked = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) inked += a.coverage[static_cast<std::size_t>(y) * a.width + x] > 128;
  EXPECT_GT(inked, 50);
  EXPECT_EQ(a.icons[(std::size_t{64} * a.width + 64) * 4 + 3], 255);
}

// Each branch cell holds a picture of its own in white on the branch's
// colour: the cells had the first letter of the Russian name, which gave
// Стражи and Стрелки the same "С" and an English or Chinese player a letter
// of another alphabet.
TEST(GlyphAtlas, EveryBranchIconIsAPictureOfItsOwn) {
  AtlasPixels a = decode_glyph_atlas();
  ASSERT_EQ(a.icon_format, TextureFormat::Srgba8);
  constexpr int CELL = ICON_CELL;
  auto white_ink = [&](std::uint32_t code) {
    std::vector<bool> mask(static_cast<std::size_t>(CELL) * CELL);
    const int col = static_cast<int>(code & 15), row = static_cast<int>(code >> 4);
    for (int y = 0; y < CELL; ++y) {
      for (int x = 0; x < CELL; ++x) {
        const std::size_t at = (static_cast<std::size_t>(row * CELL + y) * a.width + col * CELL + x) * 4;
        mask[static_cast<std::size_t>(y) * CELL + x] = std::min({a.icons[at], a.icons[at + 1], a.icons[at + 2]}) > 200;
      }
    }
    return mask;
  };
  std::vector<std::vector<bool>> cells;
  for (std::uint32_t code = 16; code < ATLAS_ICON_COUNT; ++code) {
    cells.push_back(white_ink(code));
    EXPECT_GT(std::count(cells.back().begin(), cells.back().end(), true), 600) << "icon " << code << " has no picture";
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    for (std::size_t j = i + 1; j < cells.size(); ++j) {
      std::size_t differ = 0;
      for (std::size_t k = 0; k < cells[i].size(); ++k) differ += cells[i][k] != cells[j][k];
      EXPECT_GT(differ, 400u) << "icons " << 16 + i << " and " << 16 + j << " carry the same picture";
    }
  }
}

namespace {
// A picture 3 texels wide: glyph rows 0 and 1, empty rows 2 to 4, icon rows 5 to 7.
std::vector<unsigned char> small_atlas() {
  std::vector<unsigned char> p(3 * 8 * 4, 0);
  for (std::size_t i = 0; i < 3 * 8; ++i) {
    p[i * 4] = p[i * 4 + 1] = p[i * 4 + 2] = 255;
    p[i * 4 + 3] = static_cast<unsigned char>(i < 6 ? 10 * i : 0);  // glyph coverage 0..50
  }
  for (std::size_t i = 15; i < 24; ++i) {
    p[i * 4] = static_cast<unsigned char>(i);
    p[i * 4 + 1] = static_cast<unsigned char>(100 + i);
    p[i * 4 + 2] = static_cast<unsigned char>(200 + i);
    p[i * 4 + 3] = static_cast<unsigned char>(i * 10);
  }
  return p;
}
}  // namespace

TEST(GlyphAtlas, SplitKeepsGlyphAlphaAsOneByteAndIconRowsWhole) {
  std::vector<unsigned char> p = small_atlas();
  const std::vector<unsigned char> icons(p.begin() + 15 * 4, p.end());
  ASSERT_EQ(split_glyph_atlas(p.data(), 3, 8, 2, 5), AtlasSplit::Done);
  EXPECT_EQ(std::vector<unsigned char>(p.begin(), p.begin() + 6), (std::vector<unsigned char>{0, 10, 20, 30, 40, 50}));
  EXPECT_EQ(std::vector<unsigned char>(p.begin() + 6, p.begin() + 6 + 36), icons);
}

TEST(GlyphAtlas, SplitRefusesInkBetweenAndColouredGlyphs) {
  std::vector<unsigned char> p = small_atlas();
  p[(3 * 4 + 2) * 4 + 3] = 1;  // row 4, the last empty one
  EXPECT_EQ(split_glyph_atlas(p.data(), 3, 8, 2, 5), AtlasSplit::InkInEmptyRows);
  p = small_atlas();
  p[5 * 4 + 1] = 254;  // the last glyph texel not quite white
  EXPECT_EQ(split_glyph_atlas(p.data(), 3, 8, 2, 5), AtlasSplit::ColouredGlyphs);
  p = small_atlas();
  p[0] = p[1] = p[2] = 0;  // black where there is no ink: a linear read would darken the edges
  EXPECT_EQ(split_glyph_atlas(p.data(), 3, 8, 2, 5), AtlasSplit::ColouredGlyphs);
}

// Every glyph box, with the half texel a linear read reaches past it, lies in
// the glyph rows; the shader's map of v keeps to the same numbers.
TEST(GlyphAtlas, GlyphsStayAboveTheDroppedRows) {
  for (const Glyph& g : GLYPHS()) {
    EXPECT_GE(g.atlas_top * GLYPH_ATLAS_SIZE, 0.0f) << g.codepoint;
    EXPECT_LE(g.atlas_bottom * GLYPH_ATLAS_SIZE + 0.5f, static_cast<float>(ATLAS_GLYPH_ROWS)) << g.codepoint;
  }
  std::string_view shader = shader_source("flat");
  EXPECT_NE(shader.find("float v = uv.y * 2048.0;"), std::string_view::npos);
  EXPECT_NE(shader.find("if (v < 1024.0)"), std::string_view::npos);
  EXPECT_NE(shader.find("vec2(uv.x, v / 1024.0)"), std::string_view::npos);
  EXPECT_NE(shader.find("vec2(uv.x, (v - 1664.0) / 384.0)"), std::string_view::npos);
  EXPECT_EQ(ICON_FIRST_ROW * ICON_CELL, 1664);
  EXPECT_EQ(ATLAS_ICON_ROWS, 384);
}

// Every character of every built-in text, in every language, has its glyph.
TEST(GlyphAtlas, BuiltInTextsAreCovered) {
  auto missing_in = [](std::string_view text) {
    std::string missing;
    std::size_t pos = 0;
    while (pos < text.size()) {
      std::size_t start = pos;
      std::uint32_t cp = next_codepoint(text, pos);
      if (cp == '\n' || cp == '\r' || cp == '\t') continue;  // line ends are split before drawing
      if (lookup_glyph(cp).codepoint != cp) missing += std::string(text.substr(start, pos - start)) + " ";
    }
    return missing;
  };
  const char* LANGS[] = {"ru", "en", "zh"};
  for (const auto& [ru, pair] : pel::data::translations()) {
    EXPECT_EQ(missing_in(ru), "") << LANGS[0] << ": " << ru;
    EXPECT_EQ(missing_in(pair[0]), "") << LANGS[1] << ": " << pair[0];
    EXPECT_EQ(missing_in(pair[1]), "") << LANGS[2] << ": " << pair[1];
  }
  // The encyclopedia, the catalog, the lessons and every other document carry their own texts.
  std::function<void(const nlohmann::json&, const std::string&)> walk = [&](const nlohmann::json& v,
                                                                           const std::string& where) {
    if (v.is_string()) {
      EXPECT_EQ(missing_in(v.get_ref<const std::string&>()), "") << where;
    } else if (v.is_array()) {
      for (const auto& x : v) walk(x, where);
    } else if (v.is_object()) {
      for (const auto& [k, x] : v.items()) walk(x, where + "/" + k);
    }
  };
  int docs = 0;
  for (const auto& row : pel::base::asset_rows()) {
    std::string_view path = row.path;
    if (!path.starts_with("data/") || !path.ends_with(".json")) continue;
    walk(nlohmann::json::parse(row.begin, row.end), std::string(path));
    ++docs;
  }
  EXPECT_GE(docs, 10);
}

// The committed atlas and table are what the generator makes, and it makes
// the same bytes every run.
TEST(GlyphAtlas, GeneratorIsDeterministic) {
  auto first = pel::glyphgen::generate(PEL_SOURCE_DIR);
  auto second = pel::glyphgen::generate(PEL_SOURCE_DIR);
  EXPECT_TRUE(first.atlas_png == second.atlas_png);
  EXPECT_TRUE(first.table == second.table);
  EXPECT_TRUE(first.atlas_png == file_bytes(std::string(PEL_SOURCE_DIR) + "/assets/ui/glyph_atlas.png"))
      << "run build/tools/glyphgen/glyphgen . to regenerate";
  EXPECT_TRUE(first.table == file_bytes(std::string(PEL_SOURCE_DIR) + "/assets/ui/glyphs.bin"));
  // The split atlas the game uploads is the picture's, through its decoder.
  EXPECT_TRUE(first.atlas_pixels == file_bytes(std::string(PEL_SOURCE_DIR) + "/assets/ui/glyph_atlas.pix"));
  AtlasPixels stored = stored_glyph_atlas();
  EXPECT_TRUE(glyph_atlas_upload_bytes(stored) == first.atlas_pixels);
}

// A shorter atlas of the glyphs one interface needs: every held glyph reads,
// at its new place, the coverage it read in the stored atlas (a texel round
// its box too, for the filter); a glyph left out reads as "?".
TEST(GlyphAtlas, HeldGlyphsReadTheirStoredCoverage) {
  const AtlasPixels stored = stored_glyph_atlas();
  const std::vector<std::uint8_t> whole = decode_bc4(stored.coverage, GLYPH_ATLAS_SIZE, ATLAS_GLYPH_ROWS);
  std::span<const Glyph> glyphs = GLYPHS();
  const std::size_t replacement = replacement_index();
  struct Case {
    bool all_cjk;
    std::string_view shared;
    int max_rows;
  };
  for (const Case& c : {Case{false, "", 512}, Case{false, "简体中文", 512}, Case{true, "", ATLAS_GLYPH_ROWS}}) {
    SCOPED_TRACE(std::string(c.shared) + (c.all_cjk ? " all CJK" : ""));
    const std::vector<bool> wanted = glyphs_needed(c.all_cjk, c.shared);
    HeldGlyphs held = pack_held_glyphs(stored.coverage, glyphs, wanted, replacement);
    EXPECT_LE(held.rows, c.max_rows);
    EXPECT_EQ(held.rows % 4, 0);
    const std::vector<std::uint8_t> packed =
        decode_bc4(held.blocks, GLYPH_ATLAS_SIZE, static_cast<std::uint32_t>(held.rows));
    std::size_t cjk_held = 0;
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
      const Glyph& g = glyphs[i];
      if (!wanted[i]) {
        const GlyphUv& q = held.uv[replacement];
        EXPECT_TRUE(held.uv[i].left == q.left && held.uv[i].top == q.top) << g.codepoint;
        continue;
      }
      if (cjk_codepoint(g.codepoint)) ++cjk_held;
      if (g.width <= 0.0f || g.height <= 0.0f) continue;
      // The shader reads v x 2048 as a row of a 1024-row texture.
      const long dx = std::lround((held.uv[i].left - g.atlas_left) * GLYPH_ATLAS_SIZE);
      const long new_top = std::lround(static_cast<double>(held.uv[i].top) * 2.0 * held.rows);
      const long dy = new_top - std::lround(g.atlas_top * GLYPH_ATLAS_SIZE);
      const long x0 = std::lround(g.atlas_left * GLYPH_ATLAS_SIZE) - 1, x1 = std::lround(g.atlas_right * GLYPH_ATLAS_SIZE) + 1;
      const long y0 = std::lround(g.atlas_top * GLYPH_ATLAS_SIZE) - 1, y1 = std::lround(g.atlas_bottom * GLYPH_ATLAS_SIZE) + 1;
      int differing = 0;
      for (long y = std::max(y0, 0L); y < std::min(y1, long{ATLAS_GLYPH_ROWS}); ++y)
        for (long x = std::max(x0, 0L); x < std::min(x1, long{GLYPH_ATLAS_SIZE}); ++x)
          differing += whole[static_cast<std::size_t>(y * GLYPH_ATLAS_SIZE + x)] !=
                       packed[static_cast<std::size_t>((y + dy) * GLYPH_ATLAS_SIZE + x + dx)];
      EXPECT_EQ(differing, 0) << "glyph U+" << std::hex << g.codepoint;
    }
    EXPECT_EQ(cjk_held == 0, !c.all_cjk && c.shared.empty());
  }
}
