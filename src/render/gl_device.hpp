#pragma once
// The GPU interface on the current OpenGL 3.3 core context (functions loaded
// through libepoxy). Every call must come from the thread that owns the
// context. GL headers stay in the .cpp.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "render/gpu_device.hpp"

namespace pel::render {

// One object the device holds, for the listing of what lives on it.
struct StoredObject {
  std::string label;
  bool buffer = false;  // else a texture
  std::uint32_t width = 0, height = 0, levels = 0;
  TextureFormat format = TextureFormat::Rgba8;
  bool parked = false;
  std::size_t bytes = 0;  // as stored: a parked texture holds one texel
  // Passes begun since a pass last drew into it, read it or copied it
  // (textures only); none when it was never used.
  std::optional<std::uint64_t> passes_since_use;
};

// The objects as a table, one a line, with the sums of textures and buffers.
std::string stored_objects_text(const std::vector<StoredObject>& objects);

class GlDevice final : public GpuDevice {
 public:
  // Needs a current context.
  GlDevice();
  ~GlDevice() override;
  GlDevice(const GlDevice&) = delete;
  GlDevice& operator=(const GlDevice&) = delete;

  DeviceLimits limits() const override { return limits_; }
  Handle create_buffer(const std::string& label, std::size_t bytes, BufferUsage usage) override;
  void write_buffer(Handle buffer, std::size_t offset, std::span<const std::byte> bytes) override;
  void destroy_buffer(Handle buffer) override;
  Handle create_texture(const TextureDesc& desc) override;
  void write_texture(Handle texture, std::uint32_t level, std::uint32_t width, std::uint32_t height,
                     std::span<const std::uint8_t> bytes) override;
  void write_texture_rows(Handle texture, std::uint32_t level, std::uint32_t y, std::uint32_t width,
                          std::uint32_t height, std::span<const std::uint8_t> bytes) override;
  void destroy_texture(Handle texture) override;
  const TextureDesc* texture_desc(Handle texture) const override;
  void park_texture(Handle texture, bool parked) override;
  Handle create_sampler(const SamplerDesc& desc) override;
  Handle create_target(const TargetDesc& desc) override;
  void destroy_target(Handle target) override;
  Handle create_pipeline(const PipelineDesc& desc) override;
  void begin_pass(const PassDesc& desc) override;
  void end_pass() override;
  void set_pipeline(Handle pipeline) override;
  void bind_uniform(std::uint32_t binding, Handle buffer) override;
  void bind_texture(std::uint32_t unit, Handle texture, Handle sampler) override;
  void set_vertex_buffer(std::uint32_t slot, Handle buffer, std::size_t offset) override;
  void set_index_buffer(Handle buffer) override;
  void draw(std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t instances) override;
  using GpuDevice::draw_indexed;
  void draw_indexed(const IndexedDraw& draw) override;
  void copy_buffer(Handle from, Handle to, std::size_t bytes) override;
  void copy_target(Handle from, Handle to) override;
  std::vector<std::uint8_t> read_pixels(Handle target, std::uint32_t x, std::uint32_t y,
                                        std::uint32_t width, std::uint32_t height) override;

  // Copies a target's colour onto the window's own framebuffer, scaled to
  // (width, height), and leaves the window framebuffer bound.
  void blit_to_window(Handle target, std::uint32_t width, std::uint32_t height);
  // When set, the calling thread's CPU time inside draws and copies, where
  // a software driver shades vertices and bins triangles, adds up in
  // `driver_cpu_ms` (benchmarks tell it from the game's own time).
  bool time_driver = false;
  double driver_cpu_ms = 0;
  // A software rasteriser starts on a pass only when it is flushed; a flush
  // after every `flush_triangles` triangles drawn (0: never) lets its threads
  // rasterise the first draws while this thread still shades and bins the
  // rest.
  std::uint64_t flush_triangles = 0;
  // Hands the draws queued so far to the driver's threads now.
  void flush();
  // Where the context can (GL 4.3 or ARB_vertex_attrib_binding): each
  // pipeline's attribute formats set once and set_vertex_buffer only binds
  // the buffer at its offset. False: every attribute pointed anew each time.
  bool buffers_apart = true;
  // Where the context can (GL 4.2 or ARB_base_instance): a draw starts its
  // instances past the buffer's offset by itself. False: the per-instance
  // attributes are pointed at the draw's first instance before it.
  bool base_instance = true;
  // Draws start their instances by themselves now: base_instance set and
  // the context able to.
  bool base_instances() const;
  // Vertex and index buffers pointed anew at a draw (each a call on Mesa's
  // GL thread, and its vertex state validated again at the next draw).
  std::uint64_t buffer_binds = 0;
  // Programs bound by set_pipeline: each makes Mesa validate the shader and
  // vertex state again.
  std::uint64_t program_binds = 0;
  std::uint64_t flushes = 0;
  // Mesa keeps the GLSL compiler's built-in functions (about 7 MB) from the
  // first compile on; a linked program needs them no more. Gives them back
  // when a program was linked since the last call; true then.
  bool release_compiler();
  // The bytes of every live texture's levels, as the driver stores them.
  std::size_t texture_bytes() const;
  // Every live texture and buffer, in the order they were made.
  std::vector<StoredObject> stored_objects() const;
  // The window's own framebuffer as a target (one handle, its size set anew
  // by each call), for frames drawn straight into the window.
  Handle window_target(std::uint32_t width, std::uint32_t height);
  // True when the window's framebuffer encodes sRGB itself: a frame drawn
  // into it then stores the same bytes as in our sRGB surface.
  bool window_stores_srgb();
  // glGetError drained into text; empty when there was none.
  std::string take_error();
  // Waits at most `seconds` for the queued work; false on a time-out.
  bool wait_idle(double seconds);
  // Programs linked so far: a pipeline's is linked when it is first bound,
  // and pipelines that differ only in depth or blend share one.
  std::size_t program_count() const;

 private:
  // The program of `desc`, linked on its first use.
  unsigned link_program(const PipelineDesc& desc);
  void note_triangles(std::uint64_t triangles);
  // Points the pipeline's vertex array at the buffers asked for, where it
  // points elsewhere (per-instance ones at `first_instance` without base
  // instances), and at the index buffer for an indexed draw.
  void point_buffers(std::uint32_t first_instance, bool indexed);
  std::uint64_t unflushed_ = 0;
  bool compiler_held_ = false;
  struct Impl;
  std::unique_ptr<Impl> impl_;
  DeviceLimits limits_{};
};

}  // namespace pel::render
