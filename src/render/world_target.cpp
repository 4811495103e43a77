#include "render/world_target.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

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

namespace {

// Row r (x, y, z of the point) of a column-major matrix, and its translation.
std::array<double, 3> row3(const std::array<float, 16>& m, int r) {
  return {static_cast<double>(m[r]), static_cast<double>(m[4 + r]), static_cast<double>(m[8 + r])};
}

// The factor k with a == k * b, within float rounding; none when the rows
// are not parallel or b is zero.
std::optional<double> row_factor(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  double bb = b[0] * b[0] + b[1] * b[1] + b[2] * b[2];
  if (!(bb > 0)) return std::nullopt;
  double k = (a[0] * b[0] + a[1] * b[1] + a[2] * b[2]) / bb;
  double off = 0;
  for (int i = 0; i < 3; ++i) off = std::max(off, std::fabs(a[i] - k * b[i]));
  if (!(off <= 1e-5 * std::sqrt(bb) * std::max(std::fabs(k), 1.0))) return std::nullopt;
  return k;
}

}  // namespace

float view_step_pixels(const std::array<float, 16>& from, const std::array<float, 16>& to, std::uint32_t width,
                       std::uint32_t height) {
  constexpr float FAR = std::numeric_limits<float>::infinity();
  for (const auto* m : {&from, &to})
    if ((*m)[3] != 0 || (*m)[7] != 0 || (*m)[11] != 0 || (*m)[15] != 1) return FAR;
  std::optional<double> sx = row_factor(row3(to, 0), row3(from, 0));
  std::optional<double> sy = row_factor(row3(to, 1), row3(from, 1));
  std::optional<double> sz = row_factor(row3(to, 2), row3(from, 2));
  if (!sx || !sy || !sz || !(std::fabs(*sz - 1) <= 1e-5)) return FAR;
  // A point at clip x goes to sx * x + ox: furthest at an edge of the screen.
  double ox = static_cast<double>(to[12]) - *sx * from[12], oy = static_cast<double>(to[13]) - *sy * from[13];
  double dx = std::max(std::fabs(*sx - 1 + ox), std::fabs(1 - *sx + ox)) * width / 2;
  double dy = std::max(std::fabs(*sy - 1 + oy), std::fabs(1 - *sy + oy)) * height / 2;
  double d = std::max(dx, dy);
  return std::isfinite(d) ? static_cast<float>(d) : FAR;
}

std::optional<StillShift> still_shift(const StillLayerKey& drawn, const StillLayerKey& now) {
  StillLayerKey same = now;
  same.view_proj = drawn.view_proj;
  if (!still_layer_matches(drawn, same)) return std::nullopt;
  const auto& a = drawn.view_proj;
  const auto& b = now.view_proj;
  // Orthographic both: w is 1 everywhere.
  for (const auto* m : {&a, &b})
    if ((*m)[3] != 0 || (*m)[7] != 0 || (*m)[11] != 0 || (*m)[15] != 1) return std::nullopt;
  std::optional<double> sx = row_factor(row3(b, 0), row3(a, 0));
  std::optional<double> sy = row_factor(row3(b, 1), row3(a, 1));
  std::optional<double> sz = row_factor(row3(b, 2), row3(a, 2));
  if (!sx || !sy || !sz || !(std::fabs(*sz - 1) <= 1e-5)) return std::nullopt;
  StillShift s;
  s.scale = {static_cast<float>(*sx), static_cast<float>(*sy)};
  s.offset = {static_cast<float>(b[12] - *sx * a[12]), static_cast<float>(b[13] - *sy * a[13])};
  s.depth = static_cast<float>(static_cast<double>(b[14]) - static_cast<double>(a[14]));
  for (int i = 0; i < 2; ++i) {
    double k = s.scale[i], o = s.offset[i];
    if (!(k >= 1 - 1e-6 && k <= MAX_STILL_ENLARGEMENT)) return std::nullopt;
    // The screen's edges, -1 and 1, read inside the old picture.
    if (!((-1 - o) / k >= -1 - 1e-4 && (1 - o) / k <= 1 + 1e-4)) return std::nullopt;
  }
  if (!std::isfinite(s.depth)) return std::nullopt;
  return s;
}

namespace {

// How a picture drawn for `drawn` may stand in for `now` for a few frames:
// as it is, or moved with the camera; the light, the carpet and the room's
// far or near parts (a zoom crosses from one to the other) may have changed
// meanwhile. None for a key with a NaN (it would never be caught up).
std::optional<StillShift> stand_in(const StillLayerKey& drawn, const StillLayerKey& now) {
  if (!still_layer_matches(now, now)) return std::nullopt;
  StillLayerKey same = now;
  same.light = drawn.light;
  same.carpet = drawn.carpet;
  same.far_view = drawn.far_view;
  if (drawn.view_proj == now.view_proj) return still_layer_matches(drawn, same) ? std::optional(StillShift{}) : std::nullopt;
  return still_shift(drawn, same);
}

}  // namespace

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
  PipelineDesc moved;
  moved.label = "комната-со-сдвигом";
  moved.module = "still_shift";
  moved.uniform_blocks = {{"StillShift", 0}};
  moved.samplers = {{"u_colour", 0}, {"u_depth", 1}};
  // Depth is written only where the test runs; the target starts at 1.
  moved.depth_test = DepthTest::Less;
  moved.depth_write = true;
  shift_pipeline = d.create_pipeline(moved);
  shift_buffer = d.create_buffer("сдвиг-комнаты", 32, BufferUsage::Uniform);
  depth_sampler = d.create_sampler({Wrap::ClampToEdge, false, false});
  scale = quality_scale(quality);
  auto [w, h] = world_target_size(gpu.surface_width(), gpu.surface_height(), quality);
  make_targets(gpu, w, h);
}

WorldTarget::~WorldTarget() {
  device_->destroy_buffer(shift_buffer);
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
  next_key_.reset();
  mixed_ = false;
  still_key_.reset();
  shift_.reset();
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

void WorldTarget::begin_moved_pass(GpuDevice& d, const StillShift& shift, const char* label,
                                   std::optional<Viewport> scissor) const {
  PassDesc pass;
  pass.label = label;
  pass.target = target;
  pass.clear_colour = std::array<float, 4>{0, 0, 0, 1};
  pass.clear_depth = 1.0f;
  pass.viewport = {0, 0, width, height};
  pass.scissor = scissor;
  pass.clear_scissored = scissor.has_value();
  std::array<float, 8> block{shift.scale[0], shift.scale[1], shift.offset[0], shift.offset[1], shift.depth, 0, 0, 0};
  d.write_buffer(shift_buffer, 0, as_bytes_of(block));
  d.begin_pass(pass);
  d.set_pipeline(shift_pipeline);
  d.bind_uniform(0, shift_buffer);
  d.bind_texture(0, still_colour, sampler);
  d.bind_texture(1, still_depth, depth_sampler);
  d.draw(0, 3, 1);
}

void WorldTarget::begin_main_pass(GpuContext& gpu, bool from_still) const {
  GpuDevice& d = gpu.device();
  if (from_still && shift_) {
    begin_moved_pass(d, *shift_, "main");
    return;
  }
  PassDesc pass;
  pass.label = "main";
  pass.target = target;
  if (from_still) {
    d.copy_target(still_target, target);
  } else {
    pass.clear_colour = std::array<float, 4>{0, 0, 0, 1};
    pass.clear_depth = 1.0f;
  }
  pass.viewport = {0, 0, width, height};
  d.begin_pass(pass);
}

void WorldTarget::warm_shift(GpuDevice& d) {
  // One pixel of the 3D target, which the main pass of this frame covers,
  // cleared as a band is: the driver clears part of a target with a draw of
  // its own, its program made at the first.
  begin_moved_pass(d, StillShift{}, "комната-со-сдвигом-прогрев", Viewport{0, 0, 1, 1});
  d.end_pass();
  ++still_passes;
  shift_warmed_ = true;
}

bool WorldTarget::begin_still_pass(GpuContext& gpu, const StillLayerKey& key) {
  bool moving = last_view_proj_ && *last_view_proj_ != key.view_proj;
  // The end of a zoom's easing moves the view by hairs for many frames: the
  // bands start once a frame moves it less than STILL_SETTLED_PIXELS, and go
  // on while it stays within STILL_DRIFT_PIXELS of the first band's view.
  bool settled = !moving || view_step_pixels(*last_view_proj_, key.view_proj, width, height) < STILL_SETTLED_PIXELS;
  last_view_proj_ = key.view_proj;
  shift_.reset();
  if (still_key_ && !shift_warmed_) warm_shift(gpu.device());
  if (still_key_ && !mixed_ && still_layer_matches(*still_key_, key)) {
    next_key_.reset();
    return false;
  }
  GpuDevice& d = gpu.device();
  PassDesc pass;
  pass.clear_colour = std::array<float, 4>{0, 0, 0, 1};
  pass.clear_depth = 1.0f;
  pass.viewport = {0, 0, width, height};
  std::optional<StillShift> held = still_key_ ? stand_in(*still_key_, key) : std::nullopt;
  if (!held) {
    next_key_.reset();
    mixed_ = false;
    still_key_ = key;
    ++still_redraws;
    ++still_passes;
    pass.label = "комната";
    pass.target = still_target;
    d.begin_pass(pass);
    return true;
  }
  if (key.view_proj != still_key_->view_proj) {
    shift_ = held;
    ++still_moves;
  }
  // The same picture but for a view a hair from the one its bands began with.
  bool drifted = false;
  if (next_key_ && next_key_->view_proj != key.view_proj) {
    StillLayerKey same = key;
    same.view_proj = next_key_->view_proj;
    drifted = still_layer_matches(*next_key_, same) &&
              view_step_pixels(next_first_view_, key.view_proj, width, height) < STILL_DRIFT_PIXELS;
  }
  if (!settled && !drifted) {
    // Drawn again once the camera (nearly) rests.
    next_key_.reset();
    return false;
  }
  if (drifted) {
    // Later bands with the view of their frame: a picture whose rows differ by a
    // pixel at most.
    next_key_->view_proj = key.view_proj;
  } else if (!next_key_ || !still_layer_matches(*next_key_, key)) {
    next_key_ = key;
    next_first_view_ = key.view_proj;
    next_row_ = 0;
    // A stand-in enlarged past STILL_BLURRED_ENLARGEMENT (the end of a zoom
    // in) is caught up with in fewer, taller bands; close up the room costs
    // little a row.
    catch_up_ = std::max(held->scale[0], held->scale[1]) > STILL_BLURRED_ENLARGEMENT;
    if (shift_) {
      // The moved picture set down for this view, as this frame would show
      // it: the bands replace its rows in place.
      begin_moved_pass(d, *shift_, "комната-на-место");
      d.end_pass();
      ++still_passes;
      d.copy_target(target, still_target);
      still_key_->view_proj = key.view_proj;
      shift_.reset();
    }
  }
  // Bands count from the bottom row up, as the rasteriser's tiles do.
  std::uint32_t low = next_row_;
  std::uint32_t high = std::min(height, low + (catch_up_ ? STILL_CATCH_UP_ROWS : STILL_BAND_ROWS));
  pass.label = "комната-полосой";
  pass.target = still_target;
  pass.scissor = Viewport{0, static_cast<std::int32_t>(height - high), width, high - low};
  pass.clear_scissored = true;
  next_row_ = high;
  mixed_ = true;
  ++still_bands;
  ++still_passes;
  if (high == height) {
    // The last band: the picture is the new one from this frame on.
    mixed_ = false;
    still_key_ = next_key_;
    // Bands drawn for views a hair apart make a picture right to a pixel:
    // it stands for the first band's view, so that a camera at rest has the
    // picture drawn again for its own.
    still_key_->view_proj = next_first_view_;
    next_key_.reset();
    shift_.reset();
    if (still_key_->view_proj != key.view_proj) shift_ = stand_in(*still_key_, key);
    ++still_redraws;
  }
  d.begin_pass(pass);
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
