#pragma once
// A tap on a list of buttons, for the UI tests.
#include "ui/ui_kit.hpp"

namespace pel::ui::testing {

// What a tap at (px, py) presses among `list`.
inline UiAction press(const ButtonList& list, float px, float py) { return hit_test_pixels(list, px, py); }

}  // namespace pel::ui::testing
