#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

#include "base/fatal.hpp"
#include "sim/arena.hpp"
#include "sim/geometry/cat_contact.hpp"
#include "sim/tick/cat.hpp"
#include "sim/unit.hpp"
#include "sim_fixtures.hpp"

namespace pel::sim {
namespace {

using fixtures::dist;

TEST(BuiltinRoad, KeepsItsStatedShape) {
  auto pts = builtin_road();
  ASSERT_EQ(pts.size(), 385u);
  const Vec2 anchors[5] = {{0, -16.640000247955324},
                           {-4.800000190734863, -12.480000495910645},
                           {2.0, -9.1},
                           {3.5999999046325684, -3.9000000000000004},
                           {0, 0}};
  for (int a = 0; a < 5; ++a) {
    EXPECT_EQ(pts[48 * a], anchors[a]) << a;
    EXPECT_EQ(pts[384 - 48 * a], (Vec2{-anchors[a][0] + 0.0, -anchors[a][1] + 0.0})) << a;
  }
  double max_x = 0, total = 0;
  for (std::size_t i = 0; i < pts.size(); ++i) {
    EXPECT_EQ(pts[384 - i][0], -pts[i][0]) << i;
    EXPECT_EQ(pts[384 - i][1], -pts[i][1]) << i;
    max_x = std::fmax(max_x, std::fabs(pts[i][0]));
    if (i > 0) {
      double gap = dist(pts[i], pts[i - 1]);
      EXPECT_GE(gap, 0.109) << i;
      EXPECT_LE(gap, 0.255) << i;
      total += gap;
    }
  }
  EXPECT_EQ(max_x, 4.808326244354248);
  EXPECT_NEAR(Path::create(pts).total, 56.13125426085912, 1e-9);
  EXPECT_NEAR(total, 56.13125426085912, 1e-9);
}

#ifdef PEL_ROAD_TOOL
TEST(BuiltinRoad, ToolReproducesTheCommittedTable) {
  std::string cmd = std::string(PEL_ROAD_TOOL) + " --check " PEL_SOURCE_DIR "/src/sim/geometry/builtin_road.inc";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}
#endif

TEST(Path, NeedsTwoPoints) {
  for (std::size_t n : {0u, 1u}) {
    try {
      Path::create(std::vector<Vec2>(n, Vec2{1, 2}));
      FAIL() << n;
    } catch (const base::FatalError& e) {
      EXPECT_EQ(e.message(), "дорога — минимум две точки");
    }
  }
}

// An L: up the y axis for 4, then right for 3.
Path ell() { return Path::create({{0, 0}, {0, 4}, {3, 4}}); }

TEST(Path, CumulativeLengths) {
  Path p = ell();
  EXPECT_EQ(p.cum, (std::vector<double>{0, 4, 7}));
  EXPECT_EQ(p.total, 7);
}

TEST(Path, Project) {
  Path p = ell();
  struct Case {
    Vec2 point;
    double s, lateral;
  };
  const Case cases[] = {
      {{0, 4}, 4, 0},       // on a vertex
      {{0, -2}, 0, 0},      // before the first point: along the road, no offset
      {{-1, 2}, 2, 1},      // left of the road direction
      {{1, 2}, 2, -1},      // right
      {{5, 4}, 7, 0},       // beyond the end
      {{1.5, 5}, 5.5, 1},   // left of the second segment
  };
  for (const Case& c : cases) {
    auto [s, lateral] = p.project(c.point[0], c.point[1]);
    EXPECT_DOUBLE_EQ(s, c.s) << c.point[0] << "," << c.point[1];
    EXPECT_DOUBLE_EQ(lateral, c.lateral) << c.point[0] << "," << c.point[1];
  }
  // A point equally near two segments belongs to the earlier one.
  auto [s, lateral] = p.project(1, 3);
  EXPECT_DOUBLE_EQ(s, 3);
  EXPECT_DOUBLE_EQ(lateral, -1);
}

// The box skip must pick exactly what the full scan picks, ties included:
// points near, on and between the built-in road's vertices, and far off it.
// Sampling from the stored segment constants must match computing them.
TEST(Path, SkipsAndStoredPartsMatchFullComputation) {
  Path road = Path::create(builtin_road());
  Path full = road;
  full.blocks.clear();  // no boxes: every segment is scanned
  full.sample_parts.clear();
  full.sample_starts.clear();
  ASSERT_FALSE(road.blocks.empty());
  std::mt19937_64 rng(7);
  std::uniform_real_distribution<double> spread(-20, 20), jitter(-1e-9, 1e-9);
  std::vector<Vec2> points;
  for (int i = 0; i < 20000; ++i) points.push_back({spread(rng), spread(rng)});
  for (std::size_t i = 0; i + 1 < road.pts.size(); ++i) {
    const Vec2& a = road.pts[i];
    const Vec2& b = road.pts[i + 1];
    points.push_back(a);
    points.push_back({(a[0] + b[0]) / 2, (a[1] + b[1]) / 2});
    points.push_back({a[0] + jitter(rng), a[1] + jitter(rng)});
    points.push_back({a[0] + 0.3, a[1] - 0.3});
  }
  points.push_back({1e7, -1e7});
  points.push_back({std::nan(""), 0});
  points.push_back({std::numeric_limits<double>::infinity(), 1});
  auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  for (const Vec2& p : points) {
    auto [s, lateral] = road.project(p[0], p[1]);
    auto [s_full, lateral_full] = full.project(p[0], p[1]);
    ASSERT_EQ(bits(s), bits(s_full)) << p[0] << "," << p[1];
    ASSERT_EQ(bits(lateral), bits(lateral_full)) << p[0] << "," << p[1];
  }
  std::uniform_real_distribution<double> along(-1, road.total + 1);
  std::vector<double> distances(road.cum.begin(), road.cum.end());
  for (int i = 0; i < 5000; ++i) distances.push_back(along(rng));
  for (double d : distances) {
    auto [pos, tangent] = road.sample(d);
    auto [pos_full, tangent_full] = full.sample(d);
    for (std::size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(bits(pos[c]), bits(pos_full[c])) << d;
      ASSERT_EQ(bits(tangent[c]), bits(tangent_full[c])) << d;
    }
  }
}

// Sampling must find the same segment from its stretch's guess as by
// binary search: at, just below and just above every cumulative length and
// every stretch's edge, and from any guess, on
// roads with repeated points and with very short and very long segments.
TEST(Path, SampleStartsFindTheSearchedSegment) {
  std::vector<Vec2> uneven{{0, 0}, {0, 1e-7}, {0, 30}, {0.001, 30}, {0.001, 30}, {5, 31}};
  for (int i = 0; i < 40; ++i) uneven.push_back({5 + 0.01 * i, 31});
  const std::vector<std::vector<Vec2>> roads{
      builtin_road(),
      {{0, 0}, {0, 4}, {3, 4}},
      {{0, 0}, {0, 0}, {0, 2}, {0, 2}, {0, 2}, {1, 2}, {1, 2}},
      uneven,
  };
  auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  std::mt19937_64 rng(3);
  for (std::size_t r = 0; r < roads.size(); ++r) {
    SCOPED_TRACE(r);
    Path road = Path::create(roads[r]);
    ASSERT_EQ(road.sample_starts.size(), road.pts.size());
    Path searched = road;
    searched.sample_starts.clear();
    // Guesses off in either direction must still land on the same segment.
    Path misguided = road;
    std::uniform_int_distribution<std::uint32_t> anywhere(0, static_cast<std::uint32_t>(road.pts.size()));
    for (std::uint32_t& k : misguided.sample_starts) k = anywhere(rng);
    std::vector<double> distances{-1, 0, -0.0, road.total, road.total + 1, std::nan("")};
    for (double c : road.cum) {
      distances.push_back(c);
      distances.push_back(std::nextafter(c, -1.0));
      distances.push_back(std::nextafter(c, road.total + 1));
    }
    // And at the edges of the stretches.
    for (std::size_t b = 0; b <= road.pts.size(); ++b) {
      double edge = static_cast<double>(b) / road.sample_scale;
      distances.push_back(edge);
      distances.push_back(std::nextafter(edge, -1.0));
      distances.push_back(std::nextafter(edge, road.total + 1));
    }
    std::uniform_real_distribution<double> along(0, road.total);
    for (int i = 0; i < 2000; ++i) distances.push_back(along(rng));
    for (double d : distances) {
      auto [pos, tangent] = road.sample(d);
      auto [pos_searched, tangent_searched] = searched.sample(d);
      auto [pos_misguided, tangent_misguided] = misguided.sample(d);
      for (std::size_t c = 0; c < 2; ++c) {
        ASSERT_EQ(bits(pos[c]), bits(pos_searched[c])) << d;
        ASSERT_EQ(bits(tangent[c]), bits(tangent_searched[c])) << d;
        ASSERT_EQ(bits(pos_misguided[c]), bits(pos_searched[c])) << d;
        ASSERT_EQ(bits(tangent_misguided[c]), bits(tangent_searched[c])) << d;
      }
    }
  }
}

// The table of the road points' own distances answers as `project` does,
// also for a road too far out for the boxes, and follows a rebuilt road.
TEST(Path, PointDistancesFollowTheRoad) {
  auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  std::vector<Vec2> far_out{{2e6, 0}, {2e6, 3}, {2e6 + 1, 3}, {2e6, 3}};
  std::vector<Vec2> folded{{0, 0}, {0, 2}, {0, 2}, {1, 2}, {0, 2}, {0, 1}, {3, 1}};
  for (const std::vector<Vec2>& pts : {builtin_road(), far_out, folded}) {
    Path road = Path::create(pts);
    ASSERT_EQ(road.point_distances.size(), road.pts.size());
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < road.pts.size(); ++i)
        ASSERT_EQ(bits(road.point_distance(i)), bits(road.project(road.pts[i][0], road.pts[i][1]).first))
            << pass << " " << i;
      // Bend the road at its second point and build its tables again.
      road.pts[1][0] += 0.75;
      road = Path::create(road.pts);
    }
  }
}

TEST(Path, Sample) {
  Path p = ell();
  struct Case {
    double s;
    Vec2 pos;
  };
  const Case cases[] = {{-1, {0, 0}}, {0, {0, 0}}, {2, {0, 2}}, {4, {0, 4}}, {5.5, {1.5, 4}}, {9, {3, 4}},
                        {std::nan(""), {0, 0}}};
  for (const Case& c : cases) {
    auto [pos, tangent] = p.sample(c.s);
    EXPECT_EQ(pos, c.pos) << c.s;
    EXPECT_NEAR(std::hypot(tangent[0], tangent[1]), 1.0, 1e-12) << c.s;
  }
  // The tangent blends the directions across the segment's two ends: from
  // (0, 0) to the corner, and from (0, 0) to the point after it.
  auto mid = p.sample(1).second;
  double bx = 0.25 * 0.6, by = 0.25 * 0.8 + 0.75;
  EXPECT_NEAR(mid[0], bx / std::hypot(bx, by), 1e-12);
  EXPECT_NEAR(mid[1], by / std::hypot(bx, by), 1e-12);
  auto corner = p.sample(4).second;
  EXPECT_NEAR(corner[0], 0.6, 1e-12);
  EXPECT_NEAR(corner[1], 0.8, 1e-12);
  // On the built-in road a cumulative length samples its own point.
  Path road = Path::create(builtin_road());
  EXPECT_EQ(road.sample(road.cum[100]).first, road.pts[100]);
}

TEST(Unit, PositionOnRoadAndAtPost) {
  Path p = Path::create({{0, 0}, {0, 10}});
  Unit u;
  u.s = 3;
  u.lateral = 0.5;
  EXPECT_EQ(u.position(p), (Vec2{-0.5, 3}));
  auto [s, lateral] = p.project(-0.5, 3);
  EXPECT_EQ(s, 3);
  EXPECT_EQ(lateral, 0.5);
  u.avoid = {0.25, 0};
  EXPECT_EQ(u.position(p), (Vec2{-0.25, 3}));
  u.guard = GuardDuty{};
  u.guard->pos = {4, 4};
  EXPECT_EQ(u.position(p), (Vec2{4.25, 4}));
}

TEST(CatClearance, MeasuresAgainstTheOutline) {
  constexpr double K = 1.159999966621399 / 0.06400000303983688;  // outline units to table units
  // On capsule 1's core: inside by its radius, the extra and the margin.
  EXPECT_NEAR(cat_clearance(0, 0, 0, 0, 0, 0.3), -(0.05 * K + 0.3 + 0.055), 1e-9);
  // Straight ahead along the cat's axis, 2 units beyond the capsule's end.
  EXPECT_NEAR(cat_clearance(0, 0, 0, 0, 0.06 * K + 0.05 * K + 2, 0), 2 - 0.055, 1e-9);
  // Turned by a right angle the cat's axis lies along -x.
  EXPECT_NEAR(cat_clearance(10, 0, std::acos(0.0), 10 - (0.06 * K + 0.05 * K + 2), 0, 0), 2 - 0.055, 1e-9);
}

TEST(SlotLayout, FollowsItsRules) {
  const SlotLayout& layout = tower_slot_layout();
  Path road = Path::create(builtin_road());
  ASSERT_EQ(layout[0].size(), 16u);
  ASSERT_EQ(layout[1].size(), 16u);
  Vec2 bed = cat_bed_point();
  for (std::size_t i = 0; i < 16; ++i) {
    const Vec2& o = layout[0][i];
    SCOPED_TRACE(i);
    double d = distance_to_road(road, o[0], o[1]);
    EXPECT_GE(d, 1.7);
    EXPECT_LE(d, 2.7);
    EXPECT_LT(std::fabs(o[1]), 14.56);
    EXPECT_LT(std::fabs(o[0]), 6.3);
    EXPECT_GT(cat_clearance(bed[0], bed[1], std::acos(0.0), o[0], o[1], 1.016400032043457), 0.12);
    EXPECT_EQ(layout[1][i], (Vec2{-o[0], -o[1]}));
    for (std::size_t j = 0; j < i; ++j) EXPECT_GT(dist(o, layout[0][j]), 0.88);
  }
}

// The kept slot distances answer as `project` does after every kind of
// change to the slots or the road, the ones that keep sizes included.
TEST(SlotDistances, FollowAChangeOfSlotsOrRoad) {
  struct Case {
    const char* name;
    void (*change)(Path&, SlotLayout&);
  };
  const Case cases[] = {
      {"nothing", [](Path&, SlotLayout&) {}},
      {"a slot moved", [](Path&, SlotLayout& slots) { slots[0][3][0] += 2.5; }},
      {"a slot added", [](Path&, SlotLayout& slots) { slots[1].push_back({0.5, 1.5}); }},
      {"a row cut short", [](Path&, SlotLayout& slots) { slots[1].resize(5); }},
      {"a slot not a number", [](Path&, SlotLayout& slots) { slots[0][0][1] = std::nan(""); }},
      {"a zero's sign", [](Path&, SlotLayout& slots) { slots[0][2] = {0.0, -0.0}; }},
      {"the road reversed",
       [](Path& road, SlotLayout&) { road = Path::create({road.pts.rbegin(), road.pts.rend()}); }},
      {"a road point bent",
       [](Path& road, SlotLayout&) {
         road.pts[200][0] += 3;
         road.build_blocks();
       }},
      {"the road shortened",
       [](Path& road, SlotLayout&) { road = Path::create({road.pts.begin(), road.pts.begin() + 150}); }},
  };
  auto bits = [](double d) { return std::bit_cast<std::uint64_t>(d); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Path road = Path::create(builtin_road());
    SlotLayout slots = tower_slot_layout();
    slots[0][2] = {0.0, 0.0};
    SlotDistances kept;
    kept.of(road, slots);
    c.change(road, slots);
    const SlotDistances::Rows& along = kept.of(road, slots);
    for (std::size_t row = 0; row < 2; ++row) {
      ASSERT_EQ(along[row].size(), slots[row].size());
      for (std::size_t i = 0; i < slots[row].size(); ++i)
        EXPECT_EQ(bits(along[row][i]), bits(road.project(slots[row][i][0], slots[row][i][1]).first)) << row << " " << i;
    }
  }
}

}  // namespace
}  // namespace pel::sim
