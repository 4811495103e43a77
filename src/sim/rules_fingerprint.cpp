/*
 * Gathers the rules inputs of this build and folds them, in one fixed order, into a 64-bit
 * fingerprint. RulesInputs::builtin collects the embedded documents, the four model blobs, the
 * unit and tower specs, the balance numbers and a probe of the exact maths. feed_rules turns each
 * input into bytes and hands them, with a label, to a sink. rules_fingerprint is one such sink,
 * mixing every byte into a running state, so both the order of the sink calls and the width each
 * number is written at are part of the value. The built-in fingerprint and a single-precision copy
 * of the road are cached on first use.
 */
#include "sim/rules_fingerprint.hpp"

#include <bit>
#include <string>

#include "base/assets.hpp"
#include "base/exact_math.hpp"
#include "base/fatal.hpp"
#include "base/little_endian.hpp"
#include "base/once_cell.hpp"
#include "data/models.hpp"
#include "sim/arena.hpp"
#include "sim/territory.hpp"
#include "sim/tick/cat.hpp"
#include "sim/tick/garrison.hpp"
#include "sim/tick/unit_movement.hpp"

namespace pel::sim {
namespace {

// The bytes of numbers, gathered for one input.
struct Bytes : base::ByteWriter {
  // Writes each value through the writer's f64 in list order, so a road point enters as x then y.
  void f64s(std::initializer_list<double> vs) {
    for (double v : vs) f64(v);
  }
};

// Views the string's own characters as bytes, with no length or terminator added, so a document
// enters the hash exactly as stored.
std::span<const unsigned char> text_bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// This order matches RulesInputs::models and the feed order, and each name is also the sink label
// of its blob.
constexpr std::array<std::string_view, 4> FINGERPRINT_MODELS{"branch_cannon_pencil", "guard_rangers", "helicopter_0",
                                                             "plane_0"};

// The embedded bytes of a model as stored, not parsed: the geometry that
// shots start from must be the same on both sides.
std::span<const unsigned char> model_bytes(std::string_view name) {
  // Searches the model table by name and takes the first match. A name that is not found stops the
  // program through base::fatal, so no fingerprint can be made without all four models.
  for (const data::ModelEntry& e : data::model_table())
    if (e.name == name) return base::asset_bytes(e.asset);
  base::fatal("нет встроенной модели " + std::string(name));
}

// Samples the exact maths at fixed arguments, for both the double and the float overloads. The
// float results are widened to double, so all ten values are hashed as doubles. One argument uses
// TICK_SECONDS, so a changed tick length also changes the probe.
std::vector<double> maths_probe() {
  namespace ex = base::exact;
  return {ex::sin(1.0),
          ex::cos(2.5),
          ex::atan2(0.3, -0.7),
          ex::acos(0.9999),
          ex::exp(-1.1 * TICK_SECONDS),
          static_cast<double>(ex::sin(0.35f)),
          static_cast<double>(ex::atan2(3.0f, -4.0f)),
          static_cast<double>(ex::acos(0.6f)),
          static_cast<double>(ex::pow(1.1f, 2.0f)),
          static_cast<double>(ex::pow(0.5f, 0.45f))};
}

}  // namespace

RulesInputs RulesInputs::builtin() {
  RulesInputs in;
  in.road = builtin_road();
  in.specialization_catalog = base::asset_text("data/branch_catalog.json");
  in.branch_mounts = base::asset_text("data/branch_mounts.json");
  for (std::size_t i = 0; i < FINGERPRINT_MODELS.size(); ++i) in.models[i] = model_bytes(FINGERPRINT_MODELS[i]);
  in.cat_outline = base::asset_text("data/cat_outline.json");
  in.child_contact_poses = base::asset_text("data/child_contact_poses.json");
  in.child_figure = base::asset_text("data/child_figure.json");
  in.room_layout = base::asset_text("data/room_layout.json");
  in.unit_mounts = base::asset_text("data/weapon_mounts.json");
  in.cat_bone_anchor = base::asset_text("data/cat_bone_anchor.json");
  in.cat_bed = cat_bed_point();
  in.unit_specs = UNIT_SPECS;
  // Position k holds the spec of the TowerKind whose value is k, so the enum order decides the
  // byte order of "tower specs".
  for (std::size_t k = 0; k < in.tower_specs.size(); ++k) in.tower_specs[k] = tower_spec(static_cast<TowerKind>(k));
  in.numbers = RulesNumbers::builtin();
  in.maths = maths_probe();
  return in;
}

// The numbers come from the constants the match plays by, so a changed
// constant changes the fingerprint. The few written out hold no rule of this
// build; they stay, as every released build hashes them:
// - the branch limits 3, 60 and 30 and the territory's last two counts, 3
//   and 3: no constant holds them; the catalog brings its own limits and
//   enters whole;
// - the cat's tick list from 42 on, and the opening run of the first list
//   but the jump's height: the hunting cat's numbers; the cat never hunts,
//   so no code reads them.
// The cat's watch, wash and settle lengths are outside the stream: taking
// them in would change the value that every released build sends.
RulesNumbers RulesNumbers::builtin() {
  RulesNumbers n;
  n.branch_limits = {3, 60, 30};
  n.cat_ink_ticks = CAT_INK_FULL_TICKS;
  n.cat_values = {GROUND_SEPARATION_MARGIN,
                  FLYING_SEPARATION_MARGIN,
                  GROUND_AVOID_LIMIT,
                  FLYING_AVOID_LIMIT,
                  static_cast<double>(data::unit_model_scale(UnitKind::Helicopter)),
                  data::tower_model_scale(TowerKind::Barracks),
                  data::tower_model_scale(TowerKind::Bank),
                  ROCKET_DAMAGE,
                  ROCKET_COOLDOWN,
                  ROCKET_RADIUS,
                  SLING_TOWER_REACH,
                  SLING_TOWER_AIM_HEIGHT};
  n.cat_ticks = {CAT_SLEEP_TICKS, CAT_SLEEP_SPREAD_TICKS, CAT_WAKE_TICKS, 42, 12, 90, 33, 12, 3, 6, 540, 60, 90, 1350};
  n.first = {1.728,
             0.792,
             23.4,
             2.25,
             -0.42,
             6.0,
             1.5,
             8.0,
             CAT_JUMP_HEIGHT,
             1.15,
             PASSIVE_INCOME_START,
             PASSIVE_INCOME_GROWTH,
             PASSIVE_INCOME_MAX,
             BOUNTY_SHARE,
             LEAK_REFUND_SHARE};
  n.second = {ASSAULT_SECONDS,   ASSAULT_COOLDOWN,   ASSAULT_SPEED,      ASSAULT_FIRE_FACTOR,
              ARMY_INCOME_SHARE, ARMY_INCOME_CAP,    LATE_START_SECONDS, LATE_STEP_SECONDS,
              LATE_GROWTH_SQUARE, BREACH_DOUBLE_SECONDS, BREACH_TRIPLE_SECONDS};
  n.territory = {SECTOR_COUNT, HOME_SECTORS, 3, 3};
  n.third = {CAPTURE_NEUTRAL_SECONDS,
             CAPTURE_ENEMY_SECONDS,
             CLAIM_DRAIN_PER_SECOND,
             TOWER_POWER_SECONDS,
             TOWER_BUILD_SECONDS,
             BANK_BONUS_CAP,
             ENGAGE_RADIUS,
             GUARD_SPACING,
             GUARD_POST_SPACING,
             GUARD_SPEED,
             GUARD_PASSING_SLACK,
             TOWER_REFUND_SHARE,
             BANK_LEVEL_BONUS[0],
             BANK_LEVEL_BONUS[1],
             BANK_LEVEL_BONUS[2],
             GUARD_LEVEL_FACTOR[0],
             GUARD_LEVEL_FACTOR[1],
             GUARD_LEVEL_FACTOR[2],
             GUARD_RESPAWN_SECONDS[0],
             GUARD_RESPAWN_SECONDS[1],
             GUARD_RESPAWN_SECONDS[2]};
  return n;
}

// Number groups are built in a fresh Bytes and passed as one span; documents and blobs go straight
// to the sink. rules_fingerprint ignores the labels, so renaming a label keeps the value, while
// moving a call changes it.
void feed_rules(const RulesInputs& in, const RulesSink& sink) {
  auto numbers = [&](std::string_view label, auto&& write) {
    Bytes b;
    write(b);
    sink(label, b.out);
  };
  numbers("road", [&](Bytes& b) {
    // The point count is written before the points, so a road with one extra point already differs
    // in these leading bytes.
    b.u64(in.road.size());
    for (const Vec2& p : in.road) b.f64s({p[0], p[1]});
  });
  sink("specialization catalog", text_bytes(in.specialization_catalog));
  const RulesNumbers& n = in.numbers;
  numbers("branch limits", [&](Bytes& b) {
    for (std::uint64_t v : n.branch_limits) b.u64(v);
  });
  sink("branch mounts", text_bytes(in.branch_mounts));
  for (std::size_t i = 0; i < in.models.size(); ++i) sink(FINGERPRINT_MODELS[i], in.models[i]);
  sink("cat outline", text_bytes(in.cat_outline));
  sink("child contact poses", text_bytes(in.child_contact_poses));
  sink("child figure", text_bytes(in.child_figure));
  sink("room layout", text_bytes(in.room_layout));
  static constexpr unsigned char ZERO[1] = {0};
  // A single zero byte, hashed like any other input, sits between the room layout and the unit
  // mounts; dropping it would change the fingerprint.
  sink("separator", ZERO);
  sink("unit mounts", text_bytes(in.unit_mounts));
  sink("cat bone anchor", text_bytes(in.cat_bone_anchor));
  // This group mixes widths: first the ink tick count through u32, then the doubles, then the tick
  // list through u32.
  numbers("cat constants", [&](Bytes& b) {
    b.u32(n.cat_ink_ticks);
    for (double v : n.cat_values) b.f64(v);
    for (std::uint32_t v : n.cat_ticks) b.u32(v);
  });
  numbers("cat bed", [&](Bytes& b) { b.f64s({in.cat_bed[0], in.cat_bed[1]}); });
  numbers("first constants", [&](Bytes& b) {
    for (double v : n.first) b.f64(v);
  });
  numbers("second constants", [&](Bytes& b) {
    for (double v : n.second) b.f64(v);
  });
  numbers("unit specs", [&](Bytes& b) {
    // Walks data::UNIT_LIST_ORDER, not kind-id order, and looks each kind up by its id. It writes
    // six doubles per kind, with the squad size widened to double.
    for (UnitKind k : data::UNIT_LIST_ORDER) {
      const UnitSpec& u = in.unit_specs[static_cast<std::size_t>(k)];
      b.f64s({u.price, u.hp, u.speed, u.damage, u.range, static_cast<double>(u.squad)});
    }
  });
  numbers("territory counts", [&](Bytes& b) {
    for (std::uint64_t v : n.territory) b.u64(v);
  });
  numbers("third constants", [&](Bytes& b) {
    for (double v : n.third) b.f64(v);
  });
  numbers("tower specs", [&](Bytes& b) {
    // For each tower kind in id order: every level of price, then of damage, rate, range, area and
    // slow.
    for (const TowerSpec& t : in.tower_specs)
      for (const auto* level : {&t.price, &t.damage, &t.rate, &t.range, &t.area, &t.slow})
        for (double v : *level) b.f64(v);
  });
  numbers("maths", [&](Bytes& b) {
    for (double v : in.maths) b.f64(v);
  });
}

// Starts from FINGERPRINT_START. For each byte it xors the byte in and multiplies by the odd
// constant, with 64-bit wraparound. Each byte's effect depends on every byte before it, so the
// same inputs fed in another order give another number; an empty input adds nothing.
std::uint64_t rules_fingerprint(const RulesInputs& in) {
  std::uint64_t state = FINGERPRINT_START;
  feed_rules(in, [&](std::string_view, std::span<const unsigned char> bytes) {
    for (unsigned char c : bytes) {
      state ^= c;
      state *= 0x100000001b3ULL;
    }
  });
  return state;
}

// OnceCell runs the lambda on the first call and returns the stored value after that, so the
// inputs are built and hashed only once.
std::uint64_t builtin_rules_fingerprint() {
  static base::OnceCell<std::uint64_t> cell;
  return cell.get([] { return rules_fingerprint(RulesInputs::builtin()); });
}

// Narrows each point of builtin_road to float on first use; later calls return the same vector by
// reference.
const std::vector<std::array<float, 2>>& road_points_f32() {
  static base::OnceCell<std::vector<std::array<float, 2>>> cell;
  return cell.get([] {
    std::vector<std::array<float, 2>> out;
    for (const Vec2& p : builtin_road()) out.push_back({static_cast<float>(p[0]), static_cast<float>(p[1])});
    return out;
  });
}

}  // namespace pel::sim
