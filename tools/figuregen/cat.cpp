// The cat: a ginger tabby of about 40 cm from nose to rump. Cat units (one
// unit is the cat's scale length), facing -y, z up, the origin on its
// cushion where it lies; the bind pose stands on all fours.
//
// Bones keep the exported names of a modelled rig ("Bone", "Bone.001", ...):
// Bone.002 is the neck, which the renderer turns with the head to watch.
#include <cmath>
#include <numbers>

#include "atlas.hpp"
#include "figures.hpp"
#include "skin_builder.hpp"

namespace figuregen {

namespace {

constexpr double PI = std::numbers::pi;
const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

// The enum order fixes each bone's exported name through bone_name, so BELLY (33) is "Bone.033"
// and TONGUE (34) is "Bone.034". build_body follows bones by these strings. Inserting or
// reordering an enumerator renames bones and leaves those string lists pointing at other bones.
// Every parent set in cat_rig has a lower index than its child.
enum CatBone : int {
  PELVIS,  // Bone
  CHEST,   // Bone.001
  NECK,    // Bone.002
  HEAD,
  JAW,
  EAR_L,
  EAR_R,
  LID_L,
  LID_R,
  // TAIL9 = TAIL0 + 9 keeps the count running, so FRONT_L comes right after the last tail bone.
  // Each limb's joints are consecutive, which lets the code reach them as f + 1, f + 2, h + 1 .. h
  // + 3.
  TAIL0,  // ten bones from the rump
  TAIL9 = TAIL0 + 9,
  FRONT_L,  // shoulder, elbow, wrist
  FRONT_L2,
  FRONT_L3,
  FRONT_R,
  FRONT_R2,
  FRONT_R3,
  HIND_L,  // hip, knee, hock, paw
  HIND_L2,
  HIND_L3,
  HIND_L4,
  HIND_R,
  HIND_R2,
  HIND_R3,
  HIND_R4,
  BELLY,   // the middle of the back, turning half as much as the chest
  TONGUE,
  CAT_BONES
};

// Index 0 is plain "Bone". Any other index is padded to three digits, for example 2 becomes
// "Bone.002" and 33 becomes "Bone.033".
std::string bone_name(int i) {
  if (i == 0) return "Bone";
  char buf[16];
  std::snprintf(buf, sizeof buf, "Bone.%03d", i);
  return buf;
}

// Flips a left-side point (+x) to the cat's right.
Vec3 mirror(Vec3 v) { return {-v.x, v.y, v.z}; }

Rig cat_rig() {
  Rig rig;
  rig.bones.resize(CAT_BONES);
  // Fills slot i of the already resized vector, so the calls may come in any order. Each bone
  // starts with a default frame.
  auto set = [&](int i, int parent, Vec3 head, Vec3 tail) {
    rig.bones[i] = {bone_name(i), parent, head, tail, Mat3{}};
  };
  set(PELVIS, -1, {0, 0.075, 0.14}, {0, -0.08, 0.145});
  set(CHEST, PELVIS, {0, -0.075, 0.145}, {0, -0.125, 0.17});
  set(NECK, CHEST, {0, -0.12, 0.165}, {0, -0.16, 0.21});
  set(HEAD, NECK, {0, -0.16, 0.205}, {0, -0.235, 0.205});
  set(JAW, HEAD, {0, -0.19, 0.197}, {0, -0.226, 0.188});
  set(EAR_L, HEAD, {0.026, -0.18, 0.25}, {0.034, -0.178, 0.292});
  set(EAR_R, HEAD, mirror({0.026, -0.18, 0.25}), mirror({0.034, -0.178, 0.292}));
  set(LID_L, HEAD, {0.02, -0.219, 0.229}, {0.02, -0.229, 0.229});
  set(LID_R, HEAD, {-0.02, -0.219, 0.229}, {-0.02, -0.229, 0.229});
  // Each tail bone steps 0.024 back and 0.011 down, and its tail is the next bone's head, so the
  // chain has no gaps. The first head is at (0, 0.125, 0.15). TAIL9's tail ends at (0, 0.365,
  // 0.04).
  for (int i = 0; i < 10; ++i) {
    Vec3 h{0, 0.125 + 0.024 * i, 0.15 - 0.011 * i};
    Vec3 t{0, 0.125 + 0.024 * (i + 1), 0.15 - 0.011 * (i + 1)};
    set(TAIL0 + i, i == 0 ? PELVIS : TAIL0 + i - 1, h, t);
  }
  // s = 0 builds the left limbs. s = 1 builds the same points mirrored. Each joint's head is the
  // previous joint's tail.
  for (int s = 0; s < 2; ++s) {
    auto m = [&](Vec3 v) { return s == 0 ? v : mirror(v); };
    int f = s == 0 ? FRONT_L : FRONT_R;
    set(f, CHEST, m({0.034, -0.078, 0.115}), m({0.034, -0.072, 0.06}));
    set(f + 1, f, m({0.034, -0.072, 0.06}), m({0.034, -0.076, 0.0}));
    set(f + 2, f + 1, m({0.034, -0.076, 0.0}), m({0.034, -0.096, -0.02}));
    int h = s == 0 ? HIND_L : HIND_R;
    set(h, PELVIS, m({0.04, 0.075, 0.115}), m({0.04, 0.045, 0.062}));
    set(h + 1, h, m({0.04, 0.045, 0.062}), m({0.04, 0.088, 0.018}));
    set(h + 2, h + 1, m({0.04, 0.088, 0.018}), m({0.04, 0.082, -0.012}));
    set(h + 3, h + 2, m({0.04, 0.082, -0.012}), m({0.04, 0.058, -0.022}));
  }
  set(BELLY, PELVIS, {0, 0.0, 0.145}, {0, -0.075, 0.145});
  set(TONGUE, JAW, {0, -0.205, 0.193}, {0, -0.232, 0.19});
  return rig;
}

// A pose of the cat: where its pelvis is, how it is turned, and each bone's
// turn (x: pitch, the front down; y: roll; z: yaw, the front to the cat's
// left) relative to its parent.
struct CatPose {
  // Defaults to the pelvis head given in cat_rig.
  Vec3 root{0, 0.075, 0.14};
  // Value-initialised to zero, so any bone a pose leaves unset keeps no turn relative to its
  // parent.
  std::array<Vec3, CAT_BONES> turn{};
};

CatPose blend(const CatPose& a, const CatPose& b, double s) {
  CatPose r;
  r.root = a.root + (b.root - a.root) * s;
  for (int i = 0; i < CAT_BONES; ++i) r.turn[i] = a.turn[i] + (b.turn[i] - a.turn[i]) * s;
  return r;
}

// Whatever turn a pose stores for BELLY is overwritten here. Curled's chest turn {0, -0.15, 0.8}
// gives the belly {0, -0.075, 0.4}.
Posed posed(const Rig& rig, const CatPose& p) {
  std::vector<Mat3> local(CAT_BONES);
  for (int i = 0; i < CAT_BONES; ++i) local[i] = posegen::euler(p.turn[i]);
  // The spine bends over two bones: the belly takes half the chest's turn.
  local[BELLY] = posegen::euler(p.turn[CHEST] * 0.5);
  return forward(rig, p.root, local);
}

// Eyes: the lids' turn, -1.1 open, 0 half shut, 1.6 shut.
void eyes(CatPose& p, double lid) {
  // Only the pitch is set; roll and yaw are zeroed, which replaces any lid turn set earlier.
  p.turn[LID_L] = {lid, 0, 0};
  p.turn[LID_R] = {lid, 0, 0};
}

CatPose stand() {
  CatPose p;
  eyes(p, -1.1);
  // Turns add up along the chain because each is relative to its parent. The tip is pitched -0.5 -
  // 9 × 0.12 = -1.58 from the pelvis.
  for (int i = 0; i < 10; ++i) p.turn[TAIL0 + i] = {i == 0 ? -0.5 : -0.12, 0, 0};
  return p;
}

// Curled up asleep: legs tucked, the body bent round, the head on the
// paws, the tail wrapped round the front.
CatPose curled() {
  CatPose p;
  // Drops the pelvis from 0.14 to 0.04.
  p.root = {0.02, 0.05, 0.04};
  // Yaw adds up along the spine: 0.45 + 0.8 + 0.75 + 0.45 = 2.45 rad. That bends the body round
  // towards the tail.
  p.turn[PELVIS] = {0, 0.35, 0.45};
  p.turn[CHEST] = {0.0, -0.15, 0.8};
  p.turn[NECK] = {0.3, -0.1, 0.75};
  p.turn[HEAD] = {0.35, 0.35, 0.45};
  eyes(p, 1.6);
  p.turn[EAR_L] = {0.15, 0, 0};
  p.turn[EAR_R] = {0.15, 0, 0};
  // m flips the sign of roll and yaw on the right side so the two sides mirror. Pitch is the same
  // on both.
  for (int s = 0; s < 2; ++s) {
    double m = s == 0 ? 1 : -1;
    int f = s == 0 ? FRONT_L : FRONT_R;
    p.turn[f] = {1.2, 0, 0.1 * m};
    p.turn[f + 1] = {-2.5, 0, 0};
    p.turn[f + 2] = {0.6, 0, 0};
    int h = s == 0 ? HIND_L : HIND_R;
    p.turn[h] = {-1.2, 0.15 * m, 0.1 * m};
    p.turn[h + 1] = {2.3, 0, 0};
    p.turn[h + 2] = {-2.2, 0, 0};
    p.turn[h + 3] = {0.6, 0, 0};
  }
  // Tail yaw totals 0.5 + 0.4 + 8 × 0.38 = 3.94 rad, which wraps the tail round.
  p.turn[TAIL0] = {-0.4, 0, 0.5};
  p.turn[TAIL0 + 1] = {0.25, 0, 0.4};
  for (int i = 2; i < 10; ++i) p.turn[TAIL0 + i] = {0.02, 0, 0.38};
  return p;
}

// Sitting up on the haunches, front legs straight, the tail round the paws.
CatPose sitting() {
  CatPose p;
  // The pelvis is lowered to 0.058 and pitched -0.85 to set the cat on its haunches. The chest,
  // neck and head then bring the body and face back towards level.
  p.root = {0, 0.075, 0.058};
  p.turn[PELVIS] = {-0.85, 0, 0};
  p.turn[CHEST] = {-0.15, 0, 0};
  p.turn[NECK] = {0.55, 0, 0};
  p.turn[HEAD] = {0.42, 0, 0};
  eyes(p, -1.1);
  for (int s = 0; s < 2; ++s) {
    double m = s == 0 ? 1 : -1;
    int f = s == 0 ? FRONT_L : FRONT_R;
    p.turn[f] = {0.88, 0, -0.04 * m};
    p.turn[f + 1] = {0.18, 0, 0};
    p.turn[f + 2] = {-0.04, 0, 0};
    int h = s == 0 ? HIND_L : HIND_R;
    p.turn[h] = {-0.75, 0, 0.12 * m};
    p.turn[h + 1] = {1.9, 0, 0};
    p.turn[h + 2] = {-2.35, 0, 0};
    p.turn[h + 3] = {0.9, 0, 0};
  }
  // Ten tail bones with yaw 0.3 each, about 3 rad in all.
  p.turn[TAIL0] = {1.2, 0, 0.3};
  for (int i = 1; i < 10; ++i) p.turn[TAIL0 + i] = {0.0, 0, 0.3};
  return p;
}

// Lying on the chest with the head up, front paws ahead: between waking and sitting.
CatPose sphinx() {
  CatPose p;
  // Lower than standing (0.042 against 0.14). The front shoulders at -1.3 reach the legs ahead,
  // and the wrists at 1.3 lay the paws down.
  p.root = {0, 0.07, 0.042};
  p.turn[PELVIS] = {0, 0.2, 0.1};
  p.turn[CHEST] = {-0.05, -0.1, 0.05};
  p.turn[NECK] = {0.1, 0, 0};
  p.turn[HEAD] = {0.1, 0, 0};
  eyes(p, -0.2);
  for (int s = 0; s < 2; ++s) {
    double m = s == 0 ? 1 : -1;
    int f = s == 0 ? FRONT_L : FRONT_R;
    p.turn[f] = {-1.3, 0, 0.05 * m};
    p.turn[f + 1] = {-0.1, 0, 0};
    p.turn[f + 2] = {1.3, 0, 0};
    int h = s == 0 ? HIND_L : HIND_R;
    p.turn[h] = {-1.15, 0.1 * m, 0.15 * m};
    p.turn[h + 1] = {2.2, 0, 0};
    p.turn[h + 2] = {-2.2, 0, 0};
    p.turn[h + 3] = {0.6, 0, 0};
  }
  p.turn[TAIL0] = {-0.4, 0, 0.3};
  p.turn[TAIL0 + 1] = {0.25, 0, 0.2};
  for (int i = 2; i < 10; ++i) p.turn[TAIL0 + i] = {0.02, 0, 0.25};
  return p;
}

using PoseFn = std::function<CatPose(double t)>;

// Keys eased one into the next (each key holds still for an instant).
PoseFn keyed(std::vector<std::pair<double, CatPose>> keys) {
  // The keys are copied into the closure, so the returned function owns them. The list needs at
  // least one key and times in ascending order. Before the first key, t returns the first pose;
  // after the last, it returns the last. Between keys, s is eased by s²(3 - 2s), whose slope is
  // zero at both ends. For example, s = 0.25 gives 0.15625.
  return [keys](double t) {
    if (t <= keys.front().first) return keys.front().second;
    for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
      if (t <= keys[i + 1].first) {
        double s = (t - keys[i].first) / (keys[i + 1].first - keys[i].first);
        return blend(keys[i].second, keys[i + 1].second, s * s * (3 - 2 * s));
      }
    }
    return keys.back().second;
  };
}

PoseFn sleep_clip() {
  return [](double t) {
    CatPose p = curled();
    // A 2 s period fits three times into the 6 s looping bake. The pose therefore matches at both
    // ends of the loop.
    double breath = std::sin(2 * PI * t / 2.0);  // three breaths a loop
    p.root.z += 0.002 * breath;
    p.turn[CHEST].x += 0.02 * breath;
    // An ear twitches once; the tail tip stirs.
    double twitch = std::exp(-std::pow((t - 3.6) / 0.08, 2));
    p.turn[EAR_R].z += 0.5 * twitch;
    // A 6 s period equals the clip's length, so the stir loops too.
    p.turn[TAIL9].z += 0.25 * std::sin(2 * PI * t / 6.0);
    return p;
  };
}

PoseFn wake_clip() {
  // Keeps the curl but raises the neck and head and half opens the eyes.
  CatPose lift = curled();
  lift.turn[NECK] = {0.1, 0, 0.35};
  lift.turn[HEAD] = {0.0, 0.1, 0.15};
  eyes(lift, 0.6);
  CatPose yawn = sphinx();
  yawn.turn[NECK] = {-0.25, 0, 0};
  yawn.turn[HEAD] = {-0.3, 0, 0};
  yawn.turn[JAW] = {0.7, 0, 0};
  yawn.turn[TONGUE] = {0.2, 0, 0};
  eyes(yawn, 1.3);
  yawn.turn[EAR_L] = {0.3, 0, -0.3};
  yawn.turn[EAR_R] = {0.3, 0, 0.3};
  CatPose after = sphinx();
  eyes(after, -0.6);
  // The last key at 2.4 matches the 2.4 s bake. yawn appears twice, so the mouth holds open from
  // 0.9 to 1.4.
  return keyed({{0, curled()}, {0.5, lift}, {0.9, yawn}, {1.4, yawn}, {1.75, after}, {2.4, sitting()}});
}

PoseFn watch_clip() {
  return [](double t) {
    CatPose p = sitting();
    // The tail swishes, the ears turn now and then, a slow blink.
    double swish = std::sin(2 * PI * t / 4.0);
    // The weight (i - 3) / 6 grows along the tail: bone 4 swings 0.12 / 6 = 0.02, and bone 9
    // swings the full 0.12.
    for (int i = 4; i < 10; ++i) p.turn[TAIL0 + i].z += 0.12 * swish * (i - 3) / 6.0;
    p.turn[EAR_L].z += -0.4 * std::exp(-std::pow((t - 2.2) / 0.25, 2));
    p.turn[EAR_R].z += 0.4 * std::exp(-std::pow((t - 5.6) / 0.25, 2));
    double blink = std::exp(-std::pow((t - 4.0) / 0.12, 2));
    // At t = 4.0, blink = 1 and the lid reaches -1.1 + 2.6 = 1.5, near the fully shut 1.6.
    eyes(p, -1.1 + 2.6 * blink);
    p.turn[CHEST].x += 0.015 * std::sin(2 * PI * t / 2.0);
    return p;
  };
}

// Sitting, a front paw licked and drawn over the face, then the chest.
PoseFn wash_clip() {
  CatPose sit = sitting();
  // Each variant copies a pose and changes only the listed bones. rub keeps lick's wrist at -0.9.
  // chest starts from sit, so its paw is back down.
  CatPose lick = sit;
  lick.turn[FRONT_L] = {-0.3, 0, 0.25};
  lick.turn[FRONT_L2] = {-1.6, 0, 0};
  lick.turn[FRONT_L3] = {-0.9, 0, 0};
  lick.turn[NECK] = {0.75, 0, -0.15};
  lick.turn[HEAD] = {0.45, 0, -0.2};
  lick.turn[JAW] = {0.25, 0, 0};
  lick.turn[TONGUE] = {0.25, 0, 0};
  eyes(lick, 0.9);
  CatPose rub = lick;
  rub.turn[FRONT_L] = {-0.6, 0, 0.2};
  rub.turn[FRONT_L2] = {-1.9, 0, 0};
  rub.turn[NECK] = {0.2, 0.2, -0.35};
  rub.turn[HEAD] = {0.15, 0.35, -0.3};
  rub.turn[JAW] = {0, 0, 0};
  rub.turn[TONGUE] = {0, 0, 0};
  eyes(rub, 1.5);
  CatPose chest = sit;
  chest.turn[NECK] = {1.0, 0, 0.2};
  chest.turn[HEAD] = {0.7, 0, 0.2};
  chest.turn[JAW] = {0.2, 0, 0};
  chest.turn[TONGUE] = {0.25, 0, 0};
  eyes(chest, 1.0);
  std::vector<std::pair<double, CatPose>> keys{{0, sit}};
  double t = 0.5;
  // Each pass starts 1.3 s after the last: lick at 0.5, 1.8 and 3.1, rub 0.35 s later, lick again
  // at 0.7 s. The repeated lick pose holds the paw still for 0.6 s between passes. After the loop
  // t = 4.4, so the chest keys land at 4.5, 5.2 and 5.9, then sit at 8.0.
  for (int i = 0; i < 3; ++i) {
    keys.push_back({t, lick});
    keys.push_back({t + 0.35, rub});
    keys.push_back({t + 0.7, lick});
    t += 1.3;
  }
  keys.push_back({t + 0.1, chest});
  CatPose chest2 = chest;
  chest2.turn[NECK].z = -0.1;
  keys.push_back({t + 0.8, chest2});
  keys.push_back({t + 1.5, chest});
  keys.push_back({8.0, sit});
  return keyed(keys);
}

// From sitting: a turn on the spot, then down into the curl.
PoseFn settle_clip() {
  CatPose turned = sitting();
  // The pelvis yaws one way and the neck partly back, so the head turns less than the body.
  turned.turn[PELVIS].z = -0.5;
  turned.turn[NECK].z = 0.3;
  CatPose low = sphinx();
  low.turn[NECK] = {0.3, 0, 0.4};
  eyes(low, 0.5);
  // Ends at 2.4, the length of the settle bake.
  return keyed({{0, sitting()}, {0.7, turned}, {1.4, low}, {2.4, curled()}});
}

// A step cycle: diagonal pairs of legs swing together.
CatPose stride(double phase, double reach, double turn) {
  CatPose p = stand();
  // phase 0..1 is one full cycle, so the clips fed t over 1 s loop cleanly. The root bobs between
  // 0.14 and 0.144, peaking twice a cycle through |c|.
  double s = std::sin(2 * PI * phase), c = std::cos(2 * PI * phase);
  p.root.z = 0.14 + 0.004 * std::fabs(c);
  for (int side = 0; side < 2; ++side) {
    double m = side == 0 ? 1 : -1;
    double fs = side == 0 ? s : -s;  // front left with hind right
    // Side 0 moves FRONT_L with HIND_R, and side 1 moves FRONT_R with HIND_L. Each pair shares fs,
    // so they swing together. lift is positive for a pair only during its half of the cycle. At
    // phase 0, c = 1, so side 0 bends its elbows and knees and side 1 does not.
    double lift = std::max(0.0, side == 0 ? c : -c);
    int f = side == 0 ? FRONT_L : FRONT_R;
    p.turn[f] = {-reach * fs, 0, turn * m * 0.5};
    p.turn[f + 1] = {0.5 * lift, 0, 0};
    p.turn[f + 2] = {-0.6 * lift, 0, 0};
    int h = side == 0 ? HIND_R : HIND_L;
    // The hind shoulder yaw takes the opposite sign to its paired front, and each side uses m.
    // Only three hind joints are set, so the paw keeps stand's zero.
    p.turn[h] = {-reach * fs, 0, -turn * m * 0.5};
    p.turn[h + 1] = {-0.4 * lift, 0, 0};
    p.turn[h + 2] = {0.5 * lift, 0, 0};
  }
  // The pelvis sways with s while the neck holds a steady counter-yaw. The tail keeps stand's
  // pitch and gains only yaw.
  p.turn[PELVIS].z = turn * s * 0.3;
  p.turn[NECK].z = -turn * 0.3;
  for (int i = 3; i < 10; ++i) p.turn[TAIL0 + i].z = 0.08 * c;
  return p;
}

PoseFn swat_clip() {
  CatPose crouch = sphinx();
  // Raised from sphinx's 0.042 to 0.08. Ears yaw outward.
  crouch.root.z = 0.08;
  crouch.turn[NECK] = {-0.1, 0, 0};
  eyes(crouch, -1.2);
  crouch.turn[EAR_L] = {0, 0, 0.4};
  crouch.turn[EAR_R] = {0, 0, -0.4};
  CatPose strike = crouch;
  strike.turn[FRONT_R] = {-1.9, 0, -0.3};
  strike.turn[FRONT_R2] = {-0.2, 0, 0};
  strike.turn[FRONT_R3] = {0.4, 0, 0};
  strike.turn[CHEST].z = -0.15;
  // Two strikes, at 0.25 and 0.7, ending at 1.1 to match the bake.
  return keyed({{0, crouch}, {0.25, strike}, {0.45, crouch}, {0.7, strike}, {1.1, crouch}});
}

PoseFn jump_clip() {
  CatPose crouch = stand();
  // Lowered from the stand's 0.14. The hind legs fold and the front elbows bend.
  crouch.root.z = 0.1;
  for (int s = 0; s < 2; ++s) {
    int h = s == 0 ? HIND_L : HIND_R;
    crouch.turn[h] = {-0.6, 0, 0};
    crouch.turn[h + 1] = {0.8, 0, 0};
    crouch.turn[h + 2] = {-0.5, 0, 0};
    int f = s == 0 ? FRONT_L : FRONT_R;
    crouch.turn[f] = {-0.4, 0, 0};
    crouch.turn[f + 1] = {0.8, 0, 0};
  }
  // leap keeps the default root, so it changes only pelvis pitch, hips and shoulders. Rise and
  // travel through the air are not in these keys.
  CatPose leap = stand();
  leap.turn[PELVIS].x = -0.3;
  for (int s = 0; s < 2; ++s) {
    int h = s == 0 ? HIND_L : HIND_R;
    leap.turn[h] = {0.9, 0, 0};
    int f = s == 0 ? FRONT_L : FRONT_R;
    leap.turn[f] = {-1.1, 0, 0};
  }
  CatPose land = crouch;
  land.turn[PELVIS].x = 0.15;
  return keyed({{0, stand()}, {0.3, crouch}, {0.5, leap}, {0.85, leap}, {1.05, land}, {1.4, stand()}});
}

const Rgba GINGER = rgb(226, 146, 74);
const Rgba GINGER_DARK = rgb(168, 92, 40);
const Rgba CREAM = rgb(248, 236, 214);
const Rgba PINK = rgb(236, 150, 150);

// Tabby fur: stripes across the back that break up in noise, cream below.
Rgba tabby(double across, double along, double belly, std::uint32_t seed) {
  // The noise shifts the stripe phase so the bands waver. The cosine gives seven bands per unit of
  // along. smoothstep(0.55, 0.8) keeps only the peaks dark, and a second noise breaks their
  // strength. Seed offsets +5 and +9 keep the layers unlike each other.
  double wobble = 0.25 * fbm(across * 6, along * 3, seed, 3);
  double band = 0.5 + 0.5 * std::cos((along + wobble) * 2 * PI * 7);
  double stripes = smoothstep(0.55, 0.8, band) * (0.6 + 0.4 * fbm(across * 9, along * 9, seed + 5, 2));
  Rgba c = mix(GINGER, GINGER_DARK, stripes);
  // Fine hairs.
  c = shade(c, 0.9 + 0.16 * fbm(across * 80, along * 40, seed + 9, 2));
  // Cream starts at belly 0.55 and is full at 0.8.
  return mix(c, CREAM, smoothstep(0.55, 0.8, belly));
}

Rgba paint_body(double u, double v) {
  // u = 0 along the spine, 0.5 under the belly.
  double belly = 1 - std::fabs(u - 0.5) * 2;
  return tabby(u * 2, v, belly + 0.25 * (1 - v) * 0, 71);
}

Rgba paint_head(double u, double v) {
  // A frontal look at the head: the classic M on the brow, cream muzzle.
  double phi = 2 * PI * u, theta = PI * v;
  // Treats (u, v) as longitude and latitude on a unit sphere. v = 0 gives d.z = -1 and v = 1 gives
  // +1. u = 0.5 on the equator gives d.y = -1, the side facing -y.
  Vec3 d{-std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), -std::cos(theta)};
  double top = smoothstep(-0.1, 0.6, d.z);
  Rgba c = tabby(u * 3, v * 0.8 + 0.1, 0, 73);
  if (d.y < 0) {
    // The mark is limited to |x| < 0.35 and z > 0.35, the upper front. cos(x × 40) repeats every
    // 2π/40 ≈ 0.157 across, giving thin vertical bars, which smoothstep narrows further.
    double m = std::fabs(d.x) < 0.35 && d.z > 0.35 ? 0.5 + 0.5 * std::cos(d.x * 40) : 0;
    c = mix(c, GINGER_DARK, 0.6 * smoothstep(0.5, 0.9, m));
    // Cream grows below the equator and towards the front.
    double under = smoothstep(0.1, -0.4, d.z) * smoothstep(0.3, 0.8, -d.y);
    c = mix(c, CREAM, under);
  }
  (void)top;
  return c;
}

Rgba paint_muzzle(double u, double v) {
  double phi = 2 * PI * u, theta = PI * v;
  Vec3 d{-std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), -std::cos(theta)};
  Rgba c = shade(CREAM, 0.95 + 0.08 * fbm(u * 40, v * 40, 79, 2));
  // Whisker pads: rows of dots.
  for (int row = 0; row < 3; ++row) {
    for (int i = 0; i < 3; ++i) {
      // fabs(d.x) mirrors each column to both sides: nine positions, each painted on left and
      // right. A dot is full within 0.025 of its centre and gone by 0.05.
      double x = 0.45 + 0.13 * i, z = 0.1 - 0.17 * row;
      double e = std::hypot(std::fabs(d.x) - x, d.z - z);
      c = mix(c, GINGER_DARK, 0.7 * (1 - smoothstep(0.025, 0.05, e)));
    }
  }
  return c;
}

Rgba paint_legs(double u, double v) {
  // belly 0.3 stays under tabby's 0.55 threshold, so the legs take no cream from it.
  Rgba c = tabby(u * 2, v * 0.5, 0.3, 83);
  // White socks.
  return mix(c, CREAM, smoothstep(0.32, 0.18, v));
}

Rgba paint_tail(double u, double v) {
  Rgba c = tabby(u * 2, v * 1.6, 0, 89);
  // Tail rings use v = i/10, so the dark tip begins at about ring 9 and is full by 0.96.
  return mix(c, GINGER_DARK, smoothstep(0.88, 0.96, v));
}

Rgba paint_ear(double u, double v) {
  // The inner face (u near 0.5) pink, the rim and back ginger.
  double inner = 1 - std::fabs(u - 0.5) * 4;
  Rgba c = tabby(u, v, 0, 97);
  return mix(c, PINK, smoothstep(0.1, 0.5, inner) * smoothstep(0.95, 0.6, v));
}

Rgba paint_eye(double u, double v) {
  double phi = 2 * PI * u, theta = PI * v;
  Vec3 d{-std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), -std::cos(theta)};
  Rgba c = mix(rgb(140, 170, 40), rgb(210, 200, 60), smoothstep(-0.2, 0.6, std::hypot(d.x, d.z)));
  if (d.y < 0) {
    // A slit pupil and a catchlight.
    double slit = std::fabs(d.x) / (0.14 * std::sqrt(std::max(0.0, 1 - d.z * d.z)) + 1e-3);
    c = mix(c, rgb(12, 10, 8), 1 - smoothstep(0.8, 1.2, slit));
    double h = std::hypot(d.x + 0.3, d.z - 0.35);
    c = mix(c, rgb(255, 255, 250), 1 - smoothstep(0.08, 0.14, h));
  }
  return c;
}

void build_body(SkinBuilder& b, Atlas& atlas, const Rig& rig) {
  // The eight rectangles tile the 512 atlas without overlap. Each region keeps its run-out inside
  // its own rectangle, so the paint calls could run in any order.
  Surface body_s{atlas.region(0, 0, 256, 256), {1, 1, 1}, 0, 0.8f};
  Surface head_s{atlas.region(256, 0, 256, 128), {1, 1, 1}, 0, 0.8f};
  Surface legs_s{atlas.region(256, 128, 128, 128), {1, 1, 1}, 0, 0.8f};
  Surface tail_s{atlas.region(384, 128, 128, 128), {1, 1, 1}, 0, 0.8f};
  Surface ear_s{atlas.region(0, 256, 64, 64), {1, 1, 1}, 0, 0.8f};
  Surface eye_s{atlas.region(64, 256, 64, 64), {1, 1, 1}, 0, 0.15f};
  Surface muzzle_s{atlas.region(128, 256, 128, 128), {1, 1, 1}, 0, 0.8f};
  Surface pink_s{atlas.region(256, 256, 64, 64), {1, 1, 1}, 0, 0.5f};
  atlas.paint(body_s.region, paint_body);
  atlas.paint(head_s.region, paint_head);
  atlas.paint(legs_s.region, paint_legs);
  atlas.paint(tail_s.region, paint_tail);
  atlas.paint(ear_s.region, paint_ear);
  atlas.paint(eye_s.region, paint_eye);
  atlas.paint(muzzle_s.region, paint_muzzle);
  atlas.paint(pink_s.region, [](double u, double v) { return shade(PINK, 0.95 + 0.05 * fbm(u * 8, v * 8, 101, 2)); });

  // Used as the orientation for every ellipsoid. head_of returns bind-pose bone heads.
  const Mat3 I{};
  auto head_of = [&](int i) { return rig.bones[i].head; };

  // Body from the rump to the chest: u = 0 along the spine.
  b.follow({"Bone", "Bone.033", "Bone.001"});
  {
    // Ring centre (y, z), half-width w across x, half-height h. The bones followed just above are
    // PELVIS, BELLY and CHEST.
    struct Row {
      double y, z, w, h;
    };
    // Eight rows from the rump at y = 0.15 to the chest at y = -0.145, widest at y = 0.02. v = i/7
    // runs from 0 to 1.
    const Row rows[] = {{0.15, 0.146, 0.028, 0.032}, {0.125, 0.142, 0.048, 0.052}, {0.08, 0.138, 0.056, 0.06},
                        {0.02, 0.136, 0.058, 0.062},  {-0.04, 0.138, 0.056, 0.06},  {-0.09, 0.144, 0.052, 0.056},
                        {-0.125, 0.152, 0.04, 0.048}, {-0.145, 0.16, 0.022, 0.03}};
    std::vector<Ring> rings;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const Row& r = rows[i];
      // From the rump forward: side +x, "front" (u = 0.5) under the belly.
      rings.push_back({{0, r.y, r.z}, X * r.w, Z * -r.h, static_cast<double>(i) / 7});
    }
    b.tube(rings, 12, body_s, true, true);
  }
  // Neck and head.
  b.follow({"Bone.001", "Bone.002", "Bone.003"});
  // Bones CHEST, NECK and HEAD. body_s carries the body's fur up the neck.
  b.tube(rings_along({0, -0.1, 0.158}, {0, -0.175, 0.212}, 0.036, 0.033, 3), 8, body_s, false, false);
  b.follow({"Bone.003"});
  b.ellipsoid({0, -0.186, 0.222}, I, {0.045, 0.044, 0.04}, 7, 10, head_s);
  b.ellipsoid({0, -0.19, 0.207}, I, {0.053, 0.034, 0.027}, 4, 10, head_s);
  b.ellipsoid({0, -0.221, 0.204}, I, {0.022, 0.016, 0.015}, 4, 6, muzzle_s);
  b.ellipsoid({0, -0.2355, 0.211}, I, {0.0065, 0.004, 0.0045}, 2, 4, pink_s);
  for (int s = 0; s < 2; ++s) {
    b.ellipsoid(head_of(s == 0 ? LID_L : LID_R), I, {0.0112, 0.008, 0.0102}, 4, 6, eye_s);
  }
  // Bone.004 is JAW, so this lower-jaw piece opens with it.
  b.follow({"Bone.004"});
  b.ellipsoid({0, -0.214, 0.19}, I, {0.016, 0.017, 0.009}, 3, 6, muzzle_s);
  // Bone.034 is TONGUE, a child of JAW.
  b.follow({"Bone.034"});
  b.ellipsoid({0, -0.222, 0.191}, I, {0.007, 0.012, 0.003}, 2, 4, pink_s);
  // Lids: upper half shells of fur over the eyes; turned forward they shut.
  for (int s = 0; s < 2; ++s) {
    int lid = s == 0 ? LID_L : LID_R;
    b.follow({bone_name(lid)});
    b.ellipsoid(head_of(lid), I, {0.0125, 0.0094, 0.0115}, 3, 6, head_s, 0.5, 1.0);
  }
  // Ears: flattened cones, pink inside.
  for (int s = 0; s < 2; ++s) {
    int ear = s == 0 ? EAR_L : EAR_R;
    b.follow({bone_name(ear)});
    // The cone starts 0.01 below the ear bone's head and ends at its tail, narrowing from radius
    // 0.02 to 0.002.
    b.tube(rings_along(head_of(ear) - Vec3{0, 0, 0.01}, rig.bones[ear].tail, 0.02, 0.002, 3, 0, 0.38), 5, ear_s,
           false, true);
  }
  // Legs and paws.
  for (int s = 0; s < 2; ++s) {
    int f = s == 0 ? FRONT_L : FRONT_R;
    b.follow({"Bone.001", bone_name(f), bone_name(f + 1), bone_name(f + 2)});
    {
      std::vector<Ring> rings;
      // Rings lie in the x-y plane around each joint. v falls from 1 at the shoulder to 0.2 at the
      // wrist, which places paint_legs' socks at the bottom.
      auto add = [&](Vec3 c, double r, double v) { rings.push_back({c, X * r, Y * -r, v}); };
      add(head_of(f) + Vec3{0, 0, 0.02}, 0.03, 1);
      add(head_of(f + 1), 0.022, 0.6);
      add(head_of(f + 1) + (head_of(f + 2) - head_of(f + 1)) * 0.5, 0.017, 0.4);
      add(head_of(f + 2), 0.015, 0.2);
      b.tube(rings, 6, legs_s, false, false);
    }
    b.follow({bone_name(f + 2)});
    // Set forward (-y) and down from the wrist, so the paw reaches ahead of the leg.
    b.ellipsoid(head_of(f + 2) + Vec3{0, -0.01, -0.013}, I, {0.017, 0.024, 0.013}, 4, 6, legs_s);
    int h = s == 0 ? HIND_L : HIND_R;
    b.follow({"Bone", bone_name(h), bone_name(h + 1), bone_name(h + 2), bone_name(h + 3)});
    {
      std::vector<Ring> rings;
      // X × 0.8 makes the hind leg narrower across than front to back.
      auto add = [&](Vec3 c, double r, double v) { rings.push_back({c, X * (r * 0.8), Y * -r, v}); };
      add(head_of(h) + Vec3{0, 0.01, 0.025}, 0.042, 1);
      add(head_of(h) + (head_of(h + 1) - head_of(h)) * 0.5, 0.036, 0.8);
      add(head_of(h + 1), 0.024, 0.6);
      add(head_of(h + 1) + (head_of(h + 2) - head_of(h + 1)) * 0.5, 0.017, 0.45);
      add(head_of(h + 2), 0.014, 0.3);
      add(head_of(h + 3), 0.014, 0.15);
      b.tube(rings, 6, legs_s, false, false);
    }
    b.follow({bone_name(h + 3)});
    b.ellipsoid(head_of(h + 3) + Vec3{0, -0.012, -0.003}, I, {0.016, 0.026, 0.012}, 4, 6, legs_s);
  }
  // Tail.
  {
    std::vector<std::string> bones{"Bone"};
    for (int i = 0; i < 10; ++i) bones.push_back(bone_name(TAIL0 + i));
    b.follow(bones);
    std::vector<Ring> rings;
    // Eleven rings: ten bone heads plus TAIL9's tail. The radius tapers from 0.019 to 0.013.
    // min(i, 9) gives the last ring the last bone's direction.
    for (int i = 0; i <= 10; ++i) {
      Vec3 c = i < 10 ? head_of(TAIL0 + i) : rig.bones[TAIL9].tail;
      double r = 0.019 - 0.006 * i / 10.0;
      Vec3 d = posegen::normalize(rig.bones[TAIL0 + std::min(i, 9)].tail - rig.bones[TAIL0 + std::min(i, 9)].head);
      // In the bind pose d = (0, 0.909, -0.417). cross(X, d) = (0, 0.417, 0.909), mostly up and
      // already unit length because d has no x.
      Vec3 up = posegen::normalize(posegen::cross(X, d));
      rings.push_back({c, X * r, up * r, i / 10.0});
    }
    b.tube(rings, 6, tail_s, false, true);
  }
}

}  // namespace

std::string cat_gait_text() { return R"({"stride": 0.26, "turn_stride": 1.0, "ground": 0.073})"; }

FigureAssets make_cat() {
  const Rig rig = cat_rig();
  Atlas atlas(512);
  // build_body must run before the buffers are moved out and before png(), since it both fills the
  // builder and paints the atlas.
  SkinBuilder b(rig);
  build_body(b, atlas, rig);

  FigureAssets out;
  out.model.vertices = std::move(b.vertices);
  out.model.indices = std::move(b.indices);
  out.model.bones = export_bones(rig);
  // Each clip samples the pose function, then turns it into bone transforms with posed.
  auto bake = [&](const char* name, int frames, float duration, bool looping, const PoseFn& fn) {
    out.model.clips.push_back(
        bake_clip(rig, name, frames, duration, looping, [&](double t) { return posed(rig, fn(t)); }));
  };
  // Every frame count is duration × 60 + 1, for example 6 s gives 361 and 1.1 s gives 67.
  bake("sleep", 361, 6.0f, true, sleep_clip());
  bake("wake", 145, 2.4f, false, wake_clip());
  bake("watch", 481, 8.0f, true, watch_clip());
  bake("walk", 61, 1.0f, true, [](double t) { return stride(t, 0.45, 0); });
  // A positive turn yaws the front to the cat's left, so turn_left takes +0.3 and turn_right -0.3,
  // with a shorter reach than walk.
  bake("turn_left", 61, 1.0f, true, [](double t) { return stride(t, 0.2, 0.3); });
  bake("turn_right", 61, 1.0f, true, [](double t) { return stride(t, 0.2, -0.3); });
  bake("swat", 67, 1.1f, false, swat_clip());
  bake("settle", 145, 2.4f, false, settle_clip());
  bake("jump", 85, 1.4f, false, jump_clip());
  // Not looping, though wash_clip starts and ends on the same sitting pose.
  bake("wash", 481, 8.0f, false, wash_clip());
  out.atlas_png = atlas.png();
  return out;
}

}  // namespace figuregen
