// The cat-contact and encyclopedia sections of the state document.
#include <gtest/gtest.h>

#include <cmath>

#include "base/json_writer.hpp"
#include "capture/view_sections.hpp"
#include "data/enum_names.hpp"
#include "document_checks.hpp"
#include "sim/geometry/cat_contact.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

namespace pel::capture {
namespace {

using testing::read_document;
using Value = base::json::Value;

// Writes only the placement section into a fresh string and reads it back, so each check sees the
// section's members by name.
Value contact(const sim::SimView& v) {
  std::string out;
  base::json::Writer w(out);
  placement_state_json(w, v);
  return read_document(out);
}

// A view with the cat on its spot and nothing else on the table.
sim::SimView cat_alone() {
  // Starts from a real simulation's view so every field has its usual value, then empties the
  // table and sets the cat on the ground at (2, 3).
  sim::SimView v = sim::Sim::create(5).view();
  v.units.clear();
  v.towers.clear();
  v.cat.position = {2.0, 3.0};
  v.cat.angle = 0.4;
  v.cat.height = 0;
  return v;
}

sim::UnitView unit_at(data::UnitKind kind, sim::Vec2 pos, bool moving) {
  sim::UnitView u;
  u.kind = kind;
  u.pos = pos;
  u.health = 1;
  u.moving = moving;
  return u;
}

// A tower's contact radius is 0.84 times a per-kind factor: 0.85 for a barracks, 0.95 for a bank,
// 1 for a cannon or glue tower. From level 2 up it also grows by 1.1 for each level past the
// first. Level 0 counts as level 1, and levels above 3 as 3. For a bank at level 3 that is 0.84 ×
// 0.95 × 1.21 ≈ 0.9656.
TEST(CatContact, TowerRadiusGrowsWithLevel) {
  EXPECT_NEAR(cat_contact_tower_radius(data::TowerKind::Bank, 3), 0.9656, 5e-5);
  EXPECT_DOUBLE_EQ(cat_contact_tower_radius(data::TowerKind::Cannon, 1), 0.84);
  EXPECT_DOUBLE_EQ(cat_contact_tower_radius(data::TowerKind::Cannon, 0), 0.84);
  EXPECT_DOUBLE_EQ(cat_contact_tower_radius(data::TowerKind::Barracks, 9),
                   cat_contact_tower_radius(data::TowerKind::Barracks, 3));
  EXPECT_NEAR(cat_contact_tower_radius(data::TowerKind::Barracks, 2), 0.84 * 0.85 * 1.1, 1e-6);
}

// The kind's factor is exact; only the growth's power is an f32 (a barracks
// at level 0 is 0.714, not 0.71400002).
TEST(CatContact, TowerRadiusTakesOnlyThePowerInF32) {
  // The expected radii use 1.1 rounded to a float and squared in float, to match exactly; exact
  // equality here would fail if the kind factor were also rounded.
  const double grown = static_cast<double>(1.1F), twice = static_cast<double>(1.1F * 1.1F);
  const struct {
    data::TowerKind kind;
    std::uint8_t level;
    double radius;
  } cases[] = {
      {data::TowerKind::Barracks, 0, 0.84 * 0.85},        {data::TowerKind::Barracks, 1, 0.84 * 0.85},
      {data::TowerKind::Barracks, 2, 0.84 * 0.85 * grown}, {data::TowerKind::Bank, 1, 0.84 * 0.95},
      {data::TowerKind::Bank, 3, 0.84 * 0.95 * twice},     {data::TowerKind::Glue, 2, 0.84 * grown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(cat_contact_tower_radius(c.kind, c.level), c.radius)
        << data::enum_name(c.kind) << " level " << int(c.level);
  }
}

// With nothing on the table every clearance reads 1000.0 and both toy counts are zero; height 0
// makes the cat grounded.
TEST(CatContact, NothingNearReadsAThousand) {
  Value c = contact(cat_alone());
  EXPECT_EQ(c["capsules"], 2);
  EXPECT_EQ(c["margin"], 0.055);
  EXPECT_EQ(c["grounded"], true);
  for (const char* k : {"minimum_clearance", "tower_clearance", "projection_toy_clearance",
                        "projection_tower_clearance"}) {
    EXPECT_EQ(c[k], 1000.0) << k;
  }
  EXPECT_EQ(c["nearby_toys"], 0);
  EXPECT_EQ(c["waiting_toys"], 0);
}

TEST(CatContact, ToysOnTheCatsSpot) {
  sim::SimView v = cat_alone();
  const sim::Vec2 spot = v.cat.position;
  // Five units: a moving squad and a still tank on the spot, a helicopter on the spot, a car far
  // off at (40, 40), and a squad with zero health on the spot.
  v.units = {unit_at(data::UnitKind::Squad, spot, true), unit_at(data::UnitKind::Tank, spot, false),
             unit_at(data::UnitKind::Helicopter, spot, false), unit_at(data::UnitKind::Car, {40.0, 40.0}, false)};
  sim::UnitView fallen = unit_at(data::UnitKind::Squad, spot, false);
  fallen.health = 0;
  v.units.push_back(fallen);
  sim::TowerView t;
  t.kind = data::TowerKind::Bank;
  t.level = 3;
  t.pos = {spot[0] + 3.0, spot[1]};
  v.towers = {t};
  Value c = contact(v);
  // The helicopter flies over, the fallen soldier is gone; the moving one is
  // near but not waiting.
  EXPECT_EQ(c["nearby_toys"], 2);
  // Only the still tank waits; the moving squad is near but not waiting.
  EXPECT_EQ(c["waiting_toys"], 1);
  // Toy clearance is measured against a 0.54 radius at the toy's position, here the cat's own
  // spot.
  double toy = sim::cat_clearance(spot[0], spot[1], v.cat.angle, spot[0], spot[1], 0.54);
  EXPECT_DOUBLE_EQ(c["minimum_clearance"].get<double>(), toy);
  // The level-3 bank stands 3 m along x from the cat, and its radius comes from the same per-level
  // formula tested above.
  double tower = sim::cat_clearance(spot[0], spot[1], v.cat.angle, t.pos[0], t.pos[1],
                                    cat_contact_tower_radius(data::TowerKind::Bank, 3));
  EXPECT_DOUBLE_EQ(c["tower_clearance"].get<double>(), tower);

  // Up in the air the cat is clear of everything, though the projections
  // still measure.
  v.cat.height = 1.9F;
  // At height 1.9 the cat is not grounded. The grounded clearances fall back to 1000 and no toy
  // waits, while nearby_toys and both projection clearances keep their grounded values.
  c = contact(v);
  EXPECT_EQ(c["grounded"], false);
  EXPECT_EQ(c["minimum_clearance"], 1000.0);
  EXPECT_EQ(c["tower_clearance"], 1000.0);
  EXPECT_EQ(c["waiting_toys"], 0);
  EXPECT_EQ(c["nearby_toys"], 2);
  EXPECT_DOUBLE_EQ(c["projection_toy_clearance"].get<double>(), toy);
  EXPECT_DOUBLE_EQ(c["projection_tower_clearance"].get<double>(), tower);
  EXPECT_DOUBLE_EQ(c["height"].get<double>(), static_cast<double>(1.9F));
}

// The library section has 18 members; unset or unusable values come out as null, so a NaN scroll
// and a missing entry both read as null.
TEST(LibraryView, OpenedFromPauseWithNoEntry) {
  LibraryViewState l;
  l.return_to = data::MenuScreen::Pause;
  l.unit = 2.0F;
  l.scroll = std::nanf("");
  std::string out;
  base::json::Writer w(out);
  library_view_json(w, l);
  Value v = read_document(out);
  EXPECT_EQ(v.size(), 18u);
  EXPECT_EQ(v["page"], Value::array());
  EXPECT_EQ(v["return"], "Pause");
  EXPECT_TRUE(v["entry"].is_null());
  EXPECT_EQ(v["padding"], 24.0);
  EXPECT_TRUE(v["scroll"].is_null());
  EXPECT_EQ(v["body"], Value::array({0.0, 0.0, 0.0, 0.0}));
  // The same writer is reused after the string is cleared; each page entry is written as an object
  // with heading and body.
  l.entry = 18;
  l.page.push_back({"Base stats", "Health per toy: 45"});
  out.clear();
  library_view_json(w, l);
  Value opened = read_document(out);
  EXPECT_EQ(opened["entry"], 18);
  EXPECT_EQ(opened["page"], Value::parse(R"([{"body":"Health per toy: 45","heading":"Base stats"}])"));
}

}  // namespace
}  // namespace pel::capture
