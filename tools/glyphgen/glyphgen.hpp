#pragma once
// Renders the glyph and icon atlas and the glyph table from the fonts and the
// built-in texts. The same inputs give the same bytes.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace pel::glyphgen {

constexpr const char* LATIN_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* CJK_FONT = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";

struct Output {
  std::vector<unsigned char> atlas_png;
  std::vector<unsigned char> atlas_pixels;  // the picture split, ready to upload
  std::vector<unsigned char> table;  // 40-byte records
  std::size_t glyph_count = 0;
};

// Every character of every text in the documents under assets/data (line
// ends and other controls aside).
std::set<std::uint32_t> builtin_text_characters(const std::filesystem::path& repo_root);

// The characters the table holds: the fixed interface set plus the texts'.
std::set<std::uint32_t> wanted_characters(const std::filesystem::path& repo_root);

Output generate(const std::filesystem::path& repo_root);

// RGBA canvas of the whole atlas, top row first.
struct Canvas {
  int size = 0;
  std::vector<unsigned char> rgba;
  void blend(int x, int y, const unsigned char colour[4], float coverage);
};

// Paints the 34 icon cells into the atlas's bottom rows.
void paint_icons(Canvas& canvas, const std::filesystem::path& repo_root);

std::vector<unsigned char> read_file(const std::filesystem::path& path);

}  // namespace pel::glyphgen
