// The committed figures are exactly what tools/figuregen writes.
#include <gtest/gtest.h>

#include "base/assets.hpp"
#include "figures.hpp"

namespace {

// std::equal with both ranges' ends also fails when the lengths differ, so a committed asset that
// is shorter or longer than the generated bytes counts as different.
bool same(std::span<const unsigned char> committed, const std::vector<std::uint8_t>& made) {
  return std::equal(committed.begin(), committed.end(), made.begin(), made.end());
}

}  // namespace

// Each figure is rebuilt in memory and its skin, atlas PNG, atlas blocks (derived from that PNG)
// and, for the cat, gait text are compared with the embedded assets, so changing the generator
// without rewriting the assets fails here with the rerun hint.
TEST(FigureAssets, CommittedFiguresAreWhatTheGeneratorWrites) {
  using namespace pel::render;
  figuregen::FigureAssets child = figuregen::make_child();
  figuregen::FigureAssets cat = figuregen::make_cat();
  const char* again = "rerun build/tools/figuregen/figuregen assets";
  EXPECT_TRUE(same(pel::base::asset_bytes(CHILD_SKIN_ASSET), write_skin_model(child.model))) << again;
  EXPECT_TRUE(same(pel::base::asset_bytes(CHILD_ATLAS_ASSET), child.atlas_png)) << again;
  EXPECT_TRUE(same(pel::base::asset_bytes(CHILD_ATLAS_BLOCKS_ASSET), figuregen::atlas_blocks(child.atlas_png))) << again;
  EXPECT_TRUE(same(pel::base::asset_bytes(CAT_SKIN_ASSET), write_skin_model(cat.model))) << again;
  EXPECT_TRUE(same(pel::base::asset_bytes(CAT_ATLAS_ASSET), cat.atlas_png)) << again;
  EXPECT_TRUE(same(pel::base::asset_bytes(CAT_ATLAS_BLOCKS_ASSET), figuregen::atlas_blocks(cat.atlas_png))) << again;
  EXPECT_EQ(pel::base::asset_text(CAT_GAIT_ASSET), figuregen::cat_gait_text()) << again;
}
