// The carpet's blocks on the real GL context: llvmpipe samples them as our
// decoder reads them, and the carpet drawn small (as the room shows it,
// through its mip levels) looks as the RGBA8 carpet did. One-byte textures
// read as their byte in red, as an RGBA8 one holding it there. A carpet
// made at the hand-over of pages touched ahead faults in next to none.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "base/assets.hpp"
#include "base/start_heap.hpp"
#include "gl_window.hpp"
#include "show_texture.hpp"
#include "render/gl_device.hpp"
#include "render/material_texture.hpp"

using namespace pel::render;

TEST(GlTextureBlocks, SampledAsDecoded) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  // Gradients with a ripple: every block has its own ends and picks.
  constexpr std::uint32_t W = 64, H = 48;
  Picture p{W, H, std::vector<std::uint8_t>(W * H * 4)};
  for (std::uint32_t y = 0; y < H; ++y)
    for (std::uint32_t x = 0; x < W; ++x) {
      std::uint8_t* t = p.rgba.data() + (y * W + x) * 4;
      t[0] = static_cast<std::uint8_t>(x * 4);
      t[1] = static_cast<std::uint8_t>(y * 5);
      t[2] = static_cast<std::uint8_t>(128 + 100 * std::sin(0.7 * x + 0.3 * y));
      t[3] = 255;
    }
  auto blocks = encode_bc1(p);
  Handle t = gpu.device().create_texture({"блоки", W, H, 1, TextureFormat::SrgbBc1});
  gpu.device().write_texture(t, 0, W, H, blocks);
  auto shown = draw_texture(gpu, t, {Wrap::ClampToEdge, false, false}, W, H);
  EXPECT_EQ(gpu.gl()->take_error(), "");
  gpu.device().destroy_texture(t);
  Picture want = decode_bc1(blocks, W, H);
  int worst = 0;
  for (std::size_t i = 0; i < shown.size(); ++i)
    if (i % 4 != 3) worst = std::max(worst, std::abs(shown[i] - want.rgba[i]));
  // sRGB to linear and back: a step at most.
  EXPECT_LE(worst, 1);
}

TEST(GlTextureBlocks, OneByteTexelsReadAsRed) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  // An odd width: rows of 7 bytes, not 4-byte aligned.
  constexpr std::uint32_t W = 7, H = 5;
  std::vector<std::uint8_t> bytes(W * H), rgba(W * H * 4, 0);
  for (std::uint32_t i = 0; i < W * H; ++i) {
    bytes[i] = static_cast<std::uint8_t>(i * 7);
    rgba[i * 4] = bytes[i];
    rgba[i * 4 + 3] = 255;
  }
  GpuDevice& d = gpu.device();
  Handle one = d.create_texture({"байт", W, H, 1, TextureFormat::R8});
  d.write_texture(one, 0, W, H, bytes);
  Handle four = d.create_texture({"байты", W, H, 1, TextureFormat::Rgba8});
  d.write_texture(four, 0, W, H, rgba);
  auto shown = draw_texture(gpu, one, {Wrap::ClampToEdge, false, false}, W, H);
  auto want = draw_texture(gpu, four, {Wrap::ClampToEdge, false, false}, W, H);
  EXPECT_EQ(gpu.gl()->take_error(), "");
  d.destroy_texture(one);
  d.destroy_texture(four);
  EXPECT_EQ(shown, want);
}

TEST(GlTextureBlocks, CarpetDrawnSmallLooksTheSame) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  auto bytes = pel::base::asset_bytes(CARPET_ASSET);
  Handle blocks = upload_mip_chain(gpu, prepare_mip_chain(bytes, 4096, CARPET_FORMAT), "блоки", CARPET_FORMAT);
  Handle plain = upload_mip_chain(gpu, prepare_mip_chain(bytes, 4096, TextureFormat::Srgba8), "байты",
                                  TextureFormat::Srgba8);
  SamplerDesc sampling{Wrap::Repeat, true, true};
  for (std::uint32_t width : {625u, 250u}) {
    std::uint32_t height = width * 3931 / 2500;
    auto a = draw_texture(gpu, blocks, sampling, width, height);
    auto b = draw_texture(gpu, plain, sampling, width, height);
    double sum = 0;
    std::size_t far = 0, n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (i % 4 == 3) continue;
      int e = std::abs(a[i] - b[i]);
      sum += e;
      far += e > 6;
      ++n;
    }
    double mean = sum / static_cast<double>(n);
    double far_share = static_cast<double>(far) / static_cast<double>(n);
    // Measured: a mean of 1.8 to 2.4 steps, 4 to 7 % of channels more than 6 apart.
    EXPECT_LT(mean, 3.0) << width;
    EXPECT_LT(far_share, 0.10) << width;
  }
  EXPECT_EQ(gpu.gl()->take_error(), "");
  gpu.device().destroy_texture(blocks);
  gpu.device().destroy_texture(plain);
}

// A picture loaded level by level reaches the device as the chain made
// whole first does, drawn large and through its smaller levels.
TEST(GlTextureBlocks, LoadedLevelByLevelAsTheWholeChain) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  auto bytes = pel::base::asset_bytes(ROAD_FIBRE_ASSET);
  Handle streamed = load_embedded_texture(gpu, bytes, "по-уровню", TextureFormat::Srgba8);
  Handle whole = upload_mip_chain(gpu, prepare_mip_chain(bytes, material_size_cap(gpu), TextureFormat::Srgba8),
                                  "целиком", TextureFormat::Srgba8);
  const TextureDesc* a = gpu.device().texture_desc(streamed);
  const TextureDesc* b = gpu.device().texture_desc(whole);
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->width, b->width);
  EXPECT_EQ(a->height, b->height);
  EXPECT_EQ(a->mip_levels, b->mip_levels);
  SamplerDesc sampling{Wrap::Repeat, true, true};
  for (std::uint32_t width : {a->width, 97u, 13u}) {
    std::uint32_t height = std::max(width * a->height / a->width, 1u);
    EXPECT_EQ(draw_texture(gpu, streamed, sampling, width, height), draw_texture(gpu, whole, sampling, width, height))
        << width;
  }
  EXPECT_EQ(gpu.gl()->take_error(), "");
  gpu.device().destroy_texture(streamed);
  gpu.device().destroy_texture(whole);
}

// llvmpipe makes a texture's storage and zeroes it in one call: the whole
// carpet's chain, made plain, faults in every page of it on this thread.
// Made at the hand-over of pages touched ahead, it lands on them and faults
// in next to none; once the driver lets it go, its room is found free and
// its pages go back.
TEST(GlTextureBlocks, CarpetMadeOnPagesTouchedAheadFaultsLittle) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  if (!gpu.heap_textures) GTEST_SKIP() << "the driver keeps its textures elsewhere";
  if constexpr (!pel::base::HEAP_HEAD_START) GTEST_SKIP() << "a sanitizer's heap is its own";
  auto chain = pel::base::asset_bytes(CARPET_BLOCKS_ASSET);
  BlockChainRead file = read_block_chain(chain);
  ASSERT_FALSE(file.levels.empty());
  std::size_t bytes = 0;
  for (const BlockLevel& l : file.levels) bytes += l.bytes.size();
  const std::size_t pages = bytes / static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  auto faults = [] {
    rusage use{};
    getrusage(RUSAGE_THREAD, &use);
    return static_cast<std::size_t>(use.ru_minflt + use.ru_majflt);
  };
  malloc_trim(0);
  std::size_t f0 = faults();
  ChainFill plain = begin_block_chain(gpu, chain, 4096, "без-страниц", 0);
  const std::size_t plain_faults = faults() - f0;
  gpu.device().destroy_texture(plain.texture);
  gpu.gl()->wait_idle(5.0);
  malloc_trim(0);
  EXPECT_GT(plain_faults, pages / 2) << "made plain, of " << pages << " pages";

  std::unique_ptr<pel::base::HeapAhead> ahead = pel::base::HeapAhead::begin(bytes + (64U << 10U));
  ASSERT_NE(ahead, nullptr);
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!ahead->ready() && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(ahead->ready());
  ChainFill fill;
  f0 = faults();
  ahead->hand_over([&] { fill = begin_block_chain(gpu, chain, 4096, "на-страницах", 0); });
  const std::size_t ahead_faults = faults() - f0;
  EXPECT_LT(ahead_faults, pages / 16) << "made on pages touched ahead, of " << pages << " pages";
  EXPECT_TRUE(fill_block_chain(gpu, chain, fill, SIZE_MAX));
  EXPECT_EQ(gpu.gl()->take_error(), "");
  // Let go by the driver, its storage's pages go back.
  gpu.device().destroy_texture(fill.texture);
  gpu.gl()->wait_idle(5.0);
  EXPECT_TRUE(pel::base::give_back({ahead->piece().at, bytes}));
}
