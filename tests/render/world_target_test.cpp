#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>

#include <cstdlib>

#include "base/fatal.hpp"
#include "log_capture.hpp"
#include "data/maths.hpp"
#include "render/camera.hpp"
#include "render/gpu_context.hpp"
#include "render/recording_device.hpp"
#include "render/world_target.hpp"

using namespace pel::render;
using pel::testing::LogCapture;

namespace {

struct HeadlessTarget {
  RecordingDevice* rec;
  std::unique_ptr<GpuContext> gpu;
  explicit HeadlessTarget(std::uint32_t w, std::uint32_t h, bool weak = false) {
    auto d = std::make_unique<RecordingDevice>();
    rec = d.get();
    gpu = GpuContext::headless(std::move(d), w, h, weak);
  }
};

// One frame's still-room step: whether the picture (or a band of it) was
// drawn, its pass ended as the frame would.
bool still_drawn(HeadlessTarget& h, WorldTarget& t, const StillLayerKey& k) {
  if (!t.begin_still_pass(*h.gpu, k)) return false;
  h.gpu->device().end_pass();
  return true;
}

}  // namespace

TEST(WorldTarget, SizeRulePerQuality) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t q;
    std::uint32_t tw, th;
  };
  const Case cases[] = {
      {1080, 1920, QUALITY_MEDIUM, 864, 1536}, {1080, 1920, QUALITY_LOW, 648, 1152},
      {1080, 1920, QUALITY_HIGH, 1080, 1920},  {1080, 1920, QUALITY_AUTO, 1080, 1920},
      {1, 1, QUALITY_LOW, 1, 1},               {5, 5, QUALITY_LOW, 3, 3},
      {5, 5, QUALITY_MEDIUM, 4, 4},            {540, 960, QUALITY_LOW, 324, 576},
  };
  for (const Case& c : cases) {
    auto s = world_target_size(c.w, c.h, c.q);
    EXPECT_EQ(s[0], c.tw) << c.w << "x" << c.h << " q" << int(c.q);
    EXPECT_EQ(s[1], c.th) << c.w << "x" << c.h << " q" << int(c.q);
  }
}

TEST(WorldTarget, RebuildsOnlyWhenTheSizeChanges) {
  HeadlessTarget h(5, 5);
  WorldTarget t(*h.gpu, QUALITY_LOW);
  EXPECT_EQ(t.width, 3u);
  EXPECT_EQ(t.rebuilds, 1u);
  EXPECT_FALSE(t.resize(*h.gpu, QUALITY_LOW));
  EXPECT_TRUE(t.resize(*h.gpu, QUALITY_MEDIUM));
  EXPECT_EQ(t.width, 4u);
  EXPECT_EQ(t.report_json(), "{\"width\":4,\"height\":4,\"scale\":0.800000011920929}");
  EXPECT_TRUE(t.resize(*h.gpu, QUALITY_LOW));
  EXPECT_EQ(t.rebuilds, 3u);
  // The old targets are released with each rebuild: colour and depth, the
  // still layer's pair and the surface's own texture remain.
  EXPECT_EQ(h.rec->textures.size(), 5u);
  EXPECT_EQ(h.rec->textures.at(t.colour).label, "3D-поле");
  EXPECT_EQ(h.rec->textures.at(t.depth).format, TextureFormat::Depth32F);
}

TEST(WorldTarget, SameSizeAtAnotherQualityKeepsTheEarlierScale) {
  HeadlessTarget h(1, 1);
  WorldTarget t(*h.gpu, QUALITY_LOW);
  EXPECT_FALSE(t.resize(*h.gpu, QUALITY_MEDIUM));
  EXPECT_EQ(t.report_json(), "{\"width\":1,\"height\":1,\"scale\":0.6000000238418579}");
}

TEST(WorldTarget, FollowsAWindowResize) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_HIGH);
  h.gpu->surface.resize(600, 1000);
  EXPECT_TRUE(t.resize(*h.gpu, QUALITY_HIGH));
  EXPECT_EQ(t.width, 600u);
  EXPECT_EQ(t.height, 1000u);
}

TEST(WorldTarget, FramePassesInOrder) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_MEDIUM);
  auto out = h.gpu->acquire();
  ASSERT_TRUE(out.has_value());
  t.begin_main_pass(*h.gpu);
  h.gpu->device().end_pass();
  t.compose(*h.gpu, *out, t.colour);
  begin_ui_pass(*h.gpu, *out, 0, 540, false);
  h.gpu->device().end_pass();
  begin_ui_pass(*h.gpu, *out, 0, 540, true);
  h.gpu->device().end_pass();
  const auto& p = h.rec->passes;
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[2].label, "ui");
  EXPECT_FALSE(p[2].clear_colour.has_value());
  EXPECT_EQ(p[3].clear_colour, CAMPAIGN_CLEAR);
  EXPECT_EQ(p[0].label, "main");
  EXPECT_EQ(p[0].viewport.width, 432u);
  EXPECT_EQ(p[0].clear_depth, 1.0f);
  EXPECT_EQ(p[1].label, "3D-в-родное-разрешение");
  EXPECT_EQ(p[1].viewport.width, 540u);
  ASSERT_EQ(h.rec->draws.size(), 1u);
  EXPECT_EQ(h.rec->draws[0].pipeline, "3D-композиция");
  EXPECT_EQ(h.rec->draws[0].count, 3u);
}

TEST(WorldTarget, AtFullScaleTheWorldIsCopiedNotDrawn) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_HIGH);
  auto out = h.gpu->acquire();
  ASSERT_TRUE(out.has_value());
  t.compose(*h.gpu, *out, t.colour);
  ASSERT_EQ(h.rec->copies.size(), 1u);
  EXPECT_EQ(h.rec->copies[0], std::make_pair(t.target, *out));
  // The pass keeps its name and draws nothing over the copy.
  ASSERT_EQ(h.rec->passes.size(), 1u);
  EXPECT_EQ(h.rec->passes[0].label, "3D-в-родное-разрешение");
  EXPECT_FALSE(h.rec->passes[0].clear_colour.has_value());
  EXPECT_TRUE(h.rec->draws.empty());
  // Another source is always drawn.
  t.compose(*h.gpu, *out, t.still_colour);
  EXPECT_EQ(h.rec->copies.size(), 1u);
  EXPECT_EQ(h.rec->draws.size(), 1u);
}

TEST(WorldTarget, StillLayerIsDrawnOnlyWhenItsKeyChanges) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_MEDIUM);
  StillLayerKey key;
  key.view_proj[0] = 1.0f;
  key.light = {0.5f, 0.5f, 0.5f, 1.0f};
  auto drawn = [&](const StillLayerKey& k) { return still_drawn(h, t, k); };
  EXPECT_TRUE(drawn(key));
  EXPECT_EQ(h.rec->passes.back().label, "комната");
  EXPECT_EQ(h.rec->passes.back().target, t.still_target);
  EXPECT_EQ(h.rec->passes.back().clear_depth, 1.0f);
  // The moved picture's program is used once in the frame after the first
  // whole picture, so its first real use does not stall a later frame.
  auto warmings = [&] {
    return std::count_if(h.rec->draws.begin(), h.rec->draws.end(),
                         [](const auto& d) { return d.pipeline == "комната-со-сдвигом"; });
  };
  EXPECT_EQ(warmings(), 0);
  EXPECT_FALSE(drawn(key));
  EXPECT_EQ(warmings(), 1);
  // The main pass starts from the picture instead of clearing.
  t.begin_main_pass(*h.gpu, true);
  h.gpu->device().end_pass();
  ASSERT_EQ(h.rec->copies.size(), 1u);
  EXPECT_EQ(h.rec->copies[0], std::make_pair(t.still_target, t.target));
  EXPECT_FALSE(h.rec->passes.back().clear_colour.has_value());
  EXPECT_FALSE(h.rec->passes.back().clear_depth.has_value());
  // A new size forgets it.
  h.gpu->surface.resize(600, 1000);
  EXPECT_TRUE(t.resize(*h.gpu, QUALITY_MEDIUM));
  EXPECT_TRUE(drawn(key));
  EXPECT_EQ(t.still_redraws, 2u);
  EXPECT_EQ(warmings(), 1);
}

TEST(WorldTarget, ACopyBetweenTargetsOfTwoSizesStops) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_MEDIUM);
  std::string text;
  try {
    h.gpu->device().copy_target(t.target, h.gpu->surface_target);
  } catch (const pel::base::FatalError& e) {
    text = e.message();
  }
  EXPECT_EQ(text, "копия между целями разного размера: 3D-поле");
  EXPECT_TRUE(h.rec->copies.empty());
}

TEST(WorldTarget, StillLayerKeyMatching) {
  StillLayerKey base;
  base.view_proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  base.eye = {0, -0.5f, 0.8f};
  base.light.fill(0.5f);
  base.room_revision = 4;
  base.carpet = 9;
  struct Case {
    const char* what;
    void (*change)(StillLayerKey&);
    bool matches;
  };
  const Case cases[] = {
      {"the same", [](StillLayerKey&) {}, true},
      {"light eased below a colour step", [](StillLayerKey& k) { k.light[5] += 0.0005f; }, true},
      {"light past the tolerance", [](StillLayerKey& k) { k.light[5] += 0.002f; }, false},
      {"light gone NaN", [](StillLayerKey& k) { k.light[0] = std::nanf(""); }, false},
      {"camera moved a hair", [](StillLayerKey& k) { k.view_proj[12] = 1e-7f; }, false},
      {"camera gone NaN", [](StillLayerKey& k) { k.view_proj[0] = std::nanf(""); }, false},
      {"eye turned", [](StillLayerKey& k) { k.eye[0] = 0.01f; }, false},
      {"another arena", [](StillLayerKey& k) { ++k.room_revision; }, false},
      {"the carpet came in", [](StillLayerKey& k) { k.carpet = 10; }, false},
      {"the far view", [](StillLayerKey& k) { k.far_view = true; }, false},
  };
  for (const Case& c : cases) {
    StillLayerKey now = base;
    c.change(now);
    EXPECT_EQ(still_layer_matches(base, now), c.matches) << c.what;
  }
  StillLayerKey broken = base;
  broken.view_proj[3] = std::nanf("");
  EXPECT_FALSE(still_layer_matches(broken, broken)) << "a NaN key never matches itself";
}

TEST(GpuContext, AZeroSidedWindowGetsASurfaceOnePixelHigh) {
  HeadlessTarget h(800, 0);
  EXPECT_EQ(h.gpu->surface_width(), 800u);
  EXPECT_EQ(h.gpu->surface_height(), 1u);
  EXPECT_EQ(h.rec->textures.at(h.gpu->surface_texture).height, 1u);
}

TEST(GpuContext, RoomLightStartsWithItsValues) {
  HeadlessTarget h(10, 10);
  const auto& buf = h.rec->buffers.at(h.gpu->light_buffer);
  EXPECT_EQ(buf.label, "единый-свет");
  ASSERT_EQ(buf.size, 64u);
  RoomLighting l;
  std::memcpy(&l, buf.bytes.data(), 64);
  EXPECT_FLOAT_EQ(l.direction[2], 0.83928f);
  EXPECT_FLOAT_EQ(l.key[0], 1.08f);
  EXPECT_FLOAT_EQ(l.sky[3], 0.0f);
  EXPECT_FLOAT_EQ(l.window[1], 0.67f);
  EXPECT_NEAR(l.direction[0] * l.direction[0] + l.direction[1] * l.direction[1] + l.direction[2] * l.direction[2],
              1.0f, 1e-4f);
  EXPECT_EQ(room_light_block(2).substr(0, 25), "const uint LIGHT_GROUP = ");
}

TEST(GpuContext, ProbeNoFxOnlyWithAPerformanceReport) {
  setenv("PEL_GPU_PROBE", "no-fx", 1);
  unsetenv("PEL_PERF_OUT");
  {
    LogCapture log("pelmark::gpu");
    HeadlessTarget h(10, 10);
    EXPECT_EQ(h.gpu->render_profile, RenderProfile::Full);
    EXPECT_TRUE(log.has("Профиль рендера: Full"));
  }
  setenv("PEL_PERF_OUT", "/tmp/pel-perf.json", 1);
  {
    LogCapture log("pelmark::gpu");
    HeadlessTarget h(10, 10);
    EXPECT_EQ(h.gpu->render_profile, RenderProfile::WithoutWorldFx);
    EXPECT_TRUE(log.has("Профиль рендера: WithoutWorldFx"));
  }
  unsetenv("PEL_PERF_OUT");
  unsetenv("PEL_GPU_PROBE");
}

namespace {

StillLayerKey camera_key(float zoom, std::array<float, 2> pan, float yaw = 0) {
  Camera c(540, 960);
  c.yaw = yaw;
  c.zoom = zoom;
  c.pan = {pan[0], pan[1]};
  c.refit();
  StillLayerKey k;
  k.view_proj = c.view_proj;
  k.eye = Camera::orientation(yaw).first;
  k.light.fill(0.5f);
  k.far_view = true;
  return k;
}

}  // namespace

// The opening flight and a drag zoom and pan an orthographic camera: the
// still picture moves with it on screen and in depth, which only holds while
// the new view lies inside the old picture and nothing else changed.
TEST(WorldTarget, StillPictureFollowsAZoomAndPanOnly) {
  const StillLayerKey drawn = camera_key(1.0f, {0, 0});
  {
    const StillLayerKey now = camera_key(1.6f, {0.4f, 2.0f});
    std::optional<StillShift> s = still_shift(drawn, now);
    ASSERT_TRUE(s.has_value());
    EXPECT_NEAR(s->scale[0], 1.6f, 1e-4f);
    // Every point lands where the shift puts it, depth too.
    for (std::array<float, 3> p : {std::array<float, 3>{0, 0, 0}, {3, -8, 0.5f}, {-5, 12, 4}, {1, 20, -2}}) {
      pel::data::Vec4f a = pel::data::clip_point(drawn.view_proj, p);
      pel::data::Vec4f b = pel::data::clip_point(now.view_proj, p);
      EXPECT_NEAR(b[0], s->scale[0] * a[0] + s->offset[0], 1e-4f);
      EXPECT_NEAR(b[1], s->scale[1] * a[1] + s->offset[1], 1e-4f);
      EXPECT_NEAR(b[2], a[2] + s->depth, 1e-6f);
    }
  }
  struct Case {
    const char* what;
    StillLayerKey now;
  };
  StillLayerKey lit = camera_key(1.3f, {0, 0});
  lit.light[2] += 0.01f;
  StillLayerKey nan = camera_key(1.3f, {0, 0});
  nan.view_proj[0] = std::nanf("");
  const Case refused[] = {
      {"zoomed out past the picture", camera_key(0.8f, {0, 0})},
      {"enlarged past the camera's range", camera_key(13.0f, {0, 0})},
      {"panned past the edge", camera_key(1.1f, {0, 30.0f})},
      {"turned", camera_key(1.0f, {0, 0}, 0.3f)},
      {"the light changed", lit},
      {"NaN", nan},
  };
  for (const Case& c : refused) EXPECT_FALSE(still_shift(drawn, c.now).has_value()) << c.what;
}

TEST(WorldTarget, AMovingCameraMovesThePictureAndARestingOneDrawsItAgain) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_HIGH);
  auto drawn = [&](const StillLayerKey& k) { return still_drawn(h, t, k); };
  EXPECT_TRUE(drawn(camera_key(1.0f, {0, 0})));
  EXPECT_FALSE(drawn(camera_key(1.0f, {0, 0})));
  EXPECT_FALSE(drawn(camera_key(1.2f, {0, 0})));
  EXPECT_FALSE(drawn(camera_key(1.4f, {0, 1})));
  EXPECT_FALSE(drawn(camera_key(1.6f, {0, 2})));
  EXPECT_EQ(t.still_moves, 3u);
  std::size_t draws = h.rec->draws.size();
  t.begin_main_pass(*h.gpu, true);
  h.gpu->device().end_pass();
  EXPECT_TRUE(h.rec->copies.empty());
  EXPECT_EQ(h.rec->passes.back().clear_depth, 1.0f);
  ASSERT_EQ(h.rec->draws.size(), draws + 1);
  EXPECT_EQ(h.rec->draws.back().pipeline, "комната-со-сдвигом");
  // At rest the moved picture is set down (drawn moved, copied back) and
  // drawn again for the camera band by band over it, and then copied.
  std::size_t bands = 0;
  while (t.still_redraws == 1) {
    ASSERT_TRUE(drawn(camera_key(1.6f, {0, 2})));
    ASSERT_LE(++bands, 960u / STILL_BAND_ROWS);
  }
  EXPECT_EQ(bands, 960u / STILL_BAND_ROWS);
  EXPECT_FALSE(drawn(camera_key(1.6f, {0, 2})));
  t.begin_main_pass(*h.gpu, true);
  h.gpu->device().end_pass();
  EXPECT_EQ(h.rec->copies.size(), 2u);
  EXPECT_EQ(t.still_redraws, 2u);
}

// A picture drawn again over the held one: every row once, from the bottom
// up, in place, each band clearing only its own rows; the main pass copies
// the held pair throughout, so the new rows show as they are drawn. No
// second pair of targets is kept for it.
TEST(WorldTarget, ANewPictureIsDrawnInBandsOverTheHeldOne) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_HIGH);
  auto drawn = [&](const StillLayerKey& k) { return still_drawn(h, t, k); };
  const StillLayerKey first = camera_key(1.0f, {0, 0});
  ASSERT_TRUE(drawn(first));
  EXPECT_FALSE(h.rec->passes.back().scissor.has_value());
  const Handle held = t.still_target;
  StillLayerKey lit = first;
  lit.light[3] += 0.01f;
  std::uint32_t next_row = 960;  // top-down: bands climb from the bottom
  for (std::size_t band = 0; t.still_redraws == 1; ++band) {
    ASSERT_LT(band, 960u / STILL_BAND_ROWS);
    ASSERT_TRUE(drawn(lit));
    const PassDesc& p = h.rec->passes.back();
    EXPECT_EQ(p.target, held);
    EXPECT_TRUE(p.clear_colour.has_value() && p.clear_depth.has_value() && p.clear_scissored);
    EXPECT_EQ(p.viewport.height, 960u);
    ASSERT_TRUE(p.scissor.has_value());
    EXPECT_EQ(p.scissor->y + static_cast<std::int32_t>(p.scissor->height), static_cast<std::int32_t>(next_row));
    EXPECT_EQ(p.scissor->width, 540u);
    next_row = static_cast<std::uint32_t>(p.scissor->y);
    t.begin_main_pass(*h.gpu, true);
    h.gpu->device().end_pass();
    EXPECT_EQ(h.rec->copies.back(), std::make_pair(held, t.target));
  }
  EXPECT_EQ(next_row, 0u);
  EXPECT_EQ(t.still_moves, 0u);
  EXPECT_FALSE(drawn(lit));
  EXPECT_EQ(t.still_target, held);
  // The 3D target and the held room, beside the surface.
  EXPECT_EQ(h.rec->targets.size(), 3u);
  EXPECT_EQ(h.rec->textures.size(), 5u);

  // Half drawn, the picture holds rows of two lights and matches neither:
  // the light going back draws it again for that light.
  StillLayerKey dimmed = first;
  dimmed.light[3] -= 0.01f;
  ASSERT_TRUE(drawn(dimmed));
  ASSERT_TRUE(drawn(dimmed));
  ASSERT_TRUE(drawn(lit)) << "rows of the dimmed light are held";
  EXPECT_EQ(h.rec->passes.back().scissor->y, static_cast<std::int32_t>(960 - STILL_BAND_ROWS)) << "from the bottom";
  while (t.still_redraws == 2) ASSERT_TRUE(drawn(lit));
  EXPECT_FALSE(drawn(lit));

  // The camera moving again drops the bands drawn so far: at rest they start over.
  ASSERT_TRUE(drawn(dimmed));
  EXPECT_FALSE(drawn(camera_key(1.3f, {0, 0})));
  EXPECT_TRUE(drawn(camera_key(1.3f, {0, 0})));
  EXPECT_EQ(h.rec->passes.back().scissor->y, static_cast<std::int32_t>(960 - STILL_BAND_ROWS)) << "bands start over";
}

// Bands behind a moved picture: the picture is first set down as the camera
// shows it (drawn moved into the 3D target and copied back), then drawn over
// in place, and the frames after copy it unmoved.
TEST(WorldTarget, AMovedPictureIsSetDownBeforeItsBands) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_HIGH);
  auto drawn = [&](const StillLayerKey& k) { return still_drawn(h, t, k); };
  ASSERT_TRUE(drawn(camera_key(1.0f, {0, 0})));
  EXPECT_FALSE(drawn(camera_key(2.5f, {0, 0})));
  const std::size_t passes = h.rec->passes.size();
  const std::size_t copies = h.rec->copies.size();
  ASSERT_TRUE(drawn(camera_key(2.5f, {0, 0})));
  ASSERT_EQ(h.rec->passes.size(), passes + 2);
  const PassDesc& set_down = h.rec->passes[passes];
  EXPECT_EQ(set_down.label, "комната-на-место");
  EXPECT_EQ(set_down.target, t.target);
  EXPECT_EQ(h.rec->draws.back().pipeline, "комната-со-сдвигом");
  ASSERT_EQ(h.rec->copies.size(), copies + 1);
  EXPECT_EQ(h.rec->copies.back(), std::make_pair(t.target, t.still_target));
  const PassDesc& band = h.rec->passes.back();
  EXPECT_EQ(band.target, t.still_target);
  EXPECT_EQ(band.scissor->height, STILL_CATCH_UP_ROWS) << "enlarged 2.5 times: the tall bands";
  // The main pass copies the picture set down, no longer moves it.
  t.begin_main_pass(*h.gpu, true);
  h.gpu->device().end_pass();
  EXPECT_EQ(h.rec->copies.back(), std::make_pair(t.still_target, t.target));
  std::uint32_t rows = STILL_CATCH_UP_ROWS;
  while (t.still_redraws == 1) {
    ASSERT_TRUE(drawn(camera_key(2.5f, {0, 0})));
    EXPECT_EQ(h.rec->passes.back().scissor->height, std::min(STILL_CATCH_UP_ROWS, 960 - rows)) << "every band";
    rows += h.rec->passes.back().scissor->height;
    ASSERT_LE(rows, 960u);
  }
  EXPECT_EQ(rows, 960u);
  EXPECT_EQ(t.still_moves, 2u);
  EXPECT_FALSE(drawn(camera_key(2.5f, {0, 0})));
}

// What the held picture cannot stand in for is drawn whole at once.
TEST(WorldTarget, APictureThatCannotStandInIsDrawnWhole) {
  struct Case {
    const char* what;
    void (*change)(StillLayerKey&);
  };
  const Case cases[] = {
      {"another arena", [](StillLayerKey& k) { ++k.room_revision; }},
      {"turned", [](StillLayerKey& k) { k = camera_key(1.0f, {0, 0}, 0.3f); }},
      {"zoomed out past the picture", [](StillLayerKey& k) { k = camera_key(0.8f, {0, 0}); }},
      {"light gone NaN", [](StillLayerKey& k) { k.light[0] = std::nanf(""); }},
  };
  for (const Case& c : cases) {
    HeadlessTarget h(540, 960);
    WorldTarget t(*h.gpu, QUALITY_HIGH);
    const StillLayerKey first = camera_key(1.0f, {0, 0});
    ASSERT_TRUE(t.begin_still_pass(*h.gpu, first));
    h.gpu->device().end_pass();
    StillLayerKey now = first;
    c.change(now);
    ASSERT_TRUE(t.begin_still_pass(*h.gpu, now)) << c.what;
    h.gpu->device().end_pass();
    EXPECT_EQ(h.rec->passes.back().target, t.still_target) << c.what;
    EXPECT_FALSE(h.rec->passes.back().scissor.has_value()) << c.what;
    EXPECT_EQ(t.still_bands, 0u) << c.what;
    bool again = t.begin_still_pass(*h.gpu, now);
    if (again) h.gpu->device().end_pass();
    EXPECT_EQ(again, std::isnan(now.light[0])) << c.what << ": drawn for good";
  }
}

TEST(WorldTarget, ViewStepInPixels) {
  const StillLayerKey at = camera_key(2.0f, {0, 0});
  // Half the screen's width in clip x is 270 pixels at 540 wide.
  StillLayerKey panned = at;
  panned.view_proj[12] += 1.0f / 270.0f;
  StillLayerKey nan = at;
  nan.view_proj[0] = std::nanf("");
  struct Case {
    const char* what;
    std::array<float, 16> to;
    float low, high;
  };
  const Case cases[] = {
      {"the same view", at.view_proj, 0.0f, 0.0f},
      {"a pixel to the side", panned.view_proj, 0.99f, 1.01f},
      // A tenth of a per cent larger: the edges move 0.48 pixels up and down.
      {"zoomed a hair", camera_key(2.002f, {0, 0}).view_proj, 0.45f, 0.5f},
      {"zoomed out", camera_key(1.0f, {0, 0}).view_proj, 200.0f, 500.0f},
  };
  for (const Case& c : cases) {
    float px = view_step_pixels(at.view_proj, c.to, 540, 960);
    EXPECT_GE(px, c.low) << c.what;
    EXPECT_LE(px, c.high) << c.what;
  }
  EXPECT_TRUE(std::isinf(view_step_pixels(at.view_proj, camera_key(2.0f, {0, 0}, 0.3f).view_proj, 540, 960)))
      << "turned";
  EXPECT_TRUE(std::isinf(view_step_pixels(at.view_proj, nan.view_proj, 540, 960))) << "NaN";
}

// From the field view to the closest one, eased as the camera does: the
// held picture stands in, moved and enlarged, over the switch to the room's
// near parts, and is drawn again in bands once the camera settles, taller
// ones behind a blurred stand-in, for the view the camera comes to rest at.
TEST(WorldTarget, AZoomInNeverDrawsTheRoomWhole) {
  HeadlessTarget h(540, 960);
  WorldTarget t(*h.gpu, QUALITY_HIGH);
  Camera cam(540, 960);
  auto [fit_zoom, fit_pan] = cam.fit_field();
  cam.zoom = cam.zoom_target = fit_zoom;
  cam.pan = cam.pan_target = fit_pan;
  cam.refit();
  auto key_now = [&] {
    StillLayerKey k;
    k.view_proj = cam.view_proj;
    k.eye = Camera::orientation(cam.yaw).first;
    k.light.fill(0.5f);
    k.far_view = cam.zoom < 2.1f;
    return k;
  };
  ASSERT_TRUE(t.begin_still_pass(*h.gpu, key_now()));
  h.gpu->device().end_pass();
  cam.zoom_target = Camera::MAX_ZOOM;
  std::vector<std::uint32_t> band_rows;
  std::optional<int> first_band;
  int frame = 0;
  for (; frame < 300 && (cam.zoom != cam.zoom_target || !band_rows.empty()); ++frame) {
    const std::array<float, 16> before = cam.view_proj;
    cam.update(1.0f / 30.0f);
    const std::uint64_t redraws = t.still_redraws;
    if (t.begin_still_pass(*h.gpu, key_now())) {
      h.gpu->device().end_pass();
      const PassDesc& p = h.rec->passes.back();
      ASSERT_EQ(p.label, "комната-полосой") << "frame " << frame;
      ASSERT_TRUE(p.scissor.has_value());
      if (!first_band) {
        first_band = frame;
        EXPECT_LT(view_step_pixels(before, cam.view_proj, 540, 960), STILL_SETTLED_PIXELS);
      }
      band_rows.push_back(p.scissor->height);
    }
    if (t.still_redraws > redraws) band_rows.clear();
    if (!first_band) {
      EXPECT_EQ(t.still_bands, 0u);
    }
  }
  ASSERT_TRUE(first_band.has_value());
  EXPECT_GT(*first_band, 3) << "no bands while the camera moves fast";
  EXPECT_GE(t.still_redraws, 3u) << "the caught-up picture, then the one for the rest";
  EXPECT_TRUE(band_rows.empty());
  // Bands begun a hair before the camera came to rest are drawn once more
  // for the view at rest (unless the catch-up outlasted the easing): then
  // the picture is the camera's own, nothing more to draw.
  for (int band = 0; t.begin_still_pass(*h.gpu, key_now()); ++band) {
    h.gpu->device().end_pass();
    ASSERT_LT(band, 960 / static_cast<int>(STILL_BAND_ROWS));
  }
  EXPECT_LE(t.still_redraws, 4u);
  EXPECT_FALSE(t.begin_still_pass(*h.gpu, key_now()));
  EXPECT_EQ(std::count_if(h.rec->passes.begin(), h.rec->passes.end(), [](const PassDesc& p) { return p.label == "комната"; }),
            1);
  // The first bands behind the enlarged stand-in were the tall ones.
  const auto tall = std::count_if(h.rec->passes.begin(), h.rec->passes.end(), [](const PassDesc& p) {
    return p.label == "комната-полосой" && p.scissor && p.scissor->height == STILL_CATCH_UP_ROWS;
  });
  EXPECT_GE(tall, 960 / static_cast<int>(STILL_CATCH_UP_ROWS) - 1);
}
