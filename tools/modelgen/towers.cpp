// The six towers with their level pieces, the eighteen specialisation
// add-ons and the owner flag. Towers are in world units and stand on the
// table; turrets and barrels turn about the vertical axis through the origin.
#include <cmath>

#include "shapes.hpp"

namespace modelgen {
namespace {
using pel::data::IDENTITY;

const Vec3f WOOD = rgb(196, 148, 92);
const Vec3f DARKER_WOOD = rgb(150, 106, 62);
const Vec3f DARK = rgb(40, 42, 50);
const Vec3f STEEL = rgb(120, 128, 142);
const Vec3f LIGHT_STEEL = rgb(176, 184, 196);
const Vec3f STONE = rgb(150, 156, 166);
const Vec3f GOLD = rgb(240, 196, 70);
const Vec3f RED = rgb(214, 48, 44);
const Vec3f WHITE = rgb(244, 244, 240);
const Vec3f GLASS = rgb(150, 215, 250);

// The full-detail view; the far view passes Detail{true}.
const Detail FULL{};

void plinth(MeshBuilder& m, const Detail& d) {
  // The two discs stack to z = 0.11, the height where most tower bodies and posts start.
  cyl(m, {0, 0, 0}, 0.56f, 0.08f, d.seg(20), WOOD);
  cyl(m, {0, 0, 0.08f}, 0.5f, 0.03f, d.seg(20), DARKER_WOOD);
}

// Turret and barrel sway a little about the vertical axis; the barrel also
// nods. Level pieces stay put.
Tracks tower_tracks(const std::vector<PartDef>& parts) {
  std::vector<Mat4> rest;
  std::vector<int> role;  // 0 still, 1 turret, 2 barrel
  for (const auto& p : parts) {
    rest.push_back(p.rest);
    role.push_back(p.name == "turret" ? 1 : p.name == "barrel" ? 2 : 0);
  }
  Tracks t;
  // Both sways multiply on the left of rest, so they turn about the world's vertical axis through
  // the origin. The barrel's nod multiplies on the right and so tilts about its own pivot, one
  // radian ahead in phase; at u = 0 the yaw is zero and the nod is 0.04 sin 1, about 0.034 rad.
  t.primary = [rest, role](float u) {
    float w = 2 * PI * u;
    std::vector<Mat4> out = rest;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (role[i] == 1) out[i] = Rz(0.06f * std::sin(w)) * rest[i];
      if (role[i] == 2) out[i] = Rz(0.06f * std::sin(w)) * rest[i] * Rx(0.04f * std::sin(w + 1));
    }
    return out;
  };
  // The level modules have role 0 and get tracks that only repeat their rest matrix; only base
  // gets none.
  t.untracked = {"base"};
  return t;
}

// Always builds five parts in the order base, level 2, level 3, turret, barrel, and any kind other
// than cannon, splash or glue builds the beam tower. Only the barrel gets a rest other than
// identity: it is set to its pivot so its mesh can be drawn about the origin.
Model gun_tower(const std::string& kind, const Detail& d) {
  PartDef base{"base", {}, IDENTITY};
  PartDef lvl2{"lvl2_" + kind + "_module", {}, IDENTITY};
  PartDef lvl3{"lvl3_" + kind + "_module", {}, IDENTITY};
  PartDef turret{"turret", {}, IDENTITY};
  PartDef barrel{"barrel", {}, IDENTITY};
  plinth(base.mesh, d);
  if (kind == "cannon") {
    std::vector<std::array<float, 2>> oct;
    for (int i = 0; i < 8; ++i) {
      // The half-step puts the vertices between the axes, so the flat sides face ±X, ±Y and the
      // diagonals.
      float a = (static_cast<float>(i) + 0.5f) * PI / 4;
      oct.push_back({0.4f * std::cos(a), 0.4f * std::sin(a)});
    }
    // The angles increase, so the outline is counter-clockwise as prism expects; the wall runs
    // from the plinth top at 0.11 to 0.5.
    prism(base.mesh, oct, 0.11f, 0.5f, STONE);
    for (int i = 0; i < 8; ++i) {
      float a = static_cast<float>(i) * PI / 4;
      box(base.mesh, {0.38f * std::cos(a), 0.38f * std::sin(a), 0.53f}, {0.1f, 0.1f, 0.07f}, STONE);
    }
    box(base.mesh, {0, -0.37f, 0.22f}, {0.14f, 0.06f, 0.2f}, DARKER_WOOD);
    torus(lvl2.mesh, {0, 0, 0.25f}, 0.41f, 0.018f, d.seg(20), d.tube_sides(4), DARK);
    torus(lvl2.mesh, {0, 0, 0.42f}, 0.41f, 0.018f, d.seg(20), d.tube_sides(4), DARK);
    for (auto [x, y, z] : {std::array{0.46f, -0.28f, 0.17f}, {0.46f, -0.12f, 0.17f}, {0.46f, -0.2f, 0.3f}})
      ball(lvl2.mesh, {x, y, z}, 0.07f, d.rings(6), d.seg(8), DARK);
    torus(lvl3.mesh, {0, 0, 0.5f}, 0.42f, 0.025f, d.seg(20), d.tube_sides(4), GOLD);
    for (int i = 0; i < 4; ++i) {
      float a = static_cast<float>(i) * PI / 2 + PI / 4;
      Vec3f at{0.36f * std::cos(a), 0.36f * std::sin(a), 0.56f};
      tube(lvl3.mesh, at, {at[0], at[1], at[2] + 0.32f}, 0.012f, d.seg(6), DARK);
      // A thin triangle prism stood upright by Rx(PI/2) and turned by Rz(a) to face away from the
      // pole.
      prism(lvl3.mesh, {{0, 0}, {0.14f, 0.05f}, {0, 0.1f}}, -0.004f, 0.004f, RED,
            T(at[0], at[1], at[2] + 0.2f) * Rz(a) * Rx(PI / 2) * T(0, 0, 0));
    }
    cyl(turret.mesh, {0, 0, 0.56f}, 0.3f, 0.06f, d.seg(20), DARKER_WOOD);
    for (float x : {0.15f, -0.15f}) box(turret.mesh, {x, 0, 0.7f}, {0.06f, 0.3f, 0.2f}, WOOD);
    // The barrel pivots at this height; the mesh below is drawn about that point.
    barrel.rest = T(0, 0, 0.72f);
    tube(barrel.mesh, {0, -0.16f, 0}, {0, 0.51f, 0}, 0.085f, d.seg(16), rgb(58, 64, 76));
    torus(barrel.mesh, {0, 0, 0}, 0.09f, 0.02f, d.seg(16), d.tube_sides(6), rgb(70, 78, 92), T(0, 0.48f, 0) * Rx(PI / 2));
    ball(barrel.mesh, {0, -0.16f, 0}, 0.09f, d.rings(6), d.seg(12), rgb(58, 64, 76));
    // The axle is built along Z and turned by Ry(PI/2) to lie across the barrel along X.
    cyl(barrel.mesh, {0, 0, -0.2f}, 0.03f, 0.4f, d.seg(8), DARK, Ry(PI / 2));
  } else if (kind == "splash") {
    const Vec3f TEAL = rgb(64, 190, 178), DEEP = rgb(52, 150, 142);
    cyl(base.mesh, {0, 0, 0.11f}, 0.4f, 0.32f, d.seg(20), TEAL);
    torus(base.mesh, {0, 0, 0.43f}, 0.4f, 0.03f, d.seg(20), d.tube_sides(6), DEEP);
    for (int i = 0; i < 6; ++i) {
      float a = static_cast<float>(i) * PI / 3;
      box(base.mesh, {0.405f * std::cos(a), 0.405f * std::sin(a), 0.27f}, {0.05f, 0.05f, 0.3f}, DEEP, T(0, 0, 0) * Rz(0));
    }
    for (float x : {0.44f, -0.44f}) {
      cyl(lvl2.mesh, {x, 0.1f, 0.11f}, 0.09f, 0.3f, d.seg(12), LIGHT_STEEL);
      cone(lvl2.mesh, {x, 0.1f, 0.41f}, 0.09f, 0.03f, 0.06f, d.seg(12), DEEP);
    }
    for (int i = 0; i < 6; ++i) {
      float a = static_cast<float>(i) * PI / 3 + 0.4f;
      ball(lvl3.mesh, {0.3f * std::cos(a), 0.3f * std::sin(a), 0.5f}, 0.06f, d.rings(6), d.seg(8),
           i % 2 ? rgb(255, 120, 180) : rgb(255, 230, 90));
    }
    cyl(turret.mesh, {0, 0, 0.44f}, 0.18f, 0.06f, d.seg(16), DEEP);
    ball(turret.mesh, {0, 0, 0.66f}, 0.22f, d.rings(8), d.seg(14), GLASS);
    torus(turret.mesh, {0, 0, 0.66f}, 0.22f, 0.02f, d.seg(16), d.tube_sides(4), WHITE);
    barrel.rest = T(0, 0, 0.64f);
    // Two tubes joined at (-0.155, 0.32, 0.05) make a bent hose.
    tube(barrel.mesh, {0, 0.15f, 0}, {-0.155f, 0.32f, 0.05f}, 0.035f, d.seg(10), WHITE);
    tube(barrel.mesh, {-0.155f, 0.32f, 0.05f}, {-0.155f, 0.56f, 0.11f}, 0.035f, d.seg(10), WHITE);
    // Rx(-PI/2) turns +Z onto +Y, and the extra 0.24 rad tilts the nozzle slightly upward.
    cone(barrel.mesh, {0, 0, 0}, 0.05f, 0.025f, 0.06f, d.seg(10), rgb(255, 140, 60), T(-0.155f, 0.55f, 0.11f) * Rx(-PI / 2 + 0.24f));
  } else if (kind == "glue") {
    const Vec3f YELLOW = rgb(250, 190, 48), ORANGE = rgb(230, 140, 30);
    box(base.mesh, {0, 0, 0.27f}, {0.62f, 0.62f, 0.32f}, YELLOW);
    for (int i = 0; i < 5; ++i) {
      float x = -0.24f + 0.12f * static_cast<float>(i);
      // (i * 7) % 3 gives 0, 1, 2, 0, 1, so the drips are 0.06, 0.11, 0.16, 0.06 and 0.11 long,
      // all hanging down from z = 0.43.
      float len = 0.06f + 0.05f * static_cast<float>((i * 7) % 3);
      box(base.mesh, {x, 0.312f, 0.43f - len / 2}, {0.05f, 0.01f, len}, ORANGE);
    }
    box(lvl2.mesh, {0, 0, 0.3f}, {0.64f, 0.64f, 0.08f}, WHITE);
    for (float x : {0.37f, -0.37f}) cyl(lvl2.mesh, {x, -0.15f, 0.11f}, 0.06f, 0.34f, d.seg(10), rgb(240, 240, 244));
    box(lvl3.mesh, {0, 0, 0.44f}, {0.66f, 0.66f, 0.03f}, GOLD);
    for (float x : {0.37f, -0.37f}) cone(lvl3.mesh, {x, -0.15f, 0.45f}, 0.06f, 0.0f, 0.1f, d.seg(10), GOLD);
    cyl(turret.mesh, {0, 0, 0.43f}, 0.2f, 0.28f, d.seg(16), rgb(246, 246, 250));
    cone(turret.mesh, {0, 0, 0.71f}, 0.2f, 0.08f, 0.08f, d.seg(16), ORANGE);
    box(turret.mesh, {0, 0.201f, 0.56f}, {0.2f, 0.01f, 0.1f}, YELLOW);
    barrel.rest = T(0, 0, 0.8f);
    // Built along Z and turned onto +Y, so the nozzle's narrow end points forward from the pivot.
    cone(barrel.mesh, {0, 0, 0}, 0.07f, 0.022f, 0.42f, d.seg(12), ORANGE, Rx(-PI / 2));
    ball(barrel.mesh, {0, 0.43f, 0}, 0.03f, d.rings(6), d.seg(8), rgb(160, 255, 140));
  } else {  // beam
    for (int i = 0; i < 3; ++i) {
      float a = static_cast<float>(i) * 2 * PI / 3 + 0.5f;
      // Three legs rise from a circle of radius 0.42 to meet at the ball at z = 0.56.
      tube(base.mesh, {0.42f * std::cos(a), 0.42f * std::sin(a), 0.1f}, {0, 0, 0.56f}, 0.03f, d.seg(8), rgb(90, 96, 110));
    }
    ball(base.mesh, {0, 0, 0.56f}, 0.07f, d.rings(6), d.seg(10), DARK);
    box(lvl2.mesh, {0, 0, 0.2f}, {0.22f, 0.16f, 0.16f}, rgb(60, 170, 90));
    box(lvl2.mesh, {0, 0.081f, 0.22f}, {0.1f, 0.005f, 0.05f}, GOLD);
    tube(lvl2.mesh, {0, 0.05f, 0.28f}, {0, 0.02f, 0.55f}, 0.012f, d.seg(6), RED);
    for (int i = 0; i < 3; ++i) {
      float a = static_cast<float>(i) * 2 * PI / 3 + 0.5f;
      torus(lvl3.mesh, {0.21f * std::cos(a), 0.21f * std::sin(a), 0.33f}, 0.04f, 0.012f, d.seg(10), d.tube_sides(4), GOLD);
    }
    tube(lvl3.mesh, {0.08f, -0.05f, 0.6f}, {0.14f, -0.1f, 1.0f}, 0.01f, d.seg(6), DARK);
    ball(lvl3.mesh, {0.14f, -0.1f, 1.0f}, 0.03f, d.rings(6), d.seg(8), RED);
    box(turret.mesh, {0, -0.02f, 0.72f}, {0.26f, 0.34f, 0.2f}, rgb(120, 128, 142));
    for (int i = 0; i < 4; ++i)
      box(turret.mesh, {0, -0.15f + 0.07f * static_cast<float>(i), 0.83f}, {0.24f, 0.02f, 0.04f}, DARK);
    barrel.rest = T(0, 0, 0.72f);
    tube(barrel.mesh, {0, 0.1f, 0}, {0, 0.36f, 0}, 0.09f, d.seg(16), rgb(90, 96, 110));
    // A thin lens disc turned from +Z onto +Y and placed at the barrel's tip.
    cyl(barrel.mesh, {0, 0, 0}, 0.075f, 0.02f, d.seg(16), rgb(255, 80, 80), T(0, 0.36f, 0) * Rx(-PI / 2));
  }
  // This push order is the index order that tower_tracks' roles and assemble rely on.
  std::vector<PartDef> parts;
  parts.push_back(std::move(base));
  parts.push_back(std::move(lvl2));
  parts.push_back(std::move(lvl3));
  parts.push_back(std::move(turret));
  parts.push_back(std::move(barrel));
  Tracks t = tower_tracks(parts);
  return assemble(std::move(parts), t);
}

// Three parts with empty Tracks, so none of them is animated; the level modules come before base
// here.
Model barracks(const Detail& d) {
  const Vec3f LOG = rgb(176, 124, 72), ROOF = rgb(200, 70, 60);
  PartDef lvl2{"lvl2_надстройка", {}, IDENTITY};
  PartDef lvl3{"lvl3_надстройка", {}, IDENTITY};
  PartDef base{"base", {}, IDENTITY};
  plinth(base.mesh, d);
  box(base.mesh, {0, 0, 0.3f}, {0.8f, 0.66f, 0.4f}, LOG);
  for (int i = 0; i < 4; ++i) {
    float y = -0.24f + 0.16f * static_cast<float>(i);
    for (float x : {0.41f, -0.41f}) tube(base.mesh, {x, y - 0.08f, 0.19f}, {x, y + 0.08f, 0.19f}, 0.02f, d.seg(6), DARKER_WOOD);
  }
  box(base.mesh, {0, 0.335f, 0.24f}, {0.2f, 0.02f, 0.28f}, DARKER_WOOD);
  // The ring is stood upright by Rx(PI/2) so that it faces the front of the door at +Y.
  torus(base.mesh, {0, 0, 0}, 0.02f, 0.006f, d.seg(8), d.tube_sides(4), DARK, T(0.05f, 0.35f, 0.24f) * Rx(PI / 2));
  for (int i = 0; i < 5; ++i) {
    float x = -0.32f + 0.16f * static_cast<float>(i);
    box(base.mesh, {x, 0.3f, 0.54f}, {0.08f, 0.06f, 0.08f}, LOG);
    box(base.mesh, {x, -0.3f, 0.54f}, {0.08f, 0.06f, 0.08f}, LOG);
  }
  box(lvl2.mesh, {0, -0.05f, 0.63f}, {0.56f, 0.44f, 0.26f}, rgb(206, 160, 100));
  for (float x : {-0.15f, 0.15f}) box(lvl2.mesh, {x, 0.171f, 0.65f}, {0.08f, 0.01f, 0.09f}, DARK);
  // Rx(PI/2) maps the outline's y to height and its extrusion along z to depth, so the gable peaks
  // 0.2 above 0.76 at z = 0.96 and spans y from -0.3 to 0.2 after the shift.
  prism(lvl2.mesh, {{-0.31f, 0}, {0.31f, 0}, {0, 0.2f}}, -0.25f, 0.25f, ROOF, T(0, -0.05f, 0.76f) * Rx(PI / 2));
  cyl(lvl3.mesh, {0.3f, 0.2f, 0.5f}, 0.11f, 0.5f, d.seg(12), LOG);
  cone(lvl3.mesh, {0.3f, 0.2f, 1.0f}, 0.15f, 0.0f, 0.2f, d.seg(12), ROOF);
  tube(lvl3.mesh, {0.3f, 0.2f, 1.15f}, {0.3f, 0.2f, 1.4f}, 0.01f, d.seg(6), DARK);
  // The pennant sits on the pole that rises from the conical roof at 1.15 to 1.4.
  prism(lvl3.mesh, {{0, 0}, {0.18f, 0.05f}, {0, 0.1f}}, -0.004f, 0.004f, RED, T(0.3f, 0.2f, 1.28f) * Rx(PI / 2));
  std::vector<PartDef> parts;
  parts.push_back(std::move(lvl2));
  parts.push_back(std::move(lvl3));
  parts.push_back(std::move(base));
  return assemble(std::move(parts), Tracks{});
}

Model bank(const Detail& d) {
  const Vec3f PINK = rgb(250, 160, 180), DEEP_PINK = rgb(220, 110, 140);
  // The coin part rests at 0.98 and is drawn about its own origin; both discs are turned by
  // Rx(PI/2) to stand upright, facing ±Y.
  PartDef coin{"coin_roof", {}, T(0, 0, 0.98f)};
  cyl(coin.mesh, {0, 0, -0.025f}, 0.17f, 0.05f, d.seg(20), GOLD, Rx(PI / 2));
  cyl(coin.mesh, {0, 0, -0.03f}, 0.11f, 0.06f, d.seg(20), rgb(250, 214, 100), Rx(PI / 2));
  PartDef lvl2{"lvl2_кассета", {}, IDENTITY};
  box(lvl2.mesh, {0.42f, -0.22f, 0.2f}, {0.22f, 0.3f, 0.18f}, rgb(70, 150, 90));
  box(lvl2.mesh, {0.42f, -0.22f, 0.295f}, {0.2f, 0.26f, 0.01f}, rgb(210, 240, 200));
  for (int i = 0; i < 3; ++i) cyl(lvl2.mesh, {0.42f, -0.22f, 0.3f + 0.02f * static_cast<float>(i)}, 0.06f, 0.018f, d.seg(12), GOLD);
  PartDef lvl3{"lvl3_кассета", {}, IDENTITY};
  for (int s = 0; s < 3; ++s) {
    float x = -0.42f + 0.0f * static_cast<float>(s), y = -0.3f + 0.14f * static_cast<float>(s);
    // The stacks hold 3, 5 and 7 coins spaced 0.03 apart; the tallest stack's top coin starts at
    // 0.11 + 0.18 = 0.29.
    int h = 3 + s * 2;
    for (int i = 0; i < h; ++i) cyl(lvl3.mesh, {x, y, 0.11f + 0.03f * static_cast<float>(i)}, 0.06f, 0.026f, d.seg(12), GOLD);
  }
  blob(lvl3.mesh, {-0.38f, 0.28f, 0.26f}, {0.12f, 0.12f, 0.14f}, d.rings(6), d.seg(10), rgb(200, 170, 110));
  cone(lvl3.mesh, {-0.38f, 0.28f, 0.37f}, 0.04f, 0.06f, 0.06f, d.seg(10), rgb(200, 170, 110));
  PartDef base{"base", {}, IDENTITY};
  plinth(base.mesh, d);
  blob(base.mesh, {0, 0, 0.46f}, {0.34f, 0.44f, 0.3f}, d.rings(10), d.seg(16), PINK);
  for (float x : {0.17f, -0.17f})
    for (float y : {0.2f, -0.2f}) cyl(base.mesh, {x, y, 0.1f}, 0.07f, 0.12f, d.seg(10), DEEP_PINK);
  // A snout turned from +Z onto +Y, reaching from y = 0.41 to 0.49, with the two nostril slots at
  // 0.492 just in front.
  cyl(base.mesh, {0, 0, 0}, 0.11f, 0.08f, d.seg(14), DEEP_PINK, T(0, 0.41f, 0.48f) * Rx(-PI / 2));
  for (float x : {0.04f, -0.04f}) box(base.mesh, {x, 0.492f, 0.48f}, {0.03f, 0.005f, 0.05f}, rgb(140, 60, 80));
  for (float x : {0.16f, -0.16f}) {
    cone(base.mesh, {x, 0.22f, 0.68f}, 0.07f, 0.0f, 0.1f, d.seg(8), DEEP_PINK);
    ball(base.mesh, {x * 0.7f, 0.38f, 0.6f}, 0.025f, d.rings(5), d.seg(8), DARK);
  }
  box(base.mesh, {0, 0, 0.765f}, {0.2f, 0.035f, 0.01f}, DARK);
  // A small upright ring at the back (y = -0.46), turned by Ry(PI/2) to face ±X.
  torus(base.mesh, {0, 0, 0}, 0.04f, 0.012f, d.seg(10), d.tube_sides(4), DEEP_PINK, T(0, -0.46f, 0.5f) * Ry(PI / 2));
  std::vector<PartDef> parts;
  parts.push_back(std::move(coin));
  parts.push_back(std::move(lvl2));
  parts.push_back(std::move(lvl3));
  parts.push_back(std::move(base));
  return assemble(std::move(parts), Tracks{});
}

// ---------------------------------------------------------------- add-ons

// The post behind the tower that carries most add-ons, and its top.
const Vec3f POST{-0.36f, -0.36f, 0.11f};
constexpr float POST_TOP = 0.98f;

// Pole from the plinth top at 0.11 to POST_TOP, then a 0.03-thick cap in the branch colour. The
// segment counts are fixed, so add-ons have a single detail level.
void post(MeshBuilder& m, Vec3f colour) {
  cyl(m, POST, 0.035f, POST_TOP - POST[2], 8, DARKER_WOOD);
  cyl(m, {POST[0], POST[1], POST_TOP}, 0.13f, 0.03f, 16, colour);
}

void rank_pieces(MeshBuilder& br2, MeshBuilder& br3, Vec3f colour) {
  torus(br2, {POST[0], POST[1], 0.5f}, 0.045f, 0.014f, 10, 4, LIGHT_STEEL);
  // Two balls on opposite sides of the collar, at angles 0 and π.
  for (float a : {0.0f, PI}) ball(br2, {POST[0] + 0.06f * std::cos(a), POST[1] + 0.06f * std::sin(a), 0.5f}, 0.022f, 5, 8, colour);
  torus(br3, {POST[0], POST[1], 0.7f}, 0.045f, 0.016f, 10, 4, GOLD);
  for (int i = 0; i < 5; ++i) {
    float a = static_cast<float>(i) * 2 * PI / 5;
    // Each spike is built upright from its own base, tilted 0.5 rad by Rx, and then turned by Rz
    // to one of five headings 72° apart.
    box(br3, {0, 0, 0.05f}, {0.02f, 0.015f, 0.1f}, GOLD, T(POST[0], POST[1], 0.76f) * Rz(a) * Rx(0.5f));
  }
}

// How a moving piece moves: its matrix at phase u, from its rest matrix.
using Motion = std::function<Mat4(const Mat4& rest, float u)>;

// Rotations multiply on the right of rest, so a piece turns about its own origin and axes; whole
// turns make u = 0 and u = 1 match, so the clip loops.
Motion spin_z(float turns) {
  return [turns](const Mat4& rest, float u) { return rest * Rz(2 * PI * turns * u); };
}
Motion spin_y(float turns) {
  return [turns](const Mat4& rest, float u) { return rest * Ry(2 * PI * turns * u); };
}
Motion rock(float amount) {
  return [amount](const Mat4& rest, float u) { return rest * Rz(amount * std::sin(2 * PI * u)); };
}
Motion bob(float height) {
  // The translation multiplies on the left, so the piece bobs along the parent's Z whatever its
  // own orientation.
  return [height](const Mat4& rest, float u) { return T(0, 0, height * std::sin(2 * PI * u)) * rest; };
}

struct AddOn {
  std::vector<PartDef> parts;
  std::vector<Motion> motion;  // per part; empty means still
};

// The motion list is padded with empty entries to the number of parts, and an empty entry leaves
// that part at its rest matrix. Both lists are captured by value in the clip, and the part named
// body gets no tracks.
Model finish(AddOn a) {
  std::vector<Mat4> rest;
  for (const auto& p : a.parts) rest.push_back(p.rest);
  a.motion.resize(a.parts.size());
  auto motion = a.motion;
  Tracks t;
  t.primary = [rest, motion](float u) {
    std::vector<Mat4> out = rest;
    for (std::size_t i = 0; i < out.size(); ++i)
      if (motion[i]) out[i] = motion[i](rest[i], u);
    return out;
  };
  t.untracked = {"body"};
  return assemble(std::move(a.parts), t);
}

// The common add-on: body (post), the moving piece on top, the two rank
// pieces. `piece_first` puts the piece before the body.
Model standard_addon(const std::string& piece_name, bool piece_first, Vec3f colour, Mat4 piece_rest,
                     const std::function<void(MeshBuilder&)>& build_piece, Motion motion,
                     const std::function<void(MeshBuilder&)>& extra_body = {}) {
  // piece_first changes only the order of piece and body; the motion list is built to put the
  // motion at the piece's index, and br2 and br3 always follow.
  AddOn a;
  PartDef body{"body", {}, IDENTITY};
  post(body.mesh, colour);
  if (extra_body) extra_body(body.mesh);
  PartDef piece{piece_name, {}, piece_rest};
  build_piece(piece.mesh);
  PartDef br2{"br2_module", {}, IDENTITY}, br3{"br3_module", {}, IDENTITY};
  rank_pieces(br2.mesh, br3.mesh, colour);
  if (piece_first) {
    a.parts.push_back(std::move(piece));
    a.parts.push_back(std::move(body));
    // Two entries only; finish pads the two rank pieces with still motion.
    a.motion = {motion, {}};
  } else {
    a.parts.push_back(std::move(body));
    a.parts.push_back(std::move(piece));
    a.motion = {{}, motion};
  }
  a.parts.push_back(std::move(br2));
  a.parts.push_back(std::move(br3));
  return finish(std::move(a));
}

// The top face of the post's cap, at POST_TOP + 0.03.
const Mat4 ON_POST = T(POST[0], POST[1], POST_TOP + 0.03f);

// Cradled on the turret rather than on a post. The two rank pieces, the pencil and the scope share
// one rest at 0.8 and one sway, so they nod together as a single piece.
Model cannon_pencil() {
  const Vec3f YELLOW = rgb(250, 200, 40);
  AddOn a;
  PartDef body{"body", {}, IDENTITY};
  // A fork on the turret that cradles the pencil.
  for (float x : {0.13f, -0.13f}) box(body.mesh, {x, 0.0f, 0.74f}, {0.04f, 0.12f, 0.16f}, DARK);
  box(body.mesh, {0, 0, 0.66f}, {0.3f, 0.12f, 0.03f}, DARK);
  PartDef br2{"br2_module", {}, T(0, 0, 0.8f)};
  torus(br2.mesh, {0, 0, 0}, 0.075f, 0.012f, 12, 4, LIGHT_STEEL, T(0, 0.35f, 0) * Rx(PI / 2));
  PartDef br3{"br3_module", {}, T(0, 0, 0.8f)};
  torus(br3.mesh, {0, 0, 0}, 0.075f, 0.014f, 12, 4, GOLD, T(0, 0.1f, 0) * Rx(PI / 2));
  torus(br3.mesh, {0, 0, 0}, 0.075f, 0.014f, 12, 4, GOLD, T(0, 0.5f, 0) * Rx(PI / 2));
  PartDef pencil{"weapon_pencil", {}, T(0, 0, 0.8f)};
  std::vector<std::array<float, 2>> hex;
  for (int i = 0; i < 6; ++i) {
    float ang = static_cast<float>(i) * PI / 3;
    hex.push_back({0.07f * std::cos(ang), 0.07f * std::sin(ang)});
  }
  // The hexagonal body is built along Z and turned onto +Y, covering y from -0.22 to 0.62. The
  // wooden cone continues to 0.81, the lead to 0.855, and the ferrule and eraser sit behind.
  prism(pencil.mesh, hex, -0.22f, 0.62f, YELLOW, Rx(-PI / 2));
  cone(pencil.mesh, {0, 0, 0.62f}, 0.07f, 0.022f, 0.19f, 12, rgb(236, 200, 150), Rx(-PI / 2));
  cone(pencil.mesh, {0, 0, 0.81f}, 0.022f, 0.0f, 0.045f, 8, DARK, Rx(-PI / 2));
  cyl(pencil.mesh, {0, 0, -0.29f}, 0.072f, 0.07f, 12, LIGHT_STEEL, Rx(-PI / 2));
  cyl(pencil.mesh, {0, 0, -0.38f}, 0.068f, 0.09f, 12, rgb(250, 140, 160), Rx(-PI / 2));
  PartDef scope{"weapon_scope", {}, T(0, 0, 0.8f)};
  tube(scope.mesh, {0, 0.0f, 0.12f}, {0, 0.3f, 0.12f}, 0.03f, 10, DARK);
  box(scope.mesh, {0, 0.15f, 0.085f}, {0.03f, 0.04f, 0.05f}, DARK);
  cyl(scope.mesh, {0, 0, 0}, 0.026f, 0.005f, 10, GLASS, T(0, 0.3f, 0.12f) * Rx(-PI / 2));
  a.parts.push_back(std::move(body));
  a.parts.push_back(std::move(br2));
  a.parts.push_back(std::move(br3));
  a.parts.push_back(std::move(pencil));
  a.parts.push_back(std::move(scope));
  // Rx on the right nods the parts about their shared pivot at 0.8.
  Motion sway = [](const Mat4& rest, float u) { return rest * Rx(0.03f * std::sin(2 * PI * u)); };
  a.motion = {{}, sway, sway, sway, sway};
  return finish(std::move(a));
}

Model beam_pulse() {
  const Vec3f VIOLET = rgb(150, 110, 230);
  AddOn a;
  PartDef body{"body", {}, IDENTITY};
  post(body.mesh, VIOLET);
  cone(body.mesh, {POST[0], POST[1], POST_TOP + 0.03f}, 0.08f, 0.03f, 0.14f, 12, LIGHT_STEEL);
  // Three coil rings stacked 0.04 apart, with radii 0.07, 0.058 and 0.046.
  for (int i = 0; i < 3; ++i) torus(body.mesh, {POST[0], POST[1], POST_TOP + 0.06f + 0.04f * static_cast<float>(i)}, 0.07f - 0.012f * static_cast<float>(i), 0.01f, 12, 4, rgb(200, 120, 60));
  // The coil rests 0.26 above the post top, so spin_z turns it about its own centre there.
  PartDef coil{"013_Разрядник", {}, T(POST[0], POST[1], POST_TOP + 0.26f)};
  ball(coil.mesh, {0, 0, 0}, 0.09f, 8, 12, LIGHT_STEEL);
  torus(coil.mesh, {0, 0, 0}, 0.1f, 0.015f, 14, 4, VIOLET);
  PartDef br2{"br2_module", {}, IDENTITY}, br3{"br3_module", {}, IDENTITY};
  rank_pieces(br2.mesh, br3.mesh, VIOLET);
  PartDef lamps{"charge_lamps", {}, IDENTITY};
  // White lamps: the scene tints them by the charge.
  for (int i = 0; i < 4; ++i) ball(lamps.mesh, {POST[0] + 0.05f, POST[1] + 0.03f, 0.3f + 0.12f * static_cast<float>(i)}, 0.03f, 5, 8, WHITE);
  a.parts.push_back(std::move(body));
  a.parts.push_back(std::move(coil));
  a.parts.push_back(std::move(br2));
  a.parts.push_back(std::move(br3));
  a.parts.push_back(std::move(lamps));
  // Only the coil moves; the entries follow the push order above.
  a.motion = {{}, spin_z(1), {}, {}, {}};
  return finish(std::move(a));
}

Model bank_salvage() {
  const Vec3f ORANGE = rgb(240, 150, 40);
  AddOn a;
  PartDef body{"body", {}, IDENTITY};
  post(body.mesh, ORANGE);
  // Relative to ON_POST, the magnet rests 0.42 forward and 0.15 lower, under the tip of the
  // crane's arm.
  PartDef magnet{"013_Магнит_разборки", {}, T(POST[0], POST[1] + 0.42f, POST_TOP - 0.12f)};
  tube(magnet.mesh, {0, 0, 0.04f}, {0, 0, 0.22f}, 0.005f, 4, DARK);
  torus(magnet.mesh, {0, 0, 0}, 0.06f, 0.022f, 12, 6, RED, Rx(PI / 2));
  box(magnet.mesh, {0.06f, 0, -0.05f}, {0.045f, 0.045f, 0.08f}, LIGHT_STEEL);
  box(magnet.mesh, {-0.06f, 0, -0.05f}, {0.045f, 0.045f, 0.08f}, LIGHT_STEEL);
  PartDef crane{"013_Кран", {}, ON_POST};
  box(crane.mesh, {0, 0.2f, 0.05f}, {0.05f, 0.52f, 0.05f}, ORANGE);
  box(crane.mesh, {0, -0.1f, 0.04f}, {0.1f, 0.1f, 0.08f}, DARK);
  cyl(crane.mesh, {0, 0, 0}, 0.06f, 0.04f, 10, DARK);
  PartDef br2{"br2_module", {}, IDENTITY}, br3{"br3_module", {}, IDENTITY};
  rank_pieces(br2.mesh, br3.mesh, ORANGE);
  a.parts.push_back(std::move(body));
  a.parts.push_back(std::move(magnet));
  a.parts.push_back(std::move(crane));
  a.parts.push_back(std::move(br2));
  a.parts.push_back(std::move(br3));
  // The crane swings and the magnet hangs from its tip.
  Mat4 post_top = ON_POST;
  Motion swing = [](const Mat4& rest, float u) { return rest * Rz(0.5f * std::sin(2 * PI * u)); };
  // The magnet's rest is taken relative to the post top, turned by the crane's own angle and put
  // back, so it circles the post with the tip. At an angle of 0.5 rad its offset (0, 0.42, -0.15)
  // becomes about (-0.201, 0.369, -0.15).
  Motion hang = [post_top](const Mat4& rest, float u) {
    Mat4 local = Rz(0.5f * std::sin(2 * PI * u));
    Mat4 from_post = pel::data::mat4_mul(
        {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -post_top[12], -post_top[13], -post_top[14], 1}, rest);
    return post_top * local * from_post;
  };
  // The magnet hangs, the crane swings, and the body and rank pieces stay still.
  a.motion = {{}, hang, swing, {}, {}};
  return finish(std::move(a));
}

Model owner_flag(bool far) {
  PartDef flag{"flag", {}, T(0, 0, 0.8f)};
  // A cloth of a few strips so that it can ripple.
  for (int i = 0; i < 4; ++i) {
    // Strip i's far edge (x1, y1) equals strip i + 1's near edge, so the four strips form one
    // continuous zigzag cloth from x = 0.02 to 0.34.
    float x0 = 0.02f + 0.08f * static_cast<float>(i), x1 = x0 + 0.08f;
    float y0 = 0.02f * std::sin(static_cast<float>(i)), y1 = 0.02f * std::sin(static_cast<float>(i + 1));
    MeshBuilder q;
    q.add_quad({x0, y0, -0.2f}, {x1, y1, -0.2f}, {x1, y1, 0}, {x0, y0, 0}, WHITE);
    // The same strip with reversed order, so the cloth shows from both sides.
    q.add_quad({x1, y1, -0.2f}, {x0, y0, -0.2f}, {x0, y0, 0}, {x1, y1, 0}, WHITE);
    append(flag.mesh, q, IDENTITY);
  }
  PartDef body{"body", {}, IDENTITY};
  // A thin pole on every tower: few sides will do, and in the far view,
  // where pole and knob are under a pixel across, fewer still.
  cyl(body.mesh, {0, 0, 0}, 0.06f, 0.03f, far ? 5 : 8, rgb(220, 220, 220));
  cyl(body.mesh, {0, 0, 0}, 0.016f, 0.84f, far ? 3 : 5, rgb(235, 235, 235));
  ball(body.mesh, {0, 0, 0.85f}, 0.03f, far ? 2 : 3, far ? 4 : 6, rgb(250, 250, 250));
  std::vector<PartDef> parts;
  parts.push_back(std::move(flag));
  parts.push_back(std::move(body));
  Mat4 rest = parts[0].rest;
  Tracks t;
  // The flag swings ±0.35 rad about the pole and flutters by Rx at twice that rate. The vector
  // follows parts order, flag then body, and the body's identity entry goes unused because body is
  // untracked.
  t.primary = [rest](float u) {
    float w = 2 * PI * u;
    return std::vector<Mat4>{rest * Rz(0.35f * std::sin(w)) * Rx(0.05f * std::sin(2 * w)), IDENTITY};
  };
  t.untracked = {"body"};
  return assemble(std::move(parts), t);
}

// Builds the eighteen add-ons in a fixed order under their blob names.
std::vector<Blob> addon_blobs() {
  std::vector<Blob> out;
  auto add = [&](std::string name, Model m) { out.push_back({std::move(name), std::move(m)}); };
  const Vec3f RED_C = rgb(220, 70, 60), TEAL = rgb(64, 190, 178), YEL = rgb(250, 190, 48), VIO = rgb(150, 110, 230),
              BROWN = rgb(176, 124, 72), PINK = rgb(250, 150, 180);

  add("branch_cannon_ricochet",
      standard_addon("013_Магнитный_ротор", false, RED_C, ON_POST * T(0, 0, 0.1f), [](MeshBuilder& m) {
        cyl(m, {0, 0, -0.1f}, 0.03f, 0.1f, 8, DARK);
        for (float s : {1.0f, -1.0f}) {
          // Two horseshoe magnets on a bar.
          box(m, {s * 0.13f, 0, 0}, {0.2f, 0.04f, 0.04f}, DARK);
          torus(m, {s * 0.24f, 0, 0}, 0.06f, 0.022f, 10, 5, RED, Rx(PI / 2));
          box(m, {s * 0.24f - 0.06f, 0, -0.06f}, {0.04f, 0.045f, 0.05f}, LIGHT_STEEL);
          box(m, {s * 0.24f + 0.06f, 0, -0.06f}, {0.04f, 0.045f, 0.05f}, LIGHT_STEEL);
        }
      }, spin_z(1)));
  {
    // The braces end the guard right after the pencil, so the add-ons before and after it are
    // still built facing out.
    StoredWinding fingerprinted;
    add("branch_cannon_pencil", cannon_pencil());
  }
  add("branch_cannon_drum",
      standard_addon("013_Барабан", true, RED_C, ON_POST * T(0, 0, 0.12f), [](MeshBuilder& m) {
        // The drum is built along Z and turned onto Y, the axis that spin_y turns about.
        cyl(m, {0, 0, -0.1f}, 0.11f, 0.2f, 12, rgb(90, 96, 110), Rx(-PI / 2));
        for (int i = 0; i < 6; ++i) {
          float a = static_cast<float>(i) * PI / 3;
          cyl(m, {0.07f * std::cos(a), 0.07f * std::sin(a), 0.1f}, 0.022f, 0.005f, 8, DARK, Rx(-PI / 2));
        }
      }, spin_y(1)));
  add("branch_splash_confetti",
      standard_addon("013_Хлопушка", false, TEAL, ON_POST, [YEL](MeshBuilder& m) {
        cone(m, {0, 0, 0}, 0.03f, 0.1f, 0.3f, 12, rgb(255, 110, 170));
        for (int i = 0; i < 3; ++i) torus(m, {0, 0, 0.08f + 0.08f * static_cast<float>(i)}, 0.05f + 0.022f * static_cast<float>(i), 0.01f, 12, 4, i % 2 ? YEL : rgb(80, 200, 255));
        for (int i = 0; i < 5; ++i) {
          float a = static_cast<float>(i) * 2 * PI / 5;
          box(m, {0.06f * std::cos(a), 0.06f * std::sin(a), 0.36f}, {0.03f, 0.03f, 0.01f}, i % 2 ? YEL : RED);
        }
      }, rock(0.3f)));
  add("branch_splash_ink",
      standard_addon("013_Насос", false, TEAL, ON_POST, [](MeshBuilder& m) {
        tube(m, {0, 0, 0.05f}, {0, 0, 0.3f}, 0.012f, 6, LIGHT_STEEL);
        box(m, {0, 0, 0.3f}, {0.16f, 0.03f, 0.03f}, DARK);
      }, bob(0.06f), [](MeshBuilder& m) {
        cyl(m, {POST[0], POST[1], POST_TOP + 0.03f}, 0.09f, 0.14f, 12, rgb(40, 50, 120));
        cyl(m, {POST[0], POST[1], POST_TOP + 0.17f}, 0.04f, 0.04f, 10, DARK);
      }));
  add("branch_splash_paint",
      standard_addon("013_Валик", false, TEAL, ON_POST * T(0, 0, 0.12f), [](MeshBuilder& m) {
        // The roller lies along X, which is the axis its Rx motion spins about.
        cyl(m, {0, 0, -0.12f}, 0.06f, 0.24f, 12, rgb(255, 120, 60), Ry(PI / 2));
        tube(m, {0, 0, 0}, {0, -0.05f, -0.1f}, 0.01f, 6, DARK);
      }, [](const Mat4& rest, float u) { return rest * Rx(2 * PI * u); }));
  add("branch_glue_frost",
      standard_addon("013_Снежный_шар", false, YEL, ON_POST, [](MeshBuilder& m) {
        cyl(m, {0, 0, 0}, 0.09f, 0.05f, 12, DARKER_WOOD);
        ball(m, {0, 0, 0.14f}, 0.1f, 8, 12, rgb(200, 235, 255));
        cone(m, {0, 0, 0.06f}, 0.04f, 0.0f, 0.1f, 8, rgb(40, 140, 70));
        for (int i = 0; i < 4; ++i) ball(m, {0.05f * std::cos(static_cast<float>(i) * 1.7f), 0.05f * std::sin(static_cast<float>(i) * 1.7f), 0.12f + 0.02f * static_cast<float>(i)}, 0.01f, 3, 5, WHITE);
      }, spin_z(1)));
  add("branch_glue_web",
      standard_addon("013_Катушка", true, YEL, ON_POST * T(0, 0, 0.1f), [](MeshBuilder& m) {
        cyl(m, {0, 0, -0.08f}, 0.05f, 0.16f, 12, WHITE);
        for (float z : {-0.09f, 0.07f}) cyl(m, {0, 0, z}, 0.08f, 0.02f, 12, DARKER_WOOD);
      }, spin_z(1)));
  add("branch_glue_bubbles",
      standard_addon("013_Кольцо_пузырей", false, YEL, ON_POST * T(0, 0, 0.2f), [](MeshBuilder& m) {
        torus(m, {0, 0, 0}, 0.12f, 0.014f, 16, 4, rgb(250, 120, 200), Rx(PI / 2));
        tube(m, {0, 0, -0.12f}, {0, 0, -0.2f}, 0.012f, 6, rgb(250, 120, 200));
        ball(m, {0.15f, 0.05f, 0.12f}, 0.035f, 5, 8, rgb(200, 240, 255));
      }, rock(0.4f)));
  add("branch_beam_prism",
      standard_addon("013_Призма", false, VIO, ON_POST * T(0, 0, 0.12f), [](MeshBuilder& m) {
        // A counter-clockwise triangle with vertices 0.1 from its centre, extruded from -0.12 to
        // 0.05.
        prism(m, {{0.1f, 0}, {-0.05f, 0.087f}, {-0.05f, -0.087f}}, -0.12f, 0.05f, rgb(190, 230, 255));
      }, spin_z(1)));
  add("branch_beam_marker",
      standard_addon("013_Радар", true, VIO, ON_POST * T(0, 0, 0.12f), [](MeshBuilder& m) {
        // A dish widening from 0.02 to 0.14, tilted from +Z toward +Y by Rx(-PI/2 + 0.3).
        cone(m, {0, 0, 0}, 0.0f + 0.02f, 0.14f, 0.05f, 14, LIGHT_STEEL, Rx(-PI / 2 + 0.3f));
        tube(m, {0, 0, 0}, {0, 0.055f, 0}, 0.01f, 6, RED);
        tube(m, {0, 0, -0.12f}, {0, 0, 0}, 0.015f, 6, DARK);
      }, spin_z(1)));
  add("branch_beam_pulse", beam_pulse());
  add("branch_barracks_sentinels",
      standard_addon("013_Флаг_стражи", false, BROWN, ON_POST, [](MeshBuilder& m) {
        tube(m, {0, 0, 0}, {0, 0, 0.45f}, 0.012f, 6, DARK);
        MeshBuilder cloth;
        cloth.add_quad({0, 0, 0.25f}, {0.25f, 0, 0.27f}, {0.25f, 0, 0.43f}, {0, 0, 0.45f}, rgb(70, 110, 190));
        cloth.add_quad({0.25f, 0, 0.27f}, {0, 0, 0.25f}, {0, 0, 0.45f}, {0.25f, 0, 0.43f}, rgb(70, 110, 190));
        append(m, cloth, pel::data::IDENTITY);
        box(m, {0.12f, 0, 0.35f}, {0.06f, 0.006f, 0.06f}, WHITE);
      }, rock(0.4f)));
  add("branch_barracks_rangers",
      standard_addon("013_Арбалет_поста", true, BROWN, ON_POST * T(0, 0, 0.1f), [](MeshBuilder& m) {
        box(m, {0, 0.05f, 0}, {0.04f, 0.3f, 0.04f}, DARKER_WOOD);
        for (float s : {1.0f, -1.0f}) tube(m, {0, 0.16f, 0}, {s * 0.16f, 0.09f, 0}, 0.01f, 6, WOOD);
        tube(m, {0.16f, 0.09f, 0}, {-0.16f, 0.09f, 0}, 0.003f, 4, WHITE);
        tube(m, {0, -0.05f, 0.03f}, {0, 0.24f, 0.03f}, 0.006f, 4, LIGHT_STEEL);
      }, rock(0.6f)));
  add("branch_barracks_medics",
      standard_addon("013_Тент", false, BROWN, T(0, 0.42f, 1.0f), [](MeshBuilder& m) {
        MeshBuilder tent;
        tent.add_quad({-0.22f, -0.2f, 0.12f}, {0.22f, -0.2f, 0.12f}, {0.22f, 0.1f, 0}, {-0.22f, 0.1f, 0}, WHITE);
        tent.add_quad({0.22f, -0.2f, 0.12f}, {-0.22f, -0.2f, 0.12f}, {-0.22f, 0.1f, 0}, {0.22f, 0.1f, 0}, WHITE);
        append(m, tent, pel::data::IDENTITY);
        for (int i = 0; i < 3; ++i)
          box(m, {-0.15f + 0.15f * static_cast<float>(i), 0.1f, -0.02f}, {0.07f, 0.01f, 0.05f}, RED);
      }, [](const Mat4& rest, float u) { return rest * Rx(0.12f * std::sin(2 * PI * u)); },
      [](MeshBuilder& m) {
        // A tall pole in front with the plus sign of the medics.
        tube(m, {0, 0.4675f, 0.1f}, {0, 0.4675f, 1.45f}, 0.02f, 8, LIGHT_STEEL);
        box(m, {0, 0.4675f, 1.5555f}, {0.24f, 0.04f, 0.07f}, RED);
        box(m, {0, 0.4675f, 1.5555f}, {0.07f, 0.04f, 0.24f}, RED);
        // The white square is thinner than the red bars at the same centre, so the red cross
        // stands 0.01 proud on both faces.
        box(m, {0, 0.4675f, 1.5555f}, {0.28f, 0.02f, 0.28f}, WHITE);
      }));
  add("branch_bank_interest",
      standard_addon("013_Монетный_счётчик", true, PINK, ON_POST * T(0, 0, 0.12f), [](MeshBuilder& m) {
        cyl(m, {0, 0, -0.09f}, 0.08f, 0.18f, 10, rgb(70, 150, 90), Ry(PI / 2));
        for (int i = 0; i < 10; ++i) {
          // Ten slats 36° apart around the X axis, the axis the counter spins about.
          float a = static_cast<float>(i) * PI / 5;
          box(m, {0, 0.08f * std::cos(a), 0.08f * std::sin(a)}, {0.19f, 0.01f, 0.02f}, GOLD, T(0, 0, 0) * Rx(0));
        }
      }, [](const Mat4& rest, float u) { return rest * Rx(2 * PI * u); }));
  add("branch_bank_market",
      standard_addon("013_Навес_магазина", false, PINK, ON_POST * T(0, 0, 0.32f), [](MeshBuilder& m) {
        for (int i = 0; i < 5; ++i) {
          float x0 = -0.2f + 0.08f * static_cast<float>(i), x1 = x0 + 0.08f;
          // Five stripes alternate in colour, each sloping 0.1 down toward +Y to form the awning.
          Vec3f c = i % 2 ? WHITE : rgb(230, 60, 80);
          MeshBuilder q;
          q.add_quad({x0, -0.1f, 0}, {x1, -0.1f, 0}, {x1, 0.18f, -0.1f}, {x0, 0.18f, -0.1f}, c);
          q.add_quad({x1, -0.1f, 0}, {x0, -0.1f, 0}, {x0, 0.18f, -0.1f}, {x1, 0.18f, -0.1f}, c);
          append(m, q, pel::data::IDENTITY);
        }
      }, [](const Mat4& rest, float u) { return rest * Rx(0.08f * std::sin(2 * PI * u)); },
      [](MeshBuilder& m) {
        box(m, {POST[0], POST[1], POST_TOP + 0.08f}, {0.3f, 0.2f, 0.1f}, rgb(206, 160, 100));
        for (float x : {-0.08f, 0.0f, 0.08f}) ball(m, {POST[0] + x, POST[1], POST_TOP + 0.16f}, 0.03f, 5, 8, x == 0 ? GOLD : rgb(240, 90, 60));
      }));
  add("branch_bank_salvage", bank_salvage());
  return out;
}

}  // namespace

// Each tower and the flag come in two forms, full and _lod with the far Detail. The add-ons follow
// once each, at their single detail level.
std::vector<Blob> tower_blobs() {
  std::vector<Blob> out;
  const Detail far{true};
  for (const char* k : {"cannon", "splash", "glue", "beam"}) {
    out.push_back({std::string("tower_") + k, gun_tower(k, FULL)});
    out.push_back({std::string("tower_") + k + "_lod", gun_tower(k, far)});
  }
  out.push_back({"tower_barracks", barracks(FULL)});
  out.push_back({"tower_barracks_lod", barracks(far)});
  out.push_back({"tower_bank", bank(FULL)});
  out.push_back({"tower_bank_lod", bank(far)});
  out.push_back({"owner_flag", owner_flag(false)});
  out.push_back({"owner_flag_lod", owner_flag(true)});
  for (auto& b : addon_blobs()) out.push_back(std::move(b));
  return out;
}

}  // namespace modelgen
