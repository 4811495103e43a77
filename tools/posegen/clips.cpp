#include "clips.hpp"

#include <algorithm>

namespace posegen {

double frame_time(int k) { return static_cast<double>(static_cast<float>(k) / 30.0f); }

namespace {

double component(Vec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

// Fritsch-Butland slope at an inner key: the weighted harmonic mean of the
// neighbouring secants, 0 where they differ in sign.
double inner_slope(double h0, double d0, double h1, double d1) {
  if (d0 * d1 <= 0) return 0;
  return 3 * (h0 + h1) / ((2 * h1 + h0) / d0 + (h1 + 2 * h0) / d1);
}

double scalar_at(const std::vector<Key>& keys, Channel c, int i, double t) {
  const std::size_t n = keys.size();
  auto v = [&](std::size_t k) { return component(keys[k].ch[c], i); };
  if (t <= keys.front().time) return v(0);
  if (t >= keys.back().time) return v(n - 1);
  const auto next = std::upper_bound(keys.begin(), keys.end(), t,
                                     [](double x, const Key& k) { return x < k.time; });
  const std::size_t k1 = static_cast<std::size_t>(next - keys.begin());
  const std::size_t k0 = k1 - 1;
  auto secant = [&](std::size_t k) { return (v(k + 1) - v(k)) / (keys[k + 1].time - keys[k].time); };
  auto slope = [&](std::size_t k) {
    if (k == 0 || k == n - 1) return 0.0;
    return inner_slope(keys[k].time - keys[k - 1].time, secant(k - 1), keys[k + 1].time - keys[k].time,
                       secant(k));
  };
  const double h = keys[k1].time - keys[k0].time;
  const double s = (t - keys[k0].time) / h;
  const double s2 = s * s, s3 = s2 * s;
  return (2 * s3 - 3 * s2 + 1) * v(k0) + (s3 - 2 * s2 + s) * h * slope(k0) + (-2 * s3 + 3 * s2) * v(k1) +
         (s3 - s2) * h * slope(k1);
}

struct Reach {
  Vec3 joint;  // elbow or knee
  Vec3 end;    // the target, or as near as the limb gets
};

Reach two_bone(Vec3 start, Vec3 target, double l1, double l2, Vec3 pole) {
  const Vec3 to = target - start;
  const double d0 = length(to);
  const Vec3 n = d0 > 1e-12 ? to * (1.0 / d0) : Vec3{0, 0, -1};
  const double d = std::clamp(d0, std::fabs(l1 - l2) + 1e-6, l1 + l2 - 1e-6);
  const double a = (l1 * l1 - l2 * l2 + d * d) / (2 * d);
  const double h = std::sqrt(std::max(l1 * l1 - a * a, 0.0));
  Vec3 side = pole - n * dot(pole, n);
  side = length(side) > 1e-12 ? normalize(side) : normalize(cross(n, Vec3{1, 0, 0}));
  return {start + n * a + side * h, start + n * d};
}

void reach_arm(Pose& pose, const Globals& g, Bone upper, Vec3 offset, Vec3 elbow) {
  const Bone lower = static_cast<Bone>(upper + 1);
  const Vec3 shoulder = g.pos[upper];
  const Reach r = two_bone(shoulder, shoulder + offset, UPPER_ARM, FOREARM + HAND, elbow);
  // The inner side of the arm faces away from the elbow.
  const Vec3 front = elbow * -1.0;
  const Mat3 upper_rot = aim_down(r.joint - shoulder, front);
  const Mat3 lower_rot = aim_down(r.end - r.joint, front);
  pose.local[upper] = transpose(g.rot[BONES[upper].parent]) * upper_rot;
  pose.local[lower] = transpose(upper_rot) * lower_rot;
  pose.local[lower + 1] = Mat3{};  // the wrist stays straight
}

void reach_leg(Pose& pose, const Globals& g, Bone upper, Vec3 ankle, double yaw) {
  const Bone lower = static_cast<Bone>(upper + 1);
  const Bone foot = static_cast<Bone>(upper + 2);
  const Vec3 hip = g.pos[upper];
  const Vec3 forward = rot_z(yaw) * Vec3{0, -1, 0};
  const Reach r = two_bone(hip, ankle, THIGH, SHIN, forward);
  const Mat3 upper_rot = aim_down(r.joint - hip, forward);
  const Mat3 lower_rot = aim_down(r.end - r.joint, forward);
  pose.local[upper] = transpose(g.rot[ROOT]) * upper_rot;
  pose.local[lower] = transpose(upper_rot) * lower_rot;
  pose.local[foot] = transpose(lower_rot) * rot_z(yaw);
}

}  // namespace

Vec3 channel_at(const std::vector<Key>& keys, Channel c, double t) {
  return {scalar_at(keys, c, 0, t), scalar_at(keys, c, 1, t), scalar_at(keys, c, 2, t)};
}

Pose pose_of(const std::array<Vec3, CHANNEL_COUNT>& ch) {
  Pose pose;
  pose.root = ch[ROOT_POS];
  pose.local[ROOT] = euler(ch[PELVIS]);
  for (Bone b : {SPINE05, SPINE03, SPINE01}) pose.local[b] = euler(ch[TORSO] * (1.0 / 3.0));
  for (Bone b : {NECK01, HEAD}) pose.local[b] = euler(ch[NECK] * 0.5);
  // Shoulders and hips hang on the spine and root alone.
  const Globals g = forward_kinematics(pose);
  reach_arm(pose, g, UPPERARM_L, ch[HAND_L], ch[ELBOW_L]);
  reach_arm(pose, g, UPPERARM_R, ch[HAND_R], ch[ELBOW_R]);
  reach_leg(pose, g, UPPERLEG_L, ch[ANKLE_L], ch[PELVIS].z);
  reach_leg(pose, g, UPPERLEG_R, ch[ANKLE_R], ch[PELVIS].z);
  return pose;
}

Pose pose_at(const Clip& clip, double t) {
  std::array<Vec3, CHANNEL_COUNT> ch;
  for (int c = 0; c < CHANNEL_COUNT; ++c) ch[c] = channel_at(clip.keys, static_cast<Channel>(c), t);
  return pose_of(ch);
}

Key pin_pivot(Key k, Vec3 pivot) {
  k.ch[ROOT_POS] = pivot - euler(k.ch[PELVIS]) * Vec3{0, 0, SPINE05_ABOVE_ROOT};
  return k;
}

namespace {

// Aims the right hand's grip at a point of the figure.
Key pin_right_hand(Key k, Vec3 grip) {
  const Globals g = forward_kinematics(pose_of(k.ch));
  k.ch[HAND_R] = grip - g.pos[UPPERARM_R];
  return k;
}

}  // namespace

Key at(double time, Key k) {
  k.time = time;
  return k;
}

Key rest_key() {
  Key k;
  k.ch[PELVIS] = {0.01, 0, 0};
  k.ch[TORSO] = {0.03, 0, 0};
  k.ch[NECK] = {0.06, 0, 0};
  k.ch[HAND_L] = {-0.02, -0.2, -0.02};
  k.ch[HAND_R] = {0.02, -0.2, -0.02};
  k.ch[ELBOW_L] = {1, 0.4, -0.6};
  k.ch[ELBOW_R] = {-1, 0.4, -0.6};
  k.ch[ANKLE_L] = {0.075, -0.2, 0.05};
  k.ch[ANKLE_R] = {-0.075, -0.2, 0.05};
  return pin_pivot(k, REST_PIVOT);
}

namespace {

// Struck: a jerk back with the hands up, then rubbing the head with the
// right hand, then settling back to rest.
std::vector<Key> ouch_keys() {
  const Key rest = rest_key();
  std::vector<Key> keys{at(0, rest)};

  Key k = rest;
  k.ch[ROOT_POS] = rest.ch[ROOT_POS] + Vec3{0, 0.02, 0.006};
  k.ch[PELVIS] = {-0.05, 0, 0.05};
  k.ch[TORSO] = {-0.16, 0.04, 0.16};
  k.ch[NECK] = {-0.28, 0.1, 0.36};
  k.ch[HAND_L] = {-0.06, -0.12, 0.16};
  k.ch[HAND_R] = {0.06, -0.12, 0.16};
  k.ch[ELBOW_L] = {1, 0, -1};
  k.ch[ELBOW_R] = {-1, 0, -1};
  k.ch[ANKLE_L] = {0.075, -0.17, 0.06};
  k.ch[ANKLE_R] = {-0.075, -0.17, 0.06};
  keys.push_back(at(0.15, k));

  k.ch[TORSO] = {-0.1, 0.02, 0.1};
  k.ch[NECK] = {-0.15, 0.05, 0.24};
  k.ch[ANKLE_L] = {0.075, -0.18, 0.05};
  k.ch[ANKLE_R] = {-0.075, -0.18, 0.05};
  keys.push_back(at(0.4, k));

  k.ch[ROOT_POS] = rest.ch[ROOT_POS];
  k.ch[PELVIS] = {0.08, 0, 0};
  k.ch[TORSO] = {0.22, 0, 0};
  k.ch[NECK] = {0.3, 0, 0};
  k.ch[HAND_L] = {-0.03, -0.17, -0.1};
  k.ch[HAND_R] = {0.09, -0.03, 0.26};
  k.ch[ELBOW_L] = {1, 0.4, -0.6};
  k.ch[ELBOW_R] = {-1, 0.1, 0.6};
  keys.push_back(at(0.9, k));

  // Rubbing: the hand circles over the crown while the head rocks.
  const Vec3 rub[] = {{0.07, -0.05, 0.27}, {0.1, 0, 0.25}, {0.07, -0.05, 0.27}, {0.1, -0.01, 0.25}};
  const Vec3 rock[] = {{0.3, 0.08, 0.1}, {0.28, -0.05, -0.06}, {0.3, 0.06, 0.08}, {0.26, 0, 0}};
  for (int i = 0; i < 4; ++i) {
    k.ch[HAND_R] = rub[i];
    k.ch[NECK] = rock[i];
    keys.push_back(at(1.5 + 0.6 * i, k));
  }

  k.ch[HAND_R] = rest.ch[HAND_R];
  k.ch[ELBOW_R] = rest.ch[ELBOW_R];
  k.ch[HAND_L] = rest.ch[HAND_L];
  k.ch[TORSO] = {0.14, 0, 0};
  k.ch[NECK] = {0.16, 0, 0};
  k.ch[ANKLE_L] = rest.ch[ANKLE_L];
  k.ch[ANKLE_R] = rest.ch[ANKLE_R];
  keys.push_back(at(4.2, k));

  k.ch[PELVIS] = rest.ch[PELVIS];
  k.ch[TORSO] = rest.ch[TORSO];
  k.ch[NECK] = {0.04, 0, 0};
  keys.push_back(at(4.9, k));

  keys.push_back(at(frame_time(168), rest));
  return keys;
}

// Stand up (the chair slides back), raise the slingshot in the left hand,
// draw the pouch with the right to the chin, release at frame 96, follow
// through, watch, and sit down again.
std::vector<Key> sling_keys() {
  const Key rest = rest_key();

  Key aim = rest;
  aim.ch[PELVIS] = {0.05, 0, 0};
  aim.ch[TORSO] = {0.12, 0, -0.12};
  aim.ch[NECK] = {0.06, -0.1, 0.08};
  aim.ch[HAND_L] = {-0.1, -0.3, 0.1};
  aim.ch[ELBOW_L] = {1, 0.2, -0.5};
  aim.ch[ELBOW_R] = {-1, 0.5, 0.3};
  aim.ch[ANKLE_L] = {0.085, -0.06, 0.05};
  aim.ch[ANKLE_R] = {-0.075, -0.02, 0.05};
  aim = pin_pivot(aim, SLING_TORSO_PIVOT);
  const Key release = at(frame_time(SLING_RELEASE_FRAME), pin_right_hand(aim, SLING_RELEASE));
  const Vec3 anchor = release.ch[HAND_R];

  std::vector<Key> keys{at(0, rest)};

  // Lean in and push on the table.
  Key k = rest;
  k.ch[PELVIS] = {0.12, 0, 0};
  k.ch[TORSO] = {0.36, 0, 0};
  k.ch[NECK] = {-0.2, 0, 0};
  k.ch[HAND_L] = {-0.02, -0.17, -0.07};
  k.ch[HAND_R] = {0.02, -0.17, -0.07};
  k.ch[ANKLE_L] = {0.08, -0.12, 0.05};
  k.ch[ANKLE_R] = {-0.08, -0.12, 0.05};
  keys.push_back(at(0.4, k));

  k.ch[ROOT_POS] = rest.ch[ROOT_POS] + Vec3{0, -0.05, 0.07};
  k.ch[PELVIS] = {0.3, 0, 0};
  k.ch[TORSO] = {0.34, 0, 0};
  k.ch[NECK] = {-0.3, 0, 0};
  k.ch[HAND_L] = {-0.02, -0.12, -0.13};
  k.ch[HAND_R] = {0.02, -0.12, -0.13};
  keys.push_back(at(0.75, k));

  // Up, the slingshot raised before the chest, both hands on it.
  k = aim;
  k.ch[TORSO] = {0.08, 0, 0};
  k.ch[NECK] = {0, 0, 0};
  k.ch[HAND_L] = {-0.07, -0.2, 0};
  k.ch[HAND_R] = {0.13, -0.19, 0};
  k.ch[ELBOW_R] = {-1, 0, -0.6};
  keys.push_back(at(frame_time(34), k));

  // Aimed, the pouch still at the fork.
  k = aim;
  k.ch[HAND_R] = {0.13, -0.26, 0.09};
  k.ch[ELBOW_R] = {-1, 0.2, -0.3};
  keys.push_back(at(1.8, k));

  k.ch[HAND_R] = anchor * 0.35 + Vec3{0.13, -0.26, 0.09} * 0.65;
  k.ch[ELBOW_R] = {-1, 0.4, 0.1};
  keys.push_back(at(2.4, k));

  // Full draw, held still to aim.
  k.ch[HAND_R] = anchor + Vec3{0.004, -0.012, -0.004};
  k.ch[ELBOW_R] = release.ch[ELBOW_R];
  keys.push_back(at(2.85, k));

  keys.push_back(release);

  // The drawing hand flies back past the ear, the bow arm kicks.
  k = release;
  k.ch[HAND_R] = anchor + Vec3{-0.05, 0.07, 0.02};
  k.ch[HAND_L] = {-0.1, -0.31, 0.12};
  k.ch[NECK] = {0.02, -0.05, 0.04};
  keys.push_back(at(3.35, k));

  // Watching the shot land, arms sinking.
  k.ch[TORSO] = {0.1, 0, -0.04};
  k.ch[NECK] = {0.12, 0, 0};
  k.ch[HAND_L] = {-0.06, -0.2, -0.08};
  k.ch[HAND_R] = {0.04, -0.12, -0.16};
  k.ch[ELBOW_L] = {1, 0.3, -0.6};
  k.ch[ELBOW_R] = {-1, 0.3, -0.6};
  keys.push_back(at(3.8, k));

  // Reaching for the table to sit down.
  k.ch[TORSO] = {0.22, 0, 0};
  k.ch[NECK] = {0.05, 0, 0};
  k.ch[HAND_L] = {-0.03, -0.15, -0.2};
  k.ch[HAND_R] = {0.03, -0.15, -0.2};
  k.ch[ANKLE_L] = {0.08, -0.1, 0.05};
  k.ch[ANKLE_R] = {-0.08, -0.1, 0.05};
  keys.push_back(at(4.4, k));

  k.ch[ROOT_POS] = rest.ch[ROOT_POS] + Vec3{0, -0.05, 0.08};
  k.ch[PELVIS] = {0.3, 0, 0};
  k.ch[TORSO] = {0.34, 0, 0};
  k.ch[NECK] = {-0.2, 0, 0};
  k.ch[HAND_L] = {-0.02, -0.13, -0.12};
  k.ch[HAND_R] = {0.02, -0.13, -0.12};
  k.ch[ANKLE_L] = {0.08, -0.13, 0.05};
  k.ch[ANKLE_R] = {-0.08, -0.13, 0.05};
  keys.push_back(at(4.85, k));

  keys.push_back(at(frame_time(159), rest));
  keys.push_back(at(frame_time(162), rest));
  return keys;
}

}  // namespace

std::vector<Clip> contact_clips() {
  // The contact poses hold the idle clip's first frame: the figure at rest.
  return {
      {"idle", 1, idle_keys(), 6.0f, true},
      {"ouch", 169, ouch_keys(), 5.6f, false},
      {"sling", 163, sling_keys(), 5.4f, false},
  };
}

}  // namespace posegen
