/*
 * Checks that territory_cells splits a road into 160 cells grouped four to a sector across 40
 * sectors, with one sample point per cell along the road. check_territory verifies that each
 * interior polygon side is stored exactly once as an edge, owned by the lower-numbered cell of the
 * pair. The same checks run on the built-in road and on campaign roads at levels 1, 5 and 10.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <set>

#include "scene/territory_render.hpp"
#include "sim/geometry/campaign_fields.hpp"

using namespace pel::scene;

namespace {

// Endpoints match when both coordinates are within 1e-3, which tolerates float rounding where
// cells are clipped.
bool near(std::array<float, 2> a, std::array<float, 2> b) { return std::abs(a[0] - b[0]) < 1e-3f && std::abs(a[1] - b[1]) < 1e-3f; }

void check_territory(const Territory& t) {
  ASSERT_EQ(t.cells.size(), 160u);
  ASSERT_EQ(t.samples.size(), 160u);
  std::map<std::uint64_t, int> per_sector;
  for (std::size_t i = 0; i < t.cells.size(); ++i) {
    // Cells are numbered sector by sector; for example, cells 8 to 11 belong to sector 2.
    EXPECT_EQ(t.cells[i].sector, i / 4);
    ++per_sector[t.cells[i].sector];
    EXPECT_GE(t.cells[i].polygon.size(), 3u) << "cell " << i;
  }
  ASSERT_EQ(per_sector.size(), 40u);
  for (const auto& [sector, n] : per_sector) EXPECT_EQ(n, 4) << sector;

  // Every polygon side inside the rectangle is a shared edge, stored once by
  // the lower-numbered cell of the pair.
  std::set<std::pair<std::uint64_t, std::uint64_t>> pairs;
  std::size_t stored = 0;
  for (std::size_t i = 0; i < t.cells.size(); ++i)
    for (const auto& e : t.cells[i].edges) {
      ++stored;
      EXPECT_GT(e.neighbour, i);
      EXPECT_LT(e.neighbour, 160u);
      std::array<float, 2> m{(e.a[0] + e.b[0]) / 2, (e.a[1] + e.b[1]) / 2};
      // Sides whose midpoint lies beyond these bounds are treated as border sides and are never
      // stored as edges.
      EXPECT_LE(std::abs(m[0]), 7.2099996f);
      EXPECT_LE(std::abs(m[1]), 17.956f);
      EXPECT_TRUE(pairs.insert({i, e.neighbour}).second) << "pair listed twice: " << i << " " << e.neighbour;
    }
  std::size_t interior_sides = 0;
  for (std::size_t i = 0; i < t.cells.size(); ++i) {
    const auto& poly = t.cells[i].polygon;
    for (std::size_t k = 0; k < poly.size(); ++k) {
      // The modulo joins the last vertex back to the first, closing the polygon.
      auto a = poly[k], b = poly[(k + 1) % poly.size()];
      std::array<float, 2> m{(a[0] + b[0]) / 2, (a[1] + b[1]) / 2};
      if (std::abs(m[0]) > 7.2099996f || std::abs(m[1]) > 17.956f) continue;
      if (std::hypot(a[0] - b[0], a[1] - b[1]) < 1e-4f) continue;  // a sliver from clipping
      ++interior_sides;
      // Found in exactly one stored edge, with its ends.
      int found = 0;
      for (const auto& c : t.cells)
        for (const auto& e : c.edges)
          if ((near(e.a, a) && near(e.b, b)) || (near(e.a, b) && near(e.b, a))) ++found;
      EXPECT_EQ(found, 1) << "cell " << i << " side " << k;
    }
  }
  // Each interior side is seen once from each of its two cells but stored only once, hence twice
  // the stored count.
  EXPECT_EQ(interior_sides, 2 * stored);
  // The road runs through the cells in order, so each of the 159 consecutive pairs shares at least
  // one edge.
  EXPECT_GE(stored, 159u) << "consecutive cells at least touch";
}

}  // namespace

TEST(Territory, BuiltInRoadGives160CellsIn40SectorsWithEachEdgeOnce) {
  check_territory(territory_cells(pel::sim::Path::create(pel::sim::builtin_road())));
}

TEST(Territory, CampaignRoadsToo) {
  for (std::uint8_t level : std::array<std::uint8_t, 3>{1, 5, 10}) {
    SCOPED_TRACE(static_cast<int>(level));
    check_territory(territory_cells(pel::sim::Path::create(pel::sim::field_of_level(level).road)));
  }
}

TEST(Territory, SamplesSitAlongTheRoad) {
  auto road = pel::sim::Path::create(pel::sim::builtin_road());
  auto t = territory_cells(road);
  // The first sample sits at the middle of the first cell, half of one 160th of the road's length.
  auto first = road.sample(0.5 * road.total / 160).first;
  EXPECT_FLOAT_EQ(t.samples[0][0], static_cast<float>(first[0]));
  EXPECT_FLOAT_EQ(t.samples[0][1], static_cast<float>(first[1]));
  EXPECT_LT(t.samples[0][1], 0.0f);
  EXPECT_GT(t.samples[159][1], 0.0f);
}
