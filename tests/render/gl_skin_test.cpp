// The skin pipeline on the real GL context: both built-in figures in a pose
// fill their parts of the picture, and the fragment rules (switched layers,
// the alpha cut, zero weights reading no bone) hold on a model of quads.
#include <gtest/gtest.h>

#include "atlas.hpp"
#include "base/assets.hpp"
#include "gl_window.hpp"
#include "render/gl_device.hpp"
#include "render/skin_gpu.hpp"

using namespace pel::render;
using pel::data::Mat4;

namespace {

constexpr std::uint32_t SIZE = 256;

struct Target {
  GpuDevice& d;
  Handle colour, depth, target;
  explicit Target(GpuDevice& device) : d(device) {
    colour = d.create_texture({"skin-test", SIZE, SIZE, 1, TextureFormat::Srgba8});
    depth = d.create_texture({"skin-test-depth", SIZE, SIZE, 1, TextureFormat::Depth32F});
    target = d.create_target({"skin-test", colour, depth});
  }
  ~Target() {
    d.destroy_target(target);
    d.destroy_texture(colour);
    d.destroy_texture(depth);
  }
  void begin() {
    PassDesc p{"skin-test", target, std::array<float, 4>{0, 0, 0, 1}, 1.0f, {0, 0, SIZE, SIZE}};
    d.begin_pass(p);
  }
  std::vector<std::uint8_t> pixels() { return d.read_pixels(target, 0, 0, SIZE, SIZE); }
};

// Looks along +y at the x-z plane: x and z in -1..1 fill the target.
std::array<float, 16> front_view() { return {1, 0, 0, 0, 0, 0, 0.25f, 0, 0, 1, 0, 0, 0, 0, 0.5f, 1}; }

struct Area {
  double r = 0, g = 0, b = 0;
  int lit = 0;  // pixels not black
};
Area area(const std::vector<std::uint8_t>& px, int x0, int y0, int w, int h) {
  Area a;
  for (int y = y0; y < y0 + h; ++y) {
    for (int x = x0; x < x0 + w; ++x) {
      const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * SIZE + x) * 4];
      a.r += p[0];
      a.g += p[1];
      a.b += p[2];
      if (p[0] + p[1] + p[2] > 24) ++a.lit;
    }
  }
  return a;
}

std::vector<Mat4> palette_at(const SkinModel& m, const char* clip, float t) {
  Pose pose;
  std::vector<Mat4> globals, palette;
  m.sample(clip, t, pose);
  m.palette(pose, globals, palette);
  return palette;
}

}  // namespace

TEST(GlSkin, BothFiguresFillTheirPlacesInAPose) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  SkinModel child = load_skin_model(pel::base::asset_bytes(CHILD_SKIN_ASSET), "ребёнка");
  SkinModel cat = load_skin_model(pel::base::asset_bytes(CAT_SKIN_ASSET), "кота");
  SkinRenderer children(gpu, child, pel::base::asset_bytes(CHILD_ATLAS_ASSET), 2);
  SkinRenderer cats(gpu, cat, pel::base::asset_bytes(CAT_ATLAS_ASSET), 1);
  Target t(gpu.device());

  // The child on the left, slinging with its toy shown; the cat on the right, sitting.
  FigureLook look;
  look.shirt = {0.8f, 0.13f, 0.025f};
  look.layer3 = true;
  Mat4 left =
      pel::data::mat4_mul(pel::data::mat4_translation(-0.5f, 0, -0.9f), pel::data::mat4_scale(1.6f, 1.6f, 1.6f));
  ASSERT_TRUE(children.prepare(1, front_view(), {0, -1, 0}, left, palette_at(child, "sling", 2.9f), look));
  Mat4 right = pel::data::mat4_mul(pel::data::mat4_translation(0.55f, 0, -0.5f), pel::data::mat4_scale(3, 3, 3));
  ASSERT_TRUE(cats.prepare(0, front_view(), {0, -1, 0}, right, palette_at(cat, "watch", 1.0f), FigureLook{}));
  t.begin();
  // The child in two draws (the hair's cut edge, the toy and the tears need
  // the discard; the rest does not), the cat in one.
  EXPECT_EQ(children.draw_prepared(), 2u);
  EXPECT_EQ(cats.draw_prepared(), 1u);
  EXPECT_EQ(cats.draws_per_figure(), 1u);
  gpu.device().end_pass();
  EXPECT_EQ(gpu.gl()->take_error(), "");
  // Drawn once: the marks are gone.
  EXPECT_EQ(children.draw_prepared(), 0u);

  std::vector<std::uint8_t> px = t.pixels();
  Area kid = area(px, 0, 0, SIZE / 2, SIZE);
  Area puss = area(px, SIZE / 2, 0, SIZE / 2, SIZE);
  EXPECT_GT(kid.lit, 1500);
  EXPECT_GT(puss.lit, 800);
  // The red shirt and the ginger fur show through the light.
  EXPECT_GT(kid.r, kid.b);
  EXPECT_GT(puss.r, puss.b * 1.5);
}

TEST(GlSkin, LayersAlphaCutAndZeroWeightsFollowTheRules) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;

  // An atlas of three flat cells: opaque, alpha 0.39 and alpha 0.40.
  figuregen::Atlas atlas(64);
  std::array<figuregen::Region, 3> cells{atlas.region(0, 0, 32, 32), atlas.region(32, 0, 32, 32),
                                         atlas.region(0, 32, 32, 32)};
  std::array<double, 3> alphas{1.0, 0.39, 0.40};
  for (int i = 0; i < 3; ++i)
    atlas.paint(cells[i], [&](double, double) { return figuregen::Rgba{1, 1, 1, alphas[i]}; });

  // Five quads in a row across x, facing -y: plain, layer 2, layer 3, the
  // 0.39 cell, the 0.40 cell. Every vertex is bound to bone 0 alone with
  // bones 1 to 3 named (and moved far off) in its zero-weight joints.
  SkinModel m;
  const float layer[5] = {0, 2, 3, 0, 0};
  const int cell[5] = {0, 0, 0, 1, 2};
  for (int q = 0; q < 5; ++q) {
    float x0 = -0.95f + 0.38f * static_cast<float>(q), x1 = x0 + 0.3f;
    const figuregen::Region& r = cells[cell[q]];
    std::uint32_t first = static_cast<std::uint32_t>(m.vertices.size());
    for (int k = 0; k < 4; ++k) {
      SkinVertex v;
      v.pos = {k % 2 ? x1 : x0, 0, k / 2 ? 0.3f : -0.3f};
      v.normal = {0, -1, 0};
      v.uv = {(r.u0 + r.u1) / 2, (r.v0 + r.v1) / 2};
      v.color = {1, 1, 1, layer[q]};
      v.joints = {0, 1, 2, 3};
      v.weights = {1, 0, 0, 0};
      m.vertices.push_back(v);
    }
    for (std::uint32_t i : {0u, 1u, 2u, 1u, 3u, 2u}) m.indices.push_back(first + i);
  }
  for (const char* name : {"b0", "b1", "b2", "b3"}) m.bones.push_back({std::nullopt, name, pel::data::IDENTITY});
  m.clips.push_back({"still", 1, 0, false, std::vector<BoneKey>(4)});
  std::vector<Mat4> palette(4, pel::data::IDENTITY);
  for (int b = 1; b < 4; ++b) palette[b] = pel::data::mat4_translation(50, 0, 50);

  SkinRenderer renderer(gpu, m, atlas.png(), 1);
  Target t(gpu.device());
  auto column = [&](const std::vector<std::uint8_t>& px, int q) {
    int x = static_cast<int>((-0.95f + 0.38f * static_cast<float>(q) + 0.15f + 1) / 2 * SIZE);
    return area(px, x - 4, SIZE / 2 - 4, 8, 8).lit;
  };
  auto draw = [&](bool layer2, bool layer3) {
    FigureLook look;
    look.layer2 = layer2;
    look.layer3 = layer3;
    renderer.prepare(0, front_view(), {0, -1, 0}, pel::data::IDENTITY, palette, look);
    t.begin();
    renderer.draw_prepared();
    gpu.device().end_pass();
    return t.pixels();
  };
  std::vector<std::uint8_t> off = draw(false, false);
  EXPECT_EQ(gpu.gl()->take_error(), "");
  EXPECT_EQ(column(off, 0), 64) << "a plain quad shows, placed by joints.x alone";
  EXPECT_EQ(column(off, 1), 0) << "layer 2 hidden";
  EXPECT_EQ(column(off, 2), 0) << "layer 3 hidden";
  EXPECT_EQ(column(off, 3), 0) << "alpha 0.39 is cut";
  EXPECT_EQ(column(off, 4), 64) << "alpha 0.40 is drawn";
  std::vector<std::uint8_t> two = draw(true, false);
  EXPECT_EQ(column(two, 1), 64);
  EXPECT_EQ(column(two, 2), 0);
  std::vector<std::uint8_t> three = draw(false, true);
  EXPECT_EQ(column(three, 1), 0);
  EXPECT_EQ(column(three, 2), 64);
}
