#pragma once
// A frame with every renderer in it, shared by the GL tests and the render
// benchmark: a grid of cubes in the four mesh variants on the table, a world
// overlay, and an interface of glass and bordered panels, discs, capsules and
// text over the composed 3D image.
#include <cmath>
#include <string>
#include <vector>

#include "data/mesh_builder.hpp"
#include "render/camera.hpp"
#include "render/flat_batch.hpp"
#include "render/flat_renderer.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"
#include "render/world_target.hpp"

namespace pel::render {

struct DemoFrame {
  GpuContext& gpu;
  WorldTarget world;
  MeshRenderer meshes;
  FlatRenderer flat;
  Camera camera;
  GpuMesh cube, matte_cube;
  // One list per variant: clean, ink, matte, dissolve.
  std::vector<MeshInstance> lists[4];
  FlatBatch ui, fx;
  float play_w, play_h;

  static constexpr float CUBE = 3.0f;

  explicit DemoFrame(GpuContext& g, std::uint8_t quality = QUALITY_HIGH)
      : gpu(g),
        world(g, quality),
        meshes(g),
        flat(g),
        camera(static_cast<float>(g.surface_width()), static_cast<float>(g.surface_height())),
        play_w(static_cast<float>(g.surface_width())),
        play_h(static_cast<float>(g.surface_height())) {
    data::MeshBuilder b;
    b.add_box({0, 0, CUBE / 2}, {CUBE, CUBE, CUBE}, {0.85f, 0.85f, 0.85f});
    cube = upload_mesh(gpu.meshes(), b.vertices, b.indices);
    for (auto& v : b.vertices) v.roughness = 1.5f;
    matte_cube = upload_mesh(gpu.meshes(), b.vertices, b.indices);
    auto [z, p] = camera.fit_field();
    camera.zoom = camera.zoom_target = z;
    camera.pan = camera.pan_target = p;
    camera.refit();
  }

  // A grid of `per_variant` cubes per variant: variants in columns across x.
  void place_cubes(int per_variant) {
    int rows = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<float>(per_variant) / 4.0f) * 2.0f)));
    int cols = std::max(1, (per_variant + rows - 1) / rows);
    float spacing = std::min(4.6f / static_cast<float>(cols), 36.0f / static_cast<float>(rows));
    float scale = per_variant <= 4 ? 1.0f : std::min(1.0f, spacing / (CUBE * 1.3f));
    for (int v = 0; v < 4; ++v) {
      lists[v].clear();
      for (int i = 0; i < per_variant; ++i) {
        int r = i / cols, c = i % cols;
        MeshInstance m;
        const float column = static_cast<float>(c) - static_cast<float>(cols - 1) / 2.0f;
        float x = -7.5f + 5.0f * static_cast<float>(v) + column * spacing;
        float y = -15.0f + (per_variant <= 4 ? 10.0f * static_cast<float>(i) : static_cast<float>(r) * spacing);
        m.model = {{{scale, 0, 0, 0}, {0, scale, 0, 0}, {0, 0, scale, 0}, {x, y, 0, 1}}};
        m.tint = {1, 1, 1, 1};
        if (v == 1) m.ink = {0.8f, 3.0f, 0, 0};
        if (v == 3) m.tint[3] = 0.5f;
        lists[v].push_back(m);
      }
    }
  }

  // The interface: a top bar, a glass and a bordered panel with text, discs,
  // a capsule; `rows` extra lines of buttons for a busy HUD.
  void build_hud(int rows) {
    float W = play_w, H = play_h;
    ui.clear();
    ui.glass_panels = 1;
    ui.panel(20, 20, W - 40, 90, 18, W, H, {0.2f, 0.3f, 0.5f, 0.35f});
    ui.text("Монеты 120", 40, 45, 4.0f, W, H, {1, 1, 1, 1});
    ui.panel(30, H * 0.55f, W * 0.4f, 160, 16, W, H, {0.1f, 0.1f, 0.1f, 0.2f});
    ui.glass_panels = 0;
    ui.panel(W * 0.55f, H * 0.55f, W * 0.4f, 160, 16, W, H, {0.85f, 0.55f, 0.2f, 1.0f});
    ui.glass_panels = 1;
    ui.disc(W * 0.25f, H * 0.85f, 40, 0, W, H, {0.9f, 0.2f, 0.2f, 1});
    ui.annulus(W * 0.5f, H * 0.85f, 40, 8, W, H, {0.2f, 0.9f, 0.3f, 1});
    ui.capsule(W * 0.65f, H * 0.9f, W * 0.9f, H * 0.9f, 24, W, H, {0.3f, 0.5f, 0.95f, 1});
    for (int r = 0; r < rows; ++r) {
      float y = 130 + static_cast<float>(r) * 36.0f;
      ui.glass_panels = static_cast<std::uint8_t>(r % 2);
      ui.panel(40, y, W - 80, 30, 10, W, H, {0.15f, 0.2f, 0.3f, 0.5f});
      ui.text("Башня " + std::to_string(r) + ": уровень 2, 35 монет", 55, y + 8, 2.5f, W, H, {1, 1, 0.9f, 1});
      ui.disc(W - 60, y + 15, 10, 0, W, H, {1, 0.8f, 0.1f, 1});
    }
    fx.clear();
    FlatView view;
    view.view_proj = camera.view_proj;
    view.aspect = camera.aspect;
    view.screen_height = H;
    view.eye = camera.eye;
    view.target = camera.target;
    fx.ground_annulus(view, {0, 12, 0.05f}, 3.0f, 0.7f, {0.2f, 1.0f, 0.4f, 0.8f});
  }

  // One whole frame: "main", compose, "ui", present. False when skipped.
  bool render(float dt = 1.0f / 60.0f) {
    camera.update(dt);
    if (world.resize(gpu, QUALITY_HIGH) || !flat.backdrop_set()) flat.set_backdrop(world.colour);
    auto out = gpu.acquire();
    if (!out) return false;
    std::uint32_t total = 0;
    for (auto& l : lists) total += static_cast<std::uint32_t>(l.size());
    meshes.reserve_instances(total);
    auto [dir, up] = Camera::orientation(camera.yaw);
    meshes.write_view(camera.view_proj, dir);
    std::uint32_t fx_n = flat.upload(true, fx);
    world.begin_main_pass(gpu);
    std::uint32_t slot = 0;
    for (int v = 0; v < 4; ++v) {
      meshes.draw_mesh(v == 2 ? matte_cube : cube, slot, lists[v]);
      slot += static_cast<std::uint32_t>(lists[v].size());
    }
    meshes.upload_instances();
    flat.draw(true, 0, fx_n);
    gpu.device().end_pass();
    world.compose(gpu, *out, world.colour);
    std::uint32_t ui_n = flat.upload(false, ui);
    std::uint32_t pw = static_cast<std::uint32_t>(play_w);
    begin_ui_pass(gpu, *out, (gpu.surface_width() - pw) / 2, pw, false);
    flat.draw(false, 0, ui_n);
    gpu.device().end_pass();
    gpu.present();
    return true;
  }
};

}  // namespace pel::render
