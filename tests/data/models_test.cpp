/*
 * Checks the built-in model table against a hand-written list and checks the lookups that choose a
 * model for a game object. expected_models gives each table name its part names in order, the
 * tracks its parts carry and the one part left without tracks. with() and std::erase derive
 * variants from the GUARD and SOLDIER lists. Further tests pair far views with full models,
 * measure footprints, gate bounds and muzzle points, probe the procedural fallbacks, and read each
 * blob's raw header.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/assets.hpp"
#include "data/mesh_builder.hpp"
#include "data/models.hpp"
#include "fatal_message.hpp"
#include "model_parts.hpp"

using namespace pel::data;

namespace {

using Names = std::vector<std::string>;

// Inserts `add` before the first name equal to `before` (or at the end).
Names with(Names base, const std::string& before, const Names& add) {
  // An absent `before` yields end(), so the names are appended.
  auto it = std::find(base.begin(), base.end(), before);
  base.insert(it, add.begin(), add.end());
  return base;
}

// The guard's parts in blob order. The sentinel, ranger and medic lists below are built from it.
const Names GUARD = {"lvl2_плечо_-1", "lvl3_плечо_-1", "guard_arm_-1", "lvl2_плечо_1", "lvl3_плечо_1", "guard_arm_1",
                     "lvl2_забрало", "lvl3_гребень", "guard_head", "lvl2_колено_-1", "lvl3_колено_-1",
                     "guard_knee_-1", "guard_leg_-1", "lvl2_колено_1", "lvl3_колено_1", "guard_knee_1",
                     "guard_leg_1", "guard_torso"};
// The soldier's parts in blob order. The anti-air list is this one without weapon.
const Names SOLDIER = {"forearm_l", "arm_l", "forearm_r", "arm_r", "head", "weapon", "chest",
                       "foot_l", "shin_l", "thigh_l", "foot_r", "shin_r", "thigh_r", "hips"};

// The test requires the part named `still` to carry no track and every other part to carry exactly
// the tracks in `tracks`.
struct Expect {
  Names parts;
  std::string tracks;  // the tracks every tracked part carries: "", "P", "PS" or "PSA"
  std::string still;   // a part that carries none ("" when all carry `tracks`)
};

std::map<std::string, Expect> expected_models() {
  std::map<std::string, Expect> e;
  // Single-part models named body, with no tracks.
  for (const char* n : {"slot", "gate_0", "gate_1", "play_ball", "play_block", "play_ribbon", "child_chair",
                        "projectile_ink", "projectile_brick", "projectile_pellet", "projectile_pencil",
                        "projectile_rocket"})
    e[n] = {{"body"}, "", ""};
  // Each vehicle has a side 0 and a side 1, and each has a _lod far view with the same parts.
  for (std::string side : {"0", "1", "0_lod", "1_lod"}) {
    e["car_" + side] = {{"fragment_cabin", "fragment_chassis", "turret", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"}, "", ""};
    e["tank_" + side] = {{"fragment_chassis", "fragment_track_l", "fragment_track_r", "turret"}, "", ""};
    e["plane_" + side] = {{"fragment_fuselage", "fragment_tail", "fragment_wing", "prop"}, "", ""};
    e["helicopter_" + side] = {{"main_rotor", "Лопасть_0", "Лопасть_1", "Лопасть_2", "Лопасть_3", "rocket_left",
                                "rocket_right", "tail_rotor", "Хвостовая_лопасть_0", "Хвостовая_лопасть_1",
                                "Хвостовая_лопасть_2", "turret", "fuselage"},
                               "PS", ""};
  }
  for (const char* n : {"soldier_0", "soldier_1", "sniper_0", "sniper_1", "assault_lod", "sniper_lod"}) e[n] = {SOLDIER, "PSA", ""};
  Names antiair = SOLDIER;
  std::erase(antiair, "weapon");
  for (const char* n : {"antiair_0", "antiair_1", "antiair_lod"}) e[n] = {antiair, "PSA", ""};
  for (const char* n : {"guard", "guard_0", "guard_1", "guard_lod"}) e[n] = {GUARD, "PSA", ""};
  // Inserting before a name puts the new parts ahead of it: br1_helmet before lvl2_забрало, and
  // the three shields before lvl2_плечо_-1.
  Names sentinels = with(with(GUARD, "lvl2_забрало", {"br1_helmet"}), "lvl2_плечо_-1", {"br1_shield", "br2_shield", "br3_shield"});
  Names rangers = with(with(with(GUARD, "lvl2_плечо_1", {"guard_bow"}), "lvl2_забрало", {"br1_cap"}), "guard_torso",
                       {"br1_quiver", "br2_quiver", "br3_quiver"});
  Names medics = GUARD;
  std::erase(medics, "lvl3_гребень");
  // Medics first drop lvl3_гребень, then gain br1_cap before lvl2_забрало and three parts before
  // guard_torso.
  medics = with(with(medics, "lvl2_забрало", {"br1_cap"}), "guard_torso", {"br1_medic", "br2_bottles", "br3_bottles"});
  for (std::string lod : {"", "_lod"}) {
    e["guard_sentinels" + lod] = {sentinels, "PSA", ""};
    e["guard_rangers" + lod] = {rangers, "PSA", ""};
    e["guard_medics" + lod] = {medics, "PSA", ""};
  }
  for (std::string lod : {"", "_lod"}) {
    for (std::string k : {"cannon", "splash", "glue", "beam"})
      e["tower_" + k + lod] = {{"base", "lvl2_" + k + "_module", "lvl3_" + k + "_module", "turret", "barrel"}, "P", "base"};
    e["tower_barracks" + lod] = {{"lvl2_надстройка", "lvl3_надстройка", "base"}, "", ""};
    e["tower_bank" + lod] = {{"coin_roof", "lvl2_кассета", "lvl3_кассета", "base"}, "", ""};
  }
  e["owner_flag"] = {{"flag", "body"}, "P", "body"};
  e["child_table"] = {{"body", "decor_chair"}, "P", "body"};
  // Names are compared as exact strings, so -0 and 0 are distinct.
  e["play_car"] = {{"wheel_-0.44_-0", "wheel_-0.44_0", "wheel_0.44_-0", "wheel_0.44_0", "body"}, "", ""};
  e["branch_cannon_pencil"] = {{"body", "br2_module", "br3_module", "weapon_pencil", "weapon_scope"}, "P", "body"};
  e["branch_beam_pulse"] = {{"body", "013_Разрядник", "br2_module", "br3_module", "charge_lamps"}, "P", "body"};
  e["branch_bank_salvage"] = {{"body", "013_Магнит_разборки", "013_Кран", "br2_module", "br3_module"}, "P", "body"};
  const std::pair<const char*, Names> others[] = {
      {"branch_cannon_ricochet", {"body", "013_Магнитный_ротор"}}, {"branch_cannon_drum", {"013_Барабан", "body"}},
      {"branch_splash_confetti", {"body", "013_Хлопушка"}},        {"branch_splash_ink", {"body", "013_Насос"}},
      {"branch_splash_paint", {"body", "013_Валик"}},              {"branch_glue_frost", {"body", "013_Снежный_шар"}},
      {"branch_glue_web", {"013_Катушка", "body"}},                {"branch_glue_bubbles", {"body", "013_Кольцо_пузырей"}},
      {"branch_beam_prism", {"body", "013_Призма"}},               {"branch_beam_marker", {"013_Радар", "body"}},
      {"branch_barracks_sentinels", {"body", "013_Флаг_стражи"}},  {"branch_barracks_rangers", {"013_Арбалет_поста", "body"}},
      {"branch_barracks_medics", {"body", "013_Тент"}},            {"branch_bank_interest", {"013_Монетный_счётчик", "body"}},
      {"branch_bank_market", {"body", "013_Навес_магазина"}},
  };
  // Each of these branch models ends with br2_module and br3_module, and only body is without a
  // track.
  for (const auto& [name, parts] : others) {
    Names all = parts;
    all.insert(all.end(), {"br2_module", "br3_module"});
    e[name] = {all, "P", "body"};
  }
  return e;
}

}  // namespace

TEST(Models, TableNamesPartsAndTracks) {
  auto expected = expected_models();
  // 80 names over 75 distinct blobs, so some names share a blob.
  ASSERT_EQ(model_table().size(), 80u);
  std::set<std::string_view> blobs;
  for (const auto& entry : model_table()) blobs.insert(entry.asset);
  EXPECT_EQ(blobs.size(), 75u);

  for (const auto& entry : model_table()) {
    std::string name(entry.name);
    SCOPED_TRACE(name);
    // Every table name must have an expected entry.
    ASSERT_TRUE(expected.contains(name));
    auto m = model_blob(name);
    ASSERT_TRUE(m);
    const Expect& e = expected[name];
    EXPECT_EQ(part_names(*m), e.parts);
    for (const auto& p : m->parts) {
      SCOPED_TRACE(p.name);
      bool still = p.name == e.still;
      // A part carries a track only if its letter is in `tracks` and the part is not the still
      // one.
      EXPECT_EQ(p.primary.present(), !still && e.tracks.find('P') != std::string::npos);
      EXPECT_EQ(p.secondary.present(), !still && e.tracks.find('S') != std::string::npos);
      EXPECT_EQ(p.alternate.present(), !still && e.tracks.find('A') != std::string::npos);
      // A far view may fold a part's mesh into another part's.
      if (!name.ends_with("_lod")) {
        EXPECT_FALSE(p.vertices.empty());
      }
      // In each part, vertices and indices are empty together, indices form whole triangles, and
      // each index points at a vertex of its own part.
      EXPECT_EQ(p.indices.empty(), p.vertices.empty());
      EXPECT_EQ(p.indices.size() % 3, 0u);
      for (auto i : p.indices) ASSERT_LT(i, p.vertices.size());
    }
    // Triangles are summed over all parts, so a far view may hold empty parts but not an empty
    // model.
    std::size_t triangles = 0;
    for (const auto& p : m->parts) triangles += p.indices.size() / 3;
    EXPECT_GT(triangles, 0u);
    EXPECT_LE(triangles, 2500u);  // drawn many times over by the software rasteriser
  }
  EXPECT_EQ(expected.size(), 80u);
}

TEST(Models, AliasesAndAbsentNames) {
  // guard_0 and guard_1 give the guard model, and both sniper sides give one model, while the two
  // car sides differ.
  EXPECT_EQ(*model_blob("guard_0"), *model_blob("guard"));
  EXPECT_EQ(*model_blob("guard_1"), *model_blob("guard"));
  EXPECT_EQ(*model_blob("sniper_0"), *model_blob("sniper_1"));
  EXPECT_NE(*model_blob("car_0"), *model_blob("car_1"));
  // Lookup is by exact name: other case, unknown sides and the empty name all give nothing.
  for (const char* absent : {"car_2", "soldier_2", "Car_0", "GUARD", "", "gate_2"}) EXPECT_FALSE(model_blob(absent)) << absent;
  // model() hands out the same object on every call, equal to model_blob's result. An unknown name
  // is fatal, and its message is read through fatal_message.
  EXPECT_EQ(&model("tank_1"), &model("tank_1"));
  EXPECT_EQ(model("tank_1"), *model_blob("tank_1"));
  EXPECT_EQ(fatal_message([] { model("tank_9"); }), "нет встроенной модели «tank_9»");
}

TEST(Models, LookupsByGameObject) {
  EXPECT_EQ(gate_model(1), *model_blob("gate_1"));
  // Gate 1 has a blob, while gate 7 falls back to the procedural gate.
  EXPECT_EQ(gate_model(7), procedural_gate());
  EXPECT_EQ(unit_model(UnitKind::Squad, 1), *model_blob("soldier_1"));
  // Any guard variant gets the guard blob, helicopter variant 3 gets helicopter_0, and anti-air
  // variant 9 falls back to procedural_soldier with that variant.
  EXPECT_EQ(unit_model(UnitKind::Guard, 5), *model_blob("guard"));
  EXPECT_EQ(unit_model(UnitKind::Helicopter, 3), *model_blob("helicopter_0"));
  EXPECT_EQ(unit_model(UnitKind::AntiAir, 9), procedural_soldier(9));

  // Car variant 2 has no blob, so the procedural car of body and four wheels is used, coloured
  // from the second palette.
  Model car2 = unit_model(UnitKind::Car, 2);
  EXPECT_EQ(part_names(car2), (Names{"body", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr"}));
  EXPECT_FLOAT_EQ(car2.parts[0].vertices[0].color[0], 242.0f / 255.0f);  // the second palette
  // Index 12 is the x translation, so the first wheel sits at x 0.15.
  EXPECT_FLOAT_EQ(car2.parts[1].matrix[12], 0.15f);

  // Squad 1 uses assault_lod, guard 0 uses guard_lod and plane 1 uses plane_1_lod. Tank variant 2
  // has no far view and is fatal.
  EXPECT_EQ(lod_model(UnitKind::Squad, 1), *model_blob("assault_lod"));
  EXPECT_EQ(lod_model(UnitKind::Guard, 0), *model_blob("guard_lod"));
  EXPECT_EQ(lod_model(UnitKind::Plane, 1), *model_blob("plane_1_lod"));
  EXPECT_EQ(fatal_message([] { lod_model(UnitKind::Tank, 2); }), "модель общего плана из Blender");

  for (auto kind : {TowerKind::Cannon, TowerKind::Splash, TowerKind::Glue, TowerKind::Beam, TowerKind::Barracks, TowerKind::Bank})
    EXPECT_EQ(tower_model(kind), *model_blob("tower_" + std::string(TOWER_KIND_LOWER[enum_id(kind)])));
  // The bank tower has no procedural fallback.
  EXPECT_EQ(fatal_message([] { procedural_tower(TowerKind::Bank); }), "Модель нового здания обязательно вшита");
  EXPECT_EQ(tower_lod_model(TowerKind::Glue), *model_blob("tower_glue_lod"));

  // Display scale per unit kind. A raw value of 8 is accepted as a kind too.
  EXPECT_EQ(unit_model_scale(UnitKind::Helicopter), 1.26f);
  EXPECT_EQ(unit_model_scale(UnitKind::Tank), 2.2f);
  EXPECT_EQ(unit_model_scale(std::uint8_t{8}), 1.4f);
}

TEST(Models, FarViewModelsMatchTheirFullModels) {
  const std::pair<const char*, const char*> pairs[] = {
      {"car_0", "car_0_lod"},       {"car_1", "car_1_lod"},         {"tank_0", "tank_0_lod"},
      {"tank_1", "tank_1_lod"},     {"plane_0", "plane_0_lod"},     {"plane_1", "plane_1_lod"},
      {"helicopter_0", "helicopter_0_lod"}, {"helicopter_1", "helicopter_1_lod"}, {"soldier_0", "assault_lod"},
      {"sniper_0", "sniper_lod"},   {"antiair_0", "antiair_lod"},   {"guard", "guard_lod"},
      {"guard_sentinels", "guard_sentinels_lod"}, {"guard_rangers", "guard_rangers_lod"},
      {"guard_medics", "guard_medics_lod"}, {"tower_cannon", "tower_cannon_lod"},
      {"tower_splash", "tower_splash_lod"}, {"tower_glue", "tower_glue_lod"}, {"tower_beam", "tower_beam_lod"},
      {"tower_barracks", "tower_barracks_lod"}, {"tower_bank", "tower_bank_lod"}};
  for (const auto& [full, far] : pairs) {
    // Each far view keeps the full model's part names in order but must draw fewer indices.
    Model a = *model_blob(full), b = *model_blob(far);
    EXPECT_EQ(part_names(a), part_names(b)) << full;
    std::size_t ta = 0, tb = 0;
    for (const auto& p : a.parts) ta += p.indices.size();
    for (const auto& p : b.parts) tb += p.indices.size();
    EXPECT_LT(tb, ta) << far << " is no lighter than " << full;
  }
}

TEST(Models, FlyingFootprints) {
  // The plane and helicopter radii are computed once and kept, so both calls return the same
  // object.
  auto [plane, helicopter] = model_footprint();
  EXPECT_NEAR(plane, 1.037, 0.01);
  EXPECT_NEAR(helicopter, 2.395, 0.01);
  EXPECT_EQ(&model_footprint(), &model_footprint());
  // With no vertices, only the 0.08 added in both cases remains.
  EXPECT_EQ(model_footprint_radius(Model{}, 2.0f), 0.08);
  Model nan_model;
  nan_model.parts.emplace_back();
  nan_model.parts[0].vertices.push_back({{NAN, 0, 0}, {}, {}, 0.55f});
  nan_model.parts[0].vertices.push_back({{3, 4, 9}, {}, {}, 0.55f});
  nan_model.parts[0].matrix[12] = 0;
  // The NaN vertex does not count, and (3, 4, 9) lies 5 from the z axis, so 5 * 2 + 0.08 gives
  // 10.08.
  EXPECT_NEAR(model_footprint_radius(nan_model, 2.0f), 10.08, 1e-9);
}

TEST(Models, GateModelsGiveTheBuiltInGateBoxes) {
  // Both gate blobs equal the procedural gate.
  EXPECT_EQ(*model_blob("gate_0"), procedural_gate());
  EXPECT_EQ(*model_blob("gate_1"), procedural_gate());
  // The split by x and the min and max of every vertex above the table.
  const Model& gate = model("gate_0");
  // Bounds start inverted so the first vertex sets them. Entries 0..2 are minima and 3..5 are
  // maxima.
  std::array<double, 6> left{1e9, 1e9, 1e9, -1e9, -1e9, -1e9};
  for (const auto& p : gate.parts) {
    for (const auto& v : p.vertices) {
      // Vertices go through their part's matrix before the half-space test.
      Vec3f w = transform_point(p.matrix, v.pos);
      // Only the x < 0 half at or above z 0 counts.
      if (w[0] >= 0 || w[2] < 0) continue;
      for (int k = 0; k < 3; ++k) {
        left[k] = std::min(left[k], static_cast<double>(w[k]));
        left[k + 3] = std::max(left[k + 3], static_cast<double>(w[k]));
      }
    }
  }
  const double want[6] = {-1.218, -0.238, 0.028, -0.742, 0.238, 1.484};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(left[k], want[k], 1e-6) << k;
}

// Every muzzle the weapon mounts name lies within (or right at) the bounds of
// its part, so shots leave the visible weapon.
TEST(Models, MuzzlePointsSitOnTheirParts) {
  struct Mount {
    const char* model;
    const char* part;
    Vec3f point;
  };
  const Mount mounts[] = {
      {"soldier_0", "weapon", {0, 0.2662231f, 0.01287997f}},
      {"sniper_0", "weapon", {0, 0.37576008f, 0.012879923f}},
      {"antiair_0", "chest", {0.09519976f, -0.14476027f, 0.2016002f}},
      {"car_0", "turret", {0, 0.37400022f, 0.26f}},
      {"car_1", "turret", {0, 0.37399998f, 0.26f}},
      {"tank_0", "turret", {0, 0.43149987f, 0}},
      {"tank_1", "turret", {0, 0.4315f, 0}},
      {"tower_cannon", "barrel", {0, 0.51f, 0}},
      {"tower_splash", "barrel", {-0.155f, 0.61f, 0.11f}},
      {"tower_glue", "barrel", {0, 0.42f, 0}},
      {"tower_beam", "barrel", {0, 0.38f, 0}},
      {"helicopter_0", "turret", {0, 0.344f, 0}},
      {"helicopter_0", "rocket_left", {0, 0.475f, 0}},
      {"helicopter_0", "rocket_right", {0, 0.475f, 0}},
      {"helicopter_1", "turret", {0, 0.344f, 0}},
      {"helicopter_1", "rocket_left", {0, 0.475f, 0}},
      {"helicopter_1", "rocket_right", {0, 0.475f, 0}},
      {"branch_cannon_pencil", "weapon_pencil", {0, 0.855f, 0}},
      {"guard_rangers", "guard_bow", {0, 0.28f, 0.02f}},
      {"branch_glue_web", "013_Катушка", {0, 0.08f, 0}},
      {"branch_glue_bubbles", "013_Кольцо_пузырей", {0, 0, 0}},
      {"branch_beam_prism", "013_Призма", {0, 0, 0.05f}},
      {"branch_beam_marker", "013_Радар", {0, 0.055f, 0}},
      {"branch_beam_pulse", "013_Разрядник", {0, 0, 0}},
      {"branch_barracks_medics", "body", {4.087015e-8f, 0.46750006f, 1.5555001f}},
  };
  for (const auto& m : mounts) {
    // find returns null for a missing part, which fails this mount.
    const MeshPart* part = model(m.model).find(m.part);
    ASSERT_NE(part, nullptr) << m.model << " " << m.part;
    // Bounds use raw vertex positions without the part's matrix, with a 0.02 margin on each side.
    Vec3f lo{1e9f, 1e9f, 1e9f}, hi{-1e9f, -1e9f, -1e9f};
    for (const auto& v : part->vertices) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], v.pos[k]);
        hi[k] = std::max(hi[k], v.pos[k]);
      }
    }
    for (int k = 0; k < 3; ++k) {
      EXPECT_GE(m.point[k], lo[k] - 0.02f) << m.model << " " << m.part << " axis " << k;
      EXPECT_LE(m.point[k], hi[k] + 0.02f) << m.model << " " << m.part << " axis " << k;
    }
  }
}

TEST(Models, ProceduralFallbacks) {
  Model gate = procedural_gate();
  ASSERT_EQ(gate.parts.size(), 1u);
  // One part of six boxes at 24 vertices each.
  EXPECT_EQ(gate.parts[0].vertices.size(), 6u * 24u);
  EXPECT_EQ(gate.parts[0].color, (std::array<float, 4>{1, 1, 1, 1}));

  for (auto kind : {UnitKind::Car, UnitKind::Tank, UnitKind::Plane}) {
    Model m = procedural_vehicle(kind, 0);
    EXPECT_FALSE(m.parts.empty());
    for (const auto& p : m.parts) EXPECT_FALSE(p.primary.present());
  }
  // Variant 1 gives a two-part tank and plane, and the plane's prop sits 0.31 along y.
  EXPECT_EQ(part_names(procedural_vehicle(UnitKind::Tank, 1)), (Names{"body", "turret"}));
  EXPECT_EQ(part_names(procedural_vehicle(UnitKind::Plane, 1)), (Names{"body", "prop"}));
  EXPECT_FLOAT_EQ(procedural_vehicle(UnitKind::Plane, 1).parts[1].matrix[13], 0.31f);
  // The tank's barrel spans y -0.14 to 0.22.
  float lo = 1, hi = -1;
  // The model kept in a name: a range-for over a member of a temporary would
  // walk freed vertices.
  const Model tank = procedural_vehicle(UnitKind::Tank, 0);
  // Only barrel vertices within 0.04 of z 0 are measured.
  for (const auto& v : tank.parts[1].vertices) {
    if (std::fabs(v.pos[2]) > 0.04f) continue;
    lo = std::min(lo, v.pos[1]);
    hi = std::max(hi, v.pos[1]);
  }
  EXPECT_NEAR(lo, -0.14f, 1e-5);
  EXPECT_NEAR(hi, 0.22f, 1e-5);

  for (auto kind : {TowerKind::Cannon, TowerKind::Splash, TowerKind::Glue, TowerKind::Beam}) {
    Model t = procedural_tower(kind);
    EXPECT_EQ(part_names(t), (Names{"base", "barrel"}));
  }
  // Index 14 is the z translation, so the cannon's barrel is raised 0.25, while the beam tower's
  // barrel keeps the identity matrix.
  EXPECT_FLOAT_EQ(procedural_tower(TowerKind::Cannon).parts[1].matrix[14], 0.25f);
  EXPECT_EQ(procedural_tower(TowerKind::Beam).parts[1].matrix, IDENTITY);
  // The beam tower's legs lean out: their tops sit further out than their feet.
  const Model beam = procedural_tower(TowerKind::Beam);
  const auto& legs = beam.parts[0].vertices;
  float top_reach = 0;
  // Vertices from index 36 on that lie above z 0.2 must reach more than 0.15 from the z axis.
  for (std::size_t i = 36; i < legs.size(); ++i)
    if (legs[i].pos[2] > 0.2f) top_reach = std::max(top_reach, std::hypot(legs[i].pos[0], legs[i].pos[1]));
  EXPECT_GT(top_reach, 0.15f);
}

TEST(Models, BlobsAreVersionFour) {
  for (const auto& entry : model_table()) {
    // Bytes 0..3 hold the magic, and byte 4, the low byte of the little-endian version, must be 4.
    auto bytes = pel::base::find_asset(entry.asset);
    ASSERT_GE(bytes.size(), 12u) << entry.asset;
    EXPECT_EQ(bytes[4], 4) << entry.asset;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), 4), "HSMP");
  }
}
