// The campaign opponent.
#include "sim/opponents/campaign_opponent.hpp"

#include <algorithm>
#include <optional>

#include "data/campaign_levels.hpp"
#include "sim/match/campaign_level.hpp"
#include "sim/opponents/commander.hpp"
#include "sim/sim.hpp"

namespace pel::sim::opponents {

namespace {

using sim::SimCommand;

// build_step acts only while side 1 holds at least this many coins.
constexpr double BUILD_COINS = 120.0;
constexpr double IMPROVE_COINS = 230.0;   // strictly more is needed
constexpr double IMPROVE_AFTER = 60.0;    // match time, strictly after
// Each of the opponent's own towers closer than this to a candidate slot adds one to the divisor
// of that slot's score.
constexpr double CROWDING_RADIUS = 4.0;
constexpr double LEVEL1_PAUSE = 30.0;     // per squad already sent

// A tower counts as working only once it is finished and powered; unfinished or unpowered towers
// neither unlock the level-1 squads nor get improved.
bool working(const Tower& t) { return t.finished() && t.powered(); }

// Saturates at 0xFFFF, so the squad counter never wraps back to 0, which level1_step reads as "no
// squad sent yet".
void count_up(std::uint16_t& n) {
  if (n < 0xFFFF) n += 1;
}

// The first lesson: one Squad at a time, once the player has an upgraded
// tower working, until the player's first kill.
std::optional<SimCommand> level1_step(Sim& sim) {
  sim::Stats& st = sim.campaign;
  // After the player's first kill the level-1 opponent sends nothing more.
  if (st.kills != 0) return std::nullopt;
  // The first squad waits for no pause; after that, for example, with two squads already sent the
  // third cannot leave before t = 60.
  if (st.ai_wave != 0 && !(sim.t >= LEVEL1_PAUSE * st.ai_wave)) return std::nullopt;
  // Only one of the opponent's units may be on the field at a time: any side-1 unit holds the next
  // squad.
  for (const sim::Unit& u : sim.units)
    if (u.side == AI_SIDE) return std::nullopt;
  bool ready = false;
  // Scans the slots of both sides and stops at the first ready player tower.
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE && !ready; ++g) {
    const std::optional<Tower>& t = slot_tower(sim, g);
    ready = t && t->side == PLAYER_SIDE && working(*t) && t->level >= 2;
  }
  if (!ready) return std::nullopt;
  count_up(st.ai_wave);
  return SimCommand{SimCommand::Send{AI_SIDE, UnitKind::Squad}};
}

std::optional<SimCommand> send_step(Sim& sim) {
  sim::Stats& st = sim.campaign;
  // Written as a negated comparison, so a NaN time also holds the send back.
  if (!st.attack || !(sim.t >= st.attack->not_before)) return std::nullopt;
  UnitKind kind = st.attack->kind;
  if (!(sim.coins[AI_SIDE] >= sim.unit_price(AI_SIDE, kind))) return std::nullopt;
  // Waits until a whole squad of the planned kind fits; the planned kind is kept, not replaced.
  if (sim.send_room(AI_SIDE, kind) < sim::unit_spec(kind).squad) return std::nullopt;
  count_up(st.ai_wave);
  // The next kind is planned only once this send is committed, so the counter and the plan advance
  // together.
  st.attack = sim::campaign_next_kind(sim);
  return SimCommand{SimCommand::Send{AI_SIDE, kind}};
}

std::optional<SimCommand> build_step(const Sim& sim, const data::CampaignLevel& row,
                                     const std::vector<const Tower*>& own) {
  if (!(own.size() < row.tower_cap) || !(sim.coins[AI_SIDE] >= BUILD_COINS)) return std::nullopt;
  // Kinds whose id is below the level number are open in that level.
  std::size_t open = std::min<std::size_t>(row.level, 6);
  // Guards the modulo below against a level of 0.
  if (open < 1) return std::nullopt;
  auto kind = static_cast<TowerKind>(own.size() % open);
  // A Bank gets reach 0, so no segment counts as covered, every free slot scores 0 and the last
  // eligible slot wins the tie.
  double range = kind == TowerKind::Bank ? 0.0 : sim::tower_spec(kind).range[0];
  std::optional<std::uint8_t> best;
  double best_score = 0;
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE; ++g) {
    // A side's list of slot positions may be shorter than SLOTS_PER_SIDE; the places it lacks are
    // skipped below.
    const auto& list = sim.slots[g / sim::SLOTS_PER_SIDE];
    std::size_t place = g % sim::SLOTS_PER_SIDE;
    if (place >= list.size() || slot_tower(sim, g)) continue;
    const Vec2& p = list[place];
    // Only ground connected to side 1's territory along the road can be built on.
    if (!sim.territory.owner_connected_at(AI_SIDE, sim.path, p[0], p[1])) continue;
    double score = slot_score(sim, p, range, own);
    // Equal scores go to the later slot.
    if (!best || score >= best_score) {
      best = static_cast<std::uint8_t>(g);
      best_score = score;
    }
  }
  if (!best) return std::nullopt;
  return SimCommand{SimCommand::Build{AI_SIDE, *best, kind}};
}

std::optional<SimCommand> improve_step(const Sim& sim, const data::CampaignLevel& row,
                                       const std::vector<const Tower*>& own) {
  // Both limits are strict: at exactly t = 60, or with exactly 230 coins, nothing is improved.
  if (!(sim.t > IMPROVE_AFTER && sim.coins[AI_SIDE] > IMPROVE_COINS)) return std::nullopt;
  // Levels 1 to 3 stop upgrading towers at level 2; later levels take them to 3.
  std::uint8_t top = row.level <= 3 ? 2 : 3;
  // One upgrade per call, to the first working tower below the cap in slot order; specialisation
  // waits until no tower is below it.
  for (const Tower* t : own)
    if (working(*t) && t->level < top) return SimCommand{SimCommand::Upgrade{AI_SIDE, t->slot}};
  if (row.level < 8) return std::nullopt;
  for (const Tower* t : own) {
    // Only level-3 towers of rank 0 or 1 are specialised further.
    if (!working(*t) || t->level != 3 || t->branch.rank >= 2) continue;
    // A tower keeps the path it already has; otherwise level 8 gives path 3, level 9 gives path 1
    // and level 10 gives path 2.
    std::uint8_t path = t->branch.path != 0 ? t->branch.path : static_cast<std::uint8_t>(row.level % 3 + 1);
    return SimCommand{SimCommand::Specialize{AI_SIDE, t->slot, path}};
  }
  return std::nullopt;
}

}  // namespace

double slot_score(const Sim& sim, const Vec2& at, double range, const std::vector<const Tower*>& own) {
  const std::vector<Vec2>& pts = sim.path.pts;
  double covered = 0;
  for (std::size_t j = 0; j + 1 < pts.size(); ++j) {
    // A segment counts whole when its midpoint lies strictly within reach. For example, 12 units
    // covered with two own towers within the crowding radius give 12 / 3 = 4.
    if (distance(midpoint(pts[j], pts[j + 1]), at) < range) covered += distance(pts[j], pts[j + 1]);
  }
  double crowd = 0;
  for (const Tower* t : own)
    if (distance(sim::slot_position(sim, t->slot), at) < CROWDING_RADIUS) crowd += 1;
  return covered / (crowd + 1);
}

namespace {

std::optional<SimCommand> choose(Sim& sim, const data::CampaignLevel& row) {
  // Level 1 runs its own lesson only; none of the send, build or improve logic applies there.
  if (sim.arena == 1) return level1_step(sim);
  if (!sim.campaign.attack) sim.campaign.attack = sim::campaign_next_kind(sim);
  // The order of priority is send, then build, then improve, with at most one command per call.
  if (std::optional<SimCommand> send = send_step(sim)) return send;
  std::vector<const Tower*> own = own_towers(sim);
  if (std::optional<SimCommand> build = build_step(sim, row, own)) return build;
  return improve_step(sim, row, own);
}

}  // namespace

std::vector<SimCommand> campaign_opponent_step(Sim& sim) {
  // An arena without a campaign row gets no orders.
  const data::CampaignLevel* row = data::campaign_level(sim.arena);
  if (!row || sim.campaign.ai_next > sim.t) return {};
  // The next action time is set even when choose finds nothing, so a failed attempt also waits a
  // full period.
  sim.campaign.ai_next = sim.t + CAMPAIGN_AI_PERIOD;
  std::vector<SimCommand> out;
  if (std::optional<SimCommand> c = choose(sim, *row)) out.push_back(std::move(*c));
  return out;
}

}  // namespace pel::sim::opponents
