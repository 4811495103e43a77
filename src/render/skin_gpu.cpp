/*
 * Sorts a skinned model's triangles into those the atlas covers opaquely and those that need the
 * alpha cut, prepares the atlas, and runs the GPU side of SkinRenderer. prepare_skin reads a
 * stored block chain in place or builds levels from the image, then splits triangles on the level
 * the device will sample. The constructor uploads that atlas and builds two pipelines from one
 * shader text, the second with CUT defined. It also makes one uniform buffer per slot, the vertex
 * buffer, and an index buffer for each non-empty list. Each frame, prepare writes and marks slots;
 * draw_prepared then draws every marked slot and clears its mark.
 */
#include "render/skin_gpu.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "base/fatal.hpp"
#include "render/gpu_context.hpp"
#include "render/material_texture.hpp"
#include "render/shader_sources.hpp"

namespace pel::render {

namespace {

// The offsets and stride must match SkinVertex's memory layout, because the vertex buffer is
// filled straight from model.vertices. Attribute 5 is four U16 values at byte 52; the others are
// floats.
PipelineDesc skin_pipeline(bool cut) {
  PipelineDesc p;
  p.label = "анатомический-персонаж";
  p.source = skin_shader_source();
  if (cut) p.defines = {"CUT"};
  using A = VertexAttribute;
  p.buffers = {VertexBufferLayout{
      static_cast<std::uint32_t>(SKIN_VERTEX_BYTES),
      false,
      {A{0, 3, 0}, A{1, 3, 12}, A{2, 2, 24}, A{3, 4, 32}, A{4, 1, 48}, A{5, 4, 52, AttributeType::U16}, A{6, 4, 60}}}};
  // The names must match the uniform blocks and sampler declared in the skin shader text. The
  // binding numbers are the same ones draw_prepared binds to.
  p.uniform_blocks = {{"Figure", SKIN_UNIFORM_BINDING}, {"RoomLighting", SKIN_LIGHT_GROUP}};
  p.samplers = {{"atlas", SKIN_ATLAS_UNIT}};
  p.depth_test = DepthTest::LessEqual;
  p.depth_write = true;
  return p;
}

// Alpha at or above the cut (0.40 of 255 is 102).
constexpr std::uint8_t CUT_ALPHA = 102;

// True for an alpha inside (1.5, 2.5) or (2.5, 3.5), with exactly 2.5 excluded. A triangle with
// such a vertex always lands in the cut list, whatever the atlas holds.
bool is_switched_layer(float a) { return (a > 1.5f && a < 2.5f) || (a > 2.5f && a < 3.5f); }

}  // namespace

SkinTriangles split_cut_triangles(const SkinModel& model, std::span<const std::uint8_t> rgba, std::uint32_t width,
                                  std::uint32_t height) {
  SkinTriangles out;
  const auto w = static_cast<double>(width), h = static_cast<double>(height);
  auto opaque_under = [&](const SkinVertex& a, const SkinVertex& b, const SkinVertex& c) {
    // An empty texture or one shorter than width x height x 4 bytes counts as not opaque, which
    // sends every triangle to the cut list.
    if (width == 0 || height == 0 || rgba.size() < std::size_t{width} * height * 4) return false;
    // The triangle in texel units; every texel whose centre lies within a
    // texel of it is read (filtering reaches that far).
    const double ax = a.uv[0] * w, ay = a.uv[1] * h, bx = b.uv[0] * w, by = b.uv[1] * h, cx = c.uv[0] * w,
                 cy = c.uv[1] * h;
    // This is twice the signed area, and 0 for a degenerate triangle. In that case only the margin
    // test below decides which texels are read.
    const double area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
    // The triangle's texel bounds, widened 1.5 texels on each side, so every centre within the
    // margin falls inside the scan.
    const auto lo_x = static_cast<std::int64_t>(std::floor(std::min({ax, bx, cx}) - 1.5));
    const auto hi_x = static_cast<std::int64_t>(std::ceil(std::max({ax, bx, cx}) + 1.5));
    const auto lo_y = static_cast<std::int64_t>(std::floor(std::min({ay, by, cy}) - 1.5));
    const auto hi_y = static_cast<std::int64_t>(std::ceil(std::max({ay, by, cy}) + 1.5));
    auto edge_distance = [](double px, double py, double x0, double y0, double x1, double y1) {
      double dx = x1 - x0, dy = y1 - y0;
      double len2 = dx * dx + dy * dy;
      double t = len2 > 0 ? std::clamp(((px - x0) * dx + (py - y0) * dy) / len2, 0.0, 1.0) : 0.0;
      return std::hypot(px - (x0 + t * dx), py - (y0 + t * dy));
    };
    for (std::int64_t y = lo_y; y <= hi_y; ++y) {
      for (std::int64_t x = lo_x; x <= hi_x; ++x) {
        const double px = static_cast<double>(x) + 0.5, py = static_cast<double>(y) + 0.5;
        bool inside = false;
        if (area != 0) {
          // Dividing by the signed area makes the barycentric test work for both windings. The
          // centroid gives l0 = l1 = 1/3, which counts as inside.
          const double l0 = ((bx - px) * (cy - py) - (by - py) * (cx - px)) / area;
          const double l1 = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) / area;
          inside = l0 >= 0 && l1 >= 0 && l0 + l1 <= 1;
        }
        if (!inside) {
          double d = std::min({edge_distance(px, py, ax, ay, bx, by), edge_distance(px, py, bx, by, cx, cy),
                               edge_distance(px, py, cx, cy, ax, ay)});
          // A centre outside the triangle is read only if it lies within 1.5 texels of one of its
          // edges.
          if (d > 1.5) continue;
        }
        // Clamped to the edge, as the sampler reads it.
        const auto tx = static_cast<std::size_t>(std::clamp<std::int64_t>(x, 0, width - 1));
        const auto ty = static_cast<std::size_t>(std::clamp<std::int64_t>(y, 0, height - 1));
        // A single texel below 102 is enough to send the triangle to the cut list.
        if (rgba[(ty * width + tx) * 4 + 3] < CUT_ALPHA) return false;
      }
    }
    return true;
  };
  // Indices are taken three at a time; one or two trailing indices belong to no triangle and are
  // dropped.
  for (std::size_t i = 0; i + 2 < model.indices.size(); i += 3) {
    const SkinVertex& a = model.vertices[model.indices[i]];
    const SkinVertex& b = model.vertices[model.indices[i + 1]];
    const SkinVertex& c = model.vertices[model.indices[i + 2]];
    bool switched = is_switched_layer(a.color[3]) || is_switched_layer(b.color[3]) || is_switched_layer(c.color[3]);
    // Checking for a switched layer first skips the texel scan for triangles that go to the cut
    // list anyway.
    std::vector<std::uint32_t>& to = !switched && opaque_under(a, b, c) ? out.solid : out.cut;
    to.insert(to.end(), model.indices.begin() + static_cast<std::ptrdiff_t>(i),
              model.indices.begin() + static_cast<std::ptrdiff_t>(i + 3));
  }
  return out;
}

// The text starts with the room light block for SKIN_LIGHT_GROUP, then the bone capacity constant,
// then the "skin" module.
std::string skin_shader_source() {
  // One text for every model, sized for the most bones any may have: the
  // children and the cat then share one program (each linked program holds
  // about a megabyte in llvmpipe).
  return room_light_block(SKIN_LIGHT_GROUP) + "const uint BONE_CAPACITY = " + std::to_string(SKIN_BONE_CAPACITY) +
         "u;\n" + std::string(shader_source("skin"));
}

// A chain that reads with levels is used as stored. Any other input goes to prepare_chain, which
// takes image bytes.
SkinPrep prepare_skin(const SkinModel& model, std::span<const unsigned char> atlas, std::uint32_t size_cap) {
  SkinPrep prep;
  if (BlockChainRead chain = read_block_chain(atlas); !chain.levels.empty()) {
    // The split reads the texels the device will: the first level the cap
    // lets through, as its blocks decode.
    auto top = std::ranges::find_if(chain.levels, [&](const BlockLevel& l) { return std::max(l.width, l.height) <= size_cap; });
    if (top == chain.levels.end()) top = chain.levels.end() - 1;
    Picture texels;
    // BC3 and BC1 levels are decoded to RGBA for the split. Any other format's bytes are read as
    // RGBA as they are.
    if (chain.format == TextureFormat::SrgbaBc3) texels = decode_bc3(top->bytes, top->width, top->height);
    else if (chain.format == TextureFormat::SrgbBc1) texels = decode_bc1(top->bytes, top->width, top->height);
    else texels = {top->width, top->height, {top->bytes.begin(), top->bytes.end()}};
    // The span does not own the bytes, so the caller's atlas must outlive prep until the
    // constructor has uploaded it.
    prep.stored = atlas;
    prep.split = split_cut_triangles(model, texels.rgba, texels.width, texels.height);
    return prep;
  }
  // Every level of the atlas, halved with a triangle filter from the one
  // above; the top one first tells which triangles need the cut.
  prep.atlas = prepare_chain(atlas, size_cap, TextureFormat::Srgba8);
  const TextureLevel& top = prep.atlas.levels.front();
  prep.split = split_cut_triangles(model, top.bytes, top.width, top.height);
  return prep;
}

SkinRenderer::SkinRenderer(GpuContext& gpu, const SkinModel& model, std::span<const unsigned char> atlas,
                           std::uint32_t slots)
    : SkinRenderer(gpu, model, atlas, prepare_skin(model, atlas, material_size_cap(gpu)), slots) {}

SkinRenderer::SkinRenderer(GpuContext& gpu, const SkinModel& model, std::span<const unsigned char> atlas,
                           SkinPrep prep, std::uint32_t slots)
    : gpu_(gpu) {
  GpuDevice& d = gpu.device();
  bone_count_ = static_cast<std::uint32_t>(model.bones.size());
  // The block as the shader declares it, whatever the model's bones.
  std::size_t row_bytes = std::size_t{SKIN_BONE_CAPACITY} * sizeof(BoneRow);
  if (sizeof(SkinUniforms) + row_bytes > d.limits().max_uniform_block) {
    base::fatal("палитра костей должна помещаться в uniform");
  }

  const std::uint32_t cap = material_size_cap(gpu);
  // Only a generated chain made for a different cap is rebuilt. A stored chain is uploaded with
  // the current cap, which picks its levels itself.
  if (prep.stored.empty() && !prep.atlas.fits(cap)) prep = prepare_skin(model, atlas, cap);
  SkinTriangles split = std::move(prep.split);
  atlas_ = prep.stored.empty()
               ? upload_mip_chain(gpu, std::move(prep.atlas.levels), "атлас-персонажа", TextureFormat::Srgba8)
               : upload_block_chain(gpu, prep.stored, cap, "атлас-персонажа");
  sampler_ = d.create_sampler(SamplerDesc{Wrap::ClampToEdge, true, true});

  solid_pipeline_ = d.create_pipeline(skin_pipeline(false));
  cut_pipeline_ = d.create_pipeline(skin_pipeline(true));
  for (std::uint32_t i = 0; i < slots; ++i) {
    Slot s;
    s.uniforms = d.create_buffer("поза-и-камера", sizeof(SkinUniforms) + row_bytes, BufferUsage::Uniform);
    slots_.push_back(s);
  }
  vertices_ = d.create_buffer("цельная-кожа", model.vertices.size() * SKIN_VERTEX_BYTES, BufferUsage::Vertex);
  d.write_buffer(vertices_, 0, std::as_bytes(std::span<const SkinVertex>(model.vertices)));
  solid_count_ = static_cast<std::uint32_t>(split.solid.size());
  cut_count_ = static_cast<std::uint32_t>(split.cut.size());
  if (solid_count_ > 0) {
    // Four bytes per index, matching the uint32 lists.
    solid_indices_ = d.create_buffer("анатомия-индексы", split.solid.size() * 4, BufferUsage::Index);
    d.write_buffer(solid_indices_, 0, std::as_bytes(std::span<const std::uint32_t>(split.solid)));
  }
  if (cut_count_ > 0) {
    cut_indices_ = d.create_buffer("анатомия-индексы-среза", split.cut.size() * 4, BufferUsage::Index);
    d.write_buffer(cut_indices_, 0, std::as_bytes(std::span<const std::uint32_t>(split.cut)));
  }
  // Reserving now spares prepare an allocation on its first figure.
  rows_.reserve(bone_count_);
}

SkinRenderer::~SkinRenderer() {
  GpuDevice& d = gpu_.device();
  for (const Slot& s : slots_) {
    d.destroy_buffer(s.uniforms);
  }
  d.destroy_buffer(vertices_);
  if (solid_indices_) d.destroy_buffer(solid_indices_);
  if (cut_indices_) d.destroy_buffer(cut_indices_);
  d.destroy_texture(atlas_);
}

bool SkinRenderer::prepare(std::uint32_t slot, const std::array<float, 16>& vp,
                           const std::array<float, 3>& eye_direction, const Mat4& model, std::span<const Mat4> palette,
                           const FigureLook& look) {
  if (slot >= slots_.size()) base::fatal("нет такого места фигуры: " + std::to_string(slot));
  // This return comes before anything is written, so the slot's mark stays as it was.
  if (gpu_.render_profile == RenderProfile::WithoutActors) return false;
  GpuDevice& d = gpu_.device();
  SkinUniforms u;
  u.vp = vp;
  u.model = model;
  u.view = {eye_direction[0], eye_direction[1], eye_direction[2], 0};
  u.shirt = {look.shirt[0], look.shirt[1], look.shirt[2], 0};
  u.extras = {look.layer2 ? 1.0f : 0.0f, look.layer3 ? 1.0f : 0.0f, look.ink, 0};

  rows_.clear();
  // Palette entries beyond the model's bones are ignored. If the palette is shorter, the resize
  // below fills the missing bones' rows with zeros.
  for (std::size_t i = 0; i < bone_count_ && i < palette.size(); ++i) {
    Mat4 w = data::mat4_mul(model, palette[i]);
    BoneRow r;
    // Elements 0, 4, 8, 12 form row 0 of the column-major product, and likewise for rows 1 and 2.
    r.x = {w[0], w[4], w[8], w[12]};
    r.y = {w[1], w[5], w[9], w[13]};
    r.z = {w[2], w[6], w[10], w[14]};
    rows_.push_back(r);
  }
  rows_.resize(bone_count_);
  // Only 176 + bone_count x 48 bytes are written, so each figure fills just the start of its
  // larger buffer.
  staging_.resize(sizeof(SkinUniforms) + rows_.size() * sizeof(BoneRow));
  std::memcpy(staging_.data(), &u, sizeof u);
  if (!rows_.empty()) std::memcpy(staging_.data() + sizeof u, rows_.data(), rows_.size() * sizeof(BoneRow));
  d.write_buffer(slots_[slot].uniforms, 0, staging_);
  slots_[slot].prepared = true;
  return true;
}

// Every draw sets its pipeline and all bindings again. An empty list is skipped and not counted,
// so each prepared slot adds 0 to 2 draws.
std::uint32_t SkinRenderer::draw_prepared() {
  GpuDevice& d = gpu_.device();
  std::uint32_t draws = 0;
  for (Slot& s : slots_) {
    if (!s.prepared) continue;
    s.prepared = false;
    auto draw = [&](Handle pipeline, Handle indices, std::uint32_t count) {
      if (count == 0) return;
      d.set_pipeline(pipeline);
      d.bind_uniform(SKIN_UNIFORM_BINDING, s.uniforms);
      d.bind_uniform(SKIN_LIGHT_GROUP, gpu_.light_buffer);
      d.bind_texture(SKIN_ATLAS_UNIT, atlas_, sampler_);
      d.set_vertex_buffer(0, vertices_, 0);
      d.set_index_buffer(indices);
      d.draw_indexed(count, 1);
      ++draws;
    };
    draw(solid_pipeline_, solid_indices_, solid_count_);
    draw(cut_pipeline_, cut_indices_, cut_count_);
  }
  return draws;
}

}  // namespace pel::render
