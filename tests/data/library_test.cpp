/*
 * Tests the library catalog: the shipped asset with its entries, labels and placeholders, the
 * reader's handling of section bodies and references, lookups by id and category, and the stop
 * messages for malformed documents. Placeholder names are pulled out with a regex, compared across
 * the three language texts of each triple, and checked against fixed tables of allowed names.
 * Small documents are built by string concatenation around one_entry, which also supplies a
 * supply_body label so body_ref cases have something to resolve.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <regex>
#include <set>
#include <string>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/library.hpp"

using namespace pel::data::library_content;
using pel::base::FatalError;

namespace {

// Collects the names inside single braces made of lowercase letters, digits and underscores; each
// name is kept once however often it appears, and braces with other content, such as an empty
// pair, are not matched.
std::set<std::string> placeholders(const std::string& text) {
  static const std::regex braced(R"(\{([a-z_0-9]+)\})");
  std::set<std::string> out;
  for (std::sregex_iterator it(text.begin(), text.end(), braced), end; it != end; ++it) out.insert((*it)[1]);
  return out;
}

// The numbers the page builder can fill into entry texts.
const std::set<std::string> ENTRY_PLACEHOLDERS{
    "air_capacity", "army_max",     "army_step",   "assault_cd",   "assault_time", "assembly",    "bank_cap",
    "breach_double", "breach_triple", "capture",    "coins",        "cost",         "dps",         "draw",
    "front_pct",    "gate_chance",  "gate_points", "ground_capacity", "growth",     "home_pct",    "home",
    "income_max",   "income_spend", "ink_damage",  "ink_period",   "ink_radius",   "kill",        "late_minutes",
    "leak_reward",  "leak",         "lives",       "passive_max",  "passive",      "rate_bonus",  "recapture",
    "reserve",      "sectors",      "sell",        "sling_cd",     "sling_cost",   "sling_damage", "sling_min",
    "sling_radius", "slots",        "speed_bonus", "tank_leak",    "wave_delay",   "wave_slots",  "wave_step"};

// What each template label is filled from; every other label has none.
const std::map<std::string, std::set<std::string>> LABEL_PLACEHOLDERS{
    {"unit_stats", {"cost", "count", "hp", "dps", "range", "speed", "leak"}},
    {"guard_stats", {"hp", "dps", "range"}},
    {"tower_row", {"level", "price", "damage", "rate", "range"}},
    {"beam_row", {"level", "price", "damage", "range"}},
    {"barracks_row", {"level", "price", "guard_hp", "guard_dps", "respawn", "range"}},
    {"bank_row", {"level", "price", "bonus"}},
    {"area", {"area"}},
    {"glue_row", {"area", "slow"}},
    {"supply_body", {"home_pct", "front_pct", "assembly", "reserve", "sell"}},
    {"branch_rules", {"sell"}},
    {"branch_rank", {"rank", "price"}},
    {"branch_tower_stats", {"damage", "rate", "range", "area"}},
    {"branch_guard_stats", {"health", "damage", "rate", "respawn"}},
    {"branch_bank_stats", {"bonus", "cap"}},
};

// All three languages of a text must name the same placeholders.
std::set<std::string> triple_placeholders(const TextTriple& t, const std::string& where) {
  // The first text is the reference and the other two must match it; its set is returned so the
  // caller can check the names.
  auto ru = placeholders(t[0]);
  EXPECT_EQ(ru, placeholders(t[1])) << where;
  EXPECT_EQ(ru, placeholders(t[2])) << where;
  return ru;
}

// Gives the FatalError message, or an empty string when the document was accepted, so a case that
// wrongly parses fails its prefix check.
std::string catalog_stop_message(const std::string& text) {
  try {
    parse_catalog(text);
  } catch (const FatalError& e) {
    return e.message();
  }
  return "";
}

// A valid three-language triple used for titles, summaries and headings in the built documents.
const std::string T = R"(["ру","en","中"])";

// Builds a catalog with one supply_body label and a single entry with id 3; sections, title and
// related are spliced in as raw text, so a caller can put malformed JSON into exactly one field.
std::string one_entry(const std::string& sections, const std::string& title = T, const std::string& related = "[]") {
  return R"({"labels":{"supply_body":["Снабжение","Supply","补给"]},"entries":[{"id":3,"category":0,"icon":1,"title":)" +
         title + R"(,"summary":)" + T + R"(,"related":)" + related + R"(,"sections":)" + sections + "}]}";
}

}  // namespace

TEST(Library, BuiltInDocument) {
  auto text = pel::base::asset_text("data/library.json");
  // The asset must begin with this exact layout and use CRLF line ends everywhere.
  ASSERT_TRUE(text.starts_with("{\r\n  \"labels\": {\r\n"));
  ASSERT_TRUE(text.ends_with("}\r\n"));
  for (std::size_t i = text.find('\n'); i != std::string_view::npos; i = text.find('\n', i + 1))
    ASSERT_EQ(text[i - 1], '\r') << "line end at byte " << i;

  const Catalog& lib = library();
  // The shipped catalog has 43 labels and 26 entries.
  EXPECT_EQ(lib.labels.size(), 43u);
  ASSERT_EQ(lib.entries.size(), 26u);
  std::array<int, 4> per_category{};
  int body_refs = 0;
  for (std::size_t i = 0; i < lib.entries.size(); ++i) {
    const Entry& e = lib.entries[i];
    // Ids run 0 to 16 and then 18 to 26, skipping 17; the lookup test below relies on 17 being
    // absent.
    EXPECT_EQ(e.id, i < 17 ? i : i + 1);
    ASSERT_LT(e.category, 4);
    ++per_category[e.category];
    // Each related id must resolve to an entry and must not point back to its own entry.
    for (auto r : e.related) {
      EXPECT_NE(find_entry(lib, r), nullptr) << int(e.id) << " -> " << int(r);
      EXPECT_NE(r, e.id);
    }
    std::string where = "entry " + std::to_string(e.id);
    // Titles, summaries and headings carry no placeholders; only section bodies do, and only names
    // from ENTRY_PLACEHOLDERS.
    EXPECT_TRUE(triple_placeholders(e.title, where).empty()) << where;
    EXPECT_TRUE(triple_placeholders(e.summary, where).empty()) << where;
    ASSERT_FALSE(e.sections.empty()) << where;
    for (const Section& s : e.sections) {
      EXPECT_TRUE(triple_placeholders(s.heading, where).empty()) << where;
      for (const auto& name : triple_placeholders(s.body, where))
        EXPECT_TRUE(ENTRY_PLACEHOLDERS.count(name)) << where << ": {" << name << "}";
      // Each section must yield text in all three languages, which for a body_ref section comes
      // from the label it names.
      for (std::uint8_t lang : std::array<std::uint8_t, 3>{0, 1, 2}) EXPECT_FALSE(section_text(lib, s, lang).empty()) << where;
      // A section with body_ref keeps its own body empty; the shipped data refers only to
      // supply_body, and does so twice.
      if (s.body_ref) {
        ++body_refs;
        EXPECT_EQ(*s.body_ref, "supply_body");
        EXPECT_EQ(s.body, TextTriple{}) << where;
      }
    }
  }
  // Entries per category 0 to 3; the counts add up to 26.
  EXPECT_EQ(per_category, (std::array<int, 4>{9, 6, 8, 3}));
  EXPECT_EQ(body_refs, 2);
  // Each label's placeholders must be exactly its row in LABEL_PLACEHOLDERS, or none for labels
  // not listed.
  for (const auto& [key, label] : lib.labels) {
    auto it = LABEL_PLACEHOLDERS.find(key);
    EXPECT_EQ(triple_placeholders(label, key), it == LABEL_PLACEHOLDERS.end() ? std::set<std::string>{} : it->second)
        << key;
  }
  // Language index 1 gives the English text and 0 the Russian one.
  EXPECT_EQ(library_label("related", 1), "See also");
  EXPECT_EQ(library_label("library", 0), "Библиотека знаний");
}

TEST(Library, SectionsAndLookups) {
  // Four sections: no body, a body together with a body_ref, a body with a null body_ref, and a
  // null body_ref beside an unknown extra field.
  auto c = parse_catalog(one_entry(R"([{"heading":)" + T + R"(},
      {"heading":)" + T + R"(,"body":["а","b","丙"],"body_ref":"supply_body"},
      {"heading":)" + T + R"(,"body":["а","b","丙"],"body_ref":null},
      {"heading":)" + T + R"(,"body_ref":null,"extra":[1,{}]}])"));
  const auto& s = c.entries.at(0).sections;
  ASSERT_EQ(s.size(), 4u);
  // A section without a body reads as empty text.
  EXPECT_EQ(section_text(c, s[0], 1), "");
  // body_ref wins over the section's own body: the English text of the label is returned rather
  // than b.
  EXPECT_EQ(section_text(c, s[1], 1), "Supply");
  EXPECT_EQ(section_text(c, s[2], 2), "丙");
  EXPECT_EQ(section_text(c, s[2], 0), "а");
  // A language index past 2 falls back to index 0 rather than failing.
  EXPECT_EQ(section_text(c, s[2], 9), "а");
  // A null body_ref reads as absent, and unknown fields are ignored.
  EXPECT_FALSE(s[3].body_ref);

  try {
    // An unknown label key stops the program with a message naming the key.
    library_label(c, "unknown", 0);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_EQ(e.message(), "В библиотеке нет метки `unknown`");
  }
  // The members are heading, body and body_ref; a body_ref naming no label also stops the program.
  Section dangling{{}, {}, "missing"};
  EXPECT_THROW(section_text(c, dangling, 0), FatalError);
}

TEST(Library, EntriesByIdAndCategory) {
  const Catalog& lib = library();
  // Ids 17 and 255 have no entry, and stepping from a missing id gives null.
  EXPECT_EQ(find_entry(lib, 17), nullptr);
  EXPECT_EQ(find_entry(lib, 255), nullptr);
  EXPECT_EQ(step_in_category(lib, 17, 1), nullptr);
  ASSERT_NE(find_entry(lib, 18), nullptr);
  EXPECT_EQ(find_entry(lib, 18)->title[1], "Gate strike");

  // category_entries keeps catalog order, and stepping wraps at both ends: forward from the last
  // tower, 20, gives 5, backward from 5 gives 20, and 8 steps to 19 across the id gap.
  auto towers = category_entries(lib, 1);
  std::vector<int> ids;
  for (auto* e : towers) ids.push_back(e->id);
  EXPECT_EQ(ids, (std::vector<int>{5, 6, 7, 8, 19, 20}));
  EXPECT_EQ(step_in_category(lib, 20, 1)->id, 5);
  EXPECT_EQ(step_in_category(lib, 5, -1)->id, 20);
  EXPECT_EQ(step_in_category(lib, 8, 1)->id, 19);

  // The first of two entries with one id wins.
  Catalog twice;
  // Built by hand rather than parsed, so two entries can share id 4 and differ only in icon.
  twice.entries.resize(2);
  twice.entries[0].id = twice.entries[1].id = 4;
  twice.entries[0].icon = 1;
  twice.entries[1].icon = 2;
  EXPECT_EQ(find_entry(twice, 4)->icon, 1u);
}

TEST(Library, MalformedDocumentsStop) {
  // Every catalog rejection message starts with this prefix.
  const std::string head = "Каталог библиотеки: ";
  struct Case {
    std::string text;
    const char* detail;
  };
  const std::string section = R"([{"heading":)" + T + "}]";
  // Cases: a null body, title triples of two or four texts, a related id above 255, a section
  // without a heading, a section and an entry that are not objects, a top-level array, a two-text
  // label, missing entries and a repeated labels key.
  const Case cases[] = {
      {one_entry(R"([{"heading":)" + T + R"(,"body":null}])"), "invalid type: null"},
      {one_entry(section, R"(["a","b"])"), "expected 3 elements"},
      {one_entry(section, R"(["a","b","c","d"])"), "expected 3 elements"},
      {one_entry(section, T, "[1,300]"), "expected u8"},
      {one_entry(R"([{"body":)" + T + "}]"), "missing field `heading`"},
      {one_entry("[3]"), "expected struct Section"},
      {R"({"labels":{},"entries":[7]})", "expected struct Entry"},
      {R"([])", "expected struct Catalog"},
      {R"({"labels":{"a":["x","y"]},"entries":[]})", "expected 3 elements"},
      {R"({"labels":{}})", "missing field `entries`"},
      {R"({"labels":{},"entries":[],"labels":{}})", "duplicate field `labels`"},
  };
  // Each message must carry both the prefix and the reader's detail; an accepted document gives an
  // empty message and fails both checks.
  for (const auto& c : cases) {
    auto message = catalog_stop_message(c.text);
    EXPECT_TRUE(message.starts_with(head)) << c.text << "\n" << message;
    EXPECT_NE(message.find(c.detail), std::string::npos) << c.text << "\n" << message;
  }
}
