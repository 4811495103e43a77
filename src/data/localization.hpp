#pragma once
// The translation dictionary. Every interface text is written in Russian where
// it is used; the Russian text itself is the key of its English and Chinese
// forms, looked up exactly when the text is drawn.
//
// Mark each Russian interface literal in the code with the `_ru` suffix (from
// `pel::data::ui_text`): the dictionary test collects every marked literal in
// the sources and fails when one has no entry.
#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "data/kinds.hpp"

namespace pel::data {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

// Russian text -> [English, Chinese].
using TranslationTable = std::unordered_map<std::string, std::array<std::string, 2>, TextHash, std::equal_to<>>;

// Fatal prefix of a damaged dictionary.
constexpr std::string_view TRANSLATIONS_FAILURE = "словарь языков повреждён";

// The built-in dictionary, parsed on first use.
const TranslationTable& translations();

// Reads a dictionary document: one object whose values are arrays of exactly
// two texts. A fault stops with TRANSLATIONS_FAILURE and the reader's error.
TranslationTable parse_translations(std::string_view text);

// The text to show for language id `language` (0 Russian, 1 English, any
// other Chinese): Russian is the text itself and never loads the dictionary;
// otherwise the exact entry, or the text itself when there is none. The
// result points into `text` or into the dictionary.
std::string_view translate(std::uint8_t language, std::string_view text);
inline std::string_view translate(Language language, std::string_view text) {
  return translate(static_cast<std::uint8_t>(language), text);
}

// Fills the "{}" placeholders of `pattern` in order. A placeholder without an
// argument stays "{}", surplus arguments are dropped. Braces are never
// interpreted otherwise, so a translated text cannot break the filling.
std::string fill_template(std::string_view pattern, std::span<const std::string_view> args);
inline std::string fill_template(std::string_view pattern, std::initializer_list<std::string_view> args) {
  return fill_template(pattern, std::span(args.begin(), args.size()));
}

// A template is translated first (with its placeholders) and filled afterwards.
std::string translate_template(std::uint8_t language, std::string_view pattern,
                               std::span<const std::string_view> args);
inline std::string translate_template(std::uint8_t language, std::string_view pattern,
                                      std::initializer_list<std::string_view> args) {
  return translate_template(language, pattern, std::span(args.begin(), args.size()));
}
inline std::string translate_template(Language language, std::string_view pattern,
                                      std::initializer_list<std::string_view> args) {
  return translate_template(static_cast<std::uint8_t>(language), pattern, std::span(args.begin(), args.size()));
}

// The number of "{}" in a text, counted left to right without overlap.
std::size_t placeholder_count(std::string_view text);

namespace ui_text {
// Marks a Russian interface text (see the top of this file).
consteval std::string_view operator""_ru(const char* text, std::size_t size) { return {text, size}; }
}  // namespace ui_text

}  // namespace pel::data
