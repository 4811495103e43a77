/*
 * Runs the glyph generator on the repository root given as the only argument, writes its atlas
 * PNG, raw atlas pixels and glyph table under assets/ui, then prints the glyph count and PNG size.
 */
#include <cstdio>
#include <exception>
#include <fstream>

#include "glyphgen.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: glyphgen REPO_ROOT\n");
    return 2;
  }
  // Any exception from generating or writing lands in the handler below and exits 1, apart from
  // the usage exit 2.
  try {
    std::filesystem::path root = argv[1];
    auto out = pel::glyphgen::generate(root);
    std::filesystem::create_directories(root / "assets/ui");
    auto write = [](const std::filesystem::path& p, const std::vector<unsigned char>& bytes) {
      std::ofstream f(p, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      if (!f) throw std::runtime_error("cannot write " + p.string());
    };
    write(root / "assets/ui/glyph_atlas.png", out.atlas_png);
    write(root / "assets/ui/glyph_atlas.pix", out.atlas_pixels);
    write(root / "assets/ui/glyphs.bin", out.table);
    std::printf("%zu glyphs, atlas %zu bytes\n", out.glyph_count, out.atlas_png.size());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "glyphgen: %s\n", e.what());
    return 1;
  }
}
