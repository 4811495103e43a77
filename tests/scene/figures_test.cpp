// The children and the cat in the scene: where they stand, and what a frame
// asks of the skin pipeline for them.
#include <gtest/gtest.h>

#include <numbers>
#include <tuple>

#include "data/room_layout.hpp"
#include "render/gpu_context.hpp"
#include "render/recording_device.hpp"
#include "scene/gpu_bridge.hpp"
#include "scene_fixture.hpp"

using namespace pel::scene;
using namespace pel::scene::fixture;

TEST(SceneFigures, ChildrenStandAtTheTableEndsFacingIt) {
  const auto& l = pel::data::room_layout();
  const float k = l.child_scale_metres / l.metres_per_unit;
  for (int side = 0; side < 2; ++side) {
    float facing = side == 0 ? std::numbers::pi_v<float> : 0.0f;
    auto m = figure_matrix(side, facing);
    // The origin on the floor at the table end.
    EXPECT_FLOAT_EQ(m[12], 0);
    EXPECT_NEAR(m[13], (side == 0 ? -1 : 1) * l.child_y_metres / l.metres_per_unit, 1e-4f);
    EXPECT_NEAR(m[14], -l.surface_in_metres / l.metres_per_unit, 1e-4f);
    // The figure faces its -y: towards the table centre once turned.
    auto ahead = pel::data::transform_point(m, {0, -0.5f, 0});
    EXPECT_LT(std::fabs(ahead[1]), std::fabs(m[13])) << side;
    EXPECT_NEAR(std::hypot(m[0], m[1]), k, 1e-3f);
  }
}

TEST(SceneFigures, BuiltSceneHoldsBothChildrenIdleAndTheCatAsleep) {
  NullUploader gpu;
  Scene s = make_scene(gpu);
  for (int i = 0; i < 2; ++i) {
    const Character& c = s.children.figures[i];
    EXPECT_EQ(c.clip, "idle");
    EXPECT_FLOAT_EQ(c.time, 2.17f * static_cast<float>(i));
    EXPECT_EQ(c.pose.size(), s.children.model.bones.size());
    EXPECT_EQ(c.palette.size(), s.children.model.bones.size());
  }
  EXPECT_EQ(s.children.figures[1].seed, 180u);
  EXPECT_EQ(s.cat.clip, "sleep");
  EXPECT_FALSE(s.children.renderer);
  update_figures(s, nullptr, 0.5f);
  EXPECT_FLOAT_EQ(s.children.figures[0].time, 0.5f);
  EXPECT_EQ(s.chair_offsets[0], 0.0f);
}

TEST(SceneFigures, AFrameDrawsEachFigureOnceThroughTheSkinPipeline) {
  NullUploader uploader;
  Scene s = make_scene(uploader);
  auto device = std::make_unique<pel::render::RecordingDevice>();
  pel::render::RecordingDevice& rec = *device;
  auto gpu = pel::render::GpuContext::headless(std::move(device), 540, 960);
  attach_figure_renderers(s, *gpu);
  ASSERT_TRUE(s.children.renderer);
  EXPECT_EQ(s.children.renderer->slots(), 3u);
  EXPECT_EQ(s.cat.renderer->slots(), 1u);
  update_figures(s, nullptr, 1 / 30.0f);

  WholeView everywhere;
  std::array<float, 16> vp = pel::data::IDENTITY;
  EXPECT_EQ(prepare_skinned_actors(s.children, everywhere, vp, {0, -1, 0}), 2u);
  EXPECT_EQ(prepare_cat(s.cat, everywhere, vp, {0, -1, 0}), 1u);
  rec.begin_pass({"main", gpu->surface_target, std::nullopt, std::nullopt, {0, 0, 540, 960}});
  draw_figures(s);
  rec.end_pass();
  int skinned = 0;
  for (const auto& d : rec.draws) {
    if (d.pipeline == "анатомический-персонаж") {
      ++skinned;
      EXPECT_TRUE(d.indexed);
      EXPECT_EQ(d.instances, 1u);
    }
  }
  EXPECT_EQ(skinned, 2 * 2 + 1) << "each child in a solid and a cut draw, the cat in one";

  // The encyclopedia's child: the sling, then idle, in slot 2 of its own.
  EXPECT_TRUE(prepare_showcase_child(s.children, vp, {0, -1, 0}, 2.0f, true));
  EXPECT_EQ(s.children.showcase.clip, "sling");
  EXPECT_FLOAT_EQ(s.children.showcase.time, 2.0f);
  EXPECT_TRUE(prepare_showcase_child(s.children, vp, {0, -1, 0}, 6.8f + 5.9f, true));
  EXPECT_EQ(s.children.showcase.clip, "idle");
  EXPECT_NEAR(s.children.showcase.time, 0.5f, 1e-4f);
  EXPECT_TRUE(prepare_showcase_child(s.children, vp, {0, -1, 0}, 1.0f, false));
  EXPECT_EQ(s.children.showcase.clip, "angry");
  rec.draws.clear();
  rec.begin_pass({"showcase", gpu->surface_target, std::nullopt, std::nullopt, {0, 0, 540, 960}});
  EXPECT_EQ(s.children.renderer->draw_prepared(), 2u);
  rec.end_pass();

  // A performance run without the figures prepares none.
  gpu->render_profile = pel::render::RenderProfile::WithoutActors;
  EXPECT_EQ(prepare_skinned_actors(s.children, everywhere, vp, {0, -1, 0}), 0u);
  EXPECT_EQ(prepare_cat(s.cat, everywhere, vp, {0, -1, 0}), 0u);
  s.children.renderer.reset();
  s.cat.renderer.reset();
}

// The start makes the figures' models, atlas levels and cut split on a thread
// of its own: the device must get exactly what the renderers make on the spot.
TEST(SceneFigures, FiguresMadeBesideTheStartReachTheDeviceAsThoseMadeOnTheSpot) {
  auto attach = [](bool beside) {
    NullUploader uploader;
    auto device = std::make_unique<pel::render::RecordingDevice>();
    pel::render::RecordingDevice* rec = device.get();
    auto gpu = pel::render::GpuContext::headless(std::move(device), 540, 960);
    Scene s = build_scene(uploader, beside ? FigureLoad::Later : FigureLoad::Now);
    if (beside) {
      EXPECT_TRUE(s.children.model.bones.empty());
      attach_figures(s, *gpu, prepare_figure_assets());
    } else {
      attach_figure_renderers(s, *gpu);
    }
    std::vector<std::pair<std::string, std::vector<std::byte>>> buffers;
    for (const auto& [h, b] : rec->buffers) buffers.emplace_back(b.label, b.bytes);
    auto levels = rec->levels;
    std::uint32_t triangles = s.children.renderer->triangles() + s.cat.renderer->triangles();
    EXPECT_EQ(s.cat.clip, "sleep");
    EXPECT_EQ(s.children.figures[0].palette.size(), s.children.model.bones.size());
    EXPECT_TRUE(s.children.model.vertices.empty()) << "the skin's vertices are freed once on the device";
    return std::tuple(buffers, levels, triangles);
  };
  auto [spot_buffers, spot_levels, spot_triangles] = attach(false);
  auto [beside_buffers, beside_levels, beside_triangles] = attach(true);
  EXPECT_EQ(beside_buffers, spot_buffers);
  EXPECT_EQ(beside_levels, spot_levels);
  EXPECT_EQ(beside_triangles, spot_triangles);
  EXPECT_GT(spot_triangles, 0u);
}

// Levels made for one size cap serve a device of another only where neither
// cap cut the top level.
TEST(SceneFigures, APreparedChainFitsADeviceWhoseCapWouldNotChangeIt) {
  struct Case {
    std::uint32_t made_for, top, device_cap;
    bool fits;
  };
  const Case cases[] = {
      {4096, 512, 4096, true},    // made for this cap
      {4096, 512, 2048, true},    // small enough for either
      {2048, 512, 4096, true},
      {4096, 4096, 2048, false},  // the smaller cap cuts it
      {2048, 2048, 4096, false},  // may have been cut to 2048
      {4096, 4096, 4096, true},
  };
  for (const Case& c : cases) {
    pel::render::PreparedChain chain;
    chain.size_cap = c.made_for;
    chain.levels.push_back({c.top, c.top / 2, {}});
    EXPECT_EQ(chain.fits(c.device_cap), c.fits) << c.made_for << " " << c.top << " " << c.device_cap;
  }
  EXPECT_FALSE(pel::render::PreparedChain{}.fits(4096)) << "nothing made";
}
