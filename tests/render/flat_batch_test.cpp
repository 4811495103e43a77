/*
 * Exercises FlatBatch, which appends FlatVertex triangles to one vector: screen primitives are
 * given in pixels plus the target's width and height, and world primitives are projected through a
 * FlatView. The checks pin the vertex byte layout, the pixel-to-clip mapping, the vertex count of
 * every primitive, the mode and shape codes carried in uv and shape, clipping against a pixel
 * rectangle, and the capped upload span. Positions are read back in pixels through pixel_of, the
 * inverse of pixel_to_clip.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstddef>

#include "portrait_screen.hpp"
#include "render/flat_batch.hpp"
#include "render/flat_colours.hpp"

using namespace pel::render;

namespace {
using pel::testing::WHITE;
using pel::testing::H;
using pel::testing::W;

// With an identity view_proj, world x and y land directly in clip space, so a world point at (0.5,
// 0, 0) sits halfway to the right edge; aspect 0.5625 is 9/16, a portrait target.
FlatView identity_view(float aspect = 0.5625f, float screen_height = 960.0f) {
  FlatView v;
  v.view_proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  v.aspect = aspect;
  v.screen_height = screen_height;
  v.eye = {0, -5, 5};
  v.target = {0, 0, 0};
  return v;
}

// Pixel position of a vertex.
std::array<float, 2> pixel_of(const FlatVertex& v) {
  // Clip x from -1 to 1 maps to 0 to W, and clip y is flipped so +1 is pixel row 0; clip (-1, 1)
  // gives (0, 0), the top-left corner.
  return {(v.clip[0] + 1.0f) / 2.0f * W, (1.0f - v.clip[1]) / 2.0f * H};
}
}  // namespace

// The offsets follow four floats of clip at 0, four of color at 16, two of uv at 32 and four of
// shape at 40, ending at 56 with no padding. A new batch already reserves 4096 vertices and starts
// with glass panels on.
TEST(FlatBatch, VertexIsTheGpuLayout) {
  EXPECT_EQ(sizeof(FlatVertex), 56u);
  EXPECT_EQ(offsetof(FlatVertex, clip), 0u);
  EXPECT_EQ(offsetof(FlatVertex, color), 16u);
  EXPECT_EQ(offsetof(FlatVertex, uv), 32u);
  EXPECT_EQ(offsetof(FlatVertex, shape), 40u);
  FlatBatch b;
  EXPECT_GE(b.vertices.capacity(), 4096u);
  EXPECT_EQ(b.glass_panels, 1);
}

// Pixel (0, 0) is the top-left corner at clip (-1, 1) with z 0 and w 1; pixel (W, H) is the
// bottom-right corner at (1, -1).
TEST(FlatBatch, PixelMapping) {
  auto a = pixel_to_clip(0, 0, W, H);
  EXPECT_FLOAT_EQ(a[0], -1.0f);
  EXPECT_FLOAT_EQ(a[1], 1.0f);
  EXPECT_FLOAT_EQ(a[2], 0.0f);
  EXPECT_FLOAT_EQ(a[3], 1.0f);
  auto b = pixel_to_clip(W, H, W, H);
  EXPECT_FLOAT_EQ(b[0], 1.0f);
  EXPECT_FLOAT_EQ(b[1], -1.0f);
  // A zero-sized target gives finite positions, not infinities.
  auto c = pixel_to_clip(5, 5, 0, 0);
  EXPECT_TRUE(std::isfinite(c[0]) && std::isfinite(c[1]));
}

// Each case draws one primitive into a fresh batch. A polygon disc takes three vertices per
// segment, so radius 10 gives 3 x 48, and a capsule is a quad plus two radius-6 polygon discs even
// when its ends coincide. A zero-length world segment, and a ground annulus given 0.0001 in place
// of 0.2, emit nothing.
TEST(FlatBatch, VertexCountsPerPrimitive) {
  struct Case {
    const char* name;
    void (*draw)(FlatBatch&);
    std::size_t vertices;
  };
  const Case cases[] = {
      {"triangle", [](FlatBatch& b) { b.triangle({0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, WHITE); }, 3},
      {"panel", [](FlatBatch& b) { b.panel(10, 10, 100, 50, 8, W, H, WHITE); }, 6},
      {"rounded rect", [](FlatBatch& b) { b.rounded_rect(10, 10, 100, 50, 8, W, H, WHITE); }, 84},
      {"rounded frame", [](FlatBatch& b) { b.rounded_frame(10, 10, 100, 50, 8, 2, W, H, WHITE); }, 216},
      {"disc", [](FlatBatch& b) { b.disc(50, 50, 20, 0.1f, W, H, WHITE); }, 6},
      {"annulus", [](FlatBatch& b) { b.annulus(50, 50, 20, 4, W, H, WHITE); }, 168},
      {"polygon disc r10", [](FlatBatch& b) { b.polygon_disc(50, 50, 10, W, H, WHITE); }, 3 * 48},
      {"polygon disc r100", [](FlatBatch& b) { b.polygon_disc(50, 50, 100, W, H, WHITE); }, 3 * 90},
      {"polygon disc r500", [](FlatBatch& b) { b.polygon_disc(50, 50, 500, W, H, WHITE); }, 3 * 160},
      {"polygon disc r0", [](FlatBatch& b) { b.polygon_disc(50, 50, 0, W, H, WHITE); }, 3 * 48},
      {"capsule", [](FlatBatch& b) { b.capsule(10, 10, 90, 40, 6, W, H, WHITE); }, 6 + 2 * 3 * 48},
      {"capsule dot", [](FlatBatch& b) { b.capsule(10, 10, 10, 10, 6, W, H, WHITE); }, 6 + 2 * 3 * 48},
      {"atlas sprite", [](FlatBatch& b) { b.atlas_sprite({0, 0, 10, 10}, {0, 0, 1, 1}, W, H, WHITE, 0); }, 6},
      {"world line", [](FlatBatch& b) { b.world_line(identity_view(), {0, 0, 0}, {0.5f, 0.5f, 0}, 0.01f, WHITE); }, 6},
      {"world segment", [](FlatBatch& b) { b.world_segment(identity_view(), {0, 0, 0}, {0.5f, 0, 0}, 3, 1, WHITE); }, 6},
      {"world segment too short", [](FlatBatch& b) { b.world_segment(identity_view(), {0, 0, 0}, {0, 0, 0}, 3, 1, WHITE); }, 0},
      {"ground disc", [](FlatBatch& b) { b.ground_disc(identity_view(), {0, 0, 0}, 0.2f, WHITE); }, 48},
      {"world circle", [](FlatBatch& b) { b.world_circle(identity_view(), {0, 0, 0}, 0.2f, WHITE); }, 48 + 40 * 12},
      {"ground annulus", [](FlatBatch& b) { b.ground_annulus(identity_view(), {0, 0, 0}, 0.2f, 0.5f, WHITE); }, 6},
      {"ground annulus tiny", [](FlatBatch& b) { b.ground_annulus(identity_view(), {0, 0, 0}, 0.0001f, 0.5f, WHITE); }, 0},
  };
  for (const auto& c : cases) {
    FlatBatch b;
    c.draw(b);
    EXPECT_EQ(b.vertices.size(), c.vertices) << c.name;
  }
  // Segment counts grow with radius from a floor of 48 (also used for radius 0 and NaN) to 160 at
  // radius 500.
  EXPECT_EQ(polygon_disc_segments(10), 48);
  EXPECT_EQ(polygon_disc_segments(100), 90);
  EXPECT_EQ(polygon_disc_segments(500), 160);
  EXPECT_EQ(polygon_disc_segments(NAN), 48);
}

// A polygon of n points is fanned into n - 2 triangles: the square gives 6 vertices, and fewer
// than three points give none.
TEST(FlatBatch, WorldPolygonCounts) {
  const std::array<float, 2> pts[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  for (std::size_t n : {0u, 1u, 2u, 3u, 4u}) {
    FlatBatch b;
    b.world_polygon(identity_view(), std::span(pts, n), 0.1f, WHITE);
    EXPECT_EQ(b.vertices.size(), n < 3 ? 0u : 3 * (n - 2)) << n;
  }
}

// Both modes put the mode in uv[0], the corner radius in uv[1] and the 80 x 40 panel's half
// extents 40 and 20 in shape[2] and shape[3]. A 6-pixel margin grows x 100..180 to 94..186 and y
// 200..240 to 194..246. shape holds the pixel offset from the centre: -(40 + 6) = -46 at the
// top-left vertex and 20 + 6 = 26 at the bottom-right.
TEST(FlatBatch, PanelModeAndMargin) {
  for (std::uint8_t glass : std::array<std::uint8_t, 2>{0, 1}) {
    FlatBatch b;
    b.glass_panels = glass;
    b.panel(100, 200, 80, 40, 10, W, H, WHITE);
    for (const auto& v : b.vertices) {
      EXPECT_EQ(v.uv[0], glass ? MODE_GLASS : MODE_BORDERED);
      EXPECT_EQ(v.uv[1], 10.0f);
      EXPECT_FLOAT_EQ(v.shape[2], 40.0f);
      EXPECT_FLOAT_EQ(v.shape[3], 20.0f);
    }
    // 6 x 540 / 540 = 6 pixels of margin on every side.
    auto tl = pixel_of(b.vertices[0]);
    auto br = pixel_of(b.vertices[2]);
    EXPECT_NEAR(tl[0], 94.0f, 1e-3f);
    EXPECT_NEAR(tl[1], 194.0f, 1e-3f);
    EXPECT_NEAR(br[0], 186.0f, 1e-3f);
    EXPECT_NEAR(br[1], 246.0f, 1e-3f);
    EXPECT_FLOAT_EQ(b.vertices[0].shape[0], -46.0f);
    EXPECT_FLOAT_EQ(b.vertices[2].shape[1], 26.0f);
  }
}

// A radius of 500 on a 200 x 40 rectangle still keeps every vertex inside x 100..300 with its top
// at y 100. With radius 2 and line width 10, the corner's inner points sit at (300 - 10, 100 + 10)
// = (290, 110).
TEST(FlatBatch, RoundedShapesClampTheirRadius) {
  // Larger than half the shorter side: the arcs meet, so the left and right
  // extremes sit at the rectangle's edges and the top at y.
  FlatBatch b;
  b.rounded_rect(100, 100, 200, 40, 500, W, H, WHITE);
  float min_y = 1e9f, min_x = 1e9f, max_x = -1e9f;
  for (const auto& v : b.vertices) {
    auto p = pixel_of(v);
    min_y = std::min(min_y, p[1]);
    min_x = std::min(min_x, p[0]);
    max_x = std::max(max_x, p[0]);
  }
  EXPECT_NEAR(min_y, 100.0f, 1e-2f);
  EXPECT_NEAR(min_x, 100.0f, 1e-2f);
  EXPECT_NEAR(max_x, 300.0f, 1e-2f);
  // A negative radius gives sharp corners: the first arc point is the top-right corner.
  FlatBatch s;
  s.rounded_rect(100, 100, 200, 40, -5, W, H, WHITE);
  auto p = pixel_of(s.vertices[1]);
  EXPECT_NEAR(p[0], 300.0f, 1e-2f);
  EXPECT_NEAR(p[1], 100.0f, 1e-2f);
  // A frame wider than its radius: outer radius = line width, inner 0, so the
  // inner points of a corner collapse onto its centre.
  FlatBatch f;
  f.rounded_frame(100, 100, 200, 100, 2, 10, W, H, WHITE);
  auto inner_a = pixel_of(f.vertices[2]);  // inner point 1
  auto inner_b = pixel_of(f.vertices[5]);  // inner point 0
  EXPECT_NEAR(inner_a[0], 290.0f, 1e-2f);
  EXPECT_NEAR(inner_a[1], 110.0f, 1e-2f);
  EXPECT_NEAR(inner_b[0], 290.0f, 1e-2f);
}

// Vertex 1 of each fan triangle is a rim point, and each must lie within 0.05 pixel of radius 100
// from the centre (270, 480).
TEST(FlatBatch, PolygonDiscReachesItsRadius) {
  FlatBatch b;
  b.polygon_disc(270, 480, 100, W, H, WHITE);
  for (std::size_t i = 1; i < b.vertices.size(); i += 3) {
    auto p = pixel_of(b.vertices[i]);
    EXPECT_NEAR(std::hypot(p[0] - 270.0f, p[1] - 480.0f), 100.0f, 0.05f);
  }
}

// 70000 / 6 + 1 = 11667 panels of 6 vertices make 70002 vertices. The upload span is a prefix of
// the vector, not a copy, and stops at 65535 = 3 x 21845 vertices, so no triangle is split.
// clear() keeps the capacity, so refilling the batch reuses the same storage.
TEST(FlatBatch, UploadKeepsWholeTriangles) {
  FlatBatch b;
  // 70,000 vertices: past one buffer.
  for (int i = 0; i < 70000 / 6 + 1; ++i) b.panel(1, 1, 2, 2, 1, W, H, WHITE);
  ASSERT_GT(b.vertices.size(), FLAT_VERTEX_CAPACITY);
  auto up = b.upload_span();
  EXPECT_EQ(up.size(), 65535u);
  EXPECT_EQ(up.size() % 3, 0u);
  EXPECT_EQ(up.data(), b.vertices.data());
  // The last triangle taken is a whole quad half, bit-equal to its source.
  EXPECT_EQ(up[65534].uv[0], b.vertices[65534].uv[0]);
  FlatBatch small;
  small.panel(1, 1, 2, 2, 1, W, H, WHITE);
  EXPECT_EQ(small.upload_span().size(), 6u);
  // Emptied storage stays.
  auto cap = b.vertices.capacity();
  b.clear();
  EXPECT_TRUE(b.vertices.empty());
  EXPECT_EQ(b.vertices.capacity(), cap);
}

// push_clipped reads clip-space triangles, clips them against a pixel rectangle (here x and y both
// 100..300) and appends the result: inside triangles pass through bit-equal, outside ones are
// dropped, and a covering triangle becomes a fan of at most five triangles.
TEST(FlatBatch, ClippingCases) {
  const PixelRect rect{100, 100, 200, 200};
  auto tri = [](std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> c) {
    FlatBatch s;
    s.triangle(pixel_to_clip(a[0], a[1], W, H), pixel_to_clip(b[0], b[1], W, H), pixel_to_clip(c[0], c[1], W, H),
               WHITE);
    return s;
  };
  {
    auto s = tri({150, 150}, {250, 150}, {150, 250});
    FlatBatch out;
    out.push_clipped(s.vertices, rect, W, H);
    ASSERT_EQ(out.vertices.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(out.vertices[i].clip, s.vertices[i].clip);
  }
  {
    auto s = tri({10, 10}, {50, 10}, {10, 50});
    FlatBatch out;
    out.push_clipped(s.vertices, rect, W, H);
    EXPECT_TRUE(out.vertices.empty());
  }
  {
    // A big triangle over the whole rectangle is cut into its fan.
    auto s = tri({0, 0}, {540, 0}, {0, 540});
    FlatBatch out;
    out.push_clipped(s.vertices, rect, W, H);
    ASSERT_FALSE(out.vertices.empty());
    EXPECT_LE(out.vertices.size(), 15u);
    EXPECT_EQ(out.vertices.size() % 3, 0u);
    for (const auto& v : out.vertices) {
      auto p = pixel_of(v);
      EXPECT_GE(p[0], 100.0f - 1e-3f);
      EXPECT_LE(p[0], 300.0f + 1e-3f);
      EXPECT_GE(p[1], 100.0f - 1e-3f);
      EXPECT_LE(p[1], 300.0f + 1e-3f);
    }
  }
  {
    // Crossing the right edge: interpolated colours stay between the ends.
    FlatBatch s;
    // a is at x 250 with colour 0 and b at x 350 with colour 1, so the cut at the edge x 300 is
    // halfway and gets colour 0.5, the largest allowed below.
    FlatVertex a{pixel_to_clip(250, 150, W, H), {0, 0, 0, 1}, {-1, -1}, {}};
    FlatVertex b{pixel_to_clip(350, 150, W, H), {1, 1, 1, 1}, {-1, -1}, {}};
    FlatVertex c{pixel_to_clip(250, 250, W, H), {0, 0, 0, 1}, {-1, -1}, {}};
    s.vertices = {a, b, c, a, b};  // a trailing remainder is ignored
    FlatBatch out;
    out.push_clipped(s.vertices, rect, W, H);
    EXPECT_EQ(out.vertices.size(), 6u);  // a quad: two fan triangles
    for (const auto& v : out.vertices) {
      EXPECT_LE(pixel_of(v)[0], 300.0f + 1e-3f);
      EXPECT_GE(v.color[0], 0.0f);
      EXPECT_LE(v.color[0], 0.5f + 1e-4f);
    }
  }
  {
    // Clipping a batch into itself copies first.
    auto s = tri({0, 0}, {540, 0}, {0, 540});
    // The source is the batch's own vector, which the append would grow while it is being read;
    // the test only requires that the clipped fan is appended after the original three vertices.
    s.push_clipped(s.vertices, rect, W, H);
    EXPECT_GT(s.vertices.size(), 3u);
  }
}

// illustration passes its two numeric codes through color[0] and color[1] and 0.3 through
// shape[2]; its mip argument 9 comes out as shape[3] -21. A disc's quad carries coordinates from
// -1.1 to 1.1 in shape[0..1] and its fourth argument 0.2 in shape[3].
TEST(FlatBatch, IllustrationAndDiscCodes) {
  FlatBatch b;
  std::array<std::array<float, 2>, 4> a{{{0, 0}, {1, 0}, {1, 1}, {0, 1}}};
  b.illustration({0, 0, 10, 10}, a, a, {0.25f, 0.5f}, 3, 4, 0.3f, 9, W, H);
  for (const auto& v : b.vertices) {
    EXPECT_EQ(v.shape[3], -21.0f);  // mip clamped to 5
    EXPECT_EQ(v.color[0], 3.0f);
    EXPECT_EQ(v.color[1], 4.0f);
    EXPECT_EQ(v.shape[2], 0.3f);
  }
  b.clear();
  b.disc(10, 10, 5, 0.2f, W, H, WHITE);
  EXPECT_EQ(b.vertices[0].uv[0], MODE_DISC);
  EXPECT_EQ(b.vertices[0].shape[0], -1.1f);
  EXPECT_EQ(b.vertices[2].shape[1], 1.1f);
  EXPECT_EQ(b.vertices[2].shape[3], 0.2f);
  b.clear();
  // With an identity view_proj, depth is the world z: vertex 0 at a has depth 0 and vertex 1 at b
  // has depth 0.5.
  b.world_segment(identity_view(), {0, 0, 0}, {0.5f, 0, 0.5f}, 3, 1, WHITE);
  EXPECT_EQ(b.vertices[0].uv[0], MODE_CAPSULE);
  EXPECT_EQ(b.vertices[0].uv[1], 1.0f);
  EXPECT_EQ(b.vertices[0].shape[3], 3.0f);
  // Depth runs from a to b and is clamped at the caps.
  EXPECT_EQ(b.vertices[0].clip[2], 0.0f);
  EXPECT_FLOAT_EQ(b.vertices[1].clip[2], 0.5f);
  b.clear();
  b.ground_annulus(identity_view(), {0, 0, 0}, 1, 0.5f, WHITE);
  EXPECT_FLOAT_EQ(b.vertices[0].clip[2], 0.078f);  // lifted to the floor height
}
