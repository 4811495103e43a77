#include "render/skin_gpu.hpp"

#include <string>

#include "base/fatal.hpp"
#include "render/gpu_context.hpp"
#include "render/material_texture.hpp"
#include "render/shader_sources.hpp"

namespace pel::render {

namespace {

PipelineDesc skin_pipeline(std::uint32_t bone_count) {
  PipelineDesc p;
  p.label = "анатомический-персонаж";
  p.source = skin_shader_source(bone_count);
  using A = VertexAttribute;
  p.buffers = {VertexBufferLayout{
      static_cast<std::uint32_t>(SKIN_VERTEX_BYTES),
      false,
      {A{0, 3, 0}, A{1, 3, 12}, A{2, 2, 24}, A{3, 4, 32}, A{4, 1, 48}, A{5, 4, 52, AttributeType::U16}, A{6, 4, 60}}}};
  p.uniform_blocks = {
      {"Uniforms", SKIN_UNIFORM_BINDING}, {"Bones", SKIN_BONES_BINDING}, {"RoomLighting", SKIN_LIGHT_GROUP}};
  p.samplers = {{"atlas", SKIN_ATLAS_UNIT}};
  p.depth_test = DepthTest::LessEqual;
  p.depth_write = true;
  return p;
}

}  // namespace

std::string skin_shader_source(std::uint32_t bone_count) {
  // GLSL sizes the bone array with a constant; a model without bones still
  // declares one row.
  return room_light_block(SKIN_LIGHT_GROUP) + "const uint BONE_CAPACITY = " + std::to_string(std::max(bone_count, 1u)) +
         "u;\n" + std::string(shader_source("skin"));
}

SkinRenderer::SkinRenderer(GpuContext& gpu, const SkinModel& model, std::span<const unsigned char> atlas_png,
                           std::uint32_t slots)
    : gpu_(gpu) {
  GpuDevice& d = gpu.device();
  bone_count_ = static_cast<std::uint32_t>(model.bones.size());
  std::size_t row_bytes = std::size_t{std::max(bone_count_, 1u)} * sizeof(BoneRow);
  if (row_bytes > d.limits().max_uniform_block) base::fatal("палитра костей должна помещаться в uniform");

  // Every level of the atlas, halved with a triangle filter from the one above.
  atlas_ = load_embedded_texture(gpu, atlas_png, "атлас-персонажа", TextureFormat::Srgba8);
  sampler_ = d.create_sampler(SamplerDesc{Wrap::ClampToEdge, true, true});

  pipeline_ = d.create_pipeline(skin_pipeline(bone_count_));
  for (std::uint32_t i = 0; i < slots; ++i) {
    Slot s;
    s.uniforms = d.create_buffer("поза-и-камера", sizeof(SkinUniforms), BufferUsage::Uniform);
    s.bones = d.create_buffer("кости", row_bytes, BufferUsage::Uniform);
    slots_.push_back(s);
  }
  vertices_ = d.create_buffer("цельная-кожа", model.vertices.size() * SKIN_VERTEX_BYTES, BufferUsage::Vertex);
  d.write_buffer(vertices_, 0, std::as_bytes(std::span<const SkinVertex>(model.vertices)));
  indices_ = d.create_buffer("анатомия-индексы", model.indices.size() * 4, BufferUsage::Index);
  d.write_buffer(indices_, 0, std::as_bytes(std::span<const std::uint32_t>(model.indices)));
  index_count_ = static_cast<std::uint32_t>(model.indices.size());
  rows_.reserve(bone_count_);
}

SkinRenderer::~SkinRenderer() {
  GpuDevice& d = gpu_.device();
  for (const Slot& s : slots_) {
    d.destroy_buffer(s.uniforms);
    d.destroy_buffer(s.bones);
  }
  d.destroy_buffer(vertices_);
  d.destroy_buffer(indices_);
  d.destroy_texture(atlas_);
}

bool SkinRenderer::prepare(std::uint32_t slot, const std::array<float, 16>& vp,
                           const std::array<float, 3>& eye_direction, const Mat4& model, std::span<const Mat4> palette,
                           const FigureLook& look) {
  if (slot >= slots_.size()) base::fatal("нет такого места фигуры: " + std::to_string(slot));
  if (gpu_.render_profile == RenderProfile::WithoutActors) return false;
  GpuDevice& d = gpu_.device();
  SkinUniforms u;
  u.vp = vp;
  u.model = model;
  u.view = {eye_direction[0], eye_direction[1], eye_direction[2], 0};
  u.shirt = {look.shirt[0], look.shirt[1], look.shirt[2], 0};
  u.extras = {look.layer2 ? 1.0f : 0.0f, look.layer3 ? 1.0f : 0.0f, look.ink, 0};
  d.write_buffer(slots_[slot].uniforms, 0, as_bytes_of(u));

  rows_.clear();
  for (std::size_t i = 0; i < bone_count_ && i < palette.size(); ++i) {
    Mat4 w = data::mat4_mul(model, palette[i]);
    BoneRow r;
    r.x = {w[0], w[4], w[8], w[12]};
    r.y = {w[1], w[5], w[9], w[13]};
    r.z = {w[2], w[6], w[10], w[14]};
    rows_.push_back(r);
  }
  rows_.resize(bone_count_);
  if (!rows_.empty()) d.write_buffer(slots_[slot].bones, 0, std::as_bytes(std::span<const BoneRow>(rows_)));
  slots_[slot].prepared = true;
  return true;
}

std::uint32_t SkinRenderer::draw_prepared() {
  GpuDevice& d = gpu_.device();
  std::uint32_t draws = 0;
  for (Slot& s : slots_) {
    if (!s.prepared) continue;
    s.prepared = false;
    if (index_count_ == 0) continue;
    d.set_pipeline(pipeline_);
    d.bind_uniform(SKIN_UNIFORM_BINDING, s.uniforms);
    d.bind_uniform(SKIN_BONES_BINDING, s.bones);
    d.bind_uniform(SKIN_LIGHT_GROUP, gpu_.light_buffer);
    d.bind_texture(SKIN_ATLAS_UNIT, atlas_, sampler_);
    d.set_vertex_buffer(0, vertices_, 0);
    d.set_index_buffer(indices_);
    d.draw_indexed(index_count_, 1);
    ++draws;
  }
  return draws;
}

}  // namespace pel::render
