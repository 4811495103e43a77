#pragma once
// The two latest match views and the render view drawn between them. The
// simulation thread publishes a view after each batch of ticks; the window
// draws at its own rate, so each frame blends from the older view toward
// the newer one and reaches it after the ticks between them have passed.
#include <chrono>
#include <cstdint>
#include <optional>

#include "sim/view.hpp"

namespace pel::app {

// Most ticks one blend covers: a longer gap is crossed in 4/30 s.
constexpr std::uint64_t MAX_BLEND_TICKS = 4;

// Share of the way from the previous to the current view, `elapsed`
// seconds after the current one arrived with `ticks` ticks between them.
float interpolation_factor(std::uint64_t ticks, float elapsed);

// Empties the index (keeping its storage) and fills it from the view.
void rebuild_view_index(sim::ViewIndex& index, const sim::SimView& view);

struct ViewHistory {
  std::optional<sim::SimView> view;       // newest snapshot
  std::optional<sim::SimView> prev_view;  // the one it replaced
  sim::ViewIndex view_index;              // describes prev_view
  std::chrono::steady_clock::time_point last_snapshot_at = std::chrono::steady_clock::now();
  std::uint64_t last_view_id = 0;

  // Whether a fresh snapshot counts as new: another tick, or events.
  bool is_new(const sim::SimView& snapshot) const;
  // A new snapshot arrived at `now`: the current view moves back (indexed)
  // and the clocks move on. The caller hands the events on, then `replace`s.
  void advance(const sim::SimView& snapshot, std::chrono::steady_clock::time_point now);
  // The snapshot becomes the current view (also when nothing is new).
  void replace(sim::SimView snapshot) { view = std::move(snapshot); }
  void clear() {
    view.reset();
    prev_view.reset();
  }

  // The frame's view: none without a current view, a plain copy without an
  // older one to blend from, else the blend at `now`.
  std::optional<sim::SimView> render_view(std::chrono::steady_clock::time_point now) const;
};

}  // namespace pel::app
