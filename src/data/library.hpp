#pragma once
// The encyclopedia's texts: interface labels and the cards of rules, towers,
// units and tactics, each text in Russian, English and Chinese. Texts may
// carry named placeholders ("{sell}") that the page builder fills.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/text_triple.hpp"

namespace pel::data::library_content {

using data::TextTriple;

struct Section {
  TextTriple heading;
  TextTriple body;  // three empty texts when the document gives none
  std::optional<std::string> body_ref;  // a label shown instead of `body`
};

struct Entry {
  std::uint8_t id = 0;
  std::uint8_t category = 0;  // 0 rules, 1 towers, 2 units, 3 tactics
  std::uint64_t icon = 0;
  TextTriple title;
  TextTriple summary;
  std::vector<std::uint8_t> related;
  std::vector<Section> sections;
};

struct Catalog {
  std::map<std::string, TextTriple, std::less<>> labels;
  std::vector<Entry> entries;
};

// Reads the document; a broken one stops with "Каталог библиотеки".
Catalog parse_catalog(std::string_view text);

// The built-in encyclopedia, loaded on first use.
const Catalog& library();

// The text for a language id: 1 English, 2 Chinese, anything else Russian.
const std::string& text_in(const TextTriple& text, std::uint8_t language);

// A label's text; a key that is no label is a broken invariant and stops.
const std::string& library_label(const Catalog& catalog, std::string_view key, std::uint8_t language);
const std::string& library_label(std::string_view key, std::uint8_t language);

// The first entry with the id in document order, or null.
const Entry* find_entry(const Catalog& catalog, std::uint8_t id);

// The entries of a category in document order.
std::vector<const Entry*> category_entries(const Catalog& catalog, std::uint8_t category);

// The entry `step` places before (negative) or after an entry within its
// category, wrapping at the ends; null when the id is unknown.
const Entry* step_in_category(const Catalog& catalog, std::uint8_t id, int step);

// A section's text before its placeholders are filled: the label named by
// `body_ref` when there is one, else its own body.
const std::string& section_text(const Catalog& catalog, const Section& section, std::uint8_t language);

}  // namespace pel::data::library_content
