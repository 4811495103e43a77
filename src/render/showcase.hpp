#pragma once
// The encyclopedia's 3D showcase: what an entry page shows as a live model,
// the turntable framing of that model inside the page's preview rectangle,
// and the GPU side that draws it after the interface with a mesh renderer
// and a depth texture of its own. What the subject's parts are and how they
// move is the scene's (scene/showcase_draw.hpp).
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <variant>

#include "data/kinds.hpp"
#include "render/camera.hpp"
#include "render/flat_batch.hpp"
#include "render/gpu_device.hpp"

namespace pel::render {

class GpuContext;
class MeshRenderer;

// --- Subject -----------------------------------------------------------------

namespace showcase {
// A tower at the page's level.
struct Tower {
  data::TowerKind kind = data::TowerKind::Cannon;
  friend bool operator==(const Tower&, const Tower&) = default;
};
// A level-3 tower with the add-on of its specialisation path 1..3, the
// add-on's parts by the page's level taken as rank.
struct Branch {
  data::TowerKind kind = data::TowerKind::Cannon;
  std::uint8_t path = 1;
  friend bool operator==(const Branch&, const Branch&) = default;
};
// The Barracks guard of a path 1..3.
struct GuardBranch {
  std::uint8_t path = 1;
  friend bool operator==(const GuardBranch&, const GuardBranch&) = default;
};
struct Unit {
  data::UnitKind kind = data::UnitKind::Car;
  friend bool operator==(const Unit&, const Unit&) = default;
};
// The child at the table end with its chair, with or without the slingshot.
struct Child {
  bool slinging = false;
  friend bool operator==(const Child&, const Child&) = default;
};
// Side 0's gate.
struct Gate {
  friend bool operator==(const Gate&, const Gate&) = default;
};
}  // namespace showcase

using ShowcaseSubject = std::variant<showcase::Tower, showcase::Branch, showcase::GuardBranch, showcase::Unit,
                                     showcase::Child, showcase::Gate>;

// Tower(Cannon), Branch(Glue, 3), GuardBranch(2), Unit(Helicopter),
// Child(true), Gate.
std::string to_string(const ShowcaseSubject& subject);

// --- Framing -------------------------------------------------------------------

// An axis-aligned box to frame: centre and half extents.
struct ShowcaseBox {
  Vec3 centre{};
  Vec3 half{};
};

// What the encyclopedia's view gives the showcase for one frame.
struct ShowcaseView {
  std::uint8_t level = 1;
  float yaw = 0.5f;
  float pitch = 0.28f;
  float zoom = 1.0f;
  float sample_time = 0.0f;
  PixelRect preview;  // play-area pixels
  float unit = 1.0f;  // the page's layout unit
};

// The play area inside the surface, in surface pixels.
struct PlayRect {
  std::int32_t x = 0, y = 0;
  std::uint32_t width = 1, height = 1;
};

struct ShowcaseFrame {
  Vec3 eye{};
  Vec3 target{};
  Mat4f view_proj{};
  float half_height = 0;
  // Surface pixels, rows from the top.
  float x = 0, y = 0, w = 1, h = 1;
};

// The turntable camera on the box: the eye 8 r from the centre at the view's
// yaw and pitch, an orthographic projection fitted to the box's outline in
// the preview (less its margins and the hint line below), zoomed.
ShowcaseFrame frame_showcase(const ShowcaseBox& box, const ShowcaseView& view, const PlayRect& play);

// The pass viewport of a frame: whole pixels covering it, within u32.
Viewport showcase_viewport(const ShowcaseFrame& frame);

// --- GPU side ------------------------------------------------------------------

// Made on the first frame that shows a subject, kept for the run.
class Showcase {
 public:
  static constexpr std::uint32_t RESERVED_INSTANCES = 1024;

  explicit Showcase(GpuContext& gpu);
  ~Showcase();
  Showcase(const Showcase&) = delete;
  Showcase& operator=(const Showcase&) = delete;

  // Follows the surface, takes the frame's camera, reserves the instances
  // and writes the view. False (and nothing to draw) while the frame goes
  // into the window rather than the surface.
  bool prepare(GpuContext& gpu, const ShowcaseFrame& frame);
  // Begins the pass "настоящая-модель-библиотеки" on the surface: its colour
  // kept, the showcase's depth cleared. Buffers are written before it, so
  // the pass only draws.
  void begin_pass(GpuContext& gpu, const ShowcaseFrame& frame);

  MeshRenderer& meshes() { return *meshes_; }
  // The camera record the skinned figures read: eye, target and view-projection.
  Camera camera;
  Handle depth = 0;   // "глубина-витрины"
  Handle target = 0;  // the surface's colour with the depth above
  std::array<std::uint32_t, 2> depth_size{};
  std::uint64_t depth_rebuilds = 0;

 private:
  void follow_surface(GpuContext& gpu);
  GpuDevice* device_ = nullptr;
  Handle colour_ = 0;  // the surface texture the target was made with
  std::unique_ptr<MeshRenderer> meshes_;
};

}  // namespace pel::render
