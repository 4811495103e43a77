#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>

#include "render/gl_device.hpp"
#include "render/gl_window.hpp"
#include "render/world_target.hpp"
#include "sim/view.hpp"
#include "scene/gpu_bridge.hpp"

using namespace pel::scene;
using pel::render::GlWindow;

namespace {

struct Frame {
  std::vector<std::uint8_t> rgba;
  int width = 0, height = 0;
  // Mean r, g, b over a square around a pixel.
  std::array<double, 3> mean(int cx, int cy, int half) const {
    std::array<double, 3> s{};
    int n = 0;
    for (int y = std::max(0, cy - half); y <= std::min(height - 1, cy + half); ++y)
      for (int x = std::max(0, cx - half); x <= std::min(width - 1, cx + half); ++x) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        for (int k = 0; k < 3; ++k) s[k] += p[k];
        ++n;
      }
    for (auto& v : s) v /= std::max(n, 1);
    return s;
  }
  std::pair<int, int> pixel(const pel::render::Camera& cam, std::array<float, 3> world) const {
    auto c = cam.project(world);
    return {static_cast<int>((c[0] + 1) / 2 * static_cast<float>(width)),
            static_cast<int>((1 - c[1]) / 2 * static_cast<float>(height))};
  }
};

double distance(std::array<double, 3> a, std::array<double, 3> b) {
  return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
}

}  // namespace

// The home screen's world pass on the real renderer: the far-view room with
// the table, gates, slot pads, toys and the three soldiers.
TEST(GlRoom, HomeScreenShowsTheRoomAroundTheTable) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  pel::render::GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  Frame px;
  pel::render::Camera camera(540, 960);
  {
    RendererUploader uploader(gpu.meshes());
    Scene scene = build_scene(uploader);
    scene.clock_angles = clock_angles_at(10 * 3600 + 10 * 60);
    pel::render::WorldTarget world(gpu, pel::render::QUALITY_HIGH);
    pel::render::MeshRenderer meshes(gpu);
    camera.update(0.016f);
    camera.refit();
    auto out = gpu.acquire();
    ASSERT_TRUE(out);
    std::uint64_t reserved = count_instances(scene, nullptr);
    meshes.reserve_instances(static_cast<std::uint32_t>(reserved));
    auto [dir, up] = pel::render::Camera::orientation(camera.yaw);
    meshes.write_view(camera.view_proj, dir);
    world.begin_main_pass(gpu);
    RendererSink sink(meshes);
    std::uint64_t used = compose_room(scene, sink, render_flags(gpu).room);
    meshes.upload_instances();
    gpu.device().end_pass();
    world.compose(gpu, *out, world.colour);
    EXPECT_EQ(used, reserved);
    EXPECT_EQ(meshes.counters().instances, used);
    EXPECT_GT(meshes.counters().draw_calls, 20u);
    EXPECT_EQ(gpu.gl()->take_error(), "");
    px.width = 540;
    px.height = 960;
    px.rgba = gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);
  }
  if (const char* dump = std::getenv("PEL_DUMP")) {
    FILE* f = std::fopen(dump, "wb");
    std::fprintf(f, "P6 %d %d 255\n", px.width, px.height);
    for (std::size_t i = 0; i < px.rgba.size(); i += 4) std::fwrite(&px.rgba[i], 1, 3, f);
    std::fclose(f);
  }
  // Not one flat colour: many distinct colours over the frame.
  std::set<std::uint32_t> colours;
  for (std::size_t i = 0; i < px.rgba.size(); i += 4 * 7)
    colours.insert((px.rgba[i] >> 3) << 10 | (px.rgba[i + 1] >> 3) << 5 | (px.rgba[i + 2] >> 3));
  EXPECT_GT(colours.size(), 50u);
  // The table top differs from the floor beside the table.
  auto table = px.pixel(camera, {3.0f, 4.0f, 0.0f});
  auto floor = px.pixel(camera, {17.0f, 4.0f, -10.2f});
  ASSERT_TRUE(table.first > 5 && table.first < 535 && table.second > 5 && table.second < 955);
  ASSERT_TRUE(floor.first > 5 && floor.first < 535 && floor.second > 5 && floor.second < 955);
  auto t = px.mean(table.first, table.second, 3), f = px.mean(floor.first, floor.second, 3);
  EXPECT_GT(distance(t, f), 30.0) << "table " << t[0] << "," << t[1] << "," << t[2] << " floor " << f[0] << "," << f[1]
                                  << "," << f[2];
  EXPECT_GT(t[0] + t[1] + t[2], 60.0) << "the table is lit";
}

// A frame that takes the still room from its picture shows exactly what a
// frame drawing the whole room shows, and so does the next one, which only
// copies the picture, and so does every frame of the picture drawn again in
// bands over it (the key differs, the room does not).
TEST(GlRoom, StillPictureShowsWhatTheWholeRoomShows) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  pel::render::GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  pel::render::Camera camera(540, 960);
  camera.update(0.016f);
  camera.refit();
  RendererUploader uploader(gpu.meshes());
  Scene scene = build_scene(uploader);
  scene.clock_angles = clock_angles_at(10 * 3600 + 10 * 60);
  pel::render::WorldTarget world(gpu, pel::render::QUALITY_HIGH);
  pel::render::MeshRenderer meshes(gpu);
  // Not a structured binding: clang 14 cannot capture one in the lambda below.
  const std::array<float, 3> dir = pel::render::Camera::orientation(camera.yaw).first;
  pel::render::StillLayerKey key;
  key.view_proj = camera.view_proj;
  key.eye = dir;
  key.room_revision = scene.room_revision;
  key.far_view = true;
  // 0: everything in the main pass; 1: the picture drawn; 2: the picture kept;
  // 3: a band of the picture drawn again over it.
  bool banded_now = false;
  auto frame = [&](int way) {
    auto out = gpu.acquire();
    EXPECT_TRUE(out);
    meshes.reserve_instances(static_cast<std::uint32_t>(count_instances(scene, nullptr)));
    meshes.write_view(camera.view_proj, dir);
    RendererSink sink(meshes);
    if (way > 0) {
      bool drawn = world.begin_still_pass(gpu, key);
      banded_now = drawn;
      if (way != 3) {
        EXPECT_EQ(drawn, way == 1);
      }
      if (drawn) {
        push_room_parts(scene, true, sink, true, RoomLayer::Still);
        meshes.upload_instances();
        gpu.device().end_pass();
      }
    }
    world.begin_main_pass(gpu, way > 0);
    compose_room(scene, sink, true, way > 0 ? RoomLayer::Moving : RoomLayer::All);
    meshes.upload_instances();
    gpu.device().end_pass();
    world.compose(gpu, *out, world.colour);
    EXPECT_EQ(gpu.gl()->take_error(), "");
    return gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);
  };
  std::vector<std::uint8_t> whole = frame(0);
  std::vector<std::uint8_t> drawn = frame(1);
  std::vector<std::uint8_t> kept = frame(2);
  std::size_t differ = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) differ += whole[i] != drawn[i] || whole[i] != kept[i];
  EXPECT_EQ(differ, 0u);
  // Twice over: the second time over the picture the first one drew.
  for (int round = 0; round < 2; ++round) {
    key.carpet += 1000;
    std::uint64_t pictures = world.still_redraws;
    int waited = 0;
    for (int band = 0; world.still_redraws == pictures && band < 100; ++band) {
      std::vector<std::uint8_t> banded = frame(3);
      waited += !banded_now;
      std::size_t off = 0;
      for (std::size_t i = 0; i < whole.size(); ++i) off += whole[i] != banded[i];
      EXPECT_EQ(off, 0u) << "round " << round << ", band " << band;
    }
    EXPECT_EQ(world.still_redraws, pictures + 1);
    EXPECT_EQ(waited, 0) << "the bands start at once";
    std::vector<std::uint8_t> after = frame(2);
    differ = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) differ += whole[i] != after[i];
    EXPECT_EQ(differ, 0u) << "round " << round;
  }
  std::set<std::uint8_t> values(whole.begin(), whole.end());
  EXPECT_GT(values.size(), 50u) << "the room was drawn";
}

// A battle of every tower and unit kind on both sides, some inked, one
// fading: its draws grouped by pipeline bind fewer programs and show the
// very pixels of the draws in the order recorded, as depth alone decides
// what shows.
TEST(GlRoom, BattleDrawsGroupedByPipelineShowTheSamePixels) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  pel::render::GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  RendererUploader uploader(gpu.meshes());
  Scene scene = build_scene(uploader);
  scene.clock_angles = clock_angles_at(10 * 3600 + 10 * 60);
  pel::render::WorldTarget world(gpu, pel::render::QUALITY_HIGH);
  pel::render::MeshRenderer meshes(gpu);
  pel::render::Camera camera(540, 960);
  auto [zoom, pan] = camera.fit_field();
  camera.zoom = camera.zoom_target = zoom * 1.5f;
  camera.pan = camera.pan_target = pan;
  camera.refit();
  pel::sim::SimView view;
  for (std::uint8_t k = 0; k < 6; ++k) {
    pel::sim::TowerView t;
    t.kind = static_cast<pel::data::TowerKind>(k);
    t.build = t.power = 1;
    t.supplied = 1;
    t.slot = k;
    t.side = k % 2;
    t.pos = {k % 2 ? 3.0f : -3.0f, -9.0f + 3.0f * k};
    view.towers.push_back(t);
  }
  for (std::uint32_t i = 0; i < 32; ++i) {
    pel::sim::UnitView u;
    u.id = i + 1;
    u.kind = static_cast<pel::data::UnitKind>(i % 8);
    u.side = static_cast<std::uint8_t>(i / 8 % 2);
    u.pos = {-1.5f + static_cast<float>(i % 4), -12.0f + 0.8f * static_cast<float>(i)};
    u.heading = 0.4f * static_cast<float>(i);
    u.health = 1;
    u.ink = i % 5 == 0 ? 0.6f : 0.0f;
    view.units.push_back(u);
  }
  view.units.back().health = 0;
  CameraView volume(camera);
  std::vector<std::uint8_t> shots[2];
  std::uint64_t programs[2] = {};
  std::uint64_t draws = 0;
  for (bool grouped : {false, true}) {
    meshes.group_pipelines = grouped;
    auto out = gpu.acquire();
    ASSERT_TRUE(out);
    meshes.reserve_instances(static_cast<std::uint32_t>(count_instances(scene, &view)));
    auto [dir, up] = pel::render::Camera::orientation(camera.yaw);
    meshes.write_view(camera.view_proj, dir);
    world.begin_main_pass(gpu);
    RendererSink sink(meshes);
    compose_battle(scene, sink, volume, view, render_flags(gpu));
    std::uint64_t before = gpu.gl()->program_binds;
    meshes.upload_instances();
    programs[grouped] = gpu.gl()->program_binds - before;
    draws = meshes.counters().draw_calls;
    gpu.device().end_pass();
    world.compose(gpu, *out, world.colour);
    shots[grouped] = gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);
  }
  meshes.group_pipelines = true;
  EXPECT_EQ(gpu.gl()->take_error(), "");
  EXPECT_GT(draws, 40u);
  EXPECT_LT(programs[1], programs[0]);
  std::size_t differing = 0;
  for (std::size_t i = 0; i < shots[0].size(); ++i) differing += shots[0][i] != shots[1][i];
  EXPECT_EQ(differing, 0u);
}
