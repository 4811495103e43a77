#pragma once
// Towers: construction, power from connected ground, and removal with refund.
#include "sim/tower.hpp"

namespace pel::sim {

// Power of a supplied tower, in seconds: how long it keeps working once its
// ground is lost or cut off.
inline constexpr double TOWER_POWER_SECONDS = 35.0;
inline constexpr double TOWER_BUILD_SECONDS = 2.5;
// Share of what went into a tower that comes back when it is packed up.
inline constexpr double TOWER_REFUND_SHARE = 0.6;

// Coins that went into the tower: its level prices and its branch ranks.
double tower_paid(const Tower& tower);
// Coins returned for the tower when it is packed up.
double tower_refund(const Tower& tower);

}  // namespace pel::sim
