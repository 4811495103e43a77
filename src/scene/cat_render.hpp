#pragma once
// The room's cat as drawn: the skinned cat model on its cushion by the sofa,
// animated from the simulated cat of the match view, or without a match by a
// fixed 46.8 s loop of sleeping, waking, watching, washing and settling. Its
// head turns towards the unit it watches.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "render/character.hpp"
#include "render/skin_gpu.hpp"
#include "sim/view.hpp"

namespace pel::scene {

class ViewVolume;

// The cat's walk: how far one step cycle carries it (cat units) and how far
// one turning cycle turns it (radians). The document also names the height
// of the cushion's top, which nothing reads.
struct CatGait {
  double stride = 0;
  double turn_stride = 0;
};
// Reads the gait document; stops with "Геометрия шага Blender" when it does
// not read or lacks either number.
CatGait parse_cat_gait(std::string_view text);

// The length of the loop played without a match, and where its phases start.
inline constexpr float CAT_LOOP_SECONDS = 46.8f;

struct CatRender {
  sim::CatView pose;  // the record of the match view, or made by the loop
  render::SkinModel model;
  std::unique_ptr<render::SkinRenderer> renderer;  // one slot; none headless
  render::Pose current;
  render::Pose from_pose;
  std::vector<render::Mat4> globals;
  std::vector<render::Mat4> palette;
  std::string clip = "sleep";
  CatGait gait;
  std::vector<std::uint32_t> head_bones;  // Bone.002 and below: the head turn
  float blend = 1;
  float look = 0;   // smoothed head yaw
  float pitch = 0;  // smoothed head pitch
  float clock = 0;  // seconds since the cat was loaded (drives the loop)
  float time = 0;   // clip time
  float base_height = 0;  // the cushion, world units above the table top
};

// The built-in cat (a broken model stops the program), asleep.
CatRender load_cat();

// Per frame; `pose` is the cat of the newest match view, null without a
// match. Also builds the palette with the head turned.
void update_cat(CatRender& cat, const sim::CatView* pose, float dt);

// translate(position, base height + jump) x rotate-about-z(yaw) x scale.
render::Mat4 cat_matrix(const CatRender& cat);

// Before the 3D pass: the slot when the cat is on screen. Returns 1 when the
// cat will be drawn.
std::uint32_t prepare_cat(CatRender& cat, const ViewVolume& camera, const std::array<float, 16>& vp,
                          const std::array<float, 3>& eye_direction);

// The state document's cat: clip, time, role, position, head, motion, model
// size, ink, phase and cross-fade (JSON text, keys in that order).
std::string cat_render_json(const CatRender& cat);

}  // namespace pel::scene
