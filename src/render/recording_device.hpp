#pragma once
// The headless stand-in of the GPU: it keeps what was created and records
// every pass and draw, so the renderers' logic is tested without a display.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "render/gpu_device.hpp"

namespace pel::render {

class RecordingDevice final : public GpuDevice {
 public:
  struct Draw {
    std::string pass;
    std::string pipeline;
    std::vector<std::string> defines;
    bool indexed = false;
    std::uint32_t first = 0;  // first vertex, or first index
    std::int32_t base_vertex = 0;
    std::uint32_t first_instance = 0;
    std::uint32_t count = 0;
    std::uint32_t instances = 0;
    // Byte offset of each vertex buffer slot at the draw.
    std::map<std::uint32_t, std::size_t> buffer_offsets;
  };
  struct Buffer {
    std::string label;
    std::size_t size = 0;
    BufferUsage usage = BufferUsage::Vertex;
    std::vector<std::byte> bytes;
  };

  explicit RecordingDevice(DeviceLimits limits = {}) : limits_(limits) {}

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

  // What is alive and what happened, for the tests.
  std::map<Handle, Buffer> buffers;
  std::map<Handle, TextureDesc> textures;
  std::set<Handle> parked;
  std::map<Handle, TargetDesc> targets;
  std::map<Handle, PipelineDesc> pipelines;
  std::vector<PassDesc> passes;
  std::vector<Draw> draws;
  // Whole-target copies, in order: (from, to).
  std::vector<std::pair<Handle, Handle>> copies;
  // Texture levels written: (texture, level) -> width x height.
  std::map<std::pair<Handle, std::uint32_t>, std::pair<std::uint32_t, std::uint32_t>> levels;
  std::uint64_t textures_created = 0;
  std::uint64_t targets_created = 0;
  std::uint64_t buffers_created = 0;

 private:
  // Stops on a parked texture, or a target with one, used as `what`.
  void check_unparked(Handle texture, Handle target, const char* what) const;
  void record(bool indexed, std::uint32_t first, std::uint32_t count, std::uint32_t instances);

  DeviceLimits limits_;
  Handle next_ = 1;
  bool in_pass_ = false;
  Handle pipeline_ = 0;
  std::map<std::uint32_t, std::size_t> offsets_;
};

}  // namespace pel::render
