/*
 * Loads the built-in dictionary that maps Russian interface texts to their English and Chinese
 * forms, and fills "{}" placeholders. parse_translations turns the JSON asset into a table, and
 * translations() caches it in a once-cell on the first call. translate reads that cached table.
 * translate_template translates the pattern before filling it, so a translation may move its
 * placeholders.
 */
#include "data/localization.hpp"

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data {
namespace json = base::json;

TranslationTable parse_translations(std::string_view text) {
  try {
    json::Value doc = json::parse(text);
    // A top level that is not an object fails here, and the outer catch turns every reader error
    // into a fatal stop prefixed with TRANSLATIONS_FAILURE.
    if (!doc.is_object()) json::fail("invalid type: " + json::describe(doc) + ", expected a map");
    TranslationTable table;
    table.reserve(doc.size());
    for (const auto& [key, value] : doc.items()) {
      try {
        table.insert_or_assign(key, json::read_fixed<std::string, 2>(value, json::read_string));
      } catch (const json::Error& e) {
        // Puts the quoted key in front of the reader's message, so the fatal text names the entry
        // that broke.
        json::fail(json::quote(key) + ": " + e.what());
      }
    }
    return table;
  } catch (const json::Error& e) {
    base::fatal(std::string(TRANSLATIONS_FAILURE) + ": " + e.what());
  }
}

const TranslationTable& translations() {
  static base::OnceCell<TranslationTable> cell;
  return cell.get([] { return parse_translations(base::asset_text("data/translations.json")); });
}

std::string_view translate(std::uint8_t language, std::string_view text) {
  if (language == 0) return text;
  const auto& table = translations();
  auto it = table.find(text);
  if (it == table.end()) return text;
  // Id 1 picks slot 0 (English); every other non-zero id, for example 2 or 255, picks slot 1
  // (Chinese).
  return it->second[language == 1 ? 0 : 1];
}

std::string fill_template(std::string_view pattern, std::span<const std::string_view> args) {
  std::size_t reserve = pattern.size();
  for (auto a : args) reserve += a.size();
  std::string out;
  out.reserve(reserve);
  std::size_t next = 0;
  for (;;) {
    // The search always starts at the front of what is left, and remove_prefix drops what was
    // copied, so an argument that itself contains "{}" is never scanned.
    auto at = pattern.find("{}");
    if (at == std::string_view::npos) break;
    out += pattern.substr(0, at);
    if (next < args.size())
      out += args[next];
    else
      out += "{}";
    ++next;
    pattern.remove_prefix(at + 2);
  }
  out += pattern;
  return out;
}

std::string translate_template(std::uint8_t language, std::string_view pattern,
                               std::span<const std::string_view> args) {
  return fill_template(translate(language, pattern), args);
}

std::size_t placeholder_count(std::string_view text) {
  std::size_t n = 0;
  // The step of 2 makes "{}{}" count 2, while "{{}}" counts 1 (its match starts at index 1).
  for (auto at = text.find("{}"); at != std::string_view::npos; at = text.find("{}", at + 2)) ++n;
  return n;
}

}  // namespace pel::data
