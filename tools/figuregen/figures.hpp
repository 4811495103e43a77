#pragma once
// The two skinned figures of the room, each a model with its atlas.
#include <cstdint>
#include <string>
#include <vector>

#include "render/character.hpp"

namespace figuregen {

struct FigureAssets {
  pel::render::SkinModel model;
  std::vector<std::uint8_t> atlas_png;
};

// The cat's gait document: one walk cycle carries it 0.26 cat units (its
// walk clip's stride), one turning cycle turns it 1 radian; "ground" (the
// paws' height in the walk) is kept for the record and read by nothing.
std::string cat_gait_text();

// The child at the table: the contact-pose tool's skeleton and clips, a
// six-year-old in a T-shirt (its colour is the side's), shorts and
// trainers, with the slingshot and tears as switchable layers.
FigureAssets make_child();
// The cat on its cushion: a ginger tabby with its own skeleton and clips.
FigureAssets make_cat();

// An atlas picture as the game uploads it: its mip chain as SrgbaBc3 blocks
// in a chain file (write_block_chain).
std::vector<std::uint8_t> atlas_blocks(const std::vector<std::uint8_t>& png);

// Where the assets live under assets/.
using pel::render::CAT_ATLAS_ASSET;
using pel::render::CAT_ATLAS_BLOCKS_ASSET;
using pel::render::CHILD_ATLAS_BLOCKS_ASSET;
using pel::render::CAT_SKIN_ASSET;
using pel::render::CHILD_ATLAS_ASSET;
using pel::render::CHILD_SKIN_ASSET;

}  // namespace figuregen
