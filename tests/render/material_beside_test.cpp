// The carpet decoded beside the start: a one-texel stand-in at once, the
// real mip chain swapped in by the frame that finds it ready, the same
// texture as when it is made at once.
#include <gtest/gtest.h>

#include "base/assets.hpp"
#include "render/gpu_context.hpp"
#include "render/material_texture.hpp"
#include "render/mesh_renderer.hpp"
#include "render/recording_device.hpp"

using namespace pel::render;

TEST(MaterialBeside, StandInFirstThenTheCarpet) {
  auto d = std::make_unique<RecordingDevice>();
  RecordingDevice* rec = d.get();
  auto gpu = GpuContext::headless(std::move(d), 540, 960);
  MeshRenderer meshes(*gpu, MeshRenderer::Material::CarpetBeside);
  ASSERT_TRUE(gpu->material.ready);
  ASSERT_TRUE(gpu->material.fibre);
  const TextureDesc* first = rec->texture_desc(gpu->material.carpet);
  ASSERT_NE(first, nullptr);
  if (gpu->material.pending) {
    EXPECT_EQ(first->width, 1u);
    EXPECT_EQ(first->height, 1u);
  }
  EXPECT_TRUE(finish_road_material(*gpu, true));
  EXPECT_FALSE(gpu->material.pending);
  const TextureDesc* carpet = rec->texture_desc(gpu->material.carpet);
  ASSERT_NE(carpet, nullptr);
  EXPECT_EQ(carpet->label, "ковёр-под-столом");
  EXPECT_EQ(carpet->format, TextureFormat::SrgbBc1);

  // The same picture as the carpet made at once.
  std::vector<TextureLevel> chain =
      prepare_mip_chain(pel::base::asset_bytes(CARPET_ASSET), material_size_cap(*gpu), CARPET_FORMAT);
  EXPECT_EQ(carpet->width, chain.front().width);
  EXPECT_EQ(carpet->height, chain.front().height);
  EXPECT_EQ(carpet->mip_levels, chain.size());
  EXPECT_EQ(chain.size(), mip_count(chain.front().width, chain.front().height));
  EXPECT_EQ(chain.back().width * chain.back().height, 1u);
  // A later renderer on the same context finds it finished.
  Handle made = gpu->material.carpet;
  MeshRenderer second(*gpu);
  EXPECT_EQ(gpu->material.carpet, made);
}
