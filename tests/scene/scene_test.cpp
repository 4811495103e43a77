/*
 * Tests building the scene and composing the room from it. It checks which models a built scene
 * holds, the room made in code when the room file cannot be read, and how room meshes, field,
 * pads, road and territory change per campaign level. It also checks the draws compose_room and
 * push_room_parts hand to a sink, one slot per part, split into still and moving layers and culled
 * by a view volume. Battle instance counts and advance_scene are tested too. Most tests share one
 * scene built on first use for this file; tests that change it put the fields back, and tests that
 * count uploads build their own scene.
 */
#include <gtest/gtest.h>

#include <set>

#include <cmath>
#include <numbers>

#include "base/assets.hpp"
#include "data/models.hpp"
#include "data/room_layout.hpp"
#include "scene_fixture.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/view.hpp"

using namespace pel::scene;
using pel::scene::fixture::Draw;
using pel::scene::fixture::RecordingSink;
using pel::scene::fixture::fatal_message;

namespace {

using pel::scene::fixture::PI;

// Part names in order, so whole part lists compare with one EXPECT_EQ.
std::vector<std::string> names(const std::vector<GpuPart>& parts) {
  std::vector<std::string> out;
  for (const auto& p : parts) out.push_back(p.name);
  return out;
}

// Index counts in order; a change in these shows that a different mesh was loaded.
std::vector<std::uint32_t> index_counts(const std::vector<GpuPart>& parts) {
  std::vector<std::uint32_t> out;
  for (const auto& p : parts) out.push_back(p.index_count);
  return out;
}

// An uploader whose buffers remember who made them, so a swap shows.
struct Tag final : MeshBuffers {
  explicit Tag(std::uint64_t number) : n(number) {}
  std::uint64_t n;
};
// Every upload returns buffers numbered with the running upload count. `uploads` therefore counts
// uploads, and `tag` tells which upload made a part's buffers.
class TaggingUploader final : public MeshUploader {
 public:
  std::unique_ptr<MeshBuffers> upload(std::span<const pel::data::MeshVertex>, std::span<const std::uint32_t>) override {
    return std::make_unique<Tag>(++uploads);
  }
  std::uint64_t uploads = 0;
};
// The cast holds only for parts uploaded through TaggingUploader.
std::uint64_t tag(const GpuPart& p) { return static_cast<const Tag*>(p.buffers.get())->n; }

// This file's own scene.
Scene& scene_test_scene() {
  // A type local to this function gives this file its own scene_of instance, so its changes stay
  // out of other files' scenes.
  struct Owner;
  return pel::scene::fixture::scene_of<Owner>();
}

}  // namespace

TEST(SceneBuild, HoldsEveryModelTheCompositionNeeds) {
  const Scene& s = scene_test_scene();
  const std::vector<std::string> room{"body", "room_cutaway", "chair_0", "chair_1"};
  EXPECT_EQ(names(s.room_parts), room);
  EXPECT_EQ(names(s.room_lod_parts), room);
  // With the built-in assets, level 0 is the skirmish: four room parts, a 385-point road, 160
  // territory cells and no level field.
  EXPECT_EQ(s.room_tracks.size(), 4u);
  EXPECT_FALSE(s.level_field);
  EXPECT_EQ(s.level, 0);
  EXPECT_EQ(s.road.pts.size(), 385u);
  EXPECT_EQ(s.road_ends[0], s.road.pts.front());
  EXPECT_EQ(s.road_ends[1], s.road.pts.back());
  EXPECT_FLOAT_EQ(s.road_extent[1], 16.64f);
  EXPECT_EQ(s.territory.cells.size(), 160u);
  EXPECT_GT(s.slot_pads.index_count, 0u);
  ASSERT_EQ(s.unit_sets.size(), 2u);
  ASSERT_EQ(s.unit_lod_sets.size(), 2u);
  for (std::size_t side = 0; side < 2; ++side) {
    ASSERT_EQ(s.unit_sets[side].size(), 8u);
    for (std::size_t i = 0; i < 8; ++i) {
      // Far-view twins have the same parts, which the instance count relies on.
      EXPECT_EQ(names(s.unit_sets[side][i].parts), names(s.unit_lod_sets[side][i].parts)) << side << " " << i;
    }
  }
  // The side-0 set at unit_list_position(2) has as many parts as the Squad model.
  EXPECT_EQ(s.unit_sets[0][unit_list_position(2)].size(), pel::data::unit_model(pel::data::UnitKind::Squad, 0).parts.size());
  EXPECT_EQ(s.tower_models.size(), 6u);
  EXPECT_EQ(s.branch_models.size(), 18u);
  EXPECT_EQ(s.guard_models.size(), 3u);
  EXPECT_EQ(s.guard_lod_models.size(), 3u);
  for (std::size_t g = 0; g < 3; ++g) EXPECT_EQ(names(s.guard_models[g].parts), names(s.guard_lod_models[g].parts));
  EXPECT_EQ(s.gate_models.size(), 2u);
  EXPECT_EQ(s.toy_models.size(), 3u);
  EXPECT_EQ(s.projectile_models.size(), 5u);
  EXPECT_EQ(s.clock_hands.size(), 3u);
  EXPECT_EQ(s.room_toys.size(), 3u);
  EXPECT_EQ(s.quality, 3);
  EXPECT_EQ(s.clock, 0.0f);
  // Tracks, bounds and instances run parallel to the parts, one entry each.
  for (const auto& m : s.tower_models) {
    EXPECT_EQ(m.tracks.size(), m.size());
    EXPECT_EQ(m.bounds.size(), m.size());
    EXPECT_EQ(m.instances.size(), m.size());
  }
}

// A part with no vertices gets inverted infinite bounds, min +inf and max -inf. It is marked
// all_special, has no indices, and is still uploaded once.
TEST(SceneBuild, PartWithoutVerticesHasEmptyBoundsAndIsSpecial) {
  pel::data::Model m;
  m.parts.emplace_back();
  m.parts[0].name = "empty";
  NullUploader gpu;
  SceneModel s = prepare_mesh(std::move(m), gpu);
  ASSERT_EQ(s.size(), 1u);
  EXPECT_TRUE(std::isinf(s.bounds[0].min[0]) && s.bounds[0].min[0] > 0);
  EXPECT_TRUE(std::isinf(s.bounds[0].max[2]) && s.bounds[0].max[2] < 0);
  EXPECT_TRUE(s.parts[0].all_special);
  EXPECT_EQ(s.parts[0].index_count, 0u);
  EXPECT_EQ(gpu.uploads, 1u);
}

TEST(SceneBuild, UnreadableRoomFallsBackToTheRoomMadeInCode) {
  const std::uint8_t junk[] = {1, 2, 3};
  // Three junk bytes cannot be read, so the room made in code is used: one part named "room", with
  // the identity matrix and no primary track.
  auto room = room_or_procedural(junk);
  ASSERT_EQ(room.parts.size(), 1u);
  EXPECT_EQ(room.parts[0].name, "room");
  EXPECT_EQ(room.parts[0].matrix, pel::data::IDENTITY);
  EXPECT_FALSE(room.parts[0].primary.present());
  // In room metres: the table top (world z = 0) at the surface height.
  const auto& l = pel::data::room_layout();
  float top = -1;
  for (const auto& v : room.parts[0].vertices)
    if (std::abs(v.pos[0]) < 0.2f && std::abs(v.pos[1]) < 0.2f) top = std::max(top, v.pos[2]);
  EXPECT_NEAR(top, l.surface_in_metres, 0.01f);
  // The embedded room reads as itself.
  auto bytes = pel::base::find_asset("models/room.pmsh");
  // The embedded room file parses to its own four parts, so the fallback is used only for
  // unreadable bytes.
  EXPECT_EQ(room_or_procedural(std::span<const std::uint8_t>(bytes.data(), bytes.size())).parts.size(), 4u);
}

TEST(SceneLevels, RoomMeshesSwapPerCampaignLevel) {
  TaggingUploader gpu;
  // A scene of its own, built with the tagging uploader so uploads and swaps can be counted.
  Scene s = build_scene(gpu);
  auto skirmish_counts = index_counts(s.room_parts);
  std::uint64_t skirmish_tag = tag(s.room_parts[0]);
  // Sets a timer so that the later clearing can be seen.
  s.slot_timers[3] = 1.5f;

  // The current level: nothing changes, the timers stay.
  std::uint64_t before = gpu.uploads;
  load_room_meshes(s, gpu, 0);
  EXPECT_EQ(gpu.uploads, before);
  // Reloading the current level keeps the one timer set above.
  EXPECT_EQ(s.slot_timers.size(), 1u);

  // Skirmish to level 3: the campaign room, its field, its road.
  load_room_meshes(s, gpu, 3);
  EXPECT_EQ(s.level, 3);
  EXPECT_NE(index_counts(s.room_parts), skirmish_counts);
  EXPECT_EQ(names(s.room_parts), names(s.room_lod_parts));
  ASSERT_TRUE(s.level_field);
  EXPECT_EQ(s.level_field->size(), 1u);
  EXPECT_EQ(s.road.pts, pel::sim::field_of_level(3).road);
  EXPECT_EQ(s.road_ends[0], pel::sim::field_of_level(3).road.front());
  EXPECT_FLOAT_EQ(s.road_extent[0], 3.35f);  // the level's widest bend, about
  EXPECT_TRUE(s.slot_timers.empty());
  EXPECT_EQ(s.territory.cells.size(), 160u);
  std::uint64_t campaign_tag = tag(s.room_parts[0]), campaign_lod_tag = tag(s.room_lod_parts[0]);
  auto pads3 = s.slot_pads.index_count;

  // Level 3 to 4: the room stays, field, pads, road and territory change.
  auto territory3 = s.territory.samples;
  before = gpu.uploads;
  load_room_meshes(s, gpu, 4);
  // Between campaign levels the room's buffers stay, and only the field and the pads are uploaded,
  // two uploads in all.
  EXPECT_EQ(tag(s.room_parts[0]), campaign_tag);
  EXPECT_EQ(tag(s.room_lod_parts[0]), campaign_lod_tag);
  EXPECT_EQ(gpu.uploads - before, 2u) << "the field and the pads only";
  EXPECT_GT(s.slot_pads.index_count, pads3) << "level 4 has more slots";
  EXPECT_EQ(s.road.pts, pel::sim::field_of_level(4).road);
  EXPECT_NE(s.territory.samples, territory3);

  // Back to the skirmish: its room again, no field.
  load_room_meshes(s, gpu, 0);
  // Returning to level 0 restores the skirmish meshes, but uploads them again (new tags) and drops
  // the field.
  EXPECT_EQ(index_counts(s.room_parts), skirmish_counts);
  EXPECT_NE(tag(s.room_parts[0]), skirmish_tag) << "uploaded afresh";
  EXPECT_FALSE(s.level_field);
  EXPECT_EQ(s.road.pts.size(), 385u);

  // A level beyond the fields stops before anything changes.
  EXPECT_TRUE(fatal_message([&] { load_room_meshes(s, gpu, 11); }).starts_with("Поле Blender"));
  EXPECT_EQ(s.level, 0);
}

TEST(SceneLevels, SlotPadsSitOnTheLevelsSlots) {
  // The pads are one part holding a copy of the slot model's vertices for every slot of both
  // sides.
  auto pads = slot_pad_model(1);
  const auto& field = pel::sim::field_of_level(1);
  auto slot = pel::data::model_blob("slot");
  ASSERT_TRUE(slot);
  std::size_t per = 0;
  for (const auto& p : slot->parts) per += p.vertices.size();
  ASSERT_EQ(pads.parts[0].vertices.size(), per * (field.slots[0].size() + field.slots[1].size()));
  const auto& v = pads.parts[0].vertices[0];
  const auto& sv = slot->parts[0].vertices[0];
  // Each copy is moved to its slot's x and raised 0.08 in z. Its blue channel is scaled by 0.52,
  // and its roughness is kept.
  EXPECT_NEAR(v.pos[0], sv.pos[0] + static_cast<float>(field.slots[0][0][0]), 1e-5f);
  EXPECT_NEAR(v.pos[2], sv.pos[2] + 0.08f, 1e-6f);
  EXPECT_FLOAT_EQ(v.color[2], sv.color[2] * 0.52f);
  EXPECT_EQ(v.roughness, sv.roughness);
  // Levels above 10 use level 10's slots.
  EXPECT_EQ(slot_pad_model(12), slot_pad_model(10));
}

// compose_room returns the number of slots it used. It makes one single-instance draw per slot,
// numbered from 0 in order, and the instance count agrees with count_instances without a view.
TEST(RoomComposition, DrawsTheRoomAndCountsItExactly) {
  Scene& s = scene_test_scene();
  RecordingSink sink;
  std::uint64_t used = compose_room(s, sink);
  EXPECT_EQ(used, sink.draws.size());
  EXPECT_EQ(sink.instances(), count_instances(s, nullptr));
  for (std::size_t i = 0; i < sink.draws.size(); ++i) {
    EXPECT_EQ(sink.draws[i].first_slot, i);
    ASSERT_EQ(sink.draws[i].instances.size(), 1u);
  }
  // The cut-away furniture carries the room mark; everything else is opaque.
  for (const auto& d : sink.draws) EXPECT_EQ(d.instances[0].tint[3], d.name == "room_cutaway" ? -1.0f : 1.0f) << d.name;
  ASSERT_NE(sink.find("room_cutaway"), nullptr);
  // Room screens always show the far-view room.
  EXPECT_EQ(sink.draws[0].index_count, s.room_lod_parts[0].index_count);
  // Without the room only the three soldiers are drawn.
  RecordingSink bare;
  // With the room flag false, push_room_parts uses no slots and makes no draws.
  EXPECT_EQ(push_room_parts(s, false, bare, false), 0u);
  EXPECT_TRUE(bare.draws.empty());
}

TEST(RoomComposition, StillAndMovingLayersSplitTheRoomOnItsSlots) {
  Scene& s = scene_test_scene();
  // Checked for both the near and the far meshes.
  for (bool far : {false, true}) {
    RecordingSink all, still, moving;
    std::uint64_t used = push_room_parts(s, far, all, true, RoomLayer::All);
    // Each layer reports the same slot count as the whole room, so slot numbers stay the same
    // whichever layer is drawn.
    EXPECT_EQ(push_room_parts(s, far, still, true, RoomLayer::Still), used);
    EXPECT_EQ(push_room_parts(s, far, moving, true, RoomLayer::Moving), used);
    // Together the two layers are the whole room, each part on its own slot.
    EXPECT_EQ(still.draws.size() + moving.draws.size(), all.draws.size());
    std::set<std::uint64_t> slots;
    for (const auto* layer : {&still, &moving})
      for (const auto& d : layer->draws) {
        // No slot is used twice across the two layers, and each draw sits on the slot, with the
        // name and model matrix, it has in the full draw.
        EXPECT_TRUE(slots.insert(d.first_slot).second) << d.name;
        ASSERT_LT(d.first_slot, all.draws.size());
        const auto& whole = all.draws[d.first_slot];
        EXPECT_EQ(whole.name, d.name);
        EXPECT_EQ(instance_model(whole.instances[0]), instance_model(d.instances[0])) << d.name;
      }
    // Only what never moves by itself is still: the body, the cut-away, the pads.
    ASSERT_NE(still.find("body"), nullptr);
    ASSERT_NE(still.find("room_cutaway"), nullptr);
    // The slot pads' draw has an empty name.
    ASSERT_NE(still.find(""), nullptr) << "the slot pads";
    for (const char* name : {"chair_0", "chair_1", "hour", "minute", "second"}) {
      bool in_still = false;
      // Matched by suffix, because drawn names can carry a prefix before the chair or hand name.
      for (const auto& d : still.draws) in_still = in_still || d.name.ends_with(name);
      EXPECT_FALSE(in_still) << name;
    }
    EXPECT_NE(moving.find("chair_0"), nullptr);
  }
  // A room part with an animation track moves.
  PartTracks plain = s.room_tracks[0];
  s.room_tracks[0].primary = share_track({{pel::data::TrackKey{}, pel::data::TrackKey{}}, 1.0f});
  RecordingSink animated;
  push_room_parts(s, false, animated, true, RoomLayer::Moving);
  s.room_tracks[0] = plain;
  EXPECT_NE(animated.find(s.room_parts[0].name), nullptr);
  // The menus' soldiers move with the clock.
  RecordingSink still_room, moving_room, whole_room;
  compose_room(s, whole_room, true);
  compose_room(s, still_room, true, RoomLayer::Still);
  compose_room(s, moving_room, true, RoomLayer::Moving);
  EXPECT_EQ(still_room.draws.size() + moving_room.draws.size(), whole_room.draws.size());
  // The last draw of the menu room is in the moving layer, on the same slot as in the whole room.
  EXPECT_EQ(whole_room.draws.back().first_slot, moving_room.draws.back().first_slot);
}

TEST(RoomComposition, TableTopLandsOnWorldZero) {
  // room_matrix maps room metres to world units: (0.64, 1.28, surface height) lands at (10, 20,
  // 0).
  auto mr = room_matrix();
  const auto& l = pel::data::room_layout();
  auto p = pel::data::transform_point(mr, {0.64f, 1.28f, l.surface_in_metres});
  EXPECT_NEAR(p[2], 0.0f, 1e-5f);
  EXPECT_NEAR(p[0], 10.0f, 1e-4f);
  EXPECT_NEAR(p[1], 20.0f, 1e-4f);
}

TEST(RoomComposition, ClockHandsAtThreeOClock) {
  // At three o'clock the hour hand stands at π/2, and the minute and second hands at 0.
  auto a = clock_angles_at(3 * 3600.0);
  EXPECT_NEAR(a[0], PI / 2, 1e-6f);
  EXPECT_EQ(a[1], 0.0f);
  EXPECT_EQ(a[2], 0.0f);
  Scene& s = scene_test_scene();
  s.clock_angles = a;
  RecordingSink sink;
  push_room_parts(s, false, sink);
  auto mr = room_matrix();
  // The hands turn about this axle point, given in room metres.
  auto axle = pel::data::transform_point(mr, {0.12f, 2.05f, 1.79f});
  const Draw* hour = nullptr;
  const Draw* second = nullptr;
  for (const auto& d : sink.draws) {
    if (d.name.ends_with("hour")) hour = &d;
    if (d.name.ends_with("second")) second = &d;
  }
  ASSERT_TRUE(hour && second);
  // The hand's up (+z) now points along the room's +x; the second hand still up.
  auto mh = instance_model(hour->instances[0]);
  auto tip = pel::data::transform_point(mh, {0, 0, 0.1f});
  // Both tips are 0.1/0.064 world units from the axle: the hour hand's along x, the second hand's
  // along z.
  EXPECT_NEAR(tip[0] - axle[0], 0.1f / 0.064f, 1e-3f);
  EXPECT_NEAR(tip[2] - axle[2], 0.0f, 1e-3f);
  auto ms = instance_model(second->instances[0]);
  auto stip = pel::data::transform_point(ms, {0, 0, 0.1f});
  EXPECT_NEAR(stip[2] - axle[2], 0.1f / 0.064f, 1e-3f);
  // Resets the shared scene's hands.
  s.clock_angles = {};
}

TEST(RoomComposition, ChairsFollowTheirChildren) {
  Scene& s = scene_test_scene();
  // Reads the y translation, element 13 of the model matrix, for each chair after setting the
  // offsets.
  auto chair_y = [&](float c0, float c1) {
    s.chair_offsets = {c0, c1};
    RecordingSink sink;
    push_room_parts(s, false, sink);
    std::array<float, 2> y{};
    y[0] = instance_model(sink.find("chair_0")->instances[0])[13];
    y[1] = instance_model(sink.find("chair_1")->instances[0])[13];
    return y;
  };
  auto rest = chair_y(0, 0);
  auto moved = chair_y(0.1f, 0.1f);
  const auto& l = pel::data::room_layout();
  // An offset moves chair_0 towards -y and chair_1 towards +y, by offset · child_scale_metres /
  // metres_per_unit.
  EXPECT_NEAR(moved[0] - rest[0], -0.1f * l.child_scale_metres / l.metres_per_unit, 1e-3f);
  EXPECT_NEAR(moved[1] - rest[1], 0.1f * l.child_scale_metres / l.metres_per_unit, 1e-3f);
  s.chair_offsets = {};
}

TEST(RoomComposition, GateFlagsSwayAndToyWheelsRoll) {
  Scene& s = scene_test_scene();
  // The built-in gates have no flag part; give one a flag to see the sway.
  GpuPart flag;
  flag.name = "flag";
  s.gate_models[0].parts.push_back(std::move(flag));
  s.gate_models[0].bounds.push_back({});
  // Sets a clock and a car travel so that both the sway and the wheel turn show.
  s.clock = PI / 6;
  s.room_toys[2].travelled = 0.19f;
  RecordingSink sink;
  push_room_parts(s, false, sink);
  // Every change to the shared scene is undone before the checks, which read only the recorded
  // matrices.
  s.gate_models[0].parts.pop_back();
  s.gate_models[0].bounds.pop_back();
  s.clock = 0;
  s.room_toys[2].travelled = 0;
  auto f = instance_model(sink.find("flag")->instances[0]);
  // Gate 0 at angle 0: the flag's x axis turned by 0.12 rad.
  EXPECT_NEAR(std::atan2(f[1], f[0]), 0.12f, 1e-5f);
  const Draw* wheel = nullptr;
  for (const auto& d : sink.draws)
    if (d.name.starts_with("wheel_") && !wheel) wheel = &d;
  ASSERT_NE(wheel, nullptr);
  // The wheel turned by one radian about its own x axis: its z axis leans.
  auto w = instance_model(wheel->instances[0]);
  const auto& t = s.room_toys[2];
  // Dividing by scale leaves the wheel's z axis. Travel of 0.19 gives exactly one radian of turn.
  float zy = w[9] / t.scale, zz = w[10] / t.scale;
  EXPECT_NEAR(std::atan2(-zy, zz), 1.0f, 1e-4f);
}

// Sees only the spheres that come near one point.
class AroundPoint final : public ViewVolume {
 public:
  AroundPoint(std::array<float, 3> p, float reach) : p_(p), reach_(reach) {}
  // Visible when the sphere comes within reach of the point: the centre's distance is at most r +
  // reach.
  bool sphere_visible(std::array<float, 3> c, float r) const override {
    float dx = c[0] - p_[0], dy = c[1] - p_[1], dz = c[2] - p_[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz) <= r + reach_;
  }
  float zoom() const override { return 3.0f; }

 private:
  std::array<float, 3> p_;
  float reach_;
};

TEST(RoomComposition, MovingPartsTheViewCannotShowKeepTheirSlotsUndrawn) {
  Scene& s = scene_test_scene();
  const RoomToy& car = s.room_toys[2];
  ASSERT_EQ(car.kind, "car");
  // Sees only the car's own sphere.
  AroundPoint near_car(car.position, car.radius);
  RecordingSink all, seen;
  std::uint64_t used = push_room_parts(s, false, all, true, RoomLayer::Moving);
  // With a view the layer still reports every slot. Culled parts keep their slots undrawn, so the
  // slot numbering never shifts.
  EXPECT_EQ(push_room_parts(s, false, seen, true, RoomLayer::Moving, &near_car), used);
  // The car's parts are left, no other toy, gate or clock hand; the room's
  // own moving parts (chairs) are not the view's to cut.
  std::size_t cut = s.toy_models[0].size() + s.toy_models[1].size() + s.clock_hands.size();
  for (const SceneModel& gate : s.gate_models) cut += gate.size();
  EXPECT_EQ(seen.draws.size() + cut, all.draws.size());
  EXPECT_NE(seen.find("chair_0"), nullptr);
  for (const auto& d : seen.draws) {
    bool same = false;
    for (const auto& w : all.draws)
      same = same || (w.first_slot == d.first_slot && w.name == d.name &&
                      instance_model(w.instances[0]) == instance_model(d.instances[0]));
    EXPECT_TRUE(same) << d.name << " drawn as without a view, on its own slot";
  }
  // The still layer is not the view's to cut.
  RecordingSink still, still_seen;
  push_room_parts(s, false, still, true, RoomLayer::Still);
  // The still layer draws the same, with or without a view.
  push_room_parts(s, false, still_seen, true, RoomLayer::Still, &near_car);
  EXPECT_EQ(still_seen.draws.size(), still.draws.size());
}

TEST(RoomComposition, PartBoundsGiveTheSphereTheViewTests) {
  struct Probe final : ViewVolume {
    mutable std::array<float, 3> centre{};
    mutable float radius = -1;
    // Records the sphere it was asked about and always answers visible.
    bool sphere_visible(std::array<float, 3> c, float r) const override {
      centre = c;
      radius = r;
      return true;
    }
    float zoom() const override { return 3.0f; }
  } probe;
  // The box's centre is (0, 0, 2). part_visible moves that centre through the matrix and scales
  // the half diagonal by the largest axis scale.
  const PartBounds box{{-1, -2, 0}, {1, 2, 4}};  // half diagonal sqrt(1 + 4 + 4) = 3
  struct Case {
    pel::data::Mat4 m;
    std::array<float, 3> centre;
    float radius;
  } cases[] = {
      {pel::data::IDENTITY, {0, 0, 2}, 3},
      {pel::data::mat4_translation(5, 0, 0), {5, 0, 2}, 3},
      {pel::data::mat4_scale(1, 2, 0.5f), {0, 0, 1}, 6},  // the longest axis counts
      {pel::data::mat4_mul(pel::data::mat4_rotation_x(PI / 2), pel::data::mat4_scale(2, 2, 2)), {0, -4, 0}, 6},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(part_visible(probe, box, c.m));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(probe.centre[k], c.centre[k], 1e-5f);
    EXPECT_NEAR(probe.radius, c.radius, 1e-5f);
  }
  // A part without vertices is never on screen, and the view is not asked.
  probe.radius = -1;
  // Empty bounds are never visible, and the view is not asked: the probe keeps its -1.
  EXPECT_FALSE(part_visible(probe, part_bounds({}), pel::data::IDENTITY));
  EXPECT_EQ(probe.radius, -1);
}

TEST(RoomComposition, BattleCountCoversTowersAndUnits) {
  Scene& s = scene_test_scene();
  pel::sim::SimView view;
  pel::sim::TowerView tower;
  tower.kind = pel::data::TowerKind::Beam;
  tower.branch.path = 3;
  view.towers.push_back(tower);
  pel::sim::UnitView car;
  car.kind = pel::data::UnitKind::Car;
  car.side = 1;
  pel::sim::UnitView guard;
  guard.kind = pel::data::UnitKind::Guard;
  guard.guard_branch.path = 2;
  view.units = {car, guard};
  view.projectiles.resize(2);
  // Without a view, the count includes the side-0 sets at positions 1, 4 and 5. The battle view's
  // count leaves them out.
  std::uint64_t base = count_instances(s, nullptr) - s.unit_sets[0][1].size() - s.unit_sets[0][4].size() -
                       s.unit_sets[0][5].size();
  // The battle adds one instance for each projectile, plus the parts of the tower, branch, unit
  // and guard models that the view's kinds, sides and paths select.
  std::uint64_t want = base + 2 + s.tower_models[3].size() + s.owner_flag.size() + s.branch_models[11].size() +
                       s.unit_sets[1][0].size() + s.guard_models[1].size();
  // Until a battle frame has drawn them, the inked and the dissolving trooper
  // that compile their shader variants.
  if (!s.battle_variants_warmed) want += 2;
  EXPECT_EQ(count_instances(s, &view), want);
  view.towers[0].branch.path = 4;
  // A branch path of 4 makes count_instances stop with a fatal error.
  EXPECT_NE(fatal_message([&] { count_instances(s, &view); }), "(no stop)");
}

TEST(SceneAdvance, ClockTimersAndToysMoveOn) {
  NullUploader gpu;
  // A scene of its own, since advancing changes the clock, the timers and the toys.
  Scene s = build_scene(gpu);
  s.slot_timers[5] = 0;
  nudge_room_toy(s, 0, s.room_toys[0].position[0] - 1, s.room_toys[0].position[1]);
  auto x = s.room_toys[0].position[0];
  // advance_scene adds dt to the clock and to every slot timer, and steps the poked toy forward
  // along +x.
  advance_scene(s, 0.04f);
  EXPECT_FLOAT_EQ(s.clock, 0.04f);
  EXPECT_FLOAT_EQ(s.slot_timers[5], 0.04f);
  EXPECT_GT(s.room_toys[0].position[0], x);
}

// Equal tracks are held once, whichever model read them first; a part
// without a track holds none.
TEST(SceneModelTracks, EqualTracksShareOneCopy) {
  // share_track looks up tracks by value. Equal tracks return the same shared pointer, a track
  // with a different length gets its own, and an empty track gives null. PartTracks shares through
  // the same table, so its primary is the pointer already held. A track gives a matrix; a missing
  // alternate gives none.
  pel::data::TrackKey moved;
  moved.translation = {0, 0, 1};
  pel::data::Track a{{pel::data::TrackKey{}, moved}, 1.0f}, other = a;
  other.length = 2.0f;
  SharedTrack first = share_track(a), again = share_track(a), apart = share_track(other);
  EXPECT_EQ(first.get(), again.get());
  EXPECT_NE(first.get(), apart.get());
  EXPECT_EQ(share_track({}), nullptr);
  PartTracks tracks(a, {}, {});
  EXPECT_EQ(tracks.primary.get(), first.get());
  EXPECT_TRUE(tracks.track_matrix(0.5f).has_value());
  EXPECT_FALSE(tracks.alt_track_matrix(0.5f).has_value());
}
