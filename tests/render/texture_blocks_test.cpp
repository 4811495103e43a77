// The block formats: sizes of a level, the encoders against their own
// decoders (flat colours, edges, alpha, the real carpet and atlases) and the
// block kind they write.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "base/assets.hpp"
#include "render/character.hpp"
#include "render/material_texture.hpp"
#include "render/text.hpp"

using namespace pel::render;

namespace {

Picture flat_picture(std::uint32_t w, std::uint32_t h, std::array<std::uint8_t, 3> rgb) {
  Picture p{w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4)};
  for (std::size_t i = 0; i < p.rgba.size(); i += 4) {
    p.rgba[i] = rgb[0];
    p.rgba[i + 1] = rgb[1];
    p.rgba[i + 2] = rgb[2];
    p.rgba[i + 3] = 255;
  }
  return p;
}

int max_channel_error(const Picture& a, const Picture& b) {
  int worst = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(a.rgba[i] - b.rgba[i]));
  return worst;
}

}  // namespace

TEST(TextureBlocks, LevelBytes) {
  EXPECT_EQ(texture_level_bytes(TextureFormat::SrgbBc1, 2500, 3931), std::size_t{625} * 983 * 8);
  EXPECT_EQ(texture_level_bytes(TextureFormat::SrgbBc1, 1, 1), 8u);
  EXPECT_EQ(texture_level_bytes(TextureFormat::SrgbBc1, 5, 3), 16u);
  EXPECT_EQ(texture_level_bytes(TextureFormat::SrgbaBc3, 5, 3), 32u);
  EXPECT_EQ(texture_level_bytes(TextureFormat::SrgbaBc3, 2048, 384), std::size_t{2048} * 384);
  EXPECT_EQ(texture_level_bytes(TextureFormat::Srgba8, 5, 3), 60u);
  EXPECT_EQ(texture_level_bytes(TextureFormat::R8, 5, 3), 15u);
  EXPECT_EQ(texture_level_bytes(TextureFormat::Rgba8, 2500, 3931), std::size_t{2500} * 3931 * 4);
}

TEST(TextureBlocks, FlatColoursWithinAStep) {
  for (int v = 0; v < 256; v += 5) {
    auto c = static_cast<std::uint8_t>(v);
    for (std::array<std::uint8_t, 3> rgb : {std::array<std::uint8_t, 3>{c, c, c}, {c, static_cast<std::uint8_t>(255 - v), 40}}) {
      Picture p = flat_picture(8, 4, rgb);
      Picture back = decode_bc1(encode_bc1(p), 8, 4);
      EXPECT_LE(max_channel_error(p, back), 1) << v;
    }
  }
}

TEST(TextureBlocks, TwoColoursAndOddEdges) {
  // 5 x 3: one whole block column and a partly empty one, each block
  // holding a red and a blue half.
  Picture p = flat_picture(5, 3, {200, 30, 30});
  for (std::uint32_t y = 0; y < 3; ++y)
    for (std::uint32_t x = 0; x < 5; ++x)
      if (x % 4 >= 2) {
        std::uint8_t* t = p.rgba.data() + (y * 5 + x) * 4;
        t[0] = 20;
        t[1] = 60;
        t[2] = 220;
      }
  auto blocks = encode_bc1(p);
  ASSERT_EQ(blocks.size(), 16u);
  Picture back = decode_bc1(blocks, 5, 3);
  EXPECT_EQ(back.width, 5u);
  EXPECT_EQ(back.height, 3u);
  // The ends are the two colours at 5:6:5 precision.
  EXPECT_LE(max_channel_error(p, back), 4);
  for (std::size_t i = 3; i < back.rgba.size(); i += 4) EXPECT_EQ(back.rgba[i], 255);
}

TEST(TextureBlocks, CarpetKeepsItsLook) {
  std::vector<TextureLevel> chain = prepare_mip_chain(pel::base::asset_bytes(CARPET_ASSET), 4096, CARPET_FORMAT);
  std::vector<TextureLevel> plain =
      prepare_mip_chain(pel::base::asset_bytes(CARPET_ASSET), 4096, TextureFormat::Srgba8);
  ASSERT_EQ(chain.size(), plain.size());
  for (std::size_t level : {std::size_t{0}, std::size_t{2}, std::size_t{5}}) {
    const TextureLevel& l = chain[level];
    ASSERT_EQ(l.bytes.size(), texture_level_bytes(CARPET_FORMAT, l.width, l.height));
    Picture back = decode_bc1(l.bytes, l.width, l.height);
    const auto& ref = plain[level].bytes;
    double sum = 0, sq = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < ref.size(); ++i) {
      if (i % 4 == 3) continue;
      double d = std::abs(static_cast<int>(ref[i]) - static_cast<int>(back.rgba[i]));
      sum += d;
      sq += d * d;
      ++n;
    }
    double mean = sum / static_cast<double>(n);
    double psnr = 10.0 * std::log10(255.0 * 255.0 / (sq / static_cast<double>(n)));
    // Measured: 2.1 / 38.0 dB at level 0, 2.4 / 37.0 at 2, 5.1 / 29.9 at 5.
    EXPECT_LT(mean, level == 5 ? 6.0 : 3.0) << level;
    EXPECT_GT(psnr, level == 5 ? 29.0 : 36.0) << level;
  }
  // Every block the four-colour kind (or one colour), so none reads as black.
  for (const TextureLevel& l : chain) {
    for (std::size_t b = 0; b < l.bytes.size(); b += 8) {
      int c0 = l.bytes[b] | l.bytes[b + 1] << 8, c1 = l.bytes[b + 2] | l.bytes[b + 3] << 8;
      bool picks_zero = (l.bytes[b + 4] | l.bytes[b + 5] | l.bytes[b + 6] | l.bytes[b + 7]) == 0;
      ASSERT_TRUE(c0 > c1 || (c0 == c1 && picks_zero));
    }
  }
}

// Under a weak GPU's cap the blocks come from the picture decoded as RGB and
// resized: the same sizes as the RGBA8 chain, and the same look.
TEST(TextureBlocks, CappedCarpetFromRgb) {
  auto bytes = pel::base::asset_bytes(CARPET_ASSET);
  std::vector<TextureLevel> chain = prepare_mip_chain(bytes, 2048, CARPET_FORMAT);
  std::vector<TextureLevel> plain = prepare_mip_chain(bytes, 2048, TextureFormat::Srgba8);
  ASSERT_EQ(chain.size(), plain.size());
  EXPECT_EQ(chain.front().width, 1302u);
  EXPECT_EQ(chain.front().height, 2048u);
  for (std::size_t level = 0; level < chain.size(); ++level) {
    EXPECT_EQ(chain[level].width, plain[level].width);
    EXPECT_EQ(chain[level].height, plain[level].height);
  }
  Picture back = decode_bc1(chain[1].bytes, chain[1].width, chain[1].height);
  double sum = 0;
  for (std::size_t i = 0; i < back.rgba.size(); ++i)
    if (i % 4 != 3) sum += std::abs(static_cast<int>(back.rgba[i]) - static_cast<int>(plain[1].bytes[i]));
  EXPECT_LT(sum / (0.75 * static_cast<double>(back.rgba.size())), 3.0);
}

// Alpha blocks: a disc's flat inside and outside stay exact (what the skin's
// cut and the icons' edges read), its soft rim within a step of the eight.
TEST(TextureBlocks, AlphaKeepsFlatEndsAndSoftEdges) {
  constexpr std::uint32_t N = 14;  // partly empty edge blocks too
  Picture p = flat_picture(N, N, {240, 120, 30});
  for (std::uint32_t y = 0; y < N; ++y)
    for (std::uint32_t x = 0; x < N; ++x) {
      double r = std::hypot(x + 0.5 - N / 2.0, y + 0.5 - N / 2.0);
      p.rgba[(y * N + x) * 4 + 3] = static_cast<std::uint8_t>(std::clamp((5.0 - r) * 128.0, 0.0, 255.0));
      if (r < 2.0) p.rgba[(y * N + x) * 4 + 1] = 250;  // a pale middle
    }
  Picture back = decode_bc3(encode_bc3(p), N, N);
  ASSERT_EQ(back.rgba.size(), p.rgba.size());
  int worst_rim = 0;
  for (std::size_t i = 3; i < p.rgba.size(); i += 4) {
    int want = p.rgba[i], got = back.rgba[i];
    if (want == 0 || want == 255) {
      EXPECT_EQ(got, want) << i / 4;
    } else {
      worst_rim = std::max(worst_rim, std::abs(want - got));
    }
  }
  EXPECT_LE(worst_rim, 255 / 7 / 2 + 1);
  EXPECT_LE(max_channel_error(p, back), 12);
}

// The stored icon rows and figure atlases against the pictures they come from.
TEST(TextureBlocks, StoredAtlasesKeepTheirLook) {
  auto compare = [](std::span<const std::uint8_t> want, const Picture& got, const char* what) {
    ASSERT_EQ(want.size(), got.rgba.size()) << what;
    double sum = 0;
    int alpha_flips = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (i % 4 == 3) {
        alpha_flips += (want[i] == 0 || want[i] == 255) && got.rgba[i] != want[i];
      } else {
        sum += std::abs(static_cast<int>(want[i]) - static_cast<int>(got.rgba[i]));
      }
    }
    EXPECT_EQ(alpha_flips, 0) << what;
    EXPECT_LT(sum / (0.75 * static_cast<double>(want.size())), 1.5) << what;
  };
  AtlasPixels decoded = decode_glyph_atlas();
  AtlasPixels stored = stored_glyph_atlas();
  ASSERT_EQ(stored.coverage_format, TextureFormat::RedBc4);
  ASSERT_EQ(stored.icon_format, TextureFormat::SrgbaBc3);
  {
    // The glyphs' ink: empty and full texels exact, the edges close.
    std::vector<std::uint8_t> coverage = decode_bc4(stored.coverage, GLYPH_ATLAS_SIZE, ATLAS_GLYPH_ROWS);
    ASSERT_EQ(coverage.size(), decoded.coverage.size());
    int flips = 0, worst = 0;
    double sum = 0;
    std::size_t edges = 0;
    for (std::size_t i = 0; i < coverage.size(); ++i) {
      int want = decoded.coverage[i], got = coverage[i];
      if (want == 0 || want == 255) {
        flips += got != want;
        continue;
      }
      worst = std::max(worst, std::abs(want - got));
      sum += std::abs(want - got);
      ++edges;
    }
    EXPECT_EQ(flips, 0);
    // Measured: 3.0 on average over 400,000 edge texels, 25 at worst.
    EXPECT_LT(sum / static_cast<double>(edges), 3.5);
    EXPECT_LE(worst, 32);
  }
  compare(decoded.icons, decode_bc3(stored.icons, GLYPH_ATLAS_SIZE, ATLAS_ICON_ROWS), "icons");
  for (auto [png, blocks] : {std::pair{CHILD_ATLAS_ASSET, CHILD_ATLAS_BLOCKS_ASSET}, {CAT_ATLAS_ASSET, CAT_ATLAS_BLOCKS_ASSET}}) {
    Picture want = decode_picture(pel::base::asset_bytes(png));
    BlockChainRead chain = read_block_chain(pel::base::asset_bytes(blocks));
    ASSERT_EQ(chain.format, TextureFormat::SrgbaBc3) << blocks;
    ASSERT_EQ(chain.levels.front().width, want.width) << blocks;
    compare(want.rgba, decode_bc3(chain.levels.front().bytes, want.width, want.height), blocks);
  }
}
