/*
 * Keeps the interface language as one process-wide atomic id and translates plain texts and
 * composed status or error messages into it. translate_message first tries the whole text, then
 * the two templated texts, then splits at each ": " and translates the pieces it knows.
 */
#include "ui/localization.hpp"

#include <atomic>

namespace pel::ui {
namespace {
// Relaxed order is enough because only the id itself is shared and nothing else is published with
// it; the starting 0 maps to Russian through language_of.
std::atomic<std::uint8_t> CURRENT_LANGUAGE{0};
}

std::uint8_t current_language_id() { return CURRENT_LANGUAGE.load(std::memory_order_relaxed); }
void set_current_language(std::uint8_t id) { CURRENT_LANGUAGE.store(id, std::memory_order_relaxed); }
Language current_language() { return language_of(current_language_id()); }

std::string_view translate(std::string_view text) { return data::translate(current_language(), text); }

std::string translate_message(Language language, std::string_view text) {
  const auto& table = data::translations();
  if (table.find(text) != table.end()) return std::string(data::translate(language, text));
  // Needs a non-empty value and a closing period, which are both cut away; prefix + "1.4." gives
  // the template the argument "1.4".
  if (text.size() > VERSION_MISMATCH_PREFIX.size() && text.starts_with(VERSION_MISMATCH_PREFIX) &&
      text.ends_with(".")) {
    std::string_view tail = text.substr(VERSION_MISMATCH_PREFIX.size());
    tail.remove_suffix(1);
    return translate_template(language, VERSION_MISMATCH_TEMPLATE, {tail});
  }
  if (text.starts_with(DIVERGENCE_PREFIX))
    return translate_template(language, DIVERGENCE_TEMPLATE, {text.substr(DIVERGENCE_PREFIX.size())});
  // Each ": " splits once more; the loop keeps a long chain from nesting calls.
  std::string out;
  // For "A: B: C" with no part known whole, out becomes "tr(A): tr(B): " and then "C" is appended
  // unchanged. The loop stops early once the remainder is a known text. A templated remainder is
  // handed to one recursive call and ends the loop.
  for (;;) {
    auto at = text.find(": ");
    if (at == std::string_view::npos) break;
    out += data::translate(language, text.substr(0, at));
    out += ": ";
    text.remove_prefix(at + 2);
    if (table.find(text) != table.end()) break;
    if (text.starts_with(VERSION_MISMATCH_PREFIX) || text.starts_with(DIVERGENCE_PREFIX)) {
      out += translate_message(language, text);
      return out;
    }
  }
  if (table.find(text) != table.end()) {
    out += data::translate(language, text);
    return out;
  }
  out += text;
  return out;
}

std::string translate_message(std::string_view text) { return translate_message(current_language(), text); }

}  // namespace pel::ui
