#pragma once
// The campaign house map: how the pre-rendered pictures of the toy house
// (seven view angles packed in one atlas) tie to the house's 3-D layout, with
// the ten level rooms, the trails and walks between them, the pillars, the
// wall clock and the walking figure's sprites. Built-in, read once.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace pel::data {

using Vec2f = std::array<float, 2>;
using Vec3f = std::array<float, 3>;
// left, top, right, bottom
using RectF = std::array<float, 4>;

constexpr std::size_t HOUSE_VIEWS = 7;
constexpr std::uint8_t HOUSE_VERSION = 2;

struct Room {
  std::uint8_t level = 0;
  std::array<Vec3f, 2> bounds{};
  Vec3f badge{};
  Vec3f focus{};
  Vec3f stand{};
};

struct House {
  std::uint8_t version = 0;
  Vec2f image{};
  Vec2f atlas{};
  Vec2f cell{};
  float gutter = 0.0f;
  // Per view: picture fractions of the house origin and of the x, y, z axes.
  std::array<std::array<Vec2f, 4>, HOUSE_VIEWS> projections{};
  std::array<Room, 10> rooms{};
  std::array<std::vector<Vec3f>, 9> paths{};
  std::array<std::vector<Vec3f>, 9> walks{};
  std::vector<std::array<Vec3f, 2>> posts;
  std::array<Vec3f, 3> clock{};
  Vec3f nap{};
  RectF window_pixels{};
  RectF curtain{};
  std::array<std::array<RectF, 8>, 3> carry{};
  std::array<Vec2f, 3> feet{};
};

// Reads and checks the document; a broken one stops the program.
House parse_house(std::string_view text);

// The built-in house, loaded on first use.
const House& house_projections();

// The two views a turn (degrees) blends, and the weight of `next`.
struct ViewBlend {
  std::size_t view = 3;
  std::size_t next = 3;
  float weight = 0.0f;
};

// Turns outside -15..15 degrees (and NaN, as straight on) are clamped, so the
// result always names two of the seven views.
ViewBlend view_blend(float turn);

// Picture fractions (u, v) of a house point seen at a turn.
Vec2f project(const House& house, float turn, const Vec3f& point);

}  // namespace pel::data
