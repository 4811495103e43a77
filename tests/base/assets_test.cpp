#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/assets.hpp"
#include "base/fatal.hpp"

namespace fs = std::filesystem;

// Every embedded file is byte for byte the file in the tree, and every file
// in the tree is embedded.
TEST(Assets, EmbeddedBytesEqualTheFiles) {
  fs::path root = fs::path(PEL_SOURCE_DIR) / "assets";
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with(".")) continue;
    ++files;
    auto rel = fs::relative(entry.path(), root).generic_string();
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(pel::base::asset_text(rel), ss.str()) << rel;
  }
  EXPECT_EQ(pel::base::asset_rows().size(), files);
  EXPECT_EQ(pel::base::asset_text("data/cat_bone_anchor.json").size(), 177u);
}

TEST(Assets, MissingAssetStops) {
  EXPECT_TRUE(pel::base::find_asset("no/such.file").empty());
  EXPECT_THROW(pel::base::asset_text("no/such.file"), pel::base::FatalError);
}
