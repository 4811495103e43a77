/*
 * Tests draw_world_overlays by counting the vertices it writes into a FlatBatch for this file's
 * scene, seen through a camera fitted to the field. One world line's vertex count, from
 * line_vertices, is the unit for extra marks such as dial chords and health bars. Each test
 * changes one thing in a neutral SimView with 40 sectors and compares the counts.
 */
#include <gtest/gtest.h>

#include "scene/world_overlays.hpp"
#include "scene_fixture.hpp"
#include "sim/view.hpp"

using namespace pel::scene;

namespace {

// This file's own scene.
Scene& overlays_scene() {
  struct Owner;
  // Owner is a type local to this function, so it keys scene_of to a scene that only this file
  // uses.
  return pel::scene::fixture::scene_of<Owner>();
}

pel::render::FlatView view() {
  pel::render::Camera cam(540, 960);
  auto [z, p] = cam.fit_field();
  // Setting each target equal to its current value leaves the camera settled on the fitted view,
  // with nothing left to ease toward.
  cam.zoom = cam.zoom_target = z;
  cam.pan = cam.pan_target = p;
  cam.refit();
  return flat_view(cam, 960);
}

pel::sim::SimView neutral() {
  pel::sim::SimView v;
  v.sectors.resize(40);
  return v;
}

// selection and slot pick which tower's range is shown; the returned size is the only result the
// tests compare.
std::size_t vertices(const pel::sim::SimView& v, bool selection = false, std::uint8_t slot = 0) {
  pel::render::FlatBatch b;
  draw_world_overlays(overlays_scene(), b, view(), v, selection, slot, 0);
  return b.vertices.size();
}

std::size_t line_vertices() {
  pel::render::FlatBatch b;
  // A short line at a fixed height with a one-pixel width, drawn only to learn how many vertices a
  // single line takes.
  b.world_line(view(), {0, 0, 0.08f}, {0.3f, 0, 0.08f}, 1.0f / 960, {1, 1, 1, 1});
  return b.vertices.size();
}

}  // namespace

TEST(WorldOverlays, PaintFadesInAndOut) {
  // Paint is hidden at both ends of its 5-unit span. It is fully visible from 0.7 to 4.75, and
  // half visible at 0.35 and at 4.875.
  EXPECT_EQ(paint_visibility(5, 5), 0.0f);
  EXPECT_EQ(paint_visibility(0, 5), 0.0f);
  EXPECT_EQ(paint_visibility(4.75, 5), 1.0f);
  EXPECT_EQ(paint_visibility(0.7, 5), 1.0f);
  EXPECT_NEAR(paint_visibility(0.35, 5), 0.5f, 1e-6f);
  EXPECT_NEAR(paint_visibility(4.875, 5), 0.5f, 1e-6f);
}

TEST(WorldOverlays, CaptureDialShowsAChordPerFortiethOfProgress) {
  auto v = neutral();
  v.sectors[5].claimant = 0;
  v.sectors[5].progress = 0.5;
  std::size_t half = vertices(v);
  v.sectors[5].progress = 0.025;
  std::size_t one = vertices(v);
  // Progress 0.5 gives 20 chords and 0.025 gives 1, so the difference is 19 lines.
  EXPECT_EQ(half - one, 19 * line_vertices());
  v.sectors[5].claimant = 2;
  // Claimant 2 belongs to neither side, so no dial is drawn and the count falls below even the
  // one-chord case.
  EXPECT_LT(vertices(v), one) << "no claimant, no dial";
}

TEST(WorldOverlays, TerritoryBordersFollowTheOwners) {
  auto v = neutral();
  std::size_t none = vertices(v);
  for (std::size_t i = 0; i < 20; ++i) v.sectors[i].owner = 0;
  for (std::size_t i = 20; i < 40; ++i) v.sectors[i].owner = 1;
  std::size_t split = vertices(v);
  // Splitting ownership adds coloured fills and the dashed border between the halves, well over
  // 160 vertices.
  EXPECT_GT(split, none + 160) << "fills and a dashed border";
}

TEST(WorldOverlays, HealthBarsOnlyWhenHurtOrShielded) {
  auto v = neutral();
  pel::sim::UnitView u;
  u.kind = pel::data::UnitKind::Tank;
  u.health = 1;
  u.progress = 0.5f;
  v.units = {u};
  std::size_t full = vertices(v);
  v.units[0].health = 0.998f;
  // Full health draws no bar. Any loss adds a bar made of two lines, and a shield adds a third
  // line.
  EXPECT_EQ(vertices(v), full + 2 * line_vertices());
  v.units[0].health = 1;
  v.units[0].effects.guard_shield = 30;
  EXPECT_EQ(vertices(v), full + 3 * line_vertices());
}

TEST(WorldOverlays, RoadEndWarningsNearTheGates) {
  auto v = neutral();
  pel::sim::UnitView u;
  u.kind = pel::data::UnitKind::Squad;
  u.side = 1;
  u.health = 1;
  u.progress = 0.16f;
  v.units = {u};
  std::size_t calm = vertices(v);
  // The side-1 squad gets a warning at progress 0.15 but not at 0.16, so the threshold lies
  // between the two.
  v.units[0].progress = 0.15f;
  EXPECT_GT(vertices(v), calm);
}

TEST(WorldOverlays, RangeOnlyForASelectedTower) {
  auto v = neutral();
  pel::sim::TowerView t;
  t.slot = 3;
  t.build = 1;
  t.supplied = 1;
  t.range = 5;
  v.towers = {t};
  std::size_t plain = vertices(v);
  // Selecting slot 4, which has no tower, adds nothing, while slot 3 adds the range mark.
  EXPECT_EQ(vertices(v, true, 4), plain) << "a slot without a tower shows nothing";
  EXPECT_GT(vertices(v, true, 3), plain);
}

TEST(WorldOverlays, EveryEffectShapeDraws) {
  Scene& s = overlays_scene();
  auto v = neutral();
  std::size_t before = vertices(v);
  // All 8 effect shapes must add vertices when given mid-range parameters of 0.5.
  for (std::uint8_t shape = 0; shape < 8; ++shape) {
    SceneEffect e{static_cast<EffectShape>(shape), 1, {}};
    e.p.fill(0.5f);
    s.effects = {e};
    EXPECT_GT(vertices(v), before) << int(shape);
  }
  // A side pulse for side 2 must stop drawing. fatal_message returns "(no stop)" when the call
  // finishes normally.
  s.effects = {{EffectShape::SidePulse, 2, {}}};
  EXPECT_NE(fixture::fatal_message([&] { vertices(v); }), "(no stop)");
  // The scene is shared by every test in this file, so the effects are cleared to keep them out of
  // later counts.
  s.effects.clear();
}
