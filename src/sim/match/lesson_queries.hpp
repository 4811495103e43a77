#pragma once
// Where the lesson coach points the player (always side 0), and the free
// build slots the scenario gates use. All read a view and change nothing.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "data/kinds.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct SimView;

// The free slot of the player where a tower of the kind would serve best:
// for a Bank the one nearest the road's start, for the others the one whose
// reach covers the most road; equal scores go to the later slot.
std::optional<std::uint8_t> best_free_slot_hint(const SimView& view, data::TowerKind kind);

// The free slots of row 0 that come first and last along the road, when
// there are at least two.
std::optional<std::pair<std::uint8_t, std::uint8_t>> free_slot_span(const SimView& view);

// The road point beside the player's first barracks.
std::optional<Vec2> barracks_road_point(const SimView& view);

// The slot position of the enemy tower nearest to falling to the slingshot,
// or where side 1's child stands when the enemy has no tower.
Vec2 weakest_enemy_tower(const SimView& view);

// The slots of the built-in layout without a tower, side by side in the
// given order, whatever the view's arena.
class EmptySlots {
 public:
  EmptySlots(const SimView& view, std::vector<std::uint8_t> sides);
  // The next (slot id, position); nothing when done.
  std::optional<std::pair<std::uint8_t, Vec2>> next();

 private:
  const SimView& view_;
  std::vector<std::uint8_t> sides_;
  std::size_t side_at_ = 0;
  std::size_t index_ = 0;
};

}  // namespace pel::sim
