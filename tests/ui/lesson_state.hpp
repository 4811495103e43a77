#pragma once
// A lesson standing at one step, for the lesson tests.
#include <cstdint>

#include "ui/campaign_lessons.hpp"

namespace pel::ui::testing {

inline LessonState lesson_at(std::uint8_t level, std::uint8_t step) {
  LessonState s;
  s.level = level;
  s.step = step;
  return s;
}

}  // namespace pel::ui::testing
