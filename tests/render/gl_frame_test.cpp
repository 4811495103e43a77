#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include <fmt/format.h>

#include "eventually.hpp"
#include "gl_window.hpp"
#include "render/flat_renderer.hpp"
#include "render/gl_device.hpp"
#include "render/mesh_renderer.hpp"
#include "render/world_target.hpp"
#include "render_scene.hpp"

using namespace pel::render;

namespace {

// A stand-in for the room: one full-screen triangle of the room's wall colour.
const char* ROOM_FILL = R"(
#ifdef VERTEX_STAGE
void main() {
  vec2 c = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  gl_Position = vec4(c, 2.0 * 0.5 - 1.0, 1.0);
}
#endif
#ifdef FRAGMENT_STAGE
out vec4 o_colour;
void main() { o_colour = vec4(0.30, 0.20, 0.10, 1.0); }
#endif
)";

// A full-screen triangle of one colour at depth 0.5, drawn where the depth is nearer than that.
Handle fill_pipeline(GpuDevice& d, std::array<float, 3> c) {
  PipelineDesc p;
  p.label = "заливка";
  p.source = std::string(ROOM_FILL);
  p.source.replace(p.source.find("0.30, 0.20, 0.10"), 16, fmt::format("{:.2f}, {:.2f}, {:.2f}", c[0], c[1], c[2]));
  p.depth_test = DepthTest::Less;
  p.depth_write = true;
  return d.create_pipeline(p);
}

}  // namespace

TEST(GlFrame, MainComposeUiAndBlitShowTheRoomNotBlack) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  EXPECT_EQ(gpu.surface_width(), 540u);
  EXPECT_EQ(gpu.surface_height(), 960u);
  EXPECT_FALSE(gpu.adapter.renderer.empty());

  WorldTarget world(gpu, effective_quality(QUALITY_MEDIUM, gpu.weak_gpu));
  EXPECT_EQ(world.width, 432u);
  PipelineDesc p;
  p.label = "комната-заглушка";
  p.source = ROOM_FILL;
  p.depth_test = DepthTest::Less;
  p.depth_write = true;
  Handle room = gpu.device().create_pipeline(p);

  auto out = gpu.acquire();
  ASSERT_TRUE(out.has_value());
  auto before = gpu.device().counters;
  world.begin_main_pass(gpu);
  gpu.device().set_pipeline(room);
  gpu.device().draw(0, 3, 1);
  gpu.device().end_pass();
  world.compose(gpu, *out, world.colour);
  PassDesc ui;
  ui.label = "ui";
  ui.target = *out;
  ui.viewport = {0, 0, 540, 960};
  gpu.device().begin_pass(ui);
  gpu.device().end_pass();
  gpu.present();
  EXPECT_EQ(gpu.device().counters.passes - before.passes, 3u);
  EXPECT_EQ(gpu.gl()->take_error(), "");

  auto px = gpu.device().read_pixels(*out, 0, 0, 540, 960);
  // Coarse: the middle and a corner carry the room colour, sRGB-encoded.
  for (std::size_t at : {std::size_t{480 * 540 + 270}, std::size_t{5 * 540 + 5}, std::size_t{955 * 540 + 535}}) {
    EXPECT_NEAR(px[at * 4 + 0], srgb_byte(0.30f), 2) << at;
    EXPECT_NEAR(px[at * 4 + 1], srgb_byte(0.20f), 2) << at;
    EXPECT_NEAR(px[at * 4 + 2], srgb_byte(0.10f), 2) << at;
  }
}

// The still room drawn again in bands over the held picture: each band
// clears and draws its own rows, colour and depth, and leaves the others
// as they were, and the main pass shows both.
TEST(GlFrame, ABandOfTheRoomReplacesOnlyItsRowsOfTheHeldPicture) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  GpuDevice& d = gpu.device();
  WorldTarget world(gpu, QUALITY_HIGH);
  const std::array<float, 3> old_colour{0.30f, 0.20f, 0.10f}, new_colour{0.10f, 0.30f, 0.50f};
  const Handle old_room = fill_pipeline(d, old_colour), new_room = fill_pipeline(d, new_colour);
  StillLayerKey key;
  key.view_proj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  key.light.fill(0.5f);
  ASSERT_TRUE(world.begin_still_pass(gpu, key));
  d.set_pipeline(old_room);
  d.draw(0, 3, 1);
  d.end_pass();
  key.light[0] += 0.01f;
  ASSERT_TRUE(world.begin_still_pass(gpu, key));
  d.set_pipeline(new_room);
  d.draw(0, 3, 1);
  d.end_pass();
  world.begin_main_pass(gpu, true);
  d.end_pass();
  EXPECT_EQ(gpu.gl()->take_error(), "");
  const std::uint32_t width = world.width, height = world.height;
  auto expect_rows = [&](Handle target, std::uint32_t new_rows, const char* what) {
    auto px = d.read_pixels(target, 0, 0, width, height);
    for (std::uint32_t y : {0u, std::max(height - new_rows, 1u) - 1, height - new_rows, height - 1}) {
      const std::array<float, 3>& c = y >= height - new_rows ? new_colour : old_colour;
      for (std::uint32_t x : {0u, width / 2, width - 1}) {
        const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(p[k], srgb_byte(c[k]), 2) << what << " row " << y << " column " << x;
      }
    }
  };
  expect_rows(world.still_target, STILL_BAND_ROWS, "held picture");
  expect_rows(world.target, STILL_BAND_ROWS, "3D target");
  while (world.still_redraws == 1) {
    ASSERT_TRUE(world.begin_still_pass(gpu, key));
    d.set_pipeline(new_room);
    d.draw(0, 3, 1);
    d.end_pass();
  }
  expect_rows(world.still_target, height, "whole picture");
}

TEST(GlFrame, SurfaceFollowsAResize) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(600, 800);
  EXPECT_FALSE(gpu.surface.reconfigure_needed);
  // The window is 540 x 960: frames of another size go through the surface.
  ASSERT_TRUE(gpu.acquire().has_value());
  ASSERT_NE(gpu.device().texture_desc(gpu.surface_texture), nullptr);
  EXPECT_EQ(gpu.device().texture_desc(gpu.surface_texture)->width, 600u);
  gpu.surface.resize(540, 960);
  ASSERT_TRUE(gpu.acquire().has_value());
  if (gpu.gl()->window_stores_srgb()) {
    // Frames go into the window: no surface is made for them.
    EXPECT_EQ(gpu.surface_texture, 0u);
    gpu.window_frames = false;
    ASSERT_TRUE(gpu.acquire().has_value());
    gpu.window_frames = true;
  }
  ASSERT_NE(gpu.device().texture_desc(gpu.surface_texture), nullptr);
  EXPECT_EQ(gpu.device().texture_desc(gpu.surface_texture)->height, 960u);
  // Larger than any texture the context can hold: waits and retries.
  gpu.surface.resize(1u << 20, 10);
  EXPECT_TRUE(gpu.surface.reconfigure_needed);
  EXPECT_FALSE(gpu.acquire().has_value());
  gpu.surface.resize(540, 960);
  EXPECT_TRUE(gpu.acquire().has_value());
}

TEST(GlFrame, BlitCopiesTheEncodedBytesToTheWindow) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  auto out = gpu.acquire();
  ASSERT_TRUE(out.has_value());
  PassDesc clear;
  clear.label = "ui";
  clear.target = *out;
  clear.clear_colour = std::array<float, 4>{0.2f, 0.5f, 0.05f, 1.0f};
  clear.viewport = {0, 0, gpu.surface_width(), gpu.surface_height()};
  gpu.device().begin_pass(clear);
  gpu.device().end_pass();
  gpu.gl()->blit_to_window(*out, gpu.surface_width(), gpu.surface_height());
  // With sRGB writes off the window must receive the stored bytes unchanged.
  unsigned char window[4] = {};
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, window);
  auto ours = gpu.device().read_pixels(*out, 10, gpu.surface_height() - 11, 1, 1);
  EXPECT_EQ(gpu.gl()->take_error(), "");
  EXPECT_NEAR(ours[1], srgb_byte(0.5f), 1);
  for (int c = 0; c < 3; ++c) EXPECT_EQ(window[c], ours[c]) << c;
}

// On llvmpipe the device flushes after every few thousand triangles, so
// the rasteriser threads start on a pass before its last draw.
TEST(GlFrame, SoftwareRasteriserIsFlushedAsTrianglesAddUp) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  GlDevice& gl = *gpu.gl();
  ASSERT_TRUE(is_software_rasteriser(gpu.adapter)) << gpu.adapter.renderer;
  EXPECT_EQ(gl.flush_triangles, 3000u);
  WorldTarget world(gpu, QUALITY_HIGH);
  PipelineDesc p;
  p.label = "комната-заглушка";
  p.source = ROOM_FILL;
  Handle fill = gl.create_pipeline(p);
  auto flushes_for = [&](std::uint64_t every, std::uint32_t triangles, int draws) {
    std::uint64_t keep = gl.flush_triangles;
    gl.flush_triangles = every;
    std::uint64_t before = gl.flushes;
    // One pixel: thousands of full-screen triangles would keep the
    // rasteriser busy long after the test.
    PassDesc pass;
    pass.label = "main";
    pass.target = world.target;
    pass.viewport = {0, 0, 1, 1};
    gl.begin_pass(pass);
    gl.set_pipeline(fill);
    for (int i = 0; i < draws; ++i) gl.draw(0, 3, triangles);
    gl.end_pass();
    gl.flush_triangles = keep;
    EXPECT_TRUE(gl.wait_idle(5.0));
    return gl.flushes - before;
  };
  EXPECT_EQ(flushes_for(0, 5000, 3), 0u);
  // Each flush starts the count anew: ten draws of 400 flush three times
  // (after the second or third draw, then every third).
  EXPECT_EQ(flushes_for(1000, 400, 10), 3u);
  EXPECT_EQ(gl.take_error(), "");
}

namespace {

// Threads of this process named as Mesa names its GL thread.
int mesa_gl_threads() {
  int n = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    n += name.ends_with(":gl0");
  }
  return n;
}

// Mesa's GL threads once they number `n`, or as many as are left when the
// wait gives up. A thread names itself once it runs, and one that was joined
// can stay listed a moment longer, more so on a busy machine.
int mesa_gl_threads_become(int n) {
  pel::testing::eventually([n] { return mesa_gl_threads() == n; });
  return mesa_gl_threads();
}

// Whether the process was started with the variable set (its environment
// as it began, whatever was set since).
bool started_with(const std::string& name) {
  std::ifstream in("/proc/self/environ", std::ios::binary);
  for (std::string entry; std::getline(in, entry, '\0');) {
    if (entry.starts_with(name + "=")) return true;
  }
  return false;
}

}  // namespace

// Debian 12's llvmpipe can free a scene's fence while a rasteriser thread
// still signals it, far more often with Mesa's GL thread on: the thread the
// game asked for goes again on a software rasteriser, and a player's own
// setting of the variable stays.
TEST(GlFrame, SoftwareRasteriserRunsWithoutTheGlThreadTheGameAskedFor) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  ASSERT_TRUE(is_software_rasteriser(w.gpu->adapter)) << w.gpu->adapter.renderer;
  if (started_with("mesa_glthread")) GTEST_SKIP() << "mesa_glthread was set for this run";
  EXPECT_TRUE(w.gpu->driver_thread_ended);
  EXPECT_EQ(mesa_gl_threads_become(0), 0);
  EXPECT_EQ(w.gpu->gl()->take_error(), "");
}

TEST(GlFrameDeathTest, APlayersOwnGlThreadSettingStays) {
  // A process of its own: Mesa reads the variable as the display opens.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("mesa_glthread", "true", 1);
        request_threaded_gl();
        SDL_Init(SDL_INIT_VIDEO);
        SDL_Window* window = SDL_CreateWindow("pelmark-test", 0, 0, 64, 64, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        std::string error;
        std::unique_ptr<GpuContext> gpu = window ? GpuContext::create(window, error) : nullptr;
        _exit(gpu && !gpu->driver_thread_ended && mesa_gl_threads_become(1) == 1 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(GlFrame, FramesGoIntoTheWindowOnlyWhenItStoresSrgbAtTheSurfaceSize) {
  EXPECT_TRUE(draws_into_window(true, {540, 960}, {540, 960}));
  // A linear window would show the encoded bytes encoded twice.
  EXPECT_FALSE(draws_into_window(false, {540, 960}, {540, 960}));
  // A window of another size takes the surface scaled by the blit.
  EXPECT_FALSE(draws_into_window(true, {960, 960}, {540, 960}));
  EXPECT_FALSE(draws_into_window(true, {540, 961}, {540, 960}));
}

TEST(GlFrame, AFrameInTheWindowHoldsTheBytesOfTheSameFrameInTheSurface) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  if (!gpu.gl()->window_stores_srgb()) GTEST_SKIP() << "this window's framebuffer is not sRGB";
  DemoFrame frame(gpu);
  frame.place_cubes(3);
  frame.build_hud(6);

  gpu.window_frames = false;
  ASSERT_TRUE(frame.render(0));
  EXPECT_EQ(gpu.frame_output(), gpu.surface_target);
  auto surface = gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);
  gpu.window_frames = true;
  ASSERT_TRUE(frame.render(0));
  EXPECT_NE(gpu.frame_output(), gpu.surface_target);
  auto window = gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);
  EXPECT_EQ(gpu.gl()->take_error(), "");
  ASSERT_EQ(window.size(), surface.size());
  // The window has no alpha of its own. Its blending may round a step
  // apart from the surface's at soft edges, never more.
  int worst = 0;
  std::size_t differing = 0;
  for (std::size_t i = 0; i < window.size(); i += 4) {
    bool same = true;
    for (int c = 0; c < 3; ++c) {
      int d = std::abs(static_cast<int>(window[i + c]) - static_cast<int>(surface[i + c]));
      worst = std::max(worst, d);
      same = same && d == 0;
    }
    differing += same ? 0 : 1;
  }
  EXPECT_LE(worst, 1);
  EXPECT_LT(differing, window.size() / 4 / 100);
}

TEST(GlFrame, CutGlassAndMergedRunsShowTheSamePicture) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  GpuContext& gpu = *w.gpu;
  gpu.surface.resize(540, 960);
  DemoFrame frame(gpu);
  frame.place_cubes(40);
  frame.build_hud(8);
  // A command band of glass buttons over a glass band, and a panel over a panel.
  frame.ui.glass_panels = 1;
  frame.ui.panel(2, 840, 536, 110, 25, 540, 960, {0.05f, 0.14f, 0.19f, 0.5f});
  for (int i = 0; i < 7; ++i) {
    float x = 8.0f + 74.0f * static_cast<float>(i);
    frame.ui.panel(x, 850, 68, 80, 18, 540, 960, {0.92f, 0.97f, 1.0f, 0.54f});
    frame.ui.disc(x + 34, 885, 20, 0, 540, 960, {0.1f, 0.4f, 0.9f, 1});
  }
  frame.ui.panel(300, 300, 200, 150, 12, 540, 960, {0.3f, 0.2f, 0.1f, 0.3f});
  frame.ui.panel(330, 330, 100, 60, 30, 540, 960, {0.9f, 0.9f, 0.9f, 0.7f});

  frame.flat.split_glass = false;
  frame.flat.merge_runs = false;
  ASSERT_TRUE(frame.render(0));
  auto whole = gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);
  frame.flat.split_glass = true;
  frame.flat.merge_runs = true;
  ASSERT_TRUE(frame.render(0));
  auto cut = gpu.device().read_pixels(gpu.frame_output(), 0, 0, 540, 960);
  EXPECT_EQ(gpu.gl()->take_error(), "");
  ASSERT_EQ(whole.size(), cut.size());
  int worst = 0;
  for (std::size_t i = 0; i < whole.size(); i += 4) {
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, std::abs(static_cast<int>(whole[i + c]) - static_cast<int>(cut[i + c])));
  }
  EXPECT_LE(worst, 1);
}

// A pipeline's program is linked when it is first bound, so a shader that does
// not link would only stop the game at the first frame needing it: this binds
// every built-in one. The interface and effect twins of each flat kind differ
// only in depth test and share their program.
TEST(GlFrame, EveryBuiltInPipelineLinksOnFirstBindAndTwinsShareAProgram) {
  GlWindow& w = GlWindow::get();
  ASSERT_TRUE(w.gpu) << w.error;
  // A device of its own on the window's context: no program of another test.
  std::unique_ptr<GpuContext> gpu = GpuContext::headless(std::make_unique<GlDevice>(), 540, 960);
  GlDevice* gl = gpu->gl();
  ASSERT_NE(gl, nullptr);
  MeshRenderer mesh(*gpu);
  FlatRenderer flat(*gpu);
  WorldTarget world(*gpu, 3);
  EXPECT_EQ(gl->program_count(), 0u);

  std::vector<Handle> pipelines{world.pipeline};
  for (MeshVariant v : {MeshVariant::Clean, MeshVariant::Ink, MeshVariant::Matte, MeshVariant::Dissolve})
    for (bool plain : {false, true}) pipelines.push_back(mesh.pipeline(v, plain));
  for (bool fx : {false, true})
    for (int k = 0; k < 5; ++k) pipelines.push_back(flat.pipeline(fx, static_cast<FlatKind>(k)));
  for (Handle p : pipelines) gl->set_pipeline(p);

  EXPECT_TRUE(gl->take_error().empty());
  // Compose 1, mesh 5 (plain matte is matte itself, ink is dissolve), flat 5.
  EXPECT_EQ(gl->program_count(), 11u);
}
