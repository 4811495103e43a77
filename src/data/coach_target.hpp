#pragma once
// What the lesson coach points at.
#include <optional>
#include <string>
#include <variant>

#include "data/ui_action.hpp"

namespace pel::data {

struct CoachButton {
  UiAction action;
  friend bool operator==(const CoachButton&, const CoachButton&) = default;
};
struct CoachChoice {
  UiAction first, second;  // either counts
  friend bool operator==(const CoachChoice&, const CoachChoice&) = default;
};
struct CoachPoint {
  double x = 0, y = 0;  // table units
  friend bool operator==(const CoachPoint&, const CoachPoint&) = default;
};
using CoachTarget = std::variant<CoachButton, CoachChoice, CoachPoint>;

// Button(Slot(3)), Choice([WaveAdd(0), WaveConfirm]), Point([1.5, -3.0]).
std::string to_string(const CoachTarget& t);
// None, or Some(...) around the target's text.
std::string to_string(const std::optional<CoachTarget>& t);

}  // namespace pel::data
