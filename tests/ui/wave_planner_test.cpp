// The wave planner's editing rules, costs and queue times, and its screen's
// buttons and scrolling as the dispatcher sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <nlohmann/json.hpp>

#include "portrait_screen.hpp"
#include "sim/match/balance.hpp"
#include "sim/view.hpp"
#include "ui/language_guard.hpp"
#include "ui/menu_pages.hpp"
#include "ui/wave_planner.hpp"

namespace pel::ui {
namespace {

using data::UnitKind;
using data::WaveOrder;
using K = UnitKind;

using pel::testing::H;
using pel::testing::W;

// Wraps `act` so every edit in these tests names its argument byte: a unit card for `WaveAdd` (4
// is Tank, 1 Sniper and 6 Helicopter, going by the expected drafts below) and a draft row for the
// other edits.
UiAction with(UiActionId id, std::uint8_t arg) { return act(id, arg); }

// Each call starts from a fresh planner holding only the given draft and tab, applies the actions
// in order and returns the draft. Expectations therefore test the editing rules alone, with no
// view, screen or saved plan involved.
std::vector<WaveOrder> after(std::vector<WaveOrder> draft, std::initializer_list<UiAction> actions,
                             bool queue_tab = false) {
  WavePlanner p;
  p.draft = std::move(draft);
  p.queue_tab = queue_tab;
  for (const UiAction& a : actions) p.apply_action(a);
  return p.draft;
}

// The draft holds at most three orders and the cards run from 0 to 6. Only the first order starts
// at 0; every later one gets a 15 s delay.
TEST(WavePlannerEditing, AddedOrdersStartAtOnceThenFollowAfterFifteen) {
  EXPECT_EQ(after({}, {with(UiActionId::WaveAdd, 4), with(UiActionId::WaveAdd, 1), with(UiActionId::WaveAdd, 6)}),
            (std::vector<WaveOrder>{{K::Tank, 0}, {K::Sniper, 15}, {K::Helicopter, 15}}));
  // A fourth, and a card past the seven, change nothing.
  const std::vector<WaveOrder> full{{K::Tank, 0}, {K::Sniper, 15}, {K::Car, 15}};
  // The draft already holds three orders, so this add is dropped.
  EXPECT_EQ(after(full, {with(UiActionId::WaveAdd, 0)}), full);
  // Card 7 is one past the last card index, so nothing is added.
  EXPECT_EQ(after({}, {with(UiActionId::WaveAdd, 7)}), std::vector<WaveOrder>{});
  // Removing the first keeps the second's 15 s, now its start.
  EXPECT_EQ(after(full, {with(UiActionId::WaveRemove, 0)}), (std::vector<WaveOrder>{{K::Sniper, 15}, {K::Car, 15}}));
  // Row 3 does not exist in a three-row draft, so the remove is ignored.
  EXPECT_EQ(after(full, {with(UiActionId::WaveRemove, 3)}), full);
}

// Delays step by 5 and are clamped to 0..60 instead of wrapping in the byte. For example, 3 minus
// 5 gives 0, not a value near 255, and 58 plus 5 stops at 60 rather than reaching 63.
TEST(WavePlannerEditing, DelaysMoveInFivesWithinAMinute) {
  struct Case {
    std::uint8_t delay;
    UiActionId id;
    std::uint8_t expected;
  };
  for (const Case& c : {Case{15, UiActionId::WaveDelayLess, 10}, Case{0, UiActionId::WaveDelayLess, 0},
                        Case{3, UiActionId::WaveDelayLess, 0}, Case{55, UiActionId::WaveDelayMore, 60},
                        Case{60, UiActionId::WaveDelayMore, 60}, Case{58, UiActionId::WaveDelayMore, 60}}) {
    // Labels any failure with the starting delay, since all cases share one expectation line.
    SCOPED_TRACE(std::to_string(c.delay));
    EXPECT_EQ(after({{K::Car, c.delay}}, {with(c.id, 0)})[0].delay_seconds, c.expected);
  }
  // Row 1 does not exist in a one-row draft, so the delay change is ignored.
  EXPECT_EQ(after({{K::Car, 10}}, {with(UiActionId::WaveDelayMore, 1)}), (std::vector<WaveOrder>{{K::Car, 10}}));
}

// Moving a row carries its delay with it, so Car keeps its 15 s even when it becomes the first
// order. Moving the first row earlier, or the last row later, changes nothing.
TEST(WavePlannerEditing, ReorderingAndTheQueueTab) {
  const std::vector<WaveOrder> two{{K::Tank, 0}, {K::Car, 15}};
  const std::vector<WaveOrder> swapped{{K::Car, 15}, {K::Tank, 0}};
  EXPECT_EQ(after(two, {with(UiActionId::WaveEarlier, 1)}), swapped);
  EXPECT_EQ(after(two, {with(UiActionId::WaveLater, 0)}), swapped);
  EXPECT_EQ(after(two, {with(UiActionId::WaveEarlier, 0)}), two);
  EXPECT_EQ(after(two, {with(UiActionId::WaveLater, 1)}), two);
  // Edits arriving while the queue shows are ignored.
  EXPECT_EQ(after(two, {with(UiActionId::WaveRemove, 0), with(UiActionId::WaveAdd, 0)}, true), two);

  // Switching to either tab resets the scroll to 0, so each tab opens at its top.
  WavePlanner p;
  p.scroll = 30;
  p.apply_action(act(UiActionId::WaveQueue));
  EXPECT_TRUE(p.queue_tab);
  EXPECT_EQ(p.scroll, 0);
  p.scroll = 30;
  p.apply_action(act(UiActionId::WaveCard));
  EXPECT_FALSE(p.queue_tab);
  EXPECT_EQ(p.scroll, 0);
}

// `load` throws away the unsaved draft (the Car here) and starts again from the saved plan. It
// also stores the queued waves in `existing`, takes the tab from its third argument and resets the
// scroll.
TEST(WavePlannerEditing, LoadStartsFromTheSavedPlan) {
  WavePlanner p;
  p.draft = {{K::Car, 0}};
  p.scroll = 40;
  const std::vector<WaveOrder> saved{{K::Tank, 0}};
  // The fields are id, kind, wait ticks and amount paid, in the order the report names them.
  const std::vector<sim::QueuedWave> queued{{7, K::Plane, 30, 140}};
  p.load(queued, saved, true);
  EXPECT_EQ(p.draft, saved);
  EXPECT_EQ(p.existing, queued);
  EXPECT_TRUE(p.queue_tab);
  EXPECT_EQ(p.scroll, 0);
}

// Saving is allowed only when the draft differs from the saved plan and is valid. An empty draft
// counts only when it clears a saved card. A Guard order, or any delay above 60, blocks saving.
TEST(WavePlannerEditing, CanSave) {
  struct Case {
    const char* name;
    std::vector<WaveOrder> draft, saved;
    bool can;
  };
  const Case cases[] = {
      {"unchanged", {{K::Tank, 0}}, {{K::Tank, 0}}, false},
      {"empty_removes_the_card", {}, {{K::Tank, 0}}, true},
      {"empty_without_card", {}, {}, false},
      {"new_card", {{K::Tank, 0}, {K::Car, 15}}, {}, true},
      {"delay_changed", {{K::Tank, 5}}, {{K::Tank, 0}}, true},
      {"guard_never", {{K::Guard, 0}}, {}, false},
      {"delay_past_a_minute", {{K::Tank, 61}}, {}, false},
  };
  for (const Case& c : cases) {
    WavePlanner p;
    p.draft = c.draft;
    EXPECT_EQ(p.can_save(c.saved), c.can) << c.name;
  }
}

// Each squad's price is discounted and rounded up on its own, then the squad prices are summed.
// Rounding the sum instead would give ceil(53.6) = 54 here only by chance. With a 0.9 discount,
// clamped to 0.5, each car costs ceil(20) = 20, for 40 in all.
TEST(WavePlannerCosts, LaunchCostRoundsEachSquadUp) {
  // Car 40 at 0.33 off: ceil(26.8) = 27 each.
  const double car = sim::unit_spec(K::Car).price;
  std::vector<WaveOrder> two_cars{{K::Car, 0}, {K::Car, 15}};
  EXPECT_EQ(launch_cost(two_cars, 0.0), 2 * car);
  EXPECT_EQ(launch_cost(two_cars, 0.33), 2 * std::ceil(car * 0.67));
  // The discount stops at one half, and below zero counts as none.
  EXPECT_EQ(launch_cost(two_cars, 0.9), 2 * std::ceil(car * 0.5));
  EXPECT_EQ(launch_cost(two_cars, -1.0), 2 * car);
  EXPECT_EQ(launch_cost({}, 0.0), 0.0);
}

// Each entry's leave time counts the wait ticks of every entry up to and including it, then
// divides by 30 and rounds up. Index 2 adds 0xFFFFFFFF to 60 ticks; the total is held at the
// 32-bit maximum instead of wrapping.
TEST(WavePlannerCosts, QueueLeaveSeconds) {
  const std::vector<sim::QueuedWave> q{{1, K::Car, 31, 40}, {2, K::Tank, 29, 110}, {3, K::Car, 0xFFFFFFFFu, 40}};
  EXPECT_EQ(queue_leave_seconds(q, 0), 2u);  // 31 ticks
  EXPECT_EQ(queue_leave_seconds(q, 1), 2u);  // 60 ticks
  EXPECT_EQ(queue_leave_seconds(q, 2), (0xFFFFFFFFull + 29) / 30);  // saturated
  EXPECT_EQ(queue_leave_seconds(std::vector<sim::QueuedWave>{{1, K::Car, 0, 40}}, 0), 0u);
}

// The report holds exactly seven keys, of which this test checks six. `panel` and `body` are both
// four-number rectangles. `max_scroll` compares equal to 12.0 because JSON numbers do not tell
// integers from doubles.
TEST(WavePlannerReport, Keys) {
  WavePlanner p;
  p.draft = {{K::Tank, 0}};
  p.existing = {{9, K::Sniper, 150, 70.5}};
  p.queue_tab = true;
  p.max_scroll = 12;
  nlohmann::json j = p.report_json();
  EXPECT_EQ(j["orders"], nlohmann::json::parse(R"([{"kind":"Tank","delay_seconds":0}])"));
  EXPECT_EQ(j["existing"], nlohmann::json::parse(R"([{"id":9,"kind":"Sniper","wait_ticks":150,"paid":70.5}])"));
  EXPECT_EQ(j["queue_tab"], true);
  EXPECT_EQ(j["max_scroll"], 12.0);
  EXPECT_EQ(j["panel"].size(), 4u);
  EXPECT_EQ(j["body"].size(), 4u);
  EXPECT_EQ(j.size(), 7u);
}

// --- The screen ------------------------------------------------------------------

struct Screen {
  // `draw_wave_planner` rewrites this list on every call. The tests read back which actions it
  // holds and where each button sits.
  ButtonList buttons;
  render::FlatBatch batch;
};

// Both sides get the same coins, so the view serves whichever side index a test draws for.
sim::SimView battle(double coins) {
  sim::SimView v;
  v.coins = {coins, coins};
  return v;
}

// Counts buttons by action id alone, whatever argument each one carries.
std::size_t count_planner_buttons(const ButtonList& list, UiActionId id) {
  return static_cast<std::size_t>(
      std::count_if(list.begin(), list.end(), [&](const UiButton& b) { return b.action.id == id; }));
}

// Matches the whole action, argument included. Returns `nullptr` when no button carries it.
const UiButton* find_planner_button(const ButtonList& list, const UiAction& a) {
  for (const UiButton& b : list)
    if (b.action == a) return &b;
  return nullptr;
}

TEST(WavePlannerScreen, CardTabButtons) {
  testing::RussianText ru;
  WavePlanner p;
  p.draft = {{K::Tank, 0}, {K::Sniper, 15}};
  Screen s;
  s.buttons.push_back({act(UiActionId::UnitCar), 0, 0, 10, 10});  // the HUD's, replaced
  // Draws for side 0 on the full window, with no blocked areas, an empty saved plan and no lesson
  // hint. The saved plan is the ninth argument; the call further down passes the draft there.
  draw_wave_planner(s.buttons, s.batch, p, battle(500), 0, W, H, {}, {}, std::nullopt);
  EXPECT_EQ(count_planner_buttons(s.buttons, UiActionId::UnitCar), 0u);
  // There is one add button per unit card while the draft has room.
  EXPECT_EQ(count_planner_buttons(s.buttons, UiActionId::WaveAdd), 7u);
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveClose)));
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveCard)));
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveQueue)));
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveConfirm)));
  // Row 0 starts at once: no shorter delay, no earlier place; row 1 the reverse.
  EXPECT_FALSE(find_planner_button(s.buttons, act(UiActionId::WaveDelayLess, 0)));
  EXPECT_FALSE(find_planner_button(s.buttons, act(UiActionId::WaveEarlier, 0)));
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveLater, 0)));
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveDelayLess, 1)));
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveEarlier, 1)));
  EXPECT_FALSE(find_planner_button(s.buttons, act(UiActionId::WaveLater, 1)));
  EXPECT_EQ(count_planner_buttons(s.buttons, UiActionId::WaveRemove), 2u);
  // Every button, whatever its action, must be at least 44 units on each side.
  for (const UiButton& b : s.buttons) {
    EXPECT_GE(b.h, 44.0f) << data::to_string(b.action);
    EXPECT_GE(b.w, 44.0f) << data::to_string(b.action);
  }
  // The panel rectangle is x, y, width, height, inset 8 from the window edges when no area is
  // blocked.
  EXPECT_EQ(p.panel, (std::array<float, 4>{8, 8, 524, 944}));

  // A full card: the unit cards are drawn disabled; saved as it is: no save.
  p.draft.push_back({K::Car, 15});
  // Passing the draft as the saved plan makes `can_save` false, so Confirm is left out. Row 2 has
  // a 15 s delay below the minute, so it still offers a longer delay.
  draw_wave_planner(s.buttons, s.batch, p, battle(500), 0, W, H, {}, p.draft, std::nullopt);
  EXPECT_EQ(count_planner_buttons(s.buttons, UiActionId::WaveAdd), 0u);
  EXPECT_FALSE(find_planner_button(s.buttons, act(UiActionId::WaveConfirm)));
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveDelayMore, 2)));
}

// On the queue tab, drawing copies the chosen side's queue into `existing` and gives each queued
// wave a cancel button keyed by its id. No editing buttons are drawn, and there is no Confirm even
// though the draft differs from the empty saved plan.
TEST(WavePlannerScreen, QueueTabCancelsByWaveId) {
  WavePlanner p;
  p.queue_tab = true;
  p.draft = {{K::Tank, 0}};
  sim::SimView v = battle(10);
  // Only side 1's queue is filled, matching the side index passed to the draw call below.
  v.wave_queues[1] = {{41, K::Car, 30, 40}, {42, K::Tank, 0, 110}};
  Screen s;
  draw_wave_planner(s.buttons, s.batch, p, v, 1, W, H, {}, {}, std::nullopt);
  EXPECT_EQ(p.existing, v.wave_queues[1]);
  EXPECT_TRUE(find_planner_button(s.buttons, UiAction::wave_cancel(41)));
  EXPECT_TRUE(find_planner_button(s.buttons, UiAction::wave_cancel(42)));
  EXPECT_EQ(count_planner_buttons(s.buttons, UiActionId::WaveAdd), 0u);
  EXPECT_EQ(count_planner_buttons(s.buttons, UiActionId::WaveRemove), 0u);
  EXPECT_FALSE(find_planner_button(s.buttons, act(UiActionId::WaveConfirm)));
  // The corner and the footer both go back to the battle.
  EXPECT_EQ(count_planner_buttons(s.buttons, UiActionId::WaveClose), 2u);
}

TEST(WavePlannerScreen, ShortScreenScrollsAndOnlyVisibleButtonsPress) {
  WavePlanner p;
  p.draft = {{K::Tank, 0}, {K::Sniper, 15}, {K::Car, 15}};
  // A short window with a notch on top and a bar at the bottom.
  const float short_h = 640;
  // Each rectangle is x, y, width, height. The notch covers y 0..60 and the bar covers y 580..640.
  const std::vector<PixelRect> blocked{{200, 0, 140, 60}, {0, 580, 540, 60}};
  Screen s;
  draw_wave_planner(s.buttons, s.batch, p, battle(500), 0, W, short_h, blocked, {}, std::nullopt);
  // The panel keeps its 8-unit inset from the blocked areas: 60 + 8 = 68 at the top and 580 − 8 =
  // 572 at the bottom.
  EXPECT_FLOAT_EQ(p.panel[1], 68.0f);
  EXPECT_FLOAT_EQ(p.panel[1] + p.panel[3], 572.0f);
  EXPECT_GT(p.max_scroll, 0.0f);
  // Buttons are clipped to the body rectangle, not the panel. A row that falls outside the body
  // gets no button at all, so it cannot be pressed.
  const float body_top = p.body[1], body_bottom = p.body[1] + p.body[3];
  auto inside_body = [&](UiActionId id) {
    for (const UiButton& b : s.buttons) {
      if (b.action.id != id) continue;
      EXPECT_GE(b.y, body_top - 0.01f);
      EXPECT_LE(b.y + b.h, body_bottom + 0.01f);
    }
  };
  inside_body(UiActionId::WaveDelayMore);
  inside_body(UiActionId::WaveRemove);
  // The last row is below the fold at the top and shows once scrolled down.
  EXPECT_FALSE(find_planner_button(s.buttons, act(UiActionId::WaveRemove, 2)));
  // `scroll_by` clamps to the range 0..`max_scroll`, so an oversized step lands exactly on the
  // limit.
  p.scroll_by(1e6f);
  EXPECT_EQ(p.scroll, p.max_scroll);
  draw_wave_planner(s.buttons, s.batch, p, battle(500), 0, W, short_h, blocked, {}, std::nullopt);
  EXPECT_TRUE(find_planner_button(s.buttons, act(UiActionId::WaveRemove, 2)));
  // After scrolling to the bottom, the unit cards at the top have left the body and lose their
  // buttons.
  EXPECT_FALSE(find_planner_button(s.buttons, act(UiActionId::WaveAdd, 0)));
  // A NaN step leaves the scroll where it was, rather than poisoning it.
  p.scroll_by(std::nanf(""));
  EXPECT_EQ(p.scroll, p.max_scroll);
  p.scroll_by(-1e6f);
  EXPECT_EQ(p.scroll, 0.0f);
}

TEST(WavePlannerScreen, LessonHintReplacesTheNote) {
  testing::RussianText ru;
  WavePlanner plain, taught;
  Screen s;
  draw_wave_planner(s.buttons, s.batch, plain, battle(500), 0, W, H, {}, {}, std::nullopt);
  std::string words;
  // The repeated text is long enough to wrap into many lines, making the body taller than the
  // default note does.
  for (int i = 0; i < 40; ++i) words += "Танк, старт 0 с; ";
  draw_wave_planner(s.buttons, s.batch, taught, battle(500), 0, W, H, {}, {}, words);
  // More lines of note, more to scroll.
  EXPECT_GT(taught.max_scroll, plain.max_scroll);
}

}  // namespace
}  // namespace pel::ui
