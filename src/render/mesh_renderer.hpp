#pragma once
// The lit mesh renderer: every static model of the room and the battle drawn
// as instanced, vertex-coloured meshes in the main 3D pass, through four
// variants of the "mesh" shader (clean, ink, matte, dissolve).
//
// Per frame: reserve_instances, write_view, then inside a pass any number of
// draw_mesh calls with a running instance slot, then, still inside the pass,
// upload_instances: one buffer write for the slots drawn since the last
// upload, then the recorded draws grouped by pipeline, each from its first
// slot (base instance). (A write between draws would make Mesa's GL thread
// run every queued draw before it.)
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "data/mesh.hpp"
#include "render/gpu_device.hpp"
#include "render/material_texture.hpp"
#include "render/mesh_instance.hpp"
#include "render/mesh_store.hpp"

namespace pel::render {

class GpuContext;

// A mesh as drawn: its place in the store's buffers (none: draws nothing).
struct GpuMesh {
  MeshStore* store = nullptr;
  std::uint32_t first_vertex = 0;
  std::uint32_t vertex_count = 0;
  std::uint32_t first_index = 0;
  std::uint32_t index_count = 0;
  // Every vertex has roughness at least 1: the matte variant suffices.
  bool all_special = false;
  // No vertex carries a special surface code (all at most 1.1): drawn with
  // the shader variants that leave those rules out.
  bool plain = false;
  // Closed and facing outwards (closed_outward): opaque draws cull back faces.
  bool closed = false;
};

// Whether every piece of the mesh is a closed surface whose triangles all
// turn counter-clockwise seen from outside: each edge, by vertex position,
// met once in each direction, and each piece enclosing a positive volume.
// Such a mesh seen from outside never shows a back face.
bool closed_outward(std::span<const data::MeshVertex> vertices, std::span<const std::uint32_t> indices);

// What upload_mesh works out on the processor before it touches the
// device: the indices without the triangles that cover no pixel, and the
// flags. Needs no device, so it can be made on any thread.
struct MeshPlan {
  std::vector<std::uint32_t> drawn;
  bool all_special = false;
  bool plain = false;
  bool closed = false;
};
MeshPlan plan_mesh(std::span<const data::MeshVertex> vertices, std::span<const std::uint32_t> indices);
// The planned mesh in the store; a plan with nothing to draw gets no place.
GpuMesh upload_planned(MeshStore& store, std::span<const data::MeshVertex> vertices, const MeshPlan& plan);

// Uploads a mesh; an empty one gets no place and draws nothing.
GpuMesh upload_mesh(MeshStore& store, std::span<const data::MeshVertex> vertices,
                    std::span<const std::uint32_t> indices);
// Gives the mesh's place back to its store.
void release_mesh(GpuMesh& mesh);

struct RenderCounters {
  std::uint64_t draw_calls = 0;
  std::uint64_t instances = 0;
  std::uint64_t triangles = 0;
  std::uint64_t uploaded_bytes = 0;
};

// The view uniform, std140, 112 bytes.
struct ViewProjBlock {
  std::array<float, 16> vp{};
  std::array<float, 4> direction{};
  std::array<float, 4> rug{};
  std::array<float, 4> rug_crop{};
};
static_assert(sizeof(ViewProjBlock) == 112);

// Uniform binding points and texture units of the mesh pipelines.
inline constexpr std::uint32_t MESH_VIEW_BINDING = 0;
inline constexpr std::uint32_t MESH_LIGHT_GROUP = 2;
inline constexpr std::uint32_t MESH_FIBRE_UNIT = 0;
inline constexpr std::uint32_t MESH_CARPET_UNIT = 1;

enum class MeshVariant : std::uint8_t { Clean = 0, Ink = 1, Matte = 2, Dissolve = 3 };

class MeshRenderer {
 public:
  static constexpr std::uint32_t INITIAL_RESERVED = 1024;

  // How the road material is made the first time: at once, or with the
  // carpet decoded beside the start and swapped in by a later frame.
  enum class Material : std::uint8_t { Now, CarpetBeside };

  // Also fills the context's road material the first time.
  // With CarpetBeside, `fibre` may bring the fibre's levels made beforehand.
  explicit MeshRenderer(GpuContext& gpu, Material material = Material::Now, PreparedChain fibre = {});
  ~MeshRenderer();
  MeshRenderer(const MeshRenderer&) = delete;
  MeshRenderer& operator=(const MeshRenderer&) = delete;

  // Grows the instance buffer to the next power of two at or above `count`
  // (never shrinks); empties the frame's instances and zeroes the counters.
  void reserve_instances(std::uint32_t count);
  // vp: projection x view; eye_direction: unit vector from target to eye.
  void write_view(const std::array<float, 16>& vp, const std::array<float, 3>& eye_direction);
  // One mesh with its instances at `first_slot` of the frame; opaque
  // instances first, then the dissolving ones. Recorded and counted here,
  // drawn by the next upload_instances. Stops the program when the slots run
  // past the reservation.
  void draw_mesh(const GpuMesh& mesh, std::uint32_t first_slot, std::span<const MeshInstance> instances);
  // Writes the instances of the draws recorded since the last upload at
  // once, without drawing them: called before the pass begins, the write
  // finds Mesa's GL thread idle instead of waiting for the pass's commands.
  // No draw may be recorded between this and the upload.
  void write_instances();
  // Writes the recorded instances (unless write_instances did) and draws
  // them, in the current pass; nothing when none were recorded.
  void upload_instances();

  // The draws of one upload grouped by pipeline (else in recorded order).
  bool group_pipelines = true;

  std::uint32_t reserved() const { return reserved_; }
  const std::vector<MeshInstance>& instances() const { return instances_; }
  const RenderCounters& counters() const { return counters_; }
  // `closed`: the variant that culls back faces (never for dissolving
  // instances, whose holes show what lies behind).
  Handle pipeline(MeshVariant v, bool plain = false, bool closed = false) const {
    int at = static_cast<int>(v) + (plain && v != MeshVariant::Matte ? 4 : 0);
    return pipelines_[at + (closed && v != MeshVariant::Dissolve ? 8 : 0)];
  }

 private:
  GpuContext& gpu_;
  // The four variants, then clean, ink, (unused) and dissolve for plain
  // meshes; then the same eight culling back faces (their dissolve unused).
  std::array<Handle, 16> pipelines_{};
  Handle view_buffer_ = 0;   // "mesh-vp"
  Handle instance_buffer_ = 0;  // "mesh-instances"
  std::uint32_t reserved_ = 0;
  std::vector<MeshInstance> instances_;
  struct PendingDraw {
    GpuMesh mesh;
    std::uint32_t first_slot = 0;
    std::uint32_t count = 0;
    std::uint32_t opaque = 0;  // the first `opaque` of them
    bool inked = false;
  };
  std::vector<PendingDraw> pending_;
  // The pending draws as device draws, in the order they go out.
  struct Call {
    Handle pipeline = 0;
    const GpuMesh* mesh = nullptr;
    std::uint32_t first_slot = 0;
    std::uint32_t count = 0;
  };
  std::vector<Call> calls_;
  bool written_ = false;  // the pending draws' instances are in the buffer
  RenderCounters counters_;
  bool drawing_ = false;
};

}  // namespace pel::render
