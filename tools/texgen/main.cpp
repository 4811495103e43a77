// Writes the material pictures into a folder (normally assets/textures), or
// with --check compares them with the files there; exit 1 on a difference.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "render/material_texture.hpp"
#include "texgen.hpp"

namespace {

// A file that cannot be opened reads as empty, so it only matches an empty expected file.
bool same(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> have((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return have == bytes;
}

// An output-only ofstream truncates the file on open. The result is the stream's state after the
// write.
bool write(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
  // --check is recognised only as the first of exactly two arguments; the folder is always the
  // last argument.
  bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::fprintf(stderr, "usage: texgen [--check] FOLDER\n");
    return 2;
  }
  std::string dir = argv[argc - 1];
  // The JPEG is made once and used both as carpet.jpg and as the source of every carpet chain, so
  // the chains derive from exactly the bytes written or checked.
  std::vector<std::uint8_t> carpet = pel::texgen::carpet_jpg();
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files = {
      {dir + "/road_fibre.png", pel::texgen::road_fibre_png()},
      {dir + "/carpet.jpg", carpet},
  };
  // The asset paths are under textures/, the folder given here.
  for (const pel::render::CarpetChain& c : pel::render::CARPET_CHAINS) {
    std::string name = c.asset;
    // Only the part of the asset path from its last slash is kept, put under the given folder; for
    // example "textures/a.bin" becomes dir + "/a.bin".
    files.emplace_back(dir + name.substr(name.rfind('/')), pel::texgen::carpet_blocks(carpet, c.size_cap));
  }
  // A failure does not stop the loop: every file is still checked or written, and the status is 1
  // if any failed.
  int status = 0;
  for (const auto& [path, bytes] : files) {
    if (check) {
      if (!same(path, bytes)) {
        std::fprintf(stderr, "%s differs from what texgen makes\n", path.c_str());
        status = 1;
      }
    } else if (!write(path, bytes)) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      status = 1;
    }
  }
  return status;
}
