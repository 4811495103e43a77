#pragma once
// The small GPU interface every renderer draws through. The GL device runs it
// on the window's context; the recording device (recording_device.hpp) only
// counts what it is asked to do, so the renderers' logic runs headless.
//
// Objects are plain handles (0 = none). Bind points are numbered from code:
// uniform blocks and texture units of a pipeline are named in its description.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pel::render {

using Handle = std::uint32_t;

enum class TextureFormat : std::uint8_t {
  Srgba8,
  Rgba8,
  Depth32F,
  // Blocks of 4 x 4 texels in 8 bytes (two RGB 5:6:5 ends and sixteen 2-bit
  // picks), sRGB: a photo at an eighth of its RGBA8 size, which llvmpipe
  // keeps and samples as blocks.
  SrgbBc1,
  // Blocks of 4 x 4 texels in 16 bytes: eight bytes of alpha (two 8-bit ends
  // and sixteen 3-bit picks) before a block as SrgbBc1's, always read with
  // four colours. sRGB with alpha at a quarter of RGBA8.
  SrgbaBc3,
  // One linear byte a texel, read as (r, 0, 0, 1): coverage alone, at a
  // quarter of RGBA8.
  R8,
  // R8 as blocks of 4 x 4 texels in 8 bytes, laid out as SrgbaBc3's alpha
  // half (two ends, sixteen 3-bit picks): half of R8.
  RedBc4,
};

// Bytes of one level of `format` at width x height: rows of 4-byte texels
// (1-byte for R8), or whole 4 x 4 blocks (the edges' partly empty ones included).
std::size_t texture_level_bytes(TextureFormat format, std::uint32_t width, std::uint32_t height);

enum class BufferUsage : std::uint8_t { Vertex, Index, Uniform };

struct TextureDesc {
  std::string label;
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t mip_levels = 1;
  TextureFormat format = TextureFormat::Rgba8;
  // Made parked (park_texture), one level only: no storage until unparked.
  bool parked = false;
};

// MirroredRepeat reads as ClampToEdge within half a texel of the edges, and
// llvmpipe filters an 8-bit texture with it in float, as it does sRGB ones,
// rather than in 8-bit steps.
enum class Wrap : std::uint8_t { ClampToEdge, Repeat, MirroredRepeat };

struct SamplerDesc {
  Wrap wrap = Wrap::ClampToEdge;
  bool linear = true;      // magnification and minification
  bool linear_mip = true;  // false: nearest mip level
};

// How the values of an attribute are stored: floats, unsigned 16-bit
// integers that the shader reads as integers (bone indices), or 16-bit
// steps the shader reads as floats in 0 to 1 (U16Norm) or -1 to 1 (S16Norm).
enum class AttributeType : std::uint8_t { F32, U16, U16Norm, S16Norm };

// How one vertex attribute is read: `components` values at `offset`.
struct VertexAttribute {
  std::uint32_t location = 0;
  std::uint32_t components = 4;
  std::uint32_t offset = 0;
  AttributeType type = AttributeType::F32;
};

struct VertexBufferLayout {
  std::uint32_t stride = 0;
  bool per_instance = false;
  std::vector<VertexAttribute> attributes;
};

enum class Blend : std::uint8_t { None, Alpha };
enum class DepthTest : std::uint8_t { None, Less, LessEqual };

struct PipelineDesc {
  std::string label;
  // An embedded module under src/render/shaders/ by its name ("mesh"), or
  // `source` when set (tests bring their own).
  std::string module;
  std::string source;
  // Lines "#define NAME" put before the module text, choosing entries.
  std::vector<std::string> defines;
  std::vector<VertexBufferLayout> buffers;
  // Uniform block name to binding point, sampler uniform name to texture unit.
  std::vector<std::pair<std::string, std::uint32_t>> uniform_blocks;
  std::vector<std::pair<std::string, std::uint32_t>> samplers;
  Blend blend = Blend::None;
  DepthTest depth_test = DepthTest::None;
  bool depth_write = false;
  // Triangles facing away (clockwise on screen) are dropped before they are
  // set up and rasterised: for closed meshes seen from outside, whose back
  // faces always lie behind their front ones.
  bool cull_back = false;
};

// A render target: a colour texture and an optional depth texture.
struct TargetDesc {
  std::string label;
  Handle colour = 0;
  Handle depth = 0;
};

struct Viewport {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 1, height = 1;
};

struct PassDesc {
  std::string label;
  Handle target = 0;
  std::optional<std::array<float, 4>> clear_colour;  // none: load
  std::optional<float> clear_depth;
  // Viewport in target pixels with y downward from the top row; the scissor
  // is the same rectangle unless `scissor` narrows it (the clears above
  // still cover the whole target).
  Viewport viewport;
  std::optional<Viewport> scissor = std::nullopt;
  // The clears cover only the scissor's rectangle: a band drawn anew in a
  // target whose other rows stay.
  bool clear_scissored = false;
};

// An indexed draw: `index_count` u32 indices from `first_index` of the index
// buffer, each added to `base_vertex`; instances read from `first_instance`
// on, counted from the per-instance buffers' offsets. Meshes that share one
// vertex and one index buffer are told apart this way, with nothing bound
// anew between their draws.
struct IndexedDraw {
  std::uint32_t index_count = 0;
  std::uint32_t instances = 1;
  std::uint32_t first_index = 0;
  std::int32_t base_vertex = 0;
  std::uint32_t first_instance = 0;
  // 16-bit indices (first_index counts them); else 32-bit.
  bool short_indices = false;
};

// What a device has done since the counters were last read.
struct DeviceCounters {
  std::uint64_t passes = 0;
  std::uint64_t draws = 0;
  std::uint64_t instances = 0;
  std::uint64_t uploaded_bytes = 0;  // buffers and textures
  std::uint64_t buffer_writes = 0;
  std::uint64_t texture_writes = 0;
  std::uint64_t copies = 0;  // whole targets copied
};

struct DeviceLimits {
  std::uint32_t max_texture_2d = 4096;
  std::uint32_t max_uniform_block = 16384;
  std::uint32_t max_vertex_attributes = 16;
};

class GpuDevice {
 public:
  virtual ~GpuDevice() = default;

  virtual DeviceLimits limits() const = 0;

  virtual Handle create_buffer(const std::string& label, std::size_t bytes, BufferUsage usage) = 0;
  virtual void write_buffer(Handle buffer, std::size_t offset, std::span<const std::byte> bytes) = 0;
  virtual void destroy_buffer(Handle buffer) = 0;

  virtual Handle create_texture(const TextureDesc& desc) = 0;
  // A whole level in the texture's format (texture_level_bytes): rows of
  // `width` texels (RGBA8, or one byte for R8), top row first, or its blocks,
  // top row of blocks first.
  virtual void write_texture(Handle texture, std::uint32_t level, std::uint32_t width,
                             std::uint32_t height, std::span<const std::uint8_t> bytes) = 0;
  // Rows [y, y + height) of a level `width` texels wide, laid out as above;
  // for blocks y and height are whole block rows (height may end at the
  // level's edge). A large level goes up in bands this way, so its source
  // can be let go band by band.
  virtual void write_texture_rows(Handle texture, std::uint32_t level, std::uint32_t y, std::uint32_t width,
                                  std::uint32_t height, std::span<const std::uint8_t> bytes) = 0;
  virtual void destroy_texture(Handle texture) = 0;
  virtual const TextureDesc* texture_desc(Handle texture) const = 0;
  // A parked texture of one level gives its memory back and keeps its name
  // and the targets it belongs to; nothing may draw into it or read it until
  // it is unparked, and then its texels are undefined. Unlike making a
  // texture, neither waits for a driver thread.
  virtual void park_texture(Handle texture, bool parked) = 0;

  virtual Handle create_sampler(const SamplerDesc& desc) = 0;

  // Creating a target checks its completeness; an incomplete one stops.
  virtual Handle create_target(const TargetDesc& desc) = 0;
  virtual void destroy_target(Handle target) = 0;

  // A shader that fails to build is corrupt built-in data: stops.
  virtual Handle create_pipeline(const PipelineDesc& desc) = 0;

  virtual void begin_pass(const PassDesc& desc) = 0;
  virtual void end_pass() = 0;
  virtual void set_pipeline(Handle pipeline) = 0;
  virtual void bind_uniform(std::uint32_t binding, Handle buffer) = 0;
  virtual void bind_texture(std::uint32_t unit, Handle texture, Handle sampler) = 0;
  // Points the pipeline's buffer `slot` at `buffer` from byte `offset`.
  virtual void set_vertex_buffer(std::uint32_t slot, Handle buffer, std::size_t offset) = 0;
  virtual void set_index_buffer(Handle buffer) = 0;
  virtual void draw(std::uint32_t first_vertex, std::uint32_t vertex_count,
                    std::uint32_t instances) = 0;
  virtual void draw_indexed(const IndexedDraw& draw) = 0;
  // u32 indices from index 0; instances counted from the instance buffer's offset.
  void draw_indexed(std::uint32_t index_count, std::uint32_t instances) {
    draw_indexed(IndexedDraw{index_count, instances});
  }

  // Copies `bytes` from the start of one buffer to the start of another
  // (a buffer grown by making a larger one).
  virtual void copy_buffer(Handle from, Handle to, std::size_t bytes) = 0;

  // Copies the whole colour and depth of `from` onto `to`, outside a pass;
  // both of one size and formats. A size mismatch stops.
  virtual void copy_target(Handle from, Handle to) = 0;

  // RGBA8 of a target's colour texture, top row first.
  virtual std::vector<std::uint8_t> read_pixels(Handle target, std::uint32_t x, std::uint32_t y,
                                                std::uint32_t width, std::uint32_t height) = 0;

  DeviceCounters counters{};
};

// Stored as 4 x 4 blocks: written in whole block rows, never parked.
constexpr bool block_format(TextureFormat format) {
  return format == TextureFormat::SrgbBc1 || format == TextureFormat::SrgbaBc3 || format == TextureFormat::RedBc4;
}

inline std::size_t texture_level_bytes(TextureFormat format, std::uint32_t width, std::uint32_t height) {
  if (block_format(format))
    return std::size_t{(width + 3) / 4} * ((height + 3) / 4) * (format == TextureFormat::SrgbaBc3 ? 16 : 8);
  return std::size_t{width} * height * (format == TextureFormat::R8 ? 1 : 4);
}

// Bytes of a trivially copyable value or array, for write_buffer.
template <class T>
std::span<const std::byte> as_bytes_of(const T& value) {
  return std::as_bytes(std::span<const T, 1>(&value, 1));
}

}  // namespace pel::render
