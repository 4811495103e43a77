// Income.
#include "sim/tick/income.hpp"

#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "sim/match/balance.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

namespace branches = data::specialization;

namespace {

// The bank branch whose rank power is the interest rate on held coins; the first count of its
// catalog entry caps how many coins earn interest.
constexpr std::uint8_t INTEREST_PATH = 1;

}  // namespace

bool working_bank(const std::optional<Tower>& slot, std::uint8_t side) {
  return slot && slot->side == side && slot->kind == TowerKind::Bank && slot->finished() && slot->powered();
}

double bank_level_bonus(const Tower& bank) {
  // A level outside 1..3 stops the program rather than reading past BANK_LEVEL_BONUS.
  if (bank.level < 1 || bank.level > 3) base::fatal("уровень банка вне 1..3");
  return BANK_LEVEL_BONUS[bank.level - 1];
}

double bank_branch_power(std::uint8_t side, std::uint8_t path, double running, const std::optional<Tower>& slot) {
  // A bank that is not working for the side, is on another path, or has no rank leaves the running
  // value unchanged.
  if (!working_bank(slot, side) || slot->branch.path != path || path < 1 || path > 3 || slot->branch.rank == 0)
    return running;
  const branches::BranchSpec* b = branches::branch_by_kind_path(TowerKind::Bank, path);
  if (!b) return running;
  double power = std::clamp(branches::at_rank(b->power, slot->branch.rank), 0.0, 2.0);
  // fmax keeps the running value when the catalog number is NaN.
  return std::fmax(running, power);
}

// Per-second income: the time-grown base is raised by the capped sum of bank bonuses, then army
// income and interest on coins up to the cap are added. On side 1 under the computer, the total is
// scaled by difficulty.
double Sim::income(std::uint8_t side) const {
  if (side > 1) base::fatal("доход запрошен для несуществующей стороны");
  const branches::Catalog& catalog = branches::branch_catalog();
  double bonus = 0;
  for (const auto& row : towers)
    for (const auto& slot : row) {
      if (!working_bank(slot, side)) continue;
      double b = bank_level_bonus(*slot);
      if (slot->branch.rank > 0) b += std::clamp(branches::at_rank(catalog.bank_bonus, slot->branch.rank), 0.0, 2.0);
      bonus += b;
    }
  // The base grows linearly with match time, with negative time counting as 0, and stops at
  // PASSIVE_INCOME_MAX.
  double base = std::min(PASSIVE_INCOME_START + PASSIVE_INCOME_GROWTH * std::max(t, 0.0), PASSIVE_INCOME_MAX);
  double interest = 0;
  for (const auto& row : towers)
    for (const auto& slot : row) interest = bank_branch_power(side, INTEREST_PATH, interest, slot);
  const branches::BranchSpec* interest_branch = branches::branch_by_kind_path(TowerKind::Bank, INTEREST_PATH, catalog);
  if (!interest_branch) base::fatal("в каталоге нет процентной ветки банка");
  double cap = static_cast<double>(interest_branch->count[0]);
  // Only the computer's side is scaled, for example by 0.6 on easy.
  double f = side == 1 && ai_enabled ? DIFFICULTY_INCOME.at(static_cast<std::size_t>(difficulty)) : 1.0;
  return ((1 + std::min(bonus, BANK_BONUS_CAP)) * base + army_income[side] + std::min(coins[side], cap) * interest) * f;
}

void income_phase(Sim& sim) {
  // Income is per second, so each tick adds one tick's share.
  sim.coins[0] += sim.income(0) * TICK_SECONDS;
  sim.coins[1] += sim.income(1) * TICK_SECONDS;
}

}  // namespace pel::sim
