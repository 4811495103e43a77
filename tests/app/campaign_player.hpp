#pragma once
// A player of a campaign level who does what the coach shows, through the
// App's command queue only, as taps would: reads every Read card, presses
// what the coach points at (the first slot of a choice), waits where the
// coach waits, and in the closing battle keeps sending squads. One look
// every fifth of a second of App clock, at most one press per look.
#include <chrono>
#include <cstdlib>
#include <thread>
#include <variant>

#include "app/app.hpp"

namespace pel::app::testing {

// The match runs this many times faster than real time while the player plays.
inline constexpr const char* PLAY_RATE = "6";

class CoachFollower {
 public:
  explicit CoachFollower(App& app) : app_(app) {}

  // Presses what the lesson asks for now, if the time for a look has come.
  void look() {
    const std::optional<sim::SimView>& view = app_.match.views.view;
    if (!app_.match.lesson || !view || view->result) return;
    if (app_.process.clock < next_look_) return;
    next_look_ = app_.process.clock + LOOK_SECONDS;
    // A Read card holds the match, the countdown too, until it is read.
    if (app_.match.lesson->is_read_step()) return press(data::UiAction::plain(data::UiActionId::TutorialNext));
    if (view->countdown > 0) return;
    const ui::LessonFocus focus = current_lesson_focus(app_);
    if (!focus) {
      if (app_.match.lesson->goal().kind == data::GoalKind::Battle) {
        press(data::UiAction::plain(data::UiActionId::UnitSquad));
      }
      return;
    }
    if (const auto* b = std::get_if<data::CoachButton>(&*focus)) press(b->action);
    if (const auto* c = std::get_if<data::CoachChoice>(&*focus)) press(c->first);
    // A point on the table is only to be looked at.
  }

  // Frames with looks until the match has a result or `seconds` of wall
  // time pass; true on a result. `each_frame` runs after every frame.
  template <class F>
  bool play_to_result(double seconds, F each_frame) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
      app_.run_frame();
      each_frame();
      const std::optional<sim::SimView>& view = app_.match.views.view;
      if (view && view->result) return true;
      look();
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
    }
    return false;
  }
  bool play_to_result(double seconds) {
    return play_to_result(seconds, [] {});
  }

  int presses = 0;

 private:
  static constexpr float LOOK_SECONDS = 0.2F;

  void press(const data::UiAction& action) {
    app_.push_command(SimCommand::Ui{action}, OrderSource::Pc);
    ++presses;
  }

  App& app_;
  float next_look_ = 0;
};

}  // namespace pel::app::testing
