/*
 * Carries out each GpuDevice call by recording it: created objects go into maps keyed by handle,
 * and passes, draws and target copies into lists the tests can read. One counter starting at 1
 * numbers buffers, textures, samplers, targets and pipelines alike, so no two handles collide and
 * none is 0. Buffers keep real bytes, so writes and copies move data, while textures keep only
 * their description and the levels written. Misuse that the GL device refuses (writes past an end,
 * drawing outside a pass, nested passes, reading a parked texture) stops the program. The pipeline
 * and vertex buffer offsets set inside a pass are copied into every draw and cleared by end_pass.
 */
#include "render/recording_device.hpp"

#include <algorithm>
#include <cstring>

#include "base/fatal.hpp"

namespace pel::render {

Handle RecordingDevice::create_buffer(const std::string& label, std::size_t bytes, BufferUsage usage) {
  Handle h = next_++;
  // The bytes start zero-filled, so unwritten parts read as zeros.
  buffers[h] = Buffer{label, bytes, usage, std::vector<std::byte>(bytes)};
  ++buffers_created;
  return h;
}

void RecordingDevice::write_buffer(Handle buffer, std::size_t offset, std::span<const std::byte> bytes) {
  auto it = buffers.find(buffer);
  if (it == buffers.end()) base::fatal("запись в несуществующий буфер");
  // Compared in this order so that offset + size cannot overflow.
  if (offset > it->second.size || bytes.size() > it->second.size - offset)
    base::fatal("запись за концом буфера " + it->second.label);
  std::memcpy(it->second.bytes.data() + offset, bytes.data(), bytes.size());
  counters.uploaded_bytes += bytes.size();
  ++counters.buffer_writes;
}

// An unknown handle is ignored.
void RecordingDevice::destroy_buffer(Handle buffer) { buffers.erase(buffer); }

Handle RecordingDevice::create_texture(const TextureDesc& desc) {
  Handle h = next_++;
  // Same rule as park_texture: only a single-level texture can be parked.
  if (desc.parked && desc.mip_levels != 1) base::fatal("отложить можно только простую текстуру");
  textures[h] = desc;
  if (desc.parked) parked.insert(h);
  ++textures_created;
  return h;
}

void RecordingDevice::write_texture(Handle texture, std::uint32_t level, std::uint32_t width,
                                    std::uint32_t height, std::span<const std::uint8_t> bytes) {
  write_texture_rows(texture, level, 0, width, height, bytes);
}

void RecordingDevice::write_texture_rows(Handle texture, std::uint32_t level, std::uint32_t y, std::uint32_t width,
                                         std::uint32_t height, std::span<const std::uint8_t> bytes) {
  auto it = textures.find(texture);
  if (it == textures.end()) base::fatal("запись в несуществующую текстуру");
  const TextureDesc& desc = it->second;
  // What GL refuses: rows past the level or off the block grid.
  const std::uint32_t level_width = std::max(desc.width >> level, 1u), level_height = std::max(desc.height >> level, 1u);
  const bool blocks = block_format(desc.format);
  // A write must span the full level width; block formats start only on a multiple of 4 rows.
  if (level >= desc.mip_levels || width != level_width || y + height > level_height || (blocks && y % 4 != 0) ||
      bytes.size() != texture_level_bytes(desc.format, width, height))
    base::fatal("размер уровня текстуры не совпадает");
  // Records the level's full size even when only some of its rows were written.
  levels[{texture, level}] = {level_width, level_height};
  counters.uploaded_bytes += bytes.size();
  ++counters.texture_writes;
}

void RecordingDevice::destroy_texture(Handle texture) {
  textures.erase(texture);
  parked.erase(texture);
}

void RecordingDevice::park_texture(Handle texture, bool park) {
  auto it = textures.find(texture);
  if (it == textures.end()) base::fatal("отложена несуществующая текстура");
  if (it->second.mip_levels != 1) base::fatal("отложить можно только простую текстуру");
  if (park) {
    parked.insert(texture);
  } else {
    parked.erase(texture);
  }
}

const TextureDesc* RecordingDevice::texture_desc(Handle texture) const {
  auto it = textures.find(texture);
  // The pointer stays valid until that texture is destroyed.
  return it == textures.end() ? nullptr : &it->second;
}

// Nothing is kept for a sampler; it only takes a handle.
Handle RecordingDevice::create_sampler(const SamplerDesc&) { return next_++; }

Handle RecordingDevice::create_target(const TargetDesc& desc) {
  Handle h = next_++;
  targets[h] = desc;
  ++targets_created;
  return h;
}

void RecordingDevice::destroy_target(Handle target) { targets.erase(target); }

Handle RecordingDevice::create_pipeline(const PipelineDesc& desc) {
  Handle h = next_++;
  pipelines[h] = desc;
  return h;
}

void RecordingDevice::check_unparked(Handle texture, Handle target, const char* what) const {
  // Passing 0 skips a check, since no handle is 0 and no target is stored under 0.
  if (parked.count(texture)) base::fatal(std::string("отложенная текстура: ") + what);
  auto it = targets.find(target);
  if (it != targets.end() && (parked.count(it->second.colour) || parked.count(it->second.depth)))
    base::fatal(std::string("цель с отложенной текстурой: ") + what);
}

void RecordingDevice::begin_pass(const PassDesc& desc) {
  if (in_pass_) base::fatal("проход начат внутри другого прохода");
  check_unparked(0, desc.target, "проход");
  in_pass_ = true;
  passes.push_back(desc);
  ++counters.passes;
}

void RecordingDevice::end_pass() {
  in_pass_ = false;
  // A draw in the next pass before set_pipeline records no pipeline label or defines.
  pipeline_ = 0;
  offsets_.clear();
}

void RecordingDevice::set_pipeline(Handle pipeline) { pipeline_ = pipeline; }
void RecordingDevice::bind_uniform(std::uint32_t, Handle) {}
void RecordingDevice::bind_texture(std::uint32_t, Handle texture, Handle) { check_unparked(texture, 0, "чтение"); }
void RecordingDevice::set_vertex_buffer(std::uint32_t slot, Handle, std::size_t offset) { offsets_[slot] = offset; }
void RecordingDevice::set_index_buffer(Handle) {}

void RecordingDevice::record(bool indexed, std::uint32_t first, std::uint32_t count, std::uint32_t instances) {
  if (!in_pass_) base::fatal("рисование вне прохода");
  Draw d;
  d.pass = passes.back().label;
  // An unknown pipeline leaves the draw's label and defines empty.
  auto it = pipelines.find(pipeline_);
  if (it != pipelines.end()) {
    d.pipeline = it->second.label;
    d.defines = it->second.defines;
  }
  d.indexed = indexed;
  d.first = first;
  d.count = count;
  d.instances = instances;
  d.buffer_offsets = offsets_;
  draws.push_back(std::move(d));
  ++counters.draws;
  counters.instances += instances;
}

void RecordingDevice::draw(std::uint32_t first_vertex, std::uint32_t vertex_count, std::uint32_t instances) {
  record(false, first_vertex, vertex_count, instances);
}

void RecordingDevice::draw_indexed(const IndexedDraw& draw) {
  record(true, draw.first_index, draw.index_count, draw.instances);
  // Set after record, which fills the fields shared with non-indexed draws.
  draws.back().base_vertex = draw.base_vertex;
  draws.back().first_instance = draw.first_instance;
}

void RecordingDevice::copy_buffer(Handle from, Handle to, std::size_t bytes) {
  auto a = buffers.find(from);
  auto b = buffers.find(to);
  if (a == buffers.end() || b == buffers.end()) base::fatal("копия несуществующего буфера");
  if (bytes > a->second.size || bytes > b->second.size) base::fatal("копия за концом буфера " + a->second.label);
  // Copies from the start of both buffers.
  std::memcpy(b->second.bytes.data(), a->second.bytes.data(), bytes);
}

void RecordingDevice::copy_target(Handle from, Handle to) {
  if (in_pass_) base::fatal("копия цели внутри прохода");
  if (!targets.count(from) || !targets.count(to)) base::fatal("копия несуществующей цели");
  check_unparked(0, from, "копия");
  check_unparked(0, to, "копия");
  // The GL device stops on targets of different sizes; so does its stand-in.
  auto size = [this](Handle target) {
    const TextureDesc* c = texture_desc(targets.at(target).colour);
    // A target without a colour texture counts as 0 by 0, so two such targets pass the size check.
    return c ? std::pair{c->width, c->height} : std::pair{0u, 0u};
  };
  if (size(from) != size(to)) base::fatal("копия между целями разного размера: " + targets.at(from).label);
  copies.emplace_back(from, to);
  ++counters.copies;
}

std::vector<std::uint8_t> RecordingDevice::read_pixels(Handle, std::uint32_t, std::uint32_t,
                                                       std::uint32_t width, std::uint32_t height) {
  // Four zero bytes per pixel; nothing is rendered to read back.
  return std::vector<std::uint8_t>(std::size_t{width} * height * 4);
}

}  // namespace pel::render
