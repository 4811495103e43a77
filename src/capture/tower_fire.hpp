#pragma once
// What each side's towers did in a match, read from its views as they come:
// the shots they fired and the health their enemies lost to them. The match
// keeps no record of who hurt whom, so health an enemy lost while it stood in
// range of a finished tower of the other side, with no unit of that side in
// reach of it and no slingshot brick of that side in the air, counts as the
// towers'. The state document reports the tally, so a gate that films towers
// can tell towers that fire and hurt from towers that stand idle.
#include <array>
#include <cstdint>

namespace pel::sim {
struct SimView;
}

namespace pel::capture {

// Each count per side. A Beam does not shoot: it burns its target every
// tick it holds it, and a Glue tower pulses; those are kept apart from the
// shots, which the match's own shots_fired counts among every projectile.
struct TowerFireTally {
  // Shells of Cannons and Splash towers.
  std::array<std::uint64_t, 2> shots{};
  // Ticks a Beam burned a target.
  std::array<std::uint64_t, 2> burn_ticks{};
  // Pulses of Glue towers.
  std::array<std::uint64_t, 2> glue_pulses{};
  // Health the other side's units lost to them, in whole units (each unit's
  // health runs from 1 to 0).
  std::array<double, 2> hurt{};

  // Whether the side's towers fired in any of these ways.
  bool fired(std::uint8_t side) const;
  // The view `now` arrived after `before` (none for the match's first).
  void observe(const sim::SimView* before, const sim::SimView& now);
};

// Slack added to a unit's own reach before it counts as near an enemy: it
// may have shot from a little further a moment before.
inline constexpr double UNIT_REACH_SLACK = 1.0;

}  // namespace pel::capture
