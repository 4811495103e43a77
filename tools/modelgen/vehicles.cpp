// Toy vehicles: car, tank, plane and helicopter for both sides, each with a
// far-view twin of the same parts.
#include <cmath>
#include <optional>

#include "shapes.hpp"

namespace modelgen {
namespace {

struct SidePalette {
  Vec3f main, light, hull, accent;
};

SidePalette side_palette(int side) {
  if (side == 0) return {rgb(66, 160, 240), rgb(168, 224, 252), rgb(88, 132, 150), rgb(36, 96, 180)};
  return {rgb(242, 108, 78), rgb(255, 196, 120), rgb(176, 112, 76), rgb(196, 60, 40)};
}

const Vec3f DARK = rgb(40, 42, 50);
const Vec3f STEEL = rgb(120, 126, 138);
const Vec3f GLASS = rgb(120, 190, 235);
const Vec3f LAMP = rgb(255, 236, 150);
const Vec3f RED_LAMP = rgb(230, 50, 40);
const Vec3f YELLOW = rgb(255, 214, 90);

// A wheel of radius r and width w, its axle along X, centred on the origin.
MeshBuilder wheel(float r, float w, const Detail& d) {
  MeshBuilder m;
  // Ry(PI / 2) turns the local Z axis onto X, so both cylinders lie along the axle and are centred
  // because each starts half its length behind the origin.
  Mat4 axle = Ry(PI / 2);
  cyl(m, {0, 0, -w / 2}, r, w, d.seg(12), DARK, axle);
  if (!d.lod) {
    // The steel hub is 0.008 longer than the tyre and starts 0.004 further out, so it shows
    // through both side faces by 0.004.
    cyl(m, {0, 0, -w / 2 - 0.004f}, r * 0.55f, w + 0.008f, 8, STEEL, axle);
  }
  return m;
}

Model car(int side, const Detail& d) {
  SidePalette p = side_palette(side);
  // Cabin geometry sits in model coordinates, so its rest transform stays identity.
  PartDef cabin{"fragment_cabin", {}, pel::data::IDENTITY};
  // The cabin body spans y -0.18 to 0.12 and reaches up to z 0.245, which is what the glass and
  // roof offsets below are measured from.
  box(cabin.mesh, {0, -0.03f, 0.2f}, {0.32f, 0.3f, 0.09f}, p.light);
  if (!d.lod) {
    // Each window strip is 0.004 thick and centred 0.001 outside a cabin face (0.121 against 0.12,
    // -0.181 against -0.18), so it shows just proud of the paint.
    box(cabin.mesh, {0, 0.121f, 0.205f}, {0.27f, 0.004f, 0.06f}, GLASS);
    box(cabin.mesh, {0, -0.181f, 0.205f}, {0.27f, 0.004f, 0.06f}, GLASS);
    for (float x : {0.161f, -0.161f}) box(cabin.mesh, {x, -0.03f, 0.207f}, {0.004f, 0.24f, 0.055f}, GLASS);
  }
  // The roof slab spans z 0.245 to 0.25 and lies flush on the cabin top, where the turret ring
  // starts.
  box(cabin.mesh, {0, -0.03f, 0.2475f}, {0.3f, 0.28f, 0.005f}, p.main);

  PartDef chassis{"fragment_chassis", {}, pel::data::IDENTITY};
  box(chassis.mesh, {0, 0, 0.11f}, {0.38f, 0.62f, 0.1f}, p.main);
  box(chassis.mesh, {0, 0.2f, 0.165f}, {0.34f, 0.2f, 0.012f}, p.main);
  box(chassis.mesh, {0, 0.32f, 0.085f}, {0.4f, 0.04f, 0.05f}, DARK);
  box(chassis.mesh, {0, -0.32f, 0.085f}, {0.4f, 0.04f, 0.05f}, DARK);
  // The underside plate sits further in than the game's camera, at its
  // pitch, can look below the chassis: the far view leaves it out.
  if (!d.lod) box(chassis.mesh, {0, 0, 0.05f}, {0.26f, 0.5f, 0.03f}, DARK);
  for (float x : {0.13f, -0.13f}) {
    box(chassis.mesh, {x, 0.312f, 0.125f}, {0.07f, 0.02f, 0.035f}, LAMP);
    box(chassis.mesh, {x, -0.312f, 0.125f}, {0.06f, 0.02f, 0.03f}, RED_LAMP);
  }
  if (!d.lod) {
    // The stripe spans z 0.159 to 0.164, just over the chassis top at 0.16, so it does not fight
    // the top face.
    box(chassis.mesh, {0, 0.02f, 0.1615f}, {0.39f, 0.06f, 0.005f}, rgb(250, 250, 250));
  }

  // The gun turns on the roof around the model's vertical axis.
  PartDef turret{"turret", {}, pel::data::IDENTITY};
  // The ring starts at z 0.25, on the roof top, and the rest of the turret is placed in model
  // coordinates with an identity rest.
  cyl(turret.mesh, {0, 0, 0.25f}, 0.065f, 0.02f, d.seg(12), DARK);
  box(turret.mesh, {0, 0.02f, 0.265f}, {0.07f, 0.14f, 0.045f}, STEEL);
  box(turret.mesh, {0, -0.01f, 0.295f}, {0.09f, 0.03f, 0.03f}, p.accent);
  tube(turret.mesh, {0, 0.08f, 0.26f}, {0, 0.374f, 0.26f}, 0.014f, d.seg(8), DARK);
  // Rx(-PI / 2) points the muzzle along +Y; its length 0.03 from y 0.344 ends at 0.374, the same
  // point where the barrel tube ends.
  if (!d.lod) cyl(turret.mesh, {0, 0, 0}, 0.02f, 0.03f, 8, DARK, T(0, 0.344f, 0.26f) * Rx(-PI / 2));

  std::vector<PartDef> parts{std::move(cabin), std::move(chassis), std::move(turret)};
  const std::pair<const char*, Vec3f> wheels[] = {{"wheel_fl", {0.17f, 0.2f, 0.07f}},
                                                 {"wheel_fr", {-0.17f, 0.2f, 0.07f}},
                                                 {"wheel_rl", {0.17f, -0.2f, 0.07f}},
                                                 {"wheel_rr", {-0.17f, -0.2f, 0.07f}}};
  // Each wheel is its own part, placed by its rest translation; at radius 0.07 and height 0.07 its
  // bottom touches z 0.
  for (const auto& [name, at] : wheels) parts.push_back({name, wheel(0.07f, 0.06f, d), T(at)});
  return assemble(std::move(parts));
}

Model tank(int side, const Detail& d) {
  SidePalette p = side_palette(side);
  PartDef chassis{"fragment_chassis", {}, pel::data::IDENTITY};
  box(chassis.mesh, {0, -0.01f, 0.13f}, {0.28f, 0.5f, 0.1f}, p.hull);
  // The outline is in the XY plane, extruded from z 0.08 to 0.15, and forms the front plate
  // between y 0.24 and 0.3.
  prism(chassis.mesh, {{-0.14f, 0.24f}, {0.14f, 0.24f}, {0.14f, 0.3f}, {-0.14f, 0.3f}}, 0.08f, 0.15f, p.hull);
  box(chassis.mesh, {0, -0.2f, 0.19f}, {0.22f, 0.1f, 0.03f}, mix(p.hull, DARK, 0.4f));
  if (!d.lod) {
    for (float x : {0.07f, -0.07f}) tube(chassis.mesh, {x, -0.26f, 0.16f}, {x, -0.29f, 0.2f}, 0.015f, 6, DARK);
    box(chassis.mesh, {0.1f, 0.18f, 0.19f}, {0.05f, 0.08f, 0.025f}, p.accent);
  }
  auto track = [&](const char* name, float x) {
    PartDef t{name, {}, pel::data::IDENTITY};
    box(t.mesh, {x, 0, 0.09f}, {0.1f, 0.6f, 0.1f}, DARK);
    prism(t.mesh, {{0.02f, 0.3f}, {0.0f, 0.34f}, {-0.06f, 0.34f}, {-0.08f, 0.3f}}, 0, 0.1f, DARK,
          T(x, 0, 0.04f) * Ry(PI / 2) * T(-0.05f, 0, -0.05f));
    box(t.mesh, {x, 0.0f, 0.142f}, {0.11f, 0.62f, 0.006f}, mix(p.hull, DARK, 0.25f));
    if (d.lod) {
      // The road wheels, a pixel each and almost touching in the far view,
      // as one steel strip along the track, as bright on the whole.
      box(t.mesh, {x, 0.0f, 0.065f}, {0.112f, 0.524f, 0.06f}, STEEL);
    } else {
      for (int i = 0; i < 5; ++i) {
        // The five road wheels sit at y -0.22, -0.11, 0, 0.11 and 0.22.
        float y = -0.22f + 0.11f * static_cast<float>(i);
        // A wheel starts at z -0.056 with length 0.112, so after Ry(PI / 2) it is centred on the
        // track at x and as wide as the far-view strip.
        cyl(t.mesh, {0, 0, -0.056f}, 0.042f, 0.112f, d.seg(10), STEEL, T(x, y, 0.065f) * Ry(PI / 2));
      }
    }
    return t;
  };
  // The turret mesh is built around its pivot at (0, -0.02, 0.22), so the barrel lies on the
  // part's own y axis at z 0.
  PartDef turret{"turret", {}, T(0, -0.02f, 0.22f)};
  prism(turret.mesh, {{-0.08f, -0.14f}, {0.08f, -0.14f}, {0.13f, -0.04f}, {0.11f, 0.09f}, {-0.11f, 0.09f}, {-0.13f, -0.04f}},
        -0.04f, 0.05f, p.main);
  cyl(turret.mesh, {0.04f, -0.05f, 0.05f}, 0.035f, 0.02f, d.seg(10), p.light);
  tube(turret.mesh, {0, 0.08f, 0}, {0, 0.4315f, 0}, 0.022f, d.seg(10), DARK);
  // The muzzle block spans y 0.37 to 0.43, ending about where the barrel ends at 0.4315.
  box(turret.mesh, {0, 0.4f, 0}, {0.06f, 0.06f, 0.045f}, DARK);
  if (!d.lod) {
    box(turret.mesh, {0, 0.09f, 0}, {0.09f, 0.04f, 0.07f}, mix(p.main, DARK, 0.3f));
    tube(turret.mesh, {-0.05f, -0.1f, 0.05f}, {-0.05f, -0.1f, 0.16f}, 0.004f, 4, DARK);
  }
  std::vector<PartDef> parts;
  parts.push_back(std::move(chassis));
  parts.push_back(track("fragment_track_l", 0.19f));
  parts.push_back(track("fragment_track_r", -0.19f));
  parts.push_back(std::move(turret));
  return assemble(std::move(parts));
}

// The half-span of the wing is chosen so that the trailing tip corner sits
// 0.435 from the centre: the flying footprint of the plane.
constexpr float PLANE_REACH = 0.435f;

Model plane(int side, const Detail& d) {
  SidePalette p = side_palette(side);
  PartDef fuselage{"fragment_fuselage", {}, pel::data::IDENTITY};
  tube(fuselage.mesh, {0, -0.25f, 0}, {0, 0.24f, 0}, 0.055f, d.seg(12), p.main);
  cone(fuselage.mesh, {0, 0, 0}, 0.055f, 0.035f, 0.05f, d.seg(12), YELLOW, T(0, 0.24f, 0) * Rx(-PI / 2));
  blob(fuselage.mesh, {0, 0.04f, 0.045f}, {0.04f, 0.08f, 0.04f}, d.rings(6), d.seg(10), GLASS);
  if (!d.lod) {
    torus(fuselage.mesh, {0, 0, 0}, 0.056f, 0.008f, 12, 4, p.accent, T(0, 0.18f, 0) * Rx(PI / 2));
    box(fuselage.mesh, {0, 0.08f, -0.05f}, {0.012f, 0.02f, 0.06f}, DARK);
  }

  PartDef tail{"fragment_tail", {}, pel::data::IDENTITY};
  cone(tail.mesh, {0, 0, 0}, 0.055f, 0.02f, 0.12f, d.seg(12), p.main, T(0, -0.25f, 0) * Rx(PI / 2));
  prism(tail.mesh, {{0, 0}, {0.1f, 0}, {0.03f, 0.13f}, {-0.01f, 0.13f}}, -0.008f, 0.008f, p.light,
        T(0, -0.37f, 0.02f) * YZX());
  box(tail.mesh, {0, -0.335f, 0.01f}, {0.26f, 0.06f, 0.014f}, p.light);

  PartDef wing{"fragment_wing", {}, pel::data::IDENTITY};
  const float te_tip = -0.05f, le_tip = 0.02f;
  // With te_tip -0.05 this gives span = sqrt(0.435² - 0.05²) ≈ 0.4321, so the tip corner (span,
  // -0.05) is exactly PLANE_REACH from the centre.
  float span = std::sqrt(PLANE_REACH * PLANE_REACH - te_tip * te_tip);
  for (float s : {1.0f, -1.0f}) {
    std::vector<std::array<float, 2>> outline{{0, -0.08f}, {s * span, te_tip}, {s * span, le_tip}, {0, 0.07f}};
    // Mirroring x reverses the outline's turning sense, so the left wing lists its corners in
    // reverse order to keep the same sense as the right wing.
    if (s < 0) outline = {{0, -0.08f}, {0, 0.07f}, {s * span, le_tip}, {s * span, te_tip}};
    prism(wing.mesh, outline, -0.012f, 0.008f, p.light);
    if (!d.lod) cyl(wing.mesh, {s * span * 0.7f, -0.015f, 0.008f}, 0.03f, 0.002f, 10, p.accent);
  }

  // The spinner sits at y 0.3, just ahead of the nose cone, which ends at 0.29; the two crossed
  // blade boxes form a four-bladed propeller.
  PartDef prop{"prop", {}, T(0, 0.3f, 0)};
  cone(prop.mesh, {0, 0, 0}, 0.03f, 0, 0.05f, d.seg(8), p.accent, Rx(-PI / 2));
  box(prop.mesh, {0, 0, 0}, {0.22f, 0.012f, 0.03f}, DARK);
  box(prop.mesh, {0, 0, 0}, {0.03f, 0.012f, 0.22f}, DARK);
  std::vector<PartDef> parts;
  parts.push_back(std::move(fuselage));
  parts.push_back(std::move(tail));
  parts.push_back(std::move(wing));
  parts.push_back(std::move(prop));
  return assemble(std::move(parts));
}

// The rotor blades reach this far from the mast: the helicopter's flying
// footprint.
constexpr float HELI_REACH = 1.8373f;

Model helicopter(int side, const Detail& d) {
  SidePalette p = side_palette(side);
  const Vec3f hub_at{0, 0, 0.64f};
  const Vec3f tail_at{0.12f, -1.6f, 0.26f};
  std::vector<PartDef> parts;

  PartDef hub{"main_rotor", {}, T(hub_at)};
  cyl(hub.mesh, {0, 0, 0}, 0.09f, 0.06f, d.seg(12), DARK);
  if (!d.lod) ball(hub.mesh, {0, 0, 0.07f}, 0.04f, d.rings(6), d.seg(8), p.accent);
  parts.push_back(std::move(hub));

  const float blade_w = 0.13f;
  // As with the plane, the outer blade corner (blade_len, ±0.065) lands exactly HELI_REACH from
  // the mast: sqrt(1.8373² - 0.065²) ≈ 1.8361.
  const float blade_len = std::sqrt(HELI_REACH * HELI_REACH - (blade_w / 2) * (blade_w / 2));
  for (int i = 0; i < 4; ++i) {
    // The blades start at 45, 135, 225 and 315 degrees around the mast; the fly clip below
    // rebuilds these same angles, so at u 0 it matches the rest pose.
    PartDef blade{"Лопасть_" + std::to_string(i), {}, T(hub_at) * Rz(PI / 4 + static_cast<float>(i) * PI / 2)};
    if (d.lod && i >= 2) {
      // Empty blades are still pushed so that the part count and order stay the same in both
      // views, which the clip's fixed indices depend on.
      parts.push_back(std::move(blade));
      continue;  // the far view's first two blades reach across the hub
    }
    if (d.lod)
      box(blade.mesh, {0, 0, 0.03f}, {2 * blade_len, blade_w, 0.014f}, rgb(70, 74, 84));
    else
      box(blade.mesh, {(0.07f + blade_len) / 2, 0, 0.03f}, {blade_len - 0.07f, blade_w, 0.014f}, rgb(70, 74, 84));
    // The tip band ends at blade_len and is slightly wider and taller than the blade so it shows
    // over it.
    if (!d.lod) box(blade.mesh, {blade_len - 0.08f, 0, 0.031f}, {0.16f, blade_w + 0.002f, 0.016f}, p.light);
    parts.push_back(std::move(blade));
  }

  for (auto [name, x] : {std::pair{"rocket_left", -0.62f}, std::pair{"rocket_right", 0.62f}}) {
    PartDef pod{name, {}, T(x, 0.02f, -0.12f)};
    tube(pod.mesh, {0, -0.26f, 0}, {0, 0.4f, 0}, 0.075f, d.seg(10), mix(p.main, DARK, 0.35f));
    if (!d.lod)
      for (float dx : {-0.025f, 0.025f})
        cone(pod.mesh, {0, 0, 0}, 0.02f, 0.0f, 0.075f, d.seg(6), RED_LAMP, T(dx, 0.4f, 0) * Rx(-PI / 2));
    parts.push_back(std::move(pod));
  }

  // The tail rotor hub keeps its part even when empty in the far view, for the same index reason
  // as the main blades.
  PartDef tail_hub{"tail_rotor", {}, T(tail_at)};
  // The tail hub is under a pixel in the far view, its blades meet there.
  if (!d.lod) cyl(tail_hub.mesh, {0, 0, -0.03f}, 0.04f, 0.06f, d.seg(8), DARK, Ry(PI / 2));
  parts.push_back(std::move(tail_hub));
  for (int i = 0; i < 3; ++i) {
    // Three tail blades are spaced 120 degrees apart about the X axis through tail_at.
    PartDef blade{"Хвостовая_лопасть_" + std::to_string(i), {}, T(tail_at) * Rx(static_cast<float>(i) * 2 * PI / 3)};
    box(blade.mesh, {0.03f, 0, 0.12f}, {0.014f, 0.07f, 0.2f}, rgb(70, 74, 84));
    parts.push_back(std::move(blade));
  }

  PartDef turret{"turret", {}, T(0, 0.72f, -0.3f)};
  if (d.lod) {
    // From above the ball hides under the nose and the two guns poking out
    // ahead of it are a pixel together: one steel bar.
    box(turret.mesh, {0, 0.187f, 0}, {0.072f, 0.314f, 0.032f}, STEEL);
  } else {
    ball(turret.mesh, {0, 0, 0}, 0.075f, d.rings(6), d.seg(10), DARK);
    tube(turret.mesh, {0.02f, 0.03f, 0}, {0.02f, 0.344f, 0}, 0.016f, d.seg(6), STEEL);
    tube(turret.mesh, {-0.02f, 0.03f, 0}, {-0.02f, 0.32f, 0}, 0.016f, d.seg(6), STEEL);
  }
  parts.push_back(std::move(turret));

  PartDef body{"fuselage", {}, pel::data::IDENTITY};
  blob(body.mesh, {0, 0.15f, 0}, {0.4f, 0.78f, 0.42f}, d.rings(8), d.seg(14), p.main);
  blob(body.mesh, {0, 0.56f, 0.1f}, {0.31f, 0.37f, 0.3f}, d.rings(6), d.seg(12), GLASS);
  // The boom is tilted 0.07 rad from straight back so it rises from the body toward the tail at z
  // 0.26.
  cone(body.mesh, {0, 0, 0}, 0.16f, 0.05f, 1.25f, d.seg(10), p.main, T(0, -0.45f, 0.08f) * Rx(PI / 2 - 0.07f));
  prism(body.mesh, {{0, 0}, {0.24f, 0}, {0.14f, 0.36f}, {0.02f, 0.36f}}, -0.012f, 0.012f, p.accent,
        T(0, -1.72f, 0.12f) * YZX());
  box(body.mesh, {0, 0.02f, -0.12f}, {1.24f, 0.22f, 0.05f}, mix(p.main, DARK, 0.2f));
  cyl(body.mesh, {0, 0, 0.35f}, 0.07f, 0.29f, d.seg(10), DARK);
  for (float x : {0.38f, -0.38f}) {
    // The skids lie at z -0.55 from y -0.55 to 0.75; the struts join them to the body at 0.6 of
    // their x.
    tube(body.mesh, {x, -0.55f, -0.55f}, {x, 0.75f, -0.55f}, 0.03f, d.seg(8), DARK);
    if (d.lod) continue;  // the struts hide under the body from above
    tube(body.mesh, {x, 0.38f, -0.55f}, {x * 0.6f, 0.38f, -0.25f}, 0.022f, d.seg(6), DARK);
    tube(body.mesh, {x, -0.25f, -0.55f}, {x * 0.6f, -0.25f, -0.25f}, 0.022f, d.seg(6), DARK);
  }
  if (!d.lod) {
    box(body.mesh, {0, -0.06f, 0.4f}, {0.38f, 0.5f, 0.08f}, mix(p.main, DARK, 0.3f));
    for (float x : {0.37f, -0.37f}) box(body.mesh, {x, 0.06f, 0.08f}, {0.07f, 0.28f, 0.15f}, GLASS);
  }
  parts.push_back(std::move(body));

  // Rotors spin (two turns of the main rotor, three of the tail rotor per
  // loop) while the whole machine bobs gently.
  std::vector<Mat4> rest;
  // The rest transforms are copied in push order before parts is moved into assemble: 0 hub, 1 to
  // 4 blades, 5 and 6 pods, 7 tail hub, 8 to 10 tail blades, 11 turret, 12 body.
  for (const auto& pd : parts) rest.push_back(pd.rest);
  Clip fly = [rest, hub_at, tail_at](float u) {
    // At u 1 the main rotor has turned 2w = 4π and the tail rotor 3w = 6π while both sines return
    // to 0, so the loop ends where it began.
    float w = 2 * PI * u;
    // The bob raises the model by up to 0.03 and pitches it by up to 0.025 rad, and it is applied
    // to every part.
    Mat4 bob = T(0, 0, 0.03f * std::sin(w)) * Rx(0.025f * std::sin(w));
    std::vector<Mat4> out(rest.size());
    out[0] = bob * T(hub_at) * Rz(2 * w);
    for (int i = 0; i < 4; ++i) out[1 + i] = bob * T(hub_at) * Rz(PI / 4 + static_cast<float>(i) * PI / 2 + 2 * w);
    out[5] = bob * rest[5];
    out[6] = bob * rest[6];
    out[7] = bob * T(tail_at) * Rx(3 * w);
    for (int i = 0; i < 3; ++i) out[8 + i] = bob * T(tail_at) * Rx(static_cast<float>(i) * 2 * PI / 3 + 3 * w);
    out[11] = bob * rest[11];
    out[12] = bob * rest[12];
    return out;
  };
  Tracks tracks;
  tracks.primary = fly;
  // Both tracks play the same flying loop.
  tracks.secondary = fly;
  if (d.lod) {
    // The blades turn with their hubs.
    for (int i = 0; i < 4; ++i) fold_part(parts, "Лопасть_" + std::to_string(i), "main_rotor");
    for (int i = 0; i < 3; ++i) fold_part(parts, "Хвостовая_лопасть_" + std::to_string(i), "tail_rotor");
  }
  return assemble(std::move(parts), tracks);
}

}  // namespace

// Produces 16 blobs, 4 vehicles for each of 2 sides at 2 levels of detail, in the order side 0
// full, side 0 far, side 1 full, side 1 far.
std::vector<Blob> vehicle_blobs() {
  std::vector<Blob> out;
  for (int side : {0, 1}) {
    for (bool lod : {false, true}) {
      Detail d{lod};
      // For example side 1 in the far view gives the suffix "1_lod" and names such as
      // "tank_1_lod".
      std::string suffix = std::to_string(side) + (lod ? "_lod" : "");
      out.push_back({"car_" + suffix, car(side, d)});
      out.push_back({"tank_" + suffix, tank(side, d)});
      std::optional<StoredWinding> fingerprinted;
      // The optional holds a value only for side 0 at full detail, and that value lives while that
      // pass's plane and helicopter are built.
      if (side == 0 && !lod) fingerprinted.emplace();
      out.push_back({"plane_" + suffix, plane(side, d)});
      out.push_back({"helicopter_" + suffix, helicopter(side, d)});
    }
  }
  return out;
}

}  // namespace modelgen
