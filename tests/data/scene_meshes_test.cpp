/*
 * Checks the scene meshes read through read_scene_mesh: the table of entries, the version byte,
 * index bounds, the parts that rooms and their far views share, material codes carried in vertex
 * roughness, and the geometry of the table top and clock hands. The read helper logs a failed read
 * and returns an empty Model, so a test can go on. Far views are compared with their full meshes
 * part by part: same names, matrices and reach, fewer triangle indices. Field meshes are named
 * through field_mesh_name for levels 1 to 10.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/assets.hpp"
#include "data/models.hpp"
#include "data/room_layout.hpp"
#include "model_parts.hpp"

using namespace pel::data;

namespace {

Model read(std::string_view name) {
  auto r = read_scene_mesh(name);
  if (!r) ADD_FAILURE() << name << ": " << r.error;
  return r ? std::move(*r.model) : Model{};
}

// Whether any vertex of the model carries a material code in (lo, hi).
bool has_code(const Model& m, float lo, float hi) {
  // Both bounds are strict, so a code of exactly 2.7 falls in neither the floorboards range nor
  // the glass range used below.
  for (const auto& p : m.parts)
    for (const auto& v : p.vertices)
      if (v.roughness > lo && v.roughness < hi) return true;
  return false;
}

}  // namespace

TEST(SceneMeshes, EveryMeshReadsAsVersionFourWithSoundIndices) {
  ASSERT_EQ(scene_mesh_table().size(), 17u);
  for (const auto& e : scene_mesh_table()) {
    SCOPED_TRACE(std::string(e.name));
    auto bytes = pel::base::find_asset(e.asset);
    ASSERT_GE(bytes.size(), 12u);
    // Byte 4 of the stored asset holds the format version, and every entry must carry 4.
    EXPECT_EQ(bytes[4], 4);
    Model m = read(e.name);
    ASSERT_FALSE(m.parts.empty());
    for (const auto& p : m.parts) {
      EXPECT_FALSE(p.vertices.empty()) << p.name;
      EXPECT_EQ(p.indices.size() % 3, 0u);
      // Each index must name an existing vertex, and the index count must form whole triangles.
      for (auto i : p.indices) ASSERT_LT(i, p.vertices.size());
    }
  }
  // Lookups go by table name only: a name with a file extension, a field number past the last one,
  // and a model-table lookup of a scene mesh all come back empty.
  EXPECT_FALSE(read_scene_mesh("room.pmsh"));
  EXPECT_FALSE(read_scene_mesh("field_11"));
  EXPECT_FALSE(model_blob("room")) << "the scene's meshes stay out of the model table";
}

TEST(SceneMeshes, RoomsAndFarViewsShareTheirParts) {
  const std::vector<std::string> room_parts{"body", "room_cutaway", "chair_0", "chair_1"};
  for (const auto& [full, far] : {std::pair{"room", "room_lod"}, std::pair{"campaign_room", "campaign_room_lod"}}) {
    SCOPED_TRACE(full);
    Model a = read(full), b = read(far);
    EXPECT_EQ(part_names(a), room_parts);
    EXPECT_EQ(part_names(b), part_names(a));
    std::size_t ta = 0, tb = 0;
    for (const auto& p : a.parts) ta += p.indices.size();
    for (const auto& p : b.parts) tb += p.indices.size();
    EXPECT_LT(tb, ta);
    // Parts line up by position, so index i names the same part in both meshes, and the two
    // matrices must be equal.
    for (std::size_t i = 0; i < a.parts.size(); ++i) EXPECT_EQ(a.parts[i].matrix, b.parts[i].matrix) << a.parts[i].name;
  }
  // The two rooms share part names but differ in content.
  EXPECT_NE(read("room"), read("campaign_room"));
}

// The zoomed-out battle draws these in place of models of the table: the
// same parts at the same rest poses with the same tracks and reach, fewer
// triangles.
TEST(SceneMeshes, BattleFarViewsStandInForTheirModels) {
  for (const auto& [full, far] :
       {std::pair{"owner_flag", "owner_flag_lod"}, std::pair{"projectile_pellet", "projectile_pellet_lod"}}) {
    SCOPED_TRACE(far);
    auto a = model_blob(full);
    ASSERT_TRUE(a);
    Model b = read(far);
    ASSERT_EQ(part_names(b), part_names(*a));
    std::size_t ta = 0, tb = 0;
    for (std::size_t i = 0; i < a->parts.size(); ++i) {
      const MeshPart &p = a->parts[i], &q = b.parts[i];
      EXPECT_EQ(q.matrix, p.matrix) << p.name;
      EXPECT_EQ(q.primary, p.primary) << p.name;
      float reach_p = 0, reach_q = 0;
      // Reach is the largest |x|, |y| or plain z over a part's vertices; z is not taken absolute,
      // so only height above the origin counts.
      for (const auto& v : p.vertices) reach_p = std::max({reach_p, std::abs(v.pos[0]), std::abs(v.pos[1]), v.pos[2]});
      for (const auto& v : q.vertices) reach_q = std::max({reach_q, std::abs(v.pos[0]), std::abs(v.pos[1]), v.pos[2]});
      // Each far part must reach within 0.005 of its full part.
      EXPECT_NEAR(reach_q, reach_p, 0.005f) << p.name;
      ta += p.indices.size();
      tb += q.indices.size();
    }
    EXPECT_LT(tb, ta);
  }
}

TEST(SceneMeshes, RoomsCarryTheShaderMaterialCodes) {
  Model room = read("room");
  EXPECT_TRUE(has_code(room, 3.0f, 100.0f)) << "carpet picture under the table";
  EXPECT_TRUE(has_code(room, 1.5f, 2.7f)) << "floorboards";
  EXPECT_TRUE(has_code(room, 2.7f, 2.9f)) << "window glass";
  EXPECT_TRUE(has_code(room, 1.35f, 1.5f)) << "woven rug border";
  EXPECT_TRUE(has_code(room, 1.1f, 1.35f)) << "the road ribbon";
  // The campaign room leaves the road to the level's field.
  EXPECT_FALSE(has_code(read("campaign_room"), 1.1f, 1.35f));
}

TEST(SceneMeshes, TableTopLiesAtTheLayoutSurface) {
  const Layout& l = room_layout();
  Model room = read("room");
  const MeshPart& body = room.parts[0];
  // The highest point over the table's middle is the table top (with the
  // road ribbon a millimetre or two on it).
  float top = 0;
  // Only vertices within 0.3 of the centre in x and 0.5 in y are searched, so nothing beyond the
  // table's middle can set the top.
  for (const auto& v : body.vertices)
    if (std::abs(v.pos[0]) < 0.3f && std::abs(v.pos[1]) < 0.5f) top = std::max(top, v.pos[2]);
  EXPECT_NEAR(top, l.surface_in_metres, 0.003f);
  float hx = 0, hy = 0;
  // Vertices within 1e-4 of the layout surface outline the top; twice their widest |x| and |y|
  // must match the table's size within 0.01.
  for (const auto& v : body.vertices)
    if (std::abs(v.pos[2] - l.surface_in_metres) < 1e-4f) {
      hx = std::max(hx, std::abs(v.pos[0]));
      hy = std::max(hy, std::abs(v.pos[1]));
    }
  EXPECT_NEAR(hx * 2, l.table_size_metres[0], 0.01f);
  EXPECT_NEAR(hy * 2, l.table_size_metres[1], 0.01f);
}

TEST(SceneMeshes, FieldsAreOneBodyEach) {
  for (std::uint8_t level = 1; level <= 10; ++level) {
    auto name = field_mesh_name(level);
    ASSERT_FALSE(name.empty());
    Model m = read(name);
    EXPECT_EQ(part_names(m), std::vector<std::string>{"body"}) << name;
    EXPECT_TRUE(has_code(m, 1.1f, 1.35f)) << name << " has its road ribbon";
  }
  // Levels 0 and 11 fall outside 1 to 10 and get an empty name.
  EXPECT_TRUE(field_mesh_name(0).empty());
  EXPECT_TRUE(field_mesh_name(11).empty());
  EXPECT_NE(read("field_1"), read("field_2"));
}

TEST(SceneMeshes, ClockHandsTurnAboutTheirOrigin) {
  Model m = read("clock_hands");
  ASSERT_EQ(m.parts.size(), 3u);
  const char* ends[] = {"hour", "minute", "second"};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& p = m.parts[i];
    EXPECT_TRUE(p.name.ends_with(ends[i])) << p.name;
    // The axle runs along y through the part's origin; hands point up.
    EXPECT_EQ(p.matrix[12], 0.0f);
    EXPECT_EQ(p.matrix[14], 0.0f);
    float reach = 0;
    for (const auto& v : p.vertices) reach = std::max(reach, v.pos[2]);
    EXPECT_GT(reach, 0.08f);
    EXPECT_LT(reach, 0.2f) << "inside the dial";
  }
}
