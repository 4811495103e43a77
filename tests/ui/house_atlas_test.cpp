// The house atlas is what the painter makes of the house document, byte
// for byte, stored as its mip chain of texels, and its pictures sit where
// the document's cells say.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <vector>

#include "data/house.hpp"
#include "housegen.hpp"
#include "render/material_texture.hpp"

namespace pel::housegen {
namespace {

TEST(HouseAtlas, PainterGivesTheCommittedBytes) {
  const data::House& house = data::house_projections();
  const std::vector<std::uint8_t> rgba = house_atlas_rgba(house);
  ASSERT_EQ(rgba.size(), static_cast<std::size_t>(house.atlas[0] * house.atlas[1] * 4));
  // Every view has the house in the middle of its cell and clear corners.
  const std::size_t w = static_cast<std::size_t>(house.atlas[0]);
  auto alpha = [&](float x, float y) {
    return rgba[(static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)) * 4 + 3];
  };
  for (std::size_t v = 0; v < data::HOUSE_VIEWS; ++v) {
    const float x0 = static_cast<float>(v % 4) * house.cell[0], y0 = static_cast<float>(v / 4) * house.cell[1];
    EXPECT_EQ(alpha(x0 + house.cell[0] / 2, y0 + house.cell[1] / 2), 255) << v;
    EXPECT_EQ(alpha(x0 + 2, y0 + 2), 0) << v;
  }
  // Each of the toy's frames has a foot within a few pixels of its anchor.
  for (std::size_t row = 0; row < 3; ++row) {
    const data::RectF& r = house.carry[row][0];
    const float fx = r[0] + house.feet[row][0] * (r[2] - r[0]), fy = r[1] + house.feet[row][1] * (r[3] - r[1]);
    std::uint8_t most = 0;
    for (float dx = -10; dx <= 10; ++dx) most = std::max(most, alpha(fx + dx, fy - 4));
    EXPECT_GT(most, 200) << row;
  }

  // The game uploads the committed chain as it is: the painted texels on top.
  std::ifstream in(PEL_SOURCE_DIR "/assets/ui/house_atlas.rgba", std::ios::binary);
  const std::vector<std::uint8_t> committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(house_atlas_chain(house) == committed) << "run tools/regenerate_assets.sh --write";
  const render::BlockChainRead chain = render::read_block_chain(committed);
  ASSERT_FALSE(chain.levels.empty()) << chain.error;
  EXPECT_EQ(chain.format, render::TextureFormat::Srgba8);
  EXPECT_EQ(chain.levels[0].width, static_cast<std::uint32_t>(house.atlas[0]));
  EXPECT_TRUE(std::ranges::equal(chain.levels[0].bytes, rgba));
}

}  // namespace
}  // namespace pel::housegen
