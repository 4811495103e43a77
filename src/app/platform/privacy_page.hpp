#pragma once
// Opening the privacy policy in the player's browser.
#include <string>
#include <string_view>
#include <vector>

#include "data/kinds.hpp"
#include "data/localization.hpp"

namespace pel::app::platform {
using data::ui_text::operator""_ru;

constexpr std::string_view GAME_SITE = "https://pelmark.games";

// The toast when the browser could not be started.
constexpr std::string_view PRIVACY_PAGE_FAILED = "Не удалось открыть браузер"_ru;

// The policy page in the player's language.
std::string privacy_page_address(data::Language language);

// Starts a program found on PATH with these arguments (argv[0] first), with
// no shell in between, and returns at once; the child is reaped in the
// background when it ends. False when it could not be started.
bool start_detached(const std::vector<std::string>& argv);

// xdg-open with the page; whether the launcher started.
bool open_privacy_page(data::Language language);

}  // namespace pel::app::platform
