#pragma once
// Thrown pieces: when a tower is knocked down or a unit dies, groups of its
// parts fly off the table top, tumble to the floor, slide to rest and vanish.
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/kinds.hpp"
#include "scene/scene_model.hpp"

namespace pel::scene {

// Piece kinds: below PIECE_UNIT the branch add-on parts of that TowerKind,
// 6 unit parts, 7 tower parts, 8 guard parts of a barracks path.
inline constexpr std::uint8_t PIECE_UNIT = 6;
inline constexpr std::uint8_t PIECE_TOWER = 7;
inline constexpr std::uint8_t PIECE_GUARD = 8;
static_assert(PIECE_UNIT >= data::enum_count<data::TowerKind>(),
              "a tower kind's add-on pieces would read as another piece kind");
constexpr bool is_branch_piece(std::uint8_t kind) { return kind < data::enum_count<data::TowerKind>(); }

struct ProjectileVisual {
  std::vector<std::pair<std::uint64_t, Mat4>> parts;  // part index, matrix about the piece's centre
  std::array<float, 4> rotation{0, 0, 0, 1};
  float ink = 0;
  std::array<float, 3> position{};
  std::array<float, 3> velocity{};
  std::array<float, 3> spin{};
  float age = 0;
  float life = 0;
  std::array<float, 3> half_extents{};
  float scale = 1;
  float flight = 0;
  std::uint8_t kind = 0;
  std::uint8_t family = 0;
  std::uint8_t side = 0;
};

// A group of posed parts that fly as one piece.
using PieceGroup = std::vector<std::pair<std::uint64_t, Mat4>>;

// One piece per group; `code` is kind | family << 8.
std::vector<ProjectileVisual> spawn_projectile_visual(std::uint16_t code, std::uint8_t side, std::uint32_t hash,
                                                      std::array<float, 3> start, std::array<float, 4> rotation,
                                                      float scale, std::span<const PieceGroup> groups,
                                                      std::span<const PartBounds> bounds, std::array<float, 2> knock);

// The arc over the table edge to the floor beside it: (velocity, flight time).
std::pair<std::array<float, 3>, float> ballistic_launch(std::array<float, 3> centre, std::array<float, 3> half_extents,
                                                        float scale, std::array<float, 3> direction);

void step_thrown_toy(ProjectileVisual& piece, float dt);

// The floor contact height in world units.
float floor_contact_height();

// T(position) R(rotation) S(k), k shrinking to 0.85 over the last 1.25 s.
Mat4 instance_matrix(const ProjectileVisual& piece);

nlohmann::json projectile_visual_json(const ProjectileVisual& piece);
nlohmann::json projectiles_json(std::span<const ProjectileVisual> pieces);

}  // namespace pel::scene
