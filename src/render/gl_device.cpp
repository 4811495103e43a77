/*
 * Implements the rendering device on OpenGL: it creates buffers, textures, samplers, render
 * targets and pipelines, and hands out integer handles from one counter shared by every kind. Impl
 * maps those handles to GL names and caches what the current pass has bound, so repeated binds of
 * the same pipeline, uniform buffer or texture make no GL call; any call that binds a texture or
 * program itself clears that cache. Drawing runs as begin_pass, then set_pipeline (which links its
 * program at first use), the bind and set_vertex_buffer/set_index_buffer calls, then draw or
 * draw_indexed, which point the shared vertex array only at the slots that changed, then end_pass.
 * Pipelines with the same buffer layout share one vertex array, and pipelines with the same shader
 * text and bindings share one linked program. A pass counter stamps textures when they are used,
 * so stored_objects can report how long ago each one was last used.
 */
#include "render/gl_device.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

#include <time.h>

#include <array>
#include <optional>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "render/shader_sources.hpp"

namespace pel::render {
namespace {

// A texture's GL name and the description it was made with; desc keeps the full size even while
// parked (storage of one texel), so park_texture can restore it and stored_objects can report both
// sizes.
struct GlTexture {
  GLuint id = 0;
  TextureDesc desc;
  bool parked = false;
  // The pass count when a pass last drew into it, read it or copied it.
  std::optional<std::uint64_t> used_at;
};

// Label and size kept only for stored_objects; bytes is the allocated size, which is never below
// 4.
struct GlBuffer {
  std::string label;
  std::size_t bytes = 0;
};

// A framebuffer and the handles of its attachments; fbo 0 is the window's default framebuffer.
// Width and height come from the colour texture, so a target with only depth stays 1 x 1.
struct GlTarget {
  GLuint fbo = 0;
  std::uint32_t width = 1, height = 1;
  bool depth = false;
  std::string label;
  std::array<Handle, 2> textures{};  // colour, depth
};

// A vertex array, shared by the pipelines of one buffer layout: the mesh
// variants a battle switches between keep their buffers bound.
struct GlVertexArray {
  // Created in create_pipeline the first time its layout key appears.
  GLuint vao = 0;
  // The buffer slots whose attribute formats it holds (bit per slot), set at
  // the slot's first binding where buffers bind apart.
  std::uint32_t formats_set = 0;
  // The slots were pointed by binding points (else by attribute pointers).
  bool apart = true;
  // Compared as a whole, so a new buffer or just a new offset both count as a change that needs
  // re-pointing.
  struct Slot {
    GLuint buffer = 0;
    std::size_t offset = 0;
    bool operator==(const Slot&) const = default;
  };
  // What set_vertex_buffer asked for, and what the array points at: the
  // draw points only the slots that differ.
  std::vector<Slot> wanted, pointed;
  // The element buffer bound while this array was bound; in GL that binding is part of the vertex
  // array's state, so each array caches its own.
  GLuint index_buffer = 0;
};

// program stays 0 until set_pipeline first links it. array points into Impl::arrays, whose
// std::map nodes keep their address as other layouts are added.
struct GlPipeline {
  GLuint program = 0;
  GlVertexArray* array = nullptr;
  PipelineDesc desc;
};

// The vertex array of a buffer layout, by its strides, steps and attributes.
std::string layout_key(const std::vector<VertexBufferLayout>& buffers) {
  // Two layouts get the same key only when every stride, step and attribute matches; e.g. one
  // per-vertex buffer of stride 12 with a single 3-component attribute at location 0, offset 0
  // gives "12v:0,3,0,T;|", where T is the type's enum number.
  std::string key;
  for (const VertexBufferLayout& l : buffers) {
    key += fmt::format("{}{}:", l.stride, l.per_instance ? 'i' : 'v');
    for (const VertexAttribute& a : l.attributes)
      key += fmt::format("{},{},{},{};", a.location, a.components, a.offset, static_cast<int>(a.type));
    key += '|';
  }
  return key;
}

// Maps each format to its sized GL internal format; the return after the switch catches values
// outside the enum.
GLenum internal_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::Srgba8: return GL_SRGB8_ALPHA8;
    case TextureFormat::Rgba8: return GL_RGBA8;
    case TextureFormat::Depth32F: return GL_DEPTH_COMPONENT32F;
    case TextureFormat::SrgbBc1: return GL_COMPRESSED_SRGB_S3TC_DXT1_EXT;
    case TextureFormat::SrgbaBc3: return GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT;
    case TextureFormat::R8: return GL_R8;
    case TextureFormat::RedBc4: return GL_COMPRESSED_RED_RGTC1;
  }
  return GL_RGBA8;
}

// U16 and U16Norm share a GL type; point_buffers tells them apart by giving U16 the integer
// attribute calls and U16Norm normalized float ones.
GLenum attribute_type(AttributeType t) {
  switch (t) {
    case AttributeType::F32: return GL_FLOAT;
    case AttributeType::U16:
    case AttributeType::U16Norm: return GL_UNSIGNED_SHORT;
    case AttributeType::S16Norm: return GL_SHORT;
  }
  return GL_FLOAT;
}

// The client layout of an uncompressed format's texels.
GLenum pixel_format(TextureFormat f) {
  // Used only for uncompressed uploads: R8 is one red byte a texel, depth is one float, and the
  // rest four bytes.
  if (f == TextureFormat::Depth32F) return GL_DEPTH_COMPONENT;
  return f == TextureFormat::R8 ? GL_RED : GL_RGBA;
}

// Compiles one stage and returns the shader, which the caller must delete; on failure it reads up
// to 4096 bytes of the info log, deletes the shader and stops with base::fatal.
GLuint compile(GLenum stage, const std::string& text, const std::string& label) {
  GLuint s = glCreateShader(stage);
  const char* src = text.c_str();
  glShaderSource(s, 1, &src, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[4096] = {};
    glGetShaderInfoLog(s, sizeof log, nullptr, log);
    glDeleteShader(s);
    base::fatal("вшитый шейдер " + label + " не собрался: " + log);
  }
  return s;
}

}  // namespace

// All handle maps draw from next, so a handle names at most one object; buffers and buffer_info
// always hold the same handles.
struct GlDevice::Impl {
  std::map<Handle, GLuint> buffers;
  std::map<Handle, GlBuffer> buffer_info;
  std::map<Handle, GlTexture> textures;
  std::map<Handle, GLuint> samplers;
  std::map<Handle, GlTarget> targets;
  std::map<Handle, GlPipeline> pipelines;
  std::map<std::string, GlVertexArray> arrays;
  // Linked programs by their whole text and bindings: pipelines that differ
  // only in fixed-function state (depth, blend) share one, as each program
  // costs llvmpipe over a megabyte of compiled state.
  std::map<std::string, GLuint> programs;
  // Starts at 1, so handle 0 is never issued and means "none" throughout.
  Handle next = 1;
  // 0 until window_target() is first called; afterwards that one entry of targets is reused.
  Handle window_target = 0;
  std::uint64_t passes = 0;  // begun in all, for when textures were last used
  // The pipeline last given to set_pipeline, even when its binds were skipped; set_vertex_buffer
  // and point_buffers need it, and end_pass clears it.
  GlPipeline* pipeline = nullptr;
  // Attribute formats set once in each vertex array and buffers bound apart
  // (GL 4.3 or ARB_vertex_attrib_binding).
  bool binding_points = false;
  // Draws may start their instances past the buffers' offsets (GL 4.2 or
  // ARB_base_instance).
  bool base_instances = false;
  // The index buffer set_index_buffer asked for.
  GLuint index_wanted = 0;
  // Set by begin_pass and cleared by end_pass.
  const GlTarget* pass_target = nullptr;
  // What a pass has bound so far: llvmpipe validates again after every
  // bind, even of what is already bound, and a battle's main pass binds the
  // same pipeline, light, view and textures for most of its draws. Forgotten
  // at each pass start and wherever other calls bind textures or programs.
  // The fixed-function state the last pipeline set.
  struct Fixed {
    Blend blend = Blend::None;
    DepthTest depth_test = DepthTest::None;
    bool depth_write = false;
    bool cull_back = false;
    bool operator==(const Fixed&) const = default;
  };
  // Only uniform bindings and texture units 0 to 3 are cached; higher ones always reach GL. Each
  // texture entry pairs the texture's GL name with the sampler's.
  struct Bound {
    const GlPipeline* pipeline = nullptr;
    GLuint program = 0;
    const GlVertexArray* array = nullptr;
    std::optional<Fixed> fixed;
    std::array<GLuint, 4> uniforms{};
    std::array<std::pair<GLuint, GLuint>, 4> textures{};
  } bound;
  // An empty Bound matches nothing, so the next bind of each kind makes its GL call.
  void forget_bound() { bound = Bound{}; }
  // Stamps the target's colour and depth textures with the current pass count; handle 0 (no
  // attachment) is skipped.
  void note_use(const GlTarget& t) {
    for (Handle h : t.textures)
      if (auto it = textures.find(h); h && it != textures.end()) it->second.used_at = passes;
  }
  // A deleted buffer's name may come back for the next one: no array is
  // taken to point at it any more.
  void forget_pointed(GLuint buffer) {
    // Every array's pointed slots and index buffer are cleared, not just those naming this buffer,
    // so the next draw re-points them all; wanted slots naming the buffer become empty and draws
    // skip them until set again.
    for (auto& [key, a] : arrays) {
      std::fill(a.pointed.begin(), a.pointed.end(), GlVertexArray::Slot{});
      a.index_buffer = 0;
      for (GlVertexArray::Slot& w : a.wanted)
        if (w.buffer == buffer) w = {};
    }
    if (index_wanted == buffer) index_wanted = 0;
  }
};

GlDevice::GlDevice() : impl_(std::make_unique<Impl>()) {
  // epoxy_gl_version reports the version times ten, so 43 is GL 4.3.
  impl_->binding_points = epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_vertex_attrib_binding");
  impl_->base_instances = epoxy_gl_version() >= 42 || epoxy_has_gl_extension("GL_ARB_base_instance");
  GLint v = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &v);
  // Each limit is clamped to at least 1, should the query report zero or less.
  limits_.max_texture_2d = static_cast<std::uint32_t>(std::max(v, 1));
  glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &v);
  limits_.max_uniform_block = static_cast<std::uint32_t>(std::max(v, 1));
  glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &v);
  limits_.max_vertex_attributes = static_cast<std::uint32_t>(std::max(v, 1));
  // Our sRGB targets store encoded values only with this on.
  glEnable(GL_FRAMEBUFFER_SRGB);
  // Byte alignment lets rows of any width, such as a 3-texel R8 row of 3 bytes, upload and read
  // back tightly packed; read_pixels relies on rows of exactly width times 4 bytes.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
}

// The window target's fbo is 0 and is skipped; vertex arrays and programs are freed here, since no
// call deletes them earlier.
GlDevice::~GlDevice() {
  for (auto& [h, b] : impl_->buffers) glDeleteBuffers(1, &b);
  for (auto& [h, t] : impl_->textures) glDeleteTextures(1, &t.id);
  for (auto& [h, s] : impl_->samplers) glDeleteSamplers(1, &s);
  for (auto& [h, t] : impl_->targets) {
    if (t.fbo) glDeleteFramebuffers(1, &t.fbo);
  }
  for (auto& [key, a] : impl_->arrays) glDeleteVertexArrays(1, &a.vao);
  for (auto& [key, program] : impl_->programs) glDeleteProgram(program);
}

// The usage hint is ignored. Binding to GL_COPY_WRITE_BUFFER leaves the vertex, index and uniform
// bindings alone; e.g. a request for 0 bytes allocates and records 4, and the contents start
// undefined.
Handle GlDevice::create_buffer(const std::string& label, std::size_t bytes, BufferUsage) {
  GLuint b = 0;
  glGenBuffers(1, &b);
  glBindBuffer(GL_COPY_WRITE_BUFFER, b);
  glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(std::max<std::size_t>(bytes, 4)), nullptr,
               GL_DYNAMIC_DRAW);
  Handle h = impl_->next++;
  impl_->buffers[h] = b;
  impl_->buffer_info[h] = GlBuffer{label, std::max<std::size_t>(bytes, 4)};
  return h;
}

// An empty write returns before binding anything; every other write counts its bytes in counters.
void GlDevice::write_buffer(Handle buffer, std::size_t offset, std::span<const std::byte> bytes) {
  if (bytes.empty()) return;
  glBindBuffer(GL_COPY_WRITE_BUFFER, impl_->buffers.at(buffer));
  glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(offset), static_cast<GLsizeiptr>(bytes.size()),
                  bytes.data());
  counters.uploaded_bytes += bytes.size();
  ++counters.buffer_writes;
}

// An unknown handle is ignored. The cache is cleared before deletion because GL may reuse the name
// for the next buffer.
void GlDevice::destroy_buffer(Handle buffer) {
  auto it = impl_->buffers.find(buffer);
  if (it == impl_->buffers.end()) return;
  // GL unbinds a deleted object and may hand its name to the next one.
  impl_->forget_bound();
  impl_->forget_pointed(it->second);
  glDeleteBuffers(1, &it->second);
  impl_->buffers.erase(it);
  impl_->buffer_info.erase(buffer);
}

// Allocates storage for every level without data; the bind changes the active unit's texture, so
// the cache is forgotten first.
Handle GlDevice::create_texture(const TextureDesc& desc) {
  GLuint t = 0;
  glGenTextures(1, &t);
  impl_->forget_bound();
  glBindTexture(GL_TEXTURE_2D, t);
  bool depth = desc.format == TextureFormat::Depth32F;
  std::uint32_t w = desc.width, h = desc.height;
  bool blocks = block_format(desc.format);
  if (desc.parked) {
    // Parking swaps the level's storage, so only single-level uncompressed textures may be created
    // parked.
    if (desc.mip_levels != 1 || blocks) base::fatal("отложить можно только простую текстуру");
    // Storage of one texel, as park_texture leaves it: the software driver
    // fills a new texture's storage with zeros, megabytes for a target.
    w = h = 1;
  }
  // A chain made level by level, Mesa keeps the top level apart and copies
  // it into the whole chain's storage at the first draw: for the campaign
  // house some 25 MB more at the peak. Storage for the whole chain at once
  // skips that (single levels stay resizable, which park_texture needs).
  static const bool storage = epoxy_has_gl_extension("GL_ARB_texture_storage");
  // Immutable storage is used only with ARB_texture_storage and more than one level; single-level
  // textures keep glTexImage2D storage that park_texture can reallocate.
  const bool whole_chain = storage && desc.mip_levels > 1;
  if (whole_chain) {
    glTexStorage2D(GL_TEXTURE_2D, static_cast<GLsizei>(desc.mip_levels), internal_format(desc.format),
                   static_cast<GLsizei>(w), static_cast<GLsizei>(h));
  }
  // Each level halves both sides, never below 1; e.g. 300 x 200 with 3 levels gives 300 x 200, 150
  // x 100 and 75 x 50.
  for (std::uint32_t level = 0; !whole_chain && level < desc.mip_levels; ++level) {
    if (blocks) {
      // Compressed storage needs its byte size spelled out, taken from texture_level_bytes for the
      // level's size.
      glCompressedTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), internal_format(desc.format),
                             static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0,
                             static_cast<GLsizei>(texture_level_bytes(desc.format, w, h)), nullptr);
    } else {
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(internal_format(desc.format)),
                   static_cast<GLsizei>(w), static_cast<GLsizei>(h), 0, pixel_format(desc.format),
                   depth ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
    }
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  // Without the level range a texture with fewer levels samples black.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
  // The maximum level is the last one made, so sampling never reaches a level that has no storage.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(desc.mip_levels - 1));
  Handle hd = impl_->next++;
  // used_at starts empty, which stored_objects reports as "never".
  impl_->textures[hd] = GlTexture{t, desc, desc.parked, std::nullopt};
  return hd;
}

void GlDevice::write_texture(Handle texture, std::uint32_t level, std::uint32_t width, std::uint32_t height,
                             std::span<const std::uint8_t> bytes) {
  // Writes whole levels as rows starting at 0.
  write_texture_rows(texture, level, 0, width, height, bytes);
}

void GlDevice::write_texture_rows(Handle texture, std::uint32_t level, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height, std::span<const std::uint8_t> bytes) {
  const GlTexture& t = impl_->textures.at(texture);
  const bool blocks = block_format(t.desc.format);
  // The bytes must be exactly the size of a width x height region, and compressed writes must
  // start on a 4-row block boundary; either mismatch stops with base::fatal.
  if (bytes.size() != texture_level_bytes(t.desc.format, width, height) || (blocks && y % 4 != 0))
    base::fatal("размер уровня текстуры не совпадает");
  impl_->forget_bound();
  glBindTexture(GL_TEXTURE_2D, t.id);
  if (blocks) {
    glCompressedTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, static_cast<GLint>(y),
                              static_cast<GLsizei>(width), static_cast<GLsizei>(height), internal_format(t.desc.format),
                              static_cast<GLsizei>(bytes.size()), bytes.data());
  } else {
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, static_cast<GLint>(y), static_cast<GLsizei>(width),
                    static_cast<GLsizei>(height), pixel_format(t.desc.format), GL_UNSIGNED_BYTE, bytes.data());
  }
  counters.uploaded_bytes += bytes.size();
  ++counters.texture_writes;
}

// Unknown handles are ignored; the cache is cleared because GL unbinds the deleted name and may
// reuse it.
void GlDevice::destroy_texture(Handle texture) {
  auto it = impl_->textures.find(texture);
  if (it == impl_->textures.end()) return;
  impl_->forget_bound();
  glDeleteTextures(1, &it->second.id);
  impl_->textures.erase(it);
}

// Returns a pointer into the map, valid until the texture is destroyed; nullptr for an unknown
// handle.
const TextureDesc* GlDevice::texture_desc(Handle texture) const {
  auto it = impl_->textures.find(texture);
  return it == impl_->textures.end() ? nullptr : &it->second.desc;
}

// Both ways reallocate level 0 without data, so the contents are lost and must be written again
// after unparking; the description itself never changes.
void GlDevice::park_texture(Handle texture, bool parked) {
  GlTexture& t = impl_->textures.at(texture);
  t.parked = parked;
  if (t.desc.mip_levels != 1 || block_format(t.desc.format)) base::fatal("отложить можно только простую текстуру");
  impl_->forget_bound();
  glBindTexture(GL_TEXTURE_2D, t.id);
  // Storage of one texel in place of the whole; both without data.
  GLsizei w = parked ? 1 : static_cast<GLsizei>(t.desc.width);
  GLsizei h = parked ? 1 : static_cast<GLsizei>(t.desc.height);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal_format(t.desc.format)), w, h, 0, pixel_format(t.desc.format),
               t.desc.format == TextureFormat::Depth32F ? GL_FLOAT : GL_UNSIGNED_BYTE, nullptr);
}

// The R wrap is always clamped, as only 2D textures are used. The minifying filter always uses a
// mip mode, and the LOD range 0 to 32 leaves the level range to the texture.
Handle GlDevice::create_sampler(const SamplerDesc& desc) {
  GLuint s = 0;
  glGenSamplers(1, &s);
  GLint wrap = desc.wrap == Wrap::Repeat           ? GL_REPEAT
               : desc.wrap == Wrap::MirroredRepeat ? GL_MIRRORED_REPEAT
                                                   : GL_CLAMP_TO_EDGE;
  glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
  glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
  glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, desc.linear ? GL_LINEAR : GL_NEAREST);
  // E.g. linear without linear_mip gives GL_LINEAR_MIPMAP_NEAREST: bilinear within the nearest
  // level.
  GLint min = desc.linear ? (desc.linear_mip ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                          : (desc.linear_mip ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
  glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, min);
  glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, 0.0f);
  glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, 32.0f);
  Handle h = impl_->next++;
  impl_->samplers[h] = s;
  return h;
}

// Attaches level 0 of the given textures, checks completeness and restores framebuffer 0; an
// incomplete target deletes its framebuffer and stops with base::fatal.
Handle GlDevice::create_target(const TargetDesc& desc) {
  GlTarget t;
  t.label = desc.label;
  glGenFramebuffers(1, &t.fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  if (desc.colour) {
    const GlTexture& c = impl_->textures.at(desc.colour);
    t.textures[0] = desc.colour;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.id, 0);
    t.width = c.desc.width;
    t.height = c.desc.height;
  }
  if (desc.depth) {
    const GlTexture& d = impl_->textures.at(desc.depth);
    t.textures[1] = desc.depth;
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, d.id, 0);
    t.depth = true;
  }
  GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  if (status != GL_FRAMEBUFFER_COMPLETE) {
    glDeleteFramebuffers(1, &t.fbo);
    base::fatal("цель рисования " + desc.label + " неполна: " + std::to_string(status));
  }
  Handle h = impl_->next++;
  impl_->targets[h] = t;
  return h;
}

Handle GlDevice::window_target(std::uint32_t width, std::uint32_t height) {
  // At the first call operator[] creates the entry under the handle about to be issued, which the
  // next line then claims; later calls only update the size, clamped to at least 1.
  GlTarget& t = impl_->targets[impl_->window_target ? impl_->window_target : impl_->next];
  if (!impl_->window_target) {
    impl_->window_target = impl_->next++;
    t.label = "окно";
  }
  t.fbo = 0;
  t.width = std::max(width, 1u);
  t.height = std::max(height, 1u);
  return impl_->window_target;
}

bool GlDevice::window_stores_srgb() {
  // Asks for the encoding of the default framebuffer's back buffer; any GL error pending at this
  // point also makes the answer false.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  GLint encoding = GL_LINEAR;
  glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_BACK_LEFT, GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING,
                                        &encoding);
  // A window without a back buffer answers with an error, not an encoding.
  bool failed = glGetError() != GL_NO_ERROR;
  return !failed && encoding == GL_SRGB;
}

// The window target and unknown handles are ignored; the attached textures stay alive.
void GlDevice::destroy_target(Handle target) {
  auto it = impl_->targets.find(target);
  if (it == impl_->targets.end() || target == impl_->window_target) return;
  glDeleteFramebuffers(1, &it->second.fbo);
  impl_->targets.erase(it);
}

GLuint GlDevice::link_program(const PipelineDesc& desc) {
  // The text comes from desc.source when given, otherwise from the embedded module; a module
  // without text stops with base::fatal.
  std::string body = desc.source.empty() ? std::string(shader_source(desc.module)) : desc.source;
  if (body.empty()) base::fatal("нет вшитого шейдера " + desc.module);
  std::string head = "#version 330 core\n";
  for (const std::string& d : desc.defines) head += "#define " + d + "\n";
  // The key leaves out the stage defines, since every program adds the same two, and adds the
  // block and sampler bindings, because the program bakes those in.
  std::string key = head + body;
  for (const auto& [name, binding] : desc.uniform_blocks) key += fmt::format("\n@block {} {}", name, binding);
  for (const auto& [name, unit] : desc.samplers) key += fmt::format("\n@sampler {} {}", name, unit);
  if (auto it = impl_->programs.find(key); it != impl_->programs.end()) return it->second;

  // One text makes both stages: each is compiled with the common head plus VERTEX_STAGE or
  // FRAGMENT_STAGE defined.
  GLuint vs = compile(GL_VERTEX_SHADER, head + "#define VERTEX_STAGE\n" + body, desc.label);
  GLuint fs = compile(GL_FRAGMENT_SHADER, head + "#define FRAGMENT_STAGE\n" + body, desc.label);
  GLuint p = glCreateProgram();
  glAttachShader(p, vs);
  glAttachShader(p, fs);
  glLinkProgram(p);
  // Once linked, the program no longer needs its shaders, so they are detached and deleted here.
  glDetachShader(p, vs);
  glDetachShader(p, fs);
  glDeleteShader(vs);
  glDeleteShader(fs);
  // Lets release_compiler know that something has been compiled since it last ran.
  compiler_held_ = true;
  GLint ok = 0;
  glGetProgramiv(p, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[4096] = {};
    glGetProgramInfoLog(p, sizeof log, nullptr, log);
    glDeleteProgram(p);
    base::fatal("вшитый шейдер " + desc.label + " не связался: " + log);
  }
  // glUseProgram changes the current program behind the cache, so it is forgotten. Blocks and
  // samplers the linker removed have no index or location and are skipped.
  impl_->forget_bound();
  glUseProgram(p);
  for (const auto& [name, binding] : desc.uniform_blocks) {
    GLuint idx = glGetUniformBlockIndex(p, name.c_str());
    if (idx != GL_INVALID_INDEX) glUniformBlockBinding(p, idx, binding);
  }
  for (const auto& [name, unit] : desc.samplers) {
    GLint loc = glGetUniformLocation(p, name.c_str());
    if (loc >= 0) glUniform1i(loc, static_cast<GLint>(unit));
  }
  glUseProgram(0);
  impl_->programs.emplace(std::move(key), p);
  return p;
}

// The number of distinct linked programs, which shows how many pipelines share one.
std::size_t GlDevice::program_count() const { return impl_->programs.size(); }

// The program is linked when the pipeline is first bound: a match uses about
// half of the variants the renderers make, and each linked one holds over a
// megabyte in llvmpipe.
Handle GlDevice::create_pipeline(const PipelineDesc& desc) {
  // Pipelines with the same layout key share one array and its wanted slots, so set_vertex_buffer
  // on one also sets what the others will draw with.
  GlPipeline gp;
  GlVertexArray& a = impl_->arrays[layout_key(desc.buffers)];
  if (a.vao == 0) {
    glGenVertexArrays(1, &a.vao);
    a.wanted.resize(desc.buffers.size());
    a.pointed.resize(desc.buffers.size());
  }
  gp.array = &a;
  gp.desc = desc;
  Handle h = impl_->next++;
  impl_->pipelines[h] = std::move(gp);
  return h;
}

void GlDevice::begin_pass(const PassDesc& desc) {
  const GlTarget& t = impl_->targets.at(desc.target);
  // Counting first makes the stamps from note_use and bind_texture equal to this pass's number.
  ++impl_->passes;
  impl_->note_use(t);
  impl_->pass_target = &t;
  impl_->forget_bound();
  glBindFramebuffer(GL_FRAMEBUFFER, t.fbo);
  // Turned on at every pass, whatever earlier calls left, so the target's sRGB textures receive
  // encoded values.
  glEnable(GL_FRAMEBUFFER_SRGB);
  // Our viewports count rows from the top; GL's from the bottom.
  const Viewport& v = desc.viewport;
  // E.g. a target 600 rows high with a viewport at y 0 and 100 rows high gives a GL y of 500.
  GLint y = static_cast<GLint>(t.height) - v.y - static_cast<GLint>(v.height);
  glViewport(v.x, y, static_cast<GLsizei>(v.width), static_cast<GLsizei>(v.height));
  const Viewport& c = desc.scissor.value_or(v);
  GLint cy = static_cast<GLint>(t.height) - c.y - static_cast<GLint>(c.height);
  glScissor(c.x, cy, static_cast<GLsizei>(c.width), static_cast<GLsizei>(c.height));
  // The clears below honour the scissor only when clear_scissored is set; draws always get the
  // scissor test, enabled again after the clears.
  if (desc.clear_scissored) {
    glEnable(GL_SCISSOR_TEST);
  } else {
    glDisable(GL_SCISSOR_TEST);
  }
  if (desc.clear_colour) {
    const auto& cc = *desc.clear_colour;
    // Clears obey the write masks, which a pipeline may have turned off; forget_bound above makes
    // the next set_pipeline set every fixed-function state again.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(cc[0], cc[1], cc[2], cc[3]);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  if (desc.clear_depth) {
    glDepthMask(GL_TRUE);
    glClearDepth(*desc.clear_depth);
    glClear(GL_DEPTH_BUFFER_BIT);
  }
  glEnable(GL_SCISSOR_TEST);
  ++counters.passes;
}

// The uniform and texture caches survive until the next begin_pass; the pipeline and array are
// dropped, and the array is unbound so GL matches bound.array.
void GlDevice::end_pass() {
  glDisable(GL_SCISSOR_TEST);
  impl_->pass_target = nullptr;
  impl_->pipeline = nullptr;
  impl_->bound.pipeline = nullptr;
  impl_->bound.array = nullptr;
  glBindVertexArray(0);
}

// The program links at the first set_pipeline. impl_->pipeline is set even when the binds are
// skipped, because set_vertex_buffer and the draws read it.
void GlDevice::set_pipeline(Handle pipeline) {
  GlPipeline& p = impl_->pipelines.at(pipeline);
  if (p.program == 0) p.program = link_program(p.desc);
  impl_->pipeline = &p;
  if (impl_->bound.pipeline == &p) return;
  impl_->bound.pipeline = &p;
  if (impl_->bound.program != p.program) {
    impl_->bound.program = p.program;
    ++program_binds;
    glUseProgram(p.program);
  }
  if (impl_->bound.array != p.array) {
    impl_->bound.array = p.array;
    glBindVertexArray(p.array->vao);
  }
  // Only what differs from the last pipeline of the pass: the mesh variants
  // a battle switches between share blending, depth and culling, and each
  // call is a round on Mesa's GL thread.
  const Impl::Fixed want{p.desc.blend, p.desc.depth_test, p.desc.depth_write, p.desc.cull_back};
  const std::optional<Impl::Fixed> had = impl_->bound.fixed;
  impl_->bound.fixed = want;
  // Compared field by field below, so switching between pipelines that differ only in depth writes
  // makes one GL call.
  if (had && *had == want) return;
  if (!had || had->blend != want.blend) {
    if (want.blend == Blend::Alpha) {
      glEnable(GL_BLEND);
      glBlendEquation(GL_FUNC_ADD);
      // Colour blends by source alpha, while alpha becomes srcA + dstA(1 - srcA), so the target's
      // alpha accumulates coverage.
      glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
      glDisable(GL_BLEND);
    }
  }
  if (!had || had->depth_test != want.depth_test) {
    if (want.depth_test == DepthTest::None) {
      glDisable(GL_DEPTH_TEST);
    } else {
      glEnable(GL_DEPTH_TEST);
      glDepthFunc(want.depth_test == DepthTest::Less ? GL_LESS : GL_LEQUAL);
    }
  }
  if (!had || had->depth_write != want.depth_write) glDepthMask(want.depth_write ? GL_TRUE : GL_FALSE);
  if (!had || had->cull_back != want.cull_back) {
    if (want.cull_back) {
      glEnable(GL_CULL_FACE);
      glFrontFace(GL_CCW);
      glCullFace(GL_BACK);
    } else {
      glDisable(GL_CULL_FACE);
    }
  }
  // Only the first pipeline after forget_bound sets the colour mask, since nothing else in this
  // device turns colour writes off.
  if (!had) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

// Bindings 0 to 3 skip the GL call when the same buffer is already there; higher bindings always
// bind.
void GlDevice::bind_uniform(std::uint32_t binding, Handle buffer) {
  GLuint b = impl_->buffers.at(buffer);
  auto& bound = impl_->bound.uniforms;
  if (binding < bound.size()) {
    if (bound[binding] == b) return;
    bound[binding] = b;
  }
  glBindBufferBase(GL_UNIFORM_BUFFER, binding, b);
}

// The texture is stamped as used even when the bind is skipped. Sampler handle 0 binds no sampler
// object, leaving the texture's own parameters in force.
void GlDevice::bind_texture(std::uint32_t unit, Handle texture, Handle sampler) {
  GlTexture& bound_texture = impl_->textures.at(texture);
  bound_texture.used_at = impl_->passes;
  std::pair<GLuint, GLuint> t{bound_texture.id, sampler ? impl_->samplers.at(sampler) : 0};
  auto& bound = impl_->bound.textures;
  if (unit < bound.size()) {
    if (bound[unit] == t) return;
    bound[unit] = t;
  }
  glActiveTexture(GL_TEXTURE0 + unit);
  glBindTexture(GL_TEXTURE_2D, t.first);
  glBindSampler(unit, t.second);
}

// Only records the wish; the draw points the array. The limit of 32 slots matches the bits of
// formats_set, and a missing pipeline or a slot outside its layout stops with base::fatal.
void GlDevice::set_vertex_buffer(std::uint32_t slot, Handle buffer, std::size_t offset) {
  GlPipeline* p = impl_->pipeline;
  if (!p || slot >= p->desc.buffers.size() || slot >= 32) base::fatal("буфер вершин без конвейера");
  p->array->wanted[slot] = {impl_->buffers.at(buffer), offset};
}

// Recorded here and bound by the next indexed draw.
void GlDevice::set_index_buffer(Handle buffer) { impl_->index_wanted = impl_->buffers.at(buffer); }

// True only when the public flag allows base instances and the driver supports them.
bool GlDevice::base_instances() const { return base_instance && impl_->base_instances; }

// Brings the current pipeline's vertex array into line with wanted, slot by slot, plus the index
// buffer for indexed draws.
void GlDevice::point_buffers(std::uint32_t first_instance, bool indexed) {
  GlPipeline* p = impl_->pipeline;
  if (!p) base::fatal("рисование без конвейера");
  GlVertexArray& va = *p->array;
  // Binding points are used only when the driver has them and buffers_apart allows it; changing
  // mode clears pointed and formats_set, so every slot is set up anew.
  const bool apart = impl_->binding_points && buffers_apart;
  if (va.apart != apart) {
    // The other way sets formats and bindings anew.
    std::fill(va.pointed.begin(), va.pointed.end(), GlVertexArray::Slot{});
    va.formats_set = 0;
    va.apart = apart;
  }
  for (std::uint32_t slot = 0; slot < va.wanted.size(); ++slot) {
    GlVertexArray::Slot want = va.wanted[slot];
    const VertexBufferLayout& l = p->desc.buffers[slot];
    // A slot with no buffer is skipped, and its attributes keep whatever they pointed at before.
    if (want.buffer == 0) continue;
    // Without base instances the attributes themselves start at the first instance.
    if (l.per_instance && !base_instances()) want.offset += std::size_t{first_instance} * l.stride;
    if (va.pointed[slot] == want) continue;
    va.pointed[slot] = want;
    ++buffer_binds;
    if (apart) {
      // Each pipeline's attribute formats are set once and a new buffer or
      // offset is one binding call, instead of three calls an attribute,
      // each of which Mesa's GL thread runs and validates.
      if (!(va.formats_set & (1u << slot))) {
        for (const VertexAttribute& a : l.attributes) {
          glEnableVertexAttribArray(a.location);
          // U16 attributes reach the shader as integers; every other type goes through the float
          // path, normalized unless it is F32.
          if (a.type == AttributeType::U16) {
            glVertexAttribIFormat(a.location, static_cast<GLint>(a.components), GL_UNSIGNED_SHORT, a.offset);
          } else {
            glVertexAttribFormat(a.location, static_cast<GLint>(a.components), attribute_type(a.type),
                                 a.type == AttributeType::F32 ? GL_FALSE : GL_TRUE, a.offset);
          }
          glVertexAttribBinding(a.location, slot);
        }
        glVertexBindingDivisor(slot, l.per_instance ? 1 : 0);
        va.formats_set |= 1u << slot;
      }
      // The slot's format was set above or by an earlier draw, so a new buffer or offset costs
      // only this call.
      glBindVertexBuffer(slot, want.buffer, static_cast<GLintptr>(want.offset), static_cast<GLsizei>(l.stride));
      continue;
    }
    // The attribute pointers capture the buffer bound to GL_ARRAY_BUFFER, so it is bound first;
    // this path sets format, pointer and divisor for every attribute on every change.
    glBindBuffer(GL_ARRAY_BUFFER, want.buffer);
    for (const VertexAttribute& a : l.attributes) {
      glEnableVertexAttribArray(a.location);
      const void* at = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(want.offset + a.offset));
      if (a.type == AttributeType::U16) {
        glVertexAttribIPointer(a.location, static_cast<GLint>(a.components), GL_UNSIGNED_SHORT,
                               static_cast<GLsizei>(l.stride), at);
      } else {
        glVertexAttribPointer(a.location, static_cast<GLint>(a.components), attribute_type(a.type),
                              a.type == AttributeType::F32 ? GL_FALSE : GL_TRUE, static_cast<GLsizei>(l.stride), at);
      }
      glVertexAttribDivisor(a.location, l.per_instance ? 1 : 0);
    }
  }
  // Non-indexed draws leave the element binding alone; the array's own cache skips a rebind of the
  // same buffer.
  if (indexed && va.index_buffer != impl_->index_wanted) {
    va.index_buffer = impl_->index_wanted;
    ++buffer_binds;
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, va.index_buffer);
  }
}

namespace {

// CPU time of the calling thread in milliseconds, which counts the driver's work on this thread,
// not time spent on the GPU.
double thread_cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Adds the thread's CPU time of its scope to `total` when `on`.
class DriverClock {
 public:
  // When off, no clock is read and the destructor adds nothing.
  DriverClock(bool on, double& total) : total_(on ? &total : nullptr), start_(on ? thread_cpu_ms() : 0) {}
  ~DriverClock() {
    if (total_) *total_ += thread_cpu_ms() - start_;
  }
  DriverClock(const DriverClock&) = delete;
  DriverClock& operator=(const DriverClock&) = delete;

 private:
  double* total_;
  double start_;
};

}  // namespace

// Sums the full size of every level of every texture, parked or not; stored_objects instead counts
// a parked texture at one texel.
std::size_t GlDevice::texture_bytes() const {
  std::size_t sum = 0;
  for (const auto& [h, t] : impl_->textures) {
    std::uint32_t w = t.desc.width, ht = t.desc.height;
    for (std::uint32_t level = 0; level < t.desc.mip_levels; ++level) {
      sum += texture_level_bytes(t.desc.format, w, ht);
      w = std::max(w / 2, 1u);
      ht = std::max(ht / 2, 1u);
    }
  }
  return sum;
}

namespace {

// Short format names for the stored objects listing; "?" for values outside the enum.
const char* format_name(TextureFormat f) {
  switch (f) {
    case TextureFormat::Srgba8: return "SRGBA8";
    case TextureFormat::Rgba8: return "RGBA8";
    case TextureFormat::Depth32F: return "D32F";
    case TextureFormat::SrgbBc1: return "BC1";
    case TextureFormat::SrgbaBc3: return "BC3";
    case TextureFormat::R8: return "R8";
    case TextureFormat::RedBc4: return "BC4";
  }
  return "?";
}

}  // namespace

// One line per object, then totals per kind; MB here means 1048576 bytes, so 3145728 bytes prints
// as 3.000 MB.
std::string stored_objects_text(const std::vector<StoredObject>& objects) {
  std::string out;
  std::size_t textures = 0, buffers = 0;
  for (const StoredObject& o : objects) {
    (o.buffer ? buffers : textures) += o.bytes;
    // Textures never used print "never"; buffers carry no use count.
    std::string use = o.buffer ? "" : o.passes_since_use ? fmt::format("{} passes ago", *o.passes_since_use) : "never";
    if (o.buffer) {
      out += fmt::format("  buffer  {:<28} {:>9.3f} MB\n", o.label, static_cast<double>(o.bytes) / 1048576.0);
    } else {
      out += fmt::format("  texture {:<28} {:>9.3f} MB  {:>4} x {:<4} {:>2} levels {:<6}{} last used {}\n", o.label,
                         static_cast<double>(o.bytes) / 1048576.0, o.width, o.height, o.levels, format_name(o.format),
                         o.parked ? " parked," : "", use);
    }
  }
  out += fmt::format("  textures {:.2f} MB, buffers {:.2f} MB\n", static_cast<double>(textures) / 1048576.0,
                     static_cast<double>(buffers) / 1048576.0);
  return out;
}

// Collecting into a map keyed by handle lists textures and buffers together in creation order.
std::vector<StoredObject> GlDevice::stored_objects() const {
  // Handles count up from one, shared by every kind of object.
  std::map<Handle, StoredObject> all;
  for (const auto& [h, t] : impl_->textures) {
    StoredObject o;
    o.label = t.desc.label;
    o.width = t.desc.width;
    o.height = t.desc.height;
    o.levels = t.desc.mip_levels;
    o.format = t.desc.format;
    o.parked = t.parked;
    // A parked texture counts at its stored size of one texel a level.
    std::uint32_t w = t.parked ? 1 : t.desc.width, ht = t.parked ? 1 : t.desc.height;
    for (std::uint32_t level = 0; level < t.desc.mip_levels; ++level) {
      o.bytes += texture_level_bytes(t.desc.format, w, ht);
      w = std::max(w / 2, 1u);
      ht = std::max(ht / 2, 1u);
    }
    // 0: the last pass begun used it.
    if (t.used_at) o.passes_since_use = impl_->passes - *t.used_at;
    all[h] = std::move(o);
  }
  for (const auto& [h, b] : impl_->buffer_info) {
    StoredObject o;
    o.label = b.label;
    o.buffer = true;
    o.bytes = b.bytes;
    all[h] = std::move(o);
  }
  std::vector<StoredObject> out;
  out.reserve(all.size());
  for (auto& [h, o] : all) out.push_back(std::move(o));
  return out;
}

// Returns true only when a program has been linked since the last release; GL may free its
// compiler state, and later links still work.
bool GlDevice::release_compiler() {
  if (!compiler_held_) return false;
  compiler_held_ = false;
  glReleaseShaderCompiler();
  return true;
}

// Resets the triangle count that note_triangles compares with flush_triangles.
void GlDevice::flush() {
  unflushed_ = 0;
  glFlush();
  ++flushes;
}

// flush_triangles 0 turns this off. E.g. with 10000 and draws of 6000 triangles each, the second
// draw reaches 12000 and flushes, and the count starts again at 0.
void GlDevice::note_triangles(std::uint64_t triangles) {
  if (flush_triangles == 0) return;
  unflushed_ += triangles;
  if (unflushed_ >= flush_triangles) flush();
}

// Buffers are pointed before the clock starts, so driver_cpu_ms covers the draw call and any flush
// it causes. Triangles are vertex_count / 3 rounded down, times the instances.
void GlDevice::draw(std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t instances) {
  point_buffers(0, false);
  DriverClock clock(time_driver, driver_cpu_ms);
  note_triangles(std::uint64_t{vertex_count / 3} * instances);
  glDrawArraysInstanced(GL_TRIANGLES, static_cast<GLint>(first_vertex), static_cast<GLsizei>(vertex_count),
                        static_cast<GLsizei>(instances));
  ++counters.draws;
  counters.instances += instances;
}

void GlDevice::draw_indexed(const IndexedDraw& d) {
  point_buffers(d.first_instance, true);
  DriverClock clock(time_driver, driver_cpu_ms);
  note_triangles(std::uint64_t{d.index_count / 3} * d.instances);
  const auto count = static_cast<GLsizei>(d.index_count);
  const auto instances = static_cast<GLsizei>(d.instances);
  const GLenum type = d.short_indices ? GL_UNSIGNED_SHORT : GL_UNSIGNED_INT;
  const std::uintptr_t index_bytes = d.short_indices ? sizeof(std::uint16_t) : sizeof(std::uint32_t);
  // The first index becomes a byte offset into the index buffer; e.g. index 300 with 16-bit
  // indices starts at byte 600.
  const void* at = reinterpret_cast<const void*>(std::uintptr_t{d.first_index} * index_bytes);
  // The base instance call is used only when it is needed and supported; otherwise point_buffers
  // has already shifted the per-instance offsets, and the plain calls start at instance 0.
  if (d.first_instance != 0 && base_instances()) {
    glDrawElementsInstancedBaseVertexBaseInstance(GL_TRIANGLES, count, type, at, instances, d.base_vertex,
                                                  d.first_instance);
  } else if (d.base_vertex != 0) {
    glDrawElementsInstancedBaseVertex(GL_TRIANGLES, count, type, at, instances, d.base_vertex);
  } else {
    glDrawElementsInstanced(GL_TRIANGLES, count, type, at, instances);
  }
  ++counters.draws;
  counters.instances += d.instances;
}

// Copies from the start of one buffer to the start of the other; a copy of zero bytes makes no GL
// call.
void GlDevice::copy_buffer(Handle from, Handle to, std::size_t bytes) {
  if (bytes == 0) return;
  glBindBuffer(GL_COPY_READ_BUFFER, impl_->buffers.at(from));
  glBindBuffer(GL_COPY_WRITE_BUFFER, impl_->buffers.at(to));
  glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0, static_cast<GLsizeiptr>(bytes));
}

// Copies the whole target at its size; depth is copied only when both targets have it. Both
// targets' textures are stamped as used, and the framebuffer bindings end at 0.
void GlDevice::copy_target(Handle from, Handle to) {
  DriverClock clock(time_driver, driver_cpu_ms);
  const GlTarget& a = impl_->targets.at(from);
  const GlTarget& b = impl_->targets.at(to);
  if (a.width != b.width || a.height != b.height) base::fatal("копия между целями разного размера: " + a.label);
  impl_->note_use(a);
  impl_->note_use(b);
  // Binding read and draw apart leaves GL_FRAMEBUFFER unset until it is reset to 0 at the end.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, a.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, b.fbo);
  // Same formats, no scaling, no scissor: Mesa copies the memory. sRGB writes
  // stay on: turned off, the views become linear, no longer match the
  // textures' formats, and the copy turns into a pass over every pixel.
  glEnable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  auto w = static_cast<GLint>(a.width);
  auto h = static_cast<GLint>(a.height);
  glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT | (a.depth && b.depth ? GL_DEPTH_BUFFER_BIT : 0),
                    GL_NEAREST);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ++counters.copies;
}

// Reads RGBA bytes whatever the target's format, with y counted from the top like the viewports;
// e.g. a target 600 rows high with y 10 and height 20 reads from GL row 570.
std::vector<std::uint8_t> GlDevice::read_pixels(Handle target, std::uint32_t x, std::uint32_t y,
                                                std::uint32_t width, std::uint32_t height) {
  const GlTarget& t = impl_->targets.at(target);
  std::vector<std::uint8_t> out(std::size_t{width} * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
  GLint gy = static_cast<GLint>(t.height) - static_cast<GLint>(y) - static_cast<GLint>(height);
  glReadPixels(static_cast<GLint>(x), gy, static_cast<GLsizei>(width), static_cast<GLsizei>(height), GL_RGBA,
               GL_UNSIGNED_BYTE, out.data());
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  // GL rows run bottom-up.
  std::size_t row = std::size_t{width} * 4;
  // Swaps row r with row height - 1 - r; with an odd height the middle row stays put.
  for (std::uint32_t r = 0; r < height / 2; ++r)
    std::swap_ranges(out.begin() + r * row, out.begin() + (r + 1) * row, out.begin() + (height - 1 - r) * row);
  return out;
}

// Scales the target onto the window's width and height with linear filtering, and turns sRGB
// writes on again afterwards for later passes.
void GlDevice::blit_to_window(Handle target, std::uint32_t width, std::uint32_t height) {
  const GlTarget& t = impl_->targets.at(target);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, t.fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  // sRGB writes off: the encoded bytes arrive unchanged, whatever the window stores.
  glDisable(GL_FRAMEBUFFER_SRGB);
  glDisable(GL_SCISSOR_TEST);
  glBlitFramebuffer(0, 0, static_cast<GLint>(t.width), static_cast<GLint>(t.height), 0, 0,
                    static_cast<GLint>(width), static_cast<GLint>(height), GL_COLOR_BUFFER_BIT, GL_LINEAR);
  glEnable(GL_FRAMEBUFFER_SRGB);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// Drains every pending GL error into one comma-separated line; empty when there are none.
std::string GlDevice::take_error() {
  std::string text;
  for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError()) {
    if (!text.empty()) text += ", ";
    text += "GL error " + std::to_string(e);
  }
  return text;
}

// Inserts a fence and waits up to the given time, e.g. 0.5 seconds becomes 500000000 ns; false
// when the fence can't be made or the wait times out or fails.
bool GlDevice::wait_idle(double seconds) {
  GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
  if (!fence) return false;
  GLenum r = glClientWaitSync(fence, GL_SYNC_FLUSH_COMMANDS_BIT, static_cast<GLuint64>(seconds * 1e9));
  glDeleteSync(fence);
  return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED;
}

}  // namespace pel::render
