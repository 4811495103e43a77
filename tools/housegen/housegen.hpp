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

// The atlas as a PNG file's bytes.
std::vector<std::uint8_t> house_atlas_png(const data::House& house);

}  // namespace pel::housegen
