#pragma once
// A built tower and its specialisation state.
#include <array>
#include <cstdint>
#include <optional>

#include "sim/match/balance.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

// A tower's specialisation: path 0 is none.
struct BranchState {
  std::uint8_t path = 0;  // 0 = none, 1..3
  std::uint8_t rank = 0;  // 0..3
  double cooldown = 0;    // seconds until the branch may act again
  std::uint8_t burst = 0;

  friend bool operator==(const BranchState&, const BranchState&) = default;
};

// Finished when build_left <= 0, powered when power > 0.
struct Tower {
  BranchState branch;
  double build_left = 0;   // construction seconds left
  double build_total = 0;  // construction time
  double power = 0;        // seconds of power left
  Vec2 rally{};            // rally point of a barracks' guards
  std::array<double, 3> guard_respawn{};  // respawn timer of each guard
  std::uint8_t slot = 0;   // slot id 0..31
  std::uint8_t side = 0;
  TowerKind kind = TowerKind::Cannon;
  std::uint8_t level = 1;  // 1..3
  std::uint8_t sling_hits = 0;
  float cd = 0;  // fire cooldown
  std::optional<std::uint32_t> target;
  float lock_t = 0;
  float flash = 0;

  bool finished() const { return build_left <= 0; }
  bool powered() const { return power > 0; }
  // Reach of its fire: the level's range, widened by its specialisation.
  double range() const;

  friend bool operator==(const Tower&, const Tower&) = default;
};

inline constexpr std::size_t SLOTS_PER_SIDE = 16;

}  // namespace pel::sim
