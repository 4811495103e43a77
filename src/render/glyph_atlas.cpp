// The glyph atlas decoder. stb_image is compiled in here with internal
// linkage, so another picture loader of the program cannot collide with it.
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
  AtlasPixels out;
  out.width = w;
  out.height = h;
  out.rgba.assign(data, data + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(data);
  return out;
}

}  // namespace pel::render
