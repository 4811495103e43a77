#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "data/mesh_builder.hpp"
#include "render/mesh_store.hpp"
#include "render/recording_device.hpp"

using namespace pel::render;

namespace {

// `count` u32 values from `from` on, as an arena of u32 takes them.
std::vector<std::uint32_t> run(std::uint32_t from, std::uint32_t count) {
  std::vector<std::uint32_t> v(count);
  std::iota(v.begin(), v.end(), from);
  return v;
}

std::uint32_t place_run(RecordingDevice& d, BufferArena& a, std::uint32_t from, std::uint32_t count) {
  std::vector<std::uint32_t> v = run(from, count);
  return a.place(d, std::as_bytes(std::span<const std::uint32_t>(v)));
}

std::vector<std::uint32_t> read(const RecordingDevice& d, const BufferArena& a, std::uint32_t first, std::uint32_t count) {
  std::vector<std::uint32_t> v(count);
  std::memcpy(v.data(), d.buffers.at(a.buffer()).bytes.data() + std::size_t{first} * 4, std::size_t{count} * 4);
  return v;
}

}  // namespace

// Given-back ranges are reused first fit and merged with their free
// neighbours; one at the end lowers the end, so the buffer grows only when
// nothing fits.
TEST(BufferArena, ReusesAndMergesFreeRanges) {
  RecordingDevice d;
  BufferArena a("test", 4, BufferUsage::Index);
  auto place = [&](std::uint32_t count) { return place_run(d, a, 1000 * count, count); };
  EXPECT_EQ(place(10), 0u);
  EXPECT_EQ(place(20), 10u);
  EXPECT_EQ(place(5), 30u);
  a.release(d, 10, 20);
  EXPECT_EQ(place(15), 10u) << "first fit in the hole";
  EXPECT_EQ(place(10), 35u) << "the 5 left over are too few";
  a.release(d, 0, 10);
  a.release(d, 10, 15);
  EXPECT_EQ(place(30), 0u) << "0..10, 10..25 and 25..30 merged";
  a.release(d, 35, 10);
  EXPECT_EQ(place(10), 35u) << "the end lowered";
  EXPECT_EQ(a.used(), 45u);
  EXPECT_EQ(d.buffers_created, 1u);
  EXPECT_EQ(read(d, a, 0, 30), run(30000, 30));
  EXPECT_EQ(read(d, a, 30, 5), run(5000, 5));
}

// Growing copies what is in use into the larger buffer and frees the old
// one; the last range given back frees the buffer.
TEST(BufferArena, GrowsKeepingItsContentsAndEmptiedGivesItsBufferBack) {
  RecordingDevice d;
  BufferArena a("test", 4, BufferUsage::Index);
  std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;  // (first, count)
  for (std::uint32_t i = 0; i < 6; ++i) {
    std::uint32_t count = 300 + i;
    placed.emplace_back(place_run(d, a, i * 10000, count), count);
  }
  EXPECT_GT(a.capacity(), 1024u);
  EXPECT_EQ(d.buffers.size(), 1u);
  for (std::uint32_t i = 0; i < placed.size(); ++i)
    EXPECT_EQ(read(d, a, placed[i].first, placed[i].second), run(i * 10000, placed[i].second)) << i;
  a.reserve(d, 5000);
  EXPECT_GE(a.capacity(), a.used() + 5000u);
  EXPECT_EQ(read(d, a, placed[3].first, placed[3].second), run(30000, placed[3].second));
  EXPECT_THROW(a.release(d, a.capacity(), 1), pel::base::FatalError);
  for (const auto& [first, count] : placed) a.release(d, first, count);
  EXPECT_TRUE(d.buffers.empty());
  EXPECT_EQ(a.buffer(), 0u);
}

// A store's meshes share its two buffers; an empty mesh takes no place.
TEST(MeshStore, MeshesShareTwoBuffers) {
  RecordingDevice d;
  MeshStore store(d);
  pel::data::MeshBuilder a, b;
  a.add_box({0, 0, 0}, {1, 1, 1}, {1, 0, 0});
  b.add_box({0, 0, 0}, {2, 2, 2}, {0, 1, 0});
  MeshStore::Placed pa = store.place(a.vertices, a.indices);
  MeshStore::Placed pb = store.place(b.vertices, b.indices);
  MeshStore::Placed none = store.place({}, {});
  EXPECT_EQ(pb.first_vertex, pa.vertex_count);
  EXPECT_EQ(pb.first_index, pa.index_count);
  EXPECT_EQ(none.index_count, 0u);
  EXPECT_EQ(d.buffers.size(), 2u);
  const auto& verts = d.buffers.at(store.vertex_buffer()).bytes;
  std::vector<DeviceVertex> packed;
  for (const auto& v : b.vertices) packed.push_back(device_vertex(v));
  EXPECT_EQ(std::memcmp(verts.data() + pb.first_vertex * sizeof(DeviceVertex), packed.data(),
                        packed.size() * sizeof(DeviceVertex)),
            0);
  store.release(pa);
  store.release(pb);
  store.release(none);
  EXPECT_TRUE(d.buffers.empty());
}

// The store keeps 16-bit indices: a mesh whose indices all fit reads them
// back as written, up to the last one 16 bits hold; one beyond is refused
// with its reason and leaves the store as it was.
TEST(MeshStore, IndicesAreSixteenBitsAndAMeshBeyondIsRefused) {
  RecordingDevice d;
  MeshStore store(d);
  std::vector<pel::data::MeshVertex> vertices(65537);
  const std::vector<std::uint32_t> fits{0, 65535, 1, 2, 65534, 3};
  MeshStore::Placed p = store.place(vertices, fits);
  ASSERT_EQ(p.index_count, fits.size());
  const auto& bytes = d.buffers.at(store.index_buffer()).bytes;
  std::vector<MeshIndex> back(fits.size());
  std::memcpy(back.data(), bytes.data() + p.first_index * sizeof(MeshIndex), back.size() * sizeof(MeshIndex));
  EXPECT_EQ(std::vector<std::uint32_t>(back.begin(), back.end()), fits);
  const std::uint32_t verts = store.vertices().used(), indices = store.indices().used();
  try {
    store.place(vertices, std::vector<std::uint32_t>{0, 65536, 1});
    ADD_FAILURE() << "a mesh with index 65536 was placed";
  } catch (const std::length_error& e) {
    EXPECT_NE(std::string(e.what()).find("65536"), std::string::npos) << e.what();
  }
  EXPECT_EQ(store.vertices().used(), verts);
  EXPECT_EQ(store.indices().used(), indices);
  store.release(p);
}

// What the device holds of a vertex reads back, as the shader reads its
// 16-bit steps, within half a step; the roughness codes stay exact and what
// lies outside a step's range is held at its end.
TEST(MeshStore, DeviceVerticesKeepWhatTheShaderReads) {
  struct Case {
    pel::data::MeshVertex v;
    std::array<float, 3> normal, colour;
  };
  const Case cases[] = {
      {{{1.5f, -2.25f, 3}, {0, 0, 1}, {0.117647f, 0.5f, 1}, 0.55f}, {0, 0, 1}, {0.117647f, 0.5f, 1}},
      {{{0, 0, 0}, {-1, 0.6f, -0.8f}, {0, 0.3f, 0.999f}, 3.5f}, {-1, 0.6f, -0.8f}, {0, 0.3f, 0.999f}},
      {{{0, 0, 0}, {0.57735f, -0.57735f, 0.57735f}, {1.2f, -0.1f, 0.25f}, 1.3f}, {0.57735f, -0.57735f, 0.57735f}, {1, 0, 0.25f}},
  };
  for (const Case& c : cases) {
    DeviceVertex d = device_vertex(c.v);
    EXPECT_EQ(d.pos, c.v.pos);
    EXPECT_EQ(d.roughness, c.v.roughness);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(std::max(d.normal[i] / 32767.0f, -1.0f), c.normal[i], 0.5f / 32767.0f) << i;
      EXPECT_NEAR(d.colour[i] / 65535.0f, c.colour[i], 0.5f / 65535.0f) << i;
    }
  }
}
