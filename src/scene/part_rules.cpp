/*
 * Turns part names and a TowerPartPose into visibility, matrices and tints. A transform starts
 * from the part's animated track, or its stored matrix when there is none. It then adds recoil,
 * bobbing or spin, and applies the turn about z outermost, so the turn swings the whole part about
 * the model origin. charge_lamp_colour reads the recharge period of the pose's branch and rank.
 */
#include "scene/part_rules.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "data/kinds.hpp"
#include "data/maths.hpp"

namespace pel::scene {
namespace {

using data::PI;
constexpr std::uint8_t GUARD = data::enum_id(data::UnitKind::Guard);
constexpr std::uint8_t BEAM = data::enum_id(data::TowerKind::Beam);
constexpr std::uint8_t BANK = data::enum_id(data::TowerKind::Bank);

// The heading a turning part takes: at the target, else towards the enemy.
float facing(const TowerPartPose& pose) {
  // rotate-z(θ) sends local +y to angle θ + π/2, so subtracting π/2 points +y along the heading;
  // without a target, side 1 is turned a half turn.
  if (pose.aim) return pose.aim_heading - PI / 2;
  return pose.side == 1 ? PI : 0.0f;
}

}  // namespace

bool hidden_by_level(std::string_view name, std::uint8_t level) {
  if (name.size() < 5) return false;
  // Level 1 hides both lvl2_ and lvl3_ parts; level 2 hides only lvl3_.
  if (name.starts_with("lvl2_")) return level < 2;
  if (name.starts_with("lvl3_")) return level < 3;
  return false;
}

bool hidden_by_rank(std::string_view name, std::uint8_t rank) {
  if (name.size() < 4) return false;
  if (name.starts_with("br2_")) return rank < 2;
  if (name.starts_with("br3_")) return rank < 3;
  return false;
}

bool unit_part_visible(std::uint8_t model_kind, std::span<const GpuPart> parts, std::uint8_t level, std::uint8_t rank,
                       std::size_t index) {
  if (index >= parts.size()) base::fatal("часть модели отряда вне списка");
  // The index check comes first, so an out-of-range index stops the program even for kinds that
  // show every part.
  if (model_kind != GUARD) return true;
  std::string_view name = parts[index].name;
  return !hidden_by_level(name, level) && !hidden_by_rank(name, rank);
}

Mat4 tower_part_transform(const TowerPartPose& pose, std::string_view name, const PartTracks& tracks,
                          const Mat4& matrix, float t) {
  // Add-on tracks run at 0.3 times the clock; tower tracks use it as is.
  Mat4 p = tracks.track_matrix(0.3f * t).value_or(matrix);
  if (name.size() >= 7 && name.starts_with("weapon_")) {
    // The kick goes along local -y before the turn, 0.07 per unit of recoil, so it always points
    // back from the aim.
    p = data::mat4_mul(data::mat4_translation(0, -0.07f * pose.recoil, 0), p);
    return data::mat4_mul(data::mat4_rotation_z(facing(pose)), p);
  }
  // Parts other than weapons get only the side's half turn.
  return data::mat4_mul(data::mat4_rotation_z(pose.side == 1 ? PI : 0.0f), p);
}

Mat4 turret_part_transform(const TowerPartPose& pose, std::string_view name, const PartTracks& tracks,
                           const Mat4& matrix, float t) {
  Mat4 p = tracks.track_matrix(t).value_or(matrix);
  if (name.size() < 5) return p;
  if (name.starts_with("coin_")) {
    // Bank coins rise by 0.62 once a path is chosen.
    if (pose.kind == BANK && pose.path != 0) p = data::mat4_mul(data::mat4_translation(0, 0, 0.62f), p);
    if (pose.powered != 0) {
      p = data::mat4_mul(data::mat4_translation(0, 0, 0.07f * std::sin(2.3f * t)), p);
      // The bob multiplies on the outside and the spin on the inside, so coins spin about their
      // own z while rising and falling.
      p = data::mat4_mul(p, data::mat4_rotation_z(1.35f * t));
    }
    return p;
  }
  // Parts other than turret and barrel keep their track pose unturned, without the side turn that
  // tower_part_transform gives.
  if (name != "turret" && name != "barrel") return p;
  // Beam towers' barrels never kick back.
  if (name == "barrel" && pose.recoil > 0 && pose.kind != BEAM)
    p = data::mat4_mul(data::mat4_translation(0, -0.07f * pose.recoil, 0), p);
  return data::mat4_mul(data::mat4_rotation_z(facing(pose)), p);
}

std::array<float, 4> charge_lamp_colour(const TowerPartPose& pose, std::string_view name, float t) {
  // An unpowered pose is grey whatever the part's name.
  if (pose.powered == 0) return {0.45f, 0.48f, 0.52f, 1.0f};
  if (name != "charge_lamps") return {1, 1, 1, 1};
  if (pose.path < 1 || pose.path > 3 || pose.kind > BANK) base::fatal("лампы заряда без ветки");
  const auto* spec = data::specialization::branch_by_kind_path(static_cast<data::TowerKind>(pose.kind), pose.path);
  if (spec == nullptr) base::fatal("лампы заряда без ветки");
  // Ranks 0 and 1 read period[0], rank 2 period[1], and rank 3 period[2].
  std::size_t i = std::min<std::size_t>(std::max<int>(pose.rank, 1) - 1, 2);
  double period = spec->period[i];
  // While cooling, f is the part elapsed: a period of 2 with 0.5 left gives 0.75. When ready, f
  // cycles with t. A cooldown longer than the period makes f negative; the next line wraps it by
  // adding 1.
  double f = pose.cooldown > 0 ? 1.0 - pose.cooldown / period : std::fmod(static_cast<double>(t) / period, 1.0);
  if (f < 0) f += 1.0;
  // Brightness spans 0.35 to 1.2: f = 0.75 gives 0.9875.
  float c = static_cast<float>(std::clamp(f, 0.0, 1.0)) * 0.85f + 0.35f;
  return {c, c, c, 1};
}

}  // namespace pel::scene
