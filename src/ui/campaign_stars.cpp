/*
 * Decides a campaign level's extra goal and the stars of a finished match, reading the send counts
 * straight from the stats' orders array by SendIndex position. A match scores 0 unless side 0 won
 * a level found in the table; otherwise it scores 1 for the win, plus 1 for the extra goal and 1
 * for keeping 70% of the starting lives.
 */
#include "ui/campaign_stars.hpp"

#include "data/campaign_levels.hpp"
#include "sim/view.hpp"

namespace pel::ui {

namespace {

// The campaign counters keep the player's sends in this order of kinds.
enum SendIndex : std::size_t { CAR, SQUAD, TANK, PLANE, SNIPER, ANTI_AIR, GUARD, HELICOPTER };

std::uint16_t built(const sim::Stats& s, data::TowerKind kind) { return s.built[static_cast<std::size_t>(kind)]; }

}  // namespace

bool extra_goal_met(const sim::SimView& view) {
  const sim::Stats& s = view.campaign;
  // Indexed with SendIndex, so that enum's order must match the order of the counters in orders.
  const auto& sent = s.orders;
  bool slung = view.slings_used[0] > 0;
  using data::TowerKind;
  switch (view.arena) {
    case 1: return built(s, TowerKind::Cannon) > 0 && s.upgrades > 0 && sent[SQUAD] >= 2;
    case 2: return sent[TANK] > 0 && sent[SNIPER] > 0;
    case 3: return built(s, TowerKind::Glue) > 0 && sent[CAR] > 0;
    case 4: return sent[PLANE] > 0 && sent[ANTI_AIR] > 0;
    case 5: return built(s, TowerKind::Barracks) > 0 && s.rallied > 0;
    case 6: return built(s, TowerKind::Bank) > 0 && s.planned > 0;
    case 7: return slung;
    case 8: return s.branched > 0;
    case 9: return sent[HELICOPTER] > 0 && sent[ANTI_AIR] > 0;
    case 10: return s.planned > 0 && s.branched > 0 && slung;
    default: return false;
  }
}

std::uint8_t campaign_stars(const sim::SimView& view) {
  const data::CampaignLevel* row = data::campaign_level(view.arena);
  // A missing level row, no result, or a result whose first value is not 0 all give 0 stars.
  if (!row || !view.result || view.result->first != 0) return 0;
  // The share of lives is taken in single precision: 14 of 20 is just enough.
  bool lives_kept = static_cast<float>(view.lives[0]) >= static_cast<float>(row->lives[0]) * 0.7F;
  return static_cast<std::uint8_t>(1 + (extra_goal_met(view) ? 1 : 0) + (lives_kept ? 1 : 0));
}

}  // namespace pel::ui
