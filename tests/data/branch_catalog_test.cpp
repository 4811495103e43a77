/*
 * Checks the branch catalog that is built into the program: its global constants, 18 branches and
 * texts in three languages, and the lookups by kind and path, by id, and by rank. Each refusal
 * case parses the built-in document again with one edit applied and checks the start of the fatal
 * message. Branches are stored in id order. Ids start at 1, so branch_by_id(12) is branches[11],
 * and each tower kind takes three consecutive entries with paths 1 to 3.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"

namespace pel::data::specialization {
namespace {

// Parsed fresh for every edit, so no case sees another case's change.
std::string builtin_catalog_text() { return std::string(base::asset_text("data/branch_catalog.json")); }

// The built-in document with one change applied.
std::string edited_catalog(const std::function<void(nlohmann::json&)>& edit) {
  nlohmann::json doc = nlohmann::json::parse(builtin_catalog_text());
  edit(doc);
  return doc.dump();
}

// Returns the fatal message, or an empty string when the text parses; an empty result therefore
// means success.
std::string failure_of(const std::string& text) {
  try {
    parse_catalog(text);
  } catch (const base::FatalError& e) {
    return e.message();
  }
  return "";
}

TEST(Catalog, BuiltinDocumentLoads) {
  const Catalog& c = branch_catalog();
  // Every call returns the same object, so the catalog is parsed once and then shared.
  EXPECT_EQ(&c, &branch_catalog());
  EXPECT_EQ(c.version, 1);
  EXPECT_EQ(c.base_level, 3);
  EXPECT_EQ(c.max_rank, 3);
  EXPECT_EQ(c.damage, (PerRank{1.12, 1.28, 1.48}));
  EXPECT_EQ(c.guard_respawn, (PerRank{0.94, 0.86, 0.78}));
  EXPECT_EQ(c.bank_bonus, (PerRank{0.03, 0.06, 0.09}));
  EXPECT_EQ(c.shield_refresh_lock, 4.0);
  EXPECT_EQ(c.heal_lock, 3.0);
  EXPECT_EQ(c.field_per_tower_cap, 2u);
  EXPECT_EQ(c.field_cap, 32u);
  EXPECT_EQ(c.paint_damage, (PerRank{2, 3, 4}));
  // 18 branches are six tower kinds times three paths.
  ASSERT_EQ(c.branches.size(), 18u);
  const BranchSpec& pulse = c.branches[11];
  EXPECT_EQ(pulse.key, "pulse");
  EXPECT_EQ(pulse.power, (PerRank{30, 46, 66}));
  EXPECT_EQ(pulse.period, (PerRank{8, 7, 6}));
  EXPECT_EQ(pulse.color, (std::array<float, 3>{0.62f, 0.28f, 0.92f}));
  EXPECT_EQ(c.branches[10].name[1], "Beacon");
  EXPECT_EQ(c.branches[10].key, "marker");
  EXPECT_EQ(c.branches[15].count, (std::array<std::uint64_t, 3>{500, 500, 500}));
  EXPECT_EQ(c.branches[15].power[0], 0.0015);
  // Every text is present in all three languages.
  for (const BranchSpec& b : c.branches)
    for (const TextTriple* t : {&b.name, &b.hint, &b.description, &b.counter})
      for (const std::string& s : *t) EXPECT_FALSE(s.empty()) << b.key;
}

TEST(Catalog, Lookups) {
  // Paths run from 1 to 3, so path 0 and path 4 find nothing.
  EXPECT_EQ(branch_by_kind_path(TowerKind::Bank, 3)->key, "salvage");
  EXPECT_EQ(branch_by_kind_path(TowerKind::Cannon, 1)->id, 1);
  EXPECT_EQ(branch_by_kind_path(TowerKind::Cannon, 0), nullptr);
  EXPECT_EQ(branch_by_kind_path(TowerKind::Cannon, 4), nullptr);
  EXPECT_EQ(branch_by_id(12)->key, "pulse");
  EXPECT_EQ(branch_by_id(0), nullptr);
  EXPECT_EQ(branch_by_id(19), nullptr);
  // The arguments are kind, path and rank; path 0 and rank 0 both give null, and Glue path 2 rank
  // 1 gives "web".
  EXPECT_EQ(branch_spec(TowerKind::Glue, 0, 2), nullptr);
  EXPECT_EQ(branch_spec(TowerKind::Glue, 2, 0), nullptr);
  EXPECT_EQ(branch_spec(TowerKind::Glue, 2, 1)->key, "web");
  // Sums the rank costs up to the given rank; ranks above 3 stop at the three stored costs, and
  // path 0 has paid nothing.
  EXPECT_EQ(branch_cost_paid(TowerKind::Cannon, 2, 2), 160.0 + 220.0);
  EXPECT_EQ(branch_cost_paid(TowerKind::Cannon, 2, 7), 160.0 + 220.0 + 290.0);
  EXPECT_EQ(branch_cost_paid(TowerKind::Cannon, 0, 2), 0.0);
  // Ranks outside 1 to 3 still give a value: rank 0 gives 0.48, the same as the first rank, and
  // rank 4 gives 0.64.
  const PerRank& power = branch_by_id(1)->power;
  EXPECT_EQ(at_rank(power, 0), 0.48);
  EXPECT_EQ(at_rank(power, 2), 0.56);
  EXPECT_EQ(at_rank(power, 4), 0.64);
}

TEST(Catalog, Refusals) {
  struct Case {
    const char* what;
    std::function<void(nlohmann::json&)> edit;
    std::string starts_with;
  };
  // Each rank array must hold exactly three entries, and the version must be 1. The count must be
  // 18, and each entry needs id index+1, its group's kind and path index%3+1. Every cost must be
  // above zero.
  const Case cases[] = {
      {"missing key", [](nlohmann::json& d) { d.erase("paint_damage"); }, "Каталог веток: "},
      {"two ranks", [](nlohmann::json& d) { d["rate"] = {1.0, 1.1}; }, "Каталог веток: "},
      {"four ranks", [](nlohmann::json& d) { d["branches"][3]["power"] = {1, 2, 3, 4}; }, "Каталог веток: "},
      {"version 2", [](nlohmann::json& d) { d["version"] = 2; }, "Неизвестная версия каталога специализаций"},
      {"17 branches", [](nlohmann::json& d) { d["branches"].erase(17); }, "число веток каталога: найдено 17"},
      {"splash before cannon",
       [](nlohmann::json& d) {
         auto& b = d["branches"];
         // Swapping entries 0–2 with 3–5 puts a branch with id 4 first, so the check fails on
         // entry 0.
         for (int i = 0; i < 3; ++i) std::swap(b[i], b[3 + i]);
       },
       "ветка 0: id 4, ожидалось 1"},
      {"wrong kind", [](nlohmann::json& d) { d["branches"][4]["kind"] = "glue"; }, "ветка 4: kind \"glue\""},
      {"wrong path", [](nlohmann::json& d) { d["branches"][5]["path"] = 1; }, "ветка 5: path 1, ожидалось 3"},
      {"zero cost", [](nlohmann::json& d) { d["branches"][7]["cost"][1] = 0; }, "ветка 7: каждая цена"},
      {"negative cost", [](nlohmann::json& d) { d["branches"][17]["cost"][2] = -5; }, "ветка 17: каждая цена"},
  };
  for (const Case& c : cases) {
    std::string message = failure_of(edited_catalog(c.edit));
    // rfind with position 0 can only match at the start, so this checks a prefix.
    EXPECT_EQ(message.rfind(c.starts_with, 0), 0u) << c.what << ": " << message;
  }
}

// Keys the reader does not know are ignored at the top level and inside a branch, and the rest of
// the catalog still loads.
TEST(Catalog, UnknownKeysAreSkipped) {
  std::string text = edited_catalog([](nlohmann::json& d) {
    d["comment"] = {1, 2};
    d["branches"][0]["notes"] = "extra";
  });
  EXPECT_EQ(failure_of(text), "");
  EXPECT_EQ(parse_catalog(text).branches[0].key, "ricochet");
}

TEST(Catalog, EveryDescriptionUsesItsPlaceholders) {
  // All three languages of a branch name the same numbers.
  auto placeholders = [](const std::string& s) {
    std::vector<std::string> out;
    for (std::size_t i = s.find('{'); i != std::string::npos; i = s.find('{', i + 1))
      out.push_back(s.substr(i, s.find('}', i) - i + 1));
    std::sort(out.begin(), out.end());
    return out;
  };
  for (const BranchSpec& b : branch_catalog().branches) {
    auto ru = placeholders(b.description[0]);
    EXPECT_FALSE(ru.empty()) << b.key;
    EXPECT_EQ(placeholders(b.description[1]), ru) << b.key;
    EXPECT_EQ(placeholders(b.description[2]), ru) << b.key;
    for (const std::string& s : b.counter) EXPECT_EQ(s.find('{'), std::string::npos) << b.key;
  }
}

}  // namespace
}  // namespace pel::data::specialization
