#pragma once
// Opening the privacy policy in the player's browser.
#include <string>
#include <string_view>
#include <vector>

#include "data/kinds.hpp"
#include "data/localization.hpp"

namespace pel::app::platform {
using data::ui_text::operator""_ru;

// The toast when the browser could not be started.
constexpr std::string_view PRIVACY_PAGE_FAILED = "Не удалось открыть браузер"_ru;

// Starts a program found on PATH with these arguments (argv[0] first), with
// no shell in between, and returns at once; the child is reaped in the
// background when it ends. False when it could not be started.
bool start_detached(const std::vector<std::string>& argv);

// xdg-open with the page; whether the launcher started.
bool open_privacy_page(data::Language language);

}  // namespace pel::app::platform
