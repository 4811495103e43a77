#include "render/world_target.hpp"

#include <cmath>

#include "base/number_text.hpp"
#include "base/saturating.hpp"
#include "render/gpu_context.hpp"
#include "render/gpu_profile.hpp"

namespace pel::render {
namespace {

std::uint32_t scaled_side(std::uint32_t side, float scale) {
  double v = std::round(static_cast<double>(static_cast<float>(side) * scale));
  return std::max(base::saturating_cast<std::uint32_t>(v), 1u);
}

bool light_near(float a, float b) { return std::fabs(a - b) <= STILL_LIGHT_TOLERANCE; }

}  // namespace

bool still_layer_matches(const StillLayerKey& drawn, const StillLayerKey& now) {
  // Plain == on floats: a NaN never matches, so a broken camera draws anew.
  if (drawn.view_proj != now.view_proj || drawn.eye != now.eye) return false;
  if (drawn.room_revision != now.room_revision || drawn.carpet != now.carpet || drawn.far_view != now.far_view)
    return false;
  for (std::size_t i = 0; i < now.light.size(); ++i)
    if (!light_near(drawn.light[i], now.light[i])) return false;
  return true;
}

std::array<std::uint32_t, 2> world_target_size(std::uint32_t width, std::uint32_t height, std::uint8_t quality) {
  float s = quality_scale(quality);
  return {scaled_side(width, s), scaled_side(height, s)};
}

WorldTarget::WorldTarget(GpuContext& gpu, std::uint8_t quality) : device_(&gpu.device()) {
  GpuDevice& d = gpu.device();
  sampler = d.create_sampler({Wrap::ClampToEdge, true, false});
  PipelineDesc p;
  p.label = "3D-композиция";
  p.module = "compose";
  p.samplers = {{"u_colour", 0}};
  pipeline = d.create_pipeline(p);
  scale = quality_scale(quality);
  auto [w, h] = world_target_size(gpu.surface_width(), gpu.surface_height(), quality);
  make_targets(gpu, w, h);
}

WorldTarget::~WorldTarget() {
  device_->destroy_target(target);
  device_->destroy_texture(colour);
  device_->destroy_texture(depth);
  device_->destroy_target(still_target);
  device_->destroy_texture(still_colour);
  device_->destroy_texture(still_depth);
}

void WorldTarget::make_targets(GpuContext& gpu, std::uint32_t w, std::uint32_t h) {
  GpuDevice& d = gpu.device();
  for (Handle* t : {&target, &still_target})
    if (*t) d.destroy_target(*t);
  for (Handle* t : {&colour, &depth, &still_colour, &still_depth})
    if (*t) d.destroy_texture(*t);
  colour = d.create_texture({"3D-поле", w, h, 1, TextureFormat::Srgba8});
  depth = d.create_texture({"глубина-3D", w, h, 1, TextureFormat::Depth32F});
  target = d.create_target({"3D-поле", colour, depth});
  still_colour = d.create_texture({"комната", w, h, 1, TextureFormat::Srgba8});
  still_depth = d.create_texture({"глубина-комнаты", w, h, 1, TextureFormat::Depth32F});
  still_target = d.create_target({"комната", still_colour, still_depth});
  still_key_.reset();
  width = w;
  height = h;
  ++rebuilds;
}

bool WorldTarget::resize(GpuContext& gpu, std::uint8_t quality) {
  auto [w, h] = world_target_size(gpu.surface_width(), gpu.surface_height(), quality);
  if (w == width && h == height) return false;
  make_targets(gpu, w, h);
  scale = quality_scale(quality);
  return true;
}

void WorldTarget::compose(GpuContext& gpu, Handle output, Handle source) const {
  GpuDevice& d = gpu.device();
  PassDesc pass;
  pass.label = "3D-в-родное-разрешение";
  pass.target = output;
  pass.viewport = {0, 0, gpu.surface_width(), gpu.surface_height()};
  // At full scale the triangle would sample every texel at its centre, a
  // plain copy; the copy costs a memcpy instead of a pass over every pixel.
  // The output is the surface (our sRGB texture) or the window when it
  // stores sRGB at the surface's size (llvmpipe copies into the window
  // through blit shaders of its own, some 3 MB resident, still well under
  // this pass's time on the rasteriser threads).
  bool full_scale = width == gpu.surface_width() && height == gpu.surface_height();
  bool copy = source == colour && full_scale &&
              ((output == gpu.surface_target && gpu.surface.config.format == TextureFormat::Srgba8) ||
               (output == gpu.frame_output() && output != gpu.surface_target));
  if (copy) {
    d.copy_target(target, output);
    d.begin_pass(pass);
    d.end_pass();
    return;
  }
  pass.clear_colour = std::array<float, 4>{0, 0, 0, 1};
  d.begin_pass(pass);
  d.set_pipeline(pipeline);
  d.bind_texture(0, source, sampler);
  d.draw(0, 3, 1);
  d.end_pass();
}

void WorldTarget::begin_main_pass(GpuContext& gpu, bool from_still) const {
  PassDesc pass;
  pass.label = "main";
  pass.target = target;
  if (from_still) {
    gpu.device().copy_target(still_target, target);
  } else {
    pass.clear_colour = std::array<float, 4>{0, 0, 0, 1};
    pass.clear_depth = 1.0f;
  }
  pass.viewport = {0, 0, width, height};
  gpu.device().begin_pass(pass);
}

bool WorldTarget::begin_still_pass(GpuContext& gpu, const StillLayerKey& key) {
  if (still_key_ && still_layer_matches(*still_key_, key)) return false;
  still_key_ = key;
  ++still_redraws;
  PassDesc pass;
  pass.label = "комната";
  pass.target = still_target;
  pass.clear_colour = std::array<float, 4>{0, 0, 0, 1};
  pass.clear_depth = 1.0f;
  pass.viewport = {0, 0, width, height};
  gpu.device().begin_pass(pass);
  return true;
}

void begin_ui_pass(GpuContext& gpu, Handle output, std::uint32_t play_x, std::uint32_t play_width,
                   bool campaign_clear) {
  PassDesc pass;
  pass.label = "ui";
  pass.target = output;
  if (campaign_clear) pass.clear_colour = CAMPAIGN_CLEAR;
  pass.viewport = {static_cast<std::int32_t>(play_x), 0, std::max(play_width, 1u), gpu.surface_height()};
  gpu.device().begin_pass(pass);
}

std::string WorldTarget::report_json() const {
  std::string s = std::isfinite(scale) ? base::format_f32(scale) : "null";
  return "{\"width\":" + std::to_string(width) + ",\"height\":" + std::to_string(height) + ",\"scale\":" + s + "}";
}

}  // namespace pel::render
