// The commander's record made for a new match, and its tick: observation, decisions, the queue and its release.
//
// Both peers run the commander inside the tick, so every draw from its
// generator must come in the same order. Within one tick the order is:
// observation (interval, then one per grown or lost slot), decision pass
// (burst, sling, tower step), attack wave, queueing, release.
#include "sim/opponents/commander.hpp"

#include <algorithm>
#include <cmath>
#include <variant>

#include "base/fatal.hpp"
#include "base/saturating.hpp"
#include "sim/opponents/branch_paths.hpp"
#include "sim/sim.hpp"

namespace pel::sim::opponents {

// ---------------------------------------------------------------- basics

std::size_t difficulty_index(Difficulty d) { return std::min<std::size_t>(static_cast<std::size_t>(d), 2); }

// difficulty_index clamps any value above 2 to the hard row.
const AiTuning& ai_tuning(Difficulty d) { return AI_TUNING[difficulty_index(d)]; }

double unit_draw(Rng& rng) { return rng.unit(); }

// Returns the generator's state after the step rather than its scrambled output.
std::uint64_t state_draw(Rng& rng) {
  rng.next();
  return rng.x;
}

std::uint64_t output_draw(Rng& rng) { return rng.next(); }

// Counts the rank thresholds already reached: on normal at t = 250, the thresholds 90 and 210 have
// passed, so the result is 2.
std::uint8_t ai_allowed_rank(double t, Difficulty d) {
  const AiTuning& k = ai_tuning(d);
  std::uint8_t n = 0;
  for (double at : {k.rank1_at, k.rank2_at, k.rank3_at})
    if (t >= at) n += 1;
  return n;
}

const std::optional<Tower>& slot_tower(const Sim& sim, std::size_t g) {
  if (g >= 2 * sim::SLOTS_PER_SIDE) base::fatal("номер слота вне 0..31");
  // Slot numbers below SLOTS_PER_SIDE belong to side 0 and the rest to side 1.
  return sim.towers[g / sim::SLOTS_PER_SIDE][g % sim::SLOTS_PER_SIDE];
}

std::vector<const Tower*> own_towers(const Sim& sim) {
  std::vector<const Tower*> out;
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE; ++g) {
    const std::optional<Tower>& t = slot_tower(sim, g);
    // The pointers refer into sim.towers and stay valid only while those optionals are left
    // unchanged.
    if (t && t->side == AI_SIDE) out.push_back(&*t);
  }
  return out;
}

// ---------------------------------------------------------------- threats

bool player_air_heavy(const Sim& sim) {
  double t = sim.t;
  // Never before 90 s, and on Easy never before 300 s.
  if (t < 90 || (sim.difficulty == Difficulty::Easy && t < 300)) return false;
  bool helicopter = false;
  std::uint64_t ground = 0;
  std::uint64_t flying = 0;
  for (const sim::Unit& u : sim.units) {
    if (u.side != PLAYER_SIDE || !u.alive()) continue;
    if (data::flies(u.kind)) {
      flying += 1;
      if (u.kind == UnitKind::Helicopter) helicopter = true;
    } else {
      ground += 1;
    }
  }
  std::uint64_t towers = 0;
  for (std::size_t g = 0; g < 2 * sim::SLOTS_PER_SIDE; ++g) {
    const std::optional<Tower>& tower = slot_tower(sim, g);
    if (tower && tower->side == PLAYER_SIDE && tower->kind != TowerKind::Bank) towers += 1;
  }
  // For example, one helicopter and three planes against two ground units gives 2 <= 4 / 2; with a
  // single non-Bank player tower, the result is true.
  return helicopter && ground <= flying / 2 && towers < 2;
}

namespace {

// How far behind the front flyer anti-air still counts, in road units, and
// how fast queued anti-air squads walk it.
constexpr double AIR_FRONT_DEPTH = 14.4;
constexpr double ANTI_AIR_SPEED = sim::unit_spec(UnitKind::AntiAir).speed;

bool live_player_flyer(const sim::Unit& u) { return u.side == PLAYER_SIDE && u.alive() && data::flies(u.kind); }

double cover_of(const std::vector<sim::Unit>& list, double front) {
  double sum = 0;
  for (const sim::Unit& u : list)
    if (u.side == AI_SIDE && u.kind == UnitKind::AntiAir && u.hp > 0 && u.s + AIR_FRONT_DEPTH >= front)
      sum += u.hp / u.max_hp;
  return sum;
}

}  // namespace

double side_unit_sum(const Sim& sim, double front) {
  double cover = cover_of(sim.units, front);
  // Units still being deployed count as cover too.
  cover += cover_of(sim.deployments, front);
  return cover;
}

std::uint64_t ai_anti_air_need(const Sim& sim) {
  std::optional<double> front;
  for (const sim::Unit& u : sim.units)
    if (live_player_flyer(u) && (!front || u.s > *front)) front = u.s;
  if (!front) return 0;
  double helicopter_weight = sim.difficulty == Difficulty::Easy ? 1.0 : 2.0;
  double threat = 0;
  for (const sim::Unit& u : sim.units) {
    if (!live_player_flyer(u) || !(u.s + AIR_FRONT_DEPTH >= *front)) continue;
    // Planes weigh 0.5 each; helicopters and any other flyer weigh 2, or 1 on Easy.
    double w = u.kind == UnitKind::Plane ? 0.5 : helicopter_weight;
    threat += u.hp / u.max_hp * w;
  }
  double cover = side_unit_sum(sim, *front);
  // AntiAir squads still queued count once they would reach the front in time.
  std::uint64_t waited = 0;
  for (const sim::QueuedWave& w : sim.wave_queues[AI_SIDE]) {
    // Waits accumulate in queue order, so each wave's wait includes those of the waves ahead of
    // it.
    waited += w.wait_ticks;
    if (w.kind == UnitKind::AntiAir && static_cast<double>(waited) / TICKS_PER_SECOND <= AIR_FRONT_DEPTH / ANTI_AIR_SPEED)
      cover += 1;
  }
  // Threat is capped at 4. For example, a threat of 3.0 against a cover of 1.5 gives ceil(1.25) =
  // 2 squads.
  return base::saturating_cast<std::uint64_t>(std::ceil(std::max(std::min(threat, 4.0) - cover - 0.25, 0.0)));
}

bool player_unit_deep(const Sim& sim) {
  double limit = AI_PRESSED_AT * sim.path.total;
  for (const sim::Unit& u : sim.units)
    if (u.side == PLAYER_SIDE && u.s > limit) return true;
  return false;
}

bool ai_calm(const Sim& sim) { return !player_unit_deep(sim) && ai_anti_air_need(sim) == 0; }

}  // namespace pel::sim::opponents

namespace pel::sim {

AiCommander AiCommander::create(std::uint64_t seed) {
  AiCommander ai;
  // The mixed seed feeds both the generator and the first saving time.
  std::uint64_t mixed = seed ^ AI_SEED_MIX;
  ai.rng = Rng::from_seed(mixed);
  // The first decision pass comes at 0.25 s and the first wave countdown ends at 1.7 s.
  ai.decide_t = 0.25f;
  ai.attack_t = 1.7f;
  // mixed % 61 lies in 0..60, so the first saving phase falls between 150 and 210 s.
  ai.next_saving = static_cast<double>(150 + mixed % 61);
  return ai;
}

namespace {

using opponents::AI_SIDE;

// The queue and the release. The queue is only touched here and by the digest.
class CommanderTick {
 public:
  CommanderTick(AiCommander& c, const Sim& sim, float dt)
      : c_(c), sim_(sim), dt_(dt), t_(sim.t), tuning_(opponents::ai_tuning(sim.difficulty)) {}

  std::vector<SimCommand> run() {
    // During the countdown and after a result, nothing runs and no draws are made, which keeps
    // both peers' streams aligned.
    if (sim_.result || sim_.countdown > 0) return {};
    observe();

    std::vector<const Tower*> own = opponents::own_towers(sim_);
    bool air_heavy = t_ < opponents::AI_ENDGAME_AT ? opponents::player_air_heavy(sim_) : false;
    // Before the endgame, units past 0.8 of the road count as deep; afterwards only those past
    // 0.96 do.
    double deep_at = (t_ < opponents::AI_ENDGAME_AT ? 0.8 : 0.96) * sim_.path.total;
    std::uint64_t deep = 0;
    for (const Unit& u : sim_.units)
      if (u.side == opponents::PLAYER_SIDE && u.s > deep_at) deep += 1;
    opponents::ai_savings_step(c_, sim_, own.size(), air_heavy, deep);
    // Recorded after the savings step, so the next tick's step can compare against this tick's
    // coins.
    c_.last_coins = sim_.coins[AI_SIDE];

    c_.decide_t -= dt_;
    c_.attack_t -= dt_;
    // New decisions are made only once the queue has drained; both timers keep counting down
    // meanwhile.
    if (c_.pending.empty()) decide();
    return release();
  }

 private:
  void observe() {
    c_.observe_t -= dt_;
    if (c_.observe_t > 0) return;
    // The pass interval is jittered between 0.85 and 1.25 times the difficulty's think interval.
    c_.observe_t = (0.85f + 0.4f * static_cast<float>(opponents::unit_draw(c_.rng))) * tuning_.think_interval;
    for (std::size_t g = 0; g < 2 * SLOTS_PER_SIDE; ++g) {
      const std::optional<Tower>& tower = opponents::slot_tower(sim_, g);
      std::uint8_t c = 0;
      // Adding level and rank makes a new specialisation rank count as growth, just like an
      // upgrade.
      if (tower && tower->side == AI_SIDE) c = static_cast<std::uint8_t>(tower->level + tower->branch.rank);
      if (c != 0) {
        // A grown slot may be upgraded again only 1.5 to 3.5 s later.
        if (c > c_.known_levels[g]) c_.upgrade_ready[g] = (1.5 + t_) + 2 * opponents::unit_draw(c_.rng);
        c_.known_levels[g] = c;
      } else {
        // A draw is made only for a slot that was known before, and it puts the rebuild
        // rebuild_delay plus 0 to 3 s ahead.
        if (c_.known_levels[g] != 0) c_.slot_ready[g] = 3 * opponents::unit_draw(c_.rng) + (tuning_.rebuild_delay + t_);
        c_.known_levels[g] = 0;
      }
    }
  }

  void decide() {
    // The first wave waits for the difficulty's opening hold.
    if (c_.waves == 0 && t_ < static_cast<double>(tuning_.first_attack_at))
      c_.attack_t = std::max(c_.attack_t, tuning_.first_attack_at - static_cast<float>(t_));

    std::vector<SimCommand> decisions;
    bool pass_taken = false;  // the burst or a sling is the whole output of the pass
    if (c_.decide_t <= 0) {
      // Adding the interval, rather than resetting the timer, keeps the pass cadence even when a
      // tick overshoots.
      c_.decide_t += tuning_.think_interval;
      decisions = opponents::ai_anti_air_burst(c_, sim_);
      pass_taken = !decisions.empty();
      if (!pass_taken) {
        // The assault step may add decisions, but a sling replaces them all.
        opponents::ai_assault_step(c_, sim_, decisions);
        if (std::optional<SimCommand> sling = opponents::ai_sling_step(c_, sim_)) {
          decisions = {std::move(*sling)};
          pass_taken = true;
        }
      }
      if (!pass_taken) {
        if (t_ >= tuning_.build_from)
          if (std::optional<SimCommand> tower = opponents::ai_tower_step(c_, sim_)) decisions.push_back(std::move(*tower));
        // A rally happens only when nothing else was decided in the pass.
        if (decisions.empty())
          if (std::optional<SimCommand> rally = opponents::ai_rally_step(sim_)) decisions.push_back(std::move(*rally));
      }
    }
    // A wave may follow even in ticks without a decision pass, as long as no burst or sling took
    // the pass.
    if (!pass_taken && c_.attack_t <= 0) opponents::ai_attack_wave(c_, sim_, decisions);

    if (decisions.empty()) return;
    for (SimCommand& d : decisions) c_.pending.push_back(std::move(d));
    // fmax keeps the old time when the new one is NaN.
    c_.next_action = std::fmax(c_.next_action, t_ + 0.18 + 0.22 * opponents::unit_draw(c_.rng));
  }

  std::vector<SimCommand> release() {
    // At most one command leaves per tick, and only once next_action has passed.
    if (!(c_.next_action <= t_) || c_.pending.empty()) return {};
    SimCommand c = std::move(c_.pending.front());
    c_.pending.pop_front();
    if (const auto* send = std::get_if<SimCommand::Send>(&c.body)) {
      std::size_t queued = sim_.wave_queues[AI_SIDE].size();
      // With three waves already queued, this send is dropped and the next wave is retried 0.65 s
      // later.
      if (queued >= 3) {
        c_.attack_t = 0.65f;
        return {};
      }
      std::uint8_t delay = 0;
      if (!opponents::player_air_heavy(sim_))
        delay = static_cast<std::uint8_t>(20 - 5 * opponents::difficulty_index(sim_.difficulty));
      std::size_t room = 3 - queued;
      std::vector<data::WaveOrder> orders{{send->kind, 0}};
      // For example, with one wave queued the room is 2, so the front send goes with delay 0 and
      // one more pending send follows with the delay.
      if (room >= 2) {
        while (orders.size() < room && !c_.pending.empty()) {
          const auto* next = std::get_if<SimCommand::Send>(&c_.pending.front().body);
          // Merging stops at the first pending command that is not a Send.
          if (!next) break;
          orders.push_back({next->kind, delay});
          c_.pending.pop_front();
        }
      }
      // Sends leave the commander as a single Plan of up to three waves.
      c.body = SimCommand::Plan{AI_SIDE, std::move(orders), {}};
    }
    // The development reserve shrinks by what the command costs, never below 0.
    c_.development_reserve = std::max(c_.development_reserve - opponents::ai_command_cost(sim_, c), 0.0);
    c_.next_action = (tuning_.release_spacing + t_) + 0.3 * opponents::unit_draw(c_.rng);
    // A sling ends the saving phase and schedules the next one 60 to 120 s later.
    if (std::holds_alternative<SimCommand::Sling>(c.body)) {
      c_.reserve = 0;
      c_.saving = false;
      c_.next_saving = (t_ + 60) + 60 * opponents::unit_draw(c_.rng);
    }
    return {std::move(c)};
  }

  AiCommander& c_;
  const Sim& sim_;
  float dt_;
  double t_;
  const opponents::AiTuning& tuning_;
};

}  // namespace

std::vector<SimCommand> AiCommander::update(const Sim& sim, float dt) { return CommanderTick(*this, sim, dt).run(); }

}  // namespace pel::sim
