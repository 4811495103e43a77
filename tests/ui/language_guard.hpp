#pragma once
// Gives the process-wide interface language back when a test ends.
#include <cstdint>

#include "ui/localization.hpp"

namespace pel::ui::testing {

struct LanguageGuard {
  std::uint8_t saved = current_language_id();
  LanguageGuard() = default;
  explicit LanguageGuard(std::uint8_t language) { set_current_language(language); }
  ~LanguageGuard() { set_current_language(saved); }
  LanguageGuard(const LanguageGuard&) = delete;
  LanguageGuard& operator=(const LanguageGuard&) = delete;
};

// For the tests that read the Russian texts.
struct RussianText : LanguageGuard {
  RussianText() : LanguageGuard(0) {}
};

}  // namespace pel::ui::testing
