// The skinned model blob, its reader's refusals, clip sampling, the palette
// and the upper-body twist, and the built-in figures' skeletons and clips.
#include "render/character.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>

#include "base/assets.hpp"
#include "base/fatal.hpp"

using namespace pel::render;
using pel::data::Mat4;

namespace {

BoneKey key_at(float x, float angle_z = 0) {
  BoneKey k;
  k.translation = {x, 0, 0};
  k.rotation = {0, 0, std::sin(angle_z / 2), std::cos(angle_z / 2)};
  return k;
}

// Two bones (root and "spine05" under it), one triangle, a looping clip of
// 7 frames over 6 s whose root moves 1 unit a frame, and a 1-frame clip.
SkinModel small_model() {
  SkinModel m;
  for (int i = 0; i < 3; ++i) {
    SkinVertex v;
    v.pos = {static_cast<float>(i), 1, 0};
    v.joints = {0, 1, 0, 0};
    v.weights = {0.5f, 0.5f, 0, 0};
    m.vertices.push_back(v);
  }
  m.indices = {0, 1, 2};
  m.bones.push_back({std::nullopt, "root", pel::data::IDENTITY});
  m.bones.push_back({0u, "spine05", pel::data::mat4_translation(0, 0, -1)});
  SkinClip walk{"walk", 7, 6.0f, true, {}};
  for (int f = 0; f < 7; ++f) {
    walk.keys.push_back(key_at(static_cast<float>(f)));
    BoneKey up;
    up.translation = {0, 0, 1};
    walk.keys.push_back(up);
  }
  SkinClip hold{"hold", 1, 2.0f, false, {key_at(9), key_at(0)}};
  SkinClip once{"once", 7, 6.0f, false, walk.keys};
  m.clips = {walk, hold, once};
  return m;
}

std::vector<std::uint8_t> small_blob() { return write_skin_model(small_model()); }

std::string refusal(const std::vector<std::uint8_t>& bytes) {
  SkinRead r = read_skin_model(bytes);
  return r ? std::string() : r.error;
}

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(SkinModelBlob, WrittenModelsReadBackEqual) {
  SkinRead r = read_skin_model(small_blob());
  ASSERT_TRUE(r) << r.error;
  SkinModel expected = small_model();
  expected.upper_body = {1};
  EXPECT_EQ(*r.model, expected);
}

TEST(SkinModelBlob, RefusesWrongMagicAndVersion) {
  std::vector<std::uint8_t> b = small_blob();
  b[3] = '2';
  EXPECT_NE(refusal(b).find("версия"), std::string::npos) << refusal(b);
  b[0] = 'P';
  EXPECT_NE(refusal(b).find("не SKN1"), std::string::npos) << refusal(b);
  EXPECT_NE(refusal({'S', 'K', 'N'}), "");
  EXPECT_NE(refusal({}), "");
}

// Every prefix of a valid blob stops at the field it ends in, as a
// truncation, never as another fault or a crash.
TEST(SkinModelBlob, RefusesTruncationAtEveryField) {
  std::vector<std::uint8_t> b = small_blob();
  for (std::size_t n = 0; n < b.size(); ++n) {
    std::vector<std::uint8_t> cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
    std::string e = refusal(cut);
    EXPECT_NE(e.find("обрывается"), std::string::npos) << n << ": " << e;
  }
  b.push_back(0);
  EXPECT_NE(refusal(b).find("лишние байты"), std::string::npos);
}

// A count that the bytes left cannot hold is refused before it sizes
// anything: a vertex count of four billion reads no further.
TEST(SkinModelBlob, RefusesCountsLargerThanTheBytesLeft) {
  for (std::size_t field : {4u, 8u, 12u, 16u}) {
    std::vector<std::uint8_t> b = small_blob();
    put_u32(b, field, field == 12 ? SKIN_BONE_CAPACITY : 0xFFFFFFFFu);
    std::string e = refusal(b);
    EXPECT_NE(e.find("обрывается"), std::string::npos) << field << ": " << e;
  }
  // The last clip's frame count, times its bones, runs past the end.
  std::vector<std::uint8_t> b = small_blob();
  std::size_t frames_at = b.size() - 2 * 40 * 7 - 4 - 4 - 4;
  put_u32(b, frames_at, 0xFFFFFFFFu);
  EXPECT_NE(refusal(b).find("обрывается"), std::string::npos) << refusal(b);
}

TEST(SkinModelBlob, RefusesMoreBonesThanThePaletteHolds) {
  std::vector<std::uint8_t> b = small_blob();
  put_u32(b, 12, SKIN_BONE_CAPACITY + 1);
  EXPECT_NE(refusal(b).find("палитра"), std::string::npos) << refusal(b);
  // The uniforms and a full palette share one 16 KiB block.
  EXPECT_LE(176u + SKIN_BONE_CAPACITY * 48, 16384u);
  EXPECT_GT(176u + (SKIN_BONE_CAPACITY + 1) * 48, 16384u);
  EXPECT_LE(165u * 48u, 16384u);  // a rig of 165 bones still fits
}

TEST(SkinModelBlob, RefusesBadBonesClipsIndicesAndWeights) {
  struct Case {
    const char* what;
    std::function<void(SkinModel&)> change;
    const char* error;
  };
  const Case cases[] = {
      {"parent is itself", [](SkinModel& m) { m.bones[1].parent = 1u; }, "родитель"},
      {"index past the vertices", [](SkinModel& m) { m.indices[2] = 3; }, "индекс"},
      {"joint past the bones", [](SkinModel& m) { m.vertices[1].joints[1] = 2; }, "кости 2"},
      {"weights sum to 1.001",
       [](SkinModel& m) {
         m.vertices[0].weights = {1.001f, 0, 0, 0};
       },
       "сумма весов"},
      {"weights sum to 0.998",
       [](SkinModel& m) {
         m.vertices[0].weights = {0.998f, 0, 0, 0};
       },
       "сумма весов"},
      {"weights not a number",
       [](SkinModel& m) {
         m.vertices[0].weights = {NAN, 0.5f, 0, 0};
       },
       "сумма весов"},
      {"clip without frames",
       [](SkinModel& m) {
         m.clips[1].frames = 0;
         m.clips[1].keys.clear();
       },
       "нет кадров"},
      {"negative duration", [](SkinModel& m) { m.clips[0].duration = -1; }, "длительность"},
      {"no clips", [](SkinModel& m) { m.clips.clear(); }, "нет клипов"},
      {"name not UTF-8", [](SkinModel& m) { m.bones[0].name.assign(1, static_cast<char>(0xC3)); }, "UTF-8"},
  };
  for (const Case& c : cases) {
    SkinModel m = small_model();
    c.change(m);
    std::string e = refusal(write_skin_model(m));
    EXPECT_NE(e.find(c.error), std::string::npos) << c.what << ": " << e;
  }
  SkinModel ok = small_model();
  ok.vertices[0].weights = {1.0009f, 0, 0, 0};
  EXPECT_EQ(refusal(write_skin_model(ok)), "");
}

TEST(SkinModelBlob, ABrokenBuiltInBlobStopsTheProgram) {
  std::vector<std::uint8_t> b = small_blob();
  b.resize(19);
  EXPECT_THROW(load_skin_model(b, "пробы"), pel::base::FatalError);
}

TEST(SkinModelSampling, LoopsWrapHeldClipsStopAndFramesBlend) {
  SkinModel m = small_model();
  Pose p;
  struct Case {
    const char* clip;
    float t;
    float x;
  };
  // walk: 7 frames over 6 s, so frame k at k seconds and x = k.
  const Case cases[] = {{"walk", 0, 0},         {"walk", 2.5f, 2.5f}, {"walk", -1, 5},  {"walk", 6, 0},
                        {"walk", 7.25f, 1.25f}, {"once", 100, 6},     {"once", -3, 0},  {"once", 6, 6},
                        {"hold", 0, 9},         {"hold", 55, 9},      {"missing", 1, 1}};
  for (const Case& c : cases) {
    m.sample(c.clip, c.t, p);
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0].translation[0], c.x, 1e-5f) << c.clip << " at " << c.t;
  }
  m.sample("walk", NAN, p);
  EXPECT_EQ(p[0].translation[0], 0.0f);
}

TEST(SkinModelSampling, RotationsAreSlerpedAndNormalised) {
  SkinModel m = small_model();
  m.clips[0].keys[0] = key_at(0, 0);
  m.clips[0].keys[2] = key_at(1, 1.0f);
  Pose p;
  m.sample("walk", 0.5f, p);
  const auto& q = p[0].rotation;
  EXPECT_NEAR(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1.0f, 1e-6f);
  EXPECT_NEAR(2 * std::atan2(q[2], q[3]), 0.5f, 1e-5f);
}

// Packed clips pose to the bit as their whole keys did, at frame times,
// between frames, past the ends and before the start; still channels are
// stored once, and -0 against +0 is no standstill.
TEST(SkinModelSampling, PackedClipsPoseAsTheirKeysToTheBit) {
  SkinModel signed_zero = small_model();
  signed_zero.clips[0].keys[1].translation[0] = -0.0f;  // bone 1 moves from -0 to +0
  struct Case {
    const char* name;
    SkinModel model;
  };
  const Case cases[] = {
      {"small", small_model()},
      {"signed zero", signed_zero},
      {"child", load_skin_model(pel::base::asset_bytes(CHILD_SKIN_ASSET), "ребёнка")},
      {"cat", load_skin_model(pel::base::asset_bytes(CAT_SKIN_ASSET), "кота")},
  };
  for (const Case& c : cases) {
    SkinModel packed = c.model;
    packed.pack_clips();
    std::size_t keys = 0, stored = 0;
    for (std::size_t k = 0; k < packed.clips.size(); ++k) {
      const SkinClip& clip = packed.clips[k];
      EXPECT_TRUE(clip.keys.empty()) << c.name;
      keys += c.model.clips[k].keys.size();
      stored += packed.packed[k].rotations.size() + packed.packed[k].translations.size();
      Pose want, got;
      for (int step = -3; step <= 3 * static_cast<int>(clip.frames) + 3; ++step) {
        const float t = clip.duration * static_cast<float>(step) / (2.0f * static_cast<float>(clip.frames)) + 0.013f;
        c.model.sample(clip.name, t, want);
        packed.sample(clip.name, t, got);
        ASSERT_EQ(got.size(), want.size());
        ASSERT_EQ(std::memcmp(got.data(), want.data(), want.size() * sizeof(BoneKey)), 0)
            << c.name << " " << clip.name << " at " << t;
      }
    }
    EXPECT_LT(stored, 2 * keys) << c.name << ": nothing stored once";
    // Packing again changes nothing.
    SkinModel twice = packed;
    twice.pack_clips();
    EXPECT_EQ(twice, packed) << c.name;
  }
  // The small walk: bone 0 moves (7 translations), bone 1 holds still (1);
  // with -0 in its first frame, bone 1 is stored frame by frame.
  auto translations = [](SkinModel m) {
    m.pack_clips();
    return m.packed[0].translations.size();
  };
  EXPECT_EQ(translations(small_model()), 8u);
  EXPECT_EQ(translations(signed_zero), 14u);
}

TEST(SkinModelPalette, GlobalsChainParentsAndTwistTurnsTheUpperBody) {
  SkinModel m = small_model();
  m.upper_body = m.branch("spine05", "toy.");
  Pose pose{key_at(2), BoneKey{}};
  pose[1].translation = {0, 0, 1};
  std::vector<Mat4> globals, palette;
  m.palette(pose, globals, palette);
  ASSERT_EQ(globals.size(), 2u);
  // spine05's global: root's translation then its own.
  EXPECT_FLOAT_EQ(globals[1][12], 2);
  EXPECT_FLOAT_EQ(globals[1][14], 1);
  // Its palette undoes the bind: a vertex bound at its joint (0, 0, 1) is at the posed joint (2, 0, 1).
  auto p = pel::data::transform_point(palette[1], {0, 0, 1});
  EXPECT_FLOAT_EQ(p[0], 2);
  EXPECT_FLOAT_EQ(p[2], 1);

  // A quarter turn about spine05's own vertical: its point stays, the bind
  // point one unit along x swings to y.
  m.twist_upper_body(globals, palette, std::numbers::pi_v<float> / 2);
  auto q = pel::data::transform_point(palette[1], {1, 0, 1});
  EXPECT_NEAR(q[0], 2, 1e-5f);
  EXPECT_NEAR(q[1], 1, 1e-5f);
  // The root is not turned.
  EXPECT_FLOAT_EQ(globals[0][12], 2);
  EXPECT_FLOAT_EQ(globals[0][0], 1);
}

TEST(SkinModelPalette, CrossFadeEasesFromTheOldPose) {
  Pose from{key_at(0)}, pose{key_at(4)};
  Pose half = pose;
  cross_fade(from, half, 0.5f);
  EXPECT_FLOAT_EQ(half[0].translation[0], 2);
  Pose quarter = pose;
  cross_fade(from, quarter, 0.25f);  // smoothed: 0.25^2 (3 - 0.5) = 0.15625
  EXPECT_FLOAT_EQ(quarter[0].translation[0], 0.625f);
  Pose done = pose;
  cross_fade(from, done, 1);
  EXPECT_EQ(done, pose);
}

namespace {

struct ClipSpec {
  const char* name;
  std::uint32_t frames;
  float duration;
  bool looping;
};

void expect_clips(const SkinModel& m, std::span<const ClipSpec> specs) {
  ASSERT_EQ(m.clips.size(), specs.size());
  for (std::size_t i = 0; i < specs.size(); ++i) {
    const ClipSpec& s = specs[i];
    const SkinClip* c = m.find_clip(s.name);
    ASSERT_NE(c, nullptr) << s.name;
    EXPECT_EQ(c, &m.clips[i]) << s.name << " in its place";
    EXPECT_EQ(c->frames, s.frames) << s.name;
    EXPECT_NEAR(c->duration, s.duration, 1e-4f) << s.name;
    EXPECT_EQ(c->looping, s.looping) << s.name;
    EXPECT_EQ(c->keys.size(), std::size_t{c->frames} * m.bones.size()) << s.name;
  }
}

}  // namespace

TEST(BuiltInFigures, TheChildHasItsBonesAndClips) {
  SkinModel m = load_skin_model(pel::base::asset_bytes(CHILD_SKIN_ASSET), "ребёнка");
  static constexpr ClipSpec CLIPS[] = {
      {"idle", 97, 6.0f, true},   {"scratch", 49, 3.0f, false}, {"tap", 39, 2.4f, false},
      {"shift", 52, 3.2f, false}, {"walk", 41, 0.6667f, true},  {"run", 23, 0.3704f, true},
      {"watch", 68, 4.2f, false}, {"worry", 52, 3.2f, false},   {"relief", 46, 2.8f, false},
      {"ouch", 169, 5.6f, false}, {"cheer", 43, 2.6f, false},   {"sad", 52, 3.2f, false},
      {"rally", 38, 2.3f, false}, {"sling", 163, 5.4f, false},  {"cry", 217, 3.6f, false},
      {"angry", 157, 2.6f, false}};
  expect_clips(m, CLIPS);
  for (const char* bone : {"spine05", "head", "eye.L", "eye.R", "toy.sling", "toy.pouch"})
    EXPECT_TRUE(m.bone_index(bone)) << bone;
  // The twist turns spine05, everything above the hips, and the toys.
  EXPECT_EQ(m.upper_body.front(), *m.bone_index("spine05"));
  for (const char* bone : {"head", "wrist.L", "toy.pouch"})
    EXPECT_NE(std::find(m.upper_body.begin(), m.upper_body.end(), *m.bone_index(bone)), m.upper_body.end()) << bone;
  EXPECT_EQ(std::find(m.upper_body.begin(), m.upper_body.end(), *m.bone_index("foot.L")), m.upper_body.end());
  // The shirt, the tears and the toy each have their layer.
  std::array<int, 4> layers{};
  for (const SkinVertex& v : m.vertices) ++layers.at(static_cast<std::size_t>(v.color[3]));
  for (int l = 0; l < 4; ++l) EXPECT_GT(layers[l], 0) << "layer " << l;
}

TEST(BuiltInFigures, TheCatHasItsBonesAndClips) {
  SkinModel m = load_skin_model(pel::base::asset_bytes(CAT_SKIN_ASSET), "кота");
  static constexpr ClipSpec CLIPS[] = {{"sleep", 361, 6.0f, true},    {"wake", 145, 2.4f, false},
                                       {"watch", 481, 8.0f, true},    {"walk", 61, 1.0f, true},
                                       {"turn_left", 61, 1.0f, true}, {"turn_right", 61, 1.0f, true},
                                       {"swat", 67, 1.1f, false},     {"settle", 145, 2.4f, false},
                                       {"jump", 85, 1.4f, false},     {"wash", 481, 8.0f, false}};
  expect_clips(m, CLIPS);
  EXPECT_TRUE(m.bone_index("Bone.002"));
  for (const SkinVertex& v : m.vertices) EXPECT_EQ(v.color[3], 0.0f);
}

#include "render/skin_gpu.hpp"

// Triangles that need no discard are told from those that do: a switched
// layer, or an atlas texel under the cut anywhere under the triangle or a
// texel round it.
TEST(SkinTriangleSplit, SwitchedLayersAndCutTexelsGoToTheCutList) {
  // An 8 x 8 atlas, opaque but for one texel at (6, 1) with alpha 101.
  std::vector<std::uint8_t> rgba(8 * 8 * 4, 255);
  rgba[(1 * 8 + 6) * 4 + 3] = 101;
  SkinModel m;
  auto tri = [&](std::array<float, 2> a, std::array<float, 2> b, std::array<float, 2> c, float layer) {
    for (auto uv : {a, b, c}) {
      SkinVertex v;
      v.uv = uv;
      v.color[3] = layer;
      m.indices.push_back(static_cast<std::uint32_t>(m.vertices.size()));
      m.vertices.push_back(v);
    }
  };
  tri({0.05f, 0.6f}, {0.3f, 0.6f}, {0.05f, 0.9f}, 0);  // far from the cut texel: solid
  tri({0.05f, 0.6f}, {0.3f, 0.6f}, {0.05f, 0.9f}, 1);  // the shirt layer: solid
  tri({0.05f, 0.6f}, {0.3f, 0.6f}, {0.05f, 0.9f}, 2);  // tears: cut
  tri({0.05f, 0.6f}, {0.3f, 0.6f}, {0.05f, 0.9f}, 3);  // toy: cut
  tri({0.5f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.5f}, 0);    // over the cut texel
  tri({0.55f, 0.3f}, {0.7f, 0.3f}, {0.7f, 0.4f}, 0);   // beside it, within a texel
  SkinTriangles split = split_cut_triangles(m, rgba, 8, 8);
  EXPECT_EQ(split.solid, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5}));
  EXPECT_EQ(split.cut, (std::vector<std::uint32_t>{6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17}));
  // A picture too small for its size counts every triangle as cut.
  EXPECT_EQ(split_cut_triangles(m, {}, 8, 8).solid.size(), 0u);
}
