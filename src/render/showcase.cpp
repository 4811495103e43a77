/*
 * Names showcase subjects for logs, fits a turntable camera to a box inside the page's preview,
 * and keeps the GPU objects the showcase draws with. frame_showcase returns a ShowcaseFrame:
 * camera, view-projection and a surface-pixel rectangle that showcase_viewport rounds into a pass
 * viewport. Showcase::prepare copies that camera and writes the mesh renderer's view, then
 * begin_pass opens the pass with the frame's viewport. The constructor and prepare both call
 * follow_surface, so prepare must precede begin_pass each frame for the target to match the
 * current surface.
 */
#include "render/showcase.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "data/maths.hpp"
#include "render/gpu_context.hpp"
#include "render/mesh_renderer.hpp"

namespace pel::render {
namespace {

// The fitted outline gets this much room around it.
constexpr float FIT_MARGIN = 1.08f;
// The smallest radius and half height the framing works with.
constexpr float MIN_RADIUS = 0.4f;
constexpr float MIN_HALF_HEIGHT = 0.01f;
// The eye stands 8 r from the centre, so the box's farthest point is at most 9 r away and a far
// plane at 20 r never clips it.
constexpr float EYE_RADII = 8.0f;
constexpr float FAR_RADII = 20.0f;
constexpr float NEAR_PLANE = 0.01f;

// Clamping before the cast keeps negative or huge pixel values inside the integer range; to_u32
// also floors at 1, so a viewport side is never zero.
std::int32_t to_i32(double v) {
  return static_cast<std::int32_t>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<std::int32_t>::max())));
}
std::uint32_t to_u32(double v) {
  return static_cast<std::uint32_t>(std::clamp(v, 1.0, static_cast<double>(std::numeric_limits<std::uint32_t>::max())));
}

}  // namespace

std::string to_string(const ShowcaseSubject& subject) {
  return std::visit(
      base::Overloaded{
          [](const showcase::Tower& t) { return fmt::format("Tower({})", data::enum_name(t.kind)); },
          [](const showcase::Branch& b) { return fmt::format("Branch({}, {})", data::enum_name(b.kind), b.path); },
          [](const showcase::GuardBranch& g) { return fmt::format("GuardBranch({})", g.path); },
          [](const showcase::Unit& u) { return fmt::format("Unit({})", data::enum_name(u.kind)); },
          [](const showcase::Child& c) { return fmt::format("Child({})", c.slinging); },
          [](const showcase::Gate&) { return std::string("Gate"); },
      },
      subject);
}

// Worked case: half extents (1, 1, 1) give r = √3 ≈ 1.73, so the eye is about 13.9 from the centre
// and the far plane about 34.6.
ShowcaseFrame frame_showcase(const ShowcaseBox& box, const ShowcaseView& view, const PlayRect& play) {
  ShowcaseFrame f;
  const Vec3& c = box.centre;
  const Vec3& e = box.half;
  // fmax drops a NaN length (an empty model's box) for the floor.
  const float r = std::fmax(std::fmax(data::length(e), 0.01f), MIN_RADIUS);
  const float cp = std::cos(view.pitch);
  // Yaw 0 and pitch 0 give dir (0, -1, 0): the eye sits on the -y side. Yaw turns it about z, and
  // pitch lifts it toward +z.
  const Vec3 dir{cp * std::sin(view.yaw), -cp * std::cos(view.yaw), std::sin(view.pitch)};
  const Vec3 eye = data::add(c, data::scaled(dir, EYE_RADII * r));
  const Mat4f look = data::look_at(eye, c, {0, 0, 1});

  // The bottom of the preview carries the turning hint.
  const float s = view.unit;
  // The preview is in play-area pixels, so the play origin is added. The margins are 10 units at
  // each side, 2 at the top and 32 at the bottom. With unit 2 and a 400 x 300 preview, w = 360 and
  // h = 232.
  f.x = static_cast<float>(play.x) + view.preview.x + 10 * s;
  f.y = static_cast<float>(play.y) + view.preview.y + 2 * s;
  f.w = std::max(view.preview.w - 20 * s, 1.0f);
  f.h = std::max(view.preview.h - 34 * s, 1.0f);
  const float aspect = f.w / f.h;

  // The box's outline on the camera's right and up axes.
  const Vec3 right{look[0], look[4], look[8]};
  const Vec3 up{look[1], look[5], look[9]};
  float hw = 0, hh = 0;
  // The eight corner offsets projected onto right and up give the box's half width and half height
  // on screen.
  for (float sx : {-1.0f, 1.0f})
    for (float sy : {-1.0f, 1.0f})
      for (float sz : {-1.0f, 1.0f}) {
        const Vec3 d{sx * e[0], sy * e[1], sz * e[2]};
        hw = std::fmax(hw, std::fabs(data::dot(d, right)));
        hh = std::fmax(hh, std::fabs(data::dot(d, up)));
      }
  // The half height must hold the outline's height and its width at this aspect. For hw 2, hh 1
  // and aspect 1.5, half = max(1, 1.33) = 1.33; zoom 2 then gives 1.33 x 1.08 / 2 ≈ 0.72.
  float half = std::fmax(hh, hw / aspect);
  // Written as a negation so that a NaN half is also replaced by the floor.
  if (!(half > MIN_HALF_HEIGHT)) half = MIN_HALF_HEIGHT;
  half = half * FIT_MARGIN / view.zoom;

  const Mat4f proj = data::ortho(-aspect * half, aspect * half, -half, half, NEAR_PLANE, FAR_RADII * r);
  f.eye = eye;
  f.target = box.centre;
  f.view_proj = data::mat4_mul(proj, look);
  f.half_height = half;
  return f;
}

// The origin is floored and the size ceiled, so x 10.6 with w 100.2 becomes x 10 and w 101. The
// covered span can run a pixel past the frame's right edge.
Viewport showcase_viewport(const ShowcaseFrame& f) {
  return {to_i32(std::floor(static_cast<double>(f.x))), to_i32(std::floor(static_cast<double>(f.y))),
          to_u32(std::ceil(static_cast<double>(f.w))), to_u32(std::ceil(static_cast<double>(f.h)))};
}

Showcase::Showcase(GpuContext& gpu) : device_(&gpu.device()), meshes_(std::make_unique<MeshRenderer>(gpu)) {
  follow_surface(gpu);
}

Showcase::~Showcase() {
  if (target) device_->destroy_target(target);
  if (depth) device_->destroy_texture(depth);
}

// A new depth texture invalidates the target built on the old one. Setting target to 0 forces the
// second branch to rebuild it. While the surface texture is 0 no target exists and prepare returns
// false.
void Showcase::follow_surface(GpuContext& gpu) {
  std::array<std::uint32_t, 2> size{gpu.surface_width(), gpu.surface_height()};
  if (!depth || size != depth_size) {
    if (target) device_->destroy_target(target);
    if (depth) device_->destroy_texture(depth);
    target = 0;
    depth = device_->create_texture({"глубина-витрины", size[0], size[1], 1, TextureFormat::Depth32F});
    depth_size = size;
    ++depth_rebuilds;
  }
  // The surface texture is made anew on every reconfiguration.
  if (gpu.surface_texture != colour_ || !target) {
    if (target) device_->destroy_target(target);
    target = 0;
    colour_ = gpu.surface_texture;
    if (colour_) target = device_->create_target({"настоящая-модель-библиотеки", colour_, depth});
  }
}

bool Showcase::prepare(GpuContext& gpu, const ShowcaseFrame& frame) {
  follow_surface(gpu);
  // Nothing is written when the frame is not going to the surface target, so a false return leaves
  // the mesh buffers untouched.
  if (!target || gpu.frame_output() != gpu.surface_target) return false;
  camera.eye = frame.eye;
  camera.target = frame.target;
  camera.view_proj = frame.view_proj;
  meshes_->reserve_instances(RESERVED_INSTANCES);
  // These writes happen here rather than in begin_pass so that the pass itself carries no buffer
  // writes.
  meshes_->write_view(frame.view_proj, data::normalize(data::sub(frame.eye, frame.target)));
  return true;
}

// Only depth is given a clear value. The viewport limits drawing to the frame's rounded rectangle
// within the shared surface.
void Showcase::begin_pass(GpuContext& gpu, const ShowcaseFrame& frame) {
  PassDesc pass;
  pass.label = "настоящая-модель-библиотеки";
  pass.target = target;
  pass.clear_depth = 1.0f;
  pass.viewport = showcase_viewport(frame);
  gpu.device().begin_pass(pass);
}

}  // namespace pel::render
