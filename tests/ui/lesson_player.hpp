#pragma once
// A scripted player of a campaign lesson on the real simulation, headless:
// the match runs tick by tick on this thread, the lesson machine reads a view
// five times a match second as the frame driver would, and the player does
// what the current step asks, pressing what the coach points at where the
// step is the planner's. Read steps are read at once (the match holds still
// while they show).
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <vector>

#include "data/branch_catalog.hpp"
#include "sim/match/campaign_level.hpp"
#include "sim/match/lesson_queries.hpp"
#include "sim/order.hpp"
#include "sim/sim.hpp"
#include "sim/match/balance.hpp"
#include "sim/view.hpp"
#include "ui/campaign_lessons.hpp"
#include "ui/wave_planner.hpp"

namespace pel::ui::testing {

class LessonPlayer {
 public:
  // Ticks between two looks at the match: a fifth of a second.
  static constexpr int TICKS_PER_LOOK = 6;

  explicit LessonPlayer(std::uint8_t level, std::uint64_t seed = 7) : sim_(sim::Sim::create(seed)) {
    sim::set_up_campaign_level(sim_, level);
    lesson.level = level;
    steps_seen.push_back(lesson.step);
    look();
  }

  // The step the lesson stands on after every look, in order of arrival.
  std::vector<std::uint8_t> steps_seen;
  ui::LessonState lesson;
  ui::WavePlanner planner;
  std::vector<data::WaveOrder> saved;
  bool planner_open = false;
  bool aim_armed = false;
  // Runs before the player acts on a goal step; true skips the player's own move.
  std::function<bool(LessonPlayer&)> before_move;

  const sim::SimView& view() const { return view_; }
  sim::Sim& sim() { return sim_; }

  ui::LessonUiState ui_state() const {
    ui::LessonUiState ui;
    ui.draft = planner.draft;
    ui.saved = saved;
    ui.planner_open = planner_open;
    ui.queue_tab = planner.queue_tab;
    ui.aim_armed = aim_armed;
    return ui;
  }

  // Plays until the lesson reaches its last step or `seconds` of match time
  // pass; true when the last step was reached.
  bool play(double seconds) {
    while (view_.t < seconds && !view_.result && !at_last_step()) next();
    return at_last_step();
  }

  bool at_last_step() const { return lesson.step + 1u >= lesson.step_count(); }

  // One look: a Read step is read, else the lesson checks its goal, else the
  // player moves and the match runs on to the next look.
  void next() {
    if (lesson.is_read_step()) {
      lesson.advance_read();
      note_step();
      return;
    }
    bool moved = lesson.advance_from_match(view_);
    if (!moved) moved = lesson.advance_ui_step(ui_state());
    if (moved) {
      note_step();
      return;
    }
    if (!before_move || !before_move(*this)) move();
    run(TICKS_PER_LOOK);
  }

  // Orders from side 0, applied before the next tick.
  void order(sim::SimCommand::Body body) {
    sim_.apply_commands({sim::SimCommand{std::move(body), data::OrderSource::System}});
  }

  void run(int ticks) {
    for (int i = 0; i < ticks; ++i) sim_.step();
    look();
  }

  const sim::TowerView* own(data::TowerKind kind) const {
    for (const sim::TowerView& t : view_.towers)
      if (t.side == 0 && t.kind == kind) return &t;
    return nullptr;
  }

 private:
  void look() {
    view_ = sim_.view();
  }

  void note_step() {
    if (steps_seen.empty() || steps_seen.back() != lesson.step) steps_seen.push_back(lesson.step);
  }

  double coins() const { return view_.coins[0]; }

  // What the current goal asks of the player, when it can be done now.
  void move() {
    using data::GoalKind;
    const data::Goal& g = lesson.goal();
    switch (g.kind) {
      case GoalKind::Build: {
        std::optional<std::uint8_t> slot = sim::best_free_slot_hint(view_, g.tower);
        if (slot && coins() >= sim::tower_spec(g.tower).price[0]) order(sim::SimCommand::Build{0, *slot, g.tower});
        return;
      }
      case GoalKind::Upgrade: {
        const sim::TowerView* t = own(g.tower);
        if (t && t->build >= 1 && t->level < 3 && coins() >= sim::tower_spec(g.tower).price[t->level]) {
          order(sim::SimCommand::Upgrade{0, t->slot});
        }
        return;
      }
      case GoalKind::Order:
        send(g.unit);
        return;
      case GoalKind::Rally: {
        const sim::TowerView* t = own(data::TowerKind::Barracks);
        std::optional<sim::Vec2> p = sim::barracks_road_point(view_);
        if (t && t->build >= 1 && p) order(sim::SimCommand::Rally{0, t->slot, *p});
        return;
      }
      case GoalKind::PlanOpen:
        open_planner();
        return;
      case GoalKind::PlanCompose: case GoalKind::PlanSave:
        press_focus();
        return;
      case GoalKind::PlanLaunch:
        if (coins() >= launch_cost(saved, view_.unit_discounts[0]) && view_.wave_queues[0].size() + saved.size() <= 3) {
          order(sim::SimCommand::Plan{0, saved, {}});
        }
        return;
      case GoalKind::Assault:
        if (std::none_of(view_.units.begin(), view_.units.end(), [](const sim::UnitView& u) { return u.side == 0; })) {
          send(data::UnitKind::Squad);
        } else {
          order(sim::SimCommand::Assault{0});
        }
        return;
      case GoalKind::Aim:
        aim_armed = coins() >= sim::SLING_PRICE && view_.sling_cd[0] <= 0;
        return;
      case GoalKind::Slingshot:
        if (coins() >= sim::SLING_PRICE && view_.sling_cd[0] <= 0) {
          sim::Vec2 target = sim::weakest_enemy_tower(view_);
          order(sim::SimCommand::Sling{0, {target[0], target[1]}});
          aim_armed = false;
        }
        return;
      case GoalKind::Branch: {
        const sim::TowerView* t = own(g.tower);
        const data::specialization::BranchSpec* b = data::specialization::branch_by_kind_path(g.tower, 1);
        if (t && b && t->build >= 1 && coins() >= b->cost[0]) order(sim::SimCommand::Specialize{0, t->slot, 1});
        return;
      }
      default:
        // Kill and Funds: the match brings them.
        return;
    }
  }

  void send(data::UnitKind kind) {
    if (coins() >= sim_.unit_price(0, kind)) order(sim::SimCommand::Send{0, kind});
  }

  void open_planner() {
    planner.load(view_.wave_queues[0], saved, false);
    planner_open = true;
  }

  // The planner's steps press what the coach points at, as a player following it would.
  void press_focus() {
    ui::LessonFocus focus = ui::lesson_focus_target(lesson, view_, ui_state());
    if (!focus) return;
    const auto* b = std::get_if<data::CoachButton>(&*focus);
    if (!b) return;
    switch (b->action.id) {
      case data::UiActionId::WaveOpen: open_planner(); return;
      case data::UiActionId::WaveClose: planner_open = false; return;
      case data::UiActionId::WaveConfirm:
        if (planner.can_save(saved)) {
          saved = planner.draft;
          planner_open = false;
        }
        return;
      default: planner.apply_action(b->action); return;
    }
  }

  sim::Sim sim_;
  sim::SimView view_;
};

}  // namespace pel::ui::testing
