#pragma once
// The rules that tower, branch add-on and guard models carry in their part
// names: parts that appear with a level or a rank, weapons that turn and
// kick back, bank coins that bob, lamps that show a recharge. Pure functions,
// shared by the battle, the thrown pieces and the encyclopedia showcase.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "data/mesh.hpp"
#include "scene/scene_model.hpp"

namespace pel::scene {

struct TowerPartPose {
  bool aim = false;
  float aim_heading = 0;  // world direction towards the target
  double cooldown = 0;    // of the specialisation; <= 0 when ready
  std::uint8_t path = 0;  // 0 none, 1..3
  std::uint8_t rank = 0;  // 0..3
  float recoil = 0;
  std::uint8_t powered = 0;
  std::uint8_t kind = 0;  // TowerKind id
  std::uint8_t side = 0;
};

// Whether a name carries a level or rank that the model does not reach yet.
bool hidden_by_level(std::string_view name, std::uint8_t level);
bool hidden_by_rank(std::string_view name, std::uint8_t rank);

// Whether part `index` of a unit model of kind `model_kind` (UnitKind id) is
// shown; only guards hide parts. An index beyond the parts stops the program.
bool unit_part_visible(std::uint8_t model_kind, std::span<const GpuPart> parts, std::uint8_t level, std::uint8_t rank,
                       std::size_t index);

// The pose of a branch add-on part.
Mat4 tower_part_transform(const TowerPartPose& pose, std::string_view name, const PartTracks& tracks,
                          const Mat4& matrix, float t);
// The pose of a tower model part.
Mat4 turret_part_transform(const TowerPartPose& pose, std::string_view name, const PartTracks& tracks,
                           const Mat4& matrix, float t);
// The tint of a tower or add-on part: grey when unpowered, the recharge
// brightness on "charge_lamps".
std::array<float, 4> charge_lamp_colour(const TowerPartPose& pose, std::string_view name, float t);

}  // namespace pel::scene
