#include "scene/gpu_bridge.hpp"

#include <limits>

#include "base/fatal.hpp"

namespace pel::scene {

std::unique_ptr<MeshBuffers> RendererUploader::upload(std::span<const data::MeshVertex> vertices,
                                                      std::span<const std::uint32_t> indices) {
  return std::make_unique<RendererMesh>(device_, render::upload_mesh(device_, vertices, indices));
}

void RendererSink::draw_mesh(const MeshRef& mesh, std::span<const MeshInstance> instances, std::uint64_t first_slot) {
  const auto* m = dynamic_cast<const RendererMesh*>(mesh.buffers);
  if (m == nullptr) return;
  if (first_slot > std::numeric_limits<std::uint32_t>::max()) base::fatal("не зарезервированы экземпляры мешей");
  meshes_.draw_mesh(m->mesh(), static_cast<std::uint32_t>(first_slot), instances);
}

std::optional<std::pair<std::uint8_t, std::array<float, 2>>> pick_room_toy(const Scene& scene,
                                                                           const render::Camera& camera, float ndc_x,
                                                                           float ndc_y) {
  auto [origin, dir] = camera.screen_ray(ndc_x, ndc_y);
  return pick_room_toy_on_ray(scene.room_toys, origin, dir);
}

RenderFlags render_flags(const render::GpuContext& gpu) {
  RenderFlags f;
  f.room = gpu.render_profile != render::RenderProfile::WithoutRoom;
  f.world_fx = gpu.render_profile != render::RenderProfile::WithoutWorldFx;
  return f;
}

}  // namespace pel::scene
