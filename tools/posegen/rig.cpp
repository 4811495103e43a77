/*
 * Holds the vector and rotation math, the rest skeleton and its contact capsules, and forward
 * kinematics for the child figure. forward_kinematics walks BONES in array order and turns a Pose
 * into a Globals record. Each bone's world rotation is its parent's world rotation times its own
 * local one. Each joint is placed by its parent through Globals::place, so the parent must already
 * have been placed earlier in the same pass. Capsule ends are rest points that Globals::place
 * carries into the world. aim_down builds a local rotation that points a bone along a chosen
 * direction.
 */
#include "rig.hpp"

namespace posegen {

// Each column is weighted by the matching coordinate of v, so the identity leaves v unchanged.
Vec3 operator*(const Mat3& m, Vec3 v) { return m.col[0] * v.x + m.col[1] * v.y + m.col[2] * v.z; }

Mat3 operator*(const Mat3& a, const Mat3& b) {
  Mat3 r;
  // Column i of the product is a applied to column i of b, so (a*b)v equals a(bv) and b acts
  // first.
  for (int i = 0; i < 3; ++i) r.col[i] = a * b.col[i];
  return r;
}

// For the rotations built here, the transpose undoes the turn.
Mat3 transpose(const Mat3& m) {
  Mat3 r;
  r.col[0] = {m.col[0].x, m.col[1].x, m.col[2].x};
  r.col[1] = {m.col[0].y, m.col[1].y, m.col[2].y};
  r.col[2] = {m.col[0].z, m.col[1].z, m.col[2].z};
  return r;
}

// Column x keeps its identity default. For a = pi/2, +y goes to +z and +z goes to -y.
Mat3 rot_x(double a) {
  const double c = std::cos(a), s = std::sin(a);
  Mat3 r;
  r.col[1] = {0, c, s};
  r.col[2] = {0, -s, c};
  return r;
}

// A positive angle turns +z toward +x. For a = pi/2, +z goes to +x and +x goes to -z.
Mat3 rot_y(double a) {
  const double c = std::cos(a), s = std::sin(a);
  Mat3 r;
  r.col[0] = {c, 0, -s};
  r.col[2] = {s, 0, c};
  return r;
}

// A positive angle turns +x toward +y, and column z keeps its identity default.
Mat3 rot_z(double a) {
  const double c = std::cos(a), s = std::sin(a);
  Mat3 r;
  r.col[0] = {c, s, 0};
  r.col[1] = {-s, c, 0};
  return r;
}

// The rightmost factor acts first, which gives the x, then y, then z order the header states.
Mat3 euler(Vec3 angles) { return rot_z(angles.z) * (rot_y(angles.y) * rot_x(angles.x)); }

// A child of about 1.3 m at the 1.22 m unit: big head, short limbs.
const std::array<BoneDef, BONE_COUNT> BONES{{
    {"root", -1, {0, 0, 0.485}},
    {"spine05", ROOT, {0, 0, 0.485 + SPINE05_ABOVE_ROOT}},
    {"spine03", SPINE05, {0, 0, 0.59}},
    {"spine01", SPINE03, {0, 0, 0.68}},
    {"neck01", SPINE01, {0, 0, 0.785}},
    {"head", NECK01, {0, -0.005, 0.85}},
    {"eye.L", HEAD, {0.032, -0.095, 0.98}},
    {"eye.R", HEAD, {-0.032, -0.095, 0.98}},
    {"upperarm01.L", SPINE01, {0.105, 0.005, 0.745}},
    {"lowerarm01.L", UPPERARM_L, {0.105, 0.005, 0.745 - UPPER_ARM}},
    {"wrist.L", LOWERARM_L, {0.105, 0.005, 0.745 - UPPER_ARM - FOREARM}},
    {"upperarm01.R", SPINE01, {-0.105, 0.005, 0.745}},
    {"lowerarm01.R", UPPERARM_R, {-0.105, 0.005, 0.745 - UPPER_ARM}},
    {"wrist.R", LOWERARM_R, {-0.105, 0.005, 0.745 - UPPER_ARM - FOREARM}},
    {"upperleg01.L", ROOT, {0.058, 0, 0.485}},
    {"lowerleg01.L", UPPERLEG_L, {0.058, 0, 0.485 - THIGH}},
    {"foot.L", LOWERLEG_L, {0.058, 0, 0.485 - THIGH - SHIN}},
    {"upperleg01.R", ROOT, {-0.058, 0, 0.485}},
    {"lowerleg01.R", UPPERLEG_R, {-0.058, 0, 0.485 - THIGH}},
    {"foot.R", LOWERLEG_R, {-0.058, 0, 0.485 - THIGH - SHIN}},
    {"toy.sling", WRIST_L, {0.105, 0.005, 0.745 - UPPER_ARM - FOREARM - HAND}},
    {"toy.pouch", WRIST_R, {-0.105, 0.005, 0.745 - UPPER_ARM - FOREARM - HAND}},
}};

namespace {

// Kept as a float like CapsuleDef::radius. The double copy below therefore equals the stored
// radius exactly, and the sole touches z = 0.
constexpr float FOOT_RADIUS = 0.04381f;
// Foot capsules lie with their lower side on the floor at rest.
constexpr double SOLE = static_cast<double>(FOOT_RADIUS);

// Lists the head, torso and hips, then for each side the upper arm, forearm, hand, thigh, shin and
// foot, left side first. That is 3 + 6 + 6 = 15 entries, matching CAPSULE_COUNT.
std::array<CapsuleDef, CAPSULE_COUNT> make_capsules() {
  auto joint = [](Bone b) { return BONES[b].head; };
  // End a rides `from` and end b rides `to`, so the capsule stays between the two joints as the
  // limb bends.
  auto limb = [&](Bone from, Bone to, float radius, bool upper) {
    return CapsuleDef{from, joint(from), to, joint(to), radius, upper};
  };
  // Both ends ride the wrist. The capsule reaches HAND straight down from the wrist joint at rest,
  // which is the same point where the toy bones sit.
  auto grip = [&](Bone wrist) {
    const Vec3 w = joint(wrist);
    return CapsuleDef{wrist, w, wrist, {w.x, w.y, w.z - HAND}, 0.02687f, true};
  };
  // The foot lies flat at the sole's height and runs 0.11 units from just behind the ankle (y
  // 0.015) forward to y -0.095, because the figure faces -y.
  auto foot = [&](Bone f) {
    const double x = joint(f).x;
    return CapsuleDef{f, {x, 0.015, SOLE}, f, {x, -0.095, SOLE}, FOOT_RADIUS, false};
  };
  return {{
      {HEAD, {0, -0.015, 0.94}, HEAD, {0, -0.022, 1.0}, 0.08834f, true},
      {SPINE05, {0, 0, 0.55}, SPINE01, {0, 0.003, 0.705}, 0.08062f, true},
      {ROOT, {-0.045, 0.008, 0.47}, ROOT, {0.045, 0.008, 0.47}, 0.08447f, false},
      limb(UPPERARM_L, LOWERARM_L, 0.03688f, true),
      limb(LOWERARM_L, WRIST_L, 0.02993f, true),
      grip(WRIST_L),
      limb(UPPERLEG_L, LOWERLEG_L, 0.04986f, false),
      limb(LOWERLEG_L, FOOT_L, 0.03462f, false),
      foot(FOOT_L),
      limb(UPPERARM_R, LOWERARM_R, 0.03688f, true),
      limb(LOWERARM_R, WRIST_R, 0.02993f, true),
      grip(WRIST_R),
      limb(UPPERLEG_R, LOWERLEG_R, 0.04986f, false),
      limb(LOWERLEG_R, FOOT_R, 0.03462f, false),
      foot(FOOT_R),
  }};
}

}  // namespace

// BONES is defined earlier in this file, so it is initialized before make_capsules reads it.
const std::array<CapsuleDef, CAPSULE_COUNT> CAPSULES = make_capsules();

Vec3 Globals::place(Bone bone, Vec3 rest_point) const {
  // The point's offset from the bone's rest joint is turned by the bone's world rotation and added
  // to its world position. With an identity rotation, this is only a shift.
  return pos[bone] + rot[bone] * (rest_point - BONES[bone].head);
}

Globals forward_kinematics(const Pose& pose) {
  Globals g;
  for (int i = 0; i < BONE_COUNT; ++i) {
    const BoneDef& def = BONES[i];
    if (def.parent < 0) {
      // pose.root is the world position of the root joint itself, not an offset from its rest
      // height of 0.485.
      g.pos[i] = pose.root;
      g.rot[i] = pose.local[i];
    } else {
      // The child's rest joint, carried by its parent, keeps every bone at its rest length
      // whatever the rotations.
      g.pos[i] = g.place(static_cast<Bone>(def.parent), def.head);
      g.rot[i] = g.rot[def.parent] * pose.local[i];
    }
  }
  return g;
}

Mat3 aim_down(Vec3 along, Vec3 front) {
  // The bone's rest direction is -z, so its z axis must point against `along`.
  const Vec3 z = normalize(along) * -1.0;
  // This removes the part of `front` that lies along the bone, leaving the nearest direction that
  // is square to it.
  Vec3 f = front - z * dot(front, z);
  if (length(f) < 1e-9) f = cross(z, Vec3{1, 0, 0});  // front along the bone: any side will do
  const Vec3 y = normalize(f) * -1.0;
  Mat3 r;
  // x = y × z completes a right-handed frame. Example: along (0,0,-1) with front (0,-1,0) gives z
  // (0,0,1), y (0,1,0), x (1,0,0), which is the identity.
  r.col[0] = cross(y, z);
  r.col[1] = y;
  r.col[2] = z;
  return r;
}

}  // namespace posegen
