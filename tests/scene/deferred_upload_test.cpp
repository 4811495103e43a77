#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <tuple>
#include <vector>

#include "render/mesh_store.hpp"
#include "render/recording_device.hpp"
#include "scene/gpu_bridge.hpp"

namespace {

namespace data = pel::data;
namespace render = pel::render;
namespace scene = pel::scene;

const render::GpuMesh& mesh_of(const scene::GpuPart& part) {
  return dynamic_cast<const scene::RendererMesh&>(*part.buffers).mesh();
}

// A mesh's vertex and index bytes where its store put them.
std::pair<std::vector<std::byte>, std::vector<std::byte>> bytes_of(const render::RecordingDevice& device,
                                                                   const render::GpuMesh& m) {
  auto slice = [&](render::Handle buffer, std::size_t first, std::size_t count, std::size_t size) {
    const std::vector<std::byte>& all = device.buffers.at(buffer).bytes;
    return std::vector<std::byte>(all.begin() + static_cast<std::ptrdiff_t>(first * size),
                                  all.begin() + static_cast<std::ptrdiff_t>((first + count) * size));
  };
  return {slice(m.store->vertex_buffer(), m.first_vertex, m.vertex_count, sizeof(render::DeviceVertex)),
          slice(m.store->index_buffer(), m.first_index, m.index_count, sizeof(render::MeshIndex))};
}

// The scene read while the GL context opens draws nothing until its meshes
// are placed, and then has the very bytes and mesh flags of a scene built
// straight onto the device, in buffers made once.
TEST(DeferredUpload, FinishedSceneMatchesOneBuiltOnTheDevice) {
  render::RecordingDevice direct;
  render::MeshStore direct_store(direct);
  scene::RendererUploader uploader(direct_store);
  scene::Scene built = scene::build_scene(uploader, scene::FigureLoad::Later);

  render::RecordingDevice later;
  render::MeshStore later_store(later);
  scene::PreparedScene prepared = scene::prepare_scene();
  ASSERT_EQ(prepared.scene.room_parts.size(), built.room_parts.size());
  ASSERT_FALSE(built.room_parts.empty());
  EXPECT_EQ(mesh_of(prepared.scene.room_parts[0]).index_count, 0U);

  prepared.uploads->finish(later_store);
  EXPECT_EQ(later.buffers_created, 2u) << "one vertex and one index buffer, made at their full size";
  EXPECT_EQ(later_store.vertices().used(), direct_store.vertices().used());
  EXPECT_EQ(later_store.indices().used(), direct_store.indices().used());
  for (std::size_t i = 0; i < built.room_parts.size(); ++i) {
    const render::GpuMesh& a = mesh_of(built.room_parts[i]);
    const render::GpuMesh& b = mesh_of(prepared.scene.room_parts[i]);
    EXPECT_EQ(std::tuple(a.index_count, a.all_special, a.plain, a.closed),
              std::tuple(b.index_count, b.all_special, b.plain, b.closed))
        << "part " << i;
    if (a.index_count > 0) {
      EXPECT_EQ(bytes_of(direct, a), bytes_of(later, b)) << "part " << i;
    }
  }

  // The scene's meshes give their places back when it goes, and the store
  // its buffers.
  prepared.scene = scene::Scene{};
  EXPECT_TRUE(later.buffers.empty());
}

}  // namespace
