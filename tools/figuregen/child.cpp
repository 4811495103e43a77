// The child: posegen's skeleton and clips under a skinned body. Figure units
// (one unit is the child's scale length), facing -y, z up, the soles on
// z = 0, the child's left at +x; the bind pose stands with the arms hanging.
#include <cmath>
#include <numbers>

#include "atlas.hpp"
#include "clips.hpp"
#include "figures.hpp"
#include "skin_builder.hpp"

namespace figuregen {

namespace {

constexpr double PI = std::numbers::pi;

const Vec3 X{1, 0, 0}, Y{0, 1, 0}, Z{0, 0, 1};

Rig child_rig() {
  Rig rig;
  for (int i = 0; i < posegen::BONE_COUNT; ++i) {
    const posegen::BoneDef& d = posegen::BONES[i];
    RigBone b{std::string(d.name), d.parent, d.head, d.head + Vec3{0, 0, 0.08}, Mat3{}};
    rig.bones.push_back(b);
  }
  auto tail = [&](posegen::Bone b, Vec3 t) { rig.bones[b].tail = t; };
  auto head_of = [&](posegen::Bone b) { return posegen::BONES[b].head; };
  using namespace posegen;
  tail(ROOT, head_of(SPINE05));
  tail(SPINE05, head_of(SPINE03));
  tail(SPINE03, head_of(SPINE01));
  tail(SPINE01, head_of(NECK01));
  tail(NECK01, head_of(HEAD));
  tail(HEAD, head_of(HEAD) + Vec3{0, 0, 0.2});
  tail(EYE_L, head_of(EYE_L) + Vec3{0, -0.02, 0});
  tail(EYE_R, head_of(EYE_R) + Vec3{0, -0.02, 0});
  for (Bone b : {UPPERARM_L, UPPERARM_R, LOWERARM_L, LOWERARM_R, UPPERLEG_L, UPPERLEG_R, LOWERLEG_L, LOWERLEG_R})
    tail(b, head_of(static_cast<Bone>(b + 1)));
  tail(WRIST_L, head_of(WRIST_L) - Vec3{0, 0, HAND});
  tail(WRIST_R, head_of(WRIST_R) - Vec3{0, 0, HAND});
  tail(FOOT_L, head_of(FOOT_L) + Vec3{0, -0.12, -0.03});
  tail(FOOT_R, head_of(FOOT_R) + Vec3{0, -0.12, -0.03});
  tail(TOY_SLING, head_of(TOY_SLING) + Vec3{0.06, 0, 0});
  tail(TOY_POUCH, head_of(TOY_POUCH) + Vec3{0, 0, -0.01});
  // The look turns the head about its own y (up) and x, the eyes about
  // their z and x: their drawn frames carry those axes.
  rig.bones[HEAD].frame = axes(X, Z, Y * -1.0);
  rig.bones[EYE_L].frame = axes(X, Y * -1.0, Z * -1.0);
  rig.bones[EYE_R].frame = axes(X, Y * -1.0, Z * -1.0);
  return rig;
}

// The frontal projection of a direction from a round part's centre:
// (across, up) as seen from the front, and whether it faces forward.
struct Front {
  double x, z;
  bool facing;
};
Front frontal(double u, double v) {
  double phi = 2 * PI * u, theta = PI * v;
  Vec3 d{-std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), -std::cos(theta)};
  return {d.x, d.z, d.y < 0};
}
Vec3 direction(double u, double v) {
  double phi = 2 * PI * u, theta = PI * v;
  return {-std::sin(theta) * std::sin(phi), std::sin(theta) * std::cos(phi), -std::cos(theta)};
}

// Distance from (x, y) to an ellipse's centre in its own radii.
double ellipse(double x, double y, double cx, double cy, double rx, double ry) {
  double dx = (x - cx) / rx, dy = (y - cy) / ry;
  return std::sqrt(dx * dx + dy * dy);
}

const Rgba SKIN = rgb(246, 204, 172);
const Rgba SKIN_SHADOW = rgb(226, 170, 140);
const Rgba BLUSH = rgb(242, 150, 138);
const Rgba HAIR = rgb(112, 66, 36);
const Rgba HAIR_LIGHT = rgb(160, 104, 58);
const Rgba BROW = rgb(96, 56, 32);
const Rgba LIPS = rgb(200, 92, 84);
const Rgba DENIM = rgb(64, 92, 140);
const Rgba SHOE = rgb(232, 70, 52);
const Rgba SOLE = rgb(244, 242, 236);
const Rgba WOOD = rgb(176, 116, 60);
const Rgba RUBBER = rgb(214, 62, 44);
const Rgba LEATHER = rgb(122, 78, 44);

Rgba skin(double u, double v, std::uint32_t seed) {
  double n = fbm(u * 24, v * 24, seed, 3, 24);
  return shade(SKIN, 0.97 + 0.06 * n);
}

Rgba paint_head(double u, double v) {
  Front f = frontal(u, v);
  Rgba c = skin(u, v, 11);
  // A little shade under the chin and around the sides.
  c = mix(c, SKIN_SHADOW, 0.35 * smoothstep(-0.6, -0.95, f.z));
  if (!f.facing) return c;
  // Cheeks.
  for (double side : {-1.0, 1.0}) {
    double d = ellipse(f.x, f.z, 0.45 * side, -0.18, 0.2, 0.14);
    c = mix(c, BLUSH, 0.55 * (1 - smoothstep(0.3, 1.0, d)));
  }
  // Brows: soft arcs well above the eyes.
  for (double side : {-1.0, 1.0}) {
    double x = f.x * side;
    double arc = 0.27 + 0.06 * std::cos((x - 0.36) * 7.0);
    double in = smoothstep(0.2, 0.24, x) * (1 - smoothstep(0.48, 0.52, x));
    double d = std::fabs(f.z - arc);
    c = mix(c, BROW, in * (1 - smoothstep(0.018, 0.034, d)));
  }
  // Eye sockets a shade darker where the eyeballs sit.
  for (double side : {-1.0, 1.0}) {
    double d = ellipse(f.x, f.z, 0.34 * side, 0.09, 0.2, 0.17);
    c = mix(c, SKIN_SHADOW, 0.25 * (1 - smoothstep(0.7, 1.0, d)));
  }
  // An open smile: the lower half of an ellipse, dark inside, lips round it.
  {
    double d = ellipse(f.x, f.z, 0, -0.27, 0.19, 0.12);
    double lower = smoothstep(-0.26, -0.28, f.z);
    c = mix(c, LIPS, lower * (1 - smoothstep(1.0, 1.15, d)));
    c = mix(c, rgb(120, 36, 40), lower * (1 - smoothstep(0.78, 0.9, d)));
  }
  // Freckles across the nose.
  for (int i = 0; i < 9; ++i) {
    double fx = (i - 4) * 0.07 + 0.02 * std::sin(i * 7.1);
    double fz = -0.08 + 0.04 * std::cos(i * 3.3);
    if (std::fabs(fx) < 0.1) continue;
    double d = ellipse(f.x, f.z, fx, fz, 0.018, 0.018);
    c = mix(c, SKIN_SHADOW, 0.6 * (1 - smoothstep(0.6, 1.0, d)));
  }
  return c;
}

// Strands run down from the crown; the hairline cuts the cap with bangs in
// front, above the ears at the sides and lower at the back.
Rgba paint_hair(double u, double v) {
  Vec3 d = direction(u, v);
  double around = std::atan2(d.x, -d.y);  // 0 in front, +-pi behind
  double strands = fbm(u * 64, v * 6, 23, 3, 64);
  Rgba c = mix(HAIR, HAIR_LIGHT, 0.5 * strands * smoothstep(0.2, 1.0, v));
  c = shade(c, 0.85 + 0.25 * fbm(u * 16, v * 3, 29, 2, 16));
  double side = std::fabs(around) / PI;  // 0 front, 1 back
  double line;
  if (side < 0.3) {
    // Bangs: scallops across the forehead.
    double scallop = 0.06 * std::fabs(std::sin(around * 9.0));
    line = 0.24 + scallop;
  } else if (side < 0.45) {
    line = 0.24 + (0.0 - 0.24) * smoothstep(0.3, 0.45, side);
  } else {
    line = 0.0 + (-0.62 - 0.0) * smoothstep(0.5, 0.8, side);
    line += 0.05 * std::sin(around * 14.0);
  }
  double edge = d.z - line;
  c.a = smoothstep(-0.02, 0.02, edge);
  return c;
}

Rgba paint_shirt(double u, double v) {
  // Near white, so the side's colour shows through: wide bands across the
  // chest, a darker hem and collar.
  double band = 0.5 + 0.5 * std::cos((v - 0.5) * PI * 5);
  double k = 0.78 + 0.2 * smoothstep(0.55, 0.8, band);
  k *= 0.96 + 0.05 * fbm(u * 48, v * 48, 31, 2, 48);
  if (v < 0.06 || v > 0.94) k *= 0.75;
  return {k, k, k, 1};
}

Rgba paint_sleeve(double u, double v) {
  double k = 0.82 * (0.96 + 0.05 * fbm(u * 24, v * 24, 37, 2, 24));
  if (v < 0.12) k *= 0.75;
  return {k, k, k, 1};
}

Rgba paint_shorts(double u, double v) {
  double twill = 0.5 + 0.5 * std::sin((u * 64 + v * 64) * 2 * PI);
  Rgba c = shade(DENIM, 0.9 + 0.08 * twill + 0.08 * fbm(u * 32, v * 16, 41, 3, 32));
  if (v < 0.08) c = shade(c, 0.8);
  return c;
}

Rgba paint_legs(double u, double v) {
  // Skin above white socks with a coloured band.
  if (v < 0.2) {
    Rgba sock = shade(SOLE, 0.95 + 0.05 * fbm(u * 32, v * 32, 43, 2, 32));
    if (v > 0.14 && v < 0.18) sock = shade(SHOE, 0.9);
    return sock;
  }
  return skin(u, v, 47);
}

Rgba paint_shoe(double u, double v) {
  Front f = frontal(u, v);
  Rgba c = shade(SHOE, 0.95 + 0.05 * fbm(u * 32, v * 16, 53, 2, 32));
  // White toe cap and sole.
  if (f.facing && f.z < 0.1 && std::fabs(f.x) < 0.8) c = mix(c, SOLE, smoothstep(0.55, 0.75, -direction(u, v).y));
  if (v < 0.42) c = SOLE;
  // Laces on top.
  if (v > 0.75 && std::fabs(f.x) < 0.25 && f.facing) {
    double lace = 0.5 + 0.5 * std::sin(f.z * 60);
    c = mix(c, SOLE, 0.8 * smoothstep(0.3, 0.7, lace));
  }
  return c;
}

Rgba paint_eye(double u, double v) {
  Front f = frontal(u, v);
  Rgba c = rgb(250, 250, 246);
  if (!f.facing) return c;
  double r = std::sqrt(f.x * f.x + f.z * f.z);
  Rgba iris = mix(rgb(70, 44, 28), rgb(126, 84, 52), smoothstep(0.2, 0.55, r));
  c = mix(c, iris, 1 - smoothstep(0.56, 0.62, r));
  c = mix(c, rgb(14, 10, 8), 1 - smoothstep(0.26, 0.32, r));
  // Catchlight, up and to the side.
  double h = ellipse(f.x, f.z, -0.2, 0.24, 0.12, 0.12);
  c = mix(c, rgb(255, 255, 255), 1 - smoothstep(0.7, 1.0, h));
  return c;
}

Rgba paint_wood(double u, double v) {
  double grain = fbm(u * 4, v * 40, 59, 3);
  return shade(WOOD, 0.8 + 0.35 * grain);
}

Rgba paint_band(double u, double v) {
  Rgba c = v > 0.5 ? RUBBER : LEATHER;
  return shade(c, 0.9 + 0.1 * fbm(u * 8, v * 8, 61, 2));
}

Rgba paint_tear(double, double v) {
  Rgba c = mix(rgb(168, 214, 255), rgb(236, 248, 255), v);
  return c;
}

void build_body(SkinBuilder& b, Atlas& atlas) {
  using namespace posegen;
  auto head = [](Bone bone) { return BONES[bone].head; };

  Surface head_s{atlas.region(0, 0, 256, 160), {1, 1, 1}, 0, 0.75f};
  Surface hair_s{atlas.region(256, 0, 256, 128), {1, 1, 1}, 0, 0.55f};
  Surface eye_s{atlas.region(256, 128, 64, 64), {1, 1, 1}, 0, 0.2f};
  Surface tear_s{atlas.region(320, 128, 64, 64), {1, 1, 1}, 2, 0.15f};
  Surface wood_s{atlas.region(384, 128, 64, 64), {1, 1, 1}, 3, 0.6f};
  Surface band_s{atlas.region(448, 128, 64, 64), {1, 1, 1}, 3, 0.7f};
  Surface shirt_s{atlas.region(0, 160, 256, 160), {1, 1, 1}, 1, 0.9f};
  Surface sleeve_s{atlas.region(256, 192, 64, 128), {1, 1, 1}, 1, 0.9f};
  Surface arm_s{atlas.region(320, 192, 192, 64), {1, 1, 1}, 0, 0.75f};
  Surface legs_s{atlas.region(320, 256, 192, 64), {1, 1, 1}, 0, 0.75f};
  Surface shorts_s{atlas.region(0, 320, 256, 96), {1, 1, 1}, 0, 0.85f};
  Surface shoe_s{atlas.region(256, 320, 256, 96), {1, 1, 1}, 0, 0.5f};

  atlas.paint(head_s.region, paint_head);
  atlas.paint(hair_s.region, paint_hair);
  atlas.paint(shirt_s.region, paint_shirt);
  atlas.paint(sleeve_s.region, paint_sleeve);
  atlas.paint(arm_s.region, [](double u, double v) { return skin(u, v, 67); });
  atlas.paint(shorts_s.region, paint_shorts);
  atlas.paint(legs_s.region, paint_legs);
  atlas.paint(shoe_s.region, paint_shoe);
  atlas.paint(eye_s.region, paint_eye);
  atlas.paint(wood_s.region, paint_wood);
  atlas.paint(band_s.region, paint_band);
  atlas.paint(tear_s.region, paint_tear);

  const Mat3 I{};

  // Head, ears, nose, eyes, hair.
  b.follow({"head"});
  const Vec3 skull{0, -0.012, 0.972};
  b.ellipsoid(skull, I, {0.094, 0.1, 0.106}, 9, 14, head_s);
  b.ellipsoid({0.092, -0.004, 0.962}, I, {0.014, 0.022, 0.03}, 3, 6, arm_s);
  b.ellipsoid({-0.092, -0.004, 0.962}, I, {0.014, 0.022, 0.03}, 3, 6, arm_s);
  b.ellipsoid({0, -0.108, 0.948}, I, {0.011, 0.011, 0.011}, 3, 5, arm_s);
  b.ellipsoid({0, 0.004, 0.985}, I, {0.103, 0.11, 0.113}, 6, 16, hair_s, 0.3, 1.0);
  b.follow({"eye.L"});
  b.ellipsoid(head(EYE_L) + Vec3{0, -0.002, 0}, I, {0.019, 0.013, 0.021}, 4, 7, eye_s);
  b.follow({"eye.R"});
  b.ellipsoid(head(EYE_R) + Vec3{0, -0.002, 0}, I, {0.019, 0.013, 0.021}, 4, 7, eye_s);
  b.follow({"head"});
  for (double side : {-1.0, 1.0})
    b.ellipsoid({0.042 * side, -0.104, 0.925}, I, {0.006, 0.004, 0.014}, 2, 4, tear_s);

  // Neck.
  b.follow({"neck01", "head", "spine01"});
  b.tube(rings_along({0, 0.0, 0.74}, {0, -0.006, 0.9}, 0.036, 0.034, 3), 6, arm_s, false, false);

  // Torso: a shirt from the hem over the shorts to the collar.
  b.follow({"root", "spine05", "spine03", "spine01", "neck01"});
  {
    struct Row {
      double z, half_width, half_depth, y;
    };
    const Row rows[] = {{0.44, 0.104, 0.078, 0.004}, {0.5, 0.1, 0.074, 0.004},   {0.57, 0.097, 0.072, 0.002},
                        {0.64, 0.1, 0.075, 0.0},     {0.7, 0.112, 0.078, 0.0},   {0.745, 0.113, 0.074, 0.002},
                        {0.775, 0.09, 0.062, 0.004}, {0.795, 0.052, 0.044, 0.004}};
    std::vector<Ring> rings;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
      const Row& r = rows[i];
      rings.push_back({{0, r.y, r.z}, X * r.half_width, Y * -r.half_depth, static_cast<double>(i) / 7});
    }
    b.tube(rings, 12, shirt_s, true, false);
  }

  // Arms: a short sleeve over the shoulder, the arm down to the wrist, a
  // mitten of a hand with a thumb.
  for (int s = 0; s < 2; ++s) {
    const double side = s == 0 ? 1.0 : -1.0;
    const Bone upper = s == 0 ? UPPERARM_L : UPPERARM_R;
    const Bone lower = s == 0 ? LOWERARM_L : LOWERARM_R;
    const Bone wrist = s == 0 ? WRIST_L : WRIST_R;
    const std::string sfx = s == 0 ? ".L" : ".R";
    const Vec3 sh = head(upper), el = head(lower), wr = head(wrist);
    b.follow({"spine01", "upperarm01" + sfx});
    {
      std::vector<Ring> rings = rings_along(sh + Vec3{-0.012 * side, 0, 0.028}, sh - Vec3{0, 0, 0.095}, 0.048, 0.044,
                                            3, 0.06);
      b.tube(rings, 8, sleeve_s, true, false);
    }
    b.follow({"upperarm01" + sfx, "lowerarm01" + sfx, "wrist" + sfx});
    {
      std::vector<Ring> rings;
      auto add = [&](Vec3 c, double r, double v) { rings.push_back({c, X * r, Y * -r, v}); };
      // As thick as the contact capsules the rays hit.
      add(sh + Vec3{0, 0, 0.01}, 0.037, 0);
      add(sh + (el - sh) * 0.5, 0.035, 0.25);
      add(el, 0.036, 0.5);
      add(el + (wr - el) * 0.5, 0.03, 0.75);
      add(wr, 0.025, 1);
      b.tube(rings, 6, arm_s, false, false);
    }
    // The elbow, rounded out where the blend of two bones pulls a bent
    // joint in.
    b.follow({"upperarm01" + sfx});
    b.ellipsoid(el, I, {0.036, 0.036, 0.036}, 3, 6, arm_s);
    b.follow({"wrist" + sfx, "lowerarm01" + sfx});
    b.ellipsoid(wr - Vec3{0, 0.002, 0.038}, I, {0.022, 0.027, 0.042}, 4, 6, arm_s);
    b.ellipsoid(wr + Vec3{-0.01 * side, -0.022, -0.03}, I, {0.01, 0.01, 0.02}, 2, 4, arm_s);
  }

  // Shorts: the seat and two short legs, then the legs and trainers.
  b.follow({"root", "spine05"});
  // Deep enough that the seat's contact capsule lies inside it.
  b.ellipsoid({0, 0.008, 0.47}, I, {0.112, 0.092, 0.068}, 5, 10, shorts_s);
  for (int s = 0; s < 2; ++s) {
    const double side = s == 0 ? 1.0 : -1.0;
    const Bone thigh = s == 0 ? UPPERLEG_L : UPPERLEG_R;
    const Bone shin = s == 0 ? LOWERLEG_L : LOWERLEG_R;
    const Bone foot = s == 0 ? FOOT_L : FOOT_R;
    const std::string sfx = s == 0 ? ".L" : ".R";
    const Vec3 hip = head(thigh), knee = head(shin), ankle = head(foot);
    b.follow({"upperleg01" + sfx});
    b.tube(rings_along(hip + Vec3{0.004 * side, 0, 0.03}, hip - Vec3{0, 0, 0.13}, 0.06, 0.055, 3), 8, shorts_s,
           true, false);
    b.follow({"upperleg01" + sfx, "lowerleg01" + sfx, "foot" + sfx});
    {
      std::vector<Ring> rings;
      auto add = [&](Vec3 c, double r, double v) { rings.push_back({c, X * r, Y * -(r * 1.05), v}); };
      add(hip - Vec3{0, 0, 0.06}, 0.046, 1);
      add(knee + (hip - knee) * 0.45, 0.042, 0.8);
      add(knee, 0.036, 0.6);
      add(knee + (ankle - knee) * 0.45, 0.036, 0.4);
      add(ankle + (knee - ankle) * 0.2, 0.029, 0.2);
      add(ankle, 0.027, 0.0);
      std::reverse(rings.begin(), rings.end());
      b.tube(rings, 6, legs_s, false, false);
    }
    b.follow({"foot" + sfx});
    b.ellipsoid(ankle + Vec3{0, -0.045, -0.005}, I, {0.047, 0.106, 0.047}, 5, 8, shoe_s);
  }

  // The slingshot in the left fist: a handle along the bone's x (upright
  // while aiming), two prongs, a band to the pouch in the right fist.
  {
    const Vec3 grip = head(TOY_SLING);
    const Vec3 pouch = head(TOY_POUCH);
    b.follow({"toy.sling"});
    b.tube(rings_along(grip - X * 0.03, grip + X * 0.035, 0.008, 0.008, 2), 4, wood_s, true, false);
    std::array<Vec3, 2> tips;
    for (int s = 0; s < 2; ++s) {
      const double side = s == 0 ? 1.0 : -1.0;
      const Vec3 base = grip + X * 0.032;
      tips[s] = grip + X * 0.075 + Y * (0.028 * side);
      b.tube(rings_along(base, tips[s], 0.007, 0.006, 2), 4, wood_s, false, true);
    }
    b.follow({"toy.sling", "toy.pouch"});
    for (const Vec3& tip : tips) b.tube(rings_along(tip, pouch, 0.0028, 0.0028, 2), 3, band_s, false, false);
    b.follow({"toy.pouch"});
    b.ellipsoid(pouch, I, {0.012, 0.012, 0.012}, 3, 4, band_s);
  }
}

}  // namespace

FigureAssets make_child() {
  const Rig rig = child_rig();
  Atlas atlas(512);
  SkinBuilder b(rig);
  build_body(b, atlas);

  FigureAssets out;
  out.model.vertices = std::move(b.vertices);
  out.model.indices = std::move(b.indices);
  out.model.bones = export_bones(rig);
  for (const posegen::Clip& clip : posegen::child_clips()) {
    out.model.clips.push_back(bake_clip(rig, std::string(clip.name), clip.frames, clip.duration, clip.looping,
                                        [&](double t) {
                                          const posegen::Globals g =
                                              posegen::forward_kinematics(posegen::pose_at(clip, t));
                                          Posed p;
                                          p.rot.assign(g.rot.begin(), g.rot.end());
                                          p.pos.assign(g.pos.begin(), g.pos.end());
                                          return p;
                                        }));
  }
  out.atlas_png = atlas.png();
  return out;
}

}  // namespace figuregen
