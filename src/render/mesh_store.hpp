#pragma once
// Every mesh's vertices in one vertex buffer and its indices in one index
// buffer: a draw names its mesh by first index and base vertex, so a
// battle's draws of different meshes, one after another, bind nothing anew
// (Mesa validates the vertex state again after every binding).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "data/mesh.hpp"
#include "render/gpu_device.hpp"

namespace pel::render {

// A lit mesh's vertex as the device holds it, 28 bytes against the 40 of
// data::MeshVertex: the position and the roughness (its surface codes
// compare against exact values) in floats, the unit normal in signed 16-bit
// steps and the colour, within 0 to 1, in unsigned ones; a step is far
// below what shows in an 8-bit picture.
struct DeviceVertex {
  std::array<float, 3> pos{};
  float roughness = 0;
  std::array<std::int16_t, 3> normal{};
  std::array<std::uint16_t, 3> colour{};
};
static_assert(sizeof(DeviceVertex) == 28);
DeviceVertex device_vertex(const data::MeshVertex& v);

// Ranges of elements of one size in one device buffer, handed out and given
// back. Given-back ranges are merged with free neighbours and reused first
// fit; when no range fits, the buffer grows: a larger one, the old bytes
// copied on the device. Empty, it gives its buffer back.
class BufferArena {
 public:
  BufferArena(std::string label, std::size_t element_bytes, BufferUsage usage);

  // Writes `count` elements from `bytes` into a free range; its first element.
  std::uint32_t place(GpuDevice& device, std::span<const std::byte> bytes);
  void release(GpuDevice& device, std::uint32_t first, std::uint32_t count);
  // Room for `count` more elements at the end at once, so that a whole
  // scene's meshes make the buffer once instead of growing it step by step.
  void reserve(GpuDevice& device, std::size_t count);
  void destroy(GpuDevice& device);

  Handle buffer() const { return buffer_; }
  std::uint32_t capacity() const { return capacity_; }
  std::uint32_t used() const { return used_; }

 private:
  struct Range {
    std::uint32_t first = 0;
    std::uint32_t count = 0;
  };
  void grow(GpuDevice& device, std::size_t capacity);

  std::string label_;
  std::size_t element_bytes_;
  BufferUsage usage_;
  Handle buffer_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t used_ = 0;
  // Elements past the last range handed out are free without a record.
  std::uint32_t top_ = 0;
  std::vector<Range> free_;  // below top_, by first element
};

// The store's indices, counted from each mesh's first vertex: 16 bits (every
// mesh of the game has far fewer vertices), half the bytes of 32.
using MeshIndex = std::uint16_t;

class MeshStore {
 public:
  explicit MeshStore(GpuDevice& device);
  ~MeshStore();
  MeshStore(const MeshStore&) = delete;
  MeshStore& operator=(const MeshStore&) = delete;

  // Where a mesh's vertices and indices lie; its indices count from its
  // first vertex.
  struct Placed {
    std::uint32_t first_vertex = 0;
    std::uint32_t vertex_count = 0;
    std::uint32_t first_index = 0;
    std::uint32_t index_count = 0;
  };
  // Throws std::length_error, placing nothing, for a mesh with an index
  // beyond MeshIndex.
  Placed place(std::span<const data::MeshVertex> vertices, std::span<const std::uint32_t> indices);
  void release(const Placed& placed);
  void reserve(std::size_t vertices, std::size_t indices);

  GpuDevice& device() { return device_; }
  Handle vertex_buffer() const { return vertices_.buffer(); }
  Handle index_buffer() const { return indices_.buffer(); }
  const BufferArena& vertices() const { return vertices_; }
  const BufferArena& indices() const { return indices_; }

 private:
  GpuDevice& device_;
  BufferArena vertices_;
  BufferArena indices_;
};

}  // namespace pel::render
