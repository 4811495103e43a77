/*
 * Exercises the .pmsh writer and reader and the track and matrix helpers. sample_model builds a
 * two-part model whose second part carries all three tracks, a grey colour and a non-default
 * roughness, so each format version drops a known subset. error_of feeds damaged buffers to
 * read_pmsh and returns the error text, which the tests compare verbatim. put_u32 patches
 * little-endian fields to forge bad versions and counts. The remaining tests pin interpolation,
 * wraparound, blend weights and the order in which matrices compose.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numbers>

#include "data/mesh.hpp"
#include "data/mesh_builder.hpp"

using namespace pel::data;

namespace {

// Rotation is stored x, y, z, w, so angle_z about z gives (0, 0, sin(a/2), cos(a/2)).
TrackKey key_at(float x, float angle_z = 0) {
  TrackKey k;
  k.translation = {x, 0, 0};
  k.rotation = {0, 0, std::sin(angle_z / 2), std::cos(angle_z / 2)};
  return k;
}

// Key i has translation x = i. Sampling spreads keys evenly over length, so ramp(4, 2) puts keys
// at 0, 0.5, 1 and 1.5 s.
Track ramp(int count, float length) {
  Track t;
  t.length = length;
  for (int i = 0; i < count; ++i) t.keys.push_back(key_at(static_cast<float>(i)));
  return t;
}

Model sample_model() {
  ProceduralPart body{"body", IDENTITY, {}};
  body.mesh.add_box({0, 0, 0.5f}, {1, 2, 1}, {0.2f, 0.4f, 0.6f});
  ProceduralPart prop{"prop", IDENTITY, {}};
  // Index 13 is the y translation of the column-major matrix, as index 12 is x in the blend tests.
  prop.matrix[13] = 0.31f;
  prop.mesh.add_disc({0, 0}, 0.2f, 0, 6, {0.1f, 0.1f, 0.1f});
  Model m;
  m.parts.push_back(std::move(body).into_part());
  m.parts.push_back(std::move(prop).into_part());
  m.parts[1].primary = ramp(4, 2.0f);
  m.parts[1].secondary = ramp(2, 1.0f);
  m.parts[1].alternate = ramp(1, 1.0f);
  m.parts[1].color = {0.5f, 0.5f, 0.5f, 1};
  // A roughness other than 0.55 shows which versions keep it.
  m.parts[1].vertices[0].roughness = 0.9f;
  return m;
}

void put_u32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  // Writes the low byte first, the order the reader decodes.
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string error_of(std::vector<std::uint8_t> bytes) {
  auto r = read_pmsh(bytes);
  // Fails the calling test if the bytes unexpectedly parse.
  EXPECT_FALSE(r);
  return r.error;
}

}  // namespace

TEST(Pmsh, RoundTripKeepsEveryPart) {
  Model m = sample_model();
  auto bytes = write_pmsh(m);
  // The magic is written as the bytes H, S, M, P.
  EXPECT_EQ(bytes[0], 'H');
  EXPECT_EQ(bytes[3], 'P');
  auto back = read_pmsh(bytes);
  ASSERT_TRUE(back) << back.error;
  EXPECT_EQ(*back.model, m);
  // Bytes after the last part are ignored.
  bytes.push_back(7);
  EXPECT_EQ(*read_pmsh(bytes).model, m);
}

TEST(Pmsh, OlderVersions) {
  Model m = sample_model();
  // Version 1 keeps geometry only: roughness reads back as 0.55, and every track comes back absent
  // with length 0.
  auto v1 = read_pmsh(write_pmsh(m, 1));
  ASSERT_TRUE(v1) << v1.error;
  for (const auto& p : v1.model->parts) {
    for (const auto& v : p.vertices) EXPECT_EQ(v.roughness, 0.55f);
    EXPECT_FALSE(p.primary.present() || p.secondary.present() || p.alternate.present());
    EXPECT_EQ(p.primary.length, 0.0f);
  }
  // Version 3 adds roughness and the secondary track, but not the alternate one that the default
  // version keeps.
  auto v3 = read_pmsh(write_pmsh(m, 3));
  ASSERT_TRUE(v3);
  EXPECT_EQ(v3.model->parts[1].vertices[0].roughness, 0.9f);
  EXPECT_EQ(v3.model->parts[1].secondary, m.parts[1].secondary);
  EXPECT_FALSE(v3.model->parts[1].alternate.present());

  auto empty = read_pmsh(write_pmsh(Model{}));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty.model->parts.empty());
  Model bare;
  bare.parts.push_back(MeshPart{});
  auto b = read_pmsh(write_pmsh(bare));
  ASSERT_TRUE(b);
  EXPECT_TRUE(b.model->parts[0].vertices.empty() && b.model->parts[0].indices.empty());
}

TEST(Pmsh, ErrorTexts) {
  auto good = write_pmsh(sample_model());
  // A truncation names the offset where a read ran out and the buffer size. With three bytes, the
  // 4-byte magic cannot be read at offset 0.
  EXPECT_EQ(error_of({}), "обрыв .pmsh на 0/0");
  EXPECT_EQ(error_of({'H', 'S', 'M'}), "обрыв .pmsh на 0/3");
  // The magic is checked before the version and read little-endian, so the bytes P, M, S, H give
  // 0x48534d50.
  EXPECT_EQ(error_of({0, 0, 0, 0, 4, 0, 0, 0}), "не .pmsh: magic 0x0");
  EXPECT_EQ(error_of({'P', 'M', 'S', 'H'}), "не .pmsh: magic 0x48534d50");
  auto v9 = good;
  put_u32(v9, 4, 9);
  EXPECT_EQ(error_of(v9), "неизвестная версия .pmsh: 9");
  auto v0 = good;
  put_u32(v0, 4, 0);
  EXPECT_EQ(error_of(v0), "неизвестная версия .pmsh: 0");
  // The magic reads, but the 4-byte version at offset 4 has only three bytes left.
  EXPECT_EQ(error_of({'H', 'S', 'M', 'P', 4, 0, 0}), "обрыв .pmsh на 4/7");

  // First part: 12 header + 1 + 4 name + 64 + 16 + 4 vertex count + 24 * 40
  // vertices + 4 index count, then the indices.
  std::size_t first_index = 12 + 1 + 4 + 64 + 16 + 4 + 24 * 40 + 4;
  // Keeps five whole indices and half of the sixth, so the read fails at first_index + 20.
  std::vector<std::uint8_t> cut(good.begin(), good.begin() + static_cast<long>(first_index + 4 * 5 + 2));
  EXPECT_EQ(error_of(cut), "обрыв .pmsh на " + std::to_string(first_index + 20) + "/" + std::to_string(cut.size()));

  // A corrupt count is refused at the first element that does not fit, before
  // anything is reserved.
  auto huge = good;
  // The index count sits just before the indices. Indices are read one by one until fewer than
  // four bytes remain, so the failing offset is the data size rounded down to a whole index.
  put_u32(huge, first_index - 4, 0xFFFFFFFF);
  std::size_t fits = first_index + (good.size() - first_index) / 4 * 4;
  EXPECT_EQ(error_of(huge), "обрыв .pmsh на " + std::to_string(fits) + "/" + std::to_string(good.size()));
  auto huge_vertices = good;
  // The first part's vertex count follows the 12 + 1 + 4 + 64 + 16 bytes before it.
  put_u32(huge_vertices, 12 + 1 + 4 + 64 + 16, 0x7FFFFFFF);
  EXPECT_TRUE(error_of(huge_vertices).starts_with("обрыв .pmsh на "));
  auto huge_parts = good;
  // With a huge part count, every real part parses, and the next one fails at the end of the
  // buffer.
  put_u32(huge_parts, 8, 0xFFFFFFFF);
  EXPECT_EQ(error_of(huge_parts), "обрыв .pmsh на " + std::to_string(good.size()) + "/" + std::to_string(good.size()));
}

TEST(Pmsh, InvalidNameBytesAndZeroRotation) {
  Model m;
  m.parts.push_back(MeshPart{});
  // A stray 0xFF and a cut-off three-byte sequence each come back as one U+FFFD.
  m.parts[0].name = std::string("a\xFF") + "b\xE2\x82" + "c";
  m.parts[0].primary.length = 1;
  m.parts[0].primary.keys.push_back(TrackKey{{0, 0, 0, 0}, {1, 2, 3}, {1, 1, 1}});
  m.parts[0].primary.keys.push_back(TrackKey{{0, 0, 2, 0}, {}, {1, 1, 1}});
  auto r = read_pmsh(write_pmsh(m));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.model->parts[0].name, "a\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c");
  // A zero quaternion comes back as identity, and (0, 0, 2, 0) comes back normalised to (0, 0, 1,
  // 0).
  EXPECT_EQ(r.model->parts[0].primary.keys[0].rotation, (Quat{0, 0, 0, 1}));
  EXPECT_EQ(r.model->parts[0].primary.keys[1].rotation, (Quat{0, 0, 1, 0}));
}

TEST(Tracks, SamplingWrapsAndBlends) {
  Track t = ramp(4, 2.0f);
  // No keys, or a length of zero or less, gives no sample.
  EXPECT_FALSE(sample_track({}, 1.0f, 0.3f));
  EXPECT_FALSE(sample_track(t.keys, 0.0f, 0.3f));
  EXPECT_FALSE(sample_track(t.keys, -1.0f, 0.3f));

  struct Case {
    float t;
    float x;
  };
  // Keys 0..3 at 0, 0.5, 1.0, 1.5 s; after the last the clip blends back to key 0.
  for (Case c : {Case{0, 0}, {0.25f, 0.5f}, {1.0f, 2}, {1.75f, 1.5f}, {2.0f, 0}, {-0.5f, 3}, {-0.25f, 1.5f},
                 {4.25f, 0.5f}}) {
    // At t = 1.75 the sample lies halfway from key 3 (x 3) to key 0 (x 0) at 2.0, giving 1.5.
    // Times outside the clip wrap by length, so -0.5 reads as 1.5 (x 3) and 4.25 as 0.25 (x 0.5).
    auto k = sample_track(t.keys, t.length, c.t);
    ASSERT_TRUE(k);
    EXPECT_NEAR(k->translation[0], c.x, 1e-5) << c.t;
  }
  Track one = ramp(1, 1.0f);
  one.keys[0].translation = {5, 6, 7};
  // A single key holds at any time, negative ones included.
  for (float tt : {0.0f, 0.3f, 0.99f, -7.5f}) EXPECT_EQ(sample_track(one.keys, 1.0f, tt)->translation, (Vec3f{5, 6, 7}));

  MeshPart p;
  EXPECT_FALSE(p.track_matrix(0.1f));
  p.secondary = ramp(2, 1.0f);
  EXPECT_FALSE(p.blend_matrix(0, 0, 0.5f));  // no primary: absent whatever the secondary holds
  p.primary.length = 1.0f;
  p.primary.keys = {key_at(10)};
  p.secondary.keys = {key_at(20)};
  // The last argument is the primary's weight clamped to 0..1. So 1.7 gives the primary's 10, -2
  // gives the secondary's 20, and 0.25 gives 0.25*10 + 0.75*20 = 17.5.
  EXPECT_FLOAT_EQ((*p.blend_matrix(0, 0, 1.7f))[12], 10.0f);
  EXPECT_FLOAT_EQ((*p.blend_matrix(0, 0, -2.0f))[12], 20.0f);
  EXPECT_FLOAT_EQ((*p.blend_matrix(0, 0, 0.25f))[12], 17.5f);
  p.secondary = {};
  // With no secondary keys, the primary is used alone.
  EXPECT_FLOAT_EQ((*p.blend_matrix(0, 0, 0.0f))[12], 10.0f);
  EXPECT_FALSE(p.alt_track_matrix(0));
}

TEST(Tracks, KeyMatrixIsTranslateRotateScale) {
  TrackKey k;
  k.rotation = {0, 0, std::sin(std::numbers::pi_v<float> / 4), std::cos(std::numbers::pi_v<float> / 4)};
  k.translation = {1, 2, 3};
  k.scale = {2, 3, 4};
  // Points are scaled, then rotated, then translated. (1, 0, 0) scales to (2, 0, 0), turns to (0,
  // 2, 0) and moves to (1, 4, 3), while z 1 scales to 4 and moves to 7.
  Mat4 m = key_matrix(k);
  auto p = transform_point(m, {1, 0, 0});  // x scaled by 2, turned onto +y
  EXPECT_NEAR(p[0], 1, 1e-6);
  EXPECT_NEAR(p[1], 4, 1e-6);
  EXPECT_NEAR(p[2], 3, 1e-6);
  p = transform_point(m, {0, 0, 1});
  EXPECT_NEAR(p[2], 7, 1e-6);
}

TEST(Maths, Mat4MulAndSlerp) {
  Mat4 t = IDENTITY;
  t[12] = 5;
  Mat4 r = key_matrix(key_at(0, std::numbers::pi_v<float> / 2));
  // Rotate first, then translate.
  auto p = transform_point(mat4_mul(t, r), {1, 0, 0});
  // mat4_mul(t, r) applies r first: (1, 0, 0) turns to (0, 1, 0), then shifts to (5, 1, 0). The
  // reverse order shifts to (6, 0, 0), then turns to (0, 6, 0).
  EXPECT_NEAR(p[0], 5, 1e-6);
  EXPECT_NEAR(p[1], 1, 1e-6);
  p = transform_point(mat4_mul(r, t), {1, 0, 0});
  EXPECT_NEAR(p[0], 0, 1e-6);
  EXPECT_NEAR(p[1], 6, 1e-6);
  EXPECT_EQ(mat4_mul(IDENTITY, r), r);

  Quat q = quat_normalize({0.1f, 0.7f, -0.2f, 0.5f});
  Quat nq{-q[0], -q[1], -q[2], -q[3]};
  for (float tt : {0.0f, 0.3f, 0.5f, 1.0f}) {
    // q and -q are the same rotation, so slerp takes the short way and stays at q throughout.
    Quat s = quat_slerp(q, nq, tt);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s[i], q[i], 1e-6) << tt;
  }
  Quat a{0, 0, 0, 1};
  Quat b{0, 0, 1, 0};  // half a turn about z
  // Halfway between identity and a half turn about z is a quarter turn, so z and w are both
  // sqrt(0.5).
  Quat half = quat_slerp(a, b, 0.5f);
  EXPECT_NEAR(half[2], std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(half[3], std::sqrt(0.5f), 1e-6);
  // A zero or NaN quaternion normalises to identity.
  EXPECT_EQ(quat_normalize({0, 0, 0, 0}), (Quat{0, 0, 0, 1}));
  EXPECT_EQ(quat_normalize({NAN, 0, 0, 1}), (Quat{0, 0, 0, 1}));
}
