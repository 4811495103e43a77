#pragma once
// The specialisation catalog: the 18 branches (three paths per tower kind),
// their per-rank numbers and texts, and the multipliers every specialised
// tower receives by rank.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "data/kinds.hpp"
#include "data/text_triple.hpp"

namespace pel::data::specialization {

// Catalog ids of the branches, 3 x tower kind id + path, for the rules that
// single one out.
inline constexpr std::uint8_t RICOCHET = 1;
inline constexpr std::uint8_t PENCIL = 2;
inline constexpr std::uint8_t DRUM = 3;
inline constexpr std::uint8_t CONFETTI = 4;
inline constexpr std::uint8_t INK = 5;
inline constexpr std::uint8_t PAINT = 6;
inline constexpr std::uint8_t FROST = 7;
inline constexpr std::uint8_t WEB = 8;
inline constexpr std::uint8_t BUBBLES = 9;
inline constexpr std::uint8_t PRISM = 10;
inline constexpr std::uint8_t MARKER = 11;
inline constexpr std::uint8_t PULSE = 12;
inline constexpr std::uint8_t SENTINELS = 13;
inline constexpr std::uint8_t RANGERS = 14;
inline constexpr std::uint8_t MEDICS = 15;
inline constexpr std::uint8_t INTEREST = 16;
inline constexpr std::uint8_t MARKET = 17;
inline constexpr std::uint8_t SALVAGE = 18;

// Ranks 1, 2 and 3.
using PerRank = std::array<double, 3>;
using data::TextTriple;

struct BranchSpec {
  std::uint8_t id = 0;  // 3 * tower kind id + path
  std::string kind;     // the tower kind in lower case
  std::uint8_t path = 0;
  std::string key;      // identifier word, never shown
  TextTriple name;
  TextTriple hint;
  TextTriple description;  // with named placeholders such as {power}
  TextTriple counter;
  std::array<float, 3> color{};
  PerRank cost{};
  PerRank power{};
  std::array<std::uint64_t, 3> count{};
  PerRank duration{};
  PerRank period{};
  PerRank radius{};

  // The coins paid into a branch up to `rank` (above 3 counts three ranks).
  double cost_paid(std::uint8_t rank) const;
};

struct Catalog {
  std::uint8_t version = 0;
  std::uint8_t base_level = 0;  // the level at which a path can be chosen
  std::uint8_t max_rank = 0;
  PerRank damage{};
  PerRank rate{};
  PerRank range{};
  PerRank area{};
  PerRank guard_health{};
  PerRank guard_damage{};
  PerRank guard_respawn{};
  PerRank bank_bonus{};
  double shield_refresh_lock = 0;
  double heal_lock = 0;
  std::uint64_t field_per_tower_cap = 0;
  std::uint64_t field_cap = 0;
  PerRank paint_damage{};
  std::vector<BranchSpec> branches;
};

// A per-rank list read at rank r: rank 0 reads rank 1, ranks above 3 read rank 3.
constexpr std::size_t rank_index(std::uint8_t rank) {
  return static_cast<std::size_t>(rank < 1 ? 1 : rank > 3 ? 3 : rank) - 1;
}
template <class T>
constexpr const T& at_rank(const std::array<T, 3>& list, std::uint8_t rank) {
  return list[rank_index(rank)];
}
// A per-rank multiplier of a tower or guard: 1 without a rank (no
// specialisation yet), else the list read at the rank.
constexpr double rank_factor(const PerRank& list, std::uint8_t rank) { return rank == 0 ? 1.0 : at_rank(list, rank); }

// Parses and validates a catalog text; a failure stops the program
// (FatalError) with the failed step's text.
Catalog parse_catalog(std::string_view text);

// The built-in catalog, read once on first use.
const Catalog& branch_catalog();

// The branch of a tower kind and path 1..3; null for any other path.
const BranchSpec* branch_by_kind_path(TowerKind kind, std::uint8_t path, const Catalog& catalog = branch_catalog());
// The branch with id 1..18; null for 0 or above the list.
const BranchSpec* branch_by_id(std::uint64_t id, const Catalog& catalog = branch_catalog());
// A tower's branch: null unless path is 1..3 and rank at least 1.
const BranchSpec* branch_spec(TowerKind kind, std::uint8_t path, std::uint8_t rank,
                              const Catalog& catalog = branch_catalog());
// The coins paid into a tower's branch; 0 with no path or rank 0.
double branch_cost_paid(TowerKind kind, std::uint8_t path, std::uint8_t rank,
                        const Catalog& catalog = branch_catalog());

}  // namespace pel::data::specialization
