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
  std::uint32_t n = h.flat->upload(false, b);
  EXPECT_EQ(n, 65535u);  // whole triangles only
  h.pass();
  h.flat->draw(false, 0, n);
  std::size_t one = h.rec->draws.size();
  h.flat->draw(false, 0, 70000);
  h.flat->draw(false, 5, 5);
  h.flat->draw(false, 9, 3);
  h.gpu->device().end_pass();
  ASSERT_EQ(one, 1u);
  EXPECT_EQ(h.rec->draws[0].count, n);
  EXPECT_EQ(h.rec->draws[0].pipeline, "flat-ui");
  std::uint32_t drawn = 0;
  for (std::size_t i = one; i < h.rec->draws.size(); ++i) drawn += h.rec->draws[i].count;
  EXPECT_EQ(drawn, 65536u);
}

TEST(FlatRenderer, RunsOfOneKindShareADrawInBatchOrder) {
  FlatBatch b;
  const float W = 540, H = 960;
  b.glass_panels = 1;
  b.panel(10, 10, 100, 50, 8, W, H, {1, 1, 1, 0.5f});  // glass
  b.glass_panels = 0;
  b.panel(10, 80, 100, 50, 8, W, H, {1, 1, 1, 1});  // bordered
  b.disc(50, 200, 20, 0, W, H, {1, 0, 0, 1});
  b.capsule(10, 300, 100, 300, 10, W, H, {0, 0, 1, 1});
  b.text("Да", 10, 400, 3, W, H, {1, 1, 1, 1});
  b.glass_panels = 1;
  b.panel(10, 500, 100, 50, 8, W, H, {1, 1, 1, 0.5f});
  auto runs = flat_runs(b.vertices);
  std::vector<FlatKind> kinds;
  for (const FlatRun& r : runs) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<FlatKind>{FlatKind::Glass, FlatKind::Shapes, FlatKind::Glyphs, FlatKind::Glass}));
  EXPECT_EQ(runs.front().first, 0u);
  EXPECT_EQ(runs.back().end, b.vertices.size());
  for (std::size_t i = 1; i < runs.size(); ++i) EXPECT_EQ(runs[i].first, runs[i - 1].end);
  // Mode codes by their rule order: uv.x -2 is glass, -3 bordered.
  FlatVertex v;
  v.uv = {-2.0f, 0};
  v.shape = {0, 0, 10, 10};
  EXPECT_EQ(flat_kind(v), FlatKind::Glass);
  v.uv = {-3.0f, 0};
  EXPECT_EQ(flat_kind(v), FlatKind::Shapes);
  v.shape = {0, 0, 0, -17.0f};
  EXPECT_EQ(flat_kind(v), FlatKind::Illustration);
  v.uv = {0.5f, 0.5f};
  v.shape = {0, 0, 0, -1.0f};
  EXPECT_EQ(flat_kind(v), FlatKind::Illustration);
  // A triangle mixing kinds takes the whole shader.
  FlatBatch mixed;
  mixed.vertices.resize(3);
  mixed.vertices[1].uv = {-1.0f, -1.0f};
  EXPECT_EQ(flat_runs(mixed.vertices).at(0).kind, FlatKind::Any);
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
