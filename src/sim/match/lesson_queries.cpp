/*
 * Answers the coach's placement questions from a read-only view. Slot ownership comes from
 * view.slot_owners and occupancy from view.towers. Positions and the road come from the field of
 * the view's arena, rebuilt as a Path on each call. Scores and road positions are compared with
 * total_less, so a NaN has a fixed place. EmptySlots instead walks the built-in layout as a
 * resumable cursor.
 */
#include "sim/match/lesson_queries.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/fatal.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/geometry/float_key.hpp"
#include "sim/tick/sling.hpp"
#include "sim/view.hpp"

namespace pel::sim {

namespace {

bool has_tower(const SimView& view, std::uint8_t slot) {
  return std::any_of(view.towers.begin(), view.towers.end(), [&](const TowerView& t) { return t.slot == slot; });
}

std::uint8_t owner_of(const SimView& view, std::uint8_t slot) {
  // Slot ids run side * SLOTS_PER_SIDE + index, so any id from 2 * SLOTS_PER_SIDE up stops the
  // program.
  if (slot >= 2 * SLOTS_PER_SIDE) base::fatal("номер слота " + std::to_string(slot) + " вне таблицы");
  return view.slot_owners[slot / SLOTS_PER_SIDE][slot % SLOTS_PER_SIDE];
}

bool free_for_player(const SimView& view, std::uint8_t slot) {
  return owner_of(view, slot) == 0 && !has_tower(view, slot);
}

const Field& field_of(const SimView& view) { return field_of_level(view.arena); }

// The free slots of the view's field, row 0 first, with their positions.
std::vector<std::pair<std::uint8_t, Vec2>> free_slots(const SimView& view, std::size_t rows) {
  std::vector<std::pair<std::uint8_t, Vec2>> out;
  const Field& f = field_of(view);
  for (std::size_t row = 0; row < rows; ++row)
    for (std::size_t i = 0; i < f.slots[row].size() && i < SLOTS_PER_SIDE; ++i) {
      auto id = static_cast<std::uint8_t>(row * SLOTS_PER_SIDE + i);
      if (free_for_player(view, id)) out.push_back({id, f.slots[row][i]});
    }
  return out;
}

// Road length whose segment midpoints lie within `range` of p.
double covered_road(const std::vector<Vec2>& road, Vec2 p, double range) {
  // The sum stays -0.0 when no segment counts, which total_less ranks below +0.0.
  double sum = -0.0;
  for (std::size_t i = 0; i + 1 < road.size(); ++i) {
    const Vec2& a = road[i];
    const Vec2& b = road[i + 1];
    // Only the midpoint is tested, strictly inside the range, and a segment that passes counts in
    // full.
    if (distance(midpoint(a, b), p) < range) sum += distance(b, a);
  }
  return sum;
}

}  // namespace

std::optional<std::uint8_t> best_free_slot_hint(const SimView& view, data::TowerKind kind) {
  const Field& f = field_of(view);
  Path road = Path::create(f.road);
  std::optional<std::uint8_t> best;
  double best_score = 0;
  for (const auto& [id, p] : free_slots(view, 2)) {
    // For a Bank the score is the negated position along the road, so the slot nearest the start
    // scores highest.
    double score = kind == TowerKind::Bank ? -road.project(p[0], p[1]).first
                                           : covered_road(road.pts, p, tower_spec(kind).range[0]);
    // `!total_less(score, best_score)` accepts equal scores, so a tie goes to the later slot, and
    // row 1 comes after row 0.
    if (!best || !total_less(score, best_score)) {
      best = id;
      best_score = score;
    }
  }
  return best;
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> free_slot_span(const SimView& view) {
  Path road = Path::create(field_of(view).road);
  std::vector<std::pair<double, std::uint8_t>> along;
  // Only row 0 is considered.
  for (const auto& [id, p] : free_slots(view, 1)) along.push_back({road.project(p[0], p[1]).first, id});
  // The stable sort keeps slots with equal road positions in id order.
  std::stable_sort(along.begin(), along.end(), [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  if (along.size() < 2) return std::nullopt;
  return std::pair{along.front().second, along.back().second};
}

std::optional<Vec2> barracks_road_point(const SimView& view) {
  for (const TowerView& t : view.towers) {
    if (t.side != 0 || t.kind != TowerKind::Barracks) continue;
    Path road = Path::create(field_of(view).road);
    // Projects the tower onto the road and samples that distance back to the road point beside it.
    // Only the first side-0 barracks in the view's tower order is used.
    return road.sample(road.project(t.pos[0], t.pos[1]).first).first;
  }
  return std::nullopt;
}

Vec2 weakest_enemy_tower(const SimView& view) {
  const TowerView* best = nullptr;
  int best_margin = 0;
  for (const TowerView& t : view.towers) {
    if (t.side == 0) continue;
    // The margin is the level less the slingshot hits, floored at 0. The lowest margin wins, and
    // the first tower found wins a tie.
    int margin = std::max(0, t.level - t.sling_hits);
    if (!best || margin < best_margin) {
      best = &t;
      best_margin = margin;
    }
  }
  return best ? best->pos : home_gate_offset(1);
}

EmptySlots::EmptySlots(const SimView& view, std::vector<std::uint8_t> sides) : view_(view), sides_(std::move(sides)) {}

std::optional<std::pair<std::uint8_t, Vec2>> EmptySlots::next() {
  // Always the built-in layout, never the view's field.
  const SlotLayout& layout = tower_slot_layout();
  while (side_at_ < sides_.size()) {
    std::uint8_t side = sides_[side_at_];
    if (side > 1) base::fatal("сторона " + std::to_string(side) + " вне таблицы слотов");
    const auto& row = layout[side];
    while (index_ < row.size()) {
      // index_ advances before the return, so the next call resumes after the returned slot; it
      // resets when the cursor moves to the next side.
      std::size_t i = index_++;
      auto id = static_cast<std::uint8_t>(side * SLOTS_PER_SIDE + i);
      if (!has_tower(view_, id)) return std::pair{id, row[i]};
    }
    ++side_at_;
    index_ = 0;
  }
  return std::nullopt;
}

}  // namespace pel::sim
