#pragma once
// Glyph table and text measuring. Every text of the game is drawn from one
// built-in atlas (assets/ui/glyph_atlas.png, 2048 x 2048 RGBA, with the icon
// cells in its three bottom rows of 128 pixels) and its table
// (assets/ui/glyphs.bin, 40-byte records sorted by code point). Metrics are
// design pixels at size 44; a text of size s scales them by s x 9.6 / 44.
//
// Drawing is FlatBatch::text / icon / help_badge (text.cpp).
#include <array>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "render/gpu_device.hpp"

namespace pel::render {

// One record of the glyph table, 40 bytes little-endian as stored.
struct Glyph {
  std::uint32_t codepoint = 0;
  float atlas_left = 0.0f, atlas_top = 0.0f, atlas_right = 0.0f, atlas_bottom = 0.0f;
  float x_offset = 0.0f;  // left of the box from the pen
  float y_offset = 0.0f;  // top of the box below the pen's line (the top of the capitals)
  float width = 0.0f, height = 0.0f;
  float advance = 0.0f;
};
static_assert(sizeof(Glyph) == 40);

constexpr std::uint32_t REPLACEMENT_CODEPOINT = '?';
constexpr float GLYPH_DESIGN_SIZE = 44.0f;
constexpr int GLYPH_ATLAS_SIZE = 2048;
constexpr int ICON_CELL = 128;
constexpr int ICON_FIRST_ROW = 13;  // in cells of 128 pixels
// Codes below this draw an atlas icon cell: 16 unit/tower/room icons and one
// per specialisation branch.
constexpr std::uint32_t ATLAS_ICON_COUNT = 34;
// Icon cell `code`'s rectangle in the atlas (u0, v0, u1, v1; rows past the
// three icon rows read the last), half a texel inside the cell: a cell on
// the atlas's left edge would otherwise reach u 0 along its first column,
// which the flat shader draws as untextured colour (a white line).
std::array<float, 4> atlas_icon_uv(std::uint32_t code);

// The rows between the glyphs and the icon cells are empty and are not kept.
// The glyph rows' ink is white, so they are kept as coverage alone, stored
// as RedBc4 blocks (half a byte a texel; a block's empty and full texels stay
// exact, its edge values within a few steps); the icon rows keep their
// colours, stored as SrgbaBc3 blocks (flat discs drawn at half their size or
// less, where the blocks do not show). The flat shader's glyph read maps a v
// of the whole atlas to one of the two (1.75 MB in all, not 16).
constexpr int ATLAS_GLYPH_ROWS = 1024;
constexpr int ATLAS_ICON_ROWS = GLYPH_ATLAS_SIZE - ICON_FIRST_ROW * ICON_CELL;
static_assert(ATLAS_ICON_ROWS == 384);

constexpr std::string_view GLYPH_TABLE_ASSET = "ui/glyphs.bin";
constexpr std::string_view GLYPH_ATLAS_ASSET = "ui/glyph_atlas.png";
// The same atlas split and ready to upload (glyphgen writes it from the
// picture through glyph_atlas_upload_bytes): the coverage's blocks, then the
// icon rows' blocks.
constexpr std::string_view GLYPH_PIXELS_ASSET = "ui/glyph_atlas.pix";

// The built-in table, read once; a damaged table stops the program.
std::span<const Glyph> GLYPHS();
// Index of "?", the stand-in for every character the table lacks.
std::size_t replacement_index();
// The record of `codepoint`, else the "?" record.
const Glyph& lookup_glyph(std::uint32_t codepoint);
// Reads a table document: whole 40-byte records, strictly increasing code
// points, "?" present. Throws std::runtime_error otherwise.
std::vector<Glyph> parse_glyph_table(std::span<const unsigned char> bytes);

// The atlas as uploaded, both parts in the decoder's own buffer, held until
// uploaded (a copy would add to the start's peak): the glyph rows' coverage
// (width x glyph_rows in `coverage_format`: bytes as decoded, RedBc4 blocks
// as stored), then the icon rows (width x icon_rows in `icon_format`: RGBA8
// texels as decoded, SrgbaBc3 blocks as stored), top row first.
struct AtlasPixels {
  int width = 0, glyph_rows = 0, icon_rows = 0;
  std::span<const unsigned char> coverage;
  std::span<const unsigned char> icons;
  TextureFormat coverage_format = TextureFormat::R8;
  TextureFormat icon_format = TextureFormat::Srgba8;
  std::unique_ptr<unsigned char, void (*)(void*)> owner{nullptr, std::free};
};

enum class AtlasSplit : std::uint8_t { Done, InkInEmptyRows, ColouredGlyphs };
// Splits an RGBA8 picture (width x height, top row first) in place: rows
// [0, glyph_rows) become their alpha bytes at the buffer's start, and rows
// [icon_first_row, height) follow them as they were. Rows between with any
// alpha, or a glyph-row texel whose RGB is not white (alpha alone would lose
// it), fail the split and leave the buffer in no useful state.
AtlasSplit split_glyph_atlas(unsigned char* rgba, int width, int height, int glyph_rows, int icon_first_row);

// Decodes the atlas picture (by default the embedded one) and splits it; a
// picture that fails to decode, has ink in the rows it drops or coloured
// glyphs, stops the program.
AtlasPixels decode_glyph_atlas();
AtlasPixels decode_glyph_atlas(std::span<const unsigned char> png);
// The two parts one after the other as blocks, as GLYPH_PIXELS_ASSET stores them.
std::vector<unsigned char> glyph_atlas_upload_bytes(const AtlasPixels& atlas);
// The stored split atlas read in place (nothing decoded, nothing copied); a
// file of another size stops the program.
AtlasPixels stored_glyph_atlas();

// --- The glyphs the device holds ------------------------------------------------

// Where a glyph sits in the atlas the device holds: uv as the flat shader
// reads them (v of the whole atlas).
struct GlyphUv {
  float left = 0.0f, top = 0.0f, right = 0.0f, bottom = 0.0f;
};

// The CJK blocks (ideographs, their punctuation, full-width forms): most of
// the atlas, and only the Chinese interface draws them.
constexpr bool cjk_codepoint(std::uint32_t cp) { return cp >= 0x2E80; }

// Which glyphs of GLYPHS() an interface needs: every glyph outside the CJK
// blocks (the Russian and English texts, digits, signs, names), and the CJK
// ones all when `all_cjk`, else those in `shared` (texts drawn in every
// language).
std::vector<bool> glyphs_needed(bool all_cjk, std::string_view shared);

// A shorter coverage atlas with only the wanted glyphs: each glyph's 4 x 4
// blocks (with a texel round its box for the filter) copied from the stored
// RedBc4 coverage onto shelves, GLYPH_ATLAS_SIZE wide. `uv` holds every glyph
// of `glyphs`; one not wanted has the replacement's place, so it draws the "?"
// in its own box (measuring never depends on what the device holds).
// When the shelves would be no shorter, the stored atlas and places as they are.
struct HeldGlyphs {
  std::vector<GlyphUv> uv;
  int rows = 0;  // a multiple of 4, at most ATLAS_GLYPH_ROWS
  std::vector<unsigned char> blocks;
  std::size_t held = 0;
};
HeldGlyphs pack_held_glyphs(std::span<const unsigned char> coverage_bc4, std::span<const Glyph> glyphs,
                            const std::vector<bool>& wanted, std::size_t replacement);

// The places text drawing writes (the flat renderer sets them with its atlas,
// on the thread that draws); empty, the stored atlas's own. `held` marks the
// glyphs the atlas holds (empty: all of them).
void use_glyph_places(std::vector<GlyphUv> uv, std::vector<bool> held = {});
// The place of glyph `index` of GLYPHS(). One the atlas does not hold (text
// from outside, such as a peer's device name in Chinese under another
// language) gets the "?" and is noted for take_missing_glyph.
GlyphUv glyph_place(std::size_t index);
// Whether a glyph not held was placed since the last call; clears the note.
bool take_missing_glyph();

// --- UTF-8 ------------------------------------------------------------------

// Decodes the character at `pos` of `text` and moves `pos` past it. A bad or
// cut sequence (stray continuation byte, overlong form, surrogate, value above
// U+10FFFF, missing continuation) yields U+FFFD and moves past the longest
// prefix that could have started a valid sequence, always at least one byte
// and never past the end.
std::uint32_t next_codepoint(std::string_view text, std::size_t& pos);
constexpr std::uint32_t BAD_SEQUENCE = 0xFFFD;

// --- Measuring ----------------------------------------------------------------

// Scale from design pixels to a text of `size`.
constexpr float text_scale(float size) { return size * 9.6f / GLYPH_DESIGN_SIZE; }

float text_width(std::string_view text, float size);

struct TextBounds {
  float min_x = 0.0f, min_y = 0.0f, max_x = 0.0f, max_y = 0.0f;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
};
// The union of the glyph boxes with the pen at (0, 0); all zero when no
// character has a box.
TextBounds text_bounds(std::string_view text, float size);

// Size and pen that fit `text` centred (by its ink) into a box, never larger
// than `base_size`.
struct FittedText {
  float size = 0.0f;
  float pen_x = 0.0f, pen_y = 0.0f;
};
FittedText fit_text(std::string_view text, float base_size, float box_x, float box_y, float box_w, float box_h);

}  // namespace pel::render
