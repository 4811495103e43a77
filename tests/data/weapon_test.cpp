#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/models.hpp"
#include "data/weapon.hpp"
#include "fatal_message.hpp"

namespace pel::data {
namespace {

TEST(WeaponMounts, DocumentsAndTable) {
  EXPECT_EQ(base::asset_text(UNIT_MOUNTS_ASSET).size(), 2822u);
  EXPECT_EQ(base::asset_text(BRANCH_MOUNTS_ASSET).size(), 1733u);
  const MountTable& table = weapon_mounts();
  EXPECT_EQ(table.size(), 25u);
  // "assault" names no model; its part comes from soldier_0.
  const WeaponMount& assault = table.at("assault");
  EXPECT_EQ(assault.part, "weapon");
  EXPECT_EQ(assault.point, (Vec3f{0.0f, 0.2662231f, 0.01287997f}));
  EXPECT_EQ(assault.matrix, model("soldier_0").find("weapon")->matrix);
  EXPECT_EQ(table.at("helicopter_rocket_left_1").part, "rocket_left");
  EXPECT_EQ(table.at("branch_barracks_medics").point, (Vec3f{4.087015e-8f, 0.46750006f, 1.5555001f}));
}

TEST(WeaponMounts, BrokenDocumentsStop) {
  const std::string good = R"({"x": {"model": "tank_0", "part": "turret", "point": [0, 1, 2, 3]}})";
  EXPECT_EQ(parse_weapon_mount_texts(good, "{}").at("x").point, (Vec3f{0, 1, 2}));
  // The second document wins for a key in both.
  auto merged = parse_weapon_mount_texts(good, R"({"x": {"model": "car_0", "part": "turret", "point": [5, 5, 5]}})");
  EXPECT_EQ(merged.at("x").point, (Vec3f{5, 5, 5}));

  struct Case {
    std::string units, branches, expected;
  };
  for (const Case& c : {
           Case{R"({"x": {"model": "no_such", "part": "turret", "point": [0, 0, 0]}})", "{}", "Модель якоря Blender"},
           Case{R"({"x": {"model": "tank_0", "part": "wing", "point": [0, 0, 0]}})", "{}", "Пивот дула Blender"},
           Case{R"({"no_such_key": {"part": "turret", "point": [0, 0, 0]}})", "{}", "Модель якоря Blender"},
           Case{good, "[]", "точки дул: документ должен быть объектом"},
       }) {
    SCOPED_TRACE(c.units);
    EXPECT_EQ(fatal_message([&] { parse_weapon_mount_texts(c.units, c.branches); }), c.expected);
  }
  // Not JSON: the reader's own words, with the place.
  EXPECT_NE(fatal_message([&] { parse_weapon_mount_texts("{", "{}"); }).find("line 1"), std::string::npos);
  // Wrong member types stop too.
  for (const char* text : {R"({"x": {"model": "tank_0", "part": 3, "point": [0, 0, 0]}})",
                           R"({"x": {"model": "tank_0", "part": "turret", "point": [0, 0]}})",
                           R"({"x": {"model": "tank_0", "part": "turret", "point": [0, "a", 0]}})",
                           R"({"x": {"model": "tank_0", "point": [0, 0, 0]}})"}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(fatal_message([&] { parse_weapon_mount_texts(text, "{}"); }).rfind("точка дула `x`: ", 0), 0u);
  }
}

ShooterPose shooter(UnitKind kind, float heading) {
  ShooterPose u;
  u.kind = kind;
  u.pos = {1.5, -2.5};
  u.heading = heading;
  u.anim = 0.7f;
  u.walk_blend = 0.4f;
  return u;
}

TEST(ShotOrigins, FixedPoints) {
  ShooterPose plane = shooter(UnitKind::Plane, 1.0f);
  EXPECT_EQ(unit_shot_origin(plane, 2.0f), (Vec3f{1.5f, -2.5f, 2.2f}));
  plane.anim = 9.0f;
  EXPECT_EQ(unit_shot_origin(plane, 0.0f), (Vec3f{1.5f, -2.5f, 2.2f}));
  for (std::uint8_t path : std::array<std::uint8_t, 3>{0, 1, 3}) {
    ShooterPose guard = shooter(UnitKind::Guard, 0.5f);
    guard.guard_path = path;
    EXPECT_EQ(unit_shot_origin(guard, 0.0f), (Vec3f{1.5f, -2.5f, 0.7f}));
  }
  for (TowerKind kind : {TowerKind::Barracks, TowerKind::Bank})
    EXPECT_EQ(tower_shot_origin(kind, 3, 4, 2, 1, 0.3f, 5.0f, 1.0f), (Vec3f{3, 4, 0.2f}));
  // No splash branch has a mount; path 0 has no add-on at all.
  for (std::uint8_t path : std::array<std::uint8_t, 3>{1, 2, 3})
    EXPECT_EQ(branch_shot_origin(TowerKind::Splash, 0, 3, 4, 3, path, 1.0f), (Vec3f{3, 4, 0.8f}));
  EXPECT_EQ(branch_shot_origin(TowerKind::Glue, 0, 3, 4, 3, 0, 1.0f), (Vec3f{3, 4, 0.8f}));
}

TEST(ShotOrigins, TowerLevelsAndRecoil) {
  for (TowerKind kind : {TowerKind::Cannon, TowerKind::Splash, TowerKind::Glue, TowerKind::Beam}) {
    SCOPED_TRACE(static_cast<int>(kind));
    EXPECT_EQ(tower_shot_origin(kind, 1, 2, 7, 0, 0.5f, 2.0f, 1.0f), tower_shot_origin(kind, 1, 2, 3, 0, 0.5f, 2.0f, 1.0f));
    EXPECT_EQ(tower_shot_origin(kind, 1, 2, 0, 0, 0.5f, 2.0f, 1.0f), tower_shot_origin(kind, 1, 2, 1, 0, 0.5f, 2.0f, 1.0f));
    EXPECT_NE(tower_shot_origin(kind, 1, 2, 3, 0, 0.5f, 2.0f, 1.0f), tower_shot_origin(kind, 1, 2, 1, 0, 0.5f, 2.0f, 1.0f));
  }
  // A beam ignores recoil; a cannon's barrel goes 0.07 back along the
  // model's -Y, which faces -Y in the world at a yaw of pi/2.
  const float yaw = 1.5707964f;
  EXPECT_EQ(tower_shot_origin(TowerKind::Beam, 1, 2, 1, 0, yaw, 2.0f, 1.0f),
            tower_shot_origin(TowerKind::Beam, 1, 2, 1, 0, yaw, 2.0f, 0.0f));
  Vec3f still = tower_shot_origin(TowerKind::Cannon, 1, 2, 1, 0, yaw, 2.0f, 0.0f);
  Vec3f kicked = tower_shot_origin(TowerKind::Cannon, 1, 2, 1, 0, yaw, 2.0f, 1.0f);
  EXPECT_NEAR(kicked[0] - still[0], 0.0f, 1e-6);
  EXPECT_NEAR(kicked[1] - still[1], -0.07f, 1e-6);
  EXPECT_NEAR(kicked[2] - still[2], 0.0f, 1e-6);
  // Level 3 stands 1.21 times as large: the muzzle climbs accordingly.
  Vec3f big = tower_shot_origin(TowerKind::Cannon, 1, 2, 3, 0, yaw, 2.0f, 0.0f);
  EXPECT_NEAR(big[2] - 0.18f, (still[2] - 0.18f) * 1.21f, 1e-5);
}

TEST(ShotOrigins, UnitsTurnWithTheirFacing) {
  // With the aim along the facing the turret stays put, so the whole muzzle
  // offset turns with the unit.
  for (UnitKind kind : {UnitKind::Car, UnitKind::Tank, UnitKind::Squad, UnitKind::Sniper, UnitKind::AntiAir,
                        UnitKind::Helicopter}) {
    SCOPED_TRACE(static_cast<int>(kind));
    Vec3f a = unit_shot_origin(shooter(kind, 0.0f), 0.0f);
    Vec3f b = unit_shot_origin(shooter(kind, 1.5707964f), 1.5707964f);
    EXPECT_NEAR(b[0] - 1.5f, -(a[1] + 2.5f), 1e-5);
    EXPECT_NEAR(b[1] + 2.5f, a[0] - 1.5f, 1e-5);
    EXPECT_NEAR(a[2], b[2], 1e-5);
    EXPECT_GT(a[2], 0.0f);
  }
  // A turret turns toward the aim; the chassis does not.
  ShooterPose tank = shooter(UnitKind::Tank, 0.0f);
  EXPECT_NE(unit_shot_origin(tank, 0.0f), unit_shot_origin(tank, 1.0f));
  ShooterPose heli = shooter(UnitKind::Helicopter, 0.0f);
  EXPECT_NEAR(unit_shot_origin(heli, 0.0f)[2], 2.35f, 1.0f);
}

TEST(ShotOrigins, AddOns) {
  // The glue web add-on shoots from its spool, not from the fallback.
  Vec3f web = branch_shot_origin(TowerKind::Glue, 0, 3, 4, 1, 2, 1.0f);
  EXPECT_NE(web, (Vec3f{3, 4, 0.8f}));
  EXPECT_LT(std::hypot(web[0] - 3.0f, web[1] - 4.0f), 1.5f);
  // Side 1's add-on is turned half a turn.
  Vec3f turned = branch_shot_origin(TowerKind::Glue, 1, 3, 4, 1, 2, 1.0f);
  EXPECT_NEAR(turned[0] - 3.0f, -(web[0] - 3.0f), 1e-5);
  EXPECT_NEAR(turned[1] - 4.0f, -(web[1] - 4.0f), 1e-5);
  // The pencil cannon fires from the pencil.
  EXPECT_NE(tower_shot_origin(TowerKind::Cannon, 1, 2, 3, 2, 0.5f, 2.0f, 1.0f),
            tower_shot_origin(TowerKind::Cannon, 1, 2, 3, 0, 0.5f, 2.0f, 1.0f));
}

}  // namespace
}  // namespace pel::data
