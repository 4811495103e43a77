#pragma once
// The child's skeleton: bones with their rest positions, the fifteen contact
// capsules fixed to them, and forward kinematics. The figure faces -y, z up,
// x across (the child's left at +x), in figure units (one unit is the child's
// scale length); the soles rest on z = 0. Facing -y puts the table ahead of
// the side whose figure is not turned, as the slingshot and the look rules
// expect. Bind frames are aligned with the figure axes, so a bone's local
// rotation is its turn away from standing.
#include <array>
#include <cmath>
#include <string_view>

namespace posegen {

struct Vec3 {
  double x = 0, y = 0, z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
inline double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline double length(Vec3 a) { return std::sqrt(dot(a, a)); }
inline Vec3 normalize(Vec3 a) { return a * (1.0 / length(a)); }

// Rotation matrix, columns are the images of the x, y and z axes.
struct Mat3 {
  std::array<Vec3, 3> col{Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}};
};

Vec3 operator*(const Mat3& m, Vec3 v);
Mat3 operator*(const Mat3& a, const Mat3& b);
Mat3 transpose(const Mat3& m);
Mat3 rot_x(double a);
Mat3 rot_y(double a);
Mat3 rot_z(double a);
// Turn about x first, then y, then z: bend forward/back, sideways, twist.
Mat3 euler(Vec3 angles);

enum Bone : int {
  ROOT,
  SPINE05,
  SPINE03,
  SPINE01,
  NECK01,
  HEAD,
  EYE_L,
  EYE_R,
  UPPERARM_L,
  LOWERARM_L,
  WRIST_L,
  UPPERARM_R,
  LOWERARM_R,
  WRIST_R,
  UPPERLEG_L,
  LOWERLEG_L,
  FOOT_L,
  UPPERLEG_R,
  LOWERLEG_R,
  FOOT_R,
  // The slingshot in the left fist and its pouch in the right: the toy the
  // figure holds while it shoots. No capsule hangs on them.
  TOY_SLING,
  TOY_POUCH,
  BONE_COUNT
};

struct BoneDef {
  std::string_view name;
  int parent;  // -1 for the root; parents precede their children
  Vec3 head;   // rest position of the joint
};

extern const std::array<BoneDef, BONE_COUNT> BONES;

// Segment lengths of the limbs, joint to joint at rest.
constexpr double UPPER_ARM = 0.15;
constexpr double FOREARM = 0.13;
constexpr double HAND = 0.07;  // wrist to the grip point between the fingers
constexpr double THIGH = 0.22;
constexpr double SHIN = 0.215;
// spine05 sits this far above the root: it is the torso's turning point.
constexpr double SPINE05_ABOVE_ROOT = 0.02;

constexpr int CAPSULE_COUNT = 15;

struct CapsuleDef {
  Bone bone_a;
  Vec3 a;  // rest position of end a, carried by bone_a
  Bone bone_b;
  Vec3 b;
  float radius;
  bool upper;
};

extern const std::array<CapsuleDef, CAPSULE_COUNT> CAPSULES;

// A pose: the root's position and every bone's local rotation.
struct Pose {
  Vec3 root;
  std::array<Mat3, BONE_COUNT> local{};
};

// World placement of every bone.
struct Globals {
  std::array<Mat3, BONE_COUNT> rot{};
  std::array<Vec3, BONE_COUNT> pos{};

  // A point given at rest, carried by `bone`.
  Vec3 place(Bone bone, Vec3 rest_point) const;
};

Globals forward_kinematics(const Pose& pose);

// The rotation that points a bone's rest direction (down, -z) along `along`
// with its front (-y) turned as close as it gets to `front`.
Mat3 aim_down(Vec3 along, Vec3 front);

}  // namespace posegen
