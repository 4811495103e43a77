// The glyph atlas: the picture's decoder, and the stored split atlas.
// stb_image is compiled in here with internal linkage, so another picture
// loader of the program cannot collide with it.
#include <cstring>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "render/material_texture.hpp"
#include "render/text.hpp"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

namespace pel::render {

// Checks that the rows from glyph_rows up to icon_first_row hold no ink, turns each glyph texel
// into one coverage byte taken from its alpha, and moves the icon rows down to follow the
// coverage. On success the buffer starts with width × glyph_rows coverage bytes, then the icon
// rows as RGBA; on either failure it returns early.
AtlasSplit split_glyph_atlas(unsigned char* rgba, int width, int height, int glyph_rows, int icon_first_row) {
  const std::size_t w = static_cast<std::size_t>(width);
  const std::size_t row = w * 4;
  // Any texel in this gap with non-zero alpha fails the split.
  for (std::size_t i = static_cast<std::size_t>(glyph_rows) * w; i < static_cast<std::size_t>(icon_first_row) * w; ++i)
    if (rgba[i * 4 + 3] != 0) return AtlasSplit::InkInEmptyRows;
  // Byte i of the coverage lands at or before texel i's own bytes: in place.
  const std::size_t glyph_texels = static_cast<std::size_t>(glyph_rows) * w;
  for (std::size_t i = 0; i < glyph_texels; ++i) {
    const unsigned char* t = rgba + i * 4;
    // A glyph texel must be pure white in its colour channels, since only its alpha is kept; any
    // tinted texel ends the split before more bytes are packed.
    if ((t[0] & t[1] & t[2]) != 255) return AtlasSplit::ColouredGlyphs;
    rgba[i] = t[3];
  }
  // memmove, not memcpy, because the icon rows can overlap their new place. Example: width 4,
  // glyph_rows 2, icon_first_row 3 gives 8 coverage bytes, and the icon rows move from byte 48 to
  // byte 8.
  std::memmove(rgba + glyph_texels, rgba + static_cast<std::size_t>(icon_first_row) * row,
               static_cast<std::size_t>(height - icon_first_row) * row);
  return AtlasSplit::Done;
}

AtlasPixels decode_glyph_atlas() { return decode_glyph_atlas(base::asset_bytes(GLYPH_ATLAS_ASSET)); }

AtlasPixels decode_glyph_atlas(std::span<const unsigned char> bytes) {
  int w = 0, h = 0, channels = 0;
  // The last argument makes stb_image return four channels whatever the file holds.
  unsigned char* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) base::fatal(std::string("вшитый атлас Nunito и игрушек: ") + stbi_failure_reason());
  // The PNG's bytes are not read again after decoding, so their pages can go.
  base::release_asset_pages(bytes);  // read once
  if (w != GLYPH_ATLAS_SIZE || h != GLYPH_ATLAS_SIZE) {
    stbi_image_free(data);
    base::fatal("вшитый атлас Nunito и игрушек: размер " + std::to_string(w) + " x " + std::to_string(h));
  }
  // ICON_FIRST_ROW counts icon cells; times ICON_CELL it becomes a texel row.
  AtlasSplit split = split_glyph_atlas(data, w, h, ATLAS_GLYPH_ROWS, ICON_FIRST_ROW * ICON_CELL);
  if (split != AtlasSplit::Done) {
    stbi_image_free(data);
    base::fatal(split == AtlasSplit::InkInEmptyRows ? "вшитый атлас Nunito и игрушек: знаки в пустых строках"
                                                     : "вшитый атлас Nunito и игрушек: цветные знаки");
  }
  AtlasPixels out;
  out.width = w;
  out.glyph_rows = ATLAS_GLYPH_ROWS;
  out.icon_rows = ATLAS_ICON_ROWS;
  // Both views below point into this one buffer, so they stay valid only while owner holds it.
  out.owner = {data, stbi_image_free};
  const std::size_t coverage = static_cast<std::size_t>(w) * ATLAS_GLYPH_ROWS;
  out.coverage = {data, coverage};
  out.icons = {data + coverage, static_cast<std::size_t>(w) * ATLAS_ICON_ROWS * 4};
  return out;
}

// Builds the upload as BC4 coverage followed by BC3 icons; a part already in its compressed format
// is copied as it is, and the other is encoded here.
std::vector<unsigned char> glyph_atlas_upload_bytes(const AtlasPixels& atlas) {
  const auto w = static_cast<std::uint32_t>(atlas.width);
  std::vector<unsigned char> out;
  if (atlas.coverage_format == TextureFormat::RedBc4) {
    out.assign(atlas.coverage.begin(), atlas.coverage.end());
  } else {
    out = encode_bc4(atlas.coverage, w, static_cast<std::uint32_t>(atlas.glyph_rows));
  }
  if (atlas.icon_format == TextureFormat::SrgbaBc3) {
    out.insert(out.end(), atlas.icons.begin(), atlas.icons.end());
    return out;
  }
  const auto h = static_cast<std::uint32_t>(atlas.icon_rows);
  std::vector<std::uint8_t> blocks = encode_bc3(Picture{w, h, {atlas.icons.begin(), atlas.icons.end()}});
  out.insert(out.end(), blocks.begin(), blocks.end());
  return out;
}

AtlasPixels stored_glyph_atlas() {
  auto bytes = base::asset_bytes(GLYPH_PIXELS_ASSET);
  const std::size_t coverage = texture_level_bytes(TextureFormat::RedBc4, GLYPH_ATLAS_SIZE, ATLAS_GLYPH_ROWS);
  const std::size_t icons = texture_level_bytes(TextureFormat::SrgbaBc3, GLYPH_ATLAS_SIZE, ATLAS_ICON_ROWS);
  // The stored file must be exactly the two compressed levels back to back; any other size is
  // fatal.
  if (bytes.size() != coverage + icons)
    base::fatal("вшитый атлас Nunito и игрушек: файл из " + std::to_string(bytes.size()) + " байт вместо " +
                std::to_string(coverage + icons));
  AtlasPixels out;
  out.width = GLYPH_ATLAS_SIZE;
  out.glyph_rows = ATLAS_GLYPH_ROWS;
  out.icon_rows = ATLAS_ICON_ROWS;
  // Both views point into the asset's own bytes, and owner is left empty.
  out.coverage = bytes.first(coverage);
  out.icons = bytes.subspan(coverage);
  out.coverage_format = TextureFormat::RedBc4;
  out.icon_format = TextureFormat::SrgbaBc3;
  return out;
}

}  // namespace pel::render
