/*
 * Scores a finished campaign match and keeps the stars of each level. extra_goal_met checks a
 * level's side task from the campaign counters, and campaign_stars adds that to the win and a
 * lives test. record_campaign_result folds the stars into the CampaignProgress array and reports
 * which level a first win opened. campaign_level_open and next_campaign_level only read that
 * array, so they show the last write of record_campaign_result. Levels are 1-based at index level
 * - 1, and arena 0 means outside the campaign.
 */
#include "ui/campaign_levels.hpp"

#include <algorithm>
#include <string>

#include "base/fatal.hpp"
#include "data/campaign_levels.hpp"
#include "sim/view.hpp"

namespace pel::ui {

namespace {

// Levels 1 to 9 are offered in turn; after them the last level stays on offer.
constexpr std::uint8_t LAST_LEVEL_IN_TURN = 9;
constexpr std::uint64_t SEED_FACTOR = 0x5851F42D4C957F2DULL;
constexpr std::uint64_t SEED_OFFSET = 77;

// Casts the kind to its index in the stats' per-kind build counters.
std::uint16_t built(const sim::Stats& s, data::TowerKind kind) { return s.built[static_cast<std::size_t>(kind)]; }

}  // namespace

bool extra_goal_met(const sim::SimView& view) {
  const sim::Stats& s = view.campaign;
  // Send counts come from the stats' own sends(kind) lookup.
  auto sent = [&s](data::UnitKind kind) { return s.sends(kind); };
  // Only side 0's slingshot counter is read, so the goals of levels 7 and 10 concern that side
  // alone.
  bool slung = view.slings_used[0] > 0;
  using data::TowerKind;
  using data::UnitKind;
  switch (view.arena) {
    // Level 1 needs a cannon, at least one upgrade and at least two squads sent; one squad sent
    // leaves it unmet.
    case 1: return built(s, TowerKind::Cannon) > 0 && s.upgrades > 0 && sent(UnitKind::Squad) >= 2;
    case 2: return sent(UnitKind::Tank) > 0 && sent(UnitKind::Sniper) > 0;
    case 3: return built(s, TowerKind::Glue) > 0 && sent(UnitKind::Car) > 0;
    case 4: return sent(UnitKind::Plane) > 0 && sent(UnitKind::AntiAir) > 0;
    case 5: return built(s, TowerKind::Barracks) > 0 && s.rallied > 0;
    case 6: return built(s, TowerKind::Bank) > 0 && s.planned > 0;
    case 7: return slung;
    case 8: return s.branched > 0;
    case 9: return sent(UnitKind::Helicopter) > 0 && sent(UnitKind::AntiAir) > 0;
    case 10: return s.planned > 0 && s.branched > 0 && slung;
    default: return false;
  }
}

std::uint8_t campaign_stars(const sim::SimView& view) {
  const data::CampaignLevel* row = data::campaign_level(view.arena);
  // A level absent from the table, a match without a result, or a result whose first value is not
  // 0 all score 0.
  if (!row || !view.result || view.result->first != 0) return 0;
  // The share of lives is taken in single precision: 14 of 20 is just enough.
  bool lives_kept = static_cast<float>(view.lives[0]) >= static_cast<float>(row->lives[0]) * 0.7F;
  // The result is 1 to 3: a win with both extras gives 1 + 1 + 1 = 3.
  return static_cast<std::uint8_t>(1 + (extra_goal_met(view) ? 1 : 0) + (lives_kept ? 1 : 0));
}

bool campaign_level_open(const CampaignProgress& progress, std::uint8_t level) {
  if (level < 1 || level > CAMPAIGN_LEVEL_COUNT) return false;
  // Level n reads index n - 2, which holds level n - 1's stars; for level 4 that is progress[2].
  return level == 1 || progress[level - 2] > 0;
}

std::uint8_t next_campaign_level(const CampaignProgress& progress) {
  for (std::uint8_t level = 1; level <= LAST_LEVEL_IN_TURN; ++level) {
    // Level 10's own stars are never checked, so it is offered once 1 to 9 all have stars.
    if (progress[level - 1] == 0) return level;
  }
  return CAMPAIGN_LEVEL_COUNT;
}

std::uint64_t campaign_seed(std::uint64_t counter, std::uint8_t level) {
  // Unsigned arithmetic wraps on overflow; counter 0 and level 3 give 0 + 3 + 77 = 80.
  return counter * SEED_FACTOR + level + SEED_OFFSET;
}

std::optional<CampaignResult> record_campaign_result(CampaignProgress& progress, const sim::SimView& view) {
  if (!view.result || view.arena == 0) return std::nullopt;
  // Checked before the array is indexed, so progress[level - 1] below stays in range.
  if (view.arena > CAMPAIGN_LEVEL_COUNT) base::fatal("уровень кампании вне таблицы: " + std::to_string(view.arena));
  CampaignResult r;
  r.level = view.arena;
  r.earned = campaign_stars(view);
  // A reference into progress, so the assignment below updates the caller's record.
  std::uint8_t& stored = progress[r.level - 1];
  // Opens the next level only when this one had no stars before: level 4 at 0 stars won with 2
  // opens 5, while a replay at 3 stars opens nothing.
  if (stored == 0 && r.earned > 0 && r.level < CAMPAIGN_LEVEL_COUNT) r.opened = static_cast<std::uint8_t>(r.level + 1);
  // A worse replay keeps the better score; stored 3 with earned 1 stays 3, and a loss leaves it as
  // it was.
  stored = std::max(stored, r.earned);
  r.stored = stored;
  return r;
}

}  // namespace pel::ui
