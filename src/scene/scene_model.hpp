#pragma once
// Models as the scene holds them: each part's mesh handed once to the GPU
// side, its tracks and bounds kept, and a reusable instance list per part.
//
// The scene never talks to GL itself. It uploads through a `MeshUploader` and
// draws through a `MeshSink`; the mesh renderer implements both, and tests
// use stand-ins that count.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "data/mesh.hpp"
#include "render/mesh_instance.hpp"
#include "scene/view_volume.hpp"

namespace pel::scene {

using data::Mat4;
using data::Vec3f;
using render::MeshInstance;

// Whatever the GPU side keeps for one uploaded mesh (its vertex and index
// buffers); the scene only owns it.
class MeshBuffers {
 public:
  virtual ~MeshBuffers() = default;
};

class MeshUploader {
 public:
  virtual ~MeshUploader() = default;
  // Uploads one mesh as stored (labels "mesh-v" and "mesh-i"). May return
  // null when there is nothing to draw on (headless).
  virtual std::unique_ptr<MeshBuffers> upload(std::span<const data::MeshVertex> vertices,
                                              std::span<const std::uint32_t> indices) = 0;
};

// Uploads nothing; for headless runs and tests.
class NullUploader final : public MeshUploader {
 public:
  std::unique_ptr<MeshBuffers> upload(std::span<const data::MeshVertex>, std::span<const std::uint32_t>) override {
    ++uploads;
    return nullptr;
  }
  std::uint64_t uploads = 0;
};

// What a draw names: the uploaded buffers, how many indices, and whether
// every vertex carries a special material code (the matte pipeline).
struct MeshRef {
  const MeshBuffers* buffers = nullptr;
  std::uint32_t index_count = 0;
  bool all_special = false;
  std::string_view name;  // the part's name, empty for the slot pads
};

class MeshSink {
 public:
  virtual ~MeshSink() = default;
  // One draw of `mesh` with `instances`, written at instance slot
  // `first_slot` onwards.
  virtual void draw_mesh(const MeshRef& mesh, std::span<const MeshInstance> instances, std::uint64_t first_slot) = 0;
};

// True when every vertex has roughness >= 1, and for no vertices at all.
bool all_special(std::span<const data::MeshVertex> vertices);

struct GpuPart {
  std::string name;
  Mat4 matrix = data::IDENTITY;
  std::unique_ptr<MeshBuffers> buffers;
  std::uint32_t index_count = 0;
  bool all_special = true;
  MeshRef ref() const { return {buffers.get(), index_count, all_special, name}; }
};

// The merged slot pads: vertices already in world units.
struct GpuMesh {
  std::unique_ptr<MeshBuffers> buffers;
  std::uint32_t index_count = 0;
  bool all_special = true;
  MeshRef ref() const { return {buffers.get(), index_count, all_special, {}}; }
};

// One copy of each distinct track for every model that has it (a unit's
// far view and both sides' models move their parts alike); null for none.
using SharedTrack = std::shared_ptr<const data::Track>;
SharedTrack share_track(data::Track track);

// A part's three tracks, kept apart from its mesh.
struct PartTracks {
  SharedTrack primary, secondary, alternate;
  PartTracks() = default;
  PartTracks(data::Track p, data::Track s, data::Track a)
      : primary(share_track(std::move(p))), secondary(share_track(std::move(s))), alternate(share_track(std::move(a))) {}
  std::optional<Mat4> track_matrix(float t) const { return data::track_matrix(of(primary), t); }
  std::optional<Mat4> blend_matrix(float t1, float t2, float weight) const {
    return data::blend_track_matrix(of(primary), of(secondary), t1, t2, weight);
  }
  std::optional<Mat4> alt_track_matrix(float t) const { return data::track_matrix(of(alternate), t); }

 private:
  static const data::Track& of(const SharedTrack& t) {
    static const data::Track NONE;
    return t ? *t : NONE;
  }
};

// Vertex bounds in part space; +inf / -inf for a part without vertices.
struct PartBounds {
  Vec3f min{}, max{};
};
PartBounds part_bounds(std::span<const data::MeshVertex> vertices);
// Whether a part with bounds `b` drawn by `m` may be on screen: the box's
// bounding sphere against the view; a part without vertices never is.
bool part_visible(const ViewVolume& view, const PartBounds& b, const Mat4& m);

// One per part, in file order, all four lists of one length.
struct SceneModel {
  std::vector<GpuPart> parts;
  std::vector<PartTracks> tracks;
  std::vector<PartBounds> bounds;
  std::vector<std::vector<MeshInstance>> instances;
  std::size_t size() const { return parts.size(); }
  // Empties every instance list, keeping its storage.
  void clear_instances();
};

GpuPart upload_part(MeshUploader& gpu, const data::MeshPart& part);
// Uploads every part; the CPU model is dropped afterwards.
SceneModel prepare_mesh(data::Model model, MeshUploader& gpu);

// One instance with an identity tint and no ink.
MeshInstance make_instance(const Mat4& m, std::array<float, 4> tint = {1, 1, 1, 1}, std::array<float, 4> ink = {});
Mat4 instance_model(const MeshInstance& i);

}  // namespace pel::scene
