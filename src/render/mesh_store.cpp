/*
 * Packs mesh vertices into their compact device form and keeps every mesh's vertices and indices
 * in two growable device buffers, each managed by a BufferArena that hands out element ranges and
 * takes them back. MeshStore::place narrows the indices and packs the vertices, then asks each
 * arena for a range. An arena reuses the first free range that is large enough, otherwise appends
 * at its top and, when full, grows into a larger buffer with the old bytes copied over. A released
 * range merges with free neighbours, lowers the top when it reaches it, and the buffer is
 * destroyed once nothing is in use.
 */
#include "render/mesh_store.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "base/fatal.hpp"

namespace pel::render {
namespace {

// The least a buffer is made for: a few small meshes placed one by one do
// not grow it at each.
constexpr std::size_t MIN_ELEMENTS = 1024;

}  // namespace

DeviceVertex device_vertex(const data::MeshVertex& v) {
  // Clamps to [lo, 1], scales and rounds half away from zero: normal -0.5 gives -16384, colour 1.2
  // clamps to 1 and gives 65535, a negative colour gives 0.
  auto step = [](float x, float lo, float scale) {
    return static_cast<long>(std::lround(static_cast<double>(std::clamp(x, lo, 1.0f)) * scale));
  };
  DeviceVertex d;
  d.pos = v.pos;
  d.roughness = v.roughness;
  for (std::size_t i = 0; i < 3; ++i) {
    d.normal[i] = static_cast<std::int16_t>(step(v.normal[i], -1.0f, 32767.0));
    d.colour[i] = static_cast<std::uint16_t>(step(v.color[i], 0.0f, 65535.0));
  }
  return d;
}

BufferArena::BufferArena(std::string label, std::size_t element_bytes, BufferUsage usage)
    : label_(std::move(label)), element_bytes_(element_bytes), usage_(usage) {}

void BufferArena::grow(GpuDevice& device, std::size_t capacity) {
  // Keeps the byte size within 32 bits; checked before any buffer is made.
  if (capacity > std::numeric_limits<std::uint32_t>::max() / element_bytes_)
    base::fatal("буфер " + label_ + " не вмещает столько");
  Handle bigger = device.create_buffer(label_, capacity * element_bytes_, usage_);
  if (buffer_) {
    // Only elements below top_ hold placed data, so the copy stops there.
    device.copy_buffer(buffer_, bigger, std::size_t{top_} * element_bytes_);
    device.destroy_buffer(buffer_);
  }
  buffer_ = bigger;
  capacity_ = static_cast<std::uint32_t>(capacity);
}

void BufferArena::reserve(GpuDevice& device, std::size_t count) {
  // Sizes exactly to top_ + count and ignores free ranges below the top: top_ 100 and 2000
  // reserved with capacity 1024 grows to 2100.
  if (count == 0 || std::size_t{top_} + count <= capacity_) return;
  grow(device, std::size_t{top_} + count);
}

std::uint32_t BufferArena::place(GpuDevice& device, std::span<const std::byte> bytes) {
  const std::size_t count = bytes.size() / element_bytes_;
  // Stops the program on an empty write or a trailing partial element.
  if (count == 0 || bytes.size() % element_bytes_ != 0) base::fatal("неполный элемент в буфере " + label_);
  std::uint32_t first = top_;
  auto fit = std::find_if(free_.begin(), free_.end(), [&](const Range& r) { return r.count >= count; });
  if (fit != free_.end()) {
    first = fit->first;
    fit->first += static_cast<std::uint32_t>(count);
    fit->count -= static_cast<std::uint32_t>(count);
    if (fit->count == 0) free_.erase(fit);
  } else {
    if (std::size_t{top_} + count > capacity_)
      grow(device, std::max({std::size_t{top_} + count, std::size_t{capacity_} + capacity_ / 2, MIN_ELEMENTS}));
    top_ += static_cast<std::uint32_t>(count);
  }
  used_ += static_cast<std::uint32_t>(count);
  device.write_buffer(buffer_, std::size_t{first} * element_bytes_, bytes);
  return first;
}

void BufferArena::release(GpuDevice& device, std::uint32_t first, std::uint32_t count) {
  if (count == 0) return;
  if (count > used_ || first + count > top_) base::fatal("возврат чужого места в буфере " + label_);
  used_ -= count;
  // The last release frees the device buffer, and the next place starts over from a new one.
  if (used_ == 0) {
    destroy(device);
    return;
  }
  // free_ stays sorted by first element, which the neighbour merges below rely on.
  auto at = std::lower_bound(free_.begin(), free_.end(), first, [](const Range& r, std::uint32_t f) { return r.first < f; });
  at = free_.insert(at, Range{first, count});
  // Merged with the free range after it, then with the one before.
  if (auto next = at + 1; next != free_.end() && at->first + at->count == next->first) {
    at->count += next->count;
    free_.erase(next);
  }
  if (at != free_.begin()) {
    auto before = at - 1;
    if (before->first + before->count == at->first) {
      before->count += at->count;
      // erase returns the element after the erased one, so stepping back lands on the merged
      // range.
      at = free_.erase(at) - 1;
    }
  }
  // A free range at the end is the free end again.
  if (at->first + at->count == top_) {
    top_ = at->first;
    free_.erase(at);
  }
}

void BufferArena::destroy(GpuDevice& device) {
  if (buffer_) device.destroy_buffer(buffer_);
  buffer_ = 0;
  capacity_ = used_ = top_ = 0;
  free_.clear();
}

// Element sizes are the 28-byte DeviceVertex and the 2-byte MeshIndex.
MeshStore::MeshStore(GpuDevice& device)
    : device_(device),
      vertices_("mesh-verts", sizeof(DeviceVertex), BufferUsage::Vertex),
      indices_("mesh-indices", sizeof(MeshIndex), BufferUsage::Index) {}

MeshStore::~MeshStore() {
  vertices_.destroy(device_);
  indices_.destroy(device_);
}

MeshStore::Placed MeshStore::place(std::span<const data::MeshVertex> vertices, std::span<const std::uint32_t> indices) {
  Placed p;
  // An empty mesh gets a Placed of zeros; releasing it frees nothing, since the arena ignores zero
  // counts.
  if (vertices.empty() || indices.empty()) return p;
  // Checked before anything is placed, so a refused mesh leaves the store as it was.
  std::vector<MeshIndex> narrow(indices.size());
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // Indices count from the mesh's own first vertex, so only the mesh's size, not the store's,
    // must fit 16 bits.
    if (indices[i] > std::numeric_limits<MeshIndex>::max())
      throw std::length_error("mesh of " + std::to_string(vertices.size()) + " vertices: index " +
                              std::to_string(indices[i]) + " beyond the store's 16-bit indices");
    narrow[i] = static_cast<MeshIndex>(indices[i]);
  }
  std::vector<DeviceVertex> packed(vertices.size());
  std::transform(vertices.begin(), vertices.end(), packed.begin(), device_vertex);
  p.first_vertex = vertices_.place(device_, std::as_bytes(std::span<const DeviceVertex>(packed)));
  p.vertex_count = static_cast<std::uint32_t>(vertices.size());
  p.first_index = indices_.place(device_, std::as_bytes(std::span<const MeshIndex>(narrow)));
  p.index_count = static_cast<std::uint32_t>(indices.size());
  return p;
}

void MeshStore::release(const Placed& placed) {
  vertices_.release(device_, placed.first_vertex, placed.vertex_count);
  indices_.release(device_, placed.first_index, placed.index_count);
}

void MeshStore::reserve(std::size_t vertices, std::size_t indices) {
  vertices_.reserve(device_, vertices);
  indices_.reserve(device_, indices);
}

}  // namespace pel::render
