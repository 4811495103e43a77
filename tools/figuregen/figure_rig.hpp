#pragma once
// A skeleton as the figure generator builds it: bones with their rest
// joints, the end each bone points to (for skin weights) and the frame the
// drawn bone carries, forward kinematics over local turns, and the export of
// bones and poses into the skinned model's terms.
//
// Poses are turns of figure-aligned frames, as the contact-pose tool keeps
// them: at rest every bone's turn is the identity. A bone's drawn frame may
// differ (the head and eyes carry frames in which the look turns apply);
// the export folds it in.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "render/character.hpp"
#include "rig.hpp"  // posegen's

namespace figuregen {

using posegen::Mat3;
using posegen::Vec3;

struct RigBone {
  std::string name;
  int parent = -1;  // an earlier bone, or -1
  Vec3 head;        // the joint at rest
  Vec3 tail;        // where the bone points at rest: skin weights measure to head..tail
  Mat3 frame;       // the drawn bone's axes at rest, in model space
};

struct Rig {
  std::vector<RigBone> bones;
  int index(std::string_view name) const;  // stops the tool when absent
};

// Each bone's turn away from rest and its joint, in model space.
struct Posed {
  std::vector<Mat3> rot;
  std::vector<Vec3> pos;
  Vec3 place(const Rig& rig, int bone, Vec3 rest_point) const;
};

// The root at `root`, every bone turned by `local` relative to its parent.
Posed forward(const Rig& rig, Vec3 root, const std::vector<Mat3>& local);

std::vector<pel::render::Bone> export_bones(const Rig& rig);
pel::render::Pose export_pose(const Rig& rig, const Posed& posed);

pel::data::Quat quat_of(const Mat3& m);
// Columns x, y, z.
Mat3 axes(Vec3 x, Vec3 y, Vec3 z);

// A clip baked into `frames` poses spread evenly over `duration`.
pel::render::SkinClip bake_clip(const Rig& rig, std::string name, int frames, float duration, bool looping,
                                 const std::function<Posed(double t)>& pose_at);

}  // namespace figuregen
