/*
 * Parses the specialisation catalog from its JSON asset, checks its shape, and looks up single
 * branches by tower kind and path or by id. The readers copy each JSON record into Catalog and
 * BranchSpec field by field. parse_catalog then requires version 1, exactly 18 branches in
 * kind-then-path order, and positive finite costs, and it stops the program on any breach.
 * branch_catalog caches the built-in copy once. Each lookup takes the catalog as a parameter.
 */
#include "data/branch_catalog.hpp"

#include <cmath>

#include <fmt/format.h>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data::specialization {

namespace json = base::json;

namespace {

PerRank read_per_rank(const json::Value& v) { return json::read_f64s<3>(v); }

BranchSpec read_branch(const json::Value& v) {
  // f[i] follows the order of this name list, so a new key must be added at the same position as
  // its read below.
  json::Fields f(v,
                 {"id", "kind", "path", "key", "name", "hint", "description", "counter", "color", "cost", "power",
                  "count", "duration", "period", "radius"},
                 "struct BranchSpec");
  BranchSpec b;
  b.id = json::read_int<std::uint8_t>(f[0]);
  b.kind = json::read_string(f[1]);
  b.path = json::read_int<std::uint8_t>(f[2]);
  b.key = json::read_string(f[3]);
  b.name = read_text_triple(f[4]);
  b.hint = read_text_triple(f[5]);
  b.description = read_text_triple(f[6]);
  b.counter = read_text_triple(f[7]);
  b.color = json::read_fixed<float, 3>(f[8], json::read_f32);
  b.cost = read_per_rank(f[9]);
  b.power = read_per_rank(f[10]);
  b.count = json::read_fixed<std::uint64_t, 3>(f[11], json::read_int<std::uint64_t>);
  b.duration = read_per_rank(f[12]);
  b.period = read_per_rank(f[13]);
  b.radius = read_per_rank(f[14]);
  return b;
}

Catalog read_catalog(const json::Value& v) {
  json::Fields f(v,
                 {"version", "base_level", "max_rank", "damage", "rate", "range", "area", "guard_health",
                  "guard_damage", "guard_respawn", "bank_bonus", "shield_refresh_lock", "heal_lock",
                  "field_per_tower_cap", "field_cap", "paint_damage", "branches"},
                 "struct Catalog");
  Catalog c;
  c.version = json::read_int<std::uint8_t>(f[0]);
  c.base_level = json::read_int<std::uint8_t>(f[1]);
  c.max_rank = json::read_int<std::uint8_t>(f[2]);
  c.damage = read_per_rank(f[3]);
  c.rate = read_per_rank(f[4]);
  c.range = read_per_rank(f[5]);
  c.area = read_per_rank(f[6]);
  c.guard_health = read_per_rank(f[7]);
  c.guard_damage = read_per_rank(f[8]);
  c.guard_respawn = read_per_rank(f[9]);
  c.bank_bonus = read_per_rank(f[10]);
  c.shield_refresh_lock = json::read_f64(f[11]);
  c.heal_lock = json::read_f64(f[12]);
  c.field_per_tower_cap = json::read_int<std::uint64_t>(f[13]);
  c.field_cap = json::read_int<std::uint64_t>(f[14]);
  c.paint_damage = read_per_rank(f[15]);
  c.branches = json::read_list<BranchSpec>(f[16], read_branch);
  return c;
}

// The required branch count, with three paths per kind; i / 3 in the check below spans kind
// indices 0..5.
constexpr std::size_t BRANCH_COUNT = 18;

}  // namespace

double BranchSpec::cost_paid(std::uint8_t rank) const {
  double paid = 0;
  // Sums cost for the ranks below min(rank, 3): rank 2 gives cost[0] + cost[1], rank 5 gives all
  // three, and rank 0 gives nothing.
  for (std::size_t r = 0; r < std::min<std::size_t>(rank, 3); ++r) paid += cost[r];
  return paid;
}

Catalog parse_catalog(std::string_view text) {
  Catalog c;
  try {
    // Syntax errors and missing fields arrive as json::Error, so the checks below only ever see a
    // fully read catalog.
    c = read_catalog(json::parse(text));
  } catch (const json::Error& e) {
    base::fatal(std::string("Каталог веток: ") + e.what());
  }
  if (c.version != 1)
    base::fatal(fmt::format("Неизвестная версия каталога специализаций: {} (ожидалась 1)", c.version));
  if (c.branches.size() != BRANCH_COUNT)
    base::fatal(fmt::format("число веток каталога: найдено {}, ожидалось {}", c.branches.size(), BRANCH_COUNT));
  // The position fixes every branch. For i = 7 the id must be 8, the kind TOWER_KIND_LOWER[2] and
  // the path 2, and this fixed order is what lets branch_by_id index directly.
  for (std::size_t i = 0; i < BRANCH_COUNT; ++i) {
    const BranchSpec& b = c.branches[i];
    if (b.id != i + 1) base::fatal(fmt::format("ветка {}: id {}, ожидалось {}", i, b.id, i + 1));
    std::string_view kind = TOWER_KIND_LOWER[i / 3];
    if (b.kind != kind) base::fatal(fmt::format("ветка {}: kind \"{}\", ожидалось \"{}\"", i, b.kind, kind));
    if (b.path != i % 3 + 1) base::fatal(fmt::format("ветка {}: path {}, ожидалось {}", i, b.path, i % 3 + 1));
    // The negated form also rejects NaN, which fails every comparison.
    for (double cost : b.cost)
      if (!(std::isfinite(cost) && cost > 0))
        base::fatal(fmt::format("ветка {}: каждая цена ветки должна быть конечной и больше нуля", i));
  }
  return c;
}

const Catalog& branch_catalog() {
  static base::OnceCell<Catalog> cell;
  return cell.get([] { return parse_catalog(base::asset_text("data/branch_catalog.json")); });
}

const BranchSpec* branch_by_kind_path(TowerKind kind, std::uint8_t path, const Catalog& catalog) {
  // Returns before the scan; once the catalog is validated, an out-of-range path could match no
  // branch anyway.
  if (path < 1 || path > 3) return nullptr;
  std::string_view name = TOWER_KIND_LOWER[static_cast<std::size_t>(kind)];
  // The first match wins; after validation each kind and path pair occurs exactly once.
  for (const BranchSpec& b : catalog.branches)
    if (b.kind == name && b.path == path) return &b;
  return nullptr;
}

const BranchSpec* branch_by_id(std::uint64_t id, const Catalog& catalog) {
  // Relies on the validated order, where id k sits at index k - 1. Without the zero check, id - 1
  // would wrap to a huge unsigned index.
  if (id == 0 || id > catalog.branches.size()) return nullptr;
  return &catalog.branches[id - 1];
}

const BranchSpec* branch_spec(TowerKind kind, std::uint8_t path, std::uint8_t rank, const Catalog& catalog) {
  // Rank 0 means no specialisation yet, so there is no branch even when a path has been chosen.
  if (path < 1 || path > 3 || rank < 1) return nullptr;
  return branch_by_kind_path(kind, path, catalog);
}

double branch_cost_paid(TowerKind kind, std::uint8_t path, std::uint8_t rank, const Catalog& catalog) {
  const BranchSpec* b = branch_spec(kind, path, rank, catalog);
  // A missing branch means nothing was paid, so rank 0 yields 0.0 rather than reaching cost_paid.
  return b ? b->cost_paid(rank) : 0.0;
}

}  // namespace pel::data::specialization
