#pragma once
// The scene on the real renderer: meshes uploaded into the context's mesh
// store, draws handed to `MeshRenderer::draw_mesh`, the orbit camera as the
// view volume and the render profile as the composition's flags.
//
// The scene's uploaded meshes give their places back to the store they were
// made in, so the Scene must go before the GpuContext.
#include "render/camera.hpp"
#include "render/gpu_context.hpp"
#include "render/material_texture.hpp"
#include "render/mesh_renderer.hpp"
#include "render/skin_gpu.hpp"
#include "scene/scene.hpp"

namespace pel::scene {

// One mesh on the device, or one waiting for it (DeferredUploader).
class RendererMesh final : public MeshBuffers {
 public:
  explicit RendererMesh(render::GpuMesh mesh) : mesh_(mesh) {}
  RendererMesh() = default;
  ~RendererMesh() override { render::release_mesh(mesh_); }
  RendererMesh(const RendererMesh&) = delete;
  RendererMesh& operator=(const RendererMesh&) = delete;
  const render::GpuMesh& mesh() const { return mesh_; }
  // A waiting mesh gets its place.
  void place(render::GpuMesh mesh) { mesh_ = mesh; }

 private:
  render::GpuMesh mesh_;
};

class RendererUploader final : public MeshUploader {
 public:
  explicit RendererUploader(render::MeshStore& store) : store_(store) {}
  std::unique_ptr<MeshBuffers> upload(std::span<const data::MeshVertex> vertices,
                                      std::span<const std::uint32_t> indices) override;

 private:
  render::MeshStore& store_;
};

// For a scene built before there is a device (on a thread of its own while
// the GL context opens): each mesh is planned and kept with a copy of its
// vertices, and placed in the store by finish() once the device is there.
// Until then the scene's meshes draw nothing.
class DeferredUploader final : public MeshUploader {
 public:
  std::unique_ptr<MeshBuffers> upload(std::span<const data::MeshVertex> vertices,
                                      std::span<const std::uint32_t> indices) override;
  // Places every kept mesh in the store, in the order they were asked for;
  // the scene the meshes went into must still be alive.
  void finish(render::MeshStore& store);

 private:
  struct Waiting {
    RendererMesh* mesh;
    std::size_t first_vertex;
    std::size_t vertex_count;
    render::MeshPlan plan;
  };
  std::vector<Waiting> waiting_;
  // All the kept vertices in one piece: one mapping of its own, given back
  // whole by finish() rather than left in the heap of the thread that built
  // the scene.
  std::vector<data::MeshVertex> vertices_;
};

// A scene built without a device and the uploads it waits for.
struct PreparedScene {
  Scene scene;
  std::unique_ptr<DeferredUploader> uploads;
};
PreparedScene prepare_scene();

class RendererSink final : public MeshSink {
 public:
  explicit RendererSink(render::MeshRenderer& meshes) : meshes_(meshes) {}
  // Meshes the uploader above did not make (headless stand-ins) are skipped.
  void draw_mesh(const MeshRef& mesh, std::span<const MeshInstance> instances, std::uint64_t first_slot) override;

 private:
  render::MeshRenderer& meshes_;
};

class CameraView final : public ViewVolume {
 public:
  explicit CameraView(const render::Camera& camera) : camera_(camera) {}
  bool sphere_visible(std::array<float, 3> centre, float radius) const override {
    return camera_.sphere_visible(centre, radius);
  }
  float zoom() const override { return camera_.zoom; }

 private:
  const render::Camera& camera_;
};

// The toy under a point of the play area in clip units, through the camera.
std::optional<std::pair<std::uint8_t, std::array<float, 2>>> pick_room_toy(const Scene& scene,
                                                                           const render::Camera& camera, float ndc_x,
                                                                           float ndc_y);

// What the context's render profile leaves out of the composition.
RenderFlags render_flags(const render::GpuContext& gpu);

// The skin pipelines of the children (slots 0 and 1 for the table, 2 for
// the encyclopedia) and of the cat, each with its built-in atlas.
void attach_figure_renderers(Scene& scene, render::GpuContext& gpu);

// The children and the cat with their skins as far as they go without the
// device (any thread: the start makes them while the window and the GL
// context open), for a device of `atlas_cap`.
struct FigureAssets {
  ChildFigures children;
  CatRender cat;
  render::SkinPrep child_skin;
  render::SkinPrep cat_skin;
};
FigureAssets prepare_figure_assets(std::uint32_t atlas_cap = render::MATERIAL_SIZE_CAP);
// Into a scene built with FigureLoad::Later, with their skin renderers.
void attach_figures(Scene& scene, render::GpuContext& gpu, FigureAssets figures);

// What the figures add to a frame's counts.
struct FigureDraws {
  std::uint64_t draw_calls = 0;
  std::uint64_t triangles = 0;
  std::uint64_t uploaded_bytes = 0;
};
// Before the 3D pass: the children and the cat on screen get their palettes
// and slots written (vp as the meshes use it).
FigureDraws prepare_figures(Scene& scene, const render::Camera& camera, const std::array<float, 16>& vp);
// In the 3D pass, after the meshes: the figures prepared.
void draw_figures(Scene& scene);

}  // namespace pel::scene
