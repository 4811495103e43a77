#ifndef PEL_SIM_INTERNALS
#error "sim/opponents/commander.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_OPPONENTS_COMMANDER_HPP
#define PEL_SIM_OPPONENTS_COMMANDER_HPP
// The computer opponents' one header: the commander's record, which the match
// holds and digests, and the commander's rules: the difficulty table, the
// threat assessments its decisions share, savings and costs, and the tower
// and rally steps.
//
// The opponents live inside the simulation's folder because they are part of
// the tick: both peers run them on every step, every draw comes from a
// stream the match seeds and their record is digested with the match. A hook
// installed at match creation would hide that without making them any less
// part of the deterministic state.
//
//   commander.cpp          the record's creation and the tick: observation, queue, release, draws
//   commander_digest.cpp   the record's digest form
//   savings.cpp            saving phases, reserves, anti-air burst, cap, costs
//   towers.cpp             tower step (kind, slot, upgrades, specialisations), rally
//   offence.cpp            assault, sling and attack waves
//   specialization         the specialisation path of a level-3 tower, counter weights
//   campaign_opponent      the campaign levels' scripted opponent
//   computer_side.cpp      the tick's phase that runs one or the other
#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

#include "sim/command.hpp"
#include "sim/digest/state_hasher.hpp"
#include "sim/match/balance.hpp"
#include "sim/match/random_streams.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Sim;
struct Tower;

struct AiCommander {
  Rng rng;
  float decide_t = 0;
  float attack_t = 0;
  std::uint32_t waves = 0;
  std::deque<SimCommand> pending;  // order commands not yet issued, front first
  double next_action = 0;
  float observe_t = 0;
  std::array<std::uint8_t, 32> known_levels{};
  std::array<double, 32> slot_ready{};
  std::array<double, 32> upgrade_ready{};
  double reserve = 0;
  double last_coins = 0;
  bool saving = false;
  double next_saving = 0;
  double development_reserve = 0;

  // The commander of a new match. The golden-ratio constant keeps its stream
  // apart from the match's own.
  static AiCommander create(std::uint64_t seed);

  // One tick of the commander: observes the match, decides, and returns at
  // most one order command for side 1. Changes only the commander.
  std::vector<SimCommand> update(const Sim& sim, float dt);

  // The commander's part of the state digest. Fails only when a queued
  // command is no player order, which the commander never queues.
  DigestResult write_digest(StateHasher& h) const;
  DigestResult digest_pending(StateHasher& h) const;
  void digest_known_levels(StateHasher& h) const;

  friend bool operator==(const AiCommander&, const AiCommander&) = default;
};

inline constexpr std::uint64_t AI_SEED_MIX = 0x9E3779B97F4A7C15ULL;

}  // namespace pel::sim

// The rules keep a namespace of their own: their names (draws, slot scores,
// costs) are the commander's, not the match's.
namespace pel::sim::opponents {

// The commander's pace and thresholds per difficulty.
struct AiTuning {
  double first_saving_at;  // earliest start of a saving phase
  float first_attack_at;   // hold on the first attack wave
  float think_interval;    // base interval of observation and decision passes
  double build_from;       // match time from which the tower step runs
  double behind_factor;    // wave weight factor while behind on territory
  double release_spacing;  // base gap between two released commands
  double rebuild_delay;    // base delay before a lost slot is built on again
  double rank1_at;         // match times that allow specialisation ranks 1..3
  double rank2_at;
  double rank3_at;
};

// Easy, normal, hard.
inline constexpr std::array<AiTuning, 3> AI_TUNING{{
    {210.0, 16.0f, 1.6f, 4.0, 1.1, 1.25, 3.0, 150.0, 300.0, 450.0},
    {180.0, 7.5f, 0.85f, 1.8, 1.3, 0.8, 1.8, 90.0, 210.0, 360.0},
    {150.0, 1.7f, 0.4f, 0.0, 1.75, 0.5, 1.0, 60.0, 150.0, 270.0},
}};

// The side the commander plays.
inline constexpr std::uint8_t AI_SIDE = 1;
inline constexpr std::uint8_t PLAYER_SIDE = 0;
// From this match time on the endgame rules apply (deep threshold, no air-heavy).
inline constexpr double AI_ENDGAME_AT = 405.0;
// Beyond this fraction of the road a player unit presses the commander's gate.
inline constexpr double AI_PRESSED_AT = 0.82;

std::size_t difficulty_index(Difficulty d);
const AiTuning& ai_tuning(Difficulty d);

// The commander's three kinds of draw; each advances the generator one step.
double unit_draw(Rng& rng);            // the unit float in [0, 1)
std::uint64_t state_draw(Rng& rng);    // the new state itself
std::uint64_t output_draw(Rng& rng);   // the scrambled output

// How many specialisation ranks the match clock allows, 0..3.
std::uint8_t ai_allowed_rank(double t, Difficulty d);

// Whether the player leans on helicopters with hardly any ground army or towers.
bool player_air_heavy(const Sim& sim);
// Anti-air squads missing against the player's leading flyers.
std::uint64_t ai_anti_air_need(const Sim& sim);
// The commander's anti-air cover near the front flyer at road distance `front`.
double side_unit_sum(const Sim& sim, double front);
// No player unit near the commander's gate and no anti-air need.
bool ai_calm(const Sim& sim);
// A player unit beyond AI_PRESSED_AT of the road.
bool player_unit_deep(const Sim& sim);

// Slot g's tower, if any; g must be below 32.
const std::optional<Tower>& slot_tower(const Sim& sim, std::size_t g);
// The commander's towers, in slot order.
std::vector<const Tower*> own_towers(const Sim& sim);

// Savings: the saving phase, the development reserve and the reserve, once a
// tick; `own` is the tick's own tower count.
void ai_savings_step(AiCommander& ai, const Sim& sim, std::size_t own, bool air_heavy, std::uint64_t deep);
// The anti-air burst at the start of a decision pass: one Tank and three
// AntiAir squads from a full reserve, or nothing.
std::vector<SimCommand> ai_anti_air_burst(AiCommander& ai, const Sim& sim);
// How many towers the commander may hold now.
std::uint64_t ai_tower_cap(const Sim& sim);
// The coins a command will cost.
double ai_command_cost(const Sim& sim, const SimCommand& command);

// The tower step: at most one anti-air upgrade, Build, Specialize or Upgrade.
std::optional<SimCommand> ai_tower_step(AiCommander& ai, const Sim& sim);
// The rally step: at most one Rally.
std::optional<SimCommand> ai_rally_step(const Sim& sim);
std::optional<std::pair<SimCommand, double>> ai_anti_air_upgrade(const Sim& sim, double spare, const Tower& tower);
double ai_tower_value(const Sim& sim, bool calm, const Tower& tower);

// The kinds an attack wave draws from, in draw order; guards are never sent.
// The commander's tables follow it: a kind added here stops the build at
// each of them until it has its entry.
inline constexpr std::array AI_WAVE_ROSTER{UnitKind::Car,    UnitKind::Squad,   UnitKind::Tank,      UnitKind::Plane,
                                           UnitKind::Sniper, UnitKind::AntiAir, UnitKind::Helicopter};
static_assert(
    [] {
      for (std::size_t i = 0; i < AI_WAVE_ROSTER.size(); ++i) {
        if (AI_WAVE_ROSTER[i] == UnitKind::Guard) return false;
        for (std::size_t j = 0; j < i; ++j)
          if (AI_WAVE_ROSTER[j] == AI_WAVE_ROSTER[i]) return false;
      }
      return true;
    }(),
    "the roster names each kind once and never the guards");

// A table with one entry per kind of the roster, in roster order.
template <class T, std::size_t N>
constexpr std::array<T, AI_WAVE_ROSTER.size()> per_roster_kind(const T (&entries)[N]) {
  return data::exactly<AI_WAVE_ROSTER.size()>(entries);
}

// Where a kind stands in the roster; a kind it lacks does not compile.
consteval std::size_t roster_place(UnitKind kind) {
  for (std::size_t i = 0; i < AI_WAVE_ROSTER.size(); ++i)
    if (AI_WAVE_ROSTER[i] == kind) return i;
  throw "the roster does not send this kind";
}

// Places left for the commander's waiting units, ground and air.
struct SendRoom {
  std::uint64_t ground = 0;
  std::uint64_t air = 0;
};
SendRoom send_room_by_class(const Sim& sim);
// One fold step of a sling's worth at `at`: what player tower `tower` adds to `sum`.
double sling_tower_value(const Sim& sim, const Vec2& at, double sum, const Tower& tower);

// The offence inside the tick (offence.cpp).
void ai_assault_step(AiCommander& ai, const Sim& sim, std::vector<SimCommand>& decisions);
std::optional<SimCommand> ai_sling_step(AiCommander& ai, const Sim& sim);
void ai_attack_wave(AiCommander& ai, const Sim& sim, std::vector<SimCommand>& decisions);

}  // namespace pel::sim::opponents

#endif  // PEL_SIM_OPPONENTS_COMMANDER_HPP
