#include "render/flat_renderer.hpp"

#include "render/gpu_context.hpp"
#include "render/text.hpp"

namespace pel::render {
namespace {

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
  p.buffers = {VertexBufferLayout{sizeof(FlatVertex), false, {{0, 4, 0}, {1, 4, 16}, {2, 2, 32}, {3, 4, 40}}}};
  p.uniform_blocks = {{"FlatTarget", FLAT_TARGET_BINDING}};
  p.samplers = {{"u_glyphs", FLAT_GLYPH_UNIT},
                {"u_backdrop", FLAT_BACKDROP_UNIT},
                {"u_illustrations", FLAT_ILLUSTRATION_UNIT}};
  p.blend = Blend::Alpha;
  p.depth_test = fx ? DepthTest::LessEqual : DepthTest::None;
  p.depth_write = false;
  return p;
}

}  // namespace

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
    if (flat_kind(vertices[i + 1]) != k || flat_kind(vertices[i + 2]) != k) k = FlatKind::Any;
    if (!runs.empty() && runs.back().kind == k && runs.back().end == i)
      runs.back().end = i + 3;
    else
      runs.push_back({i, i + 3, k});
  }
  if (n < vertices.size()) runs.push_back({n, static_cast<std::uint32_t>(vertices.size()), FlatKind::Any});
  return runs;
}

FlatRenderer::FlatRenderer(GpuContext& gpu) : gpu_(gpu) {
  GpuDevice& d = gpu.device();
  for (int k = 0; k < 5; ++k) {
    pipelines_[0][k] = d.create_pipeline(flat_pipeline("flat-ui", false, static_cast<FlatKind>(k)));
    pipelines_[1][k] = d.create_pipeline(flat_pipeline("flat-fx", true, static_cast<FlatKind>(k)));
  }
  std::size_t bytes = FLAT_VERTEX_CAPACITY * sizeof(FlatVertex);
  ui_vertices_ = d.create_buffer("flat-verts", bytes, BufferUsage::Vertex);
  fx_vertices_ = d.create_buffer("fx-verts", bytes, BufferUsage::Vertex);
  target_buffer_ = d.create_buffer("flat-target", 16, BufferUsage::Uniform);
  sampler_ = d.create_sampler({Wrap::ClampToEdge, true, true});
  AtlasPixels atlas = decode_glyph_atlas();
  glyphs_ = d.create_texture({"nunito", static_cast<std::uint32_t>(atlas.width),
                              static_cast<std::uint32_t>(atlas.height), 1, TextureFormat::Srgba8});
  d.write_texture(glyphs_, 0, static_cast<std::uint32_t>(atlas.width), static_cast<std::uint32_t>(atlas.height),
                  atlas.rgba);
  // Reads as transparent black until the 3D target arrives.
  placeholder_ = d.create_texture({"комната-под-стеклом", 1, 1, 1, TextureFormat::Srgba8});
  const std::uint8_t clear[4] = {0, 0, 0, 0};
  d.write_texture(placeholder_, 0, 1, 1, clear);
  backdrop_ = placeholder_;
}

FlatRenderer::~FlatRenderer() {
  GpuDevice& d = gpu_.device();
  d.destroy_buffer(ui_vertices_);
  d.destroy_buffer(fx_vertices_);
  d.destroy_buffer(target_buffer_);
  d.destroy_texture(glyphs_);
  d.destroy_texture(placeholder_);
}

void FlatRenderer::set_backdrop(Handle colour_texture) {
  backdrop_ = colour_texture ? colour_texture : placeholder_;
  backdrop_set_ = true;
}

std::uint32_t FlatRenderer::upload(bool fx, const FlatBatch& batch) {
  std::span<const FlatVertex> v = batch.upload_span(FLAT_VERTEX_CAPACITY);
  runs_[fx ? 1 : 0] = flat_runs(v);
  if (!v.empty()) gpu_.device().write_buffer(fx ? fx_vertices_ : ui_vertices_, 0, std::as_bytes(v));
  return static_cast<std::uint32_t>(v.size());
}

void FlatRenderer::draw(bool fx, std::uint32_t first, std::uint32_t end) {
  end = std::min<std::uint32_t>(end, FLAT_VERTEX_CAPACITY);
  if (first >= end) return;
  GpuDevice& d = gpu_.device();
  std::array<float, 4> size{static_cast<float>(gpu_.surface_width()), static_cast<float>(gpu_.surface_height()), 0, 0};
  d.write_buffer(target_buffer_, 0, as_bytes_of(size));
  Handle vertices = fx ? fx_vertices_ : ui_vertices_;
  // Vertices past the uploaded runs (never uploaded this frame) take the
  // whole shader.
  std::vector<FlatRun> runs = runs_[fx ? 1 : 0];
  std::uint32_t covered = runs.empty() ? 0 : runs.back().end;
  if (covered < end) runs.push_back({covered, end, FlatKind::Any});
  Handle bound = 0;
  for (const FlatRun& r : runs) {
    std::uint32_t a = std::max(r.first, first), b = std::min(r.end, end);
    if (a >= b) continue;
    Handle pipe = pipelines_[fx ? 1 : 0][static_cast<int>(r.kind)];
    if (pipe != bound) {
      d.set_pipeline(pipe);
      d.bind_uniform(FLAT_TARGET_BINDING, target_buffer_);
      d.bind_texture(FLAT_GLYPH_UNIT, glyphs_, sampler_);
      // The world effects are drawn into the 3D target itself: never its backdrop.
      d.bind_texture(FLAT_BACKDROP_UNIT, fx ? placeholder_ : backdrop_, sampler_);
      d.bind_texture(FLAT_ILLUSTRATION_UNIT, !fx && illustrations_ ? illustrations_ : glyphs_, sampler_);
      d.set_vertex_buffer(0, vertices, 0);
      bound = pipe;
    }
    d.draw(a, b - a, 1);
  }
}

}  // namespace pel::render
