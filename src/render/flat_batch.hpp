#pragma once
// The 2D vertex batch: everything flat the game draws (the whole interface and
// the world overlays of the battlefield) as plain triangles of one vertex
// type, appended in draw order. The "flat" shader reads the mode codes the
// primitives leave in `uv` and `shape`.
//
// Sections: vertex and mode codes; the batch; screen primitives; world
// primitives; clipping; text (text.cpp).
#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pel::render {

using Rgba = std::array<float, 4>;

// --- Vertex and mode codes ---------------------------------------------------

// Also the GPU vertex format of the flat pipelines (stride 56, locations 0..3).
struct FlatVertex {
  std::array<float, 4> clip{0.0f, 0.0f, 0.0f, 1.0f};
  std::array<float, 4> color{};
  std::array<float, 2> uv{};
  std::array<float, 4> shape{};
};
static_assert(sizeof(FlatVertex) == 56);

// Codes written to uv.x (the shader tests them in the order of the comments).
constexpr float MODE_CAPSULE = -5.0f;  // uv.y softness, shape (along, across, half length, radius)
constexpr float MODE_DISC = -4.0f;     // shape (pos / radius, inner fraction, soft fraction)
constexpr float MODE_BORDERED = -3.0f; // uv.y corner radius, shape (offset, half size)
constexpr float MODE_GLASS = -2.0f;    // as bordered, blurring the backdrop
constexpr float MODE_FLAT = -1.0f;     // uv.y -1, shape 0
// shape.w at or below this marks an illustration frame (-16 - mip).
constexpr float MODE_ILLUSTRATION_FRAME = -16.0f;

// What the world primitives need of the camera.
struct FlatView {
  std::array<float, 16> view_proj{};  // column-major, applied to (x, y, z, 1)
  float aspect = 1.0f;                // play width / window height
  float screen_height = 1.0f;         // pixels
  std::array<float, 3> eye{};
  std::array<float, 3> target{};
};

// Pixel rectangle, origin top left, y down.
struct PixelRect {
  float x = 0.0f, y = 0.0f, w = 0.0f, h = 0.0f;
};

// A text run whose ink reaches past the box its layout gave it, or into the
// ink of another run: then `over` is that run's text and `box` its ink; or
// under a part of a panel or button drawn after it: then `covered` is set
// and `box` is that shape.
struct TextOverflow {
  std::string text;
  PixelRect box;
  PixelRect ink;
  std::string over;
  bool covered = false;
};

// Ink may leave its box by this share of the text's em (at least half a
// pixel) without counting: glyphs overhang their pen (У, Y, ideographs above
// the capitals) and carry a pixel of atlas padding.
constexpr float TEXT_OVERHANG_EM = 0.1f;

// Vertices one flat vertex buffer holds.
constexpr std::size_t FLAT_VERTEX_CAPACITY = 65536;
// What it holds at first; it grows as a batch needs (a match's interface
// takes some 6000, the encyclopedia's pages up to about 21000).
constexpr std::size_t FLAT_INITIAL_VERTICES = 8192;

// --- The batch ---------------------------------------------------------------

class FlatBatch {
 public:
  static constexpr std::size_t INITIAL_VERTICES = 4096;

  std::vector<FlatVertex> vertices;
  // 1: panels are glass (mode -2), 0: bordered (mode -3).
  std::uint8_t glass_panels = 1;
  // The runs of boxed_text drawn past their boxes, over one another or
  // partly under a later panel, since the last clear.
  std::vector<TextOverflow> overflows;
  // The finest illustration atlas level drawn since the last clear (none: -1).
  int finest_illustration_level = -1;

  FlatBatch() { vertices.reserve(INITIAL_VERTICES); }

  // Empties the list and keeps its storage.
  void clear() {
    vertices.clear();
    overflows.clear();
    inked_runs_.clear();
    finest_illustration_level = -1;
  }

  // What one upload takes: the first whole triangles within `capacity`
  // vertices. A batch past the buffer loses its last triangles, never halves.
  std::span<const FlatVertex> upload_span(std::size_t capacity = FLAT_VERTEX_CAPACITY) const {
    std::size_t n = std::min(vertices.size(), capacity);
    return {vertices.data(), n - n % 3};
  }

  // --- Screen primitives (pixels, W x H play area) ---
  void triangle(const std::array<float, 4>& a, const std::array<float, 4>& b, const std::array<float, 4>& c,
                const Rgba& colour);
  void panel(float x, float y, float w, float h, float radius, float W, float H, const Rgba& colour);
  void rounded_rect(float x, float y, float w, float h, float radius, float W, float H, const Rgba& colour);
  void rounded_frame(float x, float y, float w, float h, float radius, float line_width, float W, float H,
                     const Rgba& colour);
  void disc(float cx, float cy, float radius, float softness, float W, float H, const Rgba& colour);
  void annulus(float cx, float cy, float outer_radius, float ring_width, float W, float H, const Rgba& colour);
  void polygon_disc(float cx, float cy, float radius, float W, float H, const Rgba& colour);
  void capsule(float x1, float y1, float x2, float y2, float line_width, float W, float H, const Rgba& colour);
  // uv rectangle (left, top, right, bottom); level 0 samples the glyph atlas,
  // -(k + 1) the illustration atlas at mip k.
  void atlas_sprite(const PixelRect& rect, const std::array<float, 4>& uv_rect, float W, float H,
                    const Rgba& colour, float level_code);
  // Corners in the order top-left, top-right, bottom-right, bottom-left.
  void illustration(const PixelRect& rect, const std::array<std::array<float, 2>, 4>& corners_a,
                    const std::array<std::array<float, 2>, 4>& corners_b, const std::array<float, 2>& cell,
                    std::uint64_t frame_a, std::uint64_t frame_b, float fade, int mip, float W, float H);

  // --- World primitives ---
  void world_line(const FlatView& view, const std::array<float, 3>& a, const std::array<float, 3>& b,
                  float half_width, const Rgba& colour);
  void world_segment(const FlatView& view, const std::array<float, 3>& a, const std::array<float, 3>& b,
                     float radius, float softness, const Rgba& colour);
  void world_circle(const FlatView& view, const std::array<float, 3>& centre, float radius, const Rgba& colour);
  void ground_disc(const FlatView& view, const std::array<float, 3>& centre, float radius, const Rgba& colour);
  void ground_annulus(const FlatView& view, const std::array<float, 3>& centre, float radius,
                      float inner_fraction, const Rgba& colour);
  void world_polygon(const FlatView& view, std::span<const std::array<float, 2>> points, float floor_height,
                     const Rgba& colour);

  // --- Clipping ---
  // Appends the triangles of `source` cut to the pixel rectangle.
  void push_clipped(std::span<const FlatVertex> source, const PixelRect& clip_rect, float W, float H);
  // The same for a whole batch, whose overflows join this one's.
  void push_clipped(const FlatBatch& source, const PixelRect& clip_rect, float W, float H);
  // What follows is a layer over everything drawn so far (a dialog over a
  // dimmed screen): the runs below are out of the overlap checks.
  void begin_layer() { inked_runs_.clear(); }

  // --- Text and icons (text.cpp) ---
  // Draws UTF-8 text with its pen at (x, y) (the top of the capitals) and
  // returns the advance. Bad UTF-8 draws "?" per broken sequence.
  float text(std::string_view text, float x, float y, float size, float W, float H, const Rgba& colour);
  // Draws as text() a run its layout gave `box` to, and notes the run in
  // `overflows` when its ink leaves the box by more than its overhang, or
  // runs into the ink of another boxed run still in sight (one a panel has
  // since covered is not). A panel or button drawn later over a part of the
  // run's ink (more than the overhang each way) notes it as covered; one
  // over the whole run hides it and notes nothing. A box whose y and h are
  // NaN bounds the sides only (a line of a scrolled column, which the
  // column's clip bounds; such lines are not checked against others).
  float boxed_text(std::string_view text, float x, float y, float size, const PixelRect& box, float W, float H,
                   const Rgba& colour);
  void icon(std::uint32_t code, float cx, float cy, float r, float W, float H);
  void help_badge(const PixelRect& rect, float W, float H);

 private:
  // A boxed run's text and ink, kept for the overlap check.
  struct InkedRun {
    std::string text;
    PixelRect ink;
    float slack = 0.5f;
  };
  std::vector<InkedRun> inked_runs_;

  // A panel this opaque hides the text under it.
  static constexpr float COVERING_ALPHA = 0.8f;
  // Forgets the runs a panel over `rect` hides, noting those it hides only
  // in part.
  void cover(const PixelRect& rect, const Rgba& colour);
  // text() that also gives the union of the glyph boxes drawn (min x, min y,
  // max x, max y; all zero without ink).
  float text_run(std::string_view text, float x, float y, float size, float W, float H, const Rgba& colour,
                 std::array<float, 4>& ink);
  void quad(const std::array<float, 4>& tl, const std::array<float, 4>& tr, const std::array<float, 4>& br,
            const std::array<float, 4>& bl, const Rgba& colour, const std::array<std::array<float, 2>, 4>& uv,
            const std::array<std::array<float, 4>, 4>& shape);
  void note_illustration_level(int level) {
    if (finest_illustration_level < 0 || level < finest_illustration_level) finest_illustration_level = level;
  }
};

// Pixel to clip space: (0, 0) is (-1, 1), (W, H) is (1, -1).
inline std::array<float, 4> pixel_to_clip(float px, float py, float W, float H) {
  float w = W > 0.0f ? W : 1.0f;
  float h = H > 0.0f ? H : 1.0f;
  return {px / w * 2.0f - 1.0f, 1.0f - py / h * 2.0f, 0.0f, 1.0f};
}

// Segments of a polygon disc: ceil(0.9 r) within 48..160.
int polygon_disc_segments(float radius);

// Upper bound of a drawn text line in characters: longer text (only ever from
// a peer or the network) is cut there.
constexpr std::size_t MAX_LINE_CHARACTERS = 512;

}  // namespace pel::render
