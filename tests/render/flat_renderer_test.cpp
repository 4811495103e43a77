#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "render/flat_renderer.hpp"
#include "render/gpu_context.hpp"
#include "render/recording_device.hpp"

using namespace pel::render;

namespace {

struct HeadlessFlat {
  RecordingDevice* rec;
  std::unique_ptr<GpuContext> gpu;
  std::unique_ptr<FlatRenderer> flat;
  HeadlessFlat() {
    auto d = std::make_unique<RecordingDevice>();
    rec = d.get();
    gpu = GpuContext::headless(std::move(d), 540, 960);
    flat = std::make_unique<FlatRenderer>(*gpu);
  }
  void pass() { gpu->device().begin_pass({"ui", gpu->surface_target, {}, {}, {0, 0, 540, 960}}); }
};

}  // namespace

TEST(FlatRenderer, BuildsBothPipelinesTheAtlasAndTheBuffers) {
  HeadlessFlat h;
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
  EXPECT_EQ(atlas->height, 1024u);
  EXPECT_EQ(atlas->format, TextureFormat::RedBc4);
  const TextureDesc* icons = h.rec->texture_desc(h.flat->icon_atlas());
  EXPECT_EQ(icons->label, "игрушки");
  EXPECT_EQ(icons->width, 2048u);
  EXPECT_EQ(icons->height, 384u);
  EXPECT_EQ(icons->format, TextureFormat::SrgbaBc3);
  int vertex_buffers = 0;
  for (const auto& [id, b] : h.rec->buffers)
    if (b.label == "flat-verts" || b.label == "fx-verts") {
      EXPECT_EQ(b.size, FLAT_INITIAL_VERTICES * sizeof(FlatVertex));
      ++vertex_buffers;
    }
  EXPECT_EQ(vertex_buffers, 2);
  EXPECT_FALSE(h.flat->backdrop_set());
  EXPECT_EQ(h.flat->backdrop(), h.flat->placeholder_backdrop());
}

TEST(FlatRenderer, AnOversizedBatchDrawsItsFirst65536Vertices) {
  HeadlessFlat h;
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

TEST(FlatRenderer, VertexBuffersGrowByDoublingUpToTheCap) {
  struct Case {
    std::size_t current, needed, expected;
  };
  for (const Case& c : {Case{8192, 0, 8192}, Case{8192, 8192, 8192}, Case{8192, 8193, 16384},
                        Case{8192, 21078, 32768}, Case{8192, 70000, 65536}, Case{65536, 65537, 65536},
                        Case{0, 3, 4}})
    EXPECT_EQ(flat_buffer_capacity(c.current, c.needed), c.expected) << c.current << " " << c.needed;
}

TEST(FlatRenderer, ABatchPastTheBufferMovesToALargerOneWithAllItsVertices) {
  HeadlessFlat h;
  auto buffer = [&](const std::string& label) -> const RecordingDevice::Buffer* {
    const RecordingDevice::Buffer* found = nullptr;
    for (const auto& [id, b] : h.rec->buffers)
      if (b.label == label) {
        EXPECT_EQ(found, nullptr) << "two buffers named " << label;
        found = &b;
      }
    return found;
  };
  FlatBatch b;
  while (b.vertices.size() <= FLAT_INITIAL_VERTICES) b.disc(10, 10, 5, 0, 540, 960, {1, 1, 1, 1});
  b.vertices.back().color = {0.25f, 0.5f, 0.75f, 1.0f};
  std::uint32_t n = h.flat->upload(false, b);
  ASSERT_EQ(n, b.vertices.size());
  const RecordingDevice::Buffer* ui = buffer("flat-verts");
  ASSERT_NE(ui, nullptr);
  EXPECT_EQ(ui->size, 2 * FLAT_INITIAL_VERTICES * sizeof(FlatVertex));
  FlatVertex last;
  std::memcpy(&last, ui->bytes.data() + (n - 1) * sizeof(FlatVertex), sizeof last);
  EXPECT_EQ(last.color, b.vertices.back().color);
  // The other buffer keeps its size; every vertex is drawn.
  EXPECT_EQ(buffer("fx-verts")->size, FLAT_INITIAL_VERTICES * sizeof(FlatVertex));
  h.pass();
  h.flat->draw(false, 0, n);
  h.gpu->device().end_pass();
  std::uint32_t drawn = 0;
  for (const auto& d : h.rec->draws) drawn += d.count;
  EXPECT_EQ(drawn, n);
}

TEST(FlatRenderer, RunsOfOneKindShareADrawInBatchOrder) {
  FlatBatch b;
  const float width = 540, height = 960;
  b.glass_panels = 1;
  b.panel(10, 10, 100, 50, 8, width, height, {1, 1, 1, 0.5f});  // glass
  b.glass_panels = 0;
  b.panel(10, 80, 100, 50, 8, width, height, {1, 1, 1, 1});  // bordered
  b.disc(50, 200, 20, 0, width, height, {1, 0, 0, 1});
  b.capsule(10, 300, 100, 300, 10, width, height, {0, 0, 1, 1});
  b.text("Да", 10, 400, 3, width, height, {1, 1, 1, 1});
  b.glass_panels = 1;
  b.panel(10, 500, 100, 50, 8, width, height, {1, 1, 1, 0.5f});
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
  HeadlessFlat h;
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

namespace {

// The rounded-box distance the panel rule computes at a vertex.
float panel_distance(const FlatVertex& v) {
  float qx = std::abs(v.shape[0]) - v.shape[2] + v.uv[1];
  float qy = std::abs(v.shape[1]) - v.shape[3] + v.uv[1];
  float outside = std::hypot(std::max(qx, 0.0f), std::max(qy, 0.0f));
  return outside + std::min(std::max(qx, qy), 0.0f) - v.uv[1];
}

// Pixel area of the triangles whose first corner has mode `mode`.
double area_of(const std::vector<FlatVertex>& v, float mode, float w = 540, float h = 960) {
  double sum = 0;
  for (std::size_t i = 0; i + 2 < v.size(); i += 3) {
    if (v[i].uv[0] != mode) continue;
    auto px = [&](const FlatVertex& q) { return std::array<double, 2>{q.clip[0] * w / 2.0, q.clip[1] * h / 2.0}; };
    auto a = px(v[i]), b = px(v[i + 1]), c = px(v[i + 2]);
    sum += std::abs((b[0] - a[0]) * (c[1] - a[1]) - (c[0] - a[0]) * (b[1] - a[1])) / 2.0;
  }
  return sum;
}

}  // namespace

TEST(FlatRenderer, AGlassPanelsShadowMarginIsDrawnWithoutTheBlur) {
  FlatBatch b;
  b.panel(100, 200, 300, 100, 10, 540, 960, {1, 1, 1, 0.5f});
  std::vector<FlatVertex> out = split_glass_panels(b.vertices);
  // The middle (the box and a pixel around it) keeps the glass rule; the
  // 6-pixel margin around it is four strips of the bordered rule.
  EXPECT_NEAR(area_of(out, MODE_GLASS), 302.0 * 102.0, 0.05);
  EXPECT_NEAR(area_of(out, MODE_BORDERED), 312.0 * 112.0 - 302.0 * 102.0, 0.05);
  EXPECT_EQ(out.size(), 30u);
  for (const FlatVertex& v : out) {
    EXPECT_EQ(v.color, b.vertices[0].color);
    EXPECT_EQ(v.uv[1], 10.0f);
    EXPECT_EQ(v.shape[2], 150.0f);
    EXPECT_EQ(v.shape[3], 50.0f);
    // Each strip lies where the coverage is zero: the rule draws only the shadow.
    if (v.uv[0] == MODE_BORDERED) {
      EXPECT_GE(panel_distance(v), 0.999f);
    }
    // The shape offsets still follow the pixel position.
    float px = (v.clip[0] + 1.0f) * 270.0f, py = (1.0f - v.clip[1]) * 480.0f;
    EXPECT_NEAR(v.shape[0], px - 250.0f, 1e-3);
    EXPECT_NEAR(v.shape[1], py - 250.0f, 1e-3);
  }
  auto runs = flat_runs(out);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].kind, FlatKind::Shapes);
  EXPECT_EQ(runs[1].kind, FlatKind::Glass);
  // A small panel's margin is not worth a run of its own: it stays whole.
  FlatBatch small;
  small.panel(100, 200, 80, 40, 10, 540, 960, {1, 1, 1, 0.5f});
  std::vector<FlatVertex> kept = split_glass_panels(small.vertices);
  ASSERT_EQ(kept.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(kept[i].clip, small.vertices[i].clip);
}

TEST(FlatRenderer, GlassUnderTheSolidMiddleOfALaterGlassPanelIsLeftOut) {
  FlatBatch b;
  b.panel(0, 800, 540, 100, 20, 540, 960, {0, 0, 0, 0.5f});  // a band
  b.disc(50, 850, 10, 0, 540, 960, {1, 0, 0, 1});          // drawn on the band, hidden by the button
  b.panel(20, 810, 60, 80, 18, 540, 960, {1, 1, 1, 0.5f});  // a button on it
  std::vector<FlatVertex> out = split_glass_panels(b.vertices);
  // The button's solid middle: 60 - 2.6 wide by 80 - 36 tall, and 60 - 36
  // wide by 80 - 2.6 tall; the band's glass loses both.
  double hole = 57.4 * 44.0 + 24.0 * (77.4 - 44.0);
  double button = 72.0 * 92.0;  // small: kept whole
  EXPECT_NEAR(area_of(out, MODE_GLASS), 542.0 * 102.0 - hole + button, 0.5);
  // The band's pieces come first, the disc, then the button: draw order kept.
  std::size_t disc = 0;
  while (disc < out.size() && out[disc].uv[0] != MODE_DISC) ++disc;
  ASSERT_LT(disc, out.size());
  for (std::size_t i = 0; i < disc; ++i) EXPECT_EQ(out[i].shape[2], 270.0f);
  for (std::size_t i = disc + 6; i < out.size(); ++i) EXPECT_EQ(out[i].shape[2], 30.0f);
  // No glass of the band reaches into the hole.
  for (std::size_t i = 0; i + 2 < disc; i += 3) {
    if (out[i].uv[0] != MODE_GLASS) continue;
    float cx = 0, cy = 0;
    for (int k = 0; k < 3; ++k) {
      cx += (out[i + k].clip[0] + 1.0f) * 270.0f / 3.0f;
      cy += (1.0f - out[i + k].clip[1]) * 480.0f / 3.0f;
    }
    bool in_wide = cx > 21.3f && cx < 78.7f && cy > 828.0f && cy < 872.0f;
    EXPECT_FALSE(in_wide) << cx << "," << cy;
  }
}

TEST(FlatRenderer, OnlyWholeGlassPanelsAreCut) {
  FlatBatch b;
  b.glass_panels = 0;
  b.panel(0, 800, 540, 100, 20, 540, 960, {0, 0, 0, 0.5f});
  b.panel(20, 810, 60, 80, 18, 540, 960, {1, 1, 1, 0.5f});
  b.disc(50, 850, 10, 0, 540, 960, {1, 0, 0, 1});
  // Bordered panels (their alpha is the colour's) are neither cut nor cutting.
  EXPECT_EQ(split_glass_panels(b.vertices).size(), b.vertices.size());
  // A glass panel clipped by a scrolling list is no longer a whole quad.
  FlatBatch list;
  FlatBatch clipped;
  list.panel(10, 10, 100, 100, 10, 540, 960, {1, 1, 1, 0.5f});
  clipped.push_clipped(list.vertices, {0, 50, 540, 200}, 540, 960);
  std::vector<FlatVertex> out = split_glass_panels(clipped.vertices);
  ASSERT_EQ(out.size(), clipped.vertices.size());
  for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i].clip, clipped.vertices[i].clip);
  // A lower panel covered by a later one keeps the glass that can show.
  FlatBatch two;
  two.panel(100, 100, 100, 100, 10, 540, 960, {1, 1, 1, 0.5f});
  two.panel(50, 50, 200, 200, 10, 540, 960, {1, 1, 1, 0.5f});
  std::vector<FlatVertex> hidden = split_glass_panels(two.vertices);
  EXPECT_NEAR(area_of(hidden, MODE_GLASS), 202.0 * 202.0, 0.5);
}

TEST(FlatRenderer, RunsOfAKindMergeOnlyPastRunsTheyDoNotTouch) {
  const float width = 540, height = 960;
  const Rgba white{1, 1, 1, 1};
  // Two buttons side by side: glass, a disc on it, text; then the same again.
  FlatBatch b;
  for (float x : {10.0f, 200.0f}) {
    b.panel(x, 10, 100, 60, 10, width, height, {1, 1, 1, 0.5f});
    b.disc(x + 30, 40, 10, 0, width, height, white);
    b.text("12", x + 50, 30, 2, width, height, white);
  }
  std::vector<FlatVertex> merged = merge_flat_runs(b.vertices);
  ASSERT_EQ(merged.size(), b.vertices.size());
  std::vector<FlatKind> kinds;
  for (const FlatRun& r : flat_runs(merged)) kinds.push_back(r.kind);
  EXPECT_EQ(kinds, (std::vector<FlatKind>{FlatKind::Glass, FlatKind::Shapes, FlatKind::Glyphs}));
  // Each kind keeps its own order: the first button's panel before the second's.
  EXPECT_LT(merged[0].clip[0], merged[6].clip[0]);

  // A disc drawn over the first panel and a second panel over that disc: the
  // second panel may not move before the disc.
  FlatBatch over;
  over.panel(10, 10, 100, 60, 10, width, height, {1, 1, 1, 0.5f});
  over.disc(60, 40, 10, 0, width, height, white);
  over.panel(40, 20, 100, 60, 10, width, height, {1, 1, 1, 0.5f});
  std::vector<FlatVertex> kept = merge_flat_runs(over.vertices);
  ASSERT_EQ(kept.size(), over.vertices.size());
  for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i].clip, over.vertices[i].clip) << i;

  // A run between that lies apart does not hold a later run back, one that
  // touches does.
  FlatBatch apart;
  apart.disc(20, 20, 10, 0, width, height, white);
  apart.text("A", 300, 300, 2, width, height, white);
  apart.disc(400, 800, 10, 0, width, height, white);
  apart.text("B", 305, 302, 2, width, height, white);
  std::vector<FlatKind> order;
  for (const FlatRun& r : flat_runs(merge_flat_runs(apart.vertices))) order.push_back(r.kind);
  EXPECT_EQ(order, (std::vector<FlatKind>{FlatKind::Shapes, FlatKind::Glyphs}));
  FlatBatch touching;
  touching.disc(20, 20, 10, 0, width, height, white);
  touching.text("A", 300, 300, 2, width, height, white);
  touching.disc(305, 305, 10, 0, width, height, white);
  order.clear();
  for (const FlatRun& r : flat_runs(merge_flat_runs(touching.vertices))) order.push_back(r.kind);
  EXPECT_EQ(order, (std::vector<FlatKind>{FlatKind::Shapes, FlatKind::Glyphs, FlatKind::Shapes}));
}

// Long stretches of plain fills inside a shapes run become fill runs of their
// own; short ones, and runs of other kinds, stay as they were.
TEST(FlatRenderer, LongFillStretchesGetTheirOwnRuns) {
  auto triangles = [](std::vector<FlatVertex>& out, std::size_t n, float mode) {
    for (std::size_t i = 0; i < 3 * n; ++i) out.push_back({{0, 0, 0, 1}, {1, 1, 1, 1}, {mode, -1}, {}});
  };
  std::vector<FlatVertex> v;
  triangles(v, 2, MODE_DISC);
  triangles(v, FILL_RUN_TRIANGLES, MODE_FLAT);
  triangles(v, 1, MODE_CAPSULE);
  triangles(v, FILL_RUN_TRIANGLES - 1, MODE_FLAT);
  triangles(v, 1, MODE_GLASS);
  triangles(v, FILL_RUN_TRIANGLES + 2, MODE_FLAT);
  std::vector<FlatRun> runs = split_fill_runs(v, flat_runs(v));
  struct Expect {
    std::uint32_t first, end;
    FlatKind kind;
    bool fill;
  };
  const std::uint32_t F = 3 * FILL_RUN_TRIANGLES;
  const Expect expected[] = {
      {0, 6, FlatKind::Shapes, false},
      {6, 6 + F, FlatKind::Shapes, true},
      {6 + F, 6 + F + 3 + F - 3, FlatKind::Shapes, false},
      {6 + 2 * F, 6 + 2 * F + 3, FlatKind::Glass, false},
      {9 + 2 * F, 9 + 2 * F + F + 6, FlatKind::Shapes, true},
  };
  ASSERT_EQ(runs.size(), std::size(expected));
  for (std::size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ(runs[i].first, expected[i].first) << i;
    EXPECT_EQ(runs[i].end, expected[i].end) << i;
    EXPECT_EQ(runs[i].kind, expected[i].kind) << i;
    EXPECT_EQ(runs[i].fill, expected[i].fill) << i;
  }
}
