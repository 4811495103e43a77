#pragma once
// The campaign levels' extra goals and the stars a finished level earns,
// read from a match view; the result panel, the state report and the
// progress kept in the settings all count stars by these two.
#include <cstdint>

namespace pel::sim {
struct SimView;
}

namespace pel::ui {

// Whether the view's campaign level has met its extra goal, from the
// player's send and build counters and side 0's slingshot use; false
// outside levels 1 to 10.
bool extra_goal_met(const sim::SimView& view);

// 0 unless side 0 won a level 1 to 10; then 1, plus 1 for the extra goal,
// plus 1 when side 0 kept at least 70% of the level's starting lives.
std::uint8_t campaign_stars(const sim::SimView& view);

}  // namespace pel::ui
