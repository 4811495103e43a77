/*
 * Tests the room toys: loading the built-in set, parsing toy descriptions, per-kind friction, the
 * cap on one step's length, pokes, bouncing at the edges, keeping off the road, ray picking and
 * the JSON state rows. Each test takes a fresh copy of a built-in toy through `toy` and changes
 * only that copy. It then drives the copy with step_room_toy or nudge_room_toy and checks velocity
 * and position against closed-form numbers such as exponential decay.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "scene/room_toys.hpp"
#include "sim/rules_fingerprint.hpp"
#include "scene_fixture.hpp"

using namespace pel::scene;

namespace {

// Planar speed from the two velocity components; for example, a velocity of {3, 4} gives 5.
float speed(const RoomToy& t) { return std::hypot(t.velocity[0], t.velocity[1]); }

// Reloads the built-in list on every call and returns a copy of the first toy of that kind. An
// unknown kind records a non-fatal failure and returns a default toy, so the test still runs.
RoomToy toy(const char* kind) {
  for (auto& t : load_room_toys())
    if (t.kind == kind) return t;
  ADD_FAILURE() << kind;
  return {};
}

}  // namespace

// The built-in list is exactly ball, block, car, in that order. Each toy starts at rest, with the
// rotation {0, 0, 0, 1} and no nudges.
TEST(RoomToys, LoadTheBuiltInThree) {
  auto toys = load_room_toys();
  ASSERT_EQ(toys.size(), 3u);
  EXPECT_EQ(toys[0].kind, "ball");
  EXPECT_EQ(toys[1].kind, "block");
  EXPECT_EQ(toys[2].kind, "car");
  EXPECT_FLOAT_EQ(toys[0].radius, 1.5625f);
  EXPECT_FLOAT_EQ(toys[2].bounds[3], -7.8125f);
  EXPECT_FLOAT_EQ(toys[1].floor_z, -10.073625f);
  EXPECT_EQ(toys[2].id, 2u);
  for (const auto& t : toys) {
    EXPECT_EQ(t.velocity, (std::array<float, 2>{0, 0}));
    EXPECT_EQ(t.rotation, (std::array<float, 4>{0, 0, 0, 1}));
    EXPECT_EQ(t.nudges, 0u);
  }
}

// A failed parse stops with a fatal error, and the message's prefix shows which check failed.
// Malformed JSON and a toy missing required keys share one prefix; a bounds array with three
// entries gets another.
TEST(RoomToys, BrokenDescriptionsStop) {
  using fixture::fatal_message;
  EXPECT_TRUE(fatal_message([] { parse_room_toys("[{"); }).starts_with("описание игрушек из Blender"));
  EXPECT_TRUE(fatal_message([] { parse_room_toys(R"([{"id": 0, "kind": "ball", "pos": [0, 0, 0], "radius": 1,)"
                                                 R"( "scale": 1, "bounds": [0, 1, 2]}])"); })
                  .starts_with("Пределы свободного участка пола"));
  EXPECT_TRUE(fatal_message([] { parse_room_toys(R"([{"kind": "ball"}])"); }).starts_with("описание игрушек из Blender"));
  // floor_z may be left out.
  auto t = parse_room_toys(R"([{"id": 7, "kind": "ball", "pos": [0, 0, 0], "radius": 1, "scale": 1, "bounds": [-5, 5, -5, 5]}])");
  ASSERT_EQ(t.size(), 1u);
  // A missing floor_z reads as 0.
  EXPECT_EQ(t[0].floor_z, 0.0f);
}

// Each step scales the velocity by exp(-k·dt), with k depending on the kind. For the ball, k =
// 1.55 and dt = 0.05 give 2·exp(-0.0775) ≈ 1.851.
TEST(RoomToys, FrictionPerToy) {
  struct Case {
    const char* kind;
    float k;
  };
  for (const auto& c : {Case{"ball", 1.55f}, Case{"car", 1.2f}, Case{"block", 3.2f}}) {
    SCOPED_TRACE(c.kind);
    RoomToy t = toy(c.kind);
    // Mid-patch, moving along x slowly enough to stay clear of the edges.
    t.position[0] = (t.bounds[0] + t.bounds[1]) / 2;
    t.position[1] = (t.bounds[2] + t.bounds[3]) / 2;
    t.velocity = {2, 0};
    step_room_toy(t, 0.05f);
    EXPECT_NEAR(t.velocity[0], 2 * std::exp(-c.k * 0.05f), 1e-5f);
    // A long frame steps at most 0.05 s.
    t.velocity = {2, 0};
    float x = t.position[0];
    step_room_toy(t, 1.0f);
    // The 1 s frame is cut to 0.05 s, and the move is 2·0.05 = 0.1. That is the velocity before
    // friction: the decayed 1.851 would give about 0.0925, outside the tolerance.
    EXPECT_NEAR(t.position[0] - x, 0.1f, 1e-5f);
  }
}

TEST(RoomToys, APushRollsTheBallAwayFromThePoke) {
  RoomToy t = toy("ball");
  std::vector<RoomToy> toys{t};
  // Poked from its -x side: it rolls towards +x with the ball's strength 7.
  nudge_room_toy(toys, 0, t.position[0] - 1.0f, t.position[1]);
  EXPECT_NEAR(toys[0].velocity[0], 7.0f, 1e-6f);
  EXPECT_NEAR(toys[0].velocity[1], 0.0f, 1e-6f);
  // Each accepted poke adds one to nudges.
  EXPECT_EQ(toys[0].nudges, 1u);
  float x = toys[0].position[0];
  // One step moves the ball towards +x, adds to travelled and changes the rotation, so the rolling
  // follows from the motion.
  step_room_toy(toys[0], 0.02f);
  EXPECT_GT(toys[0].position[0], x);
  EXPECT_GT(toys[0].travelled, 0.0f);
  EXPECT_NE(toys[0].rotation, (std::array<float, 4>{0, 0, 0, 1})) << "it rolls";
}

// Both pokes come from -y, so each adds 7 along +y. The sum of 14 is cut back to 10 and keeps its
// direction.
TEST(RoomToys, TwoPokesOnARestingBallCapItsSpeedAtTen) {
  std::vector<RoomToy> toys{toy("ball")};
  auto p = toys[0].position;
  nudge_room_toy(toys, 0, p[0], p[1] - 1.0f);
  nudge_room_toy(toys, 0, p[0], p[1] - 1.0f);
  EXPECT_NEAR(speed(toys[0]), 10.0f, 1e-5f) << "14 is held to 10";
  EXPECT_NEAR(toys[0].velocity[1], 10.0f, 1e-5f);
  EXPECT_EQ(toys[0].nudges, 2u);
}

TEST(RoomToys, PokeReachAndIgnoredPokes) {
  std::vector<RoomToy> toys{toy("block")};
  auto p = toys[0].position;
  float r = toys[0].radius;
  // A poke at radius + 0.15 from the centre, on the +x side, still reaches and pushes towards -x
  // with the block's 4. The poke at radius + 0.16 is out of reach.
  nudge_room_toy(toys, 1, p[0] + r + 0.15f, p[1]);
  EXPECT_NEAR(toys[0].velocity[0], -4.0f, 1e-5f) << "a block gets 4";
  toys[0].velocity = {0, 0};
  nudge_room_toy(toys, 1, p[0] + r + 0.16f, p[1]);
  EXPECT_EQ(speed(toys[0]), 0.0f);
  // An index past the list and non-finite coordinates are all ignored and not counted as nudges,
  // so the count stays at 1.
  nudge_room_toy(toys, 9, p[0], p[1]);
  nudge_room_toy(toys, 1, NAN, p[1]);
  nudge_room_toy(toys, 1, p[0], INFINITY);
  EXPECT_EQ(speed(toys[0]), 0.0f);
  EXPECT_EQ(toys[0].nudges, 1u);
  // A poke dead centre pushes along +x.
  nudge_room_toy(toys, 1, p[0], p[1]);
  EXPECT_NEAR(toys[0].velocity[0], 4.0f, 1e-6f);
}

TEST(RoomToys, RestingToyStaysPut) {
  // At zero velocity a step leaves position, rotation and travelled exactly as they were.
  RoomToy t = toy("car");
  RoomToy before = t;
  step_room_toy(t, 0.05f);
  EXPECT_EQ(t.position, before.position);
  EXPECT_EQ(t.rotation, before.rotation);
  EXPECT_EQ(t.travelled, 0.0f);
}

TEST(RoomToys, BounceAtTheEdgeWithTwoThirdsOfTheSpeed) {
  RoomToy t = toy("ball");
  // The ball's centre can reach bounds[1] - radius at most. Starting 0.1 short at speed 5, the
  // 0.25 step would overshoot, so the ball is clamped onto the limit. Its x velocity is reversed,
  // scaled by 0.65 and then decayed by friction.
  float hi = t.bounds[1] - t.radius;
  t.position[0] = hi - 0.1f;
  t.velocity = {5, 0};
  step_room_toy(t, 0.05f);
  EXPECT_EQ(t.position[0], hi) << "lands exactly on the edge";
  EXPECT_NEAR(t.velocity[0], -0.65f * 5 * std::exp(-1.55f * 0.05f), 1e-5f);
}

TEST(RoomToys, BlockSlowsDownAndStops) {
  std::vector<RoomToy> toys{toy("block")};
  auto p = toys[0].position;
  // The poke from 0.1 below the centre sends the block towards +y.
  nudge_room_toy(toys, 1, p[0], p[1] - 0.1f);
  float v = speed(toys[0]);
  int steps = 0;
  // The loop runs until the speed is exactly zero, or for at most 1000 steps. The ratio is allowed
  // 0.36 around exp(-0.16) ≈ 0.852 so that bounces pass.
  while (speed(toys[0]) > 0 && steps < 1000) {
    float before = speed(toys[0]);
    step_room_toy(toys[0], 0.05f);
    ++steps;
    if (speed(toys[0]) > 0) {
      // Bounces change direction, not the decay of the speed.
      EXPECT_NEAR(speed(toys[0]) / before, std::exp(-3.2f * 0.05f), 0.36f);
    }
  }
  EXPECT_GT(v, 0.0f);
  EXPECT_LT(steps, 1000) << "comes to rest";
  // The block ends at exactly {0, 0}, not merely a tiny speed.
  EXPECT_EQ(toys[0].velocity, (std::array<float, 2>{0, 0}));
}

TEST(RoomToys, CarTurnsToFaceItsMotion) {
  RoomToy t = toy("car");
  t.position[0] = (t.bounds[0] + t.bounds[1]) / 2;
  t.position[1] = (t.bounds[2] + t.bounds[3]) / 2;
  // After four steps the car's heading has had time to turn towards its motion.
  t.velocity = {3, 0};  // along +x: the car's +y turns to +x
  for (int i = 0; i < 4; ++i) step_room_toy(t, 0.05f);
  auto m = toy_matrix(t);
  float fx = m[4], fy = m[5];  // the model's +y axis in the world
  // Dividing by scale removes the model's uniform scale, leaving the direction cosines.
  EXPECT_GT(fx / t.scale, 0.9f);
  EXPECT_NEAR(fy / t.scale, 0.0f, 0.45f);
}

TEST(RoomToys, ToyOnTheTableKeepsOffTheRoad) {
  RoomToy t = toy("ball");
  // A toy on the table (floor_z 0) at (0.5, 0), moving towards -x into the road.
  t.floor_z = 0;
  t.position = {0.5f, 0, 1};
  t.bounds = {-10, 10, -10, 10};
  t.velocity = {-1, 0};
  step_room_toy(t, 0.05f);
  std::array<float, 2> xy{t.position[0], t.position[1]};
  auto q = nearest_on_road(pel::sim::road_points_f32(), xy);
  std::array<float, 2> off{xy[0] - q[0], xy[1] - q[1]};
  // The step puts the toy 1.24 + radius from the nearest road point and turns its velocity so it
  // no longer has a component towards the road.
  EXPECT_NEAR(std::hypot(off[0], off[1]), 1.24f + t.radius, 1e-3f) << "pushed to the road's margin";
  EXPECT_GE(t.velocity[0] * off[0] + t.velocity[1] * off[1], 0.0f) << "no longer heading into the road";
}

TEST(RoomToys, NearestPointOnAPolyline) {
  std::vector<std::array<float, 2>> line{{0, 0}, {10, 0}, {10, 10}};
  // (12, 5) projects onto the segment from (10, 0) to (10, 10) at (10, 5).
  auto q = nearest_on_road(line, {12, 5});
  EXPECT_FLOAT_EQ(q[0], 10);
  EXPECT_FLOAT_EQ(q[1], 5);
  // Only a strictly nearer candidate replaces the best.
  auto same = nearest_on_polyline(std::span(line).subspan(1), {10, 0}, {10, -1});
  EXPECT_EQ(same, (std::array<float, 2>{10, 0}));
}

TEST(RoomToys, PickTheNearerOfTwoOverlappingToys) {
  std::vector<RoomToy> toys{toy("ball"), toy("block")};
  toys[0].position = {0, 0, 0};
  toys[1].position = {0, 0, 2};  // above: nearer to a camera looking down
  toys[1].radius = 1.2f;
  // An orthographic camera looking down -z: ndc z 0 at height 10, 1 at -10.
  pel::data::Mat4 inv = pel::data::IDENTITY;
  inv[10] = -20;  // z = 10 - 20 ndc_z
  inv[14] = 10;
  // At (0, 0) the ray down -z meets both spheres; the block, centred at height 2, is met first, so
  // index 1 wins.
  auto hit = pick_room_toy(toys, inv, 0, 0);
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->first, 1);
  // At (1.5, 1.5) the ray is √4.5 ≈ 2.12 from both centres, beyond the ball's 1.5625 and the
  // block's 1.2.
  auto miss = pick_room_toy(toys, inv, 1.5f, 1.5f);
  EXPECT_FALSE(miss);
  auto side = pick_room_toy(toys, inv, 1.3f, 0);  // outside the block, inside the ball
  ASSERT_TRUE(side);
  EXPECT_EQ(side->first, 0);
  // The second member is the hit point, and its x is the ray's 1.3.
  EXPECT_NEAR(side->second[0], 1.3f, 1e-5f);
}

TEST(RoomToys, StateDocumentRows) {
  std::vector<RoomToy> toys{toy("car")};
  toys[0].position[2] = NAN;
  toys[0].nudges = 3;
  // One JSON row per toy, carrying id, kind, pos, velocity and nudges.
  auto j = room_toys_json(toys);
  ASSERT_TRUE(j.is_array());
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["id"], 2);
  EXPECT_EQ(j[0]["kind"], "car");
  // A NaN coordinate is written as JSON null.
  EXPECT_TRUE(j[0]["pos"][2].is_null());
  EXPECT_EQ(j[0]["velocity"].size(), 2u);
  EXPECT_EQ(j[0]["nudges"], 3);
}
