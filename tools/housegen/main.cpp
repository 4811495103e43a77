// Paints the campaign house's atlas from the house document into FILE
// (normally assets/ui/house_atlas.png), or with --check compares it with
// the file there; exit 1 on a difference.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "data/house.hpp"
#include "housegen.hpp"

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: housegen [--check] FILE.png\n");
    return 2;
  }
  const std::string path = argv[argc - 1];
  const std::vector<std::uint8_t> bytes = pel::housegen::house_atlas_png(pel::data::house_projections());
  if (check) {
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
