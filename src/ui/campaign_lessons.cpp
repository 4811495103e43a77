/*
 * Moves a campaign lesson's step cursor and answers the coach's questions about the current step.
 * Steps come from the built-in lesson table for the level, and every look-up clamps the step index
 * to the last entry. advance_from_match tests the current goal against a SimView and can rewind to
 * the step that builds a lost tower or upgrades the cannon. advance_ui_step tests planner,
 * selection and aim state from a LessonUiState and rewinds when the plan no longer matches the
 * composed one. step_cost, tower_in_assembly and lesson_focus_target only read the cursor; the
 * focus goes through the local helpers and first closes an open slot menu when the step does not
 * work on slots.
 */
#include "ui/campaign_lessons.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "base/saturating.hpp"
#include "data/branch_catalog.hpp"
#include "sim/match/balance.hpp"
#include "sim/match/lesson_queries.hpp"
#include "sim/view.hpp"
#include "ui/command_bar.hpp"
#include "ui/wave_planner.hpp"

namespace pel::ui {

namespace {

using data::CoachButton;
using data::CoachChoice;
using data::CoachPoint;
using data::Goal;
using data::GoalKind;
using data::TowerKind;
using data::UnitKind;

// Side index of the player, used for every per-side array look-up and tower filter in this file.
constexpr std::uint8_t PLAYER = 0;

// Wrappers that turn an action, an action id, a slot or a table point into a LessonFocus;
// slot_button targets the Slot action with the slot number as its argument.
LessonFocus button(UiAction action) { return data::CoachTarget{CoachButton{action}}; }
LessonFocus button(UiActionId id) { return button(act(id)); }
LessonFocus slot_button(std::uint8_t slot) { return button(act(UiActionId::Slot, slot)); }
LessonFocus point(sim::Vec2 p) { return data::CoachTarget{CoachPoint{p[0], p[1]}}; }

// The first of the player's towers of the kind, in view order.
const sim::TowerView* first_own(const sim::SimView& view, TowerKind kind) {
  // Returns the earliest matching entry of view.towers, so when the player has several towers of a
  // kind, the Upgrade, Rally and Branch foci all aim at that same one.
  for (const sim::TowerView& t : view.towers)
    if (t.side == PLAYER && t.kind == kind) return &t;
  return nullptr;
}

bool owns(const sim::SimView& view, TowerKind kind) { return first_own(view, kind) != nullptr; }

// The tower a goal needs standing: its own tower for Upgrade and Branch, a
// Cannon to kill with, a Barracks to rally.
std::optional<TowerKind> needed_tower(const Goal& goal) {
  // Only Upgrade, Branch, Kill and Rally name a tower; every other kind falls through to nullopt,
  // so no rewind or assembly check applies to them.
  switch (goal.kind) {
    case GoalKind::Upgrade: case GoalKind::Branch: return goal.tower;
    case GoalKind::Kill: return TowerKind::Cannon;
    case GoalKind::Rally: return TowerKind::Barracks;
    case GoalKind::Read: case GoalKind::Build: case GoalKind::Order: case GoalKind::PlanOpen:
    case GoalKind::PlanCompose: case GoalKind::PlanSave: case GoalKind::PlanLaunch: case GoalKind::Assault:
    case GoalKind::Funds: case GoalKind::Aim: case GoalKind::Slingshot: case GoalKind::Battle: break;
  }
  return std::nullopt;
}

// The index of the nearest earlier step matching `wanted`, searching back
// from the step before `from`.
template <class Wanted>
std::optional<std::size_t> earlier_step(std::span<const data::Lesson> steps, std::size_t from, Wanted wanted) {
  // `i-- > 0` tests before decrementing, so the loop visits from-1 down to 0; for from = 3 it
  // checks 2, 1, 0, and from = 0 yields nullopt.
  for (std::size_t i = from; i-- > 0;)
    if (wanted(steps[i].goal)) return i;
  return std::nullopt;
}

// The plan a compose or save step asks for: a Tank at once, then the escort
// after the delay.
bool is_target_plan(std::span<const data::WaveOrder> plan, const Goal& goal) {
  // Exact match: two orders only, the Tank at delay 0 and the goal's escort at exactly goal.delay;
  // a third order or any other delay fails.
  return plan.size() == 2 && plan[0] == data::WaveOrder{UnitKind::Tank, 0} &&
         plan[1] == data::WaveOrder{goal.escort, goal.delay};
}

// Nullopt when coins already cover the price; otherwise the shortfall rounded up, e.g. price 150
// with 120.4 coins gives ceil(29.6) = 30. A NaN coin value fails `coins < price` and also gives
// nullopt.
std::optional<std::uint64_t> missing(double price, double coins) {
  if (!(coins < price)) return std::nullopt;
  return base::saturating_cast<std::uint64_t>(std::ceil(price - coins));
}

UiActionId build_action(TowerKind kind) {
  // Looks up the build button for a tower kind in BUILD_CHOICES; a kind with no entry stops the
  // program through base::fatal.
  for (const BuildChoice& c : BUILD_CHOICES)
    if (c.kind == kind) return c.action;
  base::fatal(fmt::format("нет кнопки постройки для башни {}", static_cast<int>(kind)));
}

bool tower_on(const sim::SimView& view, std::uint8_t slot) {
  // Counts a tower of either side, so a slot taken by any tower is not free.
  return std::any_of(view.towers.begin(), view.towers.end(), [&](const sim::TowerView& t) { return t.slot == slot; });
}

// A tower the goal works on: its slot first, then the tower menu's button.
LessonFocus tower_action(const sim::TowerView* tower, const LessonUiState& ui, UiAction action) {
  // No tower: nothing to point at. Nothing selected: tap the tower's slot. Its own slot selected:
  // the menu action. Another slot's menu open: cancel it first so the right slot can be tapped.
  if (!tower) return std::nullopt;
  if (!ui.slot_selected) return slot_button(tower->slot);
  if (ui.selected_slot == tower->slot) return button(action);
  return button(UiActionId::BuildCancel);
}

LessonFocus build_focus(const LessonState& lesson, const sim::SimView& view, const LessonUiState& ui,
                        TowerKind kind) {
  const UiAction build = act(build_action(kind));
  // The first level guides the player's own choice of slot; later levels steer to the single slot
  // that best_free_slot_hint picks.
  if (lesson.level == 1) {
    if (ui.slot_selected) {
      const std::uint8_t slot = ui.selected_slot;
      // The bounds check comes first so slot_owners is only indexed with a valid side (slot /
      // SLOTS_PER_SIDE) and index (slot % SLOTS_PER_SIDE); a selected slot that is the player's
      // and empty gets the build button, anything else the cancel button.
      const bool free_own = slot < 2 * sim::SLOTS_PER_SIDE &&
                            view.slot_owners[slot / sim::SLOTS_PER_SIDE][slot % sim::SLOTS_PER_SIDE] == PLAYER &&
                            !tower_on(view, slot);
      return button(free_own ? build : act(UiActionId::BuildCancel));
    }
    // When free_slot_span yields a pair, the coach offers both slot buttons as a Choice; without
    // one it falls back to the hinted slot.
    if (auto span = sim::free_slot_span(view)) {
      return data::CoachTarget{CoachChoice{act(UiActionId::Slot, span->first), act(UiActionId::Slot, span->second)}};
    }
    if (auto s = sim::best_free_slot_hint(view, kind)) return slot_button(*s);
    return std::nullopt;
  }
  std::optional<std::uint8_t> s = sim::best_free_slot_hint(view, kind);
  if (!s) return std::nullopt;
  if (!ui.slot_selected) return slot_button(*s);
  if (ui.selected_slot == *s) return button(build);
  return button(UiActionId::BuildCancel);
}

// The next edit that brings the draft towards [Tank at 0 s, escort after the delay].
LessonFocus compose_focus(const Goal& goal, const LessonUiState& ui) {
  // Each call returns only the next single edit, in a fixed order: open the planner, leave the
  // queue tab, remove a wrong first order, add the Tank, add the escort, remove a wrong or extra
  // order, zero the first delay, then adjust the second delay.
  if (!ui.planner_open) return button(UiActionId::WaveOpen);
  if (ui.queue_tab) return button(UiActionId::WaveCard);
  std::span<const data::WaveOrder> d = ui.draft;
  // A unit with no plan card falls back to card index 0.
  auto card = [](UnitKind kind) { return act(UiActionId::WaveAdd, plan_card_of(kind).value_or(0)); };
  if (!d.empty() && d[0].kind != UnitKind::Tank) return button(act(UiActionId::WaveRemove, 0));
  if (d.empty()) return button(card(UnitKind::Tank));
  if (d.size() == 1) return button(card(goal.escort));
  if (d[1].kind != goal.escort) return button(act(UiActionId::WaveRemove, 1));
  if (d.size() > 2) return button(act(UiActionId::WaveRemove, 2));
  if (d[0].delay_seconds != 0) return button(act(UiActionId::WaveDelayLess, 0));
  if (d[1].delay_seconds > goal.delay) return button(act(UiActionId::WaveDelayLess, 1));
  // Reached when the second delay is below goal.delay, e.g. draft [Tank 0, escort 5] with
  // goal.delay 8 raises it; at exactly 8 advance_ui_step has already moved past this step.
  return button(act(UiActionId::WaveDelayMore, 1));
}

}  // namespace

// --- The cursor ----------------------------------------------------------------

std::span<const data::Lesson> LessonState::steps() const {
  const data::LessonTable& table = data::lessons();
  // Level 0 is read as level 1; level L uses table entry L - 1.
  const std::size_t index = std::max<std::size_t>(level, 1) - 1;
  // Rejecting an empty lesson here keeps `size() - 1` in the other methods from wrapping around.
  if (index >= table.size() || table[index].empty()) {
    base::fatal(fmt::format("урок кампании вне таблицы: уровень {}", level));
  }
  return table[index];
}

const data::Lesson& LessonState::current_step() const {
  std::span<const data::Lesson> all = steps();
  return all[std::min<std::size_t>(step, all.size() - 1)];
}

std::size_t LessonState::step_count() const {
  const data::LessonTable& table = data::lessons();
  const std::size_t index = std::max<std::size_t>(level, 1) - 1;
  // Unlike steps(), a level beyond the table returns 0 rather than stopping the program.
  return index < table.size() ? table[index].size() : 0;
}

bool LessonState::is_read_step() const { return goal().kind == GoalKind::Read; }

std::string_view LessonState::step_hint() const { return current_step().hint; }

void LessonState::advance() {
  // Clearing the watch timer lets a later Kill step start its own wait.
  wait_started.reset();
  const std::size_t last = steps().size() - 1;
  // At the last step this leaves step unchanged, so the final step repeats until the match ends.
  step = static_cast<std::uint8_t>(std::min<std::size_t>(std::size_t{step} + 1, last));
}

void LessonState::advance_read() {
  if (is_read_step()) advance();
}

// --- Goals met by the match ------------------------------------------------------

bool LessonState::advance_from_match(const sim::SimView& view) {
  // Goals are only checked while the view is of this level's arena and the match has no result.
  if (view.arena != level || view.result) return false;
  std::span<const data::Lesson> all = steps();
  const std::size_t current = std::min<std::size_t>(step, all.size() - 1);
  const Goal& g = all[current].goal;

  // The tower the step works on is gone: back to the step that builds it.
  if (std::optional<TowerKind> needed = needed_tower(g); needed && !owns(view, *needed)) {
    auto builds = [&](const Goal& earlier) { return earlier.kind == GoalKind::Build && earlier.tower == *needed; };
    if (std::optional<std::size_t> back = earlier_step(all, current, builds)) {
      step = static_cast<std::uint8_t>(*back);
      wait_started.reset();
      return true;
    }
  }

  const sim::Stats& stats = view.campaign;
  bool met = false;
  switch (g.kind) {
    case GoalKind::Build:
      met = owns(view, g.tower);
      break;
    case GoalKind::Upgrade:
      met = std::any_of(view.towers.begin(), view.towers.end(), [&](const sim::TowerView& t) {
        return t.side == PLAYER && t.kind == g.tower && t.level >= g.level;
      });
      break;
    case GoalKind::Order:
      met = stats.sends(g.unit) >= g.count;
      break;
    case GoalKind::Kill: {
      auto upgraded = std::find_if(view.towers.begin(), view.towers.end(), [](const sim::TowerView& t) {
        return t.side == PLAYER && t.kind == TowerKind::Cannon && t.level >= 2;
      });
      // No player Cannon at level 2 or above: the cursor returns to the lesson's first Cannon
      // Upgrade step, or step 0 when there is none, and reports whether that moved it.
      if (upgraded == view.towers.end()) {
        // The cannon lost its upgrade: back to the first step that upgrades one.
        auto upgrades_cannon = [](const data::Lesson& l) {
          return l.goal.kind == GoalKind::Upgrade && l.goal.tower == TowerKind::Cannon;
        };
        auto first = std::find_if(all.begin(), all.end(), upgrades_cannon);
        const auto back = static_cast<std::uint8_t>(first == all.end() ? 0 : first - all.begin());
        const bool changed = back != step;
        step = back;
        return changed;
      }
      // The kill counter is the campaign total, so any kill after the cannon was upgraded meets
      // the goal.
      if (stats.kills == 0) break;
      if (level != 1) {
        met = true;
        break;
      }
      // The first lesson lets the player see the cannon's work before going on.
      if (!wait_started) wait_started = view.t;
      met = view.t >= *wait_started + FIRST_KILL_WATCH_SECONDS;
      break;
    }
    case GoalKind::Rally:
      met = stats.rallied > 0;
      break;
    case GoalKind::PlanLaunch:
      met = stats.planned > 0;
      break;
    case GoalKind::Assault:
      met = view.assaults[PLAYER].used > 0;
      break;
    case GoalKind::Funds:
      met = view.coins[PLAYER] >= LESSON_FUNDS;
      break;
    case GoalKind::Slingshot:
      met = view.slings_used[PLAYER] > 0;
      break;
    case GoalKind::Branch:
      met = std::any_of(view.towers.begin(), view.towers.end(), [&](const sim::TowerView& t) {
        return t.side == PLAYER && t.kind == g.tower && t.branch.path != 0;
      });
      break;
    // Never by the match.
    case GoalKind::Read: case GoalKind::PlanOpen: case GoalKind::PlanCompose: case GoalKind::PlanSave:
    case GoalKind::Aim: case GoalKind::Battle:
      break;
  }
  if (!met) return false;
  const std::uint8_t before = step;
  advance();
  // Compared against the old index because advance does nothing at the last step.
  return step != before;
}

// --- Goals met by the interface ----------------------------------------------------

bool LessonState::advance_ui_step(const LessonUiState& ui) {
  std::span<const data::Lesson> all = steps();
  const std::size_t current = std::min<std::size_t>(step, all.size() - 1);
  const Goal& g = all[current].goal;

  // Saving or launching a plan other than the one composed: compose again.
  if (g.kind == GoalKind::PlanSave || g.kind == GoalKind::PlanLaunch) {
    auto composes = [](const Goal& earlier) { return earlier.kind == GoalKind::PlanCompose; };
    if (std::optional<std::size_t> back = earlier_step(all, current, composes)) {
      // While the planner is open the draft is judged, otherwise the saved plan, so editing or
      // saving a different plan sends the lesson back to the compose step.
      std::span<const data::WaveOrder> plan = ui.planner_open ? ui.draft : ui.saved;
      if (!is_target_plan(plan, all[*back].goal)) {
        step = static_cast<std::uint8_t>(*back);
        return true;
      }
    }
  }

  bool met = false;
  switch (g.kind) {
    case GoalKind::PlanOpen: met = ui.planner_open; break;
    case GoalKind::PlanCompose: met = ui.planner_open && is_target_plan(ui.draft, g); break;
    // Save is met only once the planner is closed with the target plan saved, so confirming and
    // leaving are both needed.
    case GoalKind::PlanSave: met = !ui.planner_open && is_target_plan(ui.saved, g); break;
    case GoalKind::Aim: met = ui.aim_armed; break;
    // Not by the interface.
    case GoalKind::Read: case GoalKind::Build: case GoalKind::Upgrade: case GoalKind::Order: case GoalKind::Kill:
    case GoalKind::Rally: case GoalKind::PlanLaunch: case GoalKind::Assault: case GoalKind::Funds:
    case GoalKind::Slingshot: case GoalKind::Branch: case GoalKind::Battle: break;
  }
  if (!met) return false;
  advance();
  // Reports true even when advance could not move past the last step.
  return true;
}

// --- The coach's questions ------------------------------------------------------------

std::optional<std::uint64_t> LessonState::step_cost(const sim::SimView& view) const {
  const Goal& g = goal();
  const double coins = view.coins[PLAYER];
  switch (g.kind) {
    case GoalKind::Build:
      return missing(sim::tower_spec(g.tower).price[0], coins);
    case GoalKind::Upgrade: {
      const sim::TowerView* t = first_own(view, g.tower);
      // Prices index the level reached: 1 and 2 buy levels 2 and 3.
      if (!t || t->level >= g.level || t->level < 1 || t->level > 2) return std::nullopt;
      return missing(sim::tower_spec(g.tower).price[t->level], coins);
    }
    case GoalKind::Order:
      // Orders are priced with the player's current unit discounts.
      return missing(sim::discounted_price(g.unit, view.unit_discounts[PLAYER]), coins);
    case GoalKind::Aim: case GoalKind::Slingshot:
      // Aim and Slingshot both need the slingshot's price, LESSON_FUNDS.
      return missing(LESSON_FUNDS, coins);
    case GoalKind::Branch: {
      // Only the cost of branch path 1's first stage is checked, matching the TowerBranch button
      // with argument 1 that the focus points at.
      const data::specialization::BranchSpec* b = data::specialization::branch_by_kind_path(g.tower, 1);
      if (!b) return std::nullopt;
      return missing(b->cost[0], coins);
    }
    // Nothing to pay for.
    case GoalKind::Read: case GoalKind::Kill: case GoalKind::Rally: case GoalKind::PlanOpen:
    case GoalKind::PlanCompose: case GoalKind::PlanSave: case GoalKind::PlanLaunch: case GoalKind::Assault:
    case GoalKind::Funds: case GoalKind::Battle: break;
  }
  return std::nullopt;
}

bool LessonState::tower_in_assembly(const sim::SimView& view) const {
  const Goal& g = goal();
  if (g.kind != GoalKind::Upgrade && g.kind != GoalKind::Rally && g.kind != GoalKind::Branch) return false;
  // The kind check above leaves only goals for which needed_tower returns a value, so the
  // dereference holds; any player tower of that kind still below build 1.0 counts, not just the
  // first one.
  const TowerKind kind = *needed_tower(g);
  return std::any_of(view.towers.begin(), view.towers.end(),
                     [&](const sim::TowerView& t) { return t.side == PLAYER && t.kind == kind && t.build < 1.0f; });
}

LessonFocus lesson_focus_target(const LessonState& lesson, const sim::SimView& view, const LessonUiState& ui) {
  const Goal& g = lesson.goal();
  // A tower or build menu left open hides what the step needs: close it first.
  const bool works_on_slots = g.kind == GoalKind::Build || g.kind == GoalKind::Upgrade ||
                              g.kind == GoalKind::Rally || g.kind == GoalKind::Branch;
  // The planner screen is exempt, so its own buttons stay the target while a slot is still
  // selected.
  if (ui.slot_selected && !ui.planner_open && !works_on_slots) return button(UiActionId::BuildCancel);

  switch (g.kind) {
    case GoalKind::Build:
      return build_focus(lesson, view, ui, g.tower);
    case GoalKind::Upgrade:
      return tower_action(first_own(view, g.tower), ui, act(UiActionId::TowerUpgrade));
    case GoalKind::Order:
      return button(unit_action(g.unit));
    case GoalKind::Kill: {
      // Points at the first cannon only on level 1 after the first kill, during the watch that
      // advance_from_match waits out.
      if (lesson.level != 1 || view.campaign.kills == 0) return std::nullopt;
      const sim::TowerView* cannon = first_own(view, TowerKind::Cannon);
      if (!cannon) return std::nullopt;
      return point(cannon->pos);
    }
    case GoalKind::Rally:
      // Once the rally flag is armed, the coach points at the barracks' road point instead of the
      // menu button.
      if (ui.rally_armed) {
        std::optional<sim::Vec2> p = sim::barracks_road_point(view);
        return p ? point(*p) : std::nullopt;
      }
      return tower_action(first_own(view, TowerKind::Barracks), ui, act(UiActionId::TowerRally));
    case GoalKind::PlanOpen:
      return button(UiActionId::WaveOpen);
    case GoalKind::PlanCompose:
      return compose_focus(g, ui);
    case GoalKind::PlanSave:
      if (!ui.planner_open) return button(UiActionId::WaveOpen);
      // A draft that same_plan finds equal to the saved plan only needs closing; otherwise it has
      // to be confirmed.
      return button(same_plan(ui.draft, ui.saved) ? UiActionId::WaveClose : UiActionId::WaveConfirm);
    case GoalKind::PlanLaunch:
      // With no saved plan there is nothing to launch, so the coach sends the player to the
      // planner.
      return button(ui.saved.empty() ? UiActionId::WaveOpen : UiActionId::WaveLaunch);
    case GoalKind::Assault: {
      const bool on_field = std::any_of(view.units.begin(), view.units.end(),
                                        [](const sim::UnitView& u) { return u.side == PLAYER; });
      // An assault needs a player unit on the field; until one exists, the coach points at the
      // squad button.
      return button(on_field ? UiActionId::Assault : UiActionId::UnitSquad);
    }
    case GoalKind::Aim:
      return button(UiActionId::SlingshotAim);
    case GoalKind::Slingshot:
      // With the aim armed, the coach points at the point weakest_enemy_tower returns.
      if (ui.aim_armed) return point(sim::weakest_enemy_tower(view));
      return button(UiActionId::SlingshotAim);
    case GoalKind::Branch:
      return tower_action(first_own(view, g.tower), ui, act(UiActionId::TowerBranch, 1));
    // Point at nothing.
    case GoalKind::Read: case GoalKind::Funds: case GoalKind::Battle: break;
  }
  return std::nullopt;
}

}  // namespace pel::ui
