#pragma once
// The built-in balance numbers: units, towers, the tick length and the match
// rules the encyclopedia shows to the player (read from here, never copied).
#include <array>
#include <cstdint>

#include "data/enum_table.hpp"
#include "data/kinds.hpp"

namespace pel::sim {

using data::Difficulty;
using data::TowerKind;
using data::UnitKind;

inline constexpr std::uint32_t TICKS_PER_SECOND = 30;
// The tick in single precision, for the records kept in f32.
inline constexpr float TICK_SECONDS_F32 = 1.0f / 30.0f;
// The f32 value 1/30 widened: both peers and every phase use this exact dt.
inline constexpr double TICK_SECONDS = static_cast<double>(TICK_SECONDS_F32);
static_assert(TICK_SECONDS == 0.03333333507180214);
// The seconds a wait of `ticks` shows: a second begun counts whole.
constexpr std::uint64_t whole_seconds_up(std::uint64_t ticks) {
  return (ticks + (TICKS_PER_SECOND - 1)) / TICKS_PER_SECOND;
}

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
inline constexpr auto UNIT_SPECS = data::per_value<UnitKind, UnitSpec>({
    {85, 160, 1.8, 17, 3.6, 0.22, 1, 1, 0},     // Car
    {110, 630, 0.85, 32, 5.2, 0.10, 3, 1, 1},   // Tank
    {50, 45, 1.5, 8, 3.2, 0.28, 1, 5, 2},       // Squad
    {60, 105, 3.0, 0, 0, 0.28, 1, 1, 3},        // Plane
    {70, 55, 1.05, 18, 6.8, 0.28, 1, 2, 4},     // Sniper
    {65, 95, 1.3, 48, 7.2, 0.12, 1, 1, 5},      // AntiAir
    {0, 165, 1.6, 12, 0.9, 0.30, 0, 3, 6},      // Guard
    {200, 360, 1.45, 22, 5.6, 0.20, 4, 1, 7},   // Helicopter
});

constexpr const UnitSpec& unit_spec(UnitKind k) { return UNIT_SPECS[static_cast<std::size_t>(k)]; }

// The campaign level from which a side may send the kind; guards are never
// sent, they come from barracks.
constexpr bool unlocked_in_campaign(std::uint8_t level, UnitKind kind) {
  switch (kind) {
    case UnitKind::Squad: return true;
    case UnitKind::Tank:
    case UnitKind::Sniper: return level >= 2;
    case UnitKind::Car: return level >= 3;
    case UnitKind::Plane:
    case UnitKind::AntiAir: return level >= 4;
    case UnitKind::Helicopter: return level >= 9;
    case UnitKind::Guard: return false;
  }
  return false;
}

// What one squad of the kind costs with the given market power: the
// discount is at most one half, and the price is rounded up.
double discounted_price(UnitKind kind, double market_power);

// Height above the table of the point that shots, beams and reach tests aim at.
inline constexpr auto AIM_HEIGHT = data::per_value<UnitKind>({0.94, 0.67, 0.56, 2.35, 0.56, 0.56, 0.56, 3.2});
// Seconds a unit holds still after aiming; read by movement.
inline constexpr auto UNIT_AIM_HOLD = data::per_value<UnitKind>({0.08, 0.18, 0.08, 0.08, 0.35, 0.18, 0.08, 0.08});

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

// Indexed by the kind's id; the Bank's record has prices only.
inline constexpr auto TOWER_SPECS = data::per_value<TowerKind, TowerSpec>({
    {{60, 55, 85}, {9, 14, 22}, {1.1, 1.2, 1.35}, {2.8, 3.0, 3.3}, {0, 0, 0}, {0, 0, 0}, 0},  // Cannon
    {{100, 90, 140}, {6.5, 10, 15}, {0.55, 0.62, 0.7}, {2.4, 2.6, 2.8}, {1.1, 1.3, 1.5}, {0, 0, 0}, 1},  // Splash
    {{80, 70, 110}, {2.0, 3.2, 5.0}, {1.3, 1.4, 1.5}, {2.6, 2.8, 3.0}, {1.4, 1.6, 1.8}, {0.35, 0.45, 0.55}, 2},  // Glue
    {{130, 110, 170}, {6.0, 9.5, 15.0}, {1.0, 1.0, 1.0}, {3.4, 3.6, 4.0}, {0, 0, 0}, {0, 0, 0}, 3},  // Beam
    {{140, 110, 160}, {0, 0, 0}, {0, 0, 0}, {3.1, 3.6, 4.1}, {0, 0, 0}, {0, 0, 0}, 4},  // Barracks
    {{130, 100, 150}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, 5},  // Bank
});

constexpr const TowerSpec& tower_spec(TowerKind k) { return TOWER_SPECS[static_cast<std::size_t>(k)]; }

// --- Match rules --------------------------------------------------------------

// Each side's start.
inline constexpr std::uint8_t START_LIVES = 30;
inline constexpr double START_COINS = 260;

// Base income, coins per second: from the start value it grows by the
// growth each second of play up to the cap.
inline constexpr double PASSIVE_INCOME_START = 4;
inline constexpr double PASSIVE_INCOME_GROWTH = 0.008;
inline constexpr double PASSIVE_INCOME_MAX = 8;
// Army income: this share of every squad's price, up to the cap.
inline constexpr double ARMY_INCOME_SHARE = 0.0015;
inline constexpr double ARMY_INCOME_CAP = 3.0;
// Share of the base income a finished, powered bank adds, by level, and the
// cap of all bank bonuses of a side together.
inline constexpr std::array<double, 3> BANK_LEVEL_BONUS{0.18, 0.30, 0.45};
inline constexpr double BANK_BONUS_CAP = 0.9;

// Shares of a unit's price: paid to the killer, returned to the owner of a
// unit that got through.
inline constexpr double BOUNTY_SHARE = 0.55;
inline constexpr double LEAK_REFUND_SHARE = 0.3;
// Share of what went into a tower that comes back when it is packed up.
inline constexpr double TOWER_REFUND_SHARE = 0.6;
// Power of a supplied tower, in seconds: how long it keeps working once its
// ground is lost or cut off; and the time a new tower takes to assemble.
inline constexpr double TOWER_POWER_SECONDS = 35.0;
inline constexpr double TOWER_BUILD_SECONDS = 2.5;

// Units of one class a side may have waiting to enter the road.
inline constexpr std::uint64_t GROUND_UNIT_CAP = 20;
inline constexpr std::uint64_t FLYING_UNIT_CAP = 4;

// Late in the match new squads and slingshot casts grow stronger: from this
// match time on, one step of growth each LATE_STEP_SECONDS, the strength
// 1 + k + LATE_GROWTH_SQUARE k^2 after k steps.
inline constexpr double LATE_START_SECONDS = 300;
inline constexpr double LATE_STEP_SECONDS = 90;
inline constexpr double LATE_GROWTH_SQUARE = 0.05;
constexpr double late_strength(double k) { return 1 + k + LATE_GROWTH_SQUARE * (k * k); }
// From these match times a unit that gets through takes two, then three
// times its lives.
inline constexpr double BREACH_DOUBLE_SECONDS = 480;
inline constexpr double BREACH_TRIPLE_SECONDS = 660;

// The slingshot: price, the child's wind-up, the cooldown (shortened by
// lateness down to its floor), a cast's damage and radius, and a cast on a
// gate, which takes these lives one cast in GATE_CAST_ODDS.
inline constexpr double SLING_PRICE = 1000;
inline constexpr double SLING_WIND_UP_SECONDS = 3.2;
inline constexpr double SLING_COOLDOWN = 24;
inline constexpr double SLING_MIN_COOLDOWN = 12;
inline constexpr double SLING_BASE_DAMAGE = 520;
inline constexpr double SLING_CAST_RADIUS = 3.8;
inline constexpr std::uint8_t GATE_CAST_LIVES = 3;
inline constexpr std::uint64_t GATE_CAST_ODDS = 2;
// A cast strikes a tower whose slot lies within this reach of where it lands
// (1.1 times more for each level above the first); a cast at a tower aims
// this high.
inline constexpr double SLING_TOWER_REACH = 0.72;
inline constexpr double SLING_TOWER_AIM_HEIGHT = 0.85;

// The assault: how long it lasts, its cooldown, and what it multiplies.
inline constexpr double ASSAULT_SECONDS = 6.0;
inline constexpr double ASSAULT_COOLDOWN = 24.0;
inline constexpr double ASSAULT_SPEED = 1.45;
inline constexpr double ASSAULT_FIRE_FACTOR = 1.35;

// The helicopter's ink rockets: cooldown, blast radius, damage.
inline constexpr double ROCKET_COOLDOWN = 3.6;
inline constexpr double ROCKET_RADIUS = 1.45;
inline constexpr double ROCKET_DAMAGE = 100;

// Barracks guards: a guard's hit points are this factor x the Guard hit
// points x the branch's health multiplier; a lost guard comes back after
// these seconds. Index barracks level - 1.
inline constexpr std::array<double, 3> GUARD_LEVEL_FACTOR{1.0, 1.4, 1.85};
inline constexpr std::array<double, 3> GUARD_RESPAWN_SECONDS{9.0, 8.0, 7.0};

}  // namespace pel::sim
