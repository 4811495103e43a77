#pragma once
// A texture drawn over a whole sRGB target of its own and read back: what the
// shaders see of it through a sampler.
#include <cstdint>
#include <vector>

#include "render/gpu_context.hpp"

namespace pel::render {

inline const char* SHOW_TEXTURE = R"(
#ifdef VERTEX_STAGE
out vec2 v_uv;
void main() {
  vec2 c = vec2(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0);
  v_uv = vec2(c.x + 1.0, 1.0 - c.y) * 0.5;
  gl_Position = vec4(c, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT_STAGE
uniform sampler2D u_texture;
in vec2 v_uv;
out vec4 o_colour;
void main() {
#ifdef ONE_BYTE_COVERAGE
  o_colour = vec4(1.0, 1.0, 1.0, texture(u_texture, v_uv).r);
#else
  o_colour = texture(u_texture, v_uv);
#endif
}
#endif
)";

// `texture` over a width x height target; its RGBA8 bytes, top row first.
// With `one_byte_coverage` the texture's red byte is read as the alpha of
// white, as the flat shader reads glyph coverage.
inline std::vector<std::uint8_t> draw_texture(GpuContext& gpu, Handle texture, const SamplerDesc& sampling,
                                              std::uint32_t width, std::uint32_t height,
                                              bool one_byte_coverage = false) {
  GpuDevice& d = gpu.device();
  PipelineDesc p;
  p.label = "показ-текстуры";
  p.source = SHOW_TEXTURE;
  if (one_byte_coverage) p.defines = {"ONE_BYTE_COVERAGE"};
  p.samplers = {{"u_texture", 0}};
  Handle pipeline = d.create_pipeline(p);
  Handle colour = d.create_texture({"показ-текстуры", width, height, 1, TextureFormat::Srgba8});
  Handle target = d.create_target({"показ-текстуры", colour, 0});
  PassDesc pass;
  pass.label = "показ-текстуры";
  pass.target = target;
  pass.viewport = {0, 0, width, height};
  d.begin_pass(pass);
  d.set_pipeline(pipeline);
  d.bind_texture(0, texture, d.create_sampler(sampling));
  d.draw(0, 3, 1);
  d.end_pass();
  auto px = d.read_pixels(target, 0, 0, width, height);
  d.destroy_target(target);
  d.destroy_texture(colour);
  return px;
}

}  // namespace pel::render
