/*
 * Keeps the two newest simulation snapshots and blends a render view between them. advance must
 * run before replace, so that the outgoing view is indexed and moved back to prev_view before the
 * new one takes its place.
 */
#include "app/view_history.hpp"

#include <algorithm>

namespace pel::app {

float interpolation_factor(std::uint64_t ticks, float elapsed) {
  std::uint64_t n = std::min(ticks, MAX_BLEND_TICKS);
  if (n == 0) return 1;
  // Every 30 ticks make one second. For example, 2 ticks with 0.033 s elapsed gives a span of
  // 0.0667 s and a factor of 0.5; larger counts are capped at 4 ticks first.
  float span = static_cast<float>(n) / 30.0F;
  return std::min(1.0F, elapsed / span);
}

void rebuild_view_index(sim::ViewIndex& index, const sim::SimView& view) {
  index.units.clear();
  index.projectiles.clear();
  index.towers.clear();
  // Later positions win, as the lookup expects of a repeated key.
  for (std::size_t i = 0; i < view.units.size(); ++i) index.units[view.units[i].id] = i;
  for (std::size_t i = 0; i < view.projectiles.size(); ++i) index.projectiles[view.projectiles[i].id] = i;
  for (std::size_t i = 0; i < view.towers.size(); ++i) index.towers[view.towers[i].slot] = i;
}

bool ViewHistory::is_new(const sim::SimView& snapshot) const {
  return snapshot.tick != last_view_id || !snapshot.events.empty();
}

void ViewHistory::advance(const sim::SimView& snapshot, std::chrono::steady_clock::time_point now) {
  if (view) {
    rebuild_view_index(view_index, *view);
    prev_view = std::move(view);
    // A moved-from optional stays engaged, so the reset makes render_view return none until
    // replace supplies the new view.
    view.reset();
  }
  last_snapshot_at = now;
  last_view_id = snapshot.tick;
}

std::optional<sim::SimView> ViewHistory::render_view(std::chrono::steady_clock::time_point now) const {
  if (!view) return std::nullopt;
  // A tick that is not later than the previous one is shown as it is, unblended.
  if (!prev_view || view->tick <= prev_view->tick) return *view;
  float elapsed = std::chrono::duration<float>(now - last_snapshot_at).count();
  float u = interpolation_factor(view->tick - prev_view->tick, std::max(elapsed, 0.0F));
  return sim::SimView::clone(*prev_view, *view, u, view_index);
}

}  // namespace pel::app
