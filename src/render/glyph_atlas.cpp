// The glyph atlas decoder. stb_image is compiled in here with internal
// linkage, so another picture loader of the program cannot collide with it.
#include <cstring>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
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

AtlasPixels decode_glyph_atlas() {
  auto bytes = base::asset_bytes(GLYPH_ATLAS_ASSET);
  int w = 0, h = 0, channels = 0;
  unsigned char* data = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!data) base::fatal(std::string("вшитый атлас Nunito и игрушек: ") + stbi_failure_reason());
  base::release_asset_pages(bytes);  // read once
  if (w != GLYPH_ATLAS_SIZE || h != GLYPH_ATLAS_SIZE) {
    stbi_image_free(data);
    base::fatal("вшитый атлас Nunito и игрушек: размер " + std::to_string(w) + " x " + std::to_string(h));
  }
  // The empty band goes: the icon rows move up under the glyph rows.
  const std::size_t row = static_cast<std::size_t>(w) * 4;
  const std::size_t icons = static_cast<std::size_t>(ICON_FIRST_ROW) * ICON_CELL;
  for (std::size_t y = ATLAS_GLYPH_ROWS; y < icons; ++y)
    for (std::size_t x = 0; x < static_cast<std::size_t>(w); ++x)
      if (data[y * row + x * 4 + 3] != 0) {
        stbi_image_free(data);
        base::fatal("вшитый атлас Nunito и игрушек: знаки в пустых строках");
      }
  std::memmove(data + ATLAS_GLYPH_ROWS * row, data + icons * row, (static_cast<std::size_t>(h) - icons) * row);
  AtlasPixels out;
  out.width = w;
  out.height = ATLAS_KEPT_HEIGHT;
  out.owner = {data, stbi_image_free};
  out.rgba = {data, static_cast<std::size_t>(out.width) * static_cast<std::size_t>(out.height) * 4};
  return out;
}

}  // namespace pel::render
