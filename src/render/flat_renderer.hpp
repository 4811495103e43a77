#pragma once
// The 2D renderer: draws the interface batch on the surface after the 3D image
// is composed ("flat-ui"), and the world-effect batch inside the 3D pass with
// depth testing ("flat-fx"). One shader, "flat", picks each shape from the
// vertex's mode codes (see flat_batch.hpp).
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "render/flat_batch.hpp"
#include "render/gpu_device.hpp"

namespace pel::render {

class GpuContext;

// Texture units and the uniform binding of the flat pipelines.
inline constexpr std::uint32_t FLAT_GLYPH_UNIT = 0;
inline constexpr std::uint32_t FLAT_ICON_UNIT = 1;
inline constexpr std::uint32_t FLAT_BACKDROP_UNIT = 2;
inline constexpr std::uint32_t FLAT_ILLUSTRATION_UNIT = 3;
inline constexpr std::uint32_t FLAT_TARGET_BINDING = 0;
// The glyph coverage's sampling: its edges clamp as the other textures', and
// its linear reads keep the float steps the RGBA atlas had (gpu_device.hpp),
// so glyph edges keep their bytes.
inline constexpr SamplerDesc FLAT_GLYPH_SAMPLER{Wrap::MirroredRepeat, true, true};

// Which rules of the "flat" shader a run of triangles needs. llvmpipe runs
// every branch of a shader for every fragment, so a batch is drawn as runs of
// triangles of one kind, each with the variant holding only its rules (same
// rule order, same results); a triangle whose corners differ takes the whole
// shader.
enum class FlatKind : std::uint8_t { Shapes = 0, Glass = 1, Glyphs = 2, Illustration = 3, Any = 4 };
// The kind of one vertex, by the fragment rules in their order.
FlatKind flat_kind(const FlatVertex& v);

struct FlatRun {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  FlatKind kind = FlatKind::Any;
  // Plain fills alone: drawn with the variant that only passes the colour on.
  bool fill = false;
};
// Consecutive whole triangles of one kind merged into runs.
std::vector<FlatRun> flat_runs(std::span<const FlatVertex> vertices);
// The runs with every stretch of at least FILL_RUN_TRIANGLES plain-fill
// triangles inside a shapes run cut out as a fill run of its own: llvmpipe
// would run the discs', capsules' and panels' rules for each of their pixels.
std::vector<FlatRun> split_fill_runs(std::span<const FlatVertex> vertices, std::span<const FlatRun> runs);
inline constexpr std::uint32_t FILL_RUN_TRIANGLES = 8;

// The interface batch as drawn: each whole glass panel is cut so the blur
// (four backdrop reads a pixel, the dearest rule) runs only where it can show.
// Its shadow margin, where the panel's own coverage is zero, becomes four
// strips of the bordered rule (same shadow, no reads); its middle loses the
// parts under the solid core of a later glass panel, which replaces them
// whole. Every pixel keeps its colour.
std::vector<FlatVertex> split_glass_panels(std::span<const FlatVertex> vertices);
// The same into `out`, keeping its storage from frame to frame.
void split_glass_panels(std::span<const FlatVertex> vertices, std::vector<FlatVertex>& out);

// The same triangles with runs of one kind drawn together where that cannot
// change a pixel: a run moves back to join the last run of its kind when no
// run between reaches its bounding box (blending commutes where nothing
// overlaps). Fewer runs, fewer pipeline switches.
std::vector<FlatVertex> merge_flat_runs(std::span<const FlatVertex> vertices);
void merge_flat_runs(std::span<const FlatVertex> vertices, std::vector<FlatVertex>& out);

// A flat vertex buffer's size in vertices once it must hold `needed`: from
// `current`, doubled until it does, at most FLAT_VERTEX_CAPACITY.
std::size_t flat_buffer_capacity(std::size_t current, std::size_t needed);

// Which glyphs the atlas on the device holds (glyphs_needed): all the CJK
// ones for the Chinese interface, else those of `shared`.
struct GlyphChoice {
  bool all_cjk = false;
  std::string shared;
  bool operator==(const GlyphChoice&) const = default;
};

class FlatRenderer {
 public:
  // Reads the built-in glyph atlas ("вшитый атлас Nunito и игрушек" when it
  // cannot be read) and makes both pipelines and vertex buffers. Without a
  // choice of glyphs the device holds the whole atlas.
  explicit FlatRenderer(GpuContext& gpu, std::optional<GlyphChoice> glyphs = std::nullopt);
  ~FlatRenderer();
  FlatRenderer(const FlatRenderer&) = delete;
  FlatRenderer& operator=(const FlatRenderer&) = delete;

  // The 3D target's colour texture, blurred behind glass panels.
  void set_backdrop(Handle colour_texture);
  bool backdrop_set() const { return backdrop_set_; }
  // The illustration atlas, once loaded (load_embedded_texture, full mips);
  // only the interface batch draws from it.
  // `first_level`: the atlas level the texture's own level 0 holds (the
  // finer ones left off the device); a draw of a finer level reads it.
  void set_illustrations(Handle texture, std::uint32_t first_level = 0) {
    illustrations_ = texture;
    illustration_first_ = first_level;
  }
  Handle illustrations() const { return illustrations_; }
  std::uint32_t illustration_first_level() const { return illustration_first_; }

  // Writes the batch's first whole triangles (at most FLAT_VERTEX_CAPACITY
  // vertices) and returns how many vertices were written.
  std::uint32_t upload(bool fx, const FlatBatch& batch);
  // Draws vertices first..end of the uploaded batch in the current pass, run
  // by run; nothing when first >= end. The interface draw is for a pass on
  // the surface.
  void draw(bool fx, std::uint32_t first, std::uint32_t end);

  // Holds only the glyphs `choice` needs: packs them into a shorter atlas and
  // uploads it when the choice changes (a language change, in the menus), and
  // points text drawing at it (text places are the process's: one interface
  // renderer at a time holds a choice). Text built before the call is not to
  // be drawn after it.
  void hold_glyphs(const GlyphChoice& choice);
  // Text from outside drew a glyph the atlas does not hold (a peer's name in
  // Chinese under another language): from this frame on it holds them all,
  // until the next choice. Called before the frame builds any text.
  void hold_missing_glyphs();
  // Glyphs in the device's atlas (all of them without a choice).
  std::size_t glyphs_held() const { return glyphs_held_; }

  // The atlas's glyph coverage (RedBc4) and its icon cells (SrgbaBc3).
  Handle glyph_atlas() const { return glyphs_; }
  Handle icon_atlas() const { return icons_; }
  Handle pipeline(bool fx, FlatKind kind) const { return pipelines_[fx ? 1 : 0][static_cast<int>(kind)]; }
  // False uploads the interface batch without split_glass_panels and
  // merge_flat_runs.
  bool split_glass = true;
  bool merge_runs = true;
  Handle placeholder_backdrop() const { return placeholder_; }
  Handle backdrop() const { return backdrop_; }

 private:
  GpuContext& gpu_;
  // "flat-ui" and "flat-fx", one per FlatKind.
  std::array<std::array<Handle, 5>, 2> pipelines_{};
  std::array<Handle, 2> fill_pipelines_{};
  std::array<std::vector<FlatRun>, 2> runs_;
  std::vector<FlatVertex> split_;
  std::vector<FlatVertex> merged_;
  // Vertices each buffer holds now (interface, world effects).
  std::array<std::size_t, 2> capacity_{FLAT_INITIAL_VERTICES, FLAT_INITIAL_VERTICES};
  Handle ui_vertices_ = 0;  // "flat-verts"
  Handle fx_vertices_ = 0;  // "fx-verts"
  Handle target_buffer_ = 0;
  Handle sampler_ = 0;
  Handle glyph_sampler_ = 0;
  Handle glyphs_ = 0;       // "nunito"
  std::optional<GlyphChoice> glyph_choice_;
  std::size_t glyphs_held_ = 0;
  Handle icons_ = 0;        // "игрушки"
  Handle placeholder_ = 0;  // "комната-под-стеклом"
  Handle backdrop_ = 0;
  Handle illustrations_ = 0;
  std::uint32_t illustration_first_ = 0;
  bool backdrop_set_ = false;
};

}  // namespace pel::render
