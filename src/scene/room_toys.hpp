#pragma once
// The toys on the floor beside the table: a ball, a block and a car that a
// tap can push. They roll, slide or drive across their patch of floor,
// bounce off its edges and come to rest; the match never sees them.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "data/mesh.hpp"

namespace pel::scene {

struct RoomToy {
  std::string kind;                  // "ball", "block" or "car"
  std::array<float, 2> velocity{};   // world units per second
  std::array<float, 4> rotation{0, 0, 0, 1};
  std::array<float, 4> bounds{};     // free floor: x min, x max, y min, y max
  std::array<float, 3> position{};
  float radius = 0;
  float travelled = 0;
  std::uint32_t nudges = 0;
  float scale = 1;
  float floor_z = 0;
  std::uint64_t id = 0;
};

// Friction and push strength by kind.
float toy_friction(std::string_view kind);
float toy_push(std::string_view kind);
// Index of the toy's model: ball 0, block 1, car 2 (anything else 0).
std::size_t toy_model_index(std::string_view kind);

// Reads a toy description; a broken one stops the program.
std::vector<RoomToy> parse_room_toys(std::string_view text);
// The built-in toys.
std::vector<RoomToy> load_room_toys();

void step_room_toy(RoomToy& toy, float dt);

// Carries on a nearest-point search over the segments of `points`.
std::array<float, 2> nearest_on_polyline(std::span<const std::array<float, 2>> points, std::array<float, 2> best,
                                         std::array<float, 2> p);
// The nearest point of a road polyline (at least two points) to `p`.
std::array<float, 2> nearest_on_road(std::span<const std::array<float, 2>> road, std::array<float, 2> p);

// The toy under a screen point (normalised device coordinates) as seen
// through `inverse_view_proj`: its id byte and the hit point on the floor
// plane's xy.
std::optional<std::pair<std::uint8_t, std::array<float, 2>>> pick_room_toy(std::span<const RoomToy> toys,
                                                                           const data::Mat4& inverse_view_proj,
                                                                           float ndc_x, float ndc_y);
// The same for a ray already in world space (unit direction).
std::optional<std::pair<std::uint8_t, std::array<float, 2>>> pick_room_toy_on_ray(std::span<const RoomToy> toys,
                                                                                  std::array<float, 3> origin,
                                                                                  std::array<float, 3> direction);
// A poke at `point` on the toy with that id byte; ignored for an unknown id,
// a non-finite point or a point too far from the toy.
void nudge_room_toy(std::span<RoomToy> toys, std::uint8_t id, float x, float y);

// The toys for the state document.
nlohmann::json room_toys_json(std::span<const RoomToy> toys);

// The toy's model matrix: T(position) R(rotation) S(scale).
data::Mat4 toy_matrix(const RoomToy& toy);

}  // namespace pel::scene
