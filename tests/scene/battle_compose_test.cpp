/*
 * Tests compose_battle, which turns a sim view into part draws sent to a MeshSink. It checks
 * instance matrices, tints and ink, which parts appear, when far views are chosen, and that slots
 * follow each other within the count that count_instances reserves. Most tests use the scene from
 * compose_scene and put back the fields they change, such as slot_timers, clock and far_zoom. The
 * warm-up and scripted-match tests build their own scene with a NullUploader. RecordingSink keeps
 * every draw, while CountingSink only follows the next free slot.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "data/models.hpp"
#include "scene/part_rules.hpp"
#include "scene_fixture.hpp"
#include "sim/sim.hpp"
#include "sim/view.hpp"

using namespace pel::scene;
using pel::scene::fixture::Draw;
using pel::scene::fixture::RecordingSink;

namespace {

// This file's own scene.
Scene& compose_scene() {
  struct Owner;
  // Owner is a type local to this function, used only as the template argument.
  return pel::scene::fixture::scene_of<Owner>();
}

pel::sim::TowerView tower(pel::data::TowerKind kind, std::uint8_t level, float build, float power) {
  pel::sim::TowerView t;
  t.kind = kind;
  t.level = level;
  t.build = build;
  t.power = power;
  // Slot 5 is the key the owner-flag test uses in slot_timers.
  t.supplied = 1;
  t.pos = {2, -6};
  t.slot = 5;
  return t;
}

// Draws of one part name.
std::vector<const Draw*> named(const RecordingSink& sink, std::string_view name) {
  // The pointers point into sink.draws, so they dangle once that vector is cleared or grows, and
  // results must be fetched again after each compose.
  std::vector<const Draw*> out;
  for (const auto& d : sink.draws)
    if (d.name == name) out.push_back(&d);
  return out;
}

class CountingSink final : public MeshSink {
 public:
  void draw_mesh(const MeshRef&, std::span<const MeshInstance> instances, std::uint64_t first) override {
    // Each draw must start at the slot where the last one ended, so after a compose next is the
    // number of instances emitted.
    EXPECT_EQ(first, next) << "slots run on without gaps";
    next = first + instances.size();
  }
  std::uint64_t next = 0;
};

}  // namespace

TEST(BattleComposition, TowerUnderConstructionIsFlatAndGreyUnlessPowered) {
  Scene& s = compose_scene();
  pel::sim::SimView v;
  v.towers = {tower(pel::data::TowerKind::Cannon, 1, 0, 0)};
  RecordingSink sink;
  WholeView cam;
  compose_battle(s, sink, cam, v);
  auto base = named(sink, "base");
  ASSERT_EQ(base.size(), 1u);
  auto m = instance_model(base[0]->instances[0]);
  // With build 0 and power 0 the base is flattened, its third diagonal entry 0.015, and tinted
  // grey.
  EXPECT_NEAR(m[10], 0.015f, 1e-6f);
  EXPECT_EQ(base[0]->instances[0].tint, (std::array<float, 4>{0.45f, 0.48f, 0.52f, 1}));
  // Level 1 hides the modules; level 3 shows both at scale 1.21.
  EXPECT_TRUE(named(sink, "lvl2_cannon_module").empty());
  sink.draws.clear();
  v.towers = {tower(pel::data::TowerKind::Cannon, 3, 1, 1)};
  compose_battle(s, sink, cam, v);
  EXPECT_EQ(named(sink, "lvl2_cannon_module").size(), 1u);
  EXPECT_EQ(named(sink, "lvl3_cannon_module").size(), 1u);
  // Fetched again because the clear at 729 left the earlier pointers dangling.
  base = named(sink, "base");
  EXPECT_NEAR(instance_model(base[0]->instances[0])[0], 1.21f, 1e-5f);
  EXPECT_EQ(base[0]->instances[0].tint, (std::array<float, 4>{1, 1, 1, 1}));
}

TEST(BattleComposition, PencilCannonHasNoBarrel) {
  Scene& s = compose_scene();
  WholeView cam;
  for (std::uint8_t path : std::array<std::uint8_t, 3>{1, 2, 3}) {
    pel::sim::SimView v;
    auto t = tower(pel::data::TowerKind::Cannon, 2, 1, 1);
    t.branch.path = path;
    t.branch.rank = 1;
    v.towers = {t};
    RecordingSink sink;
    compose_battle(s, sink, cam, v);
    // Only path 2 drops the barrel; paths 1 and 3 keep one.
    EXPECT_EQ(named(sink, "barrel").size(), path == 2 ? 0u : 1u) << int(path);
    // The last draw's first slot plus its instance count equals the total, so no slot was skipped.
    EXPECT_EQ(sink.instances(), sink.draws.back().first_slot + sink.draws.back().instances.size());
    // The reserved count may be larger than the number drawn, but never smaller.
    EXPECT_GE(count_instances(s, &v), sink.instances());
  }
}

// Each draw costs the software driver more than its instances: towers of
// one kind and projectiles of one kind go out as one draw per part.
TEST(BattleComposition, TowersAndProjectilesOfOneKindShareTheirDraws) {
  Scene& s = compose_scene();
  WholeView cam;
  pel::sim::SimView v;
  auto a = tower(pel::data::TowerKind::Cannon, 1, 1, 1);
  auto b = tower(pel::data::TowerKind::Cannon, 1, 1, 0);
  b.pos = {-2, 6};
  b.slot = 6;
  v.towers = {a, b};
  pel::sim::ProjectileView p;
  p.kind = pel::sim::ProjectileKind::Shell;
  p.pos = {0, 0, 1};
  p.dir = {1, 0, 0};
  v.projectiles = {p, p};
  v.projectiles[1].pos = {1, 0, 1};
  RecordingSink sink;
  compose_battle(s, sink, cam, v);
  auto base = named(sink, "base");
  ASSERT_EQ(base.size(), 1u);
  ASSERT_EQ(base[0]->instances.size(), 2u);
  // Instances follow the view's tower order, so index 1 is b, whose power is 0.
  EXPECT_EQ(base[0]->instances[1].tint, (std::array<float, 4>{0.45f, 0.48f, 0.52f, 1})) << "the unpowered one";
  const SceneModel& shell = s.projectile_models[1];
  for (const auto& part : shell.parts) {
    std::size_t found = 0;
    for (const auto& d : sink.draws)
      if (d.index_count == part.index_count && d.name == part.name && d.instances.size() == 2) ++found;
    EXPECT_GE(found, 1u) << part.name;
  }
  EXPECT_EQ(sink.instances(), sink.draws.back().first_slot + sink.draws.back().instances.size());
  EXPECT_GE(count_instances(s, &v), sink.instances());
}

TEST(BattleComposition, OwnerFlagRisesAfterTheBuild) {
  Scene& s = compose_scene();
  WholeView cam;
  pel::sim::SimView v;
  v.towers = {tower(pel::data::TowerKind::Glue, 1, 1, 1)};
  auto flag_height = [&] {
    RecordingSink sink;
    compose_battle(s, sink, cam, v);
    auto body = named(sink, "body");
    // The owner flag's body is the last "body" drawn from its list.
    const Draw* d = nullptr;
    for (const auto* b : body)
      if (std::abs(instance_model(b->instances[0])[12] - 2.51f) < 1e-4f) d = b;
    return d ? instance_model(d->instances[0])[10] : -1.0f;
  };
  s.slot_timers.clear();
  EXPECT_NEAR(flag_height(), 0.85f, 1e-5f) << "no timer: fully raised";
  s.slot_timers[5] = 0;
  // A timer at 0 gives 1 percent of the full height, 0.0085.
  EXPECT_NEAR(flag_height(), 0.01f * 0.85f, 1e-6f);
  s.slot_timers[5] = 0.4f;
  // At 0.4 s the flag is fully raised again.
  EXPECT_NEAR(flag_height(), 0.85f, 1e-5f);
  s.slot_timers.clear();
}

TEST(BattleComposition, UnitTintsAndFarViewByZoom) {
  Scene& s = compose_scene();
  pel::sim::SimView v;
  pel::sim::UnitView u;
  u.kind = pel::data::UnitKind::Tank;
  u.id = 3;
  u.effects.frozen = 1;
  u.slow = 0.5f;
  u.ink = 0.25f;
  v.units = {u};
  RecordingSink sink;
  WholeView near(2.2f), far(2.0f);
  compose_battle(s, sink, near, v);
  auto turret = named(sink, "turret");
  ASSERT_EQ(turret.size(), 1u);
  // The frozen effect sets this tint.
  EXPECT_EQ(turret[0]->instances[0].tint, (std::array<float, 4>{0.62f, 0.95f, 1.25f, 1}));
  EXPECT_FLOAT_EQ(turret[0]->instances[0].ink[0], 0.25f);
  EXPECT_FLOAT_EQ(turret[0]->instances[0].ink[1], 3 * 0.37f);
  std::size_t tank = unit_list_position(1);
  EXPECT_EQ(turret[0]->index_count, s.unit_sets[0][tank].parts.back().index_count);
  sink.draws.clear();
  compose_battle(s, sink, far, v);
  // At zoom 2.0 the turret's index count comes from the far-view (lod) set instead of the full
  // set.
  EXPECT_EQ(named(sink, "turret")[0]->index_count, s.unit_lod_sets[0][tank].parts.back().index_count);
  // Low quality always uses the far view.
  s.quality = 1;
  EXPECT_TRUE(far_view(s, near));
  s.quality = 3;
  EXPECT_FALSE(far_view(s, near));
  // The switch follows the units' size on the 3D target: a target twice as
  // tall shows the full models at half the zoom, a smaller one keeps the
  // far views further in.
  struct Case {
    std::uint32_t target_height;
    float zoom;
    bool far;
  };
  // Each height moves the switch: 960 switches between 2.0 and 2.2, 1920 between 1.0 and 1.2, and
  // 576 between 3.0 and 3.6. A zero height stays far even at zoom 9.
  for (const Case& c : {Case{960, 2.0f, true}, Case{960, 2.2f, false}, Case{1920, 1.2f, false},
                        Case{1920, 1.0f, true}, Case{576, 3.0f, true}, Case{576, 3.6f, false}, Case{0, 9.0f, true}}) {
    s.far_zoom = far_view_zoom(c.target_height);
    EXPECT_EQ(far_view(s, WholeView(c.zoom)), c.far) << c.target_height << " at zoom " << c.zoom;
  }
  // Puts back the 960-row threshold for later tests on this scene.
  s.far_zoom = far_view_zoom(960);
}

TEST(BattleComposition, TurretWithoutItsTargetIdles) {
  Scene& s = compose_scene();
  pel::sim::SimView v;
  pel::sim::UnitView u;
  u.kind = pel::data::UnitKind::Tank;
  // 999 is in no unit list, so the turret has no target to face.
  u.attack_target = 999;  // not in the view
  u.anim = 2;
  v.units = {u};
  RecordingSink sink;
  WholeView cam;
  s.clock = 0.5f;
  compose_battle(s, sink, cam, v);
  // The clock goes back to 0 straight after the compose, so it does not carry into other tests.
  s.clock = 0;
  auto m = instance_model(named(sink, "turret")[0]->instances[0]);
  std::size_t tank = unit_list_position(1);
  const auto& part = s.unit_sets[0][tank];
  std::size_t i = part.size() - 1;
  auto rest = part.tracks[i].blend_matrix(2.4f, 0.23f, 0).value_or(part.parts[i].matrix);
  // Rebuilds the expected matrix from a quarter turn about z, scale 2.2, the last part's pose
  // blended at 2.4, and a sway about z that depends on the 0.5 clock.
  auto want = pel::data::mat4_mul(
      pel::data::mat4_mul(pel::data::mat4_mul(pel::data::mat4_rotation_z(-3.14159265f / 2), pel::data::mat4_scale(2.2f, 2.2f, 2.2f)),
                          rest),
      pel::data::mat4_rotation_z(0.5f * std::sin(0.13f * 2 + 0.8f * 0.5f)));
  // Only the first 12 entries are compared.
  for (int k = 0; k < 12; ++k) EXPECT_NEAR(m[k], want[k], 1e-4f) << k;
}

TEST(BattleComposition, EmptyViewStillDrawsTheRoomAndRespectsTheProfile) {
  Scene& s = compose_scene();
  pel::sim::SimView v;
  WholeView cam;
  RecordingSink sink;
  compose_battle(s, sink, cam, v);
  EXPECT_NE(sink.find("room_cutaway"), nullptr);
  EXPECT_NE(sink.find("chair_0"), nullptr);
  v.units.resize(1);
  RecordingSink bare;
  // With this profile the room is left out, yet the single unit still draws.
  compose_battle(s, bare, cam, v, {false, false});
  EXPECT_EQ(bare.find("room_cutaway"), nullptr);
  EXPECT_FALSE(bare.draws.empty()) << "units still draw";
}

// The first battle frame draws one inked and one dissolving trooper where
// nothing shows, so their shader variants are compiled then; later frames
// do not.
TEST(BattleComposition, FirstFrameDrawsTheInkedAndDissolvingVariantsOutOfSight) {
  NullUploader gpu;
  // The scene is fresh, because the warm-up happens only on a scene's first battle frame.
  Scene s = build_scene(gpu);
  WholeView cam;
  pel::sim::SimView v;
  auto out_of_sight = [](const RecordingSink& sink) {
    std::vector<const Draw*> out;
    for (const auto& d : sink.draws)
      if (!d.instances.empty() && instance_model(d.instances[0])[0] == 0.0f) out.push_back(&d);
    return out;
  };
  RecordingSink first;
  compose_battle(s, first, cam, v);
  auto found = out_of_sight(first);
  ASSERT_EQ(found.size(), 1u);
  const Draw* warm = found[0];
  ASSERT_EQ(warm->instances.size(), 2u);
  EXPECT_GT(warm->instances[0].ink[0], 0.001f);
  EXPECT_EQ(warm->instances[0].tint[3], 1.0f);
  EXPECT_LT(warm->instances[1].tint[3], 1.0f);
  for (const auto& i : warm->instances) {
    auto m = instance_model(i);
    // An all-zero 3x4 part collapses the model to a point.
    for (int k = 0; k < 12; ++k) EXPECT_EQ(m[k], 0.0f) << "a point";
    EXPECT_LT(m[14], -100.0f) << "below the table";
  }
  RecordingSink later;
  compose_battle(s, later, cam, v);
  EXPECT_TRUE(out_of_sight(later).empty());
}

// A match against the computer, side 0 scripted: every frame's draws stay
// within the count reserved for it.
TEST(BattleComposition, CountCoversEveryFrameOfAScriptedMatch) {
  NullUploader gpu;
  Scene s = build_scene(gpu);
  auto sim = pel::sim::Sim::create(7);
  using pel::sim::SimCommand;
  const pel::data::UnitKind sends[] = {pel::data::UnitKind::Car, pel::data::UnitKind::Tank, pel::data::UnitKind::Squad,
                                       pel::data::UnitKind::Plane, pel::data::UnitKind::Helicopter,
                                       pel::data::UnitKind::Sniper};
  const pel::data::TowerKind towers[] = {pel::data::TowerKind::Cannon, pel::data::TowerKind::Splash,
                                         pel::data::TowerKind::Glue, pel::data::TowerKind::Beam,
                                         pel::data::TowerKind::Barracks, pel::data::TowerKind::Bank};
  WholeView cam;
  std::uint64_t frames = 0, most = 0, pieces_seen = 0;
  // Runs up to 4500 ticks, or until the match has a result, with seed 7.
  for (int tick = 0; tick < 30 * 150 && !sim.result; ++tick) {
    std::vector<SimCommand> orders;
    if (tick % 90 == 0) orders.push_back(SimCommand{SimCommand::Send{0, sends[(tick / 90) % 6]}});
    if (tick % 240 == 10) {
      // Tick 250, for example, gives slot 1: it builds towers[1], upgrades slot 0 and specializes
      // slot 15 on path 1.
      auto slot = static_cast<std::uint8_t>((tick / 240) % 16);
      orders.push_back(SimCommand{SimCommand::Build{0, slot, towers[(tick / 240) % 6]}});
      orders.push_back(SimCommand{SimCommand::Upgrade{0, static_cast<std::uint8_t>((slot + 15) % 16)}});
      orders.push_back(SimCommand{SimCommand::Specialize{0, static_cast<std::uint8_t>((slot + 14) % 16), 1}});
    }
    if (tick % 600 == 300) orders.push_back(SimCommand{SimCommand::Sling{0, {0, 10}}});
    if (!orders.empty()) sim.apply_commands(orders);
    sim.step();
    // Composes on every third tick and advances the scene by 0.1 s each time.
    if (tick % 3 != 2) continue;
    auto view = sim.view();
    apply_sim_events(s, view);
    advance_scene(s, 0.1f);
    std::uint64_t reserved = count_instances(s, &view);
    CountingSink sink;
    compose_battle(s, sink, cam, view);
    // The count reserved before composing must cover every slot the compose used.
    ASSERT_GE(reserved, sink.next) << "tick " << tick;
    ++frames;
    most = std::max(most, sink.next);
    pieces_seen = std::max<std::uint64_t>(pieces_seen, s.projectile_visuals.size());
  }
  // The run must reach many frames with a busy peak, and something must have come apart.
  EXPECT_GT(frames, 100u);
  EXPECT_GT(most, 200u);
  EXPECT_GT(pieces_seen, 0u) << "something came apart";
}
