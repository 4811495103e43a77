/*
 * Reads a match view against the campaign field its arena plays on. The road is built once per
 * field and cached; a slot id splits into a half (slot / SLOTS_PER_SIDE) and a number within that
 * half; towers are found by scanning the view's tower list in order. Each slot lookup rejects ids
 * at or past SLOT_IDS before indexing.
 */
#include "gates/match_reading.hpp"

#include <array>

#include "base/once_cell.hpp"
#include "sim/geometry/campaign_fields.hpp"

namespace pel::gates {

namespace {

// Arenas above the last campaign level play on its field.
std::uint8_t field_index(const sim::SimView& view) {
  return view.arena < sim::CAMPAIGN_LEVEL_COUNT ? view.arena : sim::CAMPAIGN_LEVEL_COUNT;
}

}  // namespace

const sim::Path& arena_road(const sim::SimView& view) {
  // One cell per campaign field, plus one for the field that every arena past the last level
  // shares; each path is created on its first request and reused after that.
  static std::array<base::OnceCell<sim::Path>, sim::CAMPAIGN_LEVEL_COUNT + 1> roads;
  std::uint8_t level = field_index(view);
  return roads[level].get([level] { return sim::Path::create(sim::field_of_level(level).road); });
}

std::optional<sim::Vec2> slot_position(const sim::SimView& view, std::uint8_t slot) {
  if (slot >= SLOT_IDS) return std::nullopt;
  const auto& row = sim::field_of_level(field_index(view)).slots[slot / sim::SLOTS_PER_SIDE];
  std::size_t number = slot % sim::SLOTS_PER_SIDE;
  // A half's row can hold fewer slots than SLOTS_PER_SIDE, so a number past its end has no
  // position.
  if (number >= row.size()) return std::nullopt;
  return row[number];
}

std::uint8_t slot_owner(const sim::SimView& view, std::uint8_t slot) {
  if (slot >= SLOT_IDS) return 2;
  return view.slot_owners[slot / sim::SLOTS_PER_SIDE][slot % sim::SLOTS_PER_SIDE];
}

double road_distance(const sim::Path& road, sim::Vec2 point) { return road.project(point[0], point[1]).first; }

const sim::TowerView* tower_on(const sim::SimView& view, std::uint8_t slot) {
  for (const sim::TowerView& t : view.towers)
    if (t.slot == slot) return &t;
  return nullptr;
}

const sim::TowerView* first_tower(const sim::SimView& view, std::uint8_t side, sim::TowerKind kind) {
  for (const sim::TowerView& t : view.towers)
    if (t.side == side && t.kind == kind) return &t;
  return nullptr;
}

}  // namespace pel::gates
