// Foot soldiers (plain, sniper, anti-air) and the barracks guards with their
// armour and specialisation pieces. Every part is a rigid piece that follows
// one joint of a small rig; the clips pose the rig.
#include <cmath>

#include "shapes.hpp"

namespace modelgen {
namespace {
using pel::data::IDENTITY;

const Vec3f SKIN = rgb(255, 219, 186);
const Vec3f DARK = rgb(40, 42, 50);
const Vec3f STEEL = rgb(150, 158, 170);
const Vec3f WOOD = rgb(150, 106, 62);
const Vec3f GOLD = rgb(240, 196, 70);
const Vec3f RED = rgb(214, 48, 44);
const Vec3f WHITE = rgb(244, 244, 240);

// The enumerators run left then right for each limb, so `ARM_L + s`, `FOREARM_L + s` and the rest
// pick the side from s = 0 or 1. JOINTS comes last and is the joint count (14), which sizes the
// rig's array.
enum Joint { HIPS, CHEST, HEAD, ARM_L, ARM_R, FOREARM_L, FOREARM_R, THIGH_L, THIGH_R, SHIN_L, SHIN_R, FOOT_L, FOOT_R, WEAPON, JOINTS };

// Body lengths the rig chains together. For SOLDIER the legs reach the ground: a hip at 0.32,
// thighs hung 0.02 lower at 0.30, then 0.14 and 0.125 down put the foot joint at 0.035, exactly
// the depth of the foot box under it.
struct Dims {
  float hip_height, waist, shoulder_x, shoulder_z, neck, hip_x, thigh, shin, upper_arm;
  Vec3f hand;  // where a hand holds things, in the arm's frame (guards) or forearm's (soldiers)
};

const Dims SOLDIER{0.32f, 0.03f, 0.125f, 0.17f, 0.19f, 0.05f, 0.14f, 0.125f, 0.13f, {0, 0, -0.13f}};
// GUARD has upper_arm 0, so each forearm joint sits where its arm pivots. All guard limb pieces
// hang on the arm joints, and the hand at (0, 0.05, -0.27) matches the hand ball and the bow's
// offset in guard().
const Dims GUARD{0.415f, 0.0f, 0.16f, 0.27f, 0.31f, 0.07f, 0.19f, 0.205f, 0.0f, {0, 0.05f, -0.27f}};

// Joint angles of one pose; index 0 is the left (-x) side, 1 the right.
struct Pose {
  // Every angle defaults to zero and the weapon to IDENTITY, so a default Pose is the neutral
  // stance that the pose functions adjust.
  float bob = 0, lean = 0, twist = 0, head_pitch = 0, head_yaw = 0;
  float hip[2]{}, knee[2]{}, ankle[2]{};
  float arm_pitch[2]{}, arm_yaw[2]{}, arm_roll[2]{}, elbow[2]{};
  Mat4 weapon = IDENTITY;  // in the chest's frame
};

// Builds each joint's matrix as its parent's matrix times further factors. Parents are always
// filled before children (hips, chest, head, then each side's arm, forearm, thigh, shin and foot),
// so a child follows every motion above it. side flips the shoulder and hip offsets and the arm
// roll between the two sides.
std::array<Mat4, JOINTS> rig(const Dims& d, const Pose& p) {
  std::array<Mat4, JOINTS> j;
  j[HIPS] = T(0, 0, d.hip_height + p.bob);
  j[CHEST] = j[HIPS] * T(0, 0, d.waist) * Rz(p.twist) * Rx(p.lean);
  j[HEAD] = j[CHEST] * T(0, 0, d.neck) * Rz(p.head_yaw) * Rx(p.head_pitch);
  for (int s = 0; s < 2; ++s) {
    float side = s == 0 ? -1.0f : 1.0f;
    j[ARM_L + s] = j[CHEST] * T(side * d.shoulder_x, 0, d.shoulder_z) * Rz(p.arm_yaw[s]) * Rx(p.arm_pitch[s]) *
                   Ry(side * p.arm_roll[s]);
    j[FOREARM_L + s] = j[ARM_L + s] * T(0, 0, -d.upper_arm) * Rx(p.elbow[s]);
    j[THIGH_L + s] = j[HIPS] * T(side * d.hip_x, 0, -0.02f) * Rx(p.hip[s]);
    // The knee angle enters negated, so the positive knee values the poses use bend the shin one
    // way only.
    j[SHIN_L + s] = j[THIGH_L + s] * T(0, 0, -d.thigh) * Rx(-p.knee[s]);
    j[FOOT_L + s] = j[SHIN_L + s] * T(0, 0, -d.shin) * Rx(p.ankle[s]);
  }
  j[WEAPON] = j[CHEST] * p.weapon;
  return j;
}

// A part's drawn frame is its joint's matrix times offset. Both the rest placement and every clip
// frame use that same product.
struct FigurePart {
  PartDef def;
  Joint joint;
  Mat4 offset = IDENTITY;  // from the joint to the part's frame
};

using PoseAt = std::function<Pose(float u)>;

// Only the (joint, offset) pairs are copied into the clip, so the returned function does not
// depend on parts staying alive. It emits one matrix per part in the order of parts, which is the
// order figure() builds its PartDef list in, so clip frames and parts line up by index.
Clip clip_of(const std::vector<FigurePart>& parts, const Dims& d, PoseAt pose) {
  std::vector<std::pair<Joint, Mat4>> attach;
  for (const auto& p : parts) attach.emplace_back(p.joint, p.offset);
  return [attach, d, pose](float u) {
    auto j = rig(d, pose(u));
    std::vector<Mat4> out;
    for (const auto& [joint, offset] : attach) out.push_back(j[joint] * offset);
    return out;
  };
}

// Places each part at its frame in the rest pose, turns the three pose functions into clips over
// the same parts, and then moves the meshes out. The clips are made before the defs are moved, but
// they only read joint and offset. Folds are applied to the finished list before assemble().
Model figure(std::vector<FigurePart> parts, const Dims& d, const Pose& rest, PoseAt primary, PoseAt secondary,
             float secondary_length, PoseAt alternate, const std::vector<Fold>& folds = {}) {
  auto j = rig(d, rest);
  std::vector<PartDef> defs;
  for (auto& p : parts) {
    p.def.rest = j[p.joint] * p.offset;
  }
  Tracks t;
  t.primary = clip_of(parts, d, std::move(primary));
  t.secondary = clip_of(parts, d, std::move(secondary));
  t.secondary_length = secondary_length;
  t.alternate = clip_of(parts, d, std::move(alternate));
  for (auto& p : parts) defs.push_back(std::move(p.def));
  for (const Fold& f : folds) fold_part(defs, f.part, f.carrier);
  return assemble(std::move(defs), t);
}

// Smoothstep on a clamped input: smooth(0.25) = 0.0625 × 2.5 ≈ 0.156 and smooth(0.5) = 0.5.
// Anything at or below 0 gives 0, and anything at or above 1 gives 1.
float smooth(float x) {
  x = std::clamp(x, 0.0f, 1.0f);
  return x * x * (3 - 2 * x);
}

// ---------------------------------------------------------------- soldiers

enum class Trooper { Assault, Sniper, AntiAir };

struct TrooperLook {
  Vec3f uniform, dark, hat, gear;
};

// Assault falls to the default case. The four colours fill uniform, dark, hat and gear in that
// order.
TrooperLook look_of(Trooper t) {
  switch (t) {
    case Trooper::Sniper: return {rgb(118, 112, 66), rgb(84, 80, 48), rgb(96, 120, 60), rgb(70, 66, 44)};
    case Trooper::AntiAir: return {rgb(186, 158, 104), rgb(140, 116, 74), rgb(150, 128, 84), rgb(110, 118, 126)};
    default: return {rgb(92, 138, 72), rgb(64, 100, 52), rgb(74, 112, 58), rgb(60, 64, 58)};
  }
}

// The rifle held ready at the chest, pointing forward.
Pose trooper_base(Trooper t) {
  // For the rifles the weapon joint is moved off the chest. The anti-air tube is part of the chest
  // mesh instead, so its weapon stays at IDENTITY and no weapon part is ever added for it.
  Pose p;
  if (t == Trooper::AntiAir) {
    // The tube rests on the right shoulder; both hands steady it.
    p.arm_pitch[1] = 1.2f;
    p.arm_yaw[1] = 0.3f;
    p.elbow[1] = 1.5f;
    p.arm_pitch[0] = 1.3f;
    p.arm_yaw[0] = -0.5f;
    p.elbow[0] = 0.5f;
  } else {
    p.arm_pitch[1] = 0.7f;
    p.arm_yaw[1] = 0.2f;
    p.elbow[1] = 1.2f;
    p.arm_pitch[0] = 1.25f;
    p.arm_yaw[0] = -0.55f;
    p.elbow[0] = 0.35f;
    p.weapon = T(0.07f, 0.1f, 0.12f);
  }
  return p;
}

// The two legs run half a cycle apart. Knee is 0.3 + 0.3·sin, so it stays in 0..0.6 and never
// bends backwards. At u = 0 the left knee is at 0.6 and the right at 0. Bob and the weapon sway
// use 2w, so they peak once per step. Every term is periodic in w, so u = 0 and u = 1 give the
// same pose.
Pose trooper_walk(Trooper t, float u) {
  Pose p = trooper_base(t);
  float w = 2 * PI * u;
  for (int s = 0; s < 2; ++s) {
    float ph = w + (s == 0 ? 0.0f : PI);
    p.hip[s] = 0.5f * std::sin(ph);
    p.knee[s] = 0.3f + 0.3f * std::sin(ph + PI / 2);
    p.ankle[s] = 0.15f * std::sin(ph - PI / 3);
  }
  p.bob = 0.01f * std::cos(2 * w);
  p.twist = 0.08f * std::sin(w);
  p.lean = 0.08f;
  p.weapon = p.weapon * Rx(0.05f * std::sin(2 * w));
  return p;
}

// At time 0 the weapon has just kicked; from 0.23 s on the aim is steady.
Pose trooper_aim(Trooper t, float u) {
  Pose p = trooper_base(t);
  // u is scaled to seconds by CLIP_LENGTH, so the 0.23 s settle time holds whatever the clip
  // length is. Once time reaches 0.23, kick is 0 and the base pose holds.
  float time = u * CLIP_LENGTH;
  float kick = 1.0f - smooth(time / 0.23f);
  p.lean = -0.07f * kick;
  // The kick is applied after the base weapon placement, so it moves the rifle from where it is
  // held rather than from the chest.
  p.weapon = p.weapon * T(0, -0.035f * kick, 0.01f * kick) * Rx(0.15f * kick);
  p.arm_pitch[1] -= 0.15f * kick;
  p.knee[0] = p.knee[1] = 0.08f;
  p.hip[0] = 0.12f;
  p.hip[1] = -0.08f;
  return p;
}

// Hand to hand: a swing of the weapon butt from the right.
Pose trooper_melee(Trooper t, float u) {
  // s rises 0→1→0 over the clip while strike is positive in the first half and negative in the
  // second. At u = 0.25, s ≈ 0.71 and strike = 1, giving twist −0.35. Both are 0 at u = 0 and u =
  // 1, so the swing starts and ends on the base pose.
  Pose p = trooper_base(t);
  float s = std::sin(PI * u);
  float strike = std::sin(2 * PI * u);
  p.twist = -0.35f * strike;
  p.lean = 0.15f * s;
  p.hip[0] = 0.35f * s;
  p.knee[0] = 0.3f * s;
  p.hip[1] = -0.2f * s;
  p.arm_pitch[1] += 0.5f * s;
  p.arm_pitch[0] += 0.3f * s;
  p.weapon = p.weapon * T(-0.02f * s, 0.06f * s, 0.03f * s) * Rz(0.5f * strike) * Rx(-0.3f * s);
  return p;
}

Model trooper_far(Trooper t);

Model trooper(Trooper t, const Detail& d) {
  // Far models are built by a separate function; everything below this line is the full-detail
  // model.
  if (d.lod) return trooper_far(t);
  TrooperLook c = look_of(t);
  // At most 14 parts are added here: two per arm, head, weapon, chest, three per leg and hips.
  std::vector<FigurePart> parts;
  parts.reserve(32);  // parts are filled through references while others are added
  auto add = [&](const char* name, Joint j) -> MeshBuilder& {
    parts.push_back({{name, {}, IDENTITY}, j, IDENTITY});
    return parts.back().def.mesh;
  };
  for (int s = 0; s < 2; ++s) {
    const char* fore = s == 0 ? "forearm_l" : "forearm_r";
    const char* arm = s == 0 ? "arm_l" : "arm_r";
    MeshBuilder& f = add(fore, s == 0 ? FOREARM_L : FOREARM_R);
    box(f, {0, 0, -0.06f}, {0.045f, 0.05f, 0.12f}, c.uniform);
    ball(f, {0, 0, -0.13f}, 0.027f, d.rings(5), d.seg(8), SKIN);
    MeshBuilder& a = add(arm, s == 0 ? ARM_L : ARM_R);
    box(a, {0, 0, -0.06f}, {0.052f, 0.056f, 0.14f}, c.uniform);
  }
  MeshBuilder& head = add("head", HEAD);
  ball(head, {0, 0, 0.07f}, 0.062f, d.rings(7), d.seg(10), SKIN);
  if (t == Trooper::Sniper) {
    // A floppy boonie hat with a wide brim.
    cyl(head, {0, 0, 0.1f}, 0.058f, 0.05f, d.seg(10), c.hat);
    cyl(head, {0, 0, 0.1f}, 0.1f, 0.008f, d.seg(12), c.hat);
  } else {
    // The helmet is a ball flattened to 0.85 of its height, sitting just above the head ball at
    // 0.07.
    ball(head, {0, 0, 0.085f}, 0.071f, d.rings(6), d.seg(10), c.hat, T(0, 0, 0) * S(1, 1, 0.85f));
    cyl(head, {0, 0.005f, 0.085f}, 0.08f, 0.008f, d.seg(12), c.hat);
  }
  if (!d.lod) {
    for (float x : {-0.022f, 0.022f}) box(head, {x, 0.058f, 0.075f}, {0.012f, 0.006f, 0.012f}, DARK);
  }
  if (t != Trooper::AntiAir) {
    MeshBuilder& w = add("weapon", WEAPON);
    // The barrel tube runs from 0.09 to muzzle along y, so this value alone sets the barrel length
    // for each trooper type.
    float muzzle = t == Trooper::Sniper ? 0.3758f : 0.266f;
    box(w, {0, -0.075f, -0.01f}, {0.03f, 0.09f, 0.045f}, WOOD);
    box(w, {0, 0.03f, 0.005f}, {0.035f, 0.14f, 0.04f}, DARK);
    tube(w, {0, 0.09f, 0.0129f}, {0, muzzle, 0.0129f}, 0.009f, d.seg(6), DARK);
    if (t == Trooper::Sniper) {
      tube(w, {0, -0.01f, 0.045f}, {0, 0.11f, 0.045f}, 0.014f, d.seg(8), rgb(30, 32, 36));
      if (!d.lod) {
        // Two thin legs drop from the barrel to x = ±0.04, since x is doubled here.
        for (float x : {-0.02f, 0.02f}) tube(w, {0, 0.22f, 0.005f}, {x * 2, 0.25f, -0.08f}, 0.004f, 4, DARK);
      }
    } else {
      box(w, {0, 0.04f, -0.04f}, {0.025f, 0.03f, 0.06f}, DARK);
      if (!d.lod) box(w, {0, 0.17f, 0.0f}, {0.03f, 0.06f, 0.03f}, WOOD);
    }
  }
  MeshBuilder& chest = add("chest", CHEST);
  box(chest, {0, 0, 0.095f}, {0.2f, 0.11f, 0.18f}, c.uniform);
  box(chest, {0, 0, 0.02f}, {0.205f, 0.115f, 0.03f}, c.dark);
  cyl(chest, {0, 0, 0.18f}, 0.03f, 0.02f, d.seg(8), SKIN);
  if (t == Trooper::AntiAir) {
    // The launcher: its flared end is where the rocket leaves.
    tube(chest, {0.095f, -0.12f, 0.2016f}, {0.095f, 0.24f, 0.2016f}, 0.035f, d.seg(10), c.gear);
    // The cone is built at the origin and then placed by the matrix at the launcher's rear end, y
    // = −0.115.
    cone(chest, {0, 0, 0}, 0.036f, 0.055f, 0.03f, d.seg(10), DARK, T(0.095f, -0.115f, 0.2016f) * Rx(PI / 2));
    box(chest, {0.095f, 0.05f, 0.16f}, {0.02f, 0.04f, 0.05f}, DARK);
    box(chest, {0.06f, 0.08f, 0.23f}, {0.03f, 0.04f, 0.025f}, DARK);
  } else {
    box(chest, {0, -0.075f, 0.1f}, {0.14f, 0.05f, 0.12f}, c.gear);
  }
  if (!d.lod) {
    box(chest, {0.06f, 0.058f, 0.12f}, {0.05f, 0.01f, 0.04f}, c.dark);
    box(chest, {-0.06f, 0.058f, 0.12f}, {0.05f, 0.01f, 0.04f}, c.dark);
  }
  for (int s = 0; s < 2; ++s) {
    MeshBuilder& foot = add(s == 0 ? "foot_l" : "foot_r", s == 0 ? FOOT_L : FOOT_R);
    box(foot, {0, 0.02f, -0.0175f}, {0.065f, 0.11f, 0.035f}, DARK);
    MeshBuilder& shin = add(s == 0 ? "shin_l" : "shin_r", s == 0 ? SHIN_L : SHIN_R);
    box(shin, {0, 0, -0.062f}, {0.06f, 0.066f, 0.125f}, c.uniform);
    MeshBuilder& thigh = add(s == 0 ? "thigh_l" : "thigh_r", s == 0 ? THIGH_L : THIGH_R);
    box(thigh, {0, 0, -0.07f}, {0.07f, 0.076f, 0.15f}, c.uniform);
  }
  MeshBuilder& hips = add("hips", HIPS);
  box(hips, {0, 0, 0.0f}, {0.17f, 0.095f, 0.07f}, c.dark);
  // The rest pose is the aim clip at u = 0.3. The clips are: walk as primary, aim as secondary
  // lasting CLIP_LENGTH, and melee as alternate. Each lambda copies t, so the clips do not depend
  // on this call.
  return figure(
      std::move(parts), SOLDIER, trooper_aim(t, 0.3f), [t](float u) { return trooper_walk(t, u); },
      [t](float u) { return trooper_aim(t, u); }, CLIP_LENGTH, [t](float u) { return trooper_melee(t, u); });
}

// The far view, where a trooper stands a few pixels tall: the same parts,
// but the upper body rides on the chest and each leg is one block on its
// thigh, so a walking trooper is four drawn parts of few triangles.
Model trooper_far(Trooper t) {
  TrooperLook c = look_of(t);
  const Dims& dims = SOLDIER;
  std::vector<FigurePart> parts;
  // 14 parts are added, under the 16 reserved, so the references add() returns are not
  // invalidated.
  parts.reserve(16);
  auto add = [&](const char* name, Joint j) -> MeshBuilder& {
    parts.push_back({{name, {}, IDENTITY}, j, IDENTITY});
    return parts.back().def.mesh;
  };
  // The forearms hide behind the weapon from above; the arms, a pixel
  // each beside the chest, are one block across its front (on the chest).
  for (int s = 0; s < 2; ++s) {
    // These parts get empty meshes but keep the same names and joints as the full model, so both
    // models list the same parts in the same order.
    add(s == 0 ? "forearm_l" : "forearm_r", s == 0 ? FOREARM_L : FOREARM_R);
    add(s == 0 ? "arm_l" : "arm_r", s == 0 ? ARM_L : ARM_R);
  }
  // Head and helmet as two rings of four: seen from above they keep the
  // silhouette of more rings, and every trooper's triangles count, each
  // set up by the software driver's GL thread.
  MeshBuilder& head = add("head", HEAD);
  if (t == Trooper::Sniper) {
    ball(head, {0, 0, 0.07f}, 0.062f, 2, 4, SKIN);
    cyl(head, {0, 0, 0.1f}, 0.1f, 0.03f, 5, c.hat);
  } else {
    // The helmet over the head as one double pyramid: helmet from its rim
    // up, the face below it.
    MeshBuilder h;
    ball(h, {0, 0, 0}, 0.078f, 2, 4, c.hat);
    // Vertices below z = −0.01 turn skin-coloured, so the lower half of the shape reads as the
    // face under the helmet's colour.
    for (auto& v : h.vertices)
      if (v.pos[2] < -0.01f) v.color = SKIN;
    append(head, h, T(0, 0.005f, 0.08f) * S(1, 1, 0.85f));
  }
  if (t != Trooper::AntiAir) {
    MeshBuilder& w = add("weapon", WEAPON);
    float muzzle = t == Trooper::Sniper ? 0.3758f : 0.266f;
    // The single block spans y from −0.12 to muzzle, matching the full rifle from the stock's rear
    // end to the barrel tip. For the assault rifle, muzzle 0.266 gives centre 0.073 and length
    // 0.386.
    box(w, {0, (muzzle - 0.12f) / 2, 0.0f}, {0.035f, muzzle + 0.12f, 0.045f}, DARK);
  }
  // The chest block reaches down over the hips.
  MeshBuilder& chest = add("chest", CHEST);
  box(chest, {0, 0, 0.06f}, {0.2f, 0.11f, 0.25f}, c.uniform);
  // The bar is 2 × 0.125 + 0.052 = 0.302 wide, reaching the outer edges of the full model's
  // 0.052-wide arm boxes at each shoulder.
  box(chest, {0, 0.035f, 0.125f}, {2 * dims.shoulder_x + 0.052f, 0.13f, 0.09f}, c.uniform);
  if (t == Trooper::AntiAir) {
    box(chest, {0.095f, 0.06f, 0.2016f}, {0.07f, 0.36f, 0.07f}, c.gear);
  } else {
    box(chest, {0, -0.075f, 0.1f}, {0.14f, 0.05f, 0.12f}, c.gear);
  }
  for (int s = 0; s < 2; ++s) {
    add(s == 0 ? "foot_l" : "foot_r", s == 0 ? FOOT_L : FOOT_R);
    add(s == 0 ? "shin_l" : "shin_r", s == 0 ? SHIN_L : SHIN_R);
    // Thigh, shin and foot as one block down to the sole.
    MeshBuilder& thigh = add(s == 0 ? "thigh_l" : "thigh_r", s == 0 ? THIGH_L : THIGH_R);
    // 0.14 + 0.125 + 0.035 = 0.3: thigh, shin and foot depth together. Centred at −0.15, the block
    // reaches the same sole height as the full model's foot box.
    float length = dims.thigh + dims.shin + 0.035f;
    box(thigh, {0, 0.01f, -length / 2}, {0.07f, 0.09f, length}, c.uniform);
  }
  add("hips", HIPS);
  // Head and weapon are handed to fold_part with the chest as carrier. Anti-air has no weapon
  // part, so only the head is folded for it.
  std::vector<Fold> folds = {{"head", "chest"}};
  if (t != Trooper::AntiAir) folds.push_back({"weapon", "chest"});
  return figure(
      std::move(parts), dims, trooper_aim(t, 0.3f), [t](float u) { return trooper_walk(t, u); },
      [t](float u) { return trooper_aim(t, u); }, CLIP_LENGTH, [t](float u) { return trooper_melee(t, u); }, folds);
}

// ------------------------------------------------------------------ guards

enum class GuardKind { Plain, Sentinels, Rangers, Medics };

struct GuardLook {
  Vec3f tunic, trim;
};

GuardLook guard_look(GuardKind g) {
  switch (g) {
    case GuardKind::Sentinels: return {rgb(70, 110, 190), rgb(40, 70, 140)};
    case GuardKind::Rangers: return {rgb(70, 140, 80), rgb(110, 80, 50)};
    case GuardKind::Medics: return {rgb(236, 236, 230), rgb(200, 60, 56)};
    default: return {rgb(176, 120, 64), rgb(120, 80, 44)};
  }
}

// Rangers replace both arms for the bow and turn the chest. Sentinels raise only the left (shield)
// arm. Plain and Medics keep the sword stance set above.
Pose guard_stand(GuardKind g) {
  Pose p;
  // Sword arm forward, the other ready.
  p.arm_pitch[1] = 0.45f;
  p.arm_pitch[0] = 0.3f;
  p.arm_roll[0] = p.arm_roll[1] = 0.12f;
  if (g == GuardKind::Rangers) {
    // Bow arm straight at the target, the other hand at the string.
    p.arm_pitch[0] = PI / 2;
    p.arm_yaw[0] = -0.15f;
    p.arm_roll[0] = 0;
    p.arm_pitch[1] = 1.35f;
    p.arm_yaw[1] = 0.6f;
    p.twist = 0.25f;
  } else if (g == GuardKind::Sentinels) {
    p.arm_pitch[0] = 0.9f;
    p.arm_yaw[0] = -0.4f;
  }
  return p;
}

Pose guard_walk(GuardKind g, float u) {
  Pose p = guard_stand(g);
  float w = 2 * PI * u;
  for (int s = 0; s < 2; ++s) {
    float ph = w + (s == 0 ? 0.0f : PI);
    p.hip[s] = 0.45f * std::sin(ph);
    p.knee[s] = 0.25f + 0.25f * std::sin(ph + PI / 2);
    // Each arm swings opposite to the leg on its own side (phase ph + π). Rangers keep their arms
    // fixed so the bow stays aimed.
    if (g != GuardKind::Rangers) p.arm_pitch[s] += 0.3f * std::sin(ph + PI);
  }
  p.bob = 0.012f * std::cos(2 * w);
  p.lean = 0.06f;
  return p;
}

// All terms use whole multiples of w, so the clip loops: the head turns once per cycle while the
// bob and sword arm move three times.
Pose guard_idle(GuardKind g, float u) {
  Pose p = guard_stand(g);
  float w = 2 * PI * u;
  p.bob = 0.006f * std::sin(3 * w);
  p.head_yaw = 0.35f * std::sin(w);
  p.head_pitch = 0.05f * std::sin(2 * w);
  p.arm_pitch[1] += 0.05f * std::sin(3 * w);
  return p;
}

Pose guard_melee(GuardKind g, float u) {
  Pose p = guard_stand(g);
  // Raise the sword, then chop down and across.
  float raise = u < 0.45f ? smooth(u / 0.45f) : 1.0f - smooth((u - 0.45f) / 0.25f);
  float follow = u < 0.45f ? 0.0f : std::sin(PI * std::min(1.0f, (u - 0.45f) / 0.55f));
  p.arm_pitch[1] = 0.4f + 2.2f * raise - 0.3f * follow;
  p.arm_yaw[1] = 0.3f * follow;
  p.twist = 0.3f * raise - 0.35f * follow;
  p.lean = 0.12f * follow;
  p.hip[0] = 0.3f;
  p.knee[0] = 0.25f;
  p.hip[1] = -0.2f;
  if (g != GuardKind::Rangers) p.arm_pitch[0] = 0.8f;
  return p;
}

Model guard(GuardKind g, const Detail& d) {
  GuardLook c = guard_look(g);
  std::vector<FigurePart> parts;
  // The most parts any kind adds is 23 (Rangers), under the 32 reserved.
  parts.reserve(32);  // parts are filled through references while others are added
  auto add = [&](const std::string& name, Joint j, Mat4 offset = IDENTITY) -> MeshBuilder& {
    parts.push_back({{name, {}, IDENTITY}, j, offset});
    return parts.back().def.mesh;
  };
  // The suffix is "_-1" for s = 0 and "_1" for s = 1, the same side sign rig() uses.
  // side_name("guard_arm", 0) gives "guard_arm_-1".
  auto side_name = [](const char* base, int s) { return std::string(base) + (s == 0 ? "_-1" : "_1"); };

  if (g == GuardKind::Sentinels) {
    // Shields on the left arm: wood, then an iron rim and boss, then a gold star.
    Mat4 on_arm = T(0, 0.1f, -0.2f) * Rx(PI / 2);
    MeshBuilder& s1 = add("br1_shield", ARM_L, on_arm);
    cyl(s1, {0, 0, -0.015f}, 0.15f, 0.03f, d.seg(16), rgb(200, 150, 90));
    MeshBuilder& s2 = add("br2_shield", ARM_L, on_arm);
    torus(s2, {0, 0, 0.016f}, 0.15f, 0.012f, d.seg(16), 4, STEEL);
    ball(s2, {0, 0, 0.02f}, 0.035f, d.rings(5), d.seg(8), STEEL);
    MeshBuilder& s3 = add("br3_shield", ARM_L, on_arm);
    for (int i = 0; i < 5; ++i) {
      float a = static_cast<float>(i) * 2 * PI / 5;
      // The same blade box is repeated at five angles 2π/5 apart, forming the star's points.
      box(s3, {0, 0.07f, 0.02f}, {0.03f, 0.09f, 0.01f}, GOLD, Rz(a));
    }
  }

  for (int s = 0; s < 2; ++s) {
    Joint arm = s == 0 ? ARM_L : ARM_R;
    MeshBuilder& l2 = add(side_name("lvl2_плечо", s), arm);
    ball(l2, {0, 0, 0.0f}, 0.06f, d.rings(5), d.seg(10), STEEL, S(1.1f, 1.1f, 0.7f));
    MeshBuilder& l3 = add(side_name("lvl3_плечо", s), arm);
    ball(l3, {0, 0, 0.02f}, 0.075f, d.rings(5), d.seg(10), GOLD, S(1.2f, 1.15f, 0.55f));
    cone(l3, {0, 0, 0.05f}, 0.02f, 0.0f, 0.06f, d.seg(6), STEEL);
    MeshBuilder& a = add(side_name("guard_arm", s), arm);
    box(a, {0, 0, -0.08f}, {0.07f, 0.075f, 0.17f}, c.tunic);
    box(a, {0, 0.025f, -0.2f}, {0.062f, 0.1f, 0.08f}, STEEL);
    ball(a, {0, 0.05f, -0.27f}, 0.035f, d.rings(5), d.seg(8), SKIN);
    if (s == 1 && g != GuardKind::Rangers) {
      // A wooden toy sword held forward.
      box(a, {0, 0.05f, -0.27f}, {0.1f, 0.02f, 0.02f}, GOLD);
      box(a, {0, 0.2f, -0.27f}, {0.018f, 0.28f, 0.05f}, rgb(214, 196, 160));
    }
    if (s == 0 && g == GuardKind::Rangers) {
      MeshBuilder& bow = add("guard_bow", arm, T(0, 0.05f, -0.27f) * Rx(-PI / 2));
      const int n = d.lod ? 4 : 7;
      for (int i = 0; i < n; ++i) {
        // at(k) walks the angle from −0.9 at k = 0 to 0.9 at k = n, so n tubes join consecutive
        // points into the arc. With n = 4 the angles are −0.9, −0.45, 0, 0.45 and 0.9. The middle
        // point is at y = 0.08 and the tips at y ≈ 0.042, z ≈ ±0.204.
        auto at = [&](int k) {
          float angle = -0.9f + 1.8f * static_cast<float>(k) / static_cast<float>(n);
          return Vec3f{0, 0.1f * std::cos(angle) - 0.02f, 0.26f * std::sin(angle)};
        };
        tube(bow, at(i), at(i + 1), 0.012f, d.seg(6), WOOD);
      }
      // The string's ends use the same formula at ±0.9, so it meets at(0) and at(n) exactly.
      tube(bow, {0, 0.1f * std::cos(0.9f) - 0.02f, -0.26f * std::sin(0.9f)},
           {0, 0.1f * std::cos(0.9f) - 0.02f, 0.26f * std::sin(0.9f)}, 0.003f, 4, WHITE);
      tube(bow, {0, -0.1f, 0.02f}, {0, 0.25f, 0.02f}, 0.006f, 4, rgb(200, 170, 120));
      cone(bow, {0, 0, 0}, 0.014f, 0.0f, 0.03f, 6, STEEL, T(0, 0.25f, 0.02f) * Rx(-PI / 2));
    }
  }

  // Head pieces.
  if (g == GuardKind::Sentinels) {
    MeshBuilder& h = add("br1_helmet", HEAD);
    ball(h, {0, 0, 0.12f}, 0.1f, d.rings(6), d.seg(12), rgb(200, 206, 216), S(1, 1, 0.9f));
    cone(h, {0, 0, 0.2f}, 0.02f, 0.0f, 0.05f, d.seg(6), GOLD);
  }
  if (g == GuardKind::Rangers || g == GuardKind::Medics) {
    MeshBuilder& h = add("br1_cap", HEAD);
    Vec3f cap = g == GuardKind::Rangers ? rgb(60, 120, 60) : WHITE;
    cyl(h, {0, 0, 0.14f}, 0.09f, 0.05f, d.seg(12), cap);
    if (g == GuardKind::Rangers) {
      tube(h, {0.06f, -0.02f, 0.17f}, {0.09f, -0.12f, 0.3f}, 0.01f, 4, RED);
    } else {
      box(h, {0, 0.091f, 0.165f}, {0.05f, 0.004f, 0.015f}, RED);
      box(h, {0, 0.091f, 0.165f}, {0.015f, 0.004f, 0.05f}, RED);
    }
  }
  // Every guard kind gets a visor piece, but only non-Medics get the crest below.
  MeshBuilder& visor = add("lvl2_забрало", HEAD);
  box(visor, {0, 0.085f, 0.1f}, {0.13f, 0.02f, 0.06f}, STEEL);
  if (!d.lod)
    for (float z : {0.088f, 0.112f}) box(visor, {0, 0.096f, z}, {0.1f, 0.004f, 0.006f}, DARK);
  if (g != GuardKind::Medics) {
    MeshBuilder& crest = add("lvl3_гребень", HEAD);
    box(crest, {0, -0.01f, 0.22f}, {0.025f, 0.16f, 0.05f}, RED);
    box(crest, {0, -0.08f, 0.19f}, {0.025f, 0.04f, 0.06f}, RED);
  }
  MeshBuilder& head = add("guard_head", HEAD);
  ball(head, {0, 0, 0.09f}, 0.085f, d.rings(7), d.seg(12), SKIN);
  cyl(head, {0, 0, 0.11f}, 0.092f, 0.05f, d.seg(12), STEEL);
  cone(head, {0, 0, 0.16f}, 0.092f, 0.03f, 0.04f, d.seg(12), STEEL);
  if (!d.lod)
    for (float x : {-0.03f, 0.03f}) box(head, {x, 0.082f, 0.085f}, {0.016f, 0.006f, 0.016f}, DARK);

  for (int s = 0; s < 2; ++s) {
    Joint shin = s == 0 ? SHIN_L : SHIN_R;
    Joint thigh = s == 0 ? THIGH_L : THIGH_R;
    MeshBuilder& k2 = add(side_name("lvl2_колено", s), shin);
    box(k2, {0, 0.05f, -0.01f}, {0.07f, 0.02f, 0.08f}, STEEL);
    MeshBuilder& k3 = add(side_name("lvl3_колено", s), shin);
    box(k3, {0, 0.06f, -0.1f}, {0.07f, 0.02f, 0.1f}, GOLD);
    MeshBuilder& knee = add(side_name("guard_knee", s), shin);
    box(knee, {0, 0, -0.09f}, {0.075f, 0.085f, 0.16f}, c.trim);
    // Centred at −0.18 and 0.05 tall, this box reaches down to −0.205 below the shin joint, the
    // full GUARD shin length, so it stands on the ground where the soldier's feet would.
    box(knee, {0, 0.025f, -0.18f}, {0.085f, 0.14f, 0.05f}, DARK);
    MeshBuilder& leg = add(side_name("guard_leg", s), thigh);
    box(leg, {0, 0, -0.09f}, {0.09f, 0.1f, 0.2f}, c.trim);
  }

  if (g == GuardKind::Rangers) {
    // The quiver's three pieces share this offset on the chest, so they stay stacked as one
    // object.
    Mat4 back = T(-0.04f, -0.09f, 0.16f) * Rx(-0.3f) * Ry(0.35f);
    MeshBuilder& q1 = add("br1_quiver", CHEST, back);
    cyl(q1, {0, 0, -0.12f}, 0.04f, 0.2f, d.seg(8), rgb(140, 96, 56));
    MeshBuilder& q2 = add("br2_quiver", CHEST, back);
    for (int i = 0; i < 3; ++i)
      tube(q2, {-0.015f + 0.015f * static_cast<float>(i), 0, 0.05f},
           {-0.015f + 0.015f * static_cast<float>(i), 0, 0.16f}, 0.005f, 4, WHITE);
    MeshBuilder& q3 = add("br3_quiver", CHEST, back);
    torus(q3, {0, 0, 0.08f}, 0.042f, 0.008f, d.seg(10), 4, GOLD);
    torus(q3, {0, 0, -0.1f}, 0.042f, 0.008f, d.seg(10), 4, GOLD);
  }
  if (g == GuardKind::Medics) {
    MeshBuilder& bag = add("br1_medic", CHEST);
    box(bag, {0.15f, 0.0f, 0.04f}, {0.05f, 0.12f, 0.1f}, WHITE);
    box(bag, {0.176f, 0.0f, 0.04f}, {0.004f, 0.07f, 0.022f}, RED);
    box(bag, {0.176f, 0.0f, 0.04f}, {0.004f, 0.022f, 0.07f}, RED);
    MeshBuilder& b2 = add("br2_bottles", CHEST);
    for (float x : {-0.06f, 0.0f}) {
      cyl(b2, {x, 0.07f, -0.02f}, 0.018f, 0.05f, d.seg(8), rgb(120, 220, 120));
      cyl(b2, {x, 0.07f, 0.03f}, 0.008f, 0.02f, 6, WOOD);
    }
    MeshBuilder& b3 = add("br3_bottles", CHEST);
    for (float x : {-0.06f, 0.0f, 0.06f}) {
      cyl(b3, {x, -0.085f, 0.14f}, 0.02f, 0.06f, d.seg(8), rgb(220, 90, 200));
      cyl(b3, {x, -0.085f, 0.2f}, 0.009f, 0.02f, 6, WOOD);
    }
  }

  MeshBuilder& torso = add("guard_torso", CHEST);
  cone(torso, {0, 0, -0.06f}, 0.13f, 0.11f, 0.34f, d.seg(10), c.tunic, S(1.15f, 0.8f, 1));
  box(torso, {0, 0, 0.0f}, {0.25f, 0.17f, 0.04f}, rgb(90, 60, 36));
  box(torso, {0, 0.078f, 0.0f}, {0.04f, 0.02f, 0.035f}, GOLD);
  box(torso, {0, 0.085f, 0.17f}, {0.05f, 0.01f, 0.16f}, c.trim);
  box(torso, {0, 0.085f, 0.2f}, {0.16f, 0.01f, 0.04f}, c.trim);
  cyl(torso, {0, 0, 0.27f}, 0.04f, 0.04f, d.seg(8), SKIN);

  // Rangers idle over CLIP_LENGTH and every other guard kind over LONG_CLIP_LENGTH.
  float idle_length = g == GuardKind::Rangers ? CLIP_LENGTH : LONG_CLIP_LENGTH;
  return figure(
      std::move(parts), GUARD, guard_stand(g), [g](float u) { return guard_walk(g, u); },
      [g](float u) { return guard_idle(g, u); }, idle_length, [g](float u) { return guard_melee(g, u); });
}

}  // namespace

// Each figure kind is produced twice, at full detail and far detail, and the far version's name
// ends in "_lod".
std::vector<Blob> figure_blobs() {
  std::vector<Blob> out;
  Detail full{false}, lod{true};
  out.push_back({"soldier", trooper(Trooper::Assault, full)});
  out.push_back({"assault_lod", trooper(Trooper::Assault, lod)});
  out.push_back({"sniper", trooper(Trooper::Sniper, full)});
  out.push_back({"sniper_lod", trooper(Trooper::Sniper, lod)});
  out.push_back({"antiair", trooper(Trooper::AntiAir, full)});
  out.push_back({"antiair_lod", trooper(Trooper::AntiAir, lod)});
  out.push_back({"guard", guard(GuardKind::Plain, full)});
  out.push_back({"guard_lod", guard(GuardKind::Plain, lod)});
  out.push_back({"guard_sentinels", guard(GuardKind::Sentinels, full)});
  out.push_back({"guard_sentinels_lod", guard(GuardKind::Sentinels, lod)});
  {
    StoredWinding fingerprinted;
    out.push_back({"guard_rangers", guard(GuardKind::Rangers, full)});
  }
  out.push_back({"guard_rangers_lod", guard(GuardKind::Rangers, lod)});
  out.push_back({"guard_medics", guard(GuardKind::Medics, full)});
  out.push_back({"guard_medics_lod", guard(GuardKind::Medics, lod)});
  return out;
}

}  // namespace modelgen
