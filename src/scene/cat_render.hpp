#pragma once
// The room's cat as drawn: the skinned cat model on its cushion by the sofa,
// animated from the simulated cat of the match view, or without a match by a
// fixed loop of sleeping, waking, watching, washing and settling.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/character.hpp"
#include "render/skin_gpu.hpp"
#include "sim/view.hpp"

namespace pel::scene {

class ViewVolume;

struct CatRender {
  sim::CatView pose;  // copied from the view, or made by the loop
  render::SkinModel model;
  std::unique_ptr<render::SkinRenderer> renderer;  // one slot; none headless
  render::Pose current;
  render::Pose from_pose;
  std::vector<render::Mat4> globals;
  std::vector<render::Mat4> palette;
  std::string clip = "sleep";
  float blend = 1;
  float look = 0;   // smoothed head yaw
  float pitch = 0;  // smoothed head pitch
  float clock = 0;  // seconds since the cat was loaded (drives the loop)
  float time = 0;   // clip time
  float base_height = 0;  // the cushion, world units above the table top
};

// The built-in cat (a broken model stops the program), asleep.
CatRender load_cat();

// Per frame; `pose` is the cat of the newest match view, null without a match.
void update_cat(CatRender& cat, const sim::CatView* pose, float dt);

// translate(position, base height + jump) x rotate-about-z(yaw) x scale.
render::Mat4 cat_matrix(const CatRender& cat);

// Before the 3D pass: the palette and the slot when the cat is on screen.
// Returns 1 when the cat will be drawn.
std::uint32_t prepare_cat(CatRender& cat, const ViewVolume& camera, const std::array<float, 16>& vp,
                          const std::array<float, 3>& eye_direction);

}  // namespace pel::scene
