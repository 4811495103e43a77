#pragma once
// Run-time translation in the interface language. The dictionary and the
// plain lookups live in data/localization; this adds the process-wide current
// language, composed messages and templates in the current language.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "data/kinds.hpp"
#include "data/localization.hpp"

namespace pel::ui {

using data::Language;

// The interface language id (0 ru, 1 en, 2 zh), set at start-up from the
// settings and by the language actions.
std::uint8_t current_language_id();
void set_current_language(std::uint8_t id);
// 1 is English, 2 Chinese, every other id Russian.
Language current_language();
constexpr Language language_of(std::uint8_t id) {
  return id == 1 ? Language::En : id == 2 ? Language::Zh : Language::Ru;
}

// A Russian source text in the current language.
std::string_view translate(std::string_view text);
using data::translate;

// A template translated in a language, then filled in order ("{}" left
// visible without an argument, surplus arguments dropped).
using data::translate_template;

// Composed messages (statuses and errors built from pieces) in the current
// language: a known text; the version mismatch and the state divergence
// texts with their value; else split at the first ": " and translated part by
// part; anything else unchanged.
std::string translate_message(std::string_view text);
// The same in a given language.
std::string translate_message(Language language, std::string_view text);

constexpr std::string_view VERSION_MISMATCH_PREFIX = "Версии игры отличаются. Установите на оба телефона версию ";
using namespace data::ui_text;
constexpr std::string_view VERSION_MISMATCH_TEMPLATE = "Версии игры отличаются. Установите на оба телефона версию {}."_ru;
constexpr std::string_view DIVERGENCE_PREFIX = "Состояние игроков разошлось на тике ";
constexpr std::string_view DIVERGENCE_TEMPLATE = "Состояние игроков разошлось на тике {}"_ru;

}  // namespace pel::ui
