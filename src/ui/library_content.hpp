#pragma once
// The encyclopedia's pages, assembled on every draw from the built-in
// document (data/library), the match's own balance numbers and the branch
// catalog: labels in the current language, the number format, the
// placeholder values, and the sections of an entry page with its generated
// stats and specialisation sections. Nothing is cached, so a language change
// shows at once.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "data/branch_catalog.hpp"
#include "data/kinds.hpp"
#include "data/library.hpp"

namespace pel::ui {

// One section of a page as drawn: heading, body with its numbers filled, icon
// code (as the 2D batch draws it).
struct PageSection {
  std::string heading;
  std::string body;
  std::uint64_t icon = 0;
  friend bool operator==(const PageSection&, const PageSection&) = default;
};
using Page = std::vector<PageSection>;

// Placeholder key (without braces) to its formatted text.
using ValueMap = std::map<std::string, std::string, std::less<>>;

// A label of the encyclopedia in the current language; a missing key stops.
const std::string& library_label(std::string_view key);
// An entry's own text (title, summary, heading) in the current language.
const std::string& library_text(const data::TextTriple& text);

// Two decimals, then trailing zeros and a trailing point dropped: 3, 2.5,
// 0.48, 4.89, 45, 100.
std::string format_number(double value);

// Every "{key}" of the map replaced by its text; other braces stay.
std::string fill_placeholders(std::string_view text, const ValueMap& values);

// The tower an entry describes (5 Cannon .. 20 Bank, 22 the Barracks
// guards), and the unit of a unit entry.
std::optional<data::TowerKind> entry_tower_kind(std::uint8_t entry_id);
std::optional<data::UnitKind> entry_unit_kind(std::uint8_t entry_id);
// The entry of each unit kind: a kind added to the game stops the build
// there until it has its page.
std::uint8_t unit_entry(data::UnitKind kind);
// An entry id the encyclopedia never uses.
inline constexpr std::uint8_t NO_UNIT_ENTRY = 0xFF;
// Entries 5, 6, 7, 8, 19, 20 and 22: level and branch selectors.
bool is_tower_entry(std::uint8_t entry_id);

// The values every text of an entry page is filled from: the match rules,
// and on unit entries the unit's balance record.
ValueMap placeholder_values(std::uint8_t entry_id);

// Appends the entry's own sections, in the current language and filled.
void localize_entries(Page& page, const data::library_content::Entry& entry, const ValueMap& values);

// The page of an entry without specialisation sections; empty for an id no
// entry has.
Page entry_sections(std::uint8_t entry_id);

// The page drawn for an entry at the view's branch (0..3) and level (0..3):
// tower entries add the specialisation rules and paths, or one branch's
// sections.
Page library_page(std::uint8_t entry_id, std::uint8_t branch, std::uint8_t level);

// A branch's description at a rank in a language (0 ru, 1 en, 2 zh), its
// numbers filled.
std::string describe_branch(const data::specialization::BranchSpec& branch, std::uint8_t rank, std::uint8_t language,
                            const data::specialization::Catalog& catalog = data::specialization::branch_catalog());

}  // namespace pel::ui
