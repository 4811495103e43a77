/*
 * Tests the rules fingerprint. feed_rules streams labelled byte parts from a RulesInputs, and
 * rules_fingerprint hashes that stream; the built-in inputs must hash to
 * builtin_rules_fingerprint. The tests capture the parts in order and check their sizes and chosen
 * values against the asset files and RulesNumbers. They then change one input at a time to see
 * which changes move the hash. RulesNumbers is checked twice: once against the constants it names
 * and once against written-out agreed values.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/assets.hpp"
#include "base/exact_math.hpp"
#include "data/models.hpp"
#include "sim/rules_fingerprint.hpp"
#include "sim/territory.hpp"
#include "sim/tick/cat.hpp"
#include "sim/tick/garrison.hpp"
#include "sim/tick/unit_movement.hpp"

namespace pel::sim {
namespace {

// One labelled chunk as feed_rules passed it. The bytes are copied so they outlive the span handed
// to the callback.
struct Part {
  std::string label;
  std::vector<unsigned char> bytes;
};

std::vector<Part> parts_of(const RulesInputs& in) {
  // Parts are appended in callback order, so an index into this vector is the position in the
  // hashed stream.
  std::vector<Part> out;
  feed_rules(in, [&](std::string_view label, std::span<const unsigned char> b) {
    out.push_back({std::string(label), {b.begin(), b.end()}});
  });
  return out;
}

// i counts 8-byte slots from the start of b, not bytes. memcpy avoids an unaligned load, and
// bit_cast carries the bits over unchanged, so exact equality tests the stored double and not a
// rounded one.
double f64_at(const std::vector<unsigned char>& b, std::size_t i) {
  std::uint64_t w = 0;
  std::memcpy(&w, b.data() + 8 * i, 8);  // little-endian machine
  return std::bit_cast<double>(w);
}

// Copied into a vector so a part's bytes can be compared with the asset by value.
std::vector<unsigned char> asset(std::string_view path) {
  auto b = base::asset_bytes(path);
  return {b.begin(), b.end()};
}

TEST(RulesFingerprint, InputsInOrder) {
  const RulesInputs in = RulesInputs::builtin();
  const std::vector<Part> parts = parts_of(in);
  std::vector<std::string> labels;
  for (const Part& p : parts) labels.push_back(p.label);
  EXPECT_EQ(labels, (std::vector<std::string>{
                        "road", "specialization catalog", "branch limits", "branch mounts", "branch_cannon_pencil",
                        "guard_rangers", "helicopter_0", "plane_0", "cat outline", "child contact poses",
                        "child figure", "room layout", "separator", "unit mounts", "cat bone anchor",
                        "cat constants", "cat bed", "first constants", "second constants", "unit specs",
                        "territory counts", "third constants", "tower specs", "maths"}));
  ASSERT_EQ(parts.size(), 24u);

  // The road part opens with an 8-byte header whose first two bytes hold the point count 385 in
  // little-endian order. The points follow as pairs of doubles: 8 + 385 * 16 = 6168 bytes. Slot 1
  // is therefore the first point's x.
  const auto& road = parts[0].bytes;
  ASSERT_EQ(road.size(), 6168u);
  EXPECT_EQ(road[0], 385 & 0xFF);
  EXPECT_EQ(road[1], 385 >> 8);
  EXPECT_EQ(f64_at(road, 1), in.road[0][0]);
  EXPECT_EQ(f64_at(road, 2), in.road[0][1]);

  EXPECT_EQ(parts[1].bytes, asset("data/branch_catalog.json"));
  // Three 8-byte values. Byte 8 holding 60 shows the second limit is written as a little-endian
  // integer, not as a double.
  EXPECT_EQ(parts[2].bytes.size(), 24u);
  EXPECT_EQ(parts[2].bytes[8], 60);
  EXPECT_EQ(parts[3].bytes, asset("data/branch_mounts.json"));
  EXPECT_EQ(parts[4].bytes, asset("models/branch_cannon_pencil.pmsh"));
  EXPECT_EQ(parts[5].bytes, asset("models/guard_rangers.pmsh"));
  EXPECT_EQ(parts[6].bytes, asset("models/helicopter_0.pmsh"));
  EXPECT_EQ(parts[7].bytes, asset("models/plane_0.pmsh"));
  EXPECT_EQ(parts[8].bytes, asset("data/cat_outline.json"));
  EXPECT_EQ(parts[9].bytes, asset("data/child_contact_poses.json"));
  EXPECT_EQ(parts[10].bytes, asset("data/child_figure.json"));
  EXPECT_EQ(parts[11].bytes, asset("data/room_layout.json"));
  // The separator part is one zero byte.
  EXPECT_EQ(parts[12].bytes, std::vector<unsigned char>{0});
  EXPECT_EQ(parts[13].bytes, asset("data/weapon_mounts.json"));
  EXPECT_EQ(parts[14].bytes.size(), 177u);
  EXPECT_EQ(parts[14].bytes, asset("data/cat_bone_anchor.json"));

  // Offset 36 is the fifth f64, which NumbersAreTheMatchConstants ties to the helicopter model
  // scale cast from float.
  const auto& cat = parts[15].bytes;
  ASSERT_EQ(cat.size(), 156u);
  // After the u32 1350 and four f64: 1.26 in single precision, widened.
  std::uint64_t w = 0;
  std::memcpy(&w, cat.data() + 4 + 32, 8);
  EXPECT_EQ(w, 0x3FF428F5C0000000ULL);

  EXPECT_EQ(f64_at(parts[16].bytes, 0), -22.8125);
  // The stored second value is not -6.40625; the cat bed change below sets exactly that value and
  // must move the hash.
  EXPECT_EQ(f64_at(parts[16].bytes, 1), -6.406249523162842);
  // 120 bytes is the 15 doubles of the first list, and slot 4 is its -0.42. The second list's 11
  // doubles make 88 bytes.
  EXPECT_EQ(parts[17].bytes.size(), 120u);
  EXPECT_EQ(f64_at(parts[17].bytes, 4), -0.42);
  EXPECT_EQ(parts[18].bytes.size(), 88u);

  // Unit records Car, Squad, Tank, ...: price, hp, speed, damage, range, squad.
  const auto& units = parts[19].bytes;
  // 384 bytes are 48 doubles: 8 records of 6 fields. Slot 6 starts the second record with its
  // price, slot 11 is that record's squad size, slot 12 is the third record's price and slot 47 is
  // the last record's squad size.
  ASSERT_EQ(units.size(), 384u);
  EXPECT_EQ(f64_at(units, 0), 85);
  EXPECT_EQ(f64_at(units, 6), 50);
  EXPECT_EQ(f64_at(units, 11), 5);
  EXPECT_EQ(f64_at(units, 12), 110);
  EXPECT_EQ(f64_at(units, 47), 1);

  // 32 bytes hold the four territory values. The third list's 21 doubles take 168 bytes, and slot
  // 20 is its last value, 7.0.
  EXPECT_EQ(parts[20].bytes.size(), 32u);
  EXPECT_EQ(parts[21].bytes.size(), 168u);
  EXPECT_EQ(f64_at(parts[21].bytes, 20), 7.0);

  const auto& towers = parts[22].bytes;
  // 864 bytes are 6 tower records of 18 doubles each, so slot 5 * 18 opens the sixth record, the
  // same index the bank price change below writes to.
  ASSERT_EQ(towers.size(), 864u);
  EXPECT_EQ(f64_at(towers, 0), 60);        // Cannon build price
  EXPECT_EQ(f64_at(towers, 3), 9);         // Cannon damage, level 1
  EXPECT_EQ(f64_at(towers, 5 * 18), 130);  // the Bank

  EXPECT_EQ(parts[23].label, "maths");
  EXPECT_EQ(parts[23].bytes.size(), 8 * in.maths.size());
  EXPECT_EQ(f64_at(parts[23].bytes, 0), base::exact::sin(1.0));
}

// The hash must be repeatable for the same inputs. Some fields change it and others do not:
// lateral, gate damage and the kind byte are left out. Record order, a 1e-9 move of one road point
// and a one-ulp step in a maths value all count, because the exact bits are hashed.
TEST(RulesFingerprint, TakesTheBalanceNumbersThatShapePlay) {
  const RulesInputs base = RulesInputs::builtin();
  const std::uint64_t fp = rules_fingerprint(base);
  EXPECT_EQ(fp, builtin_rules_fingerprint());
  EXPECT_EQ(fp, rules_fingerprint(RulesInputs::builtin()));

  struct Change {
    const char* what;
    void (*apply)(RulesInputs&);
    bool counts;
  };
  const Change changes[] = {
      {"unit lateral", [](RulesInputs& in) { in.unit_specs[2].lateral = 0.3; }, false},
      {"unit gate damage", [](RulesInputs& in) { in.unit_specs[1].gate_damage = 4; }, false},
      {"unit kind byte", [](RulesInputs& in) { in.unit_specs[0].kind = 7; }, false},
      {"squad size", [](RulesInputs& in) { in.unit_specs[2].squad = 6; }, true},
      {"unit price", [](RulesInputs& in) { in.unit_specs[7].price += 1; }, true},
      {"unit order", [](RulesInputs& in) { std::swap(in.unit_specs[0], in.unit_specs[1]); }, true},
      {"bank price", [](RulesInputs& in) { in.tower_specs[5].price[2] = 151; }, true},
      {"tower slow", [](RulesInputs& in) { in.tower_specs[2].slow[0] = 0.36; }, true},
      {"road point", [](RulesInputs& in) { in.road[200][0] += 1e-9; }, true},
      {"cat bed", [](RulesInputs& in) { in.cat_bed[1] = -6.40625; }, true},
      {"one bit of the maths",
       [](RulesInputs& in) { in.maths[3] = std::nextafter(in.maths[3], 2.0); }, true},
  };
  for (const Change& c : changes) {
    RulesInputs in = base;
    c.apply(in);
    EXPECT_EQ(rules_fingerprint(in) != fp, c.counts) << c.what;
  }

  // Any byte of a document, a line end or a member no reader uses included.
  std::string room(base.room_layout);
  // The documents are hashed as raw bytes, so dropping one carriage return changes the fingerprint
  // even where a parser would read the same data.
  room.erase(room.find('\r'), 1);
  RulesInputs in = base;
  in.room_layout = room;
  EXPECT_NE(rules_fingerprint(in), fp);
  std::string anchor(base.cat_bone_anchor);
  anchor.back() = ' ';
  in = base;
  in.cat_bone_anchor = anchor;
  EXPECT_NE(rules_fingerprint(in), fp);
}

// Every number of RulesNumbers enters the hash: a field left out of the
// stream would let two builds that differ there meet.
TEST(RulesFingerprint, EveryBalanceNumberCounts) {
  const RulesInputs base = RulesInputs::builtin();
  const std::uint64_t fp = rules_fingerprint(base);
  // Each probe starts from a fresh copy of base, so only one number differs from the reference at
  // a time.
  auto differs = [&](auto change) {
    RulesInputs in = base;
    change(in.numbers);
    return rules_fingerprint(in) != fp;
  };
  // member is a pointer to an array member of RulesNumbers. The same pointer indexes the base, for
  // the length, and the copy, for the change.
  auto each = [&](const char* list, auto member) {
    for (std::size_t i = 0; i < (base.numbers.*member).size(); ++i)
      EXPECT_TRUE(differs([&](RulesNumbers& n) { (n.*member)[i] += 1; })) << list << " " << i;
  };
  each("branch limits", &RulesNumbers::branch_limits);
  each("cat values", &RulesNumbers::cat_values);
  each("cat ticks", &RulesNumbers::cat_ticks);
  each("first", &RulesNumbers::first);
  each("second", &RulesNumbers::second);
  each("territory", &RulesNumbers::territory);
  each("third", &RulesNumbers::third);
  // cat_ink_ticks is a single value, not an array, so it is bumped on its own.
  EXPECT_TRUE(differs([](RulesNumbers& n) { n.cat_ink_ticks += 1; }));
}

// N comes from both array types, so a list of the wrong length fails to compile instead of failing
// at run time.
template <class T, std::size_t N>
void expect_list(const char* list, const std::array<T, N>& taken, const std::array<T, N>& rules) {
  for (std::size_t i = 0; i < N; ++i) EXPECT_EQ(taken[i], rules[i]) << list << " " << i;
}

// The fingerprint takes each number from the constant the match plays by. A
// number copied by value keeps its old value when the rule changes, and two
// builds that differ there pass the hello and diverge later. The numbers
// written out here hold no rule of this build (rules_fingerprint.cpp says
// why); they are fixed as the stream was laid out.
TEST(RulesFingerprint, NumbersAreTheMatchConstants) {
  const RulesNumbers n = RulesNumbers::builtin();
  expect_list("branch limits", n.branch_limits, {3, 60, 30});
  EXPECT_EQ(n.cat_ink_ticks, CAT_INK_FULL_TICKS);
  expect_list("cat values", n.cat_values,
              {GROUND_SEPARATION_MARGIN, FLYING_SEPARATION_MARGIN, GROUND_AVOID_LIMIT, FLYING_AVOID_LIMIT,
               static_cast<double>(data::unit_model_scale(UnitKind::Helicopter)),
               data::tower_model_scale(TowerKind::Barracks), data::tower_model_scale(TowerKind::Bank), ROCKET_DAMAGE,
               ROCKET_COOLDOWN, ROCKET_RADIUS, SLING_TOWER_REACH, SLING_TOWER_AIM_HEIGHT});
  expect_list("cat ticks", n.cat_ticks,
              {CAT_SLEEP_TICKS, CAT_SLEEP_SPREAD_TICKS, CAT_WAKE_TICKS, 42, 12, 90, 33, 12, 3, 6, 540, 60, 90, 1350});
  expect_list("first", n.first,
              {1.728, 0.792, 23.4, 2.25, -0.42, 6.0, 1.5, 8.0, CAT_JUMP_HEIGHT, 1.15, PASSIVE_INCOME_START,
               PASSIVE_INCOME_GROWTH, PASSIVE_INCOME_MAX, BOUNTY_SHARE, LEAK_REFUND_SHARE});
  expect_list("second", n.second,
              {ASSAULT_SECONDS, ASSAULT_COOLDOWN, ASSAULT_SPEED, ASSAULT_FIRE_FACTOR, ARMY_INCOME_SHARE,
               ARMY_INCOME_CAP, LATE_START_SECONDS, LATE_STEP_SECONDS, LATE_GROWTH_SQUARE, BREACH_DOUBLE_SECONDS,
               BREACH_TRIPLE_SECONDS});
  expect_list("territory", n.territory, {SECTOR_COUNT, HOME_SECTORS, 3, 3});
  expect_list("third", n.third,
              {CAPTURE_NEUTRAL_SECONDS, CAPTURE_ENEMY_SECONDS, CLAIM_DRAIN_PER_SECOND, TOWER_POWER_SECONDS,
               TOWER_BUILD_SECONDS, BANK_BONUS_CAP, ENGAGE_RADIUS, GUARD_SPACING, GUARD_POST_SPACING, GUARD_SPEED,
               GUARD_PASSING_SLACK, TOWER_REFUND_SHARE, BANK_LEVEL_BONUS[0], BANK_LEVEL_BONUS[1],
               BANK_LEVEL_BONUS[2], GUARD_LEVEL_FACTOR[0], GUARD_LEVEL_FACTOR[1], GUARD_LEVEL_FACTOR[2],
               GUARD_RESPAWN_SECONDS[0], GUARD_RESPAWN_SECONDS[1], GUARD_RESPAWN_SECONDS[2]});
}

// The numbers as the two programs of a match agreed them, written out: the
// test above holds each list to the constants it names, this one holds the
// constants to their values, so a constant changed by mistake fails here by
// name before the hello turns every older build away.
TEST(RulesFingerprint, NumbersHoldTheAgreedValues) {
  const RulesNumbers n = RulesNumbers::builtin();
  // 1.26 in single precision, widened.
  const double scale_1_26 = std::bit_cast<double>(0x3FF428F5C0000000ULL);
  struct List {
    const char* name;
    std::vector<double> taken;
    std::vector<double> agreed;
  };
  // Widens any std::array, integer or floating, to doubles, so every list goes through the one
  // loop below.
  auto wide = [](const auto& list) { return std::vector<double>(list.begin(), list.end()); };
  const List lists[] = {
      {"branch limits", wide(n.branch_limits), {3, 60, 30}},
      {"cat ink ticks", {static_cast<double>(n.cat_ink_ticks)}, {1350}},
      {"cat values",
       wide(n.cat_values),
       {0.075, 0.3, 0.65, 5.0, scale_1_26, 0.85, 0.95, 100.0, 3.6, 1.45, 0.72, 0.85}},
      {"cat ticks", wide(n.cat_ticks), {840, 480, 72, 42, 12, 90, 33, 12, 3, 6, 540, 60, 90, 1350}},
      {"first",
       wide(n.first),
       {1.728, 0.792, 23.4, 2.25, -0.42, 6.0, 1.5, 8.0, 4.4, 1.15, 4.0, 0.008, 8.0, 0.55, 0.3}},
      {"second", wide(n.second), {6.0, 24.0, 1.45, 1.35, 0.0015, 3.0, 300.0, 90.0, 0.05, 480.0, 660.0}},
      {"territory", wide(n.territory), {40, 8, 3, 3}},
      {"third",
       wide(n.third),
       {3.0, 4.5, 0.7, 35.0, 2.5, 0.9, 1.65, 0.78, 1.12, 1.6, 0.12, 0.6, 0.18, 0.3, 0.45, 1.0, 1.4, 1.85, 9.0, 8.0,
        7.0}},
  };
  for (const List& l : lists) {
    // Checked first so the loop never indexes past the shorter list.
    ASSERT_EQ(l.taken.size(), l.agreed.size()) << l.name;
    for (std::size_t i = 0; i < l.taken.size(); ++i) EXPECT_EQ(l.taken[i], l.agreed[i]) << l.name << " " << i;
  }
}

// The built-in road narrowed to float: 385 points, the first at (0, -16.64 as float). The same
// address on a second call shows the list is built once and then shared.
TEST(RoadPointsF32, NarrowedBuiltInRoad) {
  const auto& pts = road_points_f32();
  ASSERT_EQ(pts.size(), 385u);
  EXPECT_EQ(pts[0][0], 0.0f);
  EXPECT_EQ(pts[0][1], static_cast<float>(-16.64));
  EXPECT_EQ(&pts, &road_points_f32());
}

}  // namespace
}  // namespace pel::sim
