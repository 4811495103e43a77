/*
 * Checks the rules that pick and pose a model's named parts. For units, unit_part_visible shows or
 * hides parts by name prefix against level and rank, with one kind showing everything. For towers,
 * poses are built by hand with no tracks, and the tests check where turret_part_transform and
 * tower_part_transform send points: the side-1 half turn, aiming, recoil and the bank coin's bob,
 * spin and rise. charge_lamp_colour is checked against the beam pulse branch's period at each
 * rank, and against the grey used when unpowered. Out-of-range or unmatched inputs must stop
 * through the fixture's fatal_message.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "data/branch_catalog.hpp"
#include "scene/part_rules.hpp"
#include "scene_fixture.hpp"

using namespace pel::scene;
using pel::data::Mat4;

namespace {

using pel::scene::fixture::PI;

// The parts differ only by name, since the visibility rules here read names alone.
std::vector<GpuPart> parts_named(std::initializer_list<const char*> names) {
  std::vector<GpuPart> out;
  for (const char* n : names) {
    GpuPart p;
    p.name = n;
    out.push_back(std::move(p));
  }
  return out;
}

// Where the model-space point p lands under m.
std::array<float, 3> apply(const Mat4& m, std::array<float, 3> p) { return pel::data::transform_point(m, p); }

// Streams the axis index so a failure names x, y or z.
void expect_near(std::array<float, 3> a, std::array<float, 3> b) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(a[k], b[k], 1e-5f) << k;
}

}  // namespace

TEST(PartRules, GuardPartsAppearWithLevelAndRank) {
  auto parts = parts_named({"lvl2_забрало", "lvl3_гребень", "br2_shield", "br3_quiver", "br1_cap", "guard_torso", "lvl2", "br2_"});
  struct Case {
    std::uint8_t kind, level, rank;
    std::array<bool, 8> shown;
  };
  // From the cases: lvlN_ shows at level N or above and brN_ at rank N or above. A bare "lvl2"
  // always shows, while "br2_" counts as a rank-2 part.
  const Case cases[] = {
      {6, 2, 1, {true, false, false, false, true, true, true, false}},
      {6, 3, 3, {true, true, true, true, true, true, true, true}},
      {6, 1, 2, {false, false, true, false, true, true, true, true}},
      {0, 1, 0, {true, true, true, true, true, true, true, true}},  // a car shows every part
  };
  for (const auto& c : cases)
    for (std::size_t i = 0; i < parts.size(); ++i)
      EXPECT_EQ(unit_part_visible(c.kind, parts, c.level, c.rank, i), c.shown[i])
          << parts[i].name << " kind " << int(c.kind) << " level " << int(c.level) << " rank " << int(c.rank);
  // An index one past the last part must stop, not return.
  EXPECT_NE(fixture::fatal_message([&] { unit_part_visible(6, parts, 1, 1, parts.size()); }), "(no stop)");
}

TEST(PartRules, SideOneTurretFacesTheOtherWayWithoutATarget) {
  TowerPartPose pose;
  pose.side = 1;
  PartTracks none;
  Mat4 rest = pel::data::mat4_translation(0, 0, 0.25f);
  // Turret and barrel turn by pi; the base and a coin keep their orientation.
  expect_near(apply(turret_part_transform(pose, "turret", none, rest, 0), {0, 1, 0}), {0, -1, 0.25f});
  expect_near(apply(turret_part_transform(pose, "barrel", none, rest, 0), {0, 1, 0}), {0, -1, 0.25f});
  expect_near(apply(turret_part_transform(pose, "base", none, rest, 0), {0, 1, 0}), {0, 1, 0.25f});
  expect_near(apply(turret_part_transform(pose, "lvl2_cannon_module", none, rest, 0), {0, 1, 0}), {0, 1, 0.25f});
  // Aimed: the turret's +y points along the heading.
  pose.aim = true;
  pose.aim_heading = 0.3f;
  // With identity rest, +y maps onto the heading measured from +x, so 0.3 gives (cos 0.3, sin
  // 0.3).
  expect_near(apply(turret_part_transform(pose, "turret", none, pel::data::IDENTITY, 0), {0, 1, 0}),
              {std::cos(0.3f), std::sin(0.3f), 0});
}

TEST(PartRules, BarrelRecoilButNotOnABeam) {
  TowerPartPose pose;
  pose.recoil = 1;
  PartTracks none;
  pose.kind = 0;  // Cannon
  // Recoil 1 moves the cannon barrel's origin 0.07 back along −y.
  expect_near(apply(turret_part_transform(pose, "barrel", none, pel::data::IDENTITY, 0), {0, 0, 0}), {0, -0.07f, 0});
  pose.kind = 3;  // Beam
  expect_near(apply(turret_part_transform(pose, "barrel", none, pel::data::IDENTITY, 0), {0, 0, 0}), {0, 0, 0});
  // The turret itself never kicks back.
  pose.kind = 0;
  expect_near(apply(turret_part_transform(pose, "turret", none, pel::data::IDENTITY, 0), {0, 0, 0}), {0, 0, 0});
}

TEST(PartRules, BankCoinBobsSpinsAndRisesWhenSpecialised) {
  TowerPartPose pose;
  pose.kind = 5;
  PartTracks none;
  // At t = 1 an unpowered coin sits at z 0; specialisation path 2 lifts it by 0.62.
  float plain = apply(turret_part_transform(pose, "coin_roof", none, pel::data::IDENTITY, 1.0f), {0, 0, 0})[2];
  pose.path = 2;
  float special = apply(turret_part_transform(pose, "coin_roof", none, pel::data::IDENTITY, 1.0f), {0, 0, 0})[2];
  EXPECT_NEAR(special - plain, 0.62f, 1e-6f);
  EXPECT_EQ(plain, 0.0f) << "an unpowered coin stands still";
  pose.powered = 1;
  pose.path = 0;
  float t = 0.5f;
  auto m = turret_part_transform(pose, "coin_roof", none, pel::data::IDENTITY, t);
  // At t = 0.5 the bob is 0.07·sin(1.15) ≈ 0.064 in z and the spin 1.35·0.5 = 0.675 rad, seen on
  // the x axis.
  expect_near(apply(m, {0, 0, 0}), {0, 0, 0.07f * std::sin(2.3f * t)});
  expect_near(apply(m, {1, 0, 0}), {std::cos(1.35f * t), std::sin(1.35f * t), 0.07f * std::sin(2.3f * t)});
}

TEST(PartRules, AddOnWeaponsAimAndTheRestFaceTheEnemy) {
  TowerPartPose pose;
  pose.side = 1;
  pose.recoil = 1;
  PartTracks none;
  expect_near(apply(tower_part_transform(pose, "body", none, pel::data::IDENTITY, 0), {0, 1, 0}), {0, -1, 0});
  // The weapon kicks back along -y and then turns: side 1 turns by pi.
  expect_near(apply(tower_part_transform(pose, "weapon_pencil", none, pel::data::IDENTITY, 0), {0, 0, 0}), {0, 0.07f, 0});
  pose.aim = true;
  pose.aim_heading = PI / 2;  // straight along +y: no turn
  expect_near(apply(tower_part_transform(pose, "weapon_pencil", none, pel::data::IDENTITY, 0), {0, 0, 0}), {0, -0.07f, 0});
  // "weapon" alone is too short for the rule.
  expect_near(apply(tower_part_transform(pose, "weapon", none, pel::data::IDENTITY, 0), {0, 1, 0}), {0, -1, 0});
}

TEST(PartRules, ChargeLampsFollowTheRecharge) {
  // Beam path 3 is the pulse branch with its lamps; find its period at rank 2.
  const auto* spec = pel::data::specialization::branch_by_kind_path(pel::data::TowerKind::Beam, 3);
  ASSERT_NE(spec, nullptr);
  double period = spec->period[1];
  TowerPartPose pose;
  pose.kind = 3;
  pose.path = 3;
  pose.rank = 2;
  pose.powered = 1;
  pose.cooldown = period / 2;
  // Red is 0.35 + 0.85·charge: cooldown at half the period gives 0.775.
  EXPECT_NEAR(charge_lamp_colour(pose, "charge_lamps", 0)[0], 0.35f + 0.85f * 0.5f, 1e-5f);
  pose.cooldown = 0;
  // With no cooldown, 1.5 periods gives the same 0.775.
  EXPECT_NEAR(charge_lamp_colour(pose, "charge_lamps", static_cast<float>(period * 1.5))[0], 0.775f, 1e-4f);
  EXPECT_EQ(charge_lamp_colour(pose, "body", 3), (std::array<float, 4>{1, 1, 1, 1}));
  pose.powered = 0;
  EXPECT_EQ(charge_lamp_colour(pose, "charge_lamps", 3), (std::array<float, 4>{0.45f, 0.48f, 0.52f, 1}));
  // Unpowered, the lamp and every other part take the same grey.
  EXPECT_EQ(charge_lamp_colour(pose, "body", 3), (std::array<float, 4>{0.45f, 0.48f, 0.52f, 1}));
  pose.powered = 1;
  pose.path = 0;
  // Lamps on path 0 have no branch period, so the call must stop.
  EXPECT_NE(fixture::fatal_message([&] { charge_lamp_colour(pose, "charge_lamps", 0); }), "(no stop)");
}

TEST(PartRules, ChargeLampsReadThePeriodOfTheRank) {
  // Rank 0 reads rank 1's period and ranks above 3 read rank 3's.
  const auto* spec = pel::data::specialization::branch_by_kind_path(pel::data::TowerKind::Beam, 3);
  ASSERT_NE(spec, nullptr);
  struct Case {
    std::uint8_t rank;
    std::size_t index;
  };
  // Rank 0 reads index 0, like rank 1, and rank 7 is clamped to index 2. A quarter-period cooldown
  // gives charge 0.75, so red is 0.35 + 0.85·0.75 = 0.9875.
  for (const auto& c : {Case{0, 0}, Case{1, 0}, Case{2, 1}, Case{3, 2}, Case{7, 2}}) {
    // Positional, in the order of TowerPartPose's fields.
    TowerPartPose pose{false, 0, spec->period[c.index] * 0.25, 3, c.rank, 0, 1, 3, 0};
    EXPECT_NEAR(charge_lamp_colour(pose, "charge_lamps", 0)[0], 0.35f + 0.85f * 0.75f, 1e-5f) << int(c.rank);
  }
}
