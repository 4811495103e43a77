// The atlas kept as glyph coverage and icon rows, read through the flat
// shader: an icon cell shows its own colours and a glyph its white ink.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "gl_window.hpp"
#include "show_texture.hpp"
#include "render/flat_renderer.hpp"
#include "render/gl_device.hpp"
#include "render/material_texture.hpp"
#include "render/text.hpp"
#include "render_scene.hpp"

using namespace pel::render;

// Glyph coverage kept as one byte reads, magnified and at the edges, as the
// alpha of the white sRGB atlas did: glyph edges keep their bytes.
TEST(GlGlyphAtlas, OneByteCoverageReadsAsTheWhiteAtlasAlpha) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  GpuDevice& d = gpu.device();
  constexpr std::uint32_t W = 13, H = 9;
  std::vector<std::uint8_t> coverage(W * H), white(W * H * 4, 255);
  for (std::uint32_t i = 0; i < W * H; ++i) {
    coverage[i] = static_cast<std::uint8_t>((i * 97 + i * i * 13) % 256);
    white[i * 4 + 3] = coverage[i];
  }
  Handle one = d.create_texture({"покрытие", W, H, 1, TextureFormat::R8});
  d.write_texture(one, 0, W, H, coverage);
  Handle four = d.create_texture({"белый-атлас", W, H, 1, TextureFormat::Srgba8});
  d.write_texture(four, 0, W, H, white);
  auto shown = draw_texture(gpu, one, FLAT_GLYPH_SAMPLER, 97, 71, true);
  auto want = draw_texture(gpu, four, {Wrap::ClampToEdge, true, true}, 97, 71);
  EXPECT_EQ(gpu.gl()->take_error(), "");
  d.destroy_texture(one);
  d.destroy_texture(four);
  ASSERT_EQ(shown.size(), want.size());
  int differing = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) differing += shown[i] != want[i];
  EXPECT_EQ(differing, 0);
}

// Coverage stored as blocks reads, magnified and at the edges, as its
// decoded bytes stored one a texel, within a step of the filter.
TEST(GlGlyphAtlas, BlockCoverageReadsAsItsDecodedBytes) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  GpuDevice& d = gpu.device();
  constexpr std::uint32_t W = 13, H = 9;
  std::vector<std::uint8_t> coverage(W * H);
  for (std::uint32_t i = 0; i < W * H; ++i) coverage[i] = static_cast<std::uint8_t>((i * 97 + i * i * 13) % 256);
  std::vector<std::uint8_t> blocks = encode_bc4(coverage, W, H);
  Handle packed = d.create_texture({"покрытие-блоками", W, H, 1, TextureFormat::RedBc4});
  d.write_texture(packed, 0, W, H, blocks);
  Handle plain = d.create_texture({"покрытие", W, H, 1, TextureFormat::R8});
  d.write_texture(plain, 0, W, H, decode_bc4(blocks, W, H));
  auto shown = draw_texture(gpu, packed, FLAT_GLYPH_SAMPLER, 97, 71, true);
  auto want = draw_texture(gpu, plain, FLAT_GLYPH_SAMPLER, 97, 71, true);
  EXPECT_EQ(gpu.gl()->take_error(), "");
  d.destroy_texture(packed);
  d.destroy_texture(plain);
  ASSERT_EQ(shown.size(), want.size());
  int worst = 0;
  for (std::size_t i = 0; i < shown.size(); ++i) worst = std::max(worst, std::abs(shown[i] - want[i]));
  EXPECT_LE(worst, 1);
}

TEST(GlGlyphAtlas, IconsAndGlyphsReadFromTheirOwnTextures) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  DemoFrame frame(gpu);
  const float W = 540, H = 960;
  frame.ui.clear();
  // Icon 0 (the first cell of the icon rows) 256 pixels across: its centre
  // falls between the cell's four middle texels.
  frame.ui.icon(0, 270, 300, 128, W, H);
  frame.ui.text("H", 200, 650, 20.0f, W, H, {1, 1, 1, 1});
  ASSERT_TRUE(frame.render());
  EXPECT_EQ(gpu.gl()->take_error(), "");
  auto px = gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);

  AtlasPixels a = decode_glyph_atlas();
  for (int ch = 0; ch < 3; ++ch) {
    int sum = 0;
    for (std::size_t dy : {std::size_t{63}, std::size_t{64}})  // the cell's middle
      for (std::size_t x : {std::size_t{63}, std::size_t{64}}) sum += a.icons[(dy * a.width + x) * 4 + ch];
    int shown = px[(300 * 540 + 270) * 4 + ch];
    EXPECT_NEAR(shown, sum / 4, 3) << "channel " << ch;
  }
  // The "H" is white ink over the dark room: its coverage is read as alpha,
  // white in all three channels.
  int brightest = 0;
  std::size_t at = 0;
  for (int y = 650; y < 900; ++y)
    for (int x = 200; x < 400; ++x) {
      std::size_t i = (static_cast<std::size_t>(y) * 540 + x) * 4;
      if (px[i + 1] > brightest) brightest = px[i + 1], at = i;
    }
  EXPECT_GT(brightest, 240);
  EXPECT_GT(px[at], 240);
  EXPECT_GT(px[at + 2], 240);
}

// The cells of the atlas's first column (the piggy bank's Market branch, 32)
// drawn small, as the encyclopedia's branch buttons draw them: the sprite's
// first pixel column shows the cell's clear edge, never a white line of
// untextured colour; a cell in the middle of the row draws the same way.
TEST(GlGlyphAtlas, AnIconOnTheAtlasEdgeHasNoWhiteLineBesideIt) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  DemoFrame frame(gpu);
  for (std::uint32_t code : {0u, 16u, 32u, 33u}) {
    SCOPED_TRACE(code);
    for (float r : {14.0f, 14.3f, 29.0f}) {
      // Edges between pixels and on their centres, where the first column's
      // u is exactly the cell's edge.
      for (float left : {200.0f, 200.25f, 200.5f, 200.75f}) {
        frame.ui.clear();
        const float top = 300.0f;
        frame.ui.icon(code, left + r, top + r, r, 540, 960);
        ASSERT_TRUE(frame.render());
        const auto px = gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);
        const auto x = static_cast<std::size_t>(left);
        int white = 0;
        for (auto y = static_cast<std::size_t>(top); y < static_cast<std::size_t>(top + 2 * r); ++y) {
          const std::size_t i = (y * 540 + x) * 4;
          white += px[i] > 245 && px[i + 1] > 245 && px[i + 2] > 245 ? 1 : 0;
        }
        EXPECT_EQ(white, 0) << "radius " << r << " left " << left;
      }
    }
  }
}

// The atlas after a language change: an ideograph the device does not hold
// draws the "?" stand-in in its box, and once the Chinese interface's glyphs
// are held it draws as from the whole atlas.
TEST(GlGlyphAtlas, HeldGlyphsFollowTheLanguage) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  DemoFrame frame(gpu);
  auto shown = [&](std::string_view text) {
    frame.ui.clear();
    frame.ui.text(text, 100, 400, 20.0f, 540, 960, {1, 1, 1, 1});
    EXPECT_TRUE(frame.render());
    return gpu.device().read_pixels(gpu.frame_output(), 0, 300, 540, 300);
  };
  auto worst = [](const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    int most = a.size() == b.size() ? 0 : 255;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) most = std::max(most, std::abs(a[i] - b[i]));
    return most;
  };
  const auto yu = shown("语");
  const auto yan = shown("言?");
  // The shared text's ideograph held, the other not.
  frame.flat.hold_glyphs({false, "言"});
  EXPECT_LE(worst(shown("言?"), yan), 1);
  EXPECT_GT(worst(shown("语"), yu), 100);
  // Text from outside (a peer's name) drew it: the next frame holds them all.
  frame.flat.hold_missing_glyphs();
  EXPECT_LE(worst(shown("语"), yu), 1);
  EXPECT_FALSE(take_missing_glyph());
  // A glyph every choice holds notes nothing.
  frame.flat.hold_glyphs({false, "言"});
  shown("言?");
  frame.flat.hold_missing_glyphs();
  EXPECT_GT(worst(shown("语"), yu), 100);
  frame.flat.hold_glyphs({true, ""});
  EXPECT_LE(worst(shown("语"), yu), 1);
  EXPECT_FALSE(take_missing_glyph());
  EXPECT_EQ(gpu.gl()->take_error(), "");
}
