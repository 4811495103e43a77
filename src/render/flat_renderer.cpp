/*
 * Builds the flat pipelines and turns each frame's FlatBatch into an uploaded vertex buffer plus a
 * list of runs, which draw then walks. For the interface batch, upload first cuts glass panels
 * (split_glass_panels), then regroups runs of one kind (merge_flat_runs), then labels the result
 * with flat_runs. For the world-effect batch, it instead cuts long plain-fill stretches out of
 * shapes runs (split_fill_runs). upload and draw share runs_ and capacity_ per batch, so a draw
 * reads the runs and vertices of the last upload with the same fx flag. The glyph atlas on the
 * device is the whole stored atlas or a shorter one packed by hold_glyphs.
 */
#include "render/flat_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "base/assets.hpp"
#include "render/gpu_context.hpp"
#include "render/text.hpp"

namespace pel::render {
namespace {

// Each FlatKind turns on only its shader define, and Any turns on all four. fx pipelines test
// depth (LessEqual) so effects hide behind the 3D scene, but they never write depth; interface
// pipelines do no depth test.
PipelineDesc flat_pipeline(const char* label, bool fx, FlatKind kind) {
  PipelineDesc p;
  p.label = label;
  p.module = "flat";
  switch (kind) {
    case FlatKind::Shapes: p.defines = {"HAS_SHAPES"}; break;
    case FlatKind::Glass: p.defines = {"HAS_GLASS"}; break;
    case FlatKind::Glyphs: p.defines = {"HAS_GLYPHS"}; break;
    case FlatKind::Illustration: p.defines = {"HAS_ILLUSTRATION"}; break;
    case FlatKind::Any: p.defines = {"HAS_SHAPES", "HAS_GLASS", "HAS_GLYPHS", "HAS_ILLUSTRATION"}; break;
  }
  // The offsets 0, 16, 32 and 40 follow FlatVertex's clip (4 floats), color (4), uv (2) and shape
  // (4), giving the 56-byte stride.
  p.buffers = {VertexBufferLayout{sizeof(FlatVertex), false, {{0, 4, 0}, {1, 4, 16}, {2, 2, 32}, {3, 4, 40}}}};
  p.uniform_blocks = {{"FlatTarget", FLAT_TARGET_BINDING}};
  p.samplers = {{"u_glyphs", FLAT_GLYPH_UNIT},
                {"u_icons", FLAT_ICON_UNIT},
                {"u_backdrop", FLAT_BACKDROP_UNIT},
                {"u_illustrations", FLAT_ILLUSTRATION_UNIT}};
  p.blend = Blend::Alpha;
  p.depth_test = fx ? DepthTest::LessEqual : DepthTest::None;
  p.depth_write = false;
  return p;
}

// A panel quad in clip space: x0 < x1 left to right, y0 > y1 top to bottom;
// the shape offsets run from (-a, -b) at the top left to (a, b).
struct GlassQuad {
  // Index of the first of the panel's six vertices in the scanned span.
  std::size_t at = 0;
  float x0, x1, y0, y1;
  float a, b;
};

// Shadow margins of at least this many square pixels are drawn apart.
constexpr float MIN_MARGIN_AREA = 4000.0f;
// A panel cut into more pieces than this is left whole by the panels above.
constexpr std::size_t MAX_PIECES = 64;

struct ClipRect {
  float x0, x1, y0, y1;  // y0 above y1
  // Also empty when a coordinate is NaN, since every comparison with NaN fails.
  bool empty() const { return !(x0 < x1) || !(y1 < y0); }
};

// Six vertices as FlatBatch::panel writes them in glass mode.
std::optional<GlassQuad> glass_quad(std::span<const FlatVertex> v, std::size_t i) {
  // A panel is the triangles tl,tr,br then tl,br,bl. All six vertices must be in glass mode with
  // one radius, colour, half size and w of 1. Anything else yields nullopt, and the caller moves
  // on by one triangle.
  if (i + 6 > v.size()) return std::nullopt;
  const FlatVertex &tl = v[i], &tr = v[i + 1], &br = v[i + 2], &bl = v[i + 5];
  for (std::size_t k = i; k < i + 6; ++k) {
    const FlatVertex& q = v[k];
    if (q.uv[0] != MODE_GLASS || q.uv[1] != tl.uv[1] || q.color != tl.color || q.clip[3] != 1.0f ||
        q.shape[2] != tl.shape[2] || q.shape[3] != tl.shape[3])
      return std::nullopt;
  }
  auto same = [](const FlatVertex& p, const FlatVertex& q) { return p.clip == q.clip && p.shape == q.shape; };
  // The second triangle must repeat tl and br exactly, position and shape offsets alike.
  if (!same(v[i + 3], tl) || !same(v[i + 4], br)) return std::nullopt;
  GlassQuad g{i, tl.clip[0], br.clip[0], tl.clip[1], br.clip[1], br.shape[0], br.shape[1]};
  bool square = tr.clip[0] == g.x1 && tr.clip[1] == g.y0 && bl.clip[0] == g.x0 && bl.clip[1] == g.y1 &&
                tl.shape[0] == -g.a && tl.shape[1] == -g.b && tr.shape[0] == g.a && tr.shape[1] == -g.b &&
                bl.shape[0] == -g.a && bl.shape[1] == g.b;
  // Rejects rotated, flipped or degenerate quads; a and b must be positive, so the divisions in
  // clip_x and shape_x never divide by zero.
  if (!square || !(g.x0 < g.x1) || !(g.y1 < g.y0) || !(g.a > 0.0f) || !(g.b > 0.0f)) return std::nullopt;
  return g;
}

// Linear maps between shape offsets and clip space, each the other's inverse: with x0 = -1, x1 =
// 0, a = 50, s = 0 gives -1 + 50/100 * 1 = -0.5.
float clip_x(const GlassQuad& g, float s) { return g.x0 + (s + g.a) / (2.0f * g.a) * (g.x1 - g.x0); }
float clip_y(const GlassQuad& g, float s) { return g.y0 + (s + g.b) / (2.0f * g.b) * (g.y1 - g.y0); }
float shape_x(const GlassQuad& g, float x) { return (x - g.x0) / (g.x1 - g.x0) * 2.0f * g.a - g.a; }
float shape_y(const GlassQuad& g, float y) { return (y - g.y0) / (g.y1 - g.y0) * 2.0f * g.b - g.b; }

// Shape offsets (pixels from the centre) to clip space.
ClipRect clip_rect(const GlassQuad& g, float sx0, float sx1, float sy0, float sy1) {
  return {clip_x(g, sx0), clip_x(g, sx1), clip_y(g, sy0), clip_y(g, sy1)};
}

// Where the panel's coverage is whole (its distance at most -0.8, with half a
// pixel to spare): a wide and a tall rectangle inside the rounded corners.
std::array<ClipRect, 2> solid_core(const GlassQuad& g, const FlatVertex& v) {
  // hw and hh are the half size; the radius is clamped at 0. The sides are inset by EDGE (1.3 px)
  // and the rounded ends by max(r, EDGE). For hw 100, hh 40, r 12, the wide rectangle spans x
  // ±98.7, y ±28 and the tall one x ±88, y ±38.7.
  float hw = v.shape[2], hh = v.shape[3], r = std::max(v.uv[1], 0.0f);
  constexpr float EDGE = 0.8f + 0.5f;
  float rim = std::max(r, EDGE);
  return {clip_rect(g, -(hw - EDGE), hw - EDGE, -(hh - rim), hh - rim),
          clip_rect(g, -(hw - rim), hw - rim, -(hh - EDGE), hh - EDGE)};
}

// `pieces` less `hole`: each piece it cuts leaves at most four.
bool meets(const ClipRect& p, const ClipRect& q) {
  // Strict overlap: rectangles that only touch along an edge do not meet.
  return std::max(p.x0, q.x0) < std::min(p.x1, q.x1) && std::max(p.y1, q.y1) < std::min(p.y0, q.y0);
}

// Each piece the hole meets is replaced by a full-width strip above the overlap, one below, and
// strips left and right within the overlap's rows. For piece x 0..10, y 10..0 and hole x 4..6, y
// 6..4, that gives (0..10, 10..6), (0..10, 4..0), (0..4, 6..4) and (6..10, 6..4).
void subtract(std::vector<ClipRect>& pieces, const ClipRect& hole) {
  if (hole.empty()) return;
  // Nothing to cut: leaves the pieces as they are and skips building a new vector.
  if (std::none_of(pieces.begin(), pieces.end(), [&hole](const ClipRect& p) { return meets(p, hole); })) return;
  std::vector<ClipRect> out;
  for (const ClipRect& p : pieces) {
    ClipRect in{std::max(p.x0, hole.x0), std::min(p.x1, hole.x1), std::min(p.y0, hole.y0), std::max(p.y1, hole.y1)};
    if (in.empty()) {
      out.push_back(p);
      continue;
    }
    ClipRect parts[4] = {{p.x0, p.x1, p.y0, in.y0},
                         {p.x0, p.x1, in.y1, p.y1},
                         {p.x0, in.x0, in.y0, in.y1},
                         {in.x1, p.x1, in.y0, in.y1}};
    for (const ClipRect& q : parts) {
      if (!q.empty()) out.push_back(q);
    }
  }
  pieces = std::move(out);
}

void push_piece(std::vector<FlatVertex>& out, const GlassQuad& g, const FlatVertex& model, const ClipRect& r,
                float mode) {
  // Each corner copies the model vertex (colour, radius, half size, depth) and recomputes its
  // shape offsets from its clip position, so the shader computes the same distance as in the whole
  // quad.
  auto corner = [&](float x, float y) {
    FlatVertex v = model;
    v.clip = {x, y, model.clip[2], 1.0f};
    v.uv[0] = mode;
    v.shape[0] = shape_x(g, x);
    v.shape[1] = shape_y(g, y);
    return v;
  };
  FlatVertex tl = corner(r.x0, r.y0), tr = corner(r.x1, r.y0), br = corner(r.x1, r.y1), bl = corner(r.x0, r.y1);
  // Same corner order as the panel's two triangles.
  out.insert(out.end(), {tl, tr, br, tl, br, bl});
}

}  // namespace

std::vector<FlatVertex> split_glass_panels(std::span<const FlatVertex> vertices) {
  std::vector<FlatVertex> out;
  split_glass_panels(vertices, out);
  return out;
}

void split_glass_panels(std::span<const FlatVertex> vertices, std::vector<FlatVertex>& out) {
  out.clear();
  std::vector<GlassQuad> quads;
  // A trailing partial triangle is never scanned; the final copy after the loop carries it over
  // unchanged.
  std::size_t n = vertices.size() - vertices.size() % 3;
  for (std::size_t i = 0; i < n;) {
    if (std::optional<GlassQuad> g = glass_quad(vertices, i)) {
      quads.push_back(*g);
      i += 6;
    } else {
      i += 3;
    }
  }
  // Without glass panels the output is the input as it stands.
  if (quads.empty()) {
    out.assign(vertices.begin(), vertices.end());
    return;
  }
  std::vector<std::array<ClipRect, 2>> cores;
  // Cores are computed up front because each panel is cut by the cores of all panels after it.
  for (const GlassQuad& g : quads) cores.push_back(solid_core(g, vertices[g.at]));
  // A reservation only: more pieces just grow the vector.
  out.reserve(vertices.size() + quads.size() * 48);
  std::size_t next = 0;
  for (std::size_t k = 0; k < quads.size(); ++k) {
    const GlassQuad& g = quads[k];
    // Vertices between the previous panel and this one pass through unchanged and in order.
    out.insert(out.end(), vertices.begin() + static_cast<std::ptrdiff_t>(next),
               vertices.begin() + static_cast<std::ptrdiff_t>(g.at));
    next = g.at + 6;
    const FlatVertex& model = vertices[g.at];
    // Beyond a pixel outside the rectangle the distance is at least 1: the
    // coverage is zero and the shadow the only rule.
    float mx = g.a - (model.shape[2] + 1.0f), my = g.b - (model.shape[3] + 1.0f);
    ClipRect whole{g.x0, g.x1, g.y0, g.y1};
    ClipRect middle = whole;
    // The strips are another run: worth its switch on large panels only.
    float margin_area = 4.0f * (g.a * g.b - (g.a - mx) * (g.b - my));
    if (mx > 0.0f && my > 0.0f && margin_area >= MIN_MARGIN_AREA) {
      middle = clip_rect(g, -(g.a - mx), g.a - mx, -(g.b - my), g.b - my);
      // Full-width strips at top and bottom, then left and right strips between them, all in
      // bordered mode: same shadow, no backdrop reads.
      push_piece(out, g, model, {whole.x0, whole.x1, whole.y0, middle.y0}, MODE_BORDERED);
      push_piece(out, g, model, {whole.x0, whole.x1, middle.y1, whole.y1}, MODE_BORDERED);
      push_piece(out, g, model, {whole.x0, middle.x0, middle.y0, middle.y1}, MODE_BORDERED);
      push_piece(out, g, model, {middle.x1, whole.x1, middle.y0, middle.y1}, MODE_BORDERED);
    }
    std::vector<ClipRect> pieces{middle};
    // Only later panels, drawn above this one, cut it. Once 64 or more pieces exist, the remaining
    // panels cut nothing.
    for (std::size_t j = k + 1; j < quads.size() && pieces.size() < MAX_PIECES; ++j) {
      // Panels whose cores miss the middle are skipped before any subtraction.
      if (!meets(middle, cores[j][0]) && !meets(middle, cores[j][1])) continue;
      // Both core rectangles are removed; together they make the later panel's solid area.
      for (const ClipRect& hole : cores[j]) subtract(pieces, hole);
    }
    // What is left keeps glass mode; with nothing above, this is the single middle piece.
    for (const ClipRect& p : pieces) push_piece(out, g, model, p, MODE_GLASS);
  }
  // The tail after the last panel, including any partial triangle.
  out.insert(out.end(), vertices.begin() + static_cast<std::ptrdiff_t>(next), vertices.end());
}

std::vector<FlatVertex> merge_flat_runs(std::span<const FlatVertex> vertices) {
  std::vector<FlatVertex> out;
  merge_flat_runs(vertices, out);
  return out;
}

void merge_flat_runs(std::span<const FlatVertex> vertices, std::vector<FlatVertex>& merged) {
  // A group of runs of one kind, with the union of their boxes.
  struct Segment {
    FlatKind kind;
    std::array<float, 4> box;  // min x, min y, max x, max y in clip space
    std::vector<FlatRun> parts;
  };
  // A little over a pixel of any target up to a few thousand pixels wide.
  constexpr float SLACK = 0.01f;
  constexpr float FAR = 1e30f;
  std::vector<Segment> out;
  for (const FlatRun& r : flat_runs(vertices)) {
    std::array<float, 4> box{FAR, FAR, -FAR, -FAR};
    for (std::uint32_t i = r.first; i < r.end; ++i) {
      const FlatVertex& v = vertices[i];
      // A vertex that is not a finite flat screen point gives the run an all-covering box, so it
      // never moves back past anything and nothing moves past it.
      if (v.clip[3] != 1.0f || !std::isfinite(v.clip[0]) || !std::isfinite(v.clip[1])) {
        box = {-FAR, -FAR, FAR, FAR};  // not a flat screen triangle: overlaps everything
        break;
      }
      box = {std::min(box[0], v.clip[0]), std::min(box[1], v.clip[1]), std::max(box[2], v.clip[0]),
             std::max(box[3], v.clip[1])};
    }
    box = {box[0] - SLACK, box[1] - SLACK, box[2] + SLACK, box[3] + SLACK};
    auto overlaps = [&box](const Segment& s) {
      return box[0] <= s.box[2] && s.box[0] <= box[2] && box[1] <= s.box[3] && s.box[1] <= box[3];
    };
    Segment* into = nullptr;
    // Walks back from the newest segment. The run joins the nearest segment of its kind unless a
    // segment of another kind in between overlaps it first. With segments [Shapes A, Glyphs B], a
    // new Shapes run that misses B joins A; one that meets B starts a new segment after B.
    for (std::size_t k = out.size(); k-- > 0;) {
      if (out[k].kind == r.kind) {
        into = &out[k];
        break;
      }
      if (overlaps(out[k])) break;
    }
    if (!into) {
      out.push_back({r.kind, box, {}});
      into = &out.back();
    }
    // The segment's box grows, so later runs are tested against all of its members.
    into->box = {std::min(into->box[0], box[0]), std::min(into->box[1], box[1]), std::max(into->box[2], box[2]),
                 std::max(into->box[3], box[3])};
    into->parts.push_back(r);
  }
  merged.clear();
  // Segments are emitted in order, and each segment's runs in their first order; triangles are
  // reordered, never changed.
  for (const Segment& s : out) {
    for (const FlatRun& r : s.parts) merged.insert(merged.end(), vertices.begin() + r.first, vertices.begin() + r.end);
  }
}

// Follows the shader's rule order: illustration frames first by shape.w, then uv.x against
// thresholds halfway between the mode codes (capsule and disc, bordered, glass, flat). A
// non-negative uv.x gives Illustration when shape.w is negative and Glyphs otherwise.
FlatKind flat_kind(const FlatVertex& v) {
  float u = v.uv[0], w = v.shape[3];
  if (w <= MODE_ILLUSTRATION_FRAME) return FlatKind::Illustration;
  if (u < -4.5f || u < -3.5f) return FlatKind::Shapes;
  if (u < -1.5f) return u < -2.5f ? FlatKind::Shapes : FlatKind::Glass;
  if (u < 0.0f) return FlatKind::Shapes;
  if (w < 0.0f) return FlatKind::Illustration;
  return FlatKind::Glyphs;
}

std::vector<FlatRun> flat_runs(std::span<const FlatVertex> vertices) {
  std::vector<FlatRun> runs;
  std::uint32_t n = static_cast<std::uint32_t>(vertices.size() - vertices.size() % 3);
  for (std::uint32_t i = 0; i < n; i += 3) {
    FlatKind k = flat_kind(vertices[i]);
    // A triangle whose corners differ in kind takes Any.
    if (flat_kind(vertices[i + 1]) != k || flat_kind(vertices[i + 2]) != k) k = FlatKind::Any;
    // Extends the last run only when it is of the same kind and ends right here.
    if (!runs.empty() && runs.back().kind == k && runs.back().end == i)
      runs.back().end = i + 3;
    else
      runs.push_back({i, i + 3, k});
  }
  // Leftover one or two vertices get an Any run of their own.
  if (n < vertices.size()) runs.push_back({n, static_cast<std::uint32_t>(vertices.size()), FlatKind::Any});
  return runs;
}

std::vector<FlatRun> split_fill_runs(std::span<const FlatVertex> vertices, std::span<const FlatRun> runs) {
  auto fill = [&](std::uint32_t i) {
    const FlatVertex& v = vertices[i];
    // Only flat mode (uv.x in [-1.5, 0)) outside illustration frames counts as a plain fill.
    return v.shape[3] > MODE_ILLUSTRATION_FRAME && v.uv[0] >= -1.5f && v.uv[0] < 0.0f;
  };
  std::vector<FlatRun> out;
  for (const FlatRun& r : runs) {
    // Only shapes runs are cut; the rest, and runs reaching past the vertices, pass through as
    // they are.
    if (r.kind != FlatKind::Shapes || r.end > vertices.size()) {
      out.push_back(r);
      continue;
    }
    std::uint32_t at = r.first;
    std::uint32_t i = r.first;
    // If vertex 0 starts one non-fill triangle, 3..32 hold ten fills and 33..35 one more non-fill,
    // the results are {0,3}, fill {3,33} and {33,36}. Stretches under eight fills stay in the
    // surrounding run, and i skips past them together with the triangle that broke them.
    while (i + 3 <= r.end) {
      std::uint32_t j = i;
      while (j + 3 <= r.end && fill(j) && fill(j + 1) && fill(j + 2)) j += 3;
      if ((j - i) / 3 >= FILL_RUN_TRIANGLES) {
        if (at < i) out.push_back({at, i, r.kind, false});
        out.push_back({i, j, r.kind, true});
        at = j;
        i = j;
      } else {
        i = j + 3;
      }
    }
    if (at < r.end) out.push_back({at, r.end, r.kind, false});
  }
  return out;
}

// Doubles from current (at least 1) until it holds needed, with FLAT_VERTEX_CAPACITY as the cap:
// 8192 for 20000 gives 32768.
std::size_t flat_buffer_capacity(std::size_t current, std::size_t needed) {
  std::size_t capacity = std::max<std::size_t>(current, 1);
  while (capacity < needed && capacity < FLAT_VERTEX_CAPACITY) capacity *= 2;
  return std::min(capacity, FLAT_VERTEX_CAPACITY);
}

FlatRenderer::FlatRenderer(GpuContext& gpu, std::optional<GlyphChoice> glyphs) : gpu_(gpu) {
  GpuDevice& d = gpu.device();
  // k runs over the FlatKind values 0..4, Any included.
  for (int k = 0; k < 5; ++k) {
    pipelines_[0][k] = d.create_pipeline(flat_pipeline("flat-ui", false, static_cast<FlatKind>(k)));
    pipelines_[1][k] = d.create_pipeline(flat_pipeline("flat-fx", true, static_cast<FlatKind>(k)));
  }
  for (int fx = 0; fx < 2; ++fx) {
    PipelineDesc p = flat_pipeline(fx ? "flat-fx-fill" : "flat-ui-fill", fx == 1, FlatKind::Shapes);
    // The fill variant keeps the shapes layout but replaces every define with FILL_ONLY.
    p.defines = {"FILL_ONLY"};
    fill_pipelines_[fx] = d.create_pipeline(p);
  }
  // Both start small and grow with their batches: a buffer is resident in
  // the driver as a whole, and a match's batches stay far below the cap.
  ui_vertices_ = d.create_buffer("flat-verts", capacity_[0] * sizeof(FlatVertex), BufferUsage::Vertex);
  fx_vertices_ = d.create_buffer("fx-verts", capacity_[1] * sizeof(FlatVertex), BufferUsage::Vertex);
  target_buffer_ = d.create_buffer("flat-target", 16, BufferUsage::Uniform);
  sampler_ = d.create_sampler({Wrap::ClampToEdge, true, true});
  glyph_sampler_ = d.create_sampler(FLAT_GLYPH_SAMPLER);
  {
    AtlasPixels atlas = stored_glyph_atlas();
    const auto w = static_cast<std::uint32_t>(atlas.width);
    const auto glyph_rows = static_cast<std::uint32_t>(atlas.glyph_rows);
    const auto icon_rows = static_cast<std::uint32_t>(atlas.icon_rows);
    // With a choice, hold_glyphs reads and packs its own atlas; otherwise the stored coverage goes
    // up whole.
    if (glyphs) {
      hold_glyphs(*glyphs);
    } else {
      glyphs_ = d.create_texture({"nunito", w, glyph_rows, 1, atlas.coverage_format});
      d.write_texture(glyphs_, 0, w, glyph_rows, atlas.coverage);
      glyphs_held_ = GLYPHS().size();
    }
    icons_ = d.create_texture({"игрушки", w, icon_rows, 1, atlas.icon_format});
    d.write_texture(icons_, 0, w, icon_rows, atlas.icons);
    // Read once: their pages of the executable go back.
    base::release_asset_pages(atlas.coverage);
    base::release_asset_pages(atlas.icons);
  }
  // Reads as transparent black until the 3D target arrives.
  placeholder_ = d.create_texture({"комната-под-стеклом", 1, 1, 1, TextureFormat::Srgba8});
  // A 1x1 transparent texture: the backdrop until set_backdrop, and always the fx batch's
  // backdrop.
  const std::uint8_t clear[4] = {0, 0, 0, 0};
  d.write_texture(placeholder_, 0, 1, 1, clear);
  backdrop_ = placeholder_;
}

void FlatRenderer::hold_glyphs(const GlyphChoice& choice) {
  // An unchanged choice costs nothing; a first call always proceeds, since no choice is held yet.
  if (glyph_choice_ == choice) return;
  AtlasPixels atlas = stored_glyph_atlas();
  std::vector<bool> wanted = glyphs_needed(choice.all_cjk, choice.shared);
  // The glyph at replacement_index() is always packed, whatever the choice.
  wanted[replacement_index()] = true;
  HeldGlyphs held = pack_held_glyphs(atlas.coverage, GLYPHS(), wanted, replacement_index());
  base::release_asset_pages(atlas.coverage);
  GpuDevice& d = gpu_.device();
  // The old texture goes first; glyph_atlas() returns the new handle afterwards.
  if (glyphs_) d.destroy_texture(glyphs_);
  const auto rows = static_cast<std::uint32_t>(held.rows);
  glyphs_ = d.create_texture({"nunito", static_cast<std::uint32_t>(GLYPH_ATLAS_SIZE), rows, 1, TextureFormat::RedBc4});
  d.write_texture(glyphs_, 0, static_cast<std::uint32_t>(GLYPH_ATLAS_SIZE), rows, held.blocks);
  // The stored atlas as it is (no shorter packing) holds every glyph.
  if (held.held == GLYPHS().size()) wanted.assign(wanted.size(), true);
  use_glyph_places(std::move(held.uv), std::move(wanted));
  glyphs_held_ = held.held;
  glyph_choice_ = choice;
}

void FlatRenderer::hold_missing_glyphs() {
  // Needs a held choice that is not yet all_cjk; the new choice keeps shared but differs, so
  // hold_glyphs repacks.
  if (!take_missing_glyph() || !glyph_choice_ || glyph_choice_->all_cjk) return;
  hold_glyphs({true, glyph_choice_->shared});
}

FlatRenderer::~FlatRenderer() {
  // Text drawn after this reads the stored atlas's places again.
  if (glyph_choice_) use_glyph_places({});
  GpuDevice& d = gpu_.device();
  d.destroy_buffer(ui_vertices_);
  d.destroy_buffer(fx_vertices_);
  d.destroy_buffer(target_buffer_);
  d.destroy_texture(glyphs_);
  d.destroy_texture(icons_);
  d.destroy_texture(placeholder_);
}

void FlatRenderer::set_backdrop(Handle colour_texture) {
  // A zero handle falls back to the placeholder; backdrop_set_ stays true from the first call on.
  backdrop_ = colour_texture ? colour_texture : placeholder_;
  backdrop_set_ = true;
}

std::uint32_t FlatRenderer::upload(bool fx, const FlatBatch& batch) {
  std::span<const FlatVertex> v = batch.upload_span(FLAT_VERTEX_CAPACITY);
  // Only the interface batch is split and merged; the result is at most FLAT_VERTEX_CAPACITY
  // vertices either way.
  if (!fx && split_glass) {
    split_glass_panels(v, split_);
    // Past the buffer a cut panel could lose the panel over it: then as built.
    if (split_.size() <= FLAT_VERTEX_CAPACITY) v = split_;
  }
  if (!fx && merge_runs) {
    merge_flat_runs(v, merged_);
    v = merged_;
  }
  // Runs are taken from the final vertices, so draw's indices match what the buffer holds.
  runs_[fx ? 1 : 0] = flat_runs(v);
  // The world overlays: territory, shadows and glows are mostly plain fills.
  if (fx) runs_[1] = split_fill_runs(v, runs_[1]);
  std::size_t& capacity = capacity_[fx ? 1 : 0];
  Handle& buffer = fx ? fx_vertices_ : ui_vertices_;
  // The buffer only grows. Since v never exceeds the cap, the new capacity always holds it, and
  // its lost contents are rewritten on the next line.
  if (v.size() > capacity) {
    capacity = flat_buffer_capacity(capacity, v.size());
    GpuDevice& d = gpu_.device();
    d.destroy_buffer(buffer);
    buffer = d.create_buffer(fx ? "fx-verts" : "flat-verts", capacity * sizeof(FlatVertex), BufferUsage::Vertex);
  }
  // An empty batch writes nothing, leaves runs_ empty and returns 0.
  if (!v.empty()) gpu_.device().write_buffer(buffer, 0, std::as_bytes(v));
  return static_cast<std::uint32_t>(v.size());
}

void FlatRenderer::draw(bool fx, std::uint32_t first, std::uint32_t end) {
  // Clamps end to the buffer's capacity; vertices past this upload but within capacity still hold
  // earlier data.
  end = std::min<std::uint32_t>(end, static_cast<std::uint32_t>(capacity_[fx ? 1 : 0]));
  if (first >= end) return;
  GpuDevice& d = gpu_.device();
  // Uniform of surface width, height and the first illustration level, written on each draw call.
  std::array<float, 4> size{static_cast<float>(gpu_.surface_width()), static_cast<float>(gpu_.surface_height()),
                            static_cast<float>(illustration_first_), 0};
  d.write_buffer(target_buffer_, 0, as_bytes_of(size));
  Handle vertices = fx ? fx_vertices_ : ui_vertices_;
  // Vertices past the uploaded runs (never uploaded this frame) take the
  // whole shader.
  std::vector<FlatRun> runs = runs_[fx ? 1 : 0];
  // A copy of the runs, extended with an Any run up to end.
  std::uint32_t covered = runs.empty() ? 0 : runs.back().end;
  if (covered < end) runs.push_back({covered, end, FlatKind::Any});
  Handle bound = 0;
  for (const FlatRun& r : runs) {
    // Each run is cut to [first, end); runs outside it are skipped.
    std::uint32_t a = std::max(r.first, first), b = std::min(r.end, end);
    if (a >= b) continue;
    Handle pipe = r.fill ? fill_pipelines_[fx ? 1 : 0] : pipelines_[fx ? 1 : 0][static_cast<int>(r.kind)];
    // Pipeline, uniform, textures and vertex buffer are bound again only when the pipeline
    // changes.
    if (pipe != bound) {
      d.set_pipeline(pipe);
      d.bind_uniform(FLAT_TARGET_BINDING, target_buffer_);
      d.bind_texture(FLAT_GLYPH_UNIT, glyphs_, glyph_sampler_);
      d.bind_texture(FLAT_ICON_UNIT, icons_, sampler_);
      // The world effects are drawn into the 3D target itself: never its backdrop.
      d.bind_texture(FLAT_BACKDROP_UNIT, fx ? placeholder_ : backdrop_, sampler_);
      // The fx batch never samples illustrations, and before they load the unit holds the icon
      // texture, so a texture is always bound.
      d.bind_texture(FLAT_ILLUSTRATION_UNIT, !fx && illustrations_ ? illustrations_ : icons_, sampler_);
      d.set_vertex_buffer(0, vertices, 0);
      bound = pipe;
    }
    d.draw(a, b - a, 1);
  }
}

}  // namespace pel::render
