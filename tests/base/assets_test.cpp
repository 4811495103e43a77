#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <sstream>
#include <vector>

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

namespace {

// Whether the page holding `p` is mapped into this process (/proc/self/pagemap,
// bit 63); nullopt where the kernel does not tell.
std::optional<bool> page_present(const void* p) {
  std::ifstream map("/proc/self/pagemap", std::ios::binary);
  if (!map) return std::nullopt;
  auto page = reinterpret_cast<std::uintptr_t>(p) / static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
  map.seekg(static_cast<std::streamoff>(page * 8));
  std::uint64_t entry = 0;
  if (!map.read(reinterpret_cast<char*>(&entry), 8)) return std::nullopt;
  return (entry >> 63) != 0;
}

std::uint64_t checksum(std::span<const unsigned char> bytes) {
  std::uint64_t h = 1469598103934665603ull;
  for (unsigned char b : bytes) h = (h ^ b) * 1099511628211ull;
  return h;
}

}  // namespace

// A released file reads the same afterwards; its whole pages leave the
// process until read again.
TEST(Assets, ReleasedPagesReadTheSame) {
  auto bytes = pel::base::asset_bytes("textures/carpet.jpg");
  std::uint64_t before = checksum(bytes);
  std::size_t released = pel::base::release_asset_pages(bytes);
  long page = sysconf(_SC_PAGESIZE);
  EXPECT_GE(released, bytes.size() - 2 * static_cast<std::size_t>(page));
  EXPECT_EQ(released % static_cast<std::size_t>(page), 0u);
  const unsigned char* middle = bytes.data() + bytes.size() / 2;
  std::optional<bool> present = page_present(middle);
  if (present) {
    EXPECT_FALSE(*present);
  }
  EXPECT_EQ(checksum(bytes), before);
  present = page_present(middle);
  if (present) {
    EXPECT_TRUE(*present);
  }
  // Every file at once, and the data still the same.
  EXPECT_GT(pel::base::release_all_asset_pages(), 10u << 20);
  EXPECT_EQ(checksum(bytes), before);
  EXPECT_EQ(pel::base::asset_text("data/cat_bone_anchor.json").size(), 177u);
}

// Bytes that are not an embedded file are never released.
TEST(Assets, OtherMemoryIsLeftAlone) {
  std::vector<unsigned char> heap(1 << 20, 7);
  EXPECT_EQ(pel::base::release_asset_pages(heap), 0u);
  EXPECT_EQ(heap[heap.size() / 2], 7);
  EXPECT_EQ(pel::base::release_asset_pages({}), 0u);
}
