// The encyclopedia's page texts: the number format, the values filled from
// the match's own numbers, and the sections of tower, unit and branch pages.
#include "ui/library_content.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/fatal.hpp"
#include "ui/language_guard.hpp"

namespace pel::ui {
namespace {

using testing::LanguageGuard;
namespace spec = data::specialization;

// Collects the headings of a page in order, so a whole page's section layout can be compared with
// one vector.
std::vector<std::string> headings(const Page& page) {
  std::vector<std::string> out;
  for (const PageSection& s : page) out.push_back(s.heading);
  return out;
}

// Whole values print with no decimal point, others round to at most two decimals, and values
// within floating-point noise of an integer print as that integer. For example, 44/9 = 4.888…
// gives "4.89", 44.999999 gives "45" and 0.005 rounds up to "0.01".
TEST(LibraryContent, NumberFormat) {
  const std::vector<std::pair<double, std::string>> cases{{90, "90"},
                                                          {100, "100"},
                                                          {0, "0"},
                                                          {305.25, "305.25"},
                                                          {1.45, "1.45"},
                                                          {3, "3"},
                                                          {2.5, "2.5"},
                                                          {0.48, "0.48"},
                                                          {44.0 / 9.0, "4.89"},
                                                          {44.999999, "45"},
                                                          {231.00000000000003, "231"},
                                                          {55.00000000000001, "55"},
                                                          {0.005, "0.01"}};
  // The value is streamed on failure, so the failing case is named in the output.
  for (const auto& [value, text] : cases) EXPECT_EQ(format_number(value), text) << value;
}

TEST(LibraryContent, FillingLeavesUnknownPlaceholders) {
  // "b" maps to text that itself looks like a placeholder, for the self-reference check below.
  ValueMap m{{"a", "1"}, {"b", "{a}"}};
  // Every occurrence of a known key is replaced, while "{c}", which has no value, stays in the
  // text as it was.
  EXPECT_EQ(fill_placeholders("{a}+{a}={c}", m), "1+1={c}");
  // A value that names a key is not filled again from its own replacement.
  EXPECT_EQ(fill_placeholders("{b}", ValueMap{{"b", "{b}"}}), "{b}");
}

// The values the pages show, read from the match's numbers.
TEST(LibraryContent, RuleValuesFromTheMatch) {
  // Id 0 gives only the match-wide values, with no unit stats.
  ValueMap v = placeholder_values(0);
  const std::vector<std::pair<std::string, std::string>> expected{
      {"lives", "30"},         {"coins", "260"},       {"slots", "32"},
      {"passive", "4"},        {"growth", "0.48"},     {"passive_max", "8"},
      {"income_spend", "100"}, {"army_step", "0.15"},  {"army_max", "3"},
      {"income_max", "18.2"},  {"kill", "55"},         {"leak_reward", "30"},
      {"sell", "60"},          {"tank_leak", "3"},     {"ground_capacity", "20"},
      {"air_capacity", "4"},   {"late_minutes", "5"},  {"late_seconds", "90"},
      {"late10", "4.89"},      {"late15", "9.89"},     {"breach_double", "8"},
      {"breach_triple", "11"}, {"sling_cost", "1000"}, {"draw", "3.2"},
      {"sling_cd", "24"},      {"sling_min", "12"},    {"sling_damage", "520"},
      {"sling_radius", "3.8"}, {"gate_points", "3"},   {"gate_chance", "50"},
      {"assault_time", "6"},   {"assault_cd", "24"},   {"speed_bonus", "45"},
      {"rate_bonus", "35"},    {"bank1", "18"},        {"bank2", "30"},
      {"bank3", "45"},         {"bank_cap", "90"},     {"capture", "3"},
      {"recapture", "4.5"},    {"sectors", "40"},      {"home", "8"},
      {"reserve", "35"},       {"home_pct", "20"},     {"front_pct", "60"},
      {"wave_slots", "3"},     {"wave_delay", "60"},   {"wave_step", "5"},
      {"assembly", "2.5"},     {"respawn1", "9"},      {"respawn2", "8"},
      {"respawn3", "7"},       {"ink_damage", "100"},  {"ink_period", "3.6"},
      {"ink_radius", "1.45"}};
  for (const auto& [key, text] : expected) EXPECT_EQ(v[key], text) << key;
  // Without a unit, no "hp" key is produced at all, not even an empty one.
  EXPECT_EQ(v.count("hp"), 0U);

  // Id 13 is the Tank entry (see the unit-kind table below), so its map adds the unit's cost,
  // health, speed and leak; "leak" 3 agrees with the match-wide tank_leak.
  ValueMap tank = placeholder_values(13);
  EXPECT_EQ(tank["cost"], "110");
  EXPECT_EQ(tank["hp"], "630");
  EXPECT_EQ(tank["speed"], "0.85");
  EXPECT_EQ(tank["leak"], "3");
  // Id 22 is the Guard entry, whose values also carry damage per second and range.
  ValueMap guards = placeholder_values(22);
  EXPECT_EQ(guards["hp"], "165");
  EXPECT_EQ(guards["dps"], "12");
  EXPECT_EQ(guards["range"], "0.9");
}

TEST(LibraryContent, BarracksRowsGrowByLevel) {
  // Language 1 is the one whose texts the English literals below are written in.
  LanguageGuard en(1);
  // Id 19 is the Barracks tower page, whose first section lists the rows per level.
  Page page = entry_sections(19);
  ASSERT_GE(page.size(), 2U);
  EXPECT_EQ(page[0].heading, library_label("tower_stats"));
  const std::string& rows = page[0].body;
  // Level by level: price, guard health, guard damage, respawn.
  std::size_t at = 0;
  // Guard health 165 → 231 → 305.25 and damage 12 → 16.8 → 22.2 are ×1.4 and ×1.85 of level 1.
  // Respawn 9s, 8s and 7s match respawn1–3 in the match values.
  for (const char* piece : {"Level 1", "140", "165", "12", "9s", "Level 2", "110", "231", "16.8", "8s", "Level 3",
                            "160", "305.25", "22.2", "7s"}) {
    // Each search starts at the previous match, so the pieces must appear in this order.
    std::size_t next = rows.find(piece, at);
    ASSERT_NE(next, std::string::npos) << piece << " after " << at << " in\n" << rows;
    at = next;
  }
  // The stats body closes with the prices label.
  EXPECT_TRUE(rows.ends_with(library_label("prices")));
  EXPECT_EQ(page[1].heading, library_label("supply_heading"));
  EXPECT_EQ(page[1].icon, 107U);
}

TEST(LibraryContent, SplashAndGlueRowsCarryTheirExtraLine) {
  LanguageGuard en(1);
  // Entry 6's rows carry a blast-radius line for the levels, with 1.1 m and 1.5 m among them.
  const std::string splash = entry_sections(6)[0].body;
  EXPECT_NE(splash.find("Blast radius: 1.1 m"), std::string::npos) << splash;
  EXPECT_NE(splash.find("Blast radius: 1.5 m"), std::string::npos) << splash;
  // Entry 7's rows carry a slowdown percentage for the levels.
  const std::string glue = entry_sections(7)[0].body;
  EXPECT_NE(glue.find("slowdown: 35%"), std::string::npos) << glue;
  EXPECT_NE(glue.find("slowdown: 55%"), std::string::npos) << glue;
  // Entry 20's rows show 18% and 45%, the same numbers as bank1 and bank3 in the match values.
  const std::string bank = entry_sections(20)[0].body;
  EXPECT_NE(bank.find("18%"), std::string::npos) << bank;
  EXPECT_NE(bank.find("45%"), std::string::npos) << bank;
}

TEST(LibraryContent, UnitPagesOpenWithStatsAndCloseWithTheNote) {
  // Every expectation here compares with library_label or catalog data, so the Russian setting
  // needs no literals.
  LanguageGuard ru(0);
  const auto* tank = data::library_content::find_entry(data::library_content::library(), 13);
  ASSERT_NE(tank, nullptr);
  Page page = entry_sections(13);
  // A unit page wraps the entry's own sections between a generated stats section at the front and
  // a note section at the end, hence the extra two.
  ASSERT_EQ(page.size(), tank->sections.size() + 2);
  EXPECT_EQ(page.front().heading, library_label("base"));
  EXPECT_EQ(page.front().icon, tank->icon);
  EXPECT_NE(page.front().body.find("630"), std::string::npos);
  EXPECT_EQ(page.back().body, library_label("base_note"));
  EXPECT_EQ(page.back().icon, 102U);
  // Rules entries have their own sections only.
  const auto* coins = data::library_content::find_entry(data::library_content::library(), 1);
  // Entry 1 is a rules entry; its page is exactly its own sections, with nothing added.
  EXPECT_EQ(entry_sections(1).size(), coins->sections.size());
  // Ids 17 and 200 have no page content, so the result is empty rather than an error.
  EXPECT_TRUE(entry_sections(17).empty());
  EXPECT_TRUE(entry_sections(200).empty());
}

// Each unit kind has its page, and each page shows one kind: the Barracks
// page shows its guards.
TEST(LibraryContent, EveryUnitKindHasItsOwnEntry) {
  // Each unit kind paired with its entry id; both directions of the mapping are checked.
  const std::pair<std::uint8_t, data::UnitKind> pages[] = {
      {9, data::UnitKind::Squad}, {10, data::UnitKind::Sniper}, {11, data::UnitKind::AntiAir},
      {12, data::UnitKind::Car},  {13, data::UnitKind::Tank},   {14, data::UnitKind::Plane},
      {22, data::UnitKind::Guard}, {24, data::UnitKind::Helicopter}};
  for (const auto& [id, kind] : pages) {
    SCOPED_TRACE(data::enum_name(kind));
    EXPECT_EQ(unit_entry(kind), id);
    EXPECT_EQ(entry_unit_kind(id), kind);
    EXPECT_NE(data::library_content::find_entry(data::library_content::library(), id), nullptr);
  }
  std::size_t unit_pages = 0;
  // Scans every possible byte id. Each id that maps to a kind must be that kind's entry, and the
  // number of such ids must equal the number of kinds, so no kind has two pages.
  for (int id = 0; id <= 0xFF; ++id) {
    std::optional<data::UnitKind> kind = entry_unit_kind(static_cast<std::uint8_t>(id));
    if (!kind) continue;
    ++unit_pages;
    EXPECT_EQ(unit_entry(*kind), id);
  }
  EXPECT_EQ(unit_pages, data::enum_count<data::UnitKind>());
}

TEST(LibraryContent, GuardEntryWithAndWithoutABranch) {
  LanguageGuard en(1);
  const auto* entry = data::library_content::find_entry(data::library_content::library(), 22);
  ASSERT_NE(entry, nullptr);
  // Branch 0 is the page without a chosen branch.
  Page base = library_page(22, 0, 1);
  // Guard stats, the entry's own sections, the rules, three paths.
  ASSERT_EQ(base.size(), 1 + entry->sections.size() + 1 + 3);
  EXPECT_EQ(base[0].heading, library_label("base"));
  EXPECT_NE(base[0].body.find("165 health"), std::string::npos) << base[0].body;
  EXPECT_EQ(base[1 + entry->sections.size()].heading, library_label("branch_heading"));
  for (std::uint8_t path = 1; path <= 3; ++path) {
    const spec::BranchSpec* b = spec::branch_by_kind_path(data::TowerKind::Barracks, path);
    // The three path sections are the last three, so base.size() - 4 + path picks path 1, 2 and 3
    // in turn.
    const PageSection& s = base[base.size() - 4 + path];
    // Index 1 of name, hint and counter matches the language selected by the guard.
    EXPECT_EQ(s.heading, b->name[1]);
    EXPECT_EQ(s.body, b->hint[1] + "\n\n" + b->counter[1]);
    // A branch's icon is 15 plus the branch id.
    EXPECT_EQ(s.icon, 15U + b->id);
  }

  const spec::Catalog& cat = spec::branch_catalog();
  const spec::BranchSpec* rangers = spec::branch_by_kind_path(data::TowerKind::Barracks, 2);
  // Choosing a branch replaces the guard page with four sections: branch name, rank line, counter
  // and branch heading.
  Page ranked = library_page(22, 2, 2);
  ASSERT_EQ(ranked.size(), 4U);
  // At level 2 the rank line shows cost[1], the price at rank 2.
  EXPECT_EQ(headings(ranked),
            (std::vector<std::string>{rangers->name[1], "Rank 2 · " + format_number(rangers->cost[1]) + " coins",
                                      library_label("branch_counter"), library_label("branch_heading")}));
  // Guard multipliers, the guards' own damage line among them.
  EXPECT_NE(ranked[1].body.find("damage ×" + format_number(cat.guard_damage[1])), std::string::npos) << ranked[1].body;
  EXPECT_NE(ranked[1].body.find("health ×" + format_number(cat.guard_health[1])), std::string::npos);
  // The multiplier body ends with the branch description, set off by a blank line.
  EXPECT_TRUE(ranked[1].body.ends_with("\n\n" + describe_branch(*rangers, 2, 1)));
  // The closing section keeps the entry's own icon, while the first carries the branch icon.
  EXPECT_EQ(ranked[3].icon, entry->icon);
  EXPECT_EQ(ranked[0].icon, 15U + rangers->id);
}

TEST(LibraryContent, BranchRankFollowsTheLevel) {
  LanguageGuard en(1);
  const spec::BranchSpec* b = spec::branch_by_kind_path(data::TowerKind::Cannon, 1);
  // Section 1 of the Cannon page (entry 5) with path 1 is its rank line.
  auto rank_heading = [&](std::uint8_t level) { return library_page(5, 1, level)[1].heading; };
  // Level 0 is shown as rank 1, priced by cost[0].
  EXPECT_EQ(rank_heading(0), "Rank 1 · " + format_number(b->cost[0]) + " coins");
  EXPECT_EQ(rank_heading(1), rank_heading(0));
  // Level 3 is rank 3, priced by cost[2].
  EXPECT_EQ(rank_heading(3), "Rank 3 · " + format_number(b->cost[2]) + " coins");
  // A bank branch shows its bonus and the cap of all bonuses.
  Page bank = library_page(20, 1, 1);
  EXPECT_NE(bank[1].body.find("3 points"), std::string::npos) << bank[1].body;
  // The 90% matches bank_cap in the match values.
  EXPECT_NE(bank[1].body.find("90%"), std::string::npos) << bank[1].body;
}

TEST(LibraryContent, DescriptionNumbersByRank) {
  const spec::BranchSpec* rangers = spec::branch_by_kind_path(data::TowerKind::Barracks, 2);
  // At rank 1 the rangers reach 2.4 and show 80%; rank 3 shows 110% instead.
  EXPECT_NE(describe_branch(*rangers, 1, 1).find("up to 2.4 away"), std::string::npos);
  EXPECT_NE(describe_branch(*rangers, 1, 1).find("80%"), std::string::npos);
  // Rank 0 reads as rank 1.
  EXPECT_EQ(describe_branch(*rangers, 0, 1), describe_branch(*rangers, 1, 1));
  EXPECT_NE(describe_branch(*rangers, 3, 0).find("110%"), std::string::npos);
  // Ranks past 3 read as rank 3.
  EXPECT_EQ(describe_branch(*rangers, 9, 2), describe_branch(*rangers, 3, 2));
}

// Every placeholder of every page, in every language, at every branch and
// level a player can choose, has its value.
TEST(LibraryContent, EveryPageIsFilled) {
  // Languages 0, 1 and 2 are each checked.
  for (std::uint8_t language = 0; language < 3; ++language) {
    LanguageGuard guard(language);
    for (const auto& entry : data::library_content::library().entries) {
      const bool tower = is_tower_entry(entry.id);
      // Towers are drawn at branches 0–3 and levels 1–3. Other entries have only branch 0 at level
      // 1, matching the choices the screen allows.
      for (std::uint8_t branch = 0; branch <= (tower ? 3 : 0); ++branch)
        for (std::uint8_t level = 1; level <= (tower ? 3 : 1); ++level) {
          Page page = library_page(entry.id, branch, level);
          ASSERT_FALSE(page.empty()) << int(entry.id);
          for (const PageSection& s : page) {
            EXPECT_FALSE(s.heading.empty()) << int(entry.id);
            // A '{' left in a text means a placeholder had no value, since fill_placeholders
            // leaves unknown ones in place.
            EXPECT_EQ(s.heading.find('{'), std::string::npos) << int(entry.id) << ": " << s.heading;
            EXPECT_EQ(s.body.find('{'), std::string::npos)
                << int(entry.id) << " branch " << int(branch) << " level " << int(level) << ": " << s.body;
          }
        }
    }
  }
}

TEST(LibraryContent, SupplyBodyRefIsFilled) {
  LanguageGuard en(1);
  Page page = entry_sections(21);
  // Builds the expected text by filling the supply_body label with entry 21's values, then looks
  // for a section with exactly that body.
  const std::string supply = fill_placeholders(library_label("supply_body"), placeholder_values(21));
  bool found = false;
  for (const PageSection& s : page) found = found || s.body == supply;
  EXPECT_TRUE(found);
  // These are home_pct 20, front_pct 60 and reserve 35 as they read in the filled text.
  for (const char* number : {"20%", "60%", "35"}) EXPECT_NE(supply.find(number), std::string::npos) << supply;
}

// An unknown label key throws FatalError instead of yielding a text.
TEST(LibraryContent, MissingLabelStops) { EXPECT_THROW(library_label("no-such-label"), base::FatalError); }

}  // namespace
}  // namespace pel::ui
