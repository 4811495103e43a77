// A stored mip chain of blocks or texels: its levels or the one error; the levels read
// are a whole chain down to 1 x 1 and write back to the same bytes, and any
// blocks decode to texels whatever their ends and picks.
#include <algorithm>

#include "fuzz_input.hpp"
#include "render/material_texture.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pel::render;
  std::span<const std::uint8_t> bytes(data, size);
  BlockChainRead r = read_block_chain(bytes);
  pel::fuzz::require(r.levels.empty() != r.error.empty(), "levels or an error, never both");
  if (r.levels.empty()) return 0;
  pel::fuzz::require(r.levels.back().width == 1 && r.levels.back().height == 1, "the chain ends at 1 x 1");
  std::vector<TextureLevel> levels;
  for (const BlockLevel& l : r.levels) {
    pel::fuzz::require(l.bytes.size() == texture_level_bytes(r.format, l.width, l.height),
                       "a level holds its blocks");
    levels.push_back({l.width, l.height, {l.bytes.begin(), l.bytes.end()}});
  }
  const BlockLevel& top = r.levels.front();
  if (block_format(r.format)) {
    Picture texels = r.format == TextureFormat::SrgbaBc3 ? decode_bc3(top.bytes, top.width, top.height)
                                                          : decode_bc1(top.bytes, top.width, top.height);
    pel::fuzz::require(texels.rgba.size() == std::size_t{top.width} * top.height * 4, "every texel decoded");
  }
  std::vector<std::uint8_t> written = write_block_chain(levels, r.format);
  pel::fuzz::require(std::ranges::equal(written, bytes), "a chain read writes back byte for byte");
  return 0;
}
