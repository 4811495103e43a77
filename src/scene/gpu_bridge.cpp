/*
 * Binds the scene to the GPU renderer. Meshes reach the store either at once or through
 * DeferredUploader, whose finish places them after the device exists. Draws go through
 * RendererSink. The child and cat skin renderers are built either all on the device thread, or
 * from assets prepared on any thread (prepare_figure_assets) and then attached. Each frame,
 * prepare_figures writes palettes and slots before draw_figures issues the prepared draws.
 */
#include "scene/gpu_bridge.hpp"

#include <limits>

#include "base/assets.hpp"
#include "base/fatal.hpp"

namespace pel::scene {

std::unique_ptr<MeshBuffers> RendererUploader::upload(std::span<const data::MeshVertex> vertices,
                                                      std::span<const std::uint32_t> indices) {
  return std::make_unique<RendererMesh>(render::upload_mesh(store_, vertices, indices));
}

std::unique_ptr<MeshBuffers> DeferredUploader::upload(std::span<const data::MeshVertex> vertices,
                                                      std::span<const std::uint32_t> indices) {
  // The mesh returned here stays empty, and draws nothing, until finish places it; its raw pointer
  // is kept, so the scene must still own it then.
  auto mesh = std::make_unique<RendererMesh>();
  render::MeshPlan plan = render::plan_mesh(vertices, indices);
  // A mesh with nothing to draw is never kept and stays empty for good.
  if (!plan.drawn.empty()) {
    // The offset is taken before the append, so it points at this mesh's first vertex in the
    // shared copy.
    waiting_.push_back({mesh.get(), vertices_.size(), vertices.size(), std::move(plan)});
    vertices_.insert(vertices_.end(), vertices.begin(), vertices.end());
  }
  return mesh;
}

void DeferredUploader::finish(render::MeshStore& store) {
  // The store's buffers made once for all of them.
  std::size_t indices = 0;
  for (const Waiting& w : waiting_) indices += w.plan.drawn.size();
  // Reserving the total index and vertex counts first lets the store make its buffers once.
  store.reserve(vertices_.size(), indices);
  for (Waiting& w : waiting_) {
    std::span<const data::MeshVertex> vertices(vertices_.data() + w.first_vertex, w.vertex_count);
    w.mesh->place(render::upload_planned(store, vertices, w.plan));
  }
  // Swapping with empty vectors frees the capacity too, which clear would keep; a second finish
  // then places nothing.
  std::vector<Waiting>().swap(waiting_);
  std::vector<data::MeshVertex>().swap(vertices_);
}

PreparedScene prepare_scene() {
  PreparedScene p;
  p.uploads = std::make_unique<DeferredUploader>();
  p.scene = build_scene(*p.uploads, FigureLoad::Later);
  return p;
}

void RendererSink::draw_mesh(const MeshRef& mesh, std::span<const MeshInstance> instances, std::uint64_t first_slot) {
  // Only RendererMesh buffers can be drawn; any other kind is skipped silently.
  const auto* m = dynamic_cast<const RendererMesh*>(mesh.buffers);
  if (m == nullptr) return;
  // Slots are 32-bit on the renderer side; a larger first slot stops the program.
  if (first_slot > std::numeric_limits<std::uint32_t>::max()) base::fatal("не зарезервированы экземпляры мешей");
  meshes_.draw_mesh(m->mesh(), static_cast<std::uint32_t>(first_slot), instances);
}

std::optional<std::pair<std::uint8_t, std::array<float, 2>>> pick_room_toy(const Scene& scene,
                                                                           const render::Camera& camera, float ndc_x,
                                                                           float ndc_y) {
  auto [origin, dir] = camera.screen_ray(ndc_x, ndc_y);
  return pick_room_toy_on_ray(scene.room_toys, origin, dir);
}

namespace {

void free_skin_vertices(Scene& scene) {
  // The skins' vertices are on the device now; posing reads only bones and
  // clips (the triangle counts the documents show stay in the indices).
  std::vector<render::SkinVertex>().swap(scene.children.model.vertices);
  std::vector<render::SkinVertex>().swap(scene.cat.model.vertices);
}

}  // namespace

void attach_figure_renderers(Scene& scene, render::GpuContext& gpu) {
  // Three slots for the children: 0 and 1 at the table, 2 for the encyclopedia; the cat gets one.
  scene.children.renderer = std::make_unique<render::SkinRenderer>(
      gpu, scene.children.model, base::asset_bytes(render::CHILD_ATLAS_BLOCKS_ASSET), 3);
  scene.cat.renderer =
      std::make_unique<render::SkinRenderer>(gpu, scene.cat.model, base::asset_bytes(render::CAT_ATLAS_BLOCKS_ASSET), 1);
  // Must come after the renderers are built, since they read the vertices.
  free_skin_vertices(scene);
}

FigureAssets prepare_figure_assets(std::uint32_t atlas_cap) {
  FigureAssets f;
  f.children = load_child_figures();
  f.cat = load_cat();
  f.child_skin = render::prepare_skin(f.children.model, base::asset_bytes(render::CHILD_ATLAS_BLOCKS_ASSET), atlas_cap);
  f.cat_skin = render::prepare_skin(f.cat.model, base::asset_bytes(render::CAT_ATLAS_BLOCKS_ASSET), atlas_cap);
  return f;
}

void attach_figures(Scene& scene, render::GpuContext& gpu, FigureAssets figures) {
  // The models are moved into the scene first, because the renderers are built from the scene's
  // copies.
  scene.children = std::move(figures.children);
  scene.cat = std::move(figures.cat);
  scene.children.renderer = std::make_unique<render::SkinRenderer>(
      gpu, scene.children.model, base::asset_bytes(render::CHILD_ATLAS_BLOCKS_ASSET), std::move(figures.child_skin), 3);
  scene.cat.renderer = std::make_unique<render::SkinRenderer>(
      gpu, scene.cat.model, base::asset_bytes(render::CAT_ATLAS_BLOCKS_ASSET), std::move(figures.cat_skin), 1);
  free_skin_vertices(scene);
}

FigureDraws prepare_figures(Scene& scene, const render::Camera& camera, const std::array<float, 16>& vp) {
  FigureDraws d;
  auto [eye, up] = render::Camera::orientation(camera.yaw);
  CameraView volume(camera);
  // Totals scale with the figures drawn. For example, 2 children at 3 draws per figure add 6 draw
  // calls. Bytes count one uniform block plus one BoneRow per bone for each figure. A missing
  // renderer (headless) adds nothing.
  auto count = [&](std::uint32_t drawn, const render::SkinRenderer* r) {
    if (!r) return;
    d.draw_calls += std::uint64_t{drawn} * r->draws_per_figure();
    d.triangles += std::uint64_t{drawn} * r->triangles();
    d.uploaded_bytes += std::uint64_t{drawn} * (sizeof(render::SkinUniforms) + r->bone_count() * sizeof(render::BoneRow));
  };
  count(prepare_skinned_actors(scene.children, volume, vp, eye), scene.children.renderer.get());
  count(prepare_cat(scene.cat, volume, vp, eye), scene.cat.renderer.get());
  scene.figure_draw_calls = d.draw_calls;
  scene.figure_triangles = d.triangles;
  return d;
}

void draw_figures(Scene& scene) {
  // Without a renderer (headless) nothing is drawn.
  if (scene.children.renderer) scene.children.renderer->draw_prepared();
  if (scene.cat.renderer) scene.cat.renderer->draw_prepared();
}

RenderFlags render_flags(const render::GpuContext& gpu) {
  RenderFlags f;
  // Each flag is cleared only by its own profile; every other profile keeps both.
  f.room = gpu.render_profile != render::RenderProfile::WithoutRoom;
  f.world_fx = gpu.render_profile != render::RenderProfile::WithoutWorldFx;
  return f;
}

}  // namespace pel::scene
