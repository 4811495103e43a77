#pragma once
// What the checking steps read of a match view: its field's road and slots,
// who owns a slot, which tower stands where. Slot ids number both halves as
// the towers do: half * 16 + number.
#include <cstdint>
#include <optional>

#include "sim/arena.hpp"
#include "sim/view.hpp"

namespace pel::gates {

inline constexpr std::uint8_t SLOT_IDS = 32;

// The road of the view's arena, built once per arena.
const sim::Path& arena_road(const sim::SimView& view);
// Where a slot of the view's arena stands; none when its half has no such
// slot.
std::optional<sim::Vec2> slot_position(const sim::SimView& view, std::uint8_t slot);
// The side whose territory holds the slot; 2 for neutral ground or a slot
// the half does not have.
std::uint8_t slot_owner(const sim::SimView& view, std::uint8_t slot);
// Road distance of the point's nearest road point.
double road_distance(const sim::Path& road, sim::Vec2 point);

// The tower standing on the slot, of either side.
const sim::TowerView* tower_on(const sim::SimView& view, std::uint8_t slot);
// The side's first tower of the kind in view order.
const sim::TowerView* first_tower(const sim::SimView& view, std::uint8_t side, sim::TowerKind kind);
// A tower is finished once its construction has run to the end.
inline bool finished(const sim::TowerView& tower) { return tower.build >= 1.0F; }

}  // namespace pel::gates
