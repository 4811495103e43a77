#pragma once
// Weapon mounts: muzzle points authored in the local space of one part of a
// model, and the shot origins of units, towers and specialisation add-ons
// that pose those parts the way the models are drawn.
//
// Results are (x, y) on the table and z the height above it, in world units.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "data/kinds.hpp"
#include "data/mesh.hpp"

namespace pel::data {

// The two embedded mount documents: units and base towers, then the
// specialisation add-ons and the ranger guard.
inline constexpr std::string_view UNIT_MOUNTS_ASSET = "data/weapon_mounts.json";
inline constexpr std::string_view BRANCH_MOUNTS_ASSET = "data/branch_mounts.json";

struct WeaponMount {
  std::string part;  // the part's name
  Mat4 matrix = IDENTITY;  // the part's rest matrix
  Track primary;
  Track secondary;
  Track alternate;
  Vec3f point{};  // the muzzle in the part's local space

  bool operator==(const WeaponMount&) const = default;
};

using MountTable = std::map<std::string, WeaponMount, std::less<>>;

// Reads the merged mount object, loading each entry's model. Stops with
// "Модель якоря Blender" for an unknown model and "Пивот дула Blender" for a
// part the model lacks.
MountTable parse_weapon_mounts(const nlohmann::json& merged);
// Parses both texts, lets the second override the first, and reads the result.
MountTable parse_weapon_mount_texts(std::string_view units, std::string_view branches);

// The built-in mounts, built once on first use.
const MountTable& weapon_mounts();

// What the mounts need to know of a unit: its kind, side and the pose it is
// drawn in.
struct ShooterPose {
  UnitKind kind = UnitKind::Car;
  std::uint8_t side = 0;  // also picks the model variant
  std::array<double, 2> pos{};
  float heading = 0;  // facing, radians counter-clockwise from +x
  float anim = 0;     // animation time, seconds
  float walk_blend = 0;
  float recoil = 0;   // 1 at a shot, decaying to 0
  bool attacking = false;
  float guard_pitch = 0;       // a ranger's bow pitch
  std::uint8_t guard_path = 0;  // a guard's barracks specialisation path
};

// The mount's part matrix for the unit's current animation.
Mat4 mount_part_pose(const WeaponMount& mount, const ShooterPose& unit);
// The world point of a mount on the unit; aim is the world yaw toward the
// target. A key the table lacks stops the program.
Vec3f mount_point(const ShooterPose& unit, std::string_view key, float aim);
Vec3f unit_shot_origin(const ShooterPose& unit, float aim);
// level 0 counts as 1, above 3 as 3; path 0 = none; recoil 0..1.
Vec3f tower_shot_origin(TowerKind kind, double x, double y, std::uint8_t level, std::uint8_t path, float yaw,
                        float time, float recoil);
// The add-on model of side 1 is turned half a turn. Never stops: an add-on
// without a mount shoots from (x, y, 0.8).
Vec3f branch_shot_origin(TowerKind kind, std::uint8_t side, double x, double y, std::uint8_t level,
                         std::uint8_t path, float time);

}  // namespace pel::data
