#include <gtest/gtest.h>

#include <cmath>

#include "gl_window.hpp"
#include "render/gl_device.hpp"
#include "render_scene.hpp"

using namespace pel::render;

namespace {

struct Pixels {
  std::vector<std::uint8_t> rgba;
  std::uint32_t width, height;
  // Mean of r + g + b over a rectangle.
  double mean(int x0, int y0, int w, int h) const {
    double s = 0;
    for (int y = y0; y < y0 + h; ++y)
      for (int x = x0; x < x0 + w; ++x) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        s += p[0] + p[1] + p[2];
      }
    return s / (w * h);
  }
  // Pixel of a clip-space point.
  std::pair<int, int> at(const Vec3& clip) const {
    return {static_cast<int>((clip[0] + 1) / 2 * static_cast<float>(width)),
            static_cast<int>((1 - clip[1]) / 2 * static_cast<float>(height))};
  }
};

}  // namespace

TEST(GlScene, PanelsShapesTextAndLitCubesInEveryVariant) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  DemoFrame frame(gpu);
  frame.place_cubes(1);
  frame.build_hud(0);
  ASSERT_TRUE(frame.render());
  EXPECT_EQ(gpu.gl()->take_error(), "");
  EXPECT_EQ(frame.meshes.counters().draw_calls, 4u);
  EXPECT_EQ(frame.meshes.counters().instances, 4u);

  Pixels px{gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960), 540, 960};
  // The glass bar and the bordered panel stand out from the black room.
  double background = px.mean(200, 430, 20, 20);
  EXPECT_LT(background, 30.0);
  EXPECT_GT(px.mean(300, 35, 100, 20), background + 20.0);           // glass bar
  EXPECT_GT(px.mean(330, 560, 150, 100), background + 150.0);        // bordered orange
  EXPECT_GT(px.mean(40, 550, 150, 100), px.mean(40, 700, 10, 10));   // glass over black
  EXPECT_GT(px.mean(130, 810, 10, 10), 100.0);                       // red disc
  EXPECT_GT(px.mean(400, 860, 20, 4), 100.0);                        // capsule

  // Each cube: the top (facing the key light) brighter than the side facing
  // the viewer (lit at a grazing angle), and both brighter than black.
  for (int v = 0; v < 4; ++v) {
    const MeshInstance& m = frame.lists[v][0];
    float x = m.model[3][0], y = m.model[3][1];
    auto top = px.at(frame.camera.project({x, y, DemoFrame::CUBE}));
    auto side = px.at(frame.camera.project({x, y - DemoFrame::CUBE / 2, DemoFrame::CUBE * 0.4f}));
    double t = px.mean(top.first - 2, top.second - 2, 5, 5);
    double s = px.mean(side.first - 2, side.second - 2, 5, 5);
    if (v == 3) {
      // Half dissolved: some pixels stay, dithered.
      EXPECT_GT(t, 20.0) << "variant " << v;
      continue;
    }
    EXPECT_GT(t, 150.0) << "variant " << v;
    EXPECT_GT(t, s + 20.0) << "variant " << v << " side " << s;
  }
  // Ink darkens its cube.
  auto top0 = px.at(frame.camera.project({frame.lists[0][0].model[3][0], frame.lists[0][0].model[3][1], 3.0f}));
  auto top1 = px.at(frame.camera.project({frame.lists[1][0].model[3][0], frame.lists[1][0].model[3][1], 3.0f}));
  EXPECT_LT(px.mean(top1.first - 6, top1.second - 6, 13, 13), px.mean(top0.first - 6, top0.second - 6, 13, 13));
}

TEST(GlScene, GlassBlursThe3DImageUnderItsOwnPixelsOnAWideWindow) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  // A 960-wide window with the 540-wide play area in its middle.
  gpu.surface.resize(960, 960);
  DemoFrame frame(gpu);
  frame.play_w = 540;
  frame.camera.window_aspect = 1.0f;
  frame.camera.refit();
  frame.place_cubes(1);
  frame.build_hud(0);
  frame.ui.clear();
  ASSERT_TRUE(frame.render(0));
  Pixels bare{gpu.device().read_pixels(gpu.frame_output(), 0, 0, 960, 960), 960, 960};
  // A see-through glass panel over the clean cube: inside it the blurred 3D
  // image must match what lies beneath.
  const MeshInstance& m = frame.lists[0][0];
  auto top = bare.at(frame.camera.project({m.model[3][0], m.model[3][1], DemoFrame::CUBE}));
  ASSERT_GT(bare.mean(top.first - 4, top.second - 4, 9, 9), 150.0);
  float px = static_cast<float>(top.first - 210), py = static_cast<float>(top.second);
  frame.ui.glass_panels = 1;
  frame.ui.panel(px - 70, py - 70, 140, 140, 12, 540, 960, {0, 0, 0, 0});
  ASSERT_TRUE(frame.render(0));
  EXPECT_EQ(gpu.gl()->take_error(), "");
  Pixels glass{gpu.device().read_pixels(gpu.frame_output(), 0, 0, 960, 960), 960, 960};
  EXPECT_NEAR(glass.mean(top.first - 4, top.second - 4, 9, 9), bare.mean(top.first - 4, top.second - 4, 9, 9), 25.0);
  // Where the 3D image is black the glass shows only its own sheen.
  EXPECT_LT(glass.mean(top.first - 50, top.second - 50, 8, 8), glass.mean(top.first - 4, top.second - 4, 9, 9) - 200.0);
  // Outside the play area only the composed 3D image.
  EXPECT_LT(glass.mean(5, 5, 100, 100), 30.0);
  gpu.surface.resize(540, 960);
}

TEST(GlScene, AWorldOverlayUnderAModelIsHidden) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  DemoFrame frame(gpu);
  frame.place_cubes(1);
  frame.build_hud(0);
  frame.ui.clear();
  const MeshInstance& m = frame.lists[0][0];
  Vec3 centre{m.model[3][0], m.model[3][1], 0.05f};
  frame.fx.clear();
  FlatView view;
  view.view_proj = frame.camera.view_proj;
  view.aspect = frame.camera.aspect;
  view.screen_height = 960;
  view.eye = frame.camera.eye;
  view.target = frame.camera.target;
  frame.fx.ground_disc(view, centre, 1.0f, {1, 0, 1, 1});
  auto spot = Pixels{{}, 540, 960}.at(frame.camera.project(centre));
  ASSERT_TRUE(frame.render(0));
  Pixels covered{gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960), 540, 960};
  for (auto& l : frame.lists) l.clear();
  ASSERT_TRUE(frame.render(0));
  Pixels open{gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960), 540, 960};
  auto magenta = [](const Pixels& p, std::pair<int, int> at) {
    const std::uint8_t* c = &p.rgba[(static_cast<std::size_t>(at.second) * p.width + at.first) * 4];
    return c[0] > 200 && c[1] < 60 && c[2] > 200;
  };
  EXPECT_TRUE(magenta(open, spot));
  EXPECT_FALSE(magenta(covered, spot));
}

// Every way of pointing the vertex arrays gives the very same pixels: buffers
// bound apart from their attribute formats or attributes pointed anew, and
// instances started by the draw (base instance) or by pointing the instance
// attributes at the draw's first one, as a GL 3.3 context must. The cubes of
// every variant (four pipelines, two meshes in one store, instances from four
// first slots) and the interface.
TEST(GlScene, EveryWayOfPointingBuffersDrawsTheSamePixels) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  GlDevice& gl = *gpu.gl();
  gpu.surface.resize(540, 960);
  DemoFrame frame(gpu);
  frame.place_cubes(3);
  frame.build_hud(4);
  ASSERT_NE(frame.cube.first_vertex, frame.matte_cube.first_vertex);
  struct Way {
    bool apart;
    bool base_instance;
  };
  const Way ways[] = {{true, true}, {false, true}, {true, false}, {false, false}, {true, true}};
  std::vector<std::vector<std::uint8_t>> shots;
  for (const Way& way : ways) {
    gl.buffers_apart = way.apart;
    gl.base_instance = way.base_instance;
    ASSERT_TRUE(frame.render(0));
    shots.push_back(gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960));
  }
  gl.buffers_apart = true;
  gl.base_instance = true;
  EXPECT_EQ(gl.take_error(), "");
  for (std::size_t k = 1; k < shots.size(); ++k) {
    ASSERT_EQ(shots[0].size(), shots[k].size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < shots[0].size(); ++i) differing += shots[0][i] != shots[k][i];
    EXPECT_EQ(differing, 0u) << k;
  }
  // The cubes were drawn: their tops are bright.
  Pixels px{shots[0], 540, 960};
  const MeshInstance& m = frame.lists[0][0];
  auto top = px.at(frame.camera.project({m.model[3][0], m.model[3][1], DemoFrame::CUBE}));
  EXPECT_GT(px.mean(top.first - 2, top.second - 2, 5, 5), 150.0);
}

// Draws of two meshes of one store in four variants, from first slots that
// differ, one after another: where draws start their own instances they
// point no buffer anew; else each points the instance attributes.
TEST(GlScene, MeshDrawsOfOneStoreBindNoBufferAnew) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  GlDevice& gl = *gpu.gl();
  gpu.surface.resize(540, 960);
  DemoFrame frame(gpu);
  frame.place_cubes(3);
  ASSERT_TRUE(frame.render(0));
  for (bool base : {true, false}) {
    gl.base_instance = base;
    frame.meshes.reserve_instances(24);
    auto [dir, up] = Camera::orientation(frame.camera.yaw);
    frame.meshes.write_view(frame.camera.view_proj, dir);
    frame.world.begin_main_pass(gpu);
    auto round = [&](std::uint32_t slot) {
      for (int v = 0; v < 4; ++v) {
        frame.meshes.draw_mesh(v == 2 ? frame.matte_cube : frame.cube, slot, frame.lists[v]);
        slot += static_cast<std::uint32_t>(frame.lists[v].size());
      }
      std::uint64_t before = gl.buffer_binds;
      frame.meshes.upload_instances();
      return gl.buffer_binds - before;
    };
    round(0);
    std::uint64_t again = round(12);
    gpu.device().end_pass();
    if (base && gl.base_instances()) {
      EXPECT_EQ(again, 0u);
    } else {
      EXPECT_EQ(again, 4u) << "one per draw";
    }
  }
  gl.base_instance = true;
  EXPECT_EQ(gl.take_error(), "");
}
