#pragma once
// The skinned-figure pipeline: one SkinModel drawn with four-bone linear
// skinning, its RGBA atlas (texels under the alpha cut discarded), a shirt
// colour and two switchable layers per figure, lit by the room light. One
// renderer serves every figure of a model, each in a slot of its own with
// its own uniform block (the figure's uniforms, then its bone rows).
//
// Per frame, before the 3D pass: `prepare` each visible figure's slot (its
// uniforms and bone rows, one buffer write); inside the pass: `draw`
// the prepared slots. A buffer write between draws of a pass would make
// Mesa's GL thread finish every queued draw first.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "render/character.hpp"
#include "render/gpu_device.hpp"
#include "render/material_texture.hpp"

namespace pel::render {

class GpuContext;

// The per-figure uniform block, std140, 176 bytes.
struct SkinUniforms {
  std::array<float, 16> vp{};     // projection x view
  std::array<float, 16> model{};  // the figure's model matrix (folded into the bone rows)
  std::array<float, 4> view{};    // unit vector from the camera target to the eye
  std::array<float, 4> shirt{};   // shirt colour
  std::array<float, 4> extras{};  // layer 2 on, layer 3 on, ink wetness
};
static_assert(sizeof(SkinUniforms) == 176);

// Rows 0, 1 and 2 of model x palette[i] for bone i: the vertex stage gets
// world positions from three dot products.
struct BoneRow {
  std::array<float, 4> x{}, y{}, z{};
};
static_assert(sizeof(BoneRow) == 48);
static_assert(sizeof(SkinUniforms) + SKIN_BONE_CAPACITY * sizeof(BoneRow) <= 16384);

// Uniform binding points and the atlas unit of the skin pipeline.
inline constexpr std::uint32_t SKIN_UNIFORM_BINDING = 0;
inline constexpr std::uint32_t SKIN_LIGHT_GROUP = 2;
inline constexpr std::uint32_t SKIN_ATLAS_UNIT = 0;

// What a figure wears this frame.
struct FigureLook {
  std::array<float, 3> shirt{1, 1, 1};
  bool layer2 = false;
  bool layer3 = false;
  float ink = 0;
};

// A model's triangles in two lists: those that can be drawn without a
// discard (no switched layer, every atlas texel under them at or above the
// alpha cut, a texel's margin round them included) and the rest. `rgba` is
// the atlas's top level, width x height, rows top first.
struct SkinTriangles {
  std::vector<std::uint32_t> solid;
  std::vector<std::uint32_t> cut;
};
SkinTriangles split_cut_triangles(const SkinModel& model, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height);

// What a skin renderer makes of its model and atlas before anything goes to
// the device (any thread): the atlas's levels and the triangles split by
// the alpha cut, with the size cap they were made for. An atlas stored as
// a chain file (write_block_chain) keeps its levels in place instead.
struct SkinPrep {
  PreparedChain atlas;
  std::span<const std::uint8_t> stored;
  SkinTriangles split;
};
// The atlas is a chain file ready to upload, or a PNG whose levels are made
// here; one that reads as neither stops the program. Then the split.
SkinPrep prepare_skin(const SkinModel& model, std::span<const unsigned char> atlas, std::uint32_t size_cap);

class SkinRenderer {
 public:
  // Uploads the model and its atlas (as prepare_skin takes it) with `slots`
  // figure slots. A palette too large for a
  // uniform block stops the program.
  SkinRenderer(GpuContext& gpu, const SkinModel& model, std::span<const unsigned char> atlas,
               std::uint32_t slots);
  // The same from a preparation made beside the start; one made for another
  // size cap is made again here.
  SkinRenderer(GpuContext& gpu, const SkinModel& model, std::span<const unsigned char> atlas, SkinPrep prep,
               std::uint32_t slots);
  ~SkinRenderer();
  SkinRenderer(const SkinRenderer&) = delete;
  SkinRenderer& operator=(const SkinRenderer&) = delete;

  // Writes a slot's uniforms and bone rows (model x palette) and marks it
  // for the next draw; false, and nothing done, with the render profile
  // WithoutActors. A slot beyond the renderer's stops the program.
  bool prepare(std::uint32_t slot, const std::array<float, 16>& vp, const std::array<float, 3>& eye_direction,
               const Mat4& model, std::span<const Mat4> palette, const FigureLook& look);
  // Inside the 3D pass: each prepared slot's figure (its solid triangles,
  // then the cut ones), slots in order; the marks are cleared. Returns the
  // draws made.
  std::uint32_t draw_prepared();

  std::uint32_t slots() const { return static_cast<std::uint32_t>(slots_.size()); }
  std::uint32_t triangles() const { return (solid_count_ + cut_count_) / 3; }
  // Draws a figure takes: one for its solid triangles, one for the cut ones.
  std::uint32_t draws_per_figure() const { return (solid_count_ > 0 ? 1 : 0) + (cut_count_ > 0 ? 1 : 0); }
  std::uint32_t bone_count() const { return bone_count_; }
  Handle atlas() const { return atlas_; }

 private:
  struct Slot {
    Handle uniforms = 0;  // "поза-и-камера"
    Handle bones = 0;     // "кости"
    bool prepared = false;
  };
  GpuContext& gpu_;
  Handle solid_pipeline_ = 0;
  Handle cut_pipeline_ = 0;
  Handle vertices_ = 0;      // "цельная-кожа"
  Handle solid_indices_ = 0;  // "анатомия-индексы"
  Handle cut_indices_ = 0;    // "анатомия-индексы-среза"
  Handle atlas_ = 0;         // "атлас-персонажа"
  Handle sampler_ = 0;
  std::uint32_t solid_count_ = 0;
  std::uint32_t cut_count_ = 0;
  std::uint32_t bone_count_ = 0;
  std::vector<Slot> slots_;
  std::vector<BoneRow> rows_;
  std::vector<std::byte> staging_;
};

// The GLSL text of the skin pipeline, for models of up to SKIN_BONE_CAPACITY bones.
std::string skin_shader_source();


}  // namespace pel::render
