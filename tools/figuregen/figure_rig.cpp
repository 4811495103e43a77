/*
 * Builds posed skeletons and turns them into the renderer's bones, poses and clips. `forward`
 * walks the bones in list order. It places each child's joint with the parent's `Posed::place` and
 * composes the turns, so every parent must come before its children. `export_bones` writes each
 * bone's inverse bind matrix from its rest head and drawn frame. `export_pose` expresses each
 * posed drawn frame relative to its parent's posed drawn frame and converts the rotation with
 * `quat_of`. `bake_clip` samples a caller's pose function at evenly spaced times and appends every
 * exported pose to one flat key list.
 */
#include "figure_rig.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace figuregen {

using posegen::transpose;

// This is a linear search, so the first bone with a duplicate name wins. On a miss it prints the
// name and exits with status 1, so callers never receive -1.
int Rig::index(std::string_view name) const {
  for (std::size_t i = 0; i < bones.size(); ++i)
    if (bones[i].name == name) return static_cast<int>(i);
  std::fprintf(stderr, "figuregen: no bone %.*s\n", static_cast<int>(name.size()), name.data());
  std::exit(1);
}

// The rest point is taken relative to the bone's rest head, turned by the bone's turn, and added
// to its posed joint. At rest, where the turn is the identity and pos equals head, the point comes
// back unchanged.
Vec3 Posed::place(const Rig& rig, int bone, Vec3 rest_point) const {
  return pos[bone] + rot[bone] * (rest_point - rig.bones[bone].head);
}

// `local` needs one entry per bone, indexed like `rig.bones`. Each parent's `rot` and `pos` must
// already be filled when its child is reached, which holds only when parent indices are smaller
// than the child's.
Posed forward(const Rig& rig, Vec3 root, const std::vector<Mat3>& local) {
  Posed p;
  p.rot.resize(rig.bones.size());
  p.pos.resize(rig.bones.size());
  for (std::size_t i = 0; i < rig.bones.size(); ++i) {
    const RigBone& b = rig.bones[i];
    if (b.parent < 0) {
      p.pos[i] = root;
      p.rot[i] = local[i];
    } else {
      // The child's joint is its rest head carried along by the parent's motion.
      p.pos[i] = p.place(rig, b.parent, b.head);
      p.rot[i] = p.rot[b.parent] * local[i];
    }
  }
  return p;
}

Mat3 axes(Vec3 x, Vec3 y, Vec3 z) {
  Mat3 m;
  m.col = {x, y, z};
  return m;
}

// The branch picks the largest of the trace and the three diagonal terms, which keeps `s` well
// away from zero. Example: the identity gives tr = 3, s = 4, w = 1 and x = y = z = 0.
pel::data::Quat quat_of(const Mat3& m) {
  // Element (row, column).
  auto e = [&](int r, int c) {
    const Vec3& v = m.col[c];
    return r == 0 ? v.x : r == 1 ? v.y : v.z;
  };
  double tr = e(0, 0) + e(1, 1) + e(2, 2);
  double x, y, z, w;
  if (tr > 0) {
    double s = std::sqrt(tr + 1.0) * 2;
    w = 0.25 * s;
    x = (e(2, 1) - e(1, 2)) / s;
    y = (e(0, 2) - e(2, 0)) / s;
    z = (e(1, 0) - e(0, 1)) / s;
  } else if (e(0, 0) > e(1, 1) && e(0, 0) > e(2, 2)) {
    double s = std::sqrt(1.0 + e(0, 0) - e(1, 1) - e(2, 2)) * 2;
    w = (e(2, 1) - e(1, 2)) / s;
    x = 0.25 * s;
    y = (e(0, 1) + e(1, 0)) / s;
    z = (e(0, 2) + e(2, 0)) / s;
  } else if (e(1, 1) > e(2, 2)) {
    double s = std::sqrt(1.0 + e(1, 1) - e(0, 0) - e(2, 2)) * 2;
    w = (e(0, 2) - e(2, 0)) / s;
    x = (e(0, 1) + e(1, 0)) / s;
    y = 0.25 * s;
    z = (e(1, 2) + e(2, 1)) / s;
  } else {
    double s = std::sqrt(1.0 + e(2, 2) - e(0, 0) - e(1, 1)) * 2;
    w = (e(1, 0) - e(0, 1)) / s;
    x = (e(0, 2) + e(2, 0)) / s;
    y = (e(1, 2) + e(2, 1)) / s;
    z = 0.25 * s;
  }
  // One sign for every key: w >= 0.
  if (w < 0) {
    x = -x;
    y = -y;
    z = -z;
    w = -w;
  }
  // Renormalising absorbs small drift in matrices that are not exactly orthonormal.
  double n = std::sqrt(x * x + y * y + z * z + w * w);
  return {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n), static_cast<float>(w / n)};
}

std::vector<pel::render::Bone> export_bones(const Rig& rig) {
  std::vector<pel::render::Bone> out;
  for (const RigBone& b : rig.bones) {
    pel::render::Bone e;
    if (b.parent >= 0) e.parent = static_cast<std::uint32_t>(b.parent);
    e.name = b.name;
    // The inverse of T(head) x frame: frame^T, then -frame^T head.
    const Mat3 t = transpose(b.frame);
    const Vec3 back = t * (b.head * -1.0);
    // Column c fills slots 4c..4c+3 and the translation fills slots 12..14, which is a
    // column-major 4x4 layout.
    for (int c = 0; c < 3; ++c) {
      const Vec3& col = t.col[c];
      e.inverse_bind[c * 4 + 0] = static_cast<float>(col.x);
      e.inverse_bind[c * 4 + 1] = static_cast<float>(col.y);
      e.inverse_bind[c * 4 + 2] = static_cast<float>(col.z);
      e.inverse_bind[c * 4 + 3] = 0;
    }
    e.inverse_bind[12] = static_cast<float>(back.x);
    e.inverse_bind[13] = static_cast<float>(back.y);
    e.inverse_bind[14] = static_cast<float>(back.z);
    e.inverse_bind[15] = 1;
    out.push_back(std::move(e));
  }
  return out;
}

pel::render::Pose export_pose(const Rig& rig, const Posed& p) {
  pel::render::Pose out(rig.bones.size());
  for (std::size_t i = 0; i < rig.bones.size(); ++i) {
    const RigBone& b = rig.bones[i];
    // Posed drawn frame: the bone's turn applied to its rest drawn frame.
    const Mat3 global = p.rot[i] * b.frame;
    Mat3 rot = global;
    Vec3 trans = p.pos[i];
    // A child's rotation and offset are re-expressed in the parent's posed drawn frame. A root
    // keeps its model-space values.
    if (b.parent >= 0) {
      const Mat3 parent_t = transpose(p.rot[b.parent] * rig.bones[b.parent].frame);
      rot = parent_t * global;
      trans = parent_t * (p.pos[i] - p.pos[b.parent]);
    }
    pel::render::BoneKey& k = out[i];
    k.rotation = quat_of(rot);
    k.translation = {static_cast<float>(trans.x), static_cast<float>(trans.y), static_cast<float>(trans.z)};
    k.scale = {1, 1, 1};
  }
  return out;
}

pel::render::SkinClip bake_clip(const Rig& rig, std::string name, int frames, float duration, bool looping,
                                 const std::function<Posed(double t)>& pose_at) {
  pel::render::SkinClip clip;
  clip.name = std::move(name);
  clip.frames = static_cast<std::uint32_t>(frames);
  clip.duration = duration;
  clip.looping = looping;
  for (int f = 0; f < frames; ++f) {
    // Both ends are included. Example: frames = 5 and duration = 2 give t = 0, 0.5, 1, 1.5, 2. A
    // single frame samples t = 0, and frames <= 0 bakes no keys.
    double t = frames > 1 ? static_cast<double>(duration) * f / (frames - 1) : 0.0;
    pel::render::Pose pose = export_pose(rig, pose_at(t));
    // Keys are frame-major: frame f's bones start at f × bone count.
    clip.keys.insert(clip.keys.end(), pose.begin(), pose.end());
  }
  return clip;
}

}  // namespace figuregen
