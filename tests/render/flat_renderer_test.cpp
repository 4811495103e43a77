#include <gtest/gtest.h>

#include "render/flat_renderer.hpp"
#include "render/gpu_context.hpp"
#include "render/recording_device.hpp"

using namespace pel::render;

namespace {

struct Headless {
  RecordingDevice* rec;
  std::unique_ptr<GpuContext> gpu;
  std::unique_ptr<FlatRenderer> flat;
  Headless() {
    auto d = std::make_unique<RecordingDevice>();
    rec = d.get();
    gpu = GpuContext::headless(std::move(d), 540, 960);
    flat = std::make_unique<FlatRenderer>(*gpu);
  }
  void pass() { gpu->device().begin_pass({"ui", gpu->surface_target, {}, {}, {0, 0, 540, 960}}); }
};

}  // namespace

TEST(FlatRenderer, BuildsBothPipelinesTheAtlasAndTheBuffers) {
  Headless h;
  std::vector<std::string> labels;
  for (const auto& [id, p] : h.rec->pipelines) labels.push_back(p.label);
  EXPECT_NE(std::find(labels.begin(), labels.end(), "flat-ui"), labels.end());
  EXPECT_NE(std::find(labels.begin(), labels.end(), "flat-fx"), labels.end());
  for (const auto& [id, p] : h.rec->pipelines) {
    if (p.label == "flat-fx") {
      EXPECT_EQ(p.depth_test, DepthTest::LessEqual);
    }
    if (p.label == "flat-ui") {
      EXPECT_EQ(p.depth_test, DepthTest::None);
    }
    if (p.label.rfind("flat-", 0) == 0) {
      EXPECT_EQ(p.buffers.at(0).stride, 56u);
      EXPECT_FALSE(p.depth_write);
      EXPECT_EQ(p.blend, Blend::Alpha);
    }
  }
  const TextureDesc* atlas = h.rec->texture_desc(h.flat->glyph_atlas());
  EXPECT_EQ(atlas->label, "nunito");
  EXPECT_EQ(atlas->width, 2048u);
  EXPECT_EQ(atlas->format, TextureFormat::Srgba8);
  int vertex_buffers = 0;
  for (const auto& [id, b] : h.rec->buffers)
    if (b.label == "flat-verts" || b.label == "fx-verts") {
      EXPECT_EQ(b.size, 3670016u);
      ++vertex_buffers;
    }
  EXPECT_EQ(vertex_buffers, 2);
  EXPECT_FALSE(h.flat->backdrop_set());
  EXPECT_EQ(h.flat->backdrop(), h.flat->placeholder_backdrop());
}

TEST(FlatRenderer, AnOversizedBatchDrawsItsFirst65536Vertices) {
  Headless h;
  FlatBatch b;
  b.vertices.resize(70000);
  EXPECT_EQ(h.flat->upload(false, b), 65535u);  // whole triangles only
  h.pass();
  h.flat->draw(false, 0, 70000);
  h.flat->draw(false, 5, 5);
  h.flat->draw(false, 9, 3);
  h.gpu->device().end_pass();
  ASSERT_EQ(h.rec->draws.size(), 1u);
  EXPECT_EQ(h.rec->draws[0].count, 65536u);
  EXPECT_EQ(h.rec->draws[0].pipeline, "flat-ui");
}

TEST(FlatRenderer, BackdropFollowsTheWorldTarget) {
  Headless h;
  h.flat->set_backdrop(77);
  EXPECT_TRUE(h.flat->backdrop_set());
  EXPECT_EQ(h.flat->backdrop(), 77u);
  FlatBatch b;
  b.disc(10, 10, 5, 0, 540, 960, {1, 1, 1, 1});
  std::uint32_t n = h.flat->upload(true, b);
  h.pass();
  h.flat->draw(true, 0, n);
  h.gpu->device().end_pass();
  ASSERT_EQ(h.rec->draws.size(), 1u);
  EXPECT_EQ(h.rec->draws[0].pipeline, "flat-fx");
  EXPECT_EQ(h.rec->draws[0].count, n);
}
