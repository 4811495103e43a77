// Paints the campaign house's atlas from the house document into FILE as
// its mip chain ready to upload (normally assets/ui/house_atlas.rgba), or
// with --check compares it with the file there (exit 1 on a difference);
// --png writes the picture itself, to look at.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "data/house.hpp"
#include "housegen.hpp"

int main(int argc, char** argv) {
  const std::string flag = argc == 3 ? argv[1] : "";
  if (argc != 2 && flag != "--check" && flag != "--png") {
    std::fprintf(stderr, "usage: housegen [--check|--png] FILE\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  const pel::data::House& house = pel::data::house_projections();
  const std::vector<std::uint8_t> bytes =
      flag == "--png" ? pel::housegen::house_atlas_png(house) : pel::housegen::house_atlas_chain(house);
  if (flag == "--check") {
    std::ifstream in(path, std::ios::binary);
    const std::vector<std::uint8_t> have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (have == bytes) return 0;
    std::fprintf(stderr, "%s differs from what housegen paints\n", path.c_str());
    return 1;
  }
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (out) return 0;
  std::fprintf(stderr, "cannot write %s\n", path.c_str());
  return 1;
}
