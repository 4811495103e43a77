/*
 * Checks how the scene turns simulation events into effects, thrown pieces, ink drops and slot
 * timers through apply_sim_events, and how advance_scene ages and caps them afterwards. Every
 * event is built by writing fields at fixed byte offsets into a SimEvent and wrapping it in a
 * SimView. All tests share one scene from the fixture, so each starts from fresh() to clear
 * whatever lists earlier tests filled. Further tests drive the thrown-piece helpers (launch,
 * spawn, step, JSON) and the Debris ink drops directly, without events.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "scene_fixture.hpp"
#include "sim/view.hpp"

using namespace pel::scene;
using pel::sim::EventKind;
using pel::sim::SimEvent;
using pel::sim::SimView;

namespace {

// This file's own scene.
Scene& effects_scene() {
  // Owner is a type local to this function, so it differs from any tag type declared elsewhere;
  // the fixture's scene is selected by that type.
  struct Owner;
  return pel::scene::fixture::scene_of<Owner>();
}

// The shared scene emptied of every dynamic list.
Scene& fresh() {
  Scene& s = effects_scene();
  s.effects.clear();
  s.projectile_visuals.clear();
  s.debris.drops.clear();
  s.slot_timers.clear();
  // Quality is reset to 3 because some tests lower it. The shot test depends on this: after
  // fresh() a shot gives three puffs instead of the one it gives at quality 1.
  s.quality = 3;
  return s;
}

// Layout used here: the projectile kind goes into make, the hit flag into byte 2, x, y and z into
// floats at offsets 4, 8 and 12 (4 + 4k), and the radius into the float at 16.
SimEvent impact(std::uint8_t kind, std::uint8_t hit, std::array<float, 3> p, float radius) {
  SimEvent e = SimEvent::make(EventKind::ProjectileLanded, kind);
  e.put_u8(2, hit);
  for (int k = 0; k < 3; ++k) e.put_f32(4 + 4 * static_cast<std::size_t>(k), p[static_cast<std::size_t>(k)]);
  e.put_f32(16, radius);
  return e;
}

// The tick feeds the spark pattern, as the repeat test shows, so tests that compare patterns pass
// it explicitly; t stays fixed at 12.5.
SimView view_of(std::vector<SimEvent> events, std::uint64_t tick = 100) {
  SimView v;
  v.tick = tick;
  v.t = 12.5;
  v.events = std::move(events);
  return v;
}

std::size_t count(const Scene& s, EffectShape shape) {
  return static_cast<std::size_t>(std::count_if(s.effects.begin(), s.effects.end(), [&](const SceneEffect& e) { return e.shape == shape; }));
}

// Only the kind at byte 3, the knock floats at 40 and 44, and the path byte at 56 vary between
// callers. Every other field holds the same fixed value in every death test.
SimEvent unit_died(std::uint8_t kind, std::array<float, 2> knock, std::uint8_t guard_path = 0) {
  SimEvent e = SimEvent::make(EventKind::UnitDied, 1);
  e.put_u8(2, 1);
  e.put_u8(3, kind);
  e.put_u32(4, 77);
  e.put_f32(8, 0.3f);
  e.put_f32(16, 0.4f);
  e.put_f64(24, 1.5);
  e.put_f64(32, -3.0);
  e.put_f32(40, knock[0]);
  e.put_f32(44, knock[1]);
  e.put_u8(56, guard_path);
  e.put_u8(57, 1);
  return e;
}

}  // namespace

TEST(SceneEvents, SparksPerImpact) {
  struct Case {
    std::uint8_t kind, hit;
    float radius;
    std::size_t sparks;
    bool ring;
    float size, life, disc;
  };
  const Case cases[] = {
      {0, 0, 0, 3, false, 0.045f, 0.25f, 0.12f}, {0, 1, 0, 7, false, 0.045f, 0.25f, 0.12f},
      {2, 1, 0, 18, false, 0.045f, 0.25f, 0.12f}, {3, 0, 0, 2, false, 0.045f, 0.25f, 0.12f},
      {3, 1, 2.0f, 28, true, 0.09f, 0.7f, 0.55f}, {4, 1, 1.0f, 12, false, 0.09f, 0.7f, 0.55f},
  };
  for (const auto& c : cases) {
    // Each case is labelled kind × 10 + hit, so kind 3 with a hit reads as 31.
    SCOPED_TRACE(int(c.kind) * 10 + c.hit);
    Scene& s = fresh();
    apply_sim_events(s, view_of({impact(c.kind, c.hit, {1, 2, 0.3f}, c.radius)}));
    EXPECT_EQ(count(s, EffectShape::Streak), c.sparks);
    EXPECT_EQ(count(s, EffectShape::ShrinkingDisc), 1u);
    EXPECT_EQ(count(s, EffectShape::ExpandingRing), c.ring ? 1u : 0u);
    // The test relies on streaks coming first: effects[0] is a spark, and effects[c.sparks] is the
    // disc that follows the last one.
    const auto& spark = s.effects[0];
    EXPECT_FLOAT_EQ(spark.p[8], c.size);
    EXPECT_FLOAT_EQ(spark.p[7], c.life);
    EXPECT_FLOAT_EQ(s.effects[c.sparks].p[5], c.disc);
    // Only kind 4 splashes ink, twenty drops per impact.
    EXPECT_EQ(s.debris.drops.size(), c.kind == 4 ? 20u : 0u);
  }
}

TEST(SceneEvents, SparksRepeatWithTheTickAndChangeWithIt) {
  Scene& s = fresh();
  apply_sim_events(s, view_of({impact(2, 1, {0, 0, 0}, 0)}, 40));
  // The sparks are copied so the second run can be compared field by field after the list is
  // cleared.
  auto first = s.effects;
  s.effects.clear();
  apply_sim_events(s, view_of({impact(2, 1, {0, 0, 0}, 0)}, 40));
  ASSERT_EQ(s.effects.size(), first.size());
  for (std::size_t i = 0; i < first.size(); ++i) EXPECT_EQ(s.effects[i].p, first[i].p);
  s.effects.clear();
  // One tick later the same impact must scatter differently.
  apply_sim_events(s, view_of({impact(2, 1, {0, 0, 0}, 0)}, 41));
  EXPECT_NE(s.effects[0].p, first[0].p);
  // Unit directions: velocity length 1 without a splash.
  const auto& v = s.effects[0].p;
  // Velocity sits in p[3..5]; with radius 0 it has length 1.
  EXPECT_NEAR(std::sqrt(v[3] * v[3] + v[4] * v[4] + v[5] * v[5]), 1.0f, 1e-5f);
}

TEST(SceneEvents, ShotsGiveAMuzzleDiscAndSmokeByQuality) {
  auto shot = [](std::uint8_t kind) {
    SimEvent e = SimEvent::make(EventKind::ProjectileLaunched, kind);
    e.put_f32(16, 1);
    return e;
  };
  Scene& s = fresh();
  apply_sim_events(s, view_of({shot(3)}));
  EXPECT_TRUE(s.effects.empty()) << "the slingshot's own shot adds nothing";
  s.quality = 1;
  // At quality 1 a shot of kind 1 gives one muzzle disc of radius 0.19 (p[5]) and one puff.
  apply_sim_events(s, view_of({shot(1)}));
  EXPECT_EQ(count(s, EffectShape::ShrinkingDisc), 1u);
  EXPECT_EQ(count(s, EffectShape::Puff), 1u);
  EXPECT_FLOAT_EQ(s.effects[0].p[5], 0.19f);
  fresh();
  // fresh() returns the same scene and puts quality back to 3, which gives three puffs; effects[3]
  // has life 0.44 in p[7].
  apply_sim_events(s, view_of({shot(1)}));
  EXPECT_EQ(count(s, EffectShape::Puff), 3u);
  EXPECT_FLOAT_EQ(s.effects[3].p[7], 0.44f);
}

TEST(SceneEvents, BuiltTowerStartsItsFlagTimer) {
  Scene& s = fresh();
  SimView v = view_of({});
  pel::sim::TowerView tw;
  tw.pos = {2.0, -5.0};
  tw.slot = 4;
  v.towers.push_back(tw);
  SimEvent built = SimEvent::make(EventKind::TowerBuilt, 0);
  // The event's position is written as doubles at offsets 8 and 16. An x of 2.005 lies within
  // reach of the tower at (2, −5), so slot 4 gets a timer starting at 0.
  built.put_f64(8, 2.005);
  built.put_f64(16, -5.0);
  v.events = {built};
  apply_sim_events(s, v);
  ASSERT_EQ(s.slot_timers.count(4), 1u);
  EXPECT_EQ(s.slot_timers[4], 0.0f);
  EXPECT_EQ(count(s, EffectShape::ExpandingRing), 1u);
  // Nowhere near a tower: the ring only.
  fresh();
  // Moved to x = 9, the position is far from the only tower, which the view still holds, so only
  // the ring appears.
  built.put_f64(8, 9.0);
  v.events = {built};
  apply_sim_events(s, v);
  EXPECT_TRUE(s.slot_timers.empty());
  EXPECT_EQ(count(s, EffectShape::ExpandingRing), 1u);
}

TEST(SceneEvents, DyingSquadToppleWholeOrFliesApart) {
  Scene& s = fresh();
  // A knock of 7.4 keeps the squad as one visual; 7.5 breaks it into one visual per part. The
  // threshold lies between those two values.
  apply_sim_events(s, view_of({unit_died(2, {7.4f, 0})}));
  EXPECT_EQ(s.projectile_visuals.size(), 1u);
  // ink equals the float written at offset 16 of the event.
  EXPECT_FLOAT_EQ(s.projectile_visuals[0].ink, 0.4f);
  EXPECT_EQ(s.projectile_visuals[0].kind, PIECE_UNIT);
  EXPECT_EQ(s.projectile_visuals[0].family, 2);
  // Set 1 is read because byte 2 of the death event holds 1.
  std::size_t parts = s.unit_sets[1][unit_list_position(2)].size();
  EXPECT_EQ(s.projectile_visuals[0].parts.size(), parts);
  s.projectile_visuals.clear();
  apply_sim_events(s, view_of({unit_died(2, {7.5f, 0})}));
  EXPECT_EQ(s.projectile_visuals.size(), parts);
  // A tank always comes apart, a guard with a branch uses its branch model.
  s.projectile_visuals.clear();
  apply_sim_events(s, view_of({unit_died(1, {0, 0})}));
  EXPECT_EQ(s.projectile_visuals.size(), s.unit_sets[1][unit_list_position(1)].size());
  s.projectile_visuals.clear();
  // Kind 6 with path byte 1 gives a guard piece, and its family is that path.
  apply_sim_events(s, view_of({unit_died(6, {0, 0}, 1)}));
  ASSERT_EQ(s.projectile_visuals.size(), 1u);
  EXPECT_EQ(s.projectile_visuals[0].kind, PIECE_GUARD);
  EXPECT_EQ(s.projectile_visuals[0].family, 1);
}

// Every kind that dies comes apart as its own model, the last kind of the
// list included; a byte past the kinds is a broken event and stops.
TEST(SceneEvents, EveryKindComesApartAndNoOther) {
  Scene& s = fresh();
  const auto kinds = static_cast<std::uint8_t>(pel::data::enum_count<pel::data::UnitKind>());
  for (std::uint8_t kind = 0; kind < kinds; ++kind) {
    s.projectile_visuals.clear();
    // A knock of 9 is above the 7.5 break, so each kind comes apart.
    apply_sim_events(s, view_of({unit_died(kind, {9, 0})}));
    ASSERT_FALSE(s.projectile_visuals.empty()) << static_cast<int>(kind);
    EXPECT_EQ(s.projectile_visuals[0].kind, PIECE_UNIT);
    EXPECT_EQ(s.projectile_visuals[0].family, kind);
    EXPECT_LE(s.projectile_visuals.size(), s.unit_sets[1][unit_list_position(kind)].size()) << static_cast<int>(kind);
  }
  // kinds is one past the last valid kind, so this event must stop with FatalError.
  EXPECT_THROW(apply_sim_events(s, view_of({unit_died(kinds, {9, 0})})), pel::base::FatalError);
}

TEST(SceneEvents, KnockedDownTowerFliesApartWithItsAddOn) {
  Scene& s = fresh();
  // The hit tower's slot timer must be removed by the event.
  s.slot_timers[3] = 2;
  SimEvent e = SimEvent::make(EventKind::SlingTowerHit, 0);
  e.put_u8(2, 3);   // slot
  e.put_u8(3, 1);   // level
  e.put_u8(4, 0);   // fell
  e.put_u8(5, 0);   // Cannon
  e.put_u8(16, 2);  // path 2: no barrel
  e.put_u8(17, 1);
  e.put_f64(24, -2.0);
  e.put_f64(32, -8.0);
  apply_sim_events(s, view_of({e}));
  EXPECT_TRUE(s.slot_timers.empty());
  std::size_t tower_pieces = 0, addon_pieces = 0;
  // Any piece that is not PIECE_TOWER is counted as an add-on piece.
  for (const auto& p : s.projectile_visuals) (p.kind == PIECE_TOWER ? tower_pieces : addon_pieces) += 1;
  // base, turret (lvl2/lvl3 modules and the barrel left out).
  EXPECT_EQ(tower_pieces, 2u);
  EXPECT_GT(addon_pieces, 0u);
  EXPECT_EQ(count(s, EffectShape::ExpandingRing), 1u);
  // A tower that stands keeps its pieces; path 4 is a broken record.
  fresh();
  // Byte 4 set to 1 means the tower stood, so no pieces are thrown.
  e.put_u8(4, 1);
  apply_sim_events(s, view_of({e}));
  EXPECT_TRUE(s.projectile_visuals.empty());
  e.put_u8(4, 0);
  e.put_u8(16, 4);
  // The check passes only if fatal_message reports anything other than "(no stop)", that is, if
  // the call stopped.
  EXPECT_NE(fixture::fatal_message([&] { apply_sim_events(s, view_of({e})); }), "(no stop)");
}

TEST(SceneAdvance, BeamIsDrawnOnceThenGoes) {
  Scene& s = fresh();
  SimEvent beam = SimEvent::make(EventKind::BeamBurn, 0);
  beam.put_u8(2, 3);
  // Byte 2 of the beam event is set to 3.
  apply_sim_events(s, view_of({beam}));
  ASSERT_EQ(count(s, EffectShape::DoubleLine), 1u);
  EXPECT_FLOAT_EQ(s.effects[0].p[5], 2.35f) << "aimed at a plane's height";
  // The first advance keeps the beam so this frame's overlays can still draw it; the second
  // advance removes it.
  advance_scene(s, 0.016f);
  EXPECT_EQ(count(s, EffectShape::DoubleLine), 1u) << "still there for this frame's overlays";
  advance_scene(s, 0.016f);
  EXPECT_EQ(count(s, EffectShape::DoubleLine), 0u);
}

TEST(SceneAdvance, EffectsAgeOutOnTime) {
  Scene& s = fresh();
  SimEvent gate = SimEvent::make(EventKind::GateBreached, 1);
  SimEvent spawn = SimEvent::make(EventKind::UnitEntered, 0);
  apply_sim_events(s, view_of({gate, spawn}));
  // At 0.2 s both effects remain. The spawn disc is gone by 0.4 s and the side pulse by 0.5 s.
  advance_scene(s, 0.2f);
  EXPECT_EQ(s.effects.size(), 2u);
  advance_scene(s, 0.2f);
  EXPECT_EQ(count(s, EffectShape::SpawnDisc), 0u) << "gone at 0.4";
  EXPECT_EQ(count(s, EffectShape::SidePulse), 1u);
  advance_scene(s, 0.1f);
  EXPECT_EQ(count(s, EffectShape::SidePulse), 0u) << "gone at 0.5";
}

TEST(SceneAdvance, CapsByQuality) {
  Scene& s = fresh();
  s.quality = 1;
  ProjectileVisual p;
  p.life = 10;
  for (int i = 0; i < 80; ++i) {
    p.age = static_cast<float>(i) * 0.001f;
    s.projectile_visuals.push_back(p);
  }
  for (int i = 0; i < 130; ++i) s.effects.push_back({EffectShape::SidePulse, 0, {}});
  // At quality 1 the caps are 72 thrown visuals and 100 effects. The eight visuals removed are the
  // first ones in the list, so the front afterwards is the ninth, with age 0.008 + 0.01.
  advance_scene(s, 0.01f);
  EXPECT_EQ(s.projectile_visuals.size(), 72u);
  EXPECT_NEAR(s.projectile_visuals.front().age, 0.008f + 0.01f, 1e-5f) << "the oldest 8 dropped";
  EXPECT_EQ(s.effects.size(), 100u);
  // Quality is restored for any later user of the shared scene.
  s.quality = 3;
}

TEST(ThrownPieces, LaunchSideFlightAndLife) {
  // From x = 1.5 leaning -x: to the x < 0 side; from x = 2.5 always +x.
  auto [v1, t1] = ballistic_launch({1.5f, 0, 0.5f}, {0.2f, 0.2f, 0.2f}, 1, {-0.2f, 0, 0});
  EXPECT_LT(v1[0], 0);
  auto [v2, t2] = ballistic_launch({2.5f, 0, 0.5f}, {0.2f, 0.2f, 0.2f}, 1, {-0.9f, 0, 0});
  EXPECT_GT(v2[0], 0);
  // High above the table: the shortest flight.
  auto [v3, t3] = ballistic_launch({0, 0, 200}, {0.2f, 0.2f, 0.2f}, 1, {1, 0, 0});
  // 0.85 s is the shortest flight, the one given high above the table; no launch flies for less.
  EXPECT_NEAR(t3, 0.85f, 1e-4f);
  for (float t : {t1, t2, t3}) EXPECT_GE(t, 0.85f - 1e-5f);
  // Pieces of one group each, lives 4.2 to 5.2 s.
  PartBounds b{{-0.1f, -0.1f, 0}, {0.1f, 0.1f, 0.3f}};
  std::vector<PartBounds> bounds(4, b);
  std::vector<PieceGroup> groups;
  for (std::uint64_t i = 0; i < 4; ++i) groups.push_back({{i, pel::data::mat4_translation(0.1f * static_cast<float>(i), 0, 0)}});
  // The kind is packed in the low byte and the family in the next byte: 7 | (2 << 8) gives kind 7,
  // family 2.
  auto pieces = spawn_projectile_visual(7 | (2 << 8), 1, 1234, {1, 2, 0.18f}, {0, 0, 0, 1}, 1.1f, groups, bounds, {0, 0});
  ASSERT_EQ(pieces.size(), 4u);
  for (const auto& p : pieces) {
    EXPECT_GE(p.life, 4.2f);
    EXPECT_LE(p.life, 5.2f);
    EXPECT_GE(p.flight, 0.85f - 1e-5f);
    EXPECT_EQ(p.kind, 7);
    EXPECT_EQ(p.family, 2);
    // The bounds span z from 0 to 0.3, so the half extent in z is 0.15.
    EXPECT_FLOAT_EQ(p.half_extents[2], 0.15f);
  }
  // The centre is rebased: the first piece's part sits about its centre.
  EXPECT_NEAR(pieces[0].parts[0].second[12], 0.0f, 1e-6f);
  EXPECT_NEAR(pieces[0].parts[0].second[14], -0.15f, 1e-6f);
  // Piece 1's group is offset by 0.1 in x; at scale 1.1 that puts the piece at x = 1 + 0.11.
  EXPECT_NEAR(pieces[1].position[0], 1 + 1.1f * 0.1f, 1e-5f);
  EXPECT_NE(fixture::fatal_message([&] {
              // Group index 9 is past the four bounds given, so the spawn must stop.
              std::vector<PieceGroup> bad{{{9, pel::data::IDENTITY}}};
              spawn_projectile_visual(7, 0, 1, {}, {0, 0, 0, 1}, 1, bad, bounds, {0, 0});
            }),
            "(no stop)");
}

TEST(ThrownPieces, FallBounceAndSlideToRest) {
  PartBounds b{{-0.1f, -0.1f, -0.1f}, {0.1f, 0.1f, 0.1f}};
  std::vector<PieceGroup> groups{{{0, pel::data::IDENTITY}}};
  auto pieces = spawn_projectile_visual(6, 0, 5, {3, 0, 0.1f}, {0, 0, 0, 1}, 1, groups, std::span(&b, 1), {0, 0});
  ProjectileVisual p = pieces[0];
  float lowest = 1e9f;
  int bounces = 0;
  float prev_vz = p.velocity[2];
  // 300 steps of 1/60 s simulate five seconds of fall, bounce and slide.
  for (int i = 0; i < 300; ++i) {
    step_thrown_toy(p, 1.0f / 60);
    lowest = std::min(lowest, p.position[2]);
    if (prev_vz < 0 && p.velocity[2] > 0) ++bounces;
    prev_vz = p.velocity[2];
  }
  EXPECT_GT(bounces, 0);
  // The stepped arc may dip a little below its landing point before the
  // floor is tested at the planned flight time.
  EXPECT_GE(lowest, floor_contact_height() - 0.6f);
  EXPECT_LT(p.position[2], floor_contact_height() + 0.5f) << "lies on the floor";
  // Ending beyond |x| = 10.625 means the piece flew off the side of the table.
  EXPECT_GT(std::abs(p.position[0]), 10.625f) << "beside the table";
  EXPECT_LT(std::hypot(p.velocity[0], p.velocity[1]), 0.2f) << "slid to rest";
}

TEST(ThrownPieces, StateDocument) {
  EXPECT_EQ(projectiles_json({}).dump(), "[]");
  ProjectileVisual p;
  p.kind = PIECE_UNIT;
  p.family = 7;
  p.half_extents = {3, 4, 0};
  p.scale = 2;
  p.parts = {{3, pel::data::IDENTITY}, {5, pel::data::IDENTITY}};
  auto j = projectile_visual_json(p);
  // The JSON "kind" names the family value and the JSON "family" names the piece kind, so family 7
  // of a unit piece reads "helicopter". The radius is the scale times the length of the half
  // extents: 2 × 5 = 10.
  EXPECT_EQ(j["kind"], "helicopter");
  EXPECT_EQ(j["family"], "unit");
  EXPECT_EQ(j["radius"], 10.0);
  EXPECT_EQ(j["parts"], nlohmann::json({3, 5}));
  p.kind = 2;
  p.family = 1;
  EXPECT_EQ(projectile_visual_json(p)["kind"], "glue");
  EXPECT_EQ(projectile_visual_json(p)["family"], "tower");
  p.half_extents = {INFINITY, 0, 0};
  // A non-finite half extent gives a null radius.
  EXPECT_TRUE(projectile_visual_json(p)["radius"].is_null());
}

TEST(InkDrops, SplashesFallAndRest) {
  Debris d;
  d.burst({1, 1, 0.5f}, 9);
  d.burst({-3, 2, 0.5f}, 9);
  ASSERT_EQ(d.drops.size(), 40u);
  for (std::size_t i = 0; i < 20; ++i) {
    // Both bursts use seed 9, so drop i of each burst has the same velocity.
    EXPECT_EQ(d.drops[i].velocity, d.drops[20 + i].velocity) << "one seed, one splash shape";
    EXPECT_GE(d.drops[i].life, 1.2f);
    EXPECT_LE(d.drops[i].life, 2.0f);
  }
  d.step(0.01f, 32);
  EXPECT_EQ(d.drops.size(), 32u) << "the 8 oldest dropped at low quality";
  // After capping at 32, the list holds first-burst drops 8 to 19, followed by all 20 from the
  // second burst. Index 0 and index 20 are therefore both drop 8 of their bursts: same velocity,
  // starts 4 apart in x.
  EXPECT_FLOAT_EQ(d.drops[0].position[0], d.drops[20].position[0] + 4) << "kept the newest";
  InkDrop down;
  down.position = {0, 0, 0.3f};
  down.velocity = {0, 0, -5};
  down.life = 5;
  d.drops = {down};
  // Falling from 0.3 at 5 per second, the drop reaches the floor within these ten 0.05 s steps and
  // comes to rest there with zero velocity.
  for (int i = 0; i < 10; ++i) d.step(0.05f, 96);
  EXPECT_FLOAT_EQ(d.drops[0].position[2], Debris::REST_HEIGHT);
  EXPECT_EQ(d.drops[0].velocity, (std::array<float, 3>{0, 0, 0}));
  // A drop at 0.086 lies flat; the fade and ink follow the drop.
  d.drops[0].position[2] = 0.086f;
  WholeView all;
  const auto& inst = d.push_instances(0.09f, all);
  ASSERT_EQ(inst.size(), 1u);
  // With 0.09 passed to push_instances, a drop at 0.086 is flattened: its z scale is 0.08 × size /
  // 0.09.
  EXPECT_NEAR(inst[0].model[2][2], 0.08f * d.drops[0].size / 0.09f, 1e-6f);
  EXPECT_EQ(inst[0].ink[0], 1.0f);
  // Expired drops go.
  for (int i = 0; i < 200; ++i) d.step(10, 96);  // each step moves at most 0.05 s
  EXPECT_TRUE(d.drops.empty());
}
