// The commander's offence: assaults, sling shots and attack waves.
//
// A wave spends what the reserves leave, weighted against what the player
// has built and sent; the release step merges its Sends into one Plan.
#include <algorithm>
#include <cmath>

#include "base/fatal.hpp"
#include "base/saturating.hpp"
#include "data/branch_catalog.hpp"
#include "sim/arena.hpp"
#include "sim/opponents/commander.hpp"
#include "sim/opponents/branch_paths.hpp"
#include "sim/sim.hpp"
#include "sim/tick/construction.hpp"
#include "sim/tick/sling.hpp"
#include "sim/tick/wave_queue.hpp"

namespace pel::sim::opponents {

namespace {

// Only the tip of the road near the player's gate is worth a sling.
constexpr double SLING_FRONT_Y = -0.35;
// A cluster's weighted value must exceed this to be offered as a sling target.
constexpr double SLING_WORTH = 400.0;
// The coins the commander must hold before any sling.
constexpr double SLING_COINS = 1060.0;
// Match time in seconds before the first sling is allowed.
constexpr double SLING_FROM = 180.0;
// The attack_t set after an empty wave, so the commander retries soon without counting a wave.
constexpr float EMPTY_WAVE_RETRY = 0.65f;
// Places of the roster in the wave weights.
constexpr std::size_t W_SQUAD = roster_place(UnitKind::Squad);
constexpr std::size_t W_TANK = roster_place(UnitKind::Tank);
constexpr std::size_t W_PLANE = roster_place(UnitKind::Plane);
constexpr std::size_t W_SNIPER = roster_place(UnitKind::Sniper);

using TowerCounts = std::array<std::uint64_t, data::enum_count<TowerKind>()>;

// The tower kinds the player has standing, finished or not.
TowerCounts player_tower_counts(const Sim& sim) {
  // Walks both sides' slots and counts only towers on the player's side.
  TowerCounts n{};
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE; ++g) {
    const std::optional<Tower>& t = slot_tower(sim, g);
    if (t && t->side == PLAYER_SIDE) n[static_cast<std::size_t>(t->kind)] += 1;
  }
  return n;
}

std::uint64_t count_of(const TowerCounts& n, TowerKind k) { return n[static_cast<std::size_t>(k)]; }

// Coins held back for towers while a wave is composed.
double tower_keep(const Sim& sim, const AiCommander& ai) {
  std::vector<const Tower*> own = own_towers(sim);
  // Before the first wave, or once at the tower cap, only a small sum is kept: 80 while the
  // commander has fewer than 11 lives, else 30.
  if (ai.waves == 0 || own.size() >= ai_tower_cap(sim)) return sim.lives[AI_SIDE] < 11 ? 80 : 30;
  std::uint64_t barracks = 0;
  std::uint64_t banks = 0;
  for (const Tower* t : own) {
    if (t->kind == TowerKind::Barracks) barracks += 1;
    if (t->kind == TowerKind::Bank) banks += 1;
  }
  double t = sim.t;
  bool deep = player_unit_deep(sim);
  // Worked case: t=50, no deep player unit, one barracks and no bank gives 145, because t≤210
  // wants one bank. The same case with one bank gives 105.
  if (t > 12 && !deep && barracks == 0) return 145;
  if (t > 40 && !deep && barracks > 0) return banks >= (t > 210 ? 2u : 1u) ? 105 : 145;
  return 105;
}

// The commander's non-flying deployments. The anti-air emergency only fires while there are fewer
// than 20 of them.
std::uint64_t ground_deployments(const Sim& sim) {
  std::uint64_t n = 0;
  for (const sim::Unit& u : sim.deployments)
    if (u.side == AI_SIDE && !data::flies(u.kind)) n += 1;
  return n;
}

// Seconds between waves, shrinking as the match goes on.
float wave_interval(Difficulty d, double t) {
  // The interval is linear in time, then floored. Normal at t=440 gives 8.5−2=6.5 and reaches 4.8
  // at t=814. Hard reaches its 2.8 floor at t=432.
  float tf = static_cast<float>(t);
  switch (d) {
    case Difficulty::Easy: return std::max(14.0f - tf / 240.0f, 8.0f);
    case Difficulty::Normal: return std::max(8.5f - tf / 220.0f, 4.8f);
    case Difficulty::Hard: break;
  }
  return std::max(5.2f - tf / 180.0f, 2.8f);
}

// Easy and Normal cap the wave size by time. Hard leaves n as it is, still bounded later by the
// free queue places.
std::uint64_t wave_limit(Difficulty d, double t, std::uint64_t n) {
  switch (d) {
    case Difficulty::Easy: return std::min<std::uint64_t>(n, t < 180 ? 1 : 3);
    case Difficulty::Normal: return std::min<std::uint64_t>(n, t < 120 ? 2 : 6);
    case Difficulty::Hard: break;
  }
  return n;
}

// Base weights come from the player's towers and units. ai_counter_weights then adjusts them in
// place, and territory and early-match factors apply after that.
WaveWeights wave_weights(const Sim& sim) {
  double t = sim.t;
  TowerCounts towers = player_tower_counts(sim);
  double squads = 0;
  double flyers = 0;
  double anti_air = 0;
  for (const sim::Unit& u : sim.units) {
    if (u.side != PLAYER_SIDE) continue;
    if (u.kind == UnitKind::Squad) squads += 1;
    if (data::flies(u.kind)) flyers += 1;
    if (u.kind == UnitKind::AntiAir) anti_air += 1;
  }
  auto n = [&](TowerKind k) { return static_cast<double>(count_of(towers, k)); };
  // Each kind's weight answers what the player has: a kind added to the
  // roster must say what it weighs.
  auto weight = [&](UnitKind kind) {
    switch (kind) {
      case UnitKind::Car: return 1 + 0.6 * n(TowerKind::Splash);
      case UnitKind::Squad: return 1 + 0.6 * n(TowerKind::Beam);
      case UnitKind::Tank: return 1 + 0.5 * n(TowerKind::Glue);
      case UnitKind::Plane: return 1.35;
      case UnitKind::Sniper: return 1 + 0.12 * squads;
      case UnitKind::AntiAir: return 0.35 + 0.8 * flyers;
      case UnitKind::Helicopter: return (t < 45 ? 0.15 : 1.25 + 0.45 * n(TowerKind::Barracks)) / (1 + 0.65 * anti_air);
      case UnitKind::Guard: break;
    }
    // Only Guard falls through the switch, so Guard must never appear in AI_WAVE_ROSTER or wave
    // composition aborts.
    base::fatal("в волне компьютера нет защитников");
  };
  WaveWeights w{};
  for (std::size_t k = 0; k < w.size(); ++k) w[k] = weight(AI_WAVE_ROSTER[k]);
  ai_counter_weights(sim, w);
  auto [held0, held1] = sim.territory.connected_counts();
  // When the commander's connected territory (held1) is under 16 or below the player's, squads
  // scale by behind_factor, snipers by its square root, and planes are divided by 1.25·f.
  if (held1 < 16 || held1 < held0) {
    double f = ai_tuning(sim.difficulty).behind_factor;
    w[W_SQUAD] *= f;
    w[W_SNIPER] *= std::sqrt(f);
    w[W_PLANE] /= f * 1.25;
  }
  w[W_TANK] += 0.75 * n(TowerKind::Barracks);
  // The early damping applies after the barracks bonus, so a tank's boosted weight is also cut to
  // a fifth.
  if (t < 30) {
    w[W_SQUAD] *= 0.5;
    w[W_TANK] *= 0.2;
  }
  return w;
}

// The squads of one wave, drawn by weight among what budget and room allow.
std::vector<SimCommand> compose_wave(AiCommander& ai, const Sim& sim, double budget, std::uint64_t free) {
  double t = sim.t;
  WaveWeights w = wave_weights(sim);
  // Size example: budget 480 gives floor(420/140)=3. A draw r of 0–2 then makes n 4–6, and every
  // fourth wave (waves%4==3) adds one.
  double squads_affordable = std::floor((budget - 60) / 140);
  std::uint64_t b = base::saturating_cast<std::uint64_t>(squads_affordable);
  std::uint64_t r = output_draw(ai.rng) % 3;
  std::uint64_t n = std::min<std::uint64_t>(b, 9) + r + 1;
  if (ai.waves % 4 == 3) n += 1;
  // The final n is bounded by the difficulty limit and by the free queue places, which number 3
  // minus the queued waves.
  n = std::min(wave_limit(sim.difficulty, t, n), free);

  SendRoom room = send_room_by_class(sim);
  std::vector<SimCommand> wave;
  // Each pick is a weighted roulette among kinds that the remaining budget can buy and whose class
  // (air or ground) still has room for a whole squad. The loop stops early when none qualifies.
  for (std::uint64_t i = 0; i < n; ++i) {
    std::vector<std::size_t> candidates;
    double total = 0;
    for (std::size_t k = 0; k < AI_WAVE_ROSTER.size(); ++k) {
      UnitKind kind = AI_WAVE_ROSTER[k];
      std::uint64_t space = data::flies(kind) ? room.air : room.ground;
      if (sim.unit_price(AI_SIDE, kind) <= budget && space >= sim::unit_spec(kind).squad) {
        candidates.push_back(k);
        total += w[k];
      }
    }
    if (candidates.empty()) break;
    // Example: weights 1, 2, 1 and a draw of 0.6 give x=2.4. After the first kind x is 1.4, after
    // the second it is −0.6, so the second is chosen. If rounding leaves x above zero, the first
    // candidate stands.
    double x = unit_draw(ai.rng) * total;
    std::size_t chosen = candidates.front();
    for (std::size_t k : candidates) {
      x -= w[k];
      if (x <= 0) {
        chosen = k;
        break;
      }
    }
    UnitKind kind = AI_WAVE_ROSTER[chosen];
    // Deducting price and squad size here makes the next pick see only what is left.
    budget -= sim.unit_price(AI_SIDE, kind);
    std::uint64_t& space = data::flies(kind) ? room.air : room.ground;
    space -= sim::unit_spec(kind).squad;
    wave.push_back(SimCommand{SimCommand::Send{AI_SIDE, kind}});
  }
  return wave;
}

Vec2 player_gate(const Sim& sim) {
  sim::Vec3 c = sim::gate_center(sim.path, PLAYER_SIDE);
  return {c[0], c[1]};
}

// The richest cluster of player units or towers near the player's gate, if
// one is worth more than SLING_WORTH.
std::optional<Vec2> best_sling_target(const Sim& sim) {
  // best_w starting at 0 does not matter, because offer only accepts values above SLING_WORTH.
  // Equal values keep the earlier point.
  std::optional<Vec2> best;
  double best_w = 0;
  auto offer = [&](const Vec2& p, double w) {
    if (w > SLING_WORTH && (!best || w > best_w)) {
      best = p;
      best_w = w;
    }
  };
  for (const sim::Unit& u : sim.units) {
    if (u.side != PLAYER_SIDE) continue;
    Vec2 p = u.position(sim.path);
    // The negated comparison also skips a NaN coordinate. Only points with y at most SLING_FRONT_Y
    // count.
    if (!(p[1] <= SLING_FRONT_Y)) continue;
    double w = 0;
    // Sums every player unit within SLING_CAST_RADIUS of p, including u itself. Each unit counts
    // at most SLING_BASE_DAMAGE, so surplus hit points add nothing.
    for (const sim::Unit& v : sim.units)
      if (v.side == PLAYER_SIDE && distance(v.position(sim.path), p) < SLING_CAST_RADIUS) w += std::min(v.hp, SLING_BASE_DAMAGE);
    offer(p, w);
  }
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE; ++g) {
    const std::optional<Tower>& t = slot_tower(sim, g);
    if (!t || t->side != PLAYER_SIDE || !t->finished() || !t->powered()) continue;
    const Vec2& p = sim::slot_position(sim, g);
    if (!(p[1] <= SLING_FRONT_Y)) continue;
    double v = 0;
    for (std::size_t h = 0; h < 2 * sim::SLOTS_PER_SIDE; ++h)
      if (const std::optional<Tower>& s = slot_tower(sim, h)) v = sling_tower_value(sim, p, v, *s);
    offer(p, v);
  }
  return best;
}

}  // namespace

SendRoom send_room_by_class(const Sim& sim) {
  return {sim::waiting_room(sim, AI_SIDE, false), sim::waiting_room(sim, AI_SIDE, true)};
}

// Works as a fold step and returns sum unchanged for towers that do not count. Example: paid 200,
// level 3, one sling hit gives standing 2 and adds 200·1.8/2=180. More hits than levels clamp
// standing to 1.
double sling_tower_value(const Sim& sim, const Vec2& at, double sum, const Tower& tower) {
  if (tower.side != PLAYER_SIDE || !tower.finished() || !tower.powered()) return sum;
  if (!(distance(sim::slot_position(sim, tower.slot), at) < SLING_CAST_RADIUS)) return sum;
  int standing = std::max(static_cast<int>(tower.level) - static_cast<int>(tower.sling_hits), 1);
  return sum + sim::tower_paid(tower) * 1.8 / standing;
}

void ai_assault_step(AiCommander&, const Sim& sim, std::vector<SimCommand>& decisions) {
  // The negated test also refuses a NaN cooldown.
  if (!(sim.assaults[AI_SIDE].cooldown <= 0)) return;
  std::uint64_t attacking = 0;
  std::uint64_t strength = 0;
  bool near = false;
  // An AI unit counts as near when its s is under 18% of the path's total length.
  double near_at = 0.18 * sim.path.total;
  for (const sim::Unit& u : sim.units) {
    if (u.side != AI_SIDE) continue;
    if (u.attacking) attacking += 1;
    // A tank adds 3 to strength, so one tank alone meets the minimum of 3.
    strength += u.kind == UnitKind::Tank ? 3 : 1;
    if (u.s < near_at) near = true;
  }
  if (strength < 3) return;
  // The default is Hard's rule. Easy needs four attacking units and ignores near, while Normal
  // needs two attacking or near.
  bool go = attacking >= 1 || near;
  switch (sim.difficulty) {
    case Difficulty::Easy: go = attacking >= 4; break;
    case Difficulty::Normal: go = attacking >= 2 || near; break;
    case Difficulty::Hard: break;
  }
  if (go) decisions.push_back(SimCommand{SimCommand::Assault{AI_SIDE}});
}

std::optional<SimCommand> ai_sling_step(AiCommander& ai, const Sim& sim) {
  double t = sim.t;
  if (!(sim.coins[AI_SIDE] >= SLING_COINS && t >= SLING_FROM && sim.sling_cd[AI_SIDE] <= 0 &&
        own_towers(sim).size() >= 3))
    return std::nullopt;
  // p is the chance of aiming straight at the player's gate. It becomes certain in the endgame
  // when the commander has no more lives than the player.
  double p = 0.25;
  if (t >= AI_ENDGAME_AT && sim.lives[AI_SIDE] <= sim.lives[PLAYER_SIDE])
    p = 1.0;
  else if (t >= 360)
    p = 0.85;
  else if (t >= 300)
    p = 0.55;
  std::optional<Vec2> target;
  // Without that draw, the best cluster is used. Failing a cluster, the gate is used only when the
  // player has 9 or fewer lives; otherwise no shot is taken.
  if (unit_draw(ai.rng) < p)
    target = player_gate(sim);
  else if (std::optional<Vec2> best = best_sling_target(sim))
    target = best;
  else if (sim.lives[PLAYER_SIDE] <= 9)
    target = player_gate(sim);
  if (!target) return std::nullopt;
  return SimCommand{SimCommand::Sling{AI_SIDE, {(*target)[0], (*target)[1]}}};
}

void ai_attack_wave(AiCommander& ai, const Sim& sim, std::vector<SimCommand>& decisions) {
  double t = sim.t;
  float interval = wave_interval(sim.difficulty, t);
  double committed = 0;
  // Costs of decisions already made this tick, so the wave only spends what they leave.
  for (const SimCommand& c : decisions) committed += ai_command_cost(sim, c);

  std::vector<SimCommand> wave;
  std::size_t queued = sim.wave_queues[AI_SIDE].size();
  if (queued < 3) {
    std::uint64_t free = 3 - queued;
    // The development reserve counts only beyond what committed already covers. Example: coins
    // 500, committed 100, reserve 150 and development 120 give 500−100−150−20=230.
    double avail = sim.coins[AI_SIDE] - committed - ai.reserve - std::max(ai.development_reserve - committed, 0.0);
    double keep = tower_keep(sim, ai);
    avail = std::max(avail, 0.0);
    // Once the player has fewer than 9 lives, the whole avail goes to the wave with nothing kept
    // for towers.
    double budget = sim.lives[PLAYER_SIDE] < 9 ? avail : std::max(avail - keep, 0.0);

    bool emergency = false;
    // The emergency needs one AntiAir affordable after leaving 50 coins. It then sends a single
    // AntiAir in place of a composed wave.
    if (ai_anti_air_need(sim) > 0) {
      double affordable = std::floor(std::max(avail - 50, 0.0) / sim.unit_price(AI_SIDE, UnitKind::AntiAir));
      emergency = affordable >= 1 && ground_deployments(sim) < 20;
    }
    if (emergency)
      wave.push_back(SimCommand{SimCommand::Send{AI_SIDE, UnitKind::AntiAir}});
    else if (budget >= 30)
      wave = compose_wave(ai, sim, budget, free);
  }

  bool anti_air = std::any_of(wave.begin(), wave.end(), [](const SimCommand& c) {
    const auto* s = std::get_if<SimCommand::Send>(&c.body);
    return s && s->kind == UnitKind::AntiAir;
  });
  // With anti-air need of 2 or more, an anti-air wave retries in 0.65–1.0 s. An empty wave retries
  // after EMPTY_WAVE_RETRY without counting. Any other wave waits 0.85–1.15 times the interval.
  if (anti_air && ai_anti_air_need(sim) >= 2) {
    ai.attack_t = 0.65f + 0.35f * static_cast<float>(unit_draw(ai.rng));
    ai.waves += 1;
  } else if (wave.empty()) {
    ai.attack_t = EMPTY_WAVE_RETRY;
  } else {
    ai.attack_t = interval * (0.85f + 0.3f * static_cast<float>(unit_draw(ai.rng)));
    ai.waves += 1;
  }
  // Wave commands are appended after the tick's earlier decisions, keeping their order.
  for (SimCommand& c : wave) decisions.push_back(std::move(c));
}

}  // namespace pel::sim::opponents
