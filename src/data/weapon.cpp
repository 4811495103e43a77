// Weapon mounts and shot origins.
#include "data/weapon.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/assets.hpp"
#include "base/exact_math.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"
#include "data/maths.hpp"
#include "data/models.hpp"
#include "data/branch_catalog.hpp"

namespace pel::data {

namespace json = base::json;

namespace {


// Keys that name no model of their own.
std::string model_name_for(std::string_view key) {
  // Used only when an entry has no string "model" member; any other key is taken as the model name
  // itself.
  if (key == "sniper") return "sniper_0";
  if (key == "assault") return "soldier_0";
  if (key == "antiair") return "antiair_0";
  return std::string(key);
}

Mat4 scale(float s) { return mat4_scale(s, s, s); }

// Multiplies left to right, taking the first matrix as is. {A, B, C} gives mat4_mul(mat4_mul(A,
// B), C), and an empty list gives IDENTITY.
Mat4 mul(std::initializer_list<Mat4> chain) {
  Mat4 m = IDENTITY;
  bool first = true;
  for (const Mat4& next : chain) {
    m = first ? next : mat4_mul(m, next);
    first = false;
  }
  return m;
}

// An unknown key calls base::fatal instead of returning nothing. branch_shot_origin searches the
// table itself so that it can fall back.
const WeaponMount& mount_for(std::string_view key) {
  const MountTable& table = weapon_mounts();
  auto it = table.find(key);
  if (it == table.end()) base::fatal(fmt::format("нет точки дула `{}`", key));
  return it->second;
}

// The part's rest matrix stands in whenever the primary track gives no pose.
Mat4 primary_or_rest(const WeaponMount& mount, float t) { return track_matrix(mount.primary, t).value_or(mount.matrix); }

// A tower's uniform scale grows by a tenth per level; level 0 counts as 1.
float tower_scale(std::uint8_t level) {
  // Levels above 3 count as 3. Levels 0 and 1 give 1.1^0 = 1, level 2 gives 1.1, and level 3 or
  // more gives 1.21.
  int l = level == 0 ? 1 : std::min<int>(level, 3);
  return base::exact::pow(1.1f, static_cast<float>(l - 1));
}

Vec3f at_height(double x, double y, float z) { return {static_cast<float>(x), static_cast<float>(y), z}; }

}  // namespace

// Each entry must name a loadable model, a part of that model and a point of at least three
// numbers; any failure calls base::fatal. The mount then copies the part's rest matrix and its
// three tracks, so posing needs no further model lookup.
MountTable parse_weapon_mounts(const nlohmann::json& merged) {
  if (!merged.is_object()) base::fatal("точки дул: документ должен быть объектом");
  MountTable table;
  for (const auto& [key, entry] : merged.items()) {
    if (!entry.is_object()) base::fatal(fmt::format("точка дула `{}`: запись должна быть объектом", key));
    auto model_it = entry.find("model");
    std::string model_name =
        model_it != entry.end() && model_it->is_string() ? model_it->get<std::string>() : model_name_for(key);
    std::optional<Model> model = model_blob(model_name);
    if (!model) base::fatal("Модель якоря Blender");
    WeaponMount mount;
    std::string where = fmt::format("точка дула `{}`: ", key);
    try {
      auto part_it = entry.find("part");
      if (part_it == entry.end()) json::fail("missing field `part`");
      mount.part = json::read_string(*part_it);
    } catch (const json::Error& e) {
      base::fatal(where + e.what());
    }
    const MeshPart* part = model->find(mount.part);
    if (!part) base::fatal("Пивот дула Blender");
    try {
      auto point_it = entry.find("point");
      if (point_it == entry.end()) json::fail("missing field `point`");
      // Extra elements past the third are accepted and ignored.
      if (!point_it->is_array() || point_it->size() < 3) json::fail("`point` must hold three numbers");
      for (std::size_t i = 0; i < 3; ++i) mount.point[i] = static_cast<float>(json::read_f64((*point_it)[i]));
    } catch (const json::Error& e) {
      base::fatal(where + e.what());
    }
    mount.matrix = part->matrix;
    mount.primary = part->primary;
    mount.secondary = part->secondary;
    mount.alternate = part->alternate;
    table.emplace(key, std::move(mount));
  }
  return table;
}

MountTable parse_weapon_mount_texts(std::string_view units, std::string_view branches) {
  json::Value merged, extra;
  try {
    merged = json::parse(units);
    extra = json::parse(branches);
  } catch (const json::Error& e) {
    base::fatal(e.what());
  }
  if (!merged.is_object() || !extra.is_object()) base::fatal("точки дул: документ должен быть объектом");
  // A branch entry replaces a unit entry of the same key whole, not member by member.
  for (const auto& [key, entry] : extra.items()) merged[key] = entry;
  return parse_weapon_mounts(merged);
}

const MountTable& weapon_mounts() {
  static base::OnceCell<MountTable> cell;
  return cell.get([] {
    return parse_weapon_mount_texts(base::asset_text(UNIT_MOUNTS_ASSET), base::asset_text(BRANCH_MOUNTS_ASSET));
  });
}

Mat4 mount_part_pose(const WeaponMount& mount, const ShooterPose& unit) {
  float t = unit.anim;
  Mat4 pose = mount.matrix;
  // A helicopter plays its primary track alone at time t. The others blend the primary and
  // secondary tracks at 1.2 t, passing the aiming time s and walk_blend. Both paths fall back to
  // the rest matrix.
  if (unit.kind == UnitKind::Helicopter) {
    pose = track_matrix(mount.primary, t).value_or(mount.matrix);
  } else {
    // The aiming clip: a guard's runs with time, everyone else holds it,
    // pulled back a little by the recoil while firing.
    float s = 0.23f;
    // With recoil 0.5, an attacking non-guard holds the clip at 0.115. Recoil is clamped to 0..1,
    // so a recoil of 1 or more gives 0.
    if (unit.kind == UnitKind::Guard)
      s = t;
    else if (unit.attacking)
      s = 0.23f * (1.0f - std::clamp(unit.recoil, 0.0f, 1.0f));
    pose = blend_track_matrix(mount.primary, mount.secondary, 1.2f * t, s, unit.walk_blend).value_or(mount.matrix);
  }
  // Only a path-2 guard's bow, while attacking, also pitches by guard_pitch, clamped to -0.4..1.2.
  if (mount.part == "guard_bow" && unit.kind == UnitKind::Guard && unit.guard_path == 2 && unit.attacking)
    pose = mat4_mul(pose, mat4_rotation_x(std::clamp(unit.guard_pitch, -0.4f, 1.2f)));
  return pose;
}

Vec3f mount_point(const ShooterPose& unit, std::string_view key, float aim) {
  const WeaponMount& mount = mount_for(key);
  float f = unit.heading;
  Mat4 pose = mount_part_pose(mount, unit);
  // Turret and rocket parts turn by the aim relative to the body. For example, heading 1.0 and aim
  // 1.5 add 0.5, so the muzzle faces the aim in the world.
  if (mount.part == "turret" || mount.part.starts_with("rocket_")) pose = mat4_mul(pose, mat4_rotation_z(aim - f));
  float h = 0.08f;
  // A helicopter is placed at height 2.35. A car bobs between 0.068 and 0.092 at three times the
  // animation rate.
  if (unit.kind == UnitKind::Helicopter)
    h = 2.35f;
  else if (unit.kind == UnitKind::Car)
    h = 0.08f + 0.012f * base::exact::sin(3.0f * unit.anim);
  // The recoil pushes the model back along its facing.
  float x = static_cast<float>(unit.pos[0]), y = static_cast<float>(unit.pos[1]);
  // A full recoil of 1 shifts the model 0.045 opposite its heading.
  Mat4 place = mat4_translation(x - 0.045f * unit.recoil * base::exact::cos(f), y - 0.045f * unit.recoil * base::exact::sin(f), h);
  // The model's forward is +Y, so turning by heading minus HALF_PI points it along the heading.
  Mat4 world = mul({place, mat4_rotation_z(f - HALF_PI), scale(unit_model_scale(unit.kind)), pose});
  return transform_point(world, mount.point);
}

Vec3f unit_shot_origin(const ShooterPose& unit, float aim) {
  // Each side of a car, tank and helicopter has its own mount key. Planes, and guards off path 2,
  // use a fixed height at their position.
  switch (unit.kind) {
    case UnitKind::Car:
      return mount_point(unit, unit.side == 0 ? "car_0" : "car_1", aim);
    case UnitKind::Tank:
      return mount_point(unit, unit.side == 0 ? "tank_0" : "tank_1", aim);
    case UnitKind::Squad:
      return mount_point(unit, "assault", aim);
    case UnitKind::Plane:
      return at_height(unit.pos[0], unit.pos[1], 2.2f);
    case UnitKind::Sniper:
      return mount_point(unit, "sniper", aim);
    case UnitKind::AntiAir:
      return mount_point(unit, "antiair", aim);
    case UnitKind::Guard:
      if (unit.guard_path == 2) return mount_point(unit, "guard_rangers", aim);
      return at_height(unit.pos[0], unit.pos[1], 0.7f);
    case UnitKind::Helicopter:
      return mount_point(unit, unit.side == 0 ? "helicopter_gun_0" : "helicopter_gun_1", aim);
  }
  // Every case returns, so this runs only for a value outside UnitKind.
  base::fatal("неизвестный вид отряда");
}

Vec3f tower_shot_origin(TowerKind kind, double x, double y, std::uint8_t level, std::uint8_t path, float yaw,
                        float time, float recoil) {
  Mat4 place = mat4_translation(static_cast<float>(x), static_cast<float>(y), 0.18f);
  Mat4 s = scale(tower_scale(level));
  Mat4 turn = mat4_rotation_z(yaw - HALF_PI);
  // The barrel kicks back along the model's -Y.
  Mat4 kick = mat4_translation(0.0f, -0.07f * recoil, 0.0f);
  // A path-2 cannon fires from the pencil branch mount instead of the cannon mount, with its track
  // played at 0.3 of the time.
  if (kind == TowerKind::Cannon && path == 2) {
    const WeaponMount& pencil = mount_for("branch_cannon_pencil");
    return transform_point(mul({place, s, turn, kick, primary_or_rest(pencil, 0.3f * time)}), pencil.point);
  }
  std::string_view key;
  switch (kind) {
    case TowerKind::Cannon: key = "tower_cannon"; break;
    case TowerKind::Splash: key = "tower_splash"; break;
    case TowerKind::Glue: key = "tower_glue"; break;
    case TowerKind::Beam: key = "tower_beam"; break;
    // Barracks and banks have no mount; their shots start at height 0.2 over the tower.
    case TowerKind::Barracks:
    case TowerKind::Bank: return at_height(x, y, 0.2f);
  }
  const WeaponMount& mount = mount_for(key);
  Mat4 pose = primary_or_rest(mount, time);
  // A beam has no recoil.
  Mat4 world = kind == TowerKind::Beam ? mul({place, s, turn, pose}) : mul({place, s, turn, kick, pose});
  return transform_point(world, mount.point);
}

Vec3f branch_shot_origin(TowerKind kind, std::uint8_t side, double x, double y, std::uint8_t level,
                         std::uint8_t path, float time) {
  Vec3f fallback = at_height(x, y, 0.8f);
  // Paths 1 to 3 are the branches. Any other path, an unknown branch or a missing mount key gives
  // the fallback 0.8 above the tower.
  if (path < 1 || path > 3) return fallback;
  const specialization::BranchSpec* branch = specialization::branch_by_kind_path(kind, path);
  if (!branch) return fallback;
  const MountTable& table = weapon_mounts();
  auto it = table.find(fmt::format("branch_{}_{}", branch->kind, branch->key));
  if (it == table.end()) return fallback;
  const WeaponMount& mount = it->second;
  Mat4 place = mat4_translation(static_cast<float>(x), static_cast<float>(y), 0.18f);
  // The branch model faces by side alone: side 0 is unturned and any other side is turned by PI.
  // There is no yaw or recoil.
  Mat4 turn = mat4_rotation_z(side == 0 ? 0.0f : PI);
  // Uses the same 0.3 time rate and level scale as the pencil cannon branch above.
  Mat4 world = mul({place, scale(tower_scale(level)), turn, primary_or_rest(mount, 0.3f * time)});
  return transform_point(world, mount.point);
}

}  // namespace pel::data
