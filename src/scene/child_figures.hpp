#pragma once
// The two children at the table ends: the skinned child model, each child's
// animation record, the clip each plays as the match goes, their drawing
// through the skin pipeline, and the encyclopedia's child.
//
// Figure 0 belongs to side 0 and sits at the negative-y end of the table
// facing +y; figure 1 at the other end facing -y. Placement, scale and the
// chairs come from the room layout.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/character.hpp"
#include "render/skin_gpu.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::render {
class GpuContext;
}

namespace pel::scene {

class ViewVolume;

// One animated figure.
struct Character {
  render::Pose pose;       // current local pose
  render::Pose from_pose;  // the pose at the last clip change, faded out
  std::vector<render::Mat4> globals;
  std::vector<render::Mat4> palette;
  std::string clip;
  std::uint64_t seed = 0;  // the figure's own random sequence
  std::uint64_t view_tick = 0;
  std::array<float, 2> look{};  // smoothed head yaw and pitch
  float time = 0;               // seconds into the clip
  float blend = 1;              // cross-fade from from_pose to pose, 0..1
  float idle_timer = 0;         // seconds to the next idle variation
  float chair = 0;              // how far the chair is pushed back
  float chair_from = 0;
  std::int32_t gate_hits_seen = 0;
  std::int32_t assaults_seen = 0;
  float hold = 0;  // seconds during which idle reactions wait
  float facing = 0;
  float torso_yaw = 0;
  std::array<std::uint8_t, 2> lives_seen{30, 30};
  bool angry_pending = false;
  bool rally_pending = false;
  bool threat_seen = false;
  bool relief_pending = false;
};

// A new figure for side `index`: the idle clip at 2.17 x index seconds.
Character idle_actor(const render::SkinModel& model, int index);

inline constexpr std::array<float, 3> SHIRT_SIDE_0{0.035f, 0.23f, 0.54f};
inline constexpr std::array<float, 3> SHIRT_SIDE_1{0.8f, 0.13f, 0.025f};

struct ChildFigures {
  render::SkinModel model;
  // The bones the look turns (SIZE_MAX / empty when the model has none).
  std::size_t head = SIZE_MAX;
  std::vector<std::size_t> eyes;
  std::array<Character, 2> figures;
  Character showcase;
  // Slots 0 and 1 for the figures, 2 for the encyclopedia's child; none
  // until the renderer is attached (headless runs never draw).
  std::unique_ptr<render::SkinRenderer> renderer;
};

// The built-in child model (a broken one stops the program) and both figures.
ChildFigures load_child_figures();

// Where figure `index` stands: translate x rotate-about-z(facing) x scale.
render::Mat4 figure_matrix(int index, float facing);

// Per frame, figure 0 then figure 1; `view` is the newest match view, or
// null without a match.
void update_actor_poses(ChildFigures& figures, const sim::SimView* view, float dt);

// Before the 3D pass: each figure on screen gets its palette, the slingshot
// twist and its slot written. Returns the figures to be drawn.
std::uint32_t prepare_skinned_actors(ChildFigures& figures, const ViewVolume& camera,
                                     const std::array<float, 16>& vp, const std::array<float, 3>& eye_direction);

// The encyclopedia's child in slot 2 at time t: the sling (slinging) or an
// angry turn, then 1.4 s of idle, again and again; drawn at the identity
// model matrix in its side-0 shirt. Before the showcase's pass; false when
// nothing is to be drawn.
bool prepare_showcase_child(ChildFigures& figures, const std::array<float, 16>& vp,
                            const std::array<float, 3>& eye_direction, float t, bool slinging);

// The state document's figures: bones, triangles per child and each
// figure's side, clip, time, look, yaw and torso yaw (JSON text).
std::string skin_render_report_json(const ChildFigures& figures);

}  // namespace pel::scene
