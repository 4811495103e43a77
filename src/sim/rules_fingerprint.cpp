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
#include "sim/tick/cat.hpp"

namespace pel::sim {
namespace {

// The bytes of numbers, gathered for one input.
struct Bytes : base::ByteWriter {
  void f64s(std::initializer_list<double> vs) {
    for (double v : vs) f64(v);
  }
  void u32s(std::initializer_list<std::uint32_t> vs) {
    for (std::uint32_t v : vs) u32(v);
  }
};

std::span<const unsigned char> text_bytes(std::string_view s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

// Balance numbers of the match and of the cat, by value, in the order the
// fingerprint takes them.
void cat_constants(Bytes& b) {
  b.u32(1350);
  b.f64s({0.075, 0.3, 0.65, 5.0});
  b.f64(static_cast<double>(1.26f));
  b.f64s({0.85, 0.95, 100.0, 3.6, 1.45, 0.72, 0.85});
  b.u32s({840, 480, 72, 42, 12, 90, 33, 12, 3, 6, 540, 60, 90, 1350});
}

constexpr std::array<double, 15> FIRST_CONSTANTS{1.728, 0.792, 23.4, 2.25, -0.42, 6.0, 1.5, 8.0,
                                                 4.4,   1.15,  4.0,  0.008, 8.0, 0.55, 0.3};
constexpr std::array<double, 11> SECOND_CONSTANTS{6.0, 24.0, 1.45, 1.35, 0.0015, 3.0, 300.0, 90.0, 0.05, 480.0, 660.0};
constexpr std::array<double, 21> THIRD_CONSTANTS{3.0,  4.5, 0.7,  35.0, 2.5, 0.9, 1.65, 0.78, 1.12, 1.6, 0.12,
                                                 0.6,  0.18, 0.3, 0.45, 1.0, 1.4, 1.85, 9.0,  8.0, 7.0};

// Not the kind id order: squads before tanks.
constexpr std::array<UnitKind, 8> UNIT_ORDER{UnitKind::Car,    UnitKind::Squad,   UnitKind::Tank,  UnitKind::Plane,
                                             UnitKind::Sniper, UnitKind::AntiAir, UnitKind::Guard, UnitKind::Helicopter};

constexpr std::array<std::string_view, 4> FINGERPRINT_MODELS{"branch_cannon_pencil", "guard_rangers", "helicopter_0",
                                                             "plane_0"};

// The embedded bytes of a model as stored, not parsed: the geometry that
// shots start from must be the same on both sides.
std::span<const unsigned char> model_bytes(std::string_view name) {
  for (const data::ModelEntry& e : data::model_table())
    if (e.name == name) return base::asset_bytes(e.asset);
  base::fatal("нет встроенной модели " + std::string(name));
}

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
  for (std::size_t k = 0; k < in.tower_specs.size(); ++k) in.tower_specs[k] = tower_spec(static_cast<TowerKind>(k));
  in.maths = maths_probe();
  return in;
}

void feed_rules(const RulesInputs& in, const RulesSink& sink) {
  auto numbers = [&](std::string_view label, auto&& write) {
    Bytes b;
    write(b);
    sink(label, b.out);
  };
  numbers("road", [&](Bytes& b) {
    b.u64(in.road.size());
    for (const Vec2& p : in.road) b.f64s({p[0], p[1]});
  });
  sink("specialization catalog", text_bytes(in.specialization_catalog));
  numbers("branch limits", [](Bytes& b) {
    b.u64(3);
    b.u64(60);
    b.u64(30);
  });
  sink("branch mounts", text_bytes(in.branch_mounts));
  for (std::size_t i = 0; i < in.models.size(); ++i) sink(FINGERPRINT_MODELS[i], in.models[i]);
  sink("cat outline", text_bytes(in.cat_outline));
  sink("child contact poses", text_bytes(in.child_contact_poses));
  sink("child figure", text_bytes(in.child_figure));
  sink("room layout", text_bytes(in.room_layout));
  static constexpr unsigned char ZERO[1] = {0};
  sink("separator", ZERO);
  sink("unit mounts", text_bytes(in.unit_mounts));
  sink("cat bone anchor", text_bytes(in.cat_bone_anchor));
  numbers("cat constants", cat_constants);
  numbers("cat bed", [&](Bytes& b) { b.f64s({in.cat_bed[0], in.cat_bed[1]}); });
  numbers("first constants", [](Bytes& b) {
    for (double v : FIRST_CONSTANTS) b.f64(v);
  });
  numbers("second constants", [](Bytes& b) {
    for (double v : SECOND_CONSTANTS) b.f64(v);
  });
  numbers("unit specs", [&](Bytes& b) {
    for (UnitKind k : UNIT_ORDER) {
      const UnitSpec& u = in.unit_specs[static_cast<std::size_t>(k)];
      b.f64s({u.price, u.hp, u.speed, u.damage, u.range, static_cast<double>(u.squad)});
    }
  });
  numbers("territory counts", [](Bytes& b) {
    for (std::uint64_t v : {40, 8, 3, 3}) b.u64(v);
  });
  numbers("third constants", [](Bytes& b) {
    for (double v : THIRD_CONSTANTS) b.f64(v);
  });
  numbers("tower specs", [&](Bytes& b) {
    for (const TowerSpec& t : in.tower_specs)
      for (const auto* level : {&t.price, &t.damage, &t.rate, &t.range, &t.area, &t.slow})
        for (double v : *level) b.f64(v);
  });
  numbers("maths", [&](Bytes& b) {
    for (double v : in.maths) b.f64(v);
  });
}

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

std::uint64_t builtin_rules_fingerprint() {
  static base::OnceCell<std::uint64_t> cell;
  return cell.get([] { return rules_fingerprint(RulesInputs::builtin()); });
}

const std::vector<std::array<float, 2>>& road_points_f32() {
  static base::OnceCell<std::vector<std::array<float, 2>>> cell;
  return cell.get([] {
    std::vector<std::array<float, 2>> out;
    for (const Vec2& p : builtin_road()) out.push_back({static_cast<float>(p[0]), static_cast<float>(p[1])});
    return out;
  });
}

}  // namespace pel::sim
