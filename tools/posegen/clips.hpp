#pragma once
// The child's clips as keyed joint targets, smoothly interpolated, and the
// pose they give at any time.
#include <string_view>
#include <vector>

#include "rig.hpp"

namespace posegen {

// Every channel is three numbers; each number is interpolated on its own.
enum Channel : int {
  ROOT_POS,  // the root's position
  PELVIS,    // the root's turn (angles as for `euler`)
  TORSO,     // the spine's bend, shared evenly by its three bones
  NECK,      // the head's turn, shared evenly by neck and head
  HAND_L,    // grip point, offset from the shoulder along the figure axes
  HAND_R,
  ELBOW_L,  // the direction the elbow points
  ELBOW_R,
  ANKLE_L,  // ankle position; the foot stays flat
  ANKLE_R,
  CHANNEL_COUNT
};

struct Key {
  double time = 0;
  std::array<Vec3, CHANNEL_COUNT> ch{};
};

struct Clip {
  std::string_view name;
  int frames;  // the contact poses bake the times frame_time(0 .. frames - 1)
  std::vector<Key> keys;
  // The skinned figure spreads its frames evenly over the duration.
  float duration = 0;
  bool looping = false;
};

// Frames are 1/30 s apart; their times are single-precision values.
double frame_time(int k);

// The three clips the contact poses carry, in document order.
std::vector<Clip> contact_clips();
// Every clip of the drawn child, in the model's order: the contact clips
// and the reactions and fidgets of the figure at the table.
std::vector<Clip> child_clips();

// Sitting on the chair at the table, hands on the table top, feet on the
// floor: every seated clip starts and ends here.
Key rest_key();
// A key moved to `time`.
Key at(double time, Key k);
// The key with its root moved so that spine05 lands on `pivot`.
Key pin_pivot(Key k, Vec3 pivot);
// The seated breathing loop; its first key is the rest.
std::vector<Key> idle_keys();

// The rest pose sits on the chair with the torso's turning point here.
constexpr Vec3 REST_PIVOT{0, -0.0046, 0.341};
// The sling leaves the right hand at this point, with the torso's turning
// point here, 3.2 s into the sling clip (frame 96); the slingshot's shot
// starts from the same two points.
constexpr int SLING_RELEASE_FRAME = 96;
constexpr Vec3 SLING_RELEASE{-0.06744089722633362, -0.1446380615234375, 0.8545587062835693};
constexpr Vec3 SLING_TORSO_PIVOT{0.0011836718767881393, -0.015456167049705982, 0.48202553391456604};

// Monotone cubic through the keys of one channel: no overshoot, flat at
// the ends and at every turning key.
Vec3 channel_at(const std::vector<Key>& keys, Channel c, double t);

// Channels to joint rotations: the spine and head by angle, arms and legs
// by two-bone reach towards their targets.
Pose pose_of(const std::array<Vec3, CHANNEL_COUNT>& ch);
Pose pose_at(const Clip& clip, double t);

}  // namespace posegen
