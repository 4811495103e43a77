/*
 * Loads the encyclopedia catalog from the built-in library asset once and answers lookups on it.
 * It finds labels by key and entries by id or category, steps through a category with wraparound,
 * and takes a section's text from its own body or from a referenced label. A language id picks one
 * of the three texts of a TextTriple. The functions return references and pointers into the cached
 * catalog. Parse errors and unknown label keys end the program via base::fatal.
 */
#include "data/library.hpp"

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data::library_content {
namespace json = base::json;
namespace {

Section read_section(const json::Value& v) {
  json::Fields f(v, {"heading", "body", "body_ref"}, "struct Section");
  Section s;
  // The heading is required, unlike the two members below.
  s.heading = read_text_triple(f[0]);
  // Optional members: the object form may leave them out, and a null
  // reference means none; a null body is still an error.
  if (const json::Value* body = f.find("body")) s.body = read_text_triple(*body);
  if (const json::Value* ref = f.find("body_ref"); ref && !ref->is_null()) s.body_ref = json::read_string(*ref);
  return s;
}

Entry read_entry(const json::Value& v) {
  json::Fields f(v, {"id", "category", "icon", "title", "summary", "related", "sections"}, "struct Entry");
  Entry e;
  e.id = json::read_int<std::uint8_t>(f[0]);
  e.category = json::read_int<std::uint8_t>(f[1]);
  e.icon = json::read_int<std::uint64_t>(f[2]);
  e.title = read_text_triple(f[3]);
  e.summary = read_text_triple(f[4]);
  e.related = json::read_list<std::uint8_t>(f[5], json::read_int<std::uint8_t>);
  e.sections = json::read_list<Section>(f[6], read_section);
  return e;
}

Catalog read_catalog(const json::Value& v) {
  json::Fields f(v, {"labels", "entries"}, "struct Catalog");
  Catalog c;
  const json::Value& labels = f[0];
  if (!labels.is_object()) json::fail("invalid type: " + json::describe(labels) + ", expected a map");
  // Each label value is a text triple. The map's transparent comparator lets library_label look
  // keys up by string_view.
  for (const auto& [key, text] : labels.items()) c.labels.emplace(key, read_text_triple(text));
  c.entries = json::read_list<Entry>(f[1], read_entry);
  return c;
}

}  // namespace

Catalog parse_catalog(std::string_view text) {
  try {
    return read_catalog(json::parse(text));
  } catch (const json::Error& e) {
    base::fatal(std::string("Каталог библиотеки: ") + e.what());
  }
}

const Catalog& library() {
  static base::OnceCell<Catalog> cell;
  return cell.get([] { return parse_catalog(base::asset_text("data/library.json")); });
}

const std::string& text_in(const TextTriple& text, std::uint8_t language) {
  // Language 1 reads index 1 and 2 reads index 2. Any other id, such as 0 or 7, reads index 0.
  return text[language == 1 || language == 2 ? language : 0];
}

const std::string& library_label(const Catalog& catalog, std::string_view key, std::uint8_t language) {
  auto it = catalog.labels.find(key);
  if (it == catalog.labels.end()) base::fatal("В библиотеке нет метки `" + std::string(key) + "`");
  return text_in(it->second, language);
}

const std::string& library_label(std::string_view key, std::uint8_t language) {
  return library_label(library(), key, language);
}

const Entry* find_entry(const Catalog& catalog, std::uint8_t id) {
  // A linear scan, so with duplicate ids the earlier entry wins.
  for (const Entry& e : catalog.entries)
    if (e.id == id) return &e;
  return nullptr;
}

std::vector<const Entry*> category_entries(const Catalog& catalog, std::uint8_t category) {
  std::vector<const Entry*> out;
  for (const Entry& e : catalog.entries)
    if (e.category == category) out.push_back(&e);
  return out;
}

const Entry* step_in_category(const Catalog& catalog, std::uint8_t id, int step) {
  const Entry* entry = find_entry(catalog, id);
  if (!entry) return nullptr;
  auto list = category_entries(catalog, entry->category);
  std::size_t at = 0;
  while (list[at] != entry) ++at;
  auto n = static_cast<long>(list.size());
  // C++ % keeps the dividend's sign, so n is added before a second %. With 4 entries, at 0 and
  // step -1: (-1 % 4 + 4) % 4 = 3, the last entry.
  long to = ((static_cast<long>(at) + step) % n + n) % n;
  return list[static_cast<std::size_t>(to)];
}

const std::string& section_text(const Catalog& catalog, const Section& section, std::uint8_t language) {
  // A reference takes precedence over the body. A reference that names no label stops the program
  // in library_label.
  if (section.body_ref) return library_label(catalog, *section.body_ref, language);
  return text_in(section.body, language);
}

}  // namespace pel::data::library_content
