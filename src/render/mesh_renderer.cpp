#include "render/mesh_renderer.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <unordered_map>

#include "base/fatal.hpp"
#include "data/room_layout.hpp"
#include "render/gpu_context.hpp"
#include "render/material_texture.hpp"
#include "render/shader_sources.hpp"

namespace pel::render {
namespace {

constexpr std::uint32_t INSTANCE_BYTES = sizeof(MeshInstance);

PipelineDesc mesh_pipeline(const char* entry, bool plain, bool cull = false) {
  PipelineDesc p;
  p.label = "mesh-pipe";
  p.source = room_light_block(MESH_LIGHT_GROUP) + std::string(shader_source("mesh"));
  p.defines = {entry};
  if (plain) p.defines.push_back("PLAIN_SURFACES");
  p.buffers = {
      VertexBufferLayout{sizeof(DeviceVertex),
                         false,
                         {{0, 3, offsetof(DeviceVertex, pos)},
                          {1, 3, offsetof(DeviceVertex, normal), AttributeType::S16Norm},
                          {2, 3, offsetof(DeviceVertex, colour), AttributeType::U16Norm},
                          {3, 1, offsetof(DeviceVertex, roughness)}}},
      VertexBufferLayout{INSTANCE_BYTES, true, {{4, 4, 0}, {5, 4, 16}, {6, 4, 32}, {7, 4, 48}, {8, 4, 64}, {9, 4, 80}}},
  };
  p.uniform_blocks = {{"ViewProj", MESH_VIEW_BINDING}, {"RoomLighting", MESH_LIGHT_GROUP}};
  p.samplers = {{"u_fibre", MESH_FIBRE_UNIT}, {"u_carpet", MESH_CARPET_UNIT}};
  p.depth_test = DepthTest::Less;
  p.depth_write = true;
  p.cull_back = cull;
  if (cull) p.label = "mesh-pipe-closed";
  return p;
}

MeshInstance empty_slot() {
  MeshInstance m;
  m.model = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  m.tint = {0, 0, 0, 0};
  m.ink = {0, 0, 0, 0};
  return m;
}

}  // namespace

static_assert(sizeof(data::MeshVertex) == 40);

MeshPlan plan_mesh(std::span<const data::MeshVertex> vertices, std::span<const std::uint32_t> indices) {
  MeshPlan plan;
  if (vertices.empty() || indices.empty()) return plan;
  // A triangle with two corners in one place (a ball's pole, a cone's tip)
  // covers no pixel, yet the software driver would shade and set it up. A
  // millionth of the mesh's size is far below the rasteriser's subpixel
  // step at any size the mesh is drawn (sin(pi) leaves a pole that far off).
  float extent = 0;
  for (const data::MeshVertex& v : vertices)
    for (float c : v.pos) extent = std::max(extent, std::fabs(c));
  const float near = extent * 1e-6f;
  auto same_place = [&](std::uint32_t a, std::uint32_t b) {
    const auto& p = vertices[a].pos;
    const auto& q = vertices[b].pos;
    return std::fabs(p[0] - q[0]) <= near && std::fabs(p[1] - q[1]) <= near && std::fabs(p[2] - q[2]) <= near;
  };
  std::vector<std::uint32_t>& drawn = plan.drawn;
  drawn.reserve(indices.size());
  for (std::size_t t = 0; t + 2 < indices.size(); t += 3) {
    std::uint32_t a = indices[t], b = indices[t + 1], c = indices[t + 2];
    if (a < vertices.size() && b < vertices.size() && c < vertices.size() &&
        (same_place(a, b) || same_place(b, c) || same_place(a, c)))
      continue;
    drawn.insert(drawn.end(), {a, b, c});
  }
  if (drawn.empty()) return plan;
  plan.all_special = true;
  plan.plain = true;
  for (const data::MeshVertex& v : vertices) {
    if (v.roughness < 1.0f) plan.all_special = false;
    if (!(v.roughness <= 1.1f)) plan.plain = false;
  }
  plan.closed = closed_outward(vertices, indices);
  return plan;
}

GpuMesh upload_planned(MeshStore& store, std::span<const data::MeshVertex> vertices, const MeshPlan& plan) {
  GpuMesh m;
  if (vertices.empty() || plan.drawn.empty()) return m;
  MeshStore::Placed at = store.place(vertices, plan.drawn);
  m.store = &store;
  m.first_vertex = at.first_vertex;
  m.vertex_count = at.vertex_count;
  m.first_index = at.first_index;
  m.index_count = at.index_count;
  m.all_special = plan.all_special;
  m.plain = plan.plain;
  m.closed = plan.closed;
  return m;
}

GpuMesh upload_mesh(MeshStore& store, std::span<const data::MeshVertex> vertices,
                    std::span<const std::uint32_t> indices) {
  return upload_planned(store, vertices, plan_mesh(vertices, indices));
}

bool closed_outward(std::span<const data::MeshVertex> vertices, std::span<const std::uint32_t> indices) {
  if (indices.empty() || indices.size() % 3 != 0) return false;
  // Vertices are split where normals or colours change, and a shape's
  // seam or a cap turned into place lands a rounding step from its rim:
  // edges meet by position on a grid far finer than a pixel of the mesh.
  float extent = 0;
  for (const data::MeshVertex& v : vertices)
    for (float c : v.pos) {
      if (!std::isfinite(c)) return false;
      extent = std::max(extent, std::fabs(c));
    }
  if (!(extent > 0)) return false;
  const double cell = static_cast<double>(extent) / 16384.0;
  struct PosHash {
    std::size_t operator()(const std::array<std::int64_t, 3>& p) const {
      return (static_cast<std::size_t>(p[0]) * 0x9E3779B97F4A7C15ull) ^
             (static_cast<std::size_t>(p[1]) * 0xC2B2AE3D27D4EB4Full) ^ static_cast<std::size_t>(p[2]);
    }
  };
  std::unordered_map<std::array<std::int64_t, 3>, std::uint32_t, PosHash> ids;
  ids.reserve(vertices.size());
  std::vector<std::uint32_t> id_of(vertices.size());
  for (std::size_t i = 0; i < vertices.size(); ++i) {
    const auto& p = vertices[i].pos;
    std::array<std::int64_t, 3> key{};
    for (int k = 0; k < 3; ++k) key[k] = std::llround(static_cast<double>(p[k]) / cell);
    id_of[i] = ids.emplace(key, static_cast<std::uint32_t>(ids.size())).first->second;
  }
  auto edge_key = [](std::uint32_t a, std::uint32_t b) { return (std::uint64_t{a} << 32) | b; };
  std::unordered_map<std::uint64_t, int> edges;
  edges.reserve(indices.size());
  std::vector<std::uint32_t> parent(ids.size());
  for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto root = [&](std::uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    std::uint32_t c[3];
    for (int k = 0; k < 3; ++k) {
      if (indices[t + k] >= vertices.size()) return false;
      c[k] = id_of[indices[t + k]];
    }
    // A triangle with two corners in one place (a ball's pole) covers nothing.
    if (c[0] == c[1] || c[1] == c[2] || c[0] == c[2]) continue;
    for (int k = 0; k < 3; ++k) {
      if (++edges[edge_key(c[k], c[(k + 1) % 3])] > 1) return false;
      parent[root(c[k])] = root(c[(k + 1) % 3]);
    }
  }
  for (const auto& [edge, n] : edges)
    if (!edges.contains(edge_key(static_cast<std::uint32_t>(edge), static_cast<std::uint32_t>(edge >> 32)))) return false;
  // Each piece's volume (the divergence sum over its faces), positive when
  // its faces turn counter-clockwise seen from outside.
  std::unordered_map<std::uint32_t, double> volume;
  for (std::size_t t = 0; t < indices.size(); t += 3) {
    if (id_of[indices[t]] == id_of[indices[t + 1]] || id_of[indices[t + 1]] == id_of[indices[t + 2]] ||
        id_of[indices[t]] == id_of[indices[t + 2]])
      continue;
    const auto& a = vertices[indices[t]].pos;
    const auto& b = vertices[indices[t + 1]].pos;
    const auto& c = vertices[indices[t + 2]].pos;
    double det = static_cast<double>(a[0]) * (static_cast<double>(b[1]) * c[2] - static_cast<double>(b[2]) * c[1]) -
                 static_cast<double>(a[1]) * (static_cast<double>(b[0]) * c[2] - static_cast<double>(b[2]) * c[0]) +
                 static_cast<double>(a[2]) * (static_cast<double>(b[0]) * c[1] - static_cast<double>(b[1]) * c[0]);
    volume[root(id_of[indices[t]])] += det / 6.0;
  }
  for (const auto& [piece, v] : volume)
    if (!(v > 0)) return false;
  return true;
}

void release_mesh(GpuMesh& mesh) {
  if (mesh.store) mesh.store->release({mesh.first_vertex, mesh.vertex_count, mesh.first_index, mesh.index_count});
  mesh = GpuMesh{};
}

MeshRenderer::MeshRenderer(GpuContext& gpu, Material material, PreparedChain fibre) : gpu_(gpu) {
  GpuDevice& d = gpu.device();
  // Ink draws with the dissolve program: an opaque instance (alpha 1) is
  // never dithered away, so it shades as an ink-only program would, and a
  // match links one program fewer (each holds over a megabyte in llvmpipe).
  // Only inked meshes lose the early depth test, a small share of the pixels.
  const char* entries[] = {"FS_MAIN_CLEAN", "FS_MAIN_DISSOLVE", "FS_MAIN_MATTE", "FS_MAIN_DISSOLVE"};
  for (int i = 0; i < 4; ++i) pipelines_[i] = d.create_pipeline(mesh_pipeline(entries[i], false));
  for (int i : {0, 1, 3}) pipelines_[4 + i] = d.create_pipeline(mesh_pipeline(entries[i], true));
  for (int i : {0, 1, 2}) pipelines_[8 + i] = d.create_pipeline(mesh_pipeline(entries[i], false, true));
  for (int i : {0, 1}) pipelines_[12 + i] = d.create_pipeline(mesh_pipeline(entries[i], true, true));
  view_buffer_ = d.create_buffer("mesh-vp", sizeof(ViewProjBlock), BufferUsage::Uniform);
  instance_buffer_ = d.create_buffer("mesh-instances", std::size_t{INITIAL_RESERVED} * INSTANCE_BYTES,
                                     BufferUsage::Vertex);
  reserved_ = INITIAL_RESERVED;
  if (material == Material::CarpetBeside) {
    begin_road_material(gpu, std::move(fibre));
  } else {
    ensure_road_material(gpu);
  }
}

MeshRenderer::~MeshRenderer() {
  gpu_.device().destroy_buffer(view_buffer_);
  gpu_.device().destroy_buffer(instance_buffer_);
}

void MeshRenderer::reserve_instances(std::uint32_t count) {
  if (reserved_ < count) {
    std::uint32_t n = std::bit_ceil(std::max(count, 1u));
    GpuDevice& d = gpu_.device();
    d.destroy_buffer(instance_buffer_);
    instance_buffer_ = d.create_buffer("mesh-instances", std::size_t{n} * INSTANCE_BYTES, BufferUsage::Vertex);
    reserved_ = n;
  }
  instances_.clear();
  pending_.clear();
  written_ = false;
  counters_ = RenderCounters{};
}

void MeshRenderer::write_view(const std::array<float, 16>& vp, const std::array<float, 3>& eye_direction) {
  // A carpet decoded beside the start goes in before the frame that can show it.
  if (gpu_.material.pending) finish_road_material(gpu_, false);
  const data::Layout& l = data::room_layout();
  ViewProjBlock b;
  b.vp = vp;
  b.direction = {eye_direction[0], eye_direction[1], eye_direction[2], 0.0f};
  b.rug = {l.metres_per_unit, l.rug_size_metres[0], l.rug_size_metres[1], l.rug_center_y_metres};
  b.rug_crop = l.rug_crop;
  gpu_.device().write_buffer(view_buffer_, 0, as_bytes_of(b));
}

void MeshRenderer::draw_mesh(const GpuMesh& mesh, std::uint32_t first_slot, std::span<const MeshInstance> list) {
  if (list.empty() || mesh.index_count == 0) return;
  std::uint64_t a = list.size();
  std::uint64_t end = std::uint64_t{first_slot} + a;
  if (end > reserved_) base::fatal("не зарезервированы экземпляры мешей");
  if (drawing_) base::fatal("список экземпляров мешей занят");
  drawing_ = true;

  if (instances_.size() < end) instances_.resize(end, empty_slot());
  std::uint32_t slot = first_slot;
  bool inked = false;
  for (const MeshInstance& m : list) {
    if (m.tint[3] == 1.0f) instances_[slot++] = m;
    if (m.ink[0] > 0.001f) inked = true;
  }
  std::uint32_t opaque = slot - first_slot;
  for (const MeshInstance& m : list)
    if (m.tint[3] != 1.0f) instances_[slot++] = m;
  if (written_) base::fatal("экземпляры мешей уже записаны");
  pending_.push_back({mesh, first_slot, static_cast<std::uint32_t>(a), opaque, inked});

  counters_.draw_calls += (opaque > 0 ? 1 : 0) + (opaque < a ? 1 : 0);
  counters_.instances += a;
  counters_.triangles += a * (mesh.index_count / 3);
  counters_.uploaded_bytes += a * INSTANCE_BYTES;
  drawing_ = false;
}

void MeshRenderer::write_instances() {
  if (pending_.empty() || written_) return;
  std::uint32_t lo = pending_.front().first_slot, hi = 0;
  for (const PendingDraw& p : pending_) {
    lo = std::min(lo, p.first_slot);
    hi = std::max(hi, p.first_slot + p.count);
  }
  gpu_.device().write_buffer(instance_buffer_, std::size_t{lo} * INSTANCE_BYTES,
                             std::as_bytes(std::span<const MeshInstance>(instances_.data() + lo, hi - lo)));
  written_ = true;
}

void MeshRenderer::upload_instances() {
  if (pending_.empty()) return;
  if (drawing_) base::fatal("список экземпляров мешей занят");
  drawing_ = true;
  write_instances();
  GpuDevice& d = gpu_.device();

  calls_.clear();
  for (const PendingDraw& p : pending_) {
    if (p.opaque > 0) {
      MeshVariant v = p.inked ? MeshVariant::Ink : p.mesh.all_special ? MeshVariant::Matte : MeshVariant::Clean;
      calls_.push_back({pipeline(v, p.mesh.plain, p.mesh.closed), &p.mesh, p.first_slot, p.opaque});
    }
    if (p.opaque < p.count)
      calls_.push_back({pipeline(MeshVariant::Dissolve, p.mesh.plain, p.mesh.closed), &p.mesh, p.first_slot + p.opaque,
                        p.count - p.opaque});
  }
  // The draws of one pipeline together, each group in the order of its
  // first draw and its draws in theirs: a program bound anew costs Mesa's
  // GL thread more than the draw after it, and depth decides what shows
  // (only surfaces of exactly one depth could come out otherwise).
  if (group_pipelines) {
    std::vector<Handle> order;
    for (const Call& c : calls_)
      if (std::find(order.begin(), order.end(), c.pipeline) == order.end()) order.push_back(c.pipeline);
    auto rank = [&](Handle h) { return std::find(order.begin(), order.end(), h) - order.begin(); };
    std::stable_sort(calls_.begin(), calls_.end(), [&](const Call& a, const Call& b) { return rank(a.pipeline) < rank(b.pipeline); });
  }
  // Every mesh lies in the store's two buffers and every instance in the
  // frame's one: the device binds them at the first draw and keeps them.
  for (const Call& c : calls_) {
    d.set_pipeline(c.pipeline);
    d.bind_uniform(MESH_VIEW_BINDING, view_buffer_);
    d.bind_uniform(MESH_LIGHT_GROUP, gpu_.light_buffer);
    d.bind_texture(MESH_FIBRE_UNIT, gpu_.material.fibre, gpu_.material.sampler);
    d.bind_texture(MESH_CARPET_UNIT, gpu_.material.carpet, gpu_.material.sampler);
    d.set_vertex_buffer(0, c.mesh->store->vertex_buffer(), 0);
    d.set_vertex_buffer(1, instance_buffer_, 0);
    d.set_index_buffer(c.mesh->store->index_buffer());
    d.draw_indexed(IndexedDraw{c.mesh->index_count, c.count, c.mesh->first_index,
                               static_cast<std::int32_t>(c.mesh->first_vertex), c.first_slot, true});
  }
  pending_.clear();
  written_ = false;
  drawing_ = false;
}


}  // namespace pel::render
