#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

#include "render/recording_device.hpp"
#include "scene/gpu_bridge.hpp"

namespace {

using namespace pel;

// Every buffer on the device by label, size and contents, in a fixed order.
using BufferRows = std::vector<std::tuple<std::string, std::size_t, std::vector<std::byte>>>;
BufferRows buffer_rows(const render::RecordingDevice& device) {
  BufferRows rows;
  for (const auto& [handle, b] : device.buffers) rows.emplace_back(b.label, b.size, b.bytes);
  std::sort(rows.begin(), rows.end());
  return rows;
}

const render::GpuMesh& mesh_of(const scene::GpuPart& part) {
  return dynamic_cast<const scene::RendererMesh&>(*part.buffers).mesh();
}

// The scene read while the GL context opens draws nothing until its buffers
// are made, and then has the very buffers and mesh flags of a scene built
// straight onto the device.
TEST(DeferredUpload, FinishedSceneMatchesOneBuiltOnTheDevice) {
  render::RecordingDevice direct;
  scene::RendererUploader uploader(direct);
  scene::Scene built = scene::build_scene(uploader, scene::FigureLoad::Later);

  render::RecordingDevice later;
  scene::PreparedScene prepared = scene::prepare_scene();
  ASSERT_EQ(prepared.scene.room_parts.size(), built.room_parts.size());
  ASSERT_FALSE(built.room_parts.empty());
  EXPECT_EQ(mesh_of(prepared.scene.room_parts[0]).index_count, 0U);

  prepared.uploads->finish(later);
  EXPECT_EQ(buffer_rows(later), buffer_rows(direct));
  for (std::size_t i = 0; i < built.room_parts.size(); ++i) {
    const render::GpuMesh& a = mesh_of(built.room_parts[i]);
    const render::GpuMesh& b = mesh_of(prepared.scene.room_parts[i]);
    EXPECT_EQ(std::tuple(a.index_count, a.all_special, a.plain, a.closed),
              std::tuple(b.index_count, b.all_special, b.plain, b.closed))
        << "part " << i;
  }

  // The scene's meshes give their buffers back when it goes.
  prepared.scene = scene::Scene{};
  EXPECT_TRUE(later.buffers.empty());
}

}  // namespace
