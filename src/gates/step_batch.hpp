#pragma once
// A timed batch a check appends to its script: each step due an offset from
// the frame's now, at the end of the list in the order written. Checks that
// keep the list in time order end the batch with sort().
#include <string_view>
#include <utility>

#include "gates/gate_runner.hpp"
#include "sim/vec.hpp"

namespace pel::gates {

class StepBatch {
 public:
  explicit StepBatch(GateFrame& f) : f_(f) {}

  StepBatch& add(float offset, GateAction action) {
    f_.append(offset, std::move(action));
    return *this;
  }
  StepBatch& ui(float offset, data::UiAction action) { return add(offset, action::Ui{action}); }
  StepBatch& ui(float offset, data::UiActionId id) { return ui(offset, data::UiAction::plain(id)); }
  StepBatch& tap(float offset, data::UiAction action) { return add(offset, action::TapUi{action}); }
  StepBatch& tap(float offset, data::UiActionId id) { return tap(offset, data::UiAction::plain(id)); }
  StepBatch& capture(float offset, std::string_view name) { return add(offset, action::Capture{name}); }
  StepBatch& event(float offset, AppCommand command) { return add(offset, action::Event{std::move(command)}); }
  StepBatch& quit(float offset) { return event(offset, app_command::Quit{}); }
  // The quit of a two-player check's host: once the other player has left.
  StepBatch& leave_last(float offset) { return add(offset, action::LeaveLast{f_.now + offset + LEAVE_LAST_LIMIT}); }
  // The orbit camera onto a ground point of the match.
  StepBatch& camera(float offset, const sim::Vec2& target, float zoom) {
    return add(offset, action::Camera{{static_cast<float>(target[0]), static_cast<float>(target[1])}, zoom});
  }

  // Puts the whole step list back in time order (stable).
  void sort() { sort_steps(f_.script.steps); }

 private:
  GateFrame& f_;
};

}  // namespace pel::gates
