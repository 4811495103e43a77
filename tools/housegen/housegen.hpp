#pragma once
// The campaign house's picture atlas: the toy house painted through each of
// the house document's seven view projections, so picture and document agree
// by construction, plus the walking toy's sprites and the curtain, packed
// where the document says. The same bytes on every run.
#include <cstdint>
#include <vector>

#include "data/house.hpp"

namespace pel::housegen {

// RGBA, atlas width x height, top row first.
std::vector<std::uint8_t> house_atlas_rgba(const data::House& house);

// The atlas as a PNG file's bytes, to look at.
std::vector<std::uint8_t> house_atlas_png(const data::House& house);

// The atlas's whole mip chain of sRGB texels, ready to upload (the game's
// own filter, render::write_block_chain's file): what the game embeds, so
// opening the house decodes nothing.
std::vector<std::uint8_t> house_atlas_chain(const data::House& house);

}  // namespace pel::housegen
