#pragma once
// The campaign's rules on the interface side: the extra goal of a level, the
// stars a finished level earns, and the progress kept in the settings (which
// levels are open, which one comes next, the seed of a level's match, and
// what a result does to the stored stars). The result panel, the state
// report, the frame driver and the campaign screens all go by these; the
// level table itself is data/campaign_levels.hpp.
#include <array>
#include <cstdint>
#include <optional>

namespace pel::sim {
struct SimView;
}

namespace pel::ui {

constexpr std::uint8_t CAMPAIGN_LEVEL_COUNT = 10;

// Stars per level 1..10 at index level - 1, each 0..3; 0 is a level not won.
using CampaignProgress = std::array<std::uint8_t, CAMPAIGN_LEVEL_COUNT>;

// Whether the view's campaign level has met its extra goal, from the
// player's send and build counters and side 0's slingshot use; false
// outside levels 1 to 10.
bool extra_goal_met(const sim::SimView& view);

// 0 unless side 0 won a level 1 to 10; then 1, plus 1 for the extra goal,
// plus 1 when side 0 kept at least 70% of the level's starting lives.
std::uint8_t campaign_stars(const sim::SimView& view);

// Level 1 is always open, level n when level n - 1 has a star; nothing
// outside 1 to 10 is.
bool campaign_level_open(const CampaignProgress& progress, std::uint8_t level);

// The level the campaign offers next: the first of 1 to 9 without stars,
// else 10 (replayed for ever once everything is won).
std::uint8_t next_campaign_level(const CampaignProgress& progress);

// The seed of a campaign match of `level`, from the dispatcher's seed
// counter (wrapping).
std::uint64_t campaign_seed(std::uint64_t counter, std::uint8_t level);

// What a campaign match's first result did to the progress.
struct CampaignResult {
  std::uint8_t level = 0;
  std::uint8_t earned = 0;  // this match's stars, 0 after a loss or a draw
  std::uint8_t stored = 0;  // the level's stars now
  // The level a first win opened (none after level 10): the house walks there.
  std::optional<std::uint8_t> opened;
};

// Keeps the better of the stored and the earned stars of the view's level.
// None for a view without a result or outside the campaign; a campaign level
// beyond the table stops the program.
std::optional<CampaignResult> record_campaign_result(CampaignProgress& progress, const sim::SimView& view);

}  // namespace pel::ui
