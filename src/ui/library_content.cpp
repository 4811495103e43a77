/*
 * Builds the encyclopedia's page sections from the library catalog, the simulation's balance
 * constants and the branch catalog. Every number reaches a text through a ValueMap: a key maps to
 * the number already passed through format_number, and fill_placeholders swaps each "{key}" in a
 * label or section body for its text. placeholder_values starts from the shared rule values and
 * adds a unit's record on unit entries. entry_sections prepends generated stat sections to the
 * entry's own sections, and library_page adds the specialisation sections for tower entries.
 * Nothing is cached, so each call reads the current language again.
 */
#include "ui/library_content.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "base/fatal.hpp"
#include "data/wave_order.hpp"
#include "sim/match/balance.hpp"
#include "sim/territory.hpp"
#include "sim/tower.hpp"
#include "ui/localization.hpp"

namespace pel::ui {
namespace {

using data::TowerKind;
using data::UnitKind;
using data::library_content::Entry;
using data::library_content::Section;
namespace spec = data::specialization;

// The army income is shown per this many coins of squads sent.
constexpr double INCOME_SPEND_SHOWN = 100;
// Icons of the generated sections.
constexpr std::uint64_t SUPPLY_ICON = 107;
// Icon code of the closing "base" note that unit pages other than the guards' get.
constexpr std::uint64_t BASE_NOTE_ICON = 102;
// A branch's icon code is this plus its catalog id.
constexpr std::uint64_t BRANCH_ICON_BASE = 15;

// The built-in library catalog. Every lookup of an entry or section text here goes through it.
const data::library_content::Catalog& catalog() { return data::library_content::library(); }

// A single character, so it only holds for n from 0 to 9. Callers pass a level or rank of 1 to 3.
std::string digit(std::uint8_t n) { return std::string(1, static_cast<char>('0' + n)); }

// The match time, in seconds, of the late strength shown for a minute.
double late_strength_at(double seconds) {
  // Turns match seconds into the number of late steps past the late start, fractional when the
  // time falls between steps, and hands that to the simulation's strength formula.
  return sim::late_strength((seconds - sim::LATE_START_SECONDS) / sim::LATE_STEP_SECONDS);
}

// insert_or_assign lets a later put replace an earlier value under the same key, so the last value
// written for a key wins.
void put(ValueMap& m, std::string_view key, double value) {
  m.insert_or_assign(std::string(key), format_number(value));
}

// The match rules every entry page can quote. Shares are stored as fractions and shown here as
// percentages (×100). Passive growth is shown per minute (×60).
ValueMap rule_values() {
  ValueMap m;
  const double sectors = static_cast<double>(sim::SECTOR_COUNT);
  const double home = static_cast<double>(sim::HOME_SECTORS);
  put(m, "lives", sim::START_LIVES);
  put(m, "coins", sim::START_COINS);
  put(m, "slots", static_cast<double>(2 * sim::SLOTS_PER_SIDE));
  put(m, "passive", sim::PASSIVE_INCOME_START);
  put(m, "growth", sim::PASSIVE_INCOME_GROWTH * 60);
  put(m, "passive_max", sim::PASSIVE_INCOME_MAX);
  put(m, "income_spend", INCOME_SPEND_SHOWN);
  put(m, "army_step", sim::ARMY_INCOME_SHARE * INCOME_SPEND_SHOWN);
  put(m, "army_max", sim::ARMY_INCOME_CAP);
  // The highest total income: the passive maximum raised by the full bank bonus, plus the army
  // income cap.
  put(m, "income_max", (1 + sim::BANK_BONUS_CAP) * sim::PASSIVE_INCOME_MAX + sim::ARMY_INCOME_CAP);
  put(m, "kill", 100 * sim::BOUNTY_SHARE);
  put(m, "leak_reward", 100 * sim::LEAK_REFUND_SHARE);
  put(m, "sell", 100 * sim::TOWER_REFUND_SHARE);
  put(m, "tank_leak", sim::unit_spec(UnitKind::Tank).gate_damage);
  put(m, "ground_capacity", static_cast<double>(sim::GROUND_UNIT_CAP));
  put(m, "air_capacity", static_cast<double>(sim::FLYING_UNIT_CAP));
  put(m, "late_minutes", sim::LATE_START_SECONDS / 60);
  put(m, "late_seconds", sim::LATE_STEP_SECONDS);
  put(m, "late10", late_strength_at(10 * 60));
  put(m, "late15", late_strength_at(15 * 60));
  put(m, "breach_double", sim::BREACH_DOUBLE_SECONDS / 60);
  put(m, "breach_triple", sim::BREACH_TRIPLE_SECONDS / 60);
  put(m, "sling_cost", sim::SLING_PRICE);
  put(m, "draw", sim::SLING_WIND_UP_SECONDS);
  put(m, "sling_cd", sim::SLING_COOLDOWN);
  put(m, "sling_min", sim::SLING_MIN_COOLDOWN);
  put(m, "sling_damage", sim::SLING_BASE_DAMAGE);
  put(m, "sling_radius", sim::SLING_CAST_RADIUS);
  put(m, "gate_points", sim::GATE_CAST_LIVES);
  put(m, "gate_chance", 100.0 / static_cast<double>(sim::GATE_CAST_ODDS));
  put(m, "assault_time", sim::ASSAULT_SECONDS);
  put(m, "assault_cd", sim::ASSAULT_COOLDOWN);
  put(m, "speed_bonus", (sim::ASSAULT_SPEED - 1) * 100);
  put(m, "rate_bonus", (sim::ASSAULT_FIRE_FACTOR - 1) * 100);
  // One key per level: bank1..bank3 and respawn1..respawn3, read from index 0 to 2 of the level
  // tables.
  for (std::size_t i = 0; i < 3; ++i) {
    put(m, fmt::format("bank{}", i + 1), 100 * sim::BANK_LEVEL_BONUS[i]);
    put(m, fmt::format("respawn{}", i + 1), sim::GUARD_RESPAWN_SECONDS[i]);
  }
  put(m, "bank_cap", 100 * sim::BANK_BONUS_CAP);
  put(m, "capture", sim::CAPTURE_NEUTRAL_SECONDS);
  put(m, "recapture", sim::CAPTURE_ENEMY_SECONDS);
  put(m, "sectors", sectors);
  put(m, "home", home);
  put(m, "reserve", sim::TOWER_POWER_SECONDS);
  put(m, "home_pct", 100 * home / sectors);
  // The share of sectors that belong to neither side's home, since both sides hold `home` sectors.
  put(m, "front_pct", 100 * (sectors - 2 * home) / sectors);
  put(m, "wave_slots", static_cast<double>(data::PLAN_MAX_ORDERS));
  put(m, "wave_delay", data::PLAN_MAX_DELAY);
  put(m, "wave_step", data::PLAN_DELAY_STEP);
  put(m, "assembly", sim::TOWER_BUILD_SECONDS);
  put(m, "ink_damage", sim::ROCKET_DAMAGE);
  put(m, "ink_period", sim::ROCKET_COOLDOWN);
  put(m, "ink_radius", sim::ROCKET_RADIUS);
  return m;
}

// Picks the label that formats one level row. Cannon, Splash and Glue share the generic row. The
// switch names every enumerator and has no default, so compiler switch warnings still cover a new
// tower kind.
std::string_view row_label(TowerKind kind) {
  switch (kind) {
    case TowerKind::Beam: return "beam_row";
    case TowerKind::Barracks: return "barracks_row";
    case TowerKind::Bank: return "bank_row";
    case TowerKind::Cannon:
    case TowerKind::Splash:
    case TowerKind::Glue: break;
  }
  return "tower_row";
}

// The three level rows of a tower, then the closing note on prices.
std::string tower_rows(TowerKind kind) {
  // Every row map gets every stat key, whatever the kind, and the chosen label uses only the keys
  // it names. Bank bonuses and guard values are derived from the level tables at index i.
  const sim::TowerSpec& ts = sim::tower_spec(kind);
  const sim::UnitSpec& guard = sim::unit_spec(UnitKind::Guard);
  std::string out;
  for (std::uint8_t i = 0; i < 3; ++i) {
    ValueMap row;
    row["level"] = digit(static_cast<std::uint8_t>(i + 1));
    put(row, "price", ts.price[i]);
    put(row, "damage", ts.damage[i]);
    put(row, "rate", ts.rate[i]);
    put(row, "range", ts.range[i]);
    put(row, "area", ts.area[i]);
    put(row, "slow", 100 * ts.slow[i]);
    put(row, "bonus", 100 * sim::BANK_LEVEL_BONUS[i]);
    put(row, "guard_hp", guard.hp * sim::GUARD_LEVEL_FACTOR[i]);
    put(row, "guard_dps", guard.damage * sim::GUARD_LEVEL_FACTOR[i]);
    put(row, "respawn", sim::GUARD_RESPAWN_SECONDS[i]);
    // A blank line separates the level rows. The Splash or Glue extra line follows its row after a
    // single newline.
    if (i > 0) out += "\n\n";
    out += fill_placeholders(library_label(row_label(kind)), row);
    std::string_view extra = kind == TowerKind::Splash ? "area" : kind == TowerKind::Glue ? "glue_row" : "";
    if (!extra.empty()) {
      out += '\n';
      out += fill_placeholders(library_label(extra), row);
    }
  }
  out += "\n\n";
  out += library_label("prices");
  return out;
}

// Tower entries whose page starts with the level table (not entry 22, whose
// page is about the guards).
bool has_tower_table(std::uint8_t id) { return is_tower_entry(id) && id != 22; }

// Used where all three paths must exist, as in the branch-0 overview. A missing path stops the
// program instead of leaving a gap in the list.
const spec::BranchSpec& required_branch(TowerKind kind, std::uint8_t path) {
  const spec::BranchSpec* b = spec::branch_by_kind_path(kind, path);
  if (b == nullptr) base::fatal(fmt::format("в каталоге веток нет пути {} башни {}", path, data::enum_name(kind)));
  return *b;
}

// The shared specialisation rules section, filled from the entry's values and drawn with the
// entry's icon.
PageSection rules_section(const Entry& entry, const ValueMap& values) {
  return {library_label("branch_heading"), fill_placeholders(library_label("branch_rules"), values), entry.icon};
}

// Must match the branch icon base that library_ui.cpp uses for the branch selector, which is also
// 15, so the page and the button show the same icon.
std::uint64_t branch_icon(const spec::BranchSpec& b) { return BRANCH_ICON_BASE + b.id; }

}  // namespace

// The current language is read on every call, so a label changes as soon as the language does.
const std::string& library_label(std::string_view key) {
  return data::library_content::library_label(key, current_language_id());
}

const std::string& library_text(const data::TextTriple& text) {
  return data::library_content::text_in(text, current_language_id());
}

std::string format_number(double value) {
  // Rounds to two decimals first. 2.499 becomes "2.50", then "2.5". 3.0 becomes "3.00", then "3.",
  // then "3".
  std::string s = fmt::format("{:.2f}", value);
  // The trailing-zero trim only runs when there is a decimal point, so whole numbers such as "100"
  // keep their zeros.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  return s;
}

std::string fill_placeholders(std::string_view text, const ValueMap& values) {
  std::string out(text);
  // Keys are replaced one after another in map order. A value containing another key's braces
  // would be filled too if that key comes later in the order.
  for (const auto& [key, value] : values) {
    std::string braced = "{" + key + "}";
    // The search restarts just after the text that was put in, so a value that contains its own
    // "{key}" is not replaced again and the loop ends.
    for (std::size_t at = out.find(braced); at != std::string::npos; at = out.find(braced, at + value.size()))
      out.replace(at, braced.size(), value);
  }
  return out;
}

// Entries 19 and 22 both give the Barracks. Entry 22 is the guards' page, which has_tower_table
// and the showcase treat apart.
std::optional<TowerKind> entry_tower_kind(std::uint8_t id) {
  switch (id) {
    case 5: return TowerKind::Cannon;
    case 6: return TowerKind::Splash;
    case 7: return TowerKind::Glue;
    case 8: return TowerKind::Beam;
    case 19:
    case 22: return TowerKind::Barracks;
    case 20: return TowerKind::Bank;
    default: return std::nullopt;
  }
}

// Entry 22 serves both the guard unit and the Barracks tower.
std::uint8_t unit_entry(UnitKind kind) {
  switch (kind) {
    case UnitKind::Squad: return 9;
    case UnitKind::Sniper: return 10;
    case UnitKind::AntiAir: return 11;
    case UnitKind::Car: return 12;
    case UnitKind::Tank: return 13;
    case UnitKind::Plane: return 14;
    case UnitKind::Guard: return 22;
    case UnitKind::Helicopter: return 24;
  }
  // Reached only by a value outside the listed enumerators.
  return NO_UNIT_ENTRY;
}

// A linear search through UNIT_LIST_ORDER, so a kind missing from that list never maps back from
// its entry id.
std::optional<UnitKind> entry_unit_kind(std::uint8_t id) {
  for (UnitKind kind : data::UNIT_LIST_ORDER)
    if (unit_entry(kind) == id) return kind;
  return std::nullopt;
}

bool is_tower_entry(std::uint8_t id) { return entry_tower_kind(id).has_value(); }

ValueMap placeholder_values(std::uint8_t id) {
  // Unit keys are added after the rule keys, so a unit key that matched a rule key would replace
  // it.
  ValueMap m = rule_values();
  if (std::optional<UnitKind> unit = entry_unit_kind(id)) {
    const sim::UnitSpec& u = sim::unit_spec(*unit);
    put(m, "cost", u.price);
    put(m, "count", u.squad);
    put(m, "hp", u.hp);
    put(m, "dps", u.damage);
    put(m, "range", u.range);
    put(m, "speed", u.speed);
    put(m, "leak", u.gate_damage);
  }
  return m;
}

void localize_entries(Page& page, const Entry& entry, const ValueMap& values) {
  const std::uint8_t language = current_language_id();
  // Each section's body comes from the catalog in the current language and is filled from the same
  // values as the generated sections.
  for (const Section& s : entry.sections) {
    const std::string& body = data::library_content::section_text(catalog(), s, language);
    page.push_back({library_text(s.heading), fill_placeholders(body, values), entry.icon});
  }
}

Page entry_sections(std::uint8_t id) {
  const Entry* entry = data::library_content::find_entry(catalog(), id);
  // An unknown id gives an empty page rather than stopping.
  if (entry == nullptr) return {};
  ValueMap values = placeholder_values(id);
  Page page;
  std::optional<UnitKind> unit = entry_unit_kind(id);
  // Page order: generated stats first, then the entry's own sections, then the base note on unit
  // pages. Tower entries with a table get the level rows and the supply section. Entry 22 falls to
  // the unit branch and gets the guard stats.
  if (has_tower_table(id)) {
    page.push_back({library_label("tower_stats"), tower_rows(*entry_tower_kind(id)), entry->icon});
    page.push_back(
        {library_label("supply_heading"), fill_placeholders(library_label("supply_body"), values), SUPPLY_ICON});
  } else if (unit) {
    std::string_view stats = *unit == UnitKind::Guard ? "guard_stats" : "unit_stats";
    page.push_back({library_label("base"), fill_placeholders(library_label(stats), values), entry->icon});
  }
  localize_entries(page, *entry, values);
  // The guards' page gets no base note.
  if (unit && *unit != UnitKind::Guard)
    page.push_back({library_label("base"), library_label("base_note"), BASE_NOTE_ICON});
  return page;
}

Page library_page(std::uint8_t id, std::uint8_t branch, std::uint8_t level) {
  std::optional<TowerKind> kind = entry_tower_kind(id);
  // Non-tower ids go straight to the plain page. A tower id whose entry is missing stops the
  // program, because the branch selector was already offered for it.
  if (!kind) return entry_sections(id);
  const Entry* entry = data::library_content::find_entry(catalog(), id);
  if (entry == nullptr) base::fatal(fmt::format("в библиотеке нет статьи башни {}", id));
  ValueMap values = placeholder_values(id);
  PageSection rules = rules_section(*entry, values);
  const std::uint8_t language = current_language_id();

  // Branch 0 is the overview: the plain page, the rules, then each of the three paths with its
  // name, hint and counter.
  if (branch == 0) {
    Page page = entry_sections(id);
    page.push_back(std::move(rules));
    for (std::uint8_t path = 1; path <= 3; ++path) {
      const spec::BranchSpec& b = required_branch(*kind, path);
      page.push_back({library_text(b.name), library_text(b.hint) + "\n\n" + library_text(b.counter), branch_icon(b)});
    }
    return page;
  }

  const spec::BranchSpec* b = spec::branch_by_kind_path(*kind, branch);
  // A branch with no catalog record shows the plain page without the rules section.
  if (b == nullptr) return entry_sections(id);
  const spec::Catalog& cat = spec::branch_catalog();
  // Level 0 is shown as rank 1 and levels above 3 as rank 3. For example, level 5 gives rank 3.
  const std::uint8_t rank = level == 0 ? 1 : std::min<std::uint8_t>(level, 3);
  const std::size_t r = spec::rank_index(rank);
  // The Barracks quotes the catalog's guard damage in place of tower damage.
  const bool barracks = *kind == TowerKind::Barracks;
  ValueMap ranked;
  ranked["rank"] = digit(rank);
  put(ranked, "price", b->cost[r]);
  put(ranked, "damage", barracks ? cat.guard_damage[r] : cat.damage[r]);
  put(ranked, "rate", cat.rate[r]);
  put(ranked, "range", cat.range[r]);
  put(ranked, "area", cat.area[r]);
  put(ranked, "health", cat.guard_health[r]);
  put(ranked, "respawn", cat.guard_respawn[r]);
  put(ranked, "bonus", 100 * cat.bank_bonus[r]);
  put(ranked, "cap", 100 * sim::BANK_BONUS_CAP);
  // The ranked map holds only the keys set above, not the rule values, so the stat labels can only
  // use these.
  std::string_view stats = *kind == TowerKind::Bank ? "branch_bank_stats"
                           : barracks               ? "branch_guard_stats"
                                                    : "branch_tower_stats";
  const std::uint64_t icon = branch_icon(*b);
  Page page;
  // Branch page order: name and hint, the rank's stats with the branch description, the counter
  // advice, then the shared rules.
  page.push_back({library_text(b->name), library_text(b->hint), icon});
  page.push_back({fill_placeholders(library_label("branch_rank"), ranked),
                  fill_placeholders(library_label(stats), ranked) + "\n\n" + describe_branch(*b, rank, language, cat),
                  icon});
  page.push_back({library_label("branch_counter"), library_text(b->counter), icon});
  page.push_back(std::move(rules));
  return page;
}

std::string describe_branch(const spec::BranchSpec& b, std::uint8_t rank, std::uint8_t language,
                            const spec::Catalog& cat) {
  // Each per-rank table below is read at the same index.
  const std::size_t i = spec::rank_index(rank);
  ValueMap v;
  // The same power value goes in twice: as a percentage under "power" and unchanged under
  // "amount", so a description can quote either form.
  put(v, "power", 100 * b.power[i]);
  put(v, "amount", b.power[i]);
  put(v, "count", static_cast<double>(b.count[i]));
  put(v, "duration", b.duration[i]);
  put(v, "period", b.period[i]);
  put(v, "radius", b.radius[i]);
  put(v, "paint_damage", cat.paint_damage[i]);
  put(v, "shield_lock", cat.shield_refresh_lock);
  put(v, "heal_lock", cat.heal_lock);
  return fill_placeholders(data::library_content::text_in(b.description, language), v);
}

}  // namespace pel::ui
