// Deaths with bounties and salvage, leaks through the gates, and the result.
#include <algorithm>
#include <cmath>

#include "base/exact_math.hpp"
#include "data/branch_catalog.hpp"
#include "data/localization.hpp"
#include "sim/match/balance.hpp"
#include "sim/sim.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"

namespace pel::sim {

namespace spec = data::specialization;
using data::ui_text::operator""_ru;

namespace {

// The bank branch path that carries salvage.
constexpr std::uint8_t SALVAGE_PATH = 3;

// Holds what the UnitDied event needs, copied before compaction can overwrite the unit's place in
// the list.
struct DeathRecord {
  Vec2 point{};
  Vec2 impulse{};
  std::uint32_t id = 0;
  float heading = 0;
  float anim = 0;
  float ink = 0;
  UnitKind kind = UnitKind::Car;
  std::uint8_t side = 0;
  std::uint8_t level = 0;
  BranchState branch;
};

// The best salvage bank of each side; several banks never add up.
std::array<double, 2> salvage_power(const Sim& sim) {
  // Only finished, powered banks on the salvage path with a rank count. If the catalog has no
  // salvage branch, both sides get 0. A side above 1 is skipped so the index stays in range.
  std::array<double, 2> best{0, 0};
  const spec::BranchSpec* salvage = spec::branch_by_kind_path(TowerKind::Bank, SALVAGE_PATH);
  if (salvage == nullptr) return best;
  for (const auto& row : sim.towers)
    for (const auto& slot : row) {
      if (!slot) continue;
      const Tower& t = *slot;
      if (t.kind != TowerKind::Bank || !t.finished() || !t.powered()) continue;
      if (t.branch.path != SALVAGE_PATH || t.branch.rank == 0 || t.side > 1) continue;
      best[t.side] = std::fmax(best[t.side], spec::at_rank(salvage->power, t.branch.rank));
    }
  return best;
}

// A dead unit's owner gets salvage × paid_value, and the other side gets BOUNTY_SHARE × paid_value
// unless the cat killed it. For example, with paid 100 and salvage 0.2 the owner regains 20.
void settle_deaths(Sim& sim) {
  const std::array<double, 2> salvage = salvage_power(sim);
  std::array<double, 2> credit{0, 0};
  std::vector<DeathRecord> records;
  std::uint32_t side1_dead = 0;
  const std::vector<std::uint32_t>& cat_kills = sim.cat.killed;
  // The living close up in place, in order; most ticks nobody dies and
  // nothing moves.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    Unit& u = sim.units[i];
    if (u.hp > 0) {
      if (kept != i) sim.units[kept] = std::move(u);
      kept += 1;
      continue;
    }
    // Masking with 1 keeps the side index in 0..1.
    const std::uint8_t own = u.side & 1;
    credit[own] += salvage[own] * u.paid_value;
    if (std::find(cat_kills.begin(), cat_kills.end(), u.id) == cat_kills.end())
      credit[own ^ 1] += BOUNTY_SHARE * u.paid_value;
    if (own == 1) side1_dead += 1;
    DeathRecord r;
    r.point = aim_point(sim.path, u);
    r.impulse = u.hit_impulse;
    r.id = u.id;
    // Heading follows the path tangent at s; side 1 travels the other way, so its tangent is
    // reversed.
    Vec2 tangent = sim.path.sample(u.s).second;
    if (u.side == 1) tangent = {-tangent[0], -tangent[1]};
    r.heading = static_cast<float>(base::exact::atan2(tangent[1], tangent[0]));
    r.anim = u.anim;
    r.ink = u.ink;
    r.kind = u.kind;
    r.side = u.side;
    // Only guards carry a level and branch; other units report 0 and a default branch.
    if (u.guard) {
      r.level = u.guard->level;
      r.branch = u.guard->branch;
    }
    records.push_back(r);
  }
  // Drops the moved-from tail that compaction left behind.
  sim.units.erase(sim.units.begin() + static_cast<std::ptrdiff_t>(kept), sim.units.end());

  sim.coins[0] += credit[0];
  // Outside arena 0, the campaign counts side-1 deaths, capped at 65535 to fit its 16-bit field.
  if (sim.arena != 0) {
    std::uint32_t kills = sim.campaign.kills + side1_dead;
    sim.campaign.kills = static_cast<std::uint16_t>(std::min<std::uint32_t>(kills, 65535));
  }
  sim.coins[1] += credit[1];
  for (std::uint8_t side = 0; side < 2; ++side) {
    // Written so that both zero and NaN credit emit no event.
    if (!(credit[side] > 0)) continue;
    SimEvent e = SimEvent::make(EventKind::CoinsCredited, side);
    e.put_f64(8, credit[side]);
    sim.push_event(e);
  }
  // One UnitDied event per death, in list order, with fields at the fixed byte offsets below.
  for (const DeathRecord& r : records) {
    SimEvent e = SimEvent::make(EventKind::UnitDied, r.side);
    e.put_u8(2, r.level);
    e.put_u8(3, static_cast<std::uint8_t>(r.kind));
    e.put_u32(4, r.id);
    e.put_f32(8, r.heading);
    e.put_f32(12, r.anim);
    e.put_f32(16, r.ink);
    e.put_f64(24, r.point[0]);
    e.put_f64(32, r.point[1]);
    e.put_f32(40, static_cast<float>(r.impulse[0]));
    e.put_f32(44, static_cast<float>(r.impulse[1]));
    e.put_f64(48, r.branch.cooldown);
    e.put_u8(56, r.branch.path);
    e.put_u8(57, r.branch.rank);
    e.put_u8(58, r.branch.burst);
    sim.push_event(e);
  }
}

// Lives grow costlier as the match drags on.
std::uint32_t gate_factor(double t) {
  if (t >= BREACH_TRIPLE_SECONDS) return 3;
  if (t >= BREACH_DOUBLE_SECONDS) return 2;
  return 1;
}

// A unit gets through when side 0 reaches the end of the path or side 1 reaches 0; guards never
// get through. The lives come off the other side, capped at 255: gate_damage 2 at factor 3 takes
// 6. The unit's owner gets back LEAK_REFUND_SHARE of its paid value.
void settle_leaks(Sim& sim) {
  const std::uint32_t m = gate_factor(sim.t);
  std::array<std::uint32_t, 2> take{0, 0};  // lives each side loses
  std::array<double, 2> refund{0, 0};
  std::size_t kept = 0;
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    Unit& u = sim.units[i];
    const bool through = !u.guard && (u.side == 0 ? u.s >= sim.path.total : u.s <= 0);
    if (!through) {
      if (kept != i) sim.units[kept] = std::move(u);
      kept += 1;
      continue;
    }
    const std::uint8_t own = u.side & 1;
    std::uint32_t lives = std::min<std::uint32_t>(unit_spec(u.kind).gate_damage * m, 255);
    take[own ^ 1] = std::min<std::uint32_t>(take[own ^ 1] + lives, 255);
    refund[own] += LEAK_REFUND_SHARE * u.paid_value;
    sim.leaked[own] += 1;
  }
  sim.units.erase(sim.units.begin() + static_cast<std::ptrdiff_t>(kept), sim.units.end());
  for (std::uint8_t side = 0; side < 2; ++side) {
    // Lives stop at 0 instead of wrapping.
    sim.lives[side] = static_cast<std::uint8_t>(take[side] >= sim.lives[side] ? 0 : sim.lives[side] - take[side]);
    if (take[side] > 0) sim.push_event(SimEvent::make(EventKind::GateBreached, side));
    sim.coins[side] += refund[side];
  }
}

// Gives 2 when both gates fell, or else the side whose gate still stands; the result stays
// untouched while both sides have lives.
void settle_result(Sim& sim) {
  const bool fell0 = sim.lives[0] == 0;
  const bool fell1 = sim.lives[1] == 0;
  if (fell0 && fell1) {
    sim.result = MatchResult{2, std::string("РАВНАЯ ИГРА"_ru)};
  } else if (fell1) {
    sim.result = MatchResult{0, std::string("ВОРОТА ПРОТИВНИКА ПАЛИ"_ru)};
  } else if (fell0) {
    sim.result = MatchResult{1, std::string("ВОРОТА ИГРОКА ПАЛИ"_ru)};
  }
}

}  // namespace

// Deaths settle before leaks, so a unit at 0 hp on the gate is paid for as a kill and does not
// leak. The result comes last, so it sees the lives after leaks.
void deaths_phase(Sim& sim) {
  settle_deaths(sim);
  settle_leaks(sim);
  settle_result(sim);
}

}  // namespace pel::sim
