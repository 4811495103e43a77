/*
 * Checks the built-in child contact poses and the chair track that are read from JSON. A pose clip
 * is a list of frames at 1/30 s steps. Each frame has a torso pivot and 15 capsules. Sampling a
 * clip at a time picks the frames around it and blends capsules and pivot by the fraction between
 * them; before the start or past the end it holds the end frame. The chair track is a list of
 * (time, value) keys sampled the same way. Both parsers stop the program on bad text, and each
 * error starts with its own prefix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/child_poses.hpp"
#include "documents.hpp"
#include "fatal_message.hpp"

using namespace pel::data;

namespace {

// Rounds a double through float, to compare with the single-precision times stored in the clips.
double f32(double v) { return static_cast<double>(static_cast<float>(v)); }

// The child figure's sling release point and torso pivot, measured 3.2 s
// into the sling clip; the slingshot launches from them.
constexpr std::array<double, 3> RELEASE{-0.06744089722633362, -0.1446380615234375, 0.8545587062835693};
constexpr std::array<double, 3> TORSO_PIVOT{0.0011836718767881393, -0.015456167049705982, 0.48202553391456604};

void expect_near3(const std::array<double, 3>& got, const std::array<double, 3>& want, double tol) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tol) << "coordinate " << i;
}

}  // namespace

// The idle clip has a single frame. ouch runs 169 frames, ending at 168/30 = 5.6 s, and sling runs
// 163, ending at 162/30 = 5.4 s.
TEST(ChildPoses, BuiltInClipsHaveTheirFramesAndCapsules) {
  const auto& clips = child_contact_poses();
  ASSERT_EQ(clips.size(), 3u);
  struct Expect {
    const char* name;
    std::size_t frames;
  };
  for (const Expect& e : {Expect{"idle", 1}, Expect{"ouch", 169}, Expect{"sling", 163}}) {
    SCOPED_TRACE(e.name);
    const contact::Clip& clip = child_clip(e.name);
    ASSERT_EQ(clip.size(), e.frames);
    for (std::size_t k = 0; k < clip.size(); ++k) {
      // Single-precision times, 1/30 s apart.
      EXPECT_EQ(clip[k].time, f32(clip[k].time));
      EXPECT_NEAR(clip[k].time, static_cast<double>(k) / 30.0, 1e-6);
      if (k > 0) {
        EXPECT_GT(clip[k].time, clip[k - 1].time);
      }
    }
  }
  EXPECT_EQ(child_clip("ouch").back().time, f32(5.6));
  EXPECT_EQ(child_clip("sling").back().time, f32(5.4));

  // Radii are compared after rounding to four decimals; capsules 3–8 and 9–14 have the same radius
  // list, one set for each side of the body.
  const double radius[15] = {0.0883, 0.0806, 0.0845, 0.0369, 0.0299, 0.0269, 0.0499, 0.0346,
                             0.0438, 0.0369, 0.0299, 0.0269, 0.0499, 0.0346, 0.0438};
  const bool upper[15] = {true, true, false, true, true, true, false, false,
                          false, true, true, true, false, false, false};
  for (const auto& [name, clip] : clips)
    for (const contact::Frame& f : clip) {
      ASSERT_EQ(f.capsules.size(), 15u);
      for (std::size_t i = 0; i < 15; ++i) {
        EXPECT_EQ(std::round(f.capsules[i].radius * 1e4) / 1e4, radius[i]) << name << " capsule " << i;
        EXPECT_EQ(f.capsules[i].upper, upper[i]) << name << " capsule " << i;
      }
    }

  const contact::Frame& rest = child_clip("idle")[0];
  expect_near3(rest.pivot, {0, -0.0046, 0.341}, 1e-6);
  // At rest the +x limbs are on the +x side, the head on top.
  EXPECT_GT(rest.capsules[3].a[0], 0);
  EXPECT_LT(rest.capsules[9].a[0], 0);
  EXPECT_GT(rest.capsules[0].a[2], rest.capsules[1].b[2]);
}

TEST(ChildPoses, SlingReleasesFromTheFiguresReleasePoint) {
  // 3.2 s falls exactly on a frame, so the sample ends on that frame with fraction 1.0 and no
  // blending.
  const auto s = contact::sample(child_clip("sling"), f32(3.2));
  EXPECT_EQ(s.fraction, 1.0);
  // The right hand's grip end and the torso's turning point.
  expect_near3(s.capsule(11).b, RELEASE, 1e-6);
  expect_near3(s.pivot(), TORSO_PIVOT, 1e-6);
}

TEST(ChildPoses, SamplingEdges) {
  const contact::Clip& idle = child_clip("idle");
  const double inf = std::numeric_limits<double>::infinity();
  // A one-frame clip gives that frame as both ends with fraction 0 at any time, infinities
  // included.
  for (double t : {-inf, -1.0, 0.0, 2.17, 100.0, inf}) {
    const auto s = contact::sample(idle, t);
    EXPECT_EQ(s.from, &idle[0]) << t;
    EXPECT_EQ(s.to, &idle[0]) << t;
    EXPECT_EQ(s.fraction, 0.0) << t;
  }

  const contact::Clip& sling = child_clip("sling");
  for (double t : {-inf, -1.0, 0.0}) {
    const auto s = contact::sample(sling, t);
    EXPECT_EQ(s.from, &sling.front()) << t;
    EXPECT_EQ(s.capsule(4).a, sling.front().capsules[4].a) << t;
  }
  // At or past the last time the sample ends on the last frame with fraction 1, so capsules and
  // pivot are that frame's own.
  for (double t : {f32(5.4), 6.0, inf}) {
    const auto s = contact::sample(sling, t);
    EXPECT_EQ(s.to, &sling.back()) << t;
    EXPECT_EQ(s.fraction, 1.0) << t;
    EXPECT_EQ(s.capsule(4).a, sling.back().capsules[4].a) << t;
    EXPECT_EQ(s.pivot(), sling.back().pivot) << t;
  }

  // On a frame's own time: that frame; halfway: the mean of its neighbours.
  const auto on = contact::sample(sling, sling[40].time);
  EXPECT_EQ(on.to, &sling[40]);
  EXPECT_EQ(on.capsule(7).b, sling[40].capsules[7].b);
  const auto mid = contact::sample(sling, (sling[40].time + sling[41].time) / 2);
  EXPECT_EQ(mid.from, &sling[40]);
  EXPECT_EQ(mid.to, &sling[41]);
  EXPECT_NEAR(mid.fraction, 0.5, 1e-9);
  EXPECT_NEAR(mid.capsule(7).b[2], (sling[40].capsules[7].b[2] + sling[41].capsules[7].b[2]) / 2, 1e-12);
}

TEST(ChildPoses, SamplingOddTables) {
  // Two frames at one time: the first of them; frames of unequal capsule
  // counts blend what both have.
  const auto clips = parse_child_contact_poses(R"({"x":[
      {"time":0,"pivot":[0,0,0],"capsules":[]},
      {"time":1,"pivot":[1,0,0],"capsules":[{"a":[0,0,0],"b":[0,0,1],"radius":0.1,"upper":true}]},
      {"time":1,"pivot":[2,0,0],"capsules":[{"a":[0,0,0],"b":[0,0,1],"radius":0.1,"upper":true}]},
      {"time":3,"pivot":[3,0,0],"capsules":[
          {"a":[0,0,2],"b":[0,0,3],"radius":0.3,"upper":false},
          {"a":[0,0,0],"b":[0,0,1],"radius":0.1,"upper":true}]}]})");
  const contact::Clip& x = clips.at("x");
  // The tied frames at time 1 are indices 1 and 2, and 2.0 falls between index 2 and index 3 at
  // fraction 0.5.
  const auto tied = contact::sample(x, 2.0);  // between the frames at 1 (second) and 3
  EXPECT_EQ(tied.from, &x[2]);
  EXPECT_EQ(tied.fraction, 0.5);
  ASSERT_EQ(tied.capsule_count(), 1u);
  const contact::Capsule c = tied.capsule(0);
  EXPECT_EQ(c.a[2], 1.0);
  // Blending frame 2's only capsule with frame 3's first capsule gives a.z = (0 + 2) / 2 = 1 and
  // radius (0.1 + 0.3) / 2 = 0.2. Upper is true, as in frame 2, even though frame 3's capsule is
  // not upper.
  EXPECT_EQ(c.radius, 0.2);
  EXPECT_TRUE(c.upper);
  // The pivot blends 2 and 3 at 0.5, giving 2.5.
  EXPECT_EQ(tied.pivot()[0], 2.5);

  // Exactly at 1.0 the end frame is the first of the tied pair; frame 0 has no capsules, so the
  // blend has none either.
  const auto at_one = contact::sample(x, 1.0);  // frames 0 and 1: frame 1
  EXPECT_EQ(at_one.to, &x[1]);
  EXPECT_EQ(at_one.capsule_count(), 0u);

  const auto same = parse_child_contact_poses(R"({"y":[
      {"time":1,"pivot":[1,0,0],"capsules":[]},{"time":1,"pivot":[2,0,0],"capsules":[]}]})");
  // With both frames at time 1, a time past the end still gives the first frame's pivot, 1.0.
  const auto s = contact::sample(same.at("y"), 5.0);
  EXPECT_EQ(s.pivot()[0], 1.0);

  // Sampling an empty clip stops the program with a message instead of returning.
  EXPECT_NE(fatal_message([] { contact::sample({}, 0.0); }), NO_STOP);
}

TEST(ChildPoses, RecordsReadFromObjectsOrArrays) {
  // Both records hold the same frame. Clip a gives it as an object, with members in any order and
  // unknown ones skipped. Clip b gives it as arrays: [time, pivot, capsules] for the frame and [a,
  // b, radius, upper] for each capsule.
  const auto clips = parse_child_contact_poses(R"({"a":[
      {"capsules":[{"upper":false,"radius":0.5,"b":[4,5,6],"a":[1,2,3],"note":"x"}],"pivot":[7,8,9],"time":0.25,"z":[]}],
    "b":[[0.25,[7,8,9],[[[1,2,3],[4,5,6],0.5,false]]]]})");
  const contact::Frame& a = clips.at("a")[0];
  const contact::Frame& b = clips.at("b")[0];
  EXPECT_EQ(a.time, b.time);
  EXPECT_EQ(a.pivot, b.pivot);
  ASSERT_EQ(b.capsules.size(), 1u);
  EXPECT_EQ(a.capsules[0].a, b.capsules[0].a);
  EXPECT_EQ(a.capsules[0].b, (std::array<double, 3>{4, 5, 6}));
  EXPECT_EQ(a.capsules[0].radius, b.capsules[0].radius);
  EXPECT_FALSE(b.capsules[0].upper);
}

// Points need exactly three numbers. Upper must be a boolean, and every capsule needs a radius. A
// frame array needs three items. Text after the document is refused, and so is a clip name given
// twice.
TEST(ChildPoses, BrokenTextsStopWithTheTableText) {
  const std::string cap = R"({"a":[0,0,0],"b":[0,0,1],"radius":0.1,"upper":true})";
  auto doc = [&](const std::string& capsule) {
    return R"({"idle":[{"time":0,"pivot":[0,0,0],"capsules":[)" + capsule + "]}]}";
  };
  struct Case {
    std::string text;
    const char* detail;
  };
  const Case cases[] = {
      {doc(R"({"a":[0,0],"b":[0,0,1],"radius":0.1,"upper":true})"), "invalid length 2"},
      {doc(R"({"a":[0,0,0],"b":[0,0,1],"radius":0.1,"upper":1})"), "expected a boolean"},
      {doc(R"({"a":[0,0,0],"b":[0,0,1],"upper":true})"), "missing field `radius`"},
      {doc(R"("head")"), "expected struct Capsule"},
      {R"({"idle":[5]})", "expected struct Frame"},
      {R"({"idle":[[0,[0,0,0]]]})", "struct Frame with 3 elements"},
      {R"({"idle":[{"pivot":[0,0,0],"capsules":[]}]})", "missing field `time`"},
      {"[]", "expected a map"},
      {doc(cap) + " {}", "line 1"},
      {R"({"idle":[],"idle":[]})", "idle"},
  };
  // Every pose error starts with the pose prefix and contains the reader's detail.
  for (const Case& c : cases) {
    const std::string msg = fatal_message([&] { parse_child_contact_poses(c.text); });
    EXPECT_EQ(msg.rfind("Контактные позы Blender: ", 0), 0u) << c.text << " -> " << msg;
    EXPECT_NE(msg.find(c.detail), std::string::npos) << c.text << " -> " << msg;
  }
  // The unbroken capsule loads, so the failures above come from each case's one change.
  EXPECT_EQ(parse_child_contact_poses(doc(cap)).at("idle")[0].capsules.size(), 1u);

  // Keys must be [time, value] pairs of numbers, and the track must be an array with nothing after
  // it; its errors have their own prefix.
  for (const char* text : {"[[0,0,1]]", R"([[0,"x"]])", "{}", "[[0,0]] x"}) {
    const std::string msg = fatal_message([&] { parse_chair_track(text); });
    EXPECT_EQ(msg.rfind("дорожка стула Blender: ", 0), 0u) << text << " -> " << msg;
  }
}

// 163 keys at k/30 in float: zero up to key 11 and from key 159, 0.15 from key 34 to key 132,
// strictly between those on the ramps, rising before the top and falling after it.
TEST(ChairTrack, BuiltInShape) {
  const ChairTrack& track = chair_track();
  ASSERT_EQ(track.size(), 163u);
  for (std::size_t k = 0; k < track.size(); ++k) {
    EXPECT_EQ(track[k].time, static_cast<float>(k) / 30.0f) << k;
    if (k <= 11 || k >= 159) {
      EXPECT_EQ(track[k].value, 0.0f) << k;
    } else if (k >= 34 && k <= 132) {
      EXPECT_EQ(track[k].value, 0.15f) << k;
    } else {
      EXPECT_TRUE(track[k].value > 0.0f && track[k].value < 0.15f) << k;
    }
    // Rising to the stand, falling to the seat, never back and forth.
    if (k > 0 && k <= 34) {
      EXPECT_GE(track[k].value, track[k - 1].value) << k;
    }
    if (k > 132) {
      EXPECT_LE(track[k].value, track[k - 1].value) << k;
    }
  }

  // Only the sling clip moves the chair; at 6.0 s, past the end, it holds the last value, and
  // every other clip reads 0 at any time.
  EXPECT_EQ(chair_track_value("sling", 0.2), 0.0f);
  EXPECT_EQ(chair_track_value("sling", 2.0), 0.15f);
  EXPECT_EQ(chair_track_value("sling", 6.0), track.back().value);
  for (double t : {0.2, 2.0, 6.0}) {
    EXPECT_EQ(chair_track_value("ouch", t), 0.0f);
    EXPECT_EQ(chair_track_value("idle", t), 0.0f);
  }
}

TEST(ChairTrack, SamplingBetweenAndBeyondKeys) {
  // Keys (1,2), (2,4), (2,9), (4,0): two keys share time 2.
  const ChairTrack track = parse_chair_track("[[1,2],[2,4],[2,9],[4,0]]");
  struct Case {
    double t;
    float value;
  };
  // Before the first key the value is 2, and from time 4 on it is 0. At 1.5 it is halfway, 3.
  // Exactly at 2 the first tied key gives 4. At 3 the blend runs from the second tied key: 9 + 0.5
  // × (0 − 9) = 4.5.
  for (const Case& c : {Case{-5, 2}, Case{1, 2}, Case{1.5, 3}, Case{2, 4}, Case{3, 4.5f}, Case{4, 0}, Case{9, 0}})
    EXPECT_EQ(chair_value(track, c.t), c.value) << c.t;
  // An empty track reads 0 at any time.
  EXPECT_EQ(chair_value({}, 1.0), 0.0f);
}

// The committed documents are exactly what tools/posegen writes.
TEST(ChildPoses, CommittedDocumentsMatchTheGenerator) {
  EXPECT_TRUE(posegen::contact_poses_text() == pel::base::asset_text("data/child_contact_poses.json"))
      << "rerun build/tools/posegen/posegen assets/data";
  EXPECT_TRUE(posegen::chair_track_text() == pel::base::asset_text("data/chair_track.json"))
      << "rerun build/tools/posegen/posegen assets/data";
}
