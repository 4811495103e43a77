#pragma once
// Script steps and checks the gate tests share.
#include <algorithm>
#include <cstdint>

#include "data/ui_action.hpp"
#include "gates/gate_script.hpp"

namespace pel::testing {

// A button press at `at` seconds.
inline gates::GateStep ui_step(float at, data::UiActionId id) {
  return {at, gates::action::Ui{data::UiAction::plain(id)}};
}
inline gates::GateStep ui_step(float at, data::UiActionId id, std::uint8_t arg) {
  return {at, gates::action::Ui{data::UiAction::with(id, arg)}};
}

// Whether no step comes before the one ahead of it.
inline bool in_time_order(const gates::GateScript& s) {
  return std::is_sorted(s.steps.begin(), s.steps.end(),
                        [](const gates::GateStep& a, const gates::GateStep& b) { return a.at < b.at; });
}

}  // namespace pel::testing
