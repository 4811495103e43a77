/*
 * Checks MeshBuilder's primitives by exact vertex and index layout. Each add_* call appends to the
 * public vertices and indices vectors, and numbers its new indices after the vertices already
 * present. The expected lists pin winding, face order, seams and the count each primitive adds.
 * The last test turns a built barrel into a MeshPart through ProceduralPart.
 */
#include <gtest/gtest.h>

#include <vector>

#include "data/mesh_builder.hpp"

using namespace pel::data;

namespace {
using Indices = std::vector<std::uint32_t>;
const Vec3f WHITE{1, 1, 1};
}  // namespace

TEST(MeshBuilder, QuadAndBox) {
  MeshBuilder m;
  // Each quad adds four vertices and the triangles (0, 1, 2) and (0, 2, 3), so the second quad's
  // indices start at 4.
  m.add_quad({0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, WHITE);
  m.add_quad({0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 1, 0}, WHITE);  // collinear a, b, c
  EXPECT_EQ(m.indices, (Indices{0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}));
  EXPECT_EQ(m.vertices[0].normal, (Vec3f{0, 0, 1}));
  // A degenerate first triangle still gives +Z, so the normal does not come from the cross product
  // of a, b and c alone.
  EXPECT_EQ(m.vertices[4].normal, (Vec3f{0, 0, 1}));
  // add_quad takes no roughness, and its vertices get 0.55.
  EXPECT_EQ(m.vertices[4].roughness, 0.55f);

  MeshBuilder b;
  b.vertices.resize(3);  // primitives index after what is already there
  b.add_box({0, 0, 0}, {2, 2, 2}, {0.5f, 0.25f, 1});
  // Three existing vertices plus four per face over six faces make 27, and six faces of two
  // triangles make 36 indices.
  ASSERT_EQ(b.vertices.size(), 27u);
  ASSERT_EQ(b.indices.size(), 36u);
  EXPECT_EQ(b.indices[0], 3u);
  const Vec3f normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}};
  for (int f = 0; f < 6; ++f) {
    for (int c = 0; c < 4; ++c) {
      const auto& v = b.vertices[3 + 4 * f + c];
      EXPECT_EQ(v.normal, normals[f]) << f;
      // With centre 0 and size 2, every corner sits at ±1, so size is the full edge length.
      for (float x : v.pos) EXPECT_EQ(std::abs(x), 1.0f);
      EXPECT_EQ(v.color, (Vec3f{0.5f, 0.25f, 1}));
    }
  }
  // Faces follow the order of `normals`: vertex 3 opens the +Z face and vertex 7 opens the -Z
  // face.
  EXPECT_EQ(b.vertices[3].pos, (Vec3f{-1, -1, 1}));
  EXPECT_EQ(b.vertices[3 + 4].pos, (Vec3f{1, -1, -1}));
}

TEST(MeshBuilder, DiscAndRibbon) {
  MeshBuilder d;
  // Four segments give a centre plus four rim vertices, with four triangles fanned from the
  // centre. The first rim vertex lies at angle 0, radius 1 from (1, 2), at height 0.5.
  d.add_disc({1, 2}, 1, 0.5f, 4, WHITE);
  EXPECT_EQ(d.vertices.size(), 5u);
  EXPECT_EQ(d.indices, (Indices{0, 2, 1, 0, 3, 2, 0, 4, 3, 0, 1, 4}));
  EXPECT_EQ(d.vertices[1].pos, (Vec3f{2, 2, 0.5f}));
  // Zero segments still add the centre vertex but no triangles.
  d.add_disc({0, 0}, 1, 0, 0, WHITE);
  EXPECT_EQ(d.vertices.size(), 6u);
  EXPECT_EQ(d.indices.size(), 12u);

  MeshBuilder r;
  std::vector<std::array<double, 2>> one{{1, 1}};
  // A single point has no segment, so nothing is added.
  r.add_ribbon(one, 1, 0, WHITE);
  EXPECT_TRUE(r.vertices.empty());
  std::vector<std::array<double, 2>> same{{1, 1}, {1, 1}};
  // Two equal points still yield one quad. Width 0.5 offsets each side by 0.25 along x, and the
  // last argument becomes z.
  r.add_ribbon(same, 0.5, 0.25f, WHITE);
  ASSERT_EQ(r.vertices.size(), 4u);
  EXPECT_EQ(r.vertices[0].pos, (Vec3f{1.25f, 1, 0.25f}));
  EXPECT_EQ(r.vertices[3].pos, (Vec3f{0.75f, 1, 0.25f}));
  EXPECT_EQ(r.vertices[0].normal, (Vec3f{0, 0, 1}));
  std::vector<std::array<double, 2>> path{{0, 0}, {0, 2}, {2, 2}};
  MeshBuilder p;
  // Three points make two segments of four vertices each, so the second quad's indices start at 4.
  p.add_ribbon(path, 1, 0, WHITE);
  ASSERT_EQ(p.vertices.size(), 8u);
  EXPECT_EQ(p.vertices[0].pos, (Vec3f{0.5f, 0, 0}));  // p - f, f = (-0.5, 0) going +y
  EXPECT_EQ(p.vertices[0].normal, (Vec3f{0, 0, 1}));   // faces +Z
  EXPECT_EQ(p.indices[6], 4u);
}

TEST(MeshBuilder, SphereCylinderBarrel) {
  MeshBuilder s;
  // Two rings by four segments give a 3 x 5 grid of 15 vertices and eight quads, or 48 indices.
  // Row 0 is the top pole at z 1 + 0.5.
  s.add_sphere({0, 0, 1}, 0.5f, 2, 4, WHITE);
  ASSERT_EQ(s.vertices.size(), 15u);
  EXPECT_EQ(s.indices.size(), 48u);
  for (int i = 0; i < 5; ++i) {
    EXPECT_NEAR(s.vertices[i].pos[0], 0, 1e-6);
    EXPECT_NEAR(s.vertices[i].pos[2], 1.5f, 1e-6);
  }
  // Rows are five vertices apart, so the first quad joins vertices 0 and 1 with 6 and 5.
  EXPECT_EQ((Indices(s.indices.begin(), s.indices.begin() + 6)), (Indices{0, 1, 6, 0, 6, 5}));
  EXPECT_NEAR(s.vertices[9].pos[0], s.vertices[5].pos[0], 1e-6);  // seam repeats the first

  MeshBuilder c;
  // Three segments give a bottom and a top vertex each (6), plus a top cap of centre and three rim
  // vertices (10). That is 3 side quads (18 indices) and 3 cap triangles (9).
  c.add_cylinder({0, 0, 0}, 1, 2, 3, WHITE);
  ASSERT_EQ(c.vertices.size(), 10u);
  ASSERT_EQ(c.indices.size(), 27u);
  // The last side quad joins column 2 back to column 0, so the cylinder repeats no seam vertex.
  EXPECT_EQ((Indices(c.indices.begin(), c.indices.begin() + 18)),
            (Indices{0, 2, 3, 0, 3, 1, 2, 4, 5, 2, 5, 3, 4, 0, 1, 4, 1, 5}));
  EXPECT_EQ((Indices(c.indices.begin() + 18, c.indices.end())), (Indices{6, 7, 8, 6, 8, 9, 6, 9, 7}));
  EXPECT_EQ(c.vertices[1].pos, (Vec3f{1, 0, 2}));
  EXPECT_EQ(c.vertices[6].pos, (Vec3f{0, 0, 2}));
  for (const auto& v : c.vertices) EXPECT_GE(v.pos[2], 0.0f);  // open bottom: nothing below the base

  // The barrel runs from y 0 down to y -0.36.
  MeshBuilder b = barrel_mesh(0.05f, 0.36f, 8, WHITE);
  float lo = 1, hi = -1;
  for (const auto& v : b.vertices) {
    lo = std::min(lo, v.pos[1]);
    hi = std::max(hi, v.pos[1]);
  }
  EXPECT_NEAR(lo, -0.36f, 1e-6);
  EXPECT_NEAR(hi, 0.0f, 1e-6);
  EXPECT_NEAR(b.vertices.back().normal[1], -1.0f, 1e-6);  // the cap faces -Y

  ProceduralPart part{"body", IDENTITY, std::move(b)};
  // into_part keeps the name and yields a white colour and no primary track.
  MeshPart mp = std::move(part).into_part();
  EXPECT_EQ(mp.name, "body");
  EXPECT_EQ(mp.color, (std::array<float, 4>{1, 1, 1, 1}));
  EXPECT_EQ(mp.vertices.size(), 25u);
  EXPECT_FALSE(mp.primary.present());
}
