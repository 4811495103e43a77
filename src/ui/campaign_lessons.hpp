#pragma once
// The lesson step machine of a campaign match. Every level carries a lesson,
// an ordered list of steps from the built-in lessons; LessonState is the
// cursor. It moves forward when the current step's goal is met, either by
// the match (read from the newest view) or by the interface (planner,
// selection, slingshot aim), and back when a step's prerequisite has gone:
// the tower it needs was sold or lost, the cannon lost its upgrade, the
// composed plan was changed. It also answers the coach's questions: the text
// to show, the coins still missing, whether a tower is still assembling,
// and what to point at (LessonFocus). It draws nothing.
//
// Side 0 is the player throughout: a campaign match is never networked.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "data/campaign_lessons.hpp"
#include "data/coach_target.hpp"
#include "data/wave_order.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::ui {

// What the coach points at: a button of the current list (Button), the two
// slot buttons of the first build (Choice), or a point on the table (Point,
// table units at height 0); none when there is nothing to point at.
using LessonFocus = std::optional<data::CoachTarget>;

// The interface state the machine reads, gathered by the App when needed.
struct LessonUiState {
  std::span<const data::WaveOrder> draft;  // the planner's card being edited
  std::span<const data::WaveOrder> saved;  // the saved plan of the settings
  bool slot_selected = false;              // a slot's build or tower menu is open
  std::uint8_t selected_slot = 0;
  bool planner_open = false;  // the screen is the planner
  bool queue_tab = false;     // the planner shows its queue
  bool rally_armed = false;   // the rally flag waits for its point
  bool aim_armed = false;     // the slingshot aims
};

// Seconds the first lesson lets the player watch the cannon's first kill.
constexpr double FIRST_KILL_WATCH_SECONDS = 2.5;
// Coins the Funds step asks for, and the slingshot's price.
constexpr double LESSON_FUNDS = 1000.0;

struct LessonState {
  // Match time at which the first lesson's Kill step saw its kill.
  std::optional<double> wait_started;
  std::uint8_t level = 1;  // campaign level 1..10
  std::uint8_t step = 0;   // index of the current step; look-ups clamp it

  // The lesson of level max(level, 1); a level beyond the lessons stops the
  // program (the App only makes states for levels 1..10).
  std::span<const data::Lesson> steps() const;
  // Entry min(step, count - 1).
  const data::Lesson& current_step() const;
  const data::Goal& goal() const { return current_step().goal; }
  // Steps of the level's lesson; 0 for a level beyond the lessons.
  std::size_t step_count() const;
  bool is_read_step() const;
  // The current step's hint (a Russian source text).
  std::string_view step_hint() const;

  // The goal test against the match, with the rewinds that need the view;
  // true when the step index changed. Nothing happens for a view of another
  // arena or once the match has a result.
  bool advance_from_match(const sim::SimView& view);
  // The goal test against the interface, with the rewind of a changed plan;
  // true when the goal was met or the lesson went back.
  bool advance_ui_step(const LessonUiState& ui);
  // Past a Read step; any other step stays.
  void advance_read();

  // Coins still missing for the current goal's next purchase, rounded up;
  // none when nothing is missing or the goal buys nothing.
  std::optional<std::uint64_t> step_cost(const sim::SimView& view) const;
  // Whether the tower the current goal works on is still being assembled.
  bool tower_in_assembly(const sim::SimView& view) const;

 private:
  // Forward one step, never past the last.
  void advance();
};

// What the coach points at for the lesson's current step.
LessonFocus lesson_focus_target(const LessonState& lesson, const sim::SimView& view, const LessonUiState& ui);

}  // namespace pel::ui
