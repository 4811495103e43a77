// The commander's coins: saving phases, the development reserve, the reserve,
// the anti-air burst, the tower cap and what a command costs.
#include <algorithm>
#include <cmath>
#include <variant>

#include "base/saturating.hpp"
#include "data/branch_catalog.hpp"
#include "sim/opponents/commander.hpp"
#include "sim/sim.hpp"

namespace pel::sim::opponents {

namespace {

namespace spec = data::specialization;

// The reserve saved for when nothing special is bought.
constexpr double RESERVE_CAP = 1000.0;
// The upper bound on development_reserve.
constexpr double DEVELOPMENT_CAP = 400.0;

// A Tank and three AntiAir squads at today's prices.
double anti_air_package_price(const Sim& sim) {
  // Recomputed from current prices on each call. It is both the saving target when the player is
  // air heavy and the burst's trigger.
  return sim.unit_price(AI_SIDE, UnitKind::Tank) + 3 * sim.unit_price(AI_SIDE, UnitKind::AntiAir);
}

// True when any finished, powered own tower can still level up (below 3) or specialise further
// (rank below the allowed rank).
bool has_room_to_develop(const Sim& sim, double t) {
  std::uint8_t allowed = ai_allowed_rank(t, sim.difficulty);
  for (const Tower* tower : own_towers(sim))
    if (tower->finished() && tower->powered() && (tower->level < 3 || tower->branch.rank < allowed)) return true;
  return false;
}

}  // namespace

void ai_savings_step(AiCommander& ai, const Sim& sim, std::size_t own, bool air_heavy, std::uint64_t deep) {
  const AiTuning& tuning = ai_tuning(sim.difficulty);
  double t = sim.t;
  double coins = sim.coins[AI_SIDE];
  // pressed means two or more deep player units while the player is not air heavy.
  bool pressed = !air_heavy && deep >= 2;

  // Saving stops unless the commander has 3 or more towers, is not pressed, and has 10 or more
  // lives, faces an air-heavy player, or is in the endgame. Stopping clears the reserve and bars a
  // new saving phase for 45 s.
  if (ai.saving && !(own >= 3 && !pressed && (sim.lives[AI_SIDE] >= 10 || air_heavy || t >= AI_ENDGAME_AT))) {
    ai.saving = false;
    ai.reserve = 0;
    ai.next_saving = t + 45;
  }
  // std::max keeps next_saving when the other value is NaN.
  if (!ai.saving && own >= 3 && !pressed && t >= std::max(ai.next_saving, tuning.first_saving_at)) ai.saving = true;

  // Coin growth since last_coins. A drop counts as zero.
  double gain = std::max(coins - ai.last_coins, 0.0);
  double share = 0.65;
  if (own < 3 || air_heavy || deep >= 2) {
    ai.development_reserve = 0;
  } else if (has_room_to_develop(sim, t)) {
    // Grows by 35% of the gain, capped at 400 and at coins minus reserve minus 45. Example: gain
    // 100, development 380, coins 600, reserve 200 give min(400, 355)=355, so it can shrink. While
    // developing, only 45% of the gain goes to the reserve.
    ai.development_reserve = std::min(std::min(ai.development_reserve + 0.35 * gain, DEVELOPMENT_CAP),
                                      std::max(coins - ai.reserve - 45, 0.0));
    share = 0.45;
  } else {
    ai.development_reserve = 0;
  }

  if (ai.saving) {
    // The reserve grows by share·gain up to its target, and never beyond coins minus 60. Example:
    // gain 200, reserve 500, coins 900 give 630.
    double target = air_heavy ? anti_air_package_price(sim) : RESERVE_CAP;
    // std::min keeps its first argument when the other is NaN.
    ai.reserve = std::min(std::min(share * gain + ai.reserve, target), std::max(coins - 60, 0.0));
  }
}

std::vector<SimCommand> ai_anti_air_burst(AiCommander& ai, const Sim& sim) {
  double t = sim.t;
  double price = anti_air_package_price(sim);
  double coins = sim.coins[AI_SIDE];
  // The burst needs all of the following: before the endgame, saving, an air-heavy player, coins
  // and reserve both covering the package (with a tiny tolerance on the reserve), and room for 4
  // in the Tank send.
  if (!(t < AI_ENDGAME_AT && ai.saving && player_air_heavy(sim) && coins >= price && ai.reserve + 0.000001 >= price &&
        sim.send_room(AI_SIDE, UnitKind::Tank) >= 4))
    return {};
  // Spending the reserve ends saving, and the next phase may start 45–75 s later.
  ai.reserve = 0;
  ai.saving = false;
  ai.next_saving = 30 * unit_draw(ai.rng) + (45 + t);
  std::vector<SimCommand> out;
  for (UnitKind kind : {UnitKind::Tank, UnitKind::AntiAir, UnitKind::AntiAir, UnitKind::AntiAir})
    out.push_back(SimCommand{SimCommand::Send{AI_SIDE, kind}});
  return out;
}

// Example: 24 connected sectors and 12 lives give floor(4+3)=7. Normal at t=100 gives
// min(1,5)+2=3, so the cap is 3. No difficulty exceeds 9.
std::uint64_t ai_tower_cap(const Sim& sim) {
  double t = sim.t;
  double connected = static_cast<double>(sim.territory.connected_counts().second);
  double bonus = sim.lives[AI_SIDE] < 11 ? 1.5 : 0.0;
  std::uint64_t cap = base::saturating_cast<std::uint64_t>(std::floor(connected / 6 + 3 + bonus));
  switch (sim.difficulty) {
    case Difficulty::Easy:
      cap = std::min(cap, std::min(base::saturating_cast<std::uint64_t>(std::floor(t / 75)), std::uint64_t{4}) + 1);
      break;
    case Difficulty::Normal:
      cap = std::min(cap, std::min(base::saturating_cast<std::uint64_t>(std::floor(t / 55)), std::uint64_t{5}) + 2);
      break;
    case Difficulty::Hard: break;
  }
  return std::min(cap, std::uint64_t{9});
}

// Out-of-range slots cost 0. An upgrade is priced by the current level (1 or 2 only), a
// specialisation by the current rank (0–2), and any other command costs 0.
double ai_command_cost(const Sim& sim, const SimCommand& command) {
  auto tower_at = [&](std::uint8_t slot) -> const Tower* {
    if (slot >= 2 * sim::SLOTS_PER_SIDE) return nullptr;
    const std::optional<Tower>& t = slot_tower(sim, slot);
    return t ? &*t : nullptr;
  };
  if (const auto* b = std::get_if<SimCommand::Build>(&command.body))
    return b->slot < 2 * sim::SLOTS_PER_SIDE ? sim::tower_spec(b->kind).price[0] : 0.0;
  if (const auto* u = std::get_if<SimCommand::Upgrade>(&command.body)) {
    const Tower* t = tower_at(u->slot);
    if (!t || (t->level != 1 && t->level != 2)) return 0;
    return sim::tower_spec(t->kind).price[t->level];
  }
  if (const auto* s = std::get_if<SimCommand::Specialize>(&command.body)) {
    const Tower* t = tower_at(s->slot);
    if (!t || s->path < 1 || s->path > 3 || t->branch.rank > 2) return 0;
    const spec::BranchSpec* branch = spec::branch_by_kind_path(t->kind, s->path);
    return branch ? branch->cost[t->branch.rank] : 0.0;
  }
  return 0;
}

}  // namespace pel::sim::opponents
