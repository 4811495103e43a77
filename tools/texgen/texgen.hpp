#pragma once
// The road's thread fibre and the carpet under the table, drawn from integer
// hashes and plain arithmetic so that every run gives the same bytes.
#include <cstdint>
#include <vector>

namespace pel::texgen {

inline constexpr int FIBRE_SIZE = 512;
inline constexpr int CARPET_WIDTH = 2500;
inline constexpr int CARPET_HEIGHT = 3931;

// 512 x 512 RGB PNG: rg a normal-like offset of the woven threads, b the
// thread mask (1 on a thread, darker in the gaps).
std::vector<std::uint8_t> road_fibre_png();
// 2500 x 3931 JPEG of a patterned rug with a fringe of floor around it.
std::vector<std::uint8_t> carpet_jpg();
// That picture's whole mip chain as blocks under a device's size cap, ready
// to upload (the game's own decoder, filter and encoder,
// render::write_block_chain's file); one for each of render::CARPET_CHAINS.
std::vector<std::uint8_t> carpet_blocks(const std::vector<std::uint8_t>& jpg, std::uint32_t size_cap);

}  // namespace pel::texgen
