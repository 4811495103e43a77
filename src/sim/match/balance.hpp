#pragma once
// The built-in balance numbers: units, towers and the tick length.
#include <array>
#include <cstdint>

#include "data/kinds.hpp"

namespace pel::sim {

using data::TowerKind;
using data::UnitKind;

inline constexpr std::uint32_t TICKS_PER_SECOND = 30;
// The tick in single precision, for the records kept in f32.
inline constexpr float TICK_SECONDS_F32 = 1.0f / 30.0f;
// The f32 value 1/30 widened: both peers and every phase use this exact dt.
inline constexpr double TICK_SECONDS = static_cast<double>(TICK_SECONDS_F32);
static_assert(TICK_SECONDS == 0.03333333507180214);

enum class Difficulty : std::uint8_t { Easy, Normal, Hard };

struct UnitSpec {
  double price;    // coins per squad
  double hp;       // hit points of one unit
  double speed;    // road units per second
  double damage;   // damage per second of attacking
  double range;    // reach
  double lateral;  // lateral offset of squad members
  std::uint8_t gate_damage;  // lives a leak takes
  std::uint8_t squad;        // units per squad
  std::uint8_t kind;
};

// Indexed by the kind's id.
inline constexpr std::array<UnitSpec, 8> UNIT_SPECS{{
    {85, 160, 1.8, 17, 3.6, 0.22, 1, 1, 0},     // Car
    {110, 630, 0.85, 32, 5.2, 0.10, 3, 1, 1},   // Tank
    {50, 45, 1.5, 8, 3.2, 0.28, 1, 5, 2},       // Squad
    {60, 105, 3.0, 0, 0, 0.28, 1, 1, 3},        // Plane
    {70, 55, 1.05, 18, 6.8, 0.28, 1, 2, 4},     // Sniper
    {65, 95, 1.3, 48, 7.2, 0.12, 1, 1, 5},      // AntiAir
    {0, 165, 1.6, 12, 0.9, 0.30, 0, 3, 6},      // Guard
    {200, 360, 1.45, 22, 5.6, 0.20, 4, 1, 7},   // Helicopter
}};

constexpr const UnitSpec& unit_spec(UnitKind k) { return UNIT_SPECS[static_cast<std::size_t>(k)]; }

// Height above the table of the point that shots, beams and reach tests aim at.
inline constexpr std::array<double, 8> AIM_HEIGHT{0.94, 0.67, 0.56, 2.35, 0.56, 0.56, 0.56, 3.2};
// Seconds a unit holds still after aiming; read by movement.
inline constexpr std::array<double, 8> UNIT_AIM_HOLD{0.08, 0.18, 0.08, 0.08, 0.35, 0.18, 0.08, 0.08};

constexpr double aim_height(UnitKind k) { return AIM_HEIGHT[static_cast<std::size_t>(k)]; }
constexpr double unit_aim_hold(UnitKind k) { return UNIT_AIM_HOLD[static_cast<std::size_t>(k)]; }

// Per level, index level - 1. price[0] builds, price[1] and price[2] upgrade.
struct TowerSpec {
  std::array<double, 3> price;
  std::array<double, 3> damage;
  std::array<double, 3> rate;  // shots per second
  std::array<double, 3> range;
  std::array<double, 3> area;  // splash radius
  std::array<double, 3> slow;
  std::uint8_t kind;
};

// Cannon..Barracks; the Bank has a record of its own with prices only.
inline constexpr std::array<TowerSpec, 5> TOWER_SPECS{{
    {{60, 55, 85}, {9, 14, 22}, {1.1, 1.2, 1.35}, {2.8, 3.0, 3.3}, {0, 0, 0}, {0, 0, 0}, 0},
    {{100, 90, 140}, {6.5, 10, 15}, {0.55, 0.62, 0.7}, {2.4, 2.6, 2.8}, {1.1, 1.3, 1.5}, {0, 0, 0}, 1},
    {{80, 70, 110}, {2.0, 3.2, 5.0}, {1.3, 1.4, 1.5}, {2.6, 2.8, 3.0}, {1.4, 1.6, 1.8}, {0.35, 0.45, 0.55}, 2},
    {{130, 110, 170}, {6.0, 9.5, 15.0}, {1.0, 1.0, 1.0}, {3.4, 3.6, 4.0}, {0, 0, 0}, {0, 0, 0}, 3},
    {{140, 110, 160}, {0, 0, 0}, {0, 0, 0}, {3.1, 3.6, 4.1}, {0, 0, 0}, {0, 0, 0}, 4},
}};
inline constexpr TowerSpec BANK_SPEC{{130, 100, 150}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 5};

constexpr const TowerSpec& tower_spec(TowerKind k) {
  auto i = static_cast<std::size_t>(k);
  return i < TOWER_SPECS.size() ? TOWER_SPECS[i] : BANK_SPEC;
}

}  // namespace pel::sim
