/*
 * Turns a fresh match into a campaign level and picks the campaign opponent's squads. Each level
 * from 2 to 10 has a fixed rotation of unit kinds, which the match's wave counter indexes. Send
 * times are spaced by the level row's interval. set_up_campaign_level stores the level in
 * sim.arena before calling campaign_next_kind, because that call looks up both the rotation and
 * the row through the arena.
 */
#include "sim/match/campaign_level.hpp"

#include <array>

#include "data/campaign_levels.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/sim.hpp"

namespace pel::sim {

namespace {

using K = data::UnitKind;

constexpr std::array<K, 3> PATTERN_2{K::Squad, K::Sniper, K::Tank};
constexpr std::array<K, 4> PATTERN_3{K::Car, K::Squad, K::Car, K::Sniper};
constexpr std::array<K, 4> PATTERN_4{K::Plane, K::Squad, K::AntiAir, K::Plane};
constexpr std::array<K, 3> PATTERN_5{K::Tank, K::Squad, K::Sniper};
constexpr std::array<K, 4> PATTERN_6{K::Car, K::Tank, K::Sniper, K::AntiAir};
constexpr std::array<K, 3> PATTERN_7{K::Tank, K::Squad, K::Plane};
constexpr std::array<K, 4> PATTERN_8{K::Sniper, K::Tank, K::Plane, K::AntiAir};
constexpr std::array<K, 5> PATTERN_9{K::Helicopter, K::Tank, K::AntiAir, K::Squad, K::Plane};

// First squad of a level not before this match time, then one per interval.
constexpr double FIRST_SQUAD_SECONDS = 14;

}  // namespace

std::span<const data::UnitKind> campaign_wave_pattern(std::uint8_t level) {
  switch (level) {
    case 2: return PATTERN_2;
    case 3: return PATTERN_3;
    case 4: return PATTERN_4;
    case 5: return PATTERN_5;
    case 6: return PATTERN_6;
    case 7: return PATTERN_7;
    case 8: return PATTERN_8;
    case 9:
    case 10: return PATTERN_9;
    // Levels 0 and 1 and every level above 10 have no rotation, so campaign_next_kind gives
    // nothing for them.
    default: return {};
  }
}

std::optional<AttackPlan> campaign_next_kind(const Sim& sim) {
  std::span<const data::UnitKind> pattern = campaign_wave_pattern(sim.arena);
  const data::CampaignLevel* row = data::campaign_level(sim.arena);
  if (pattern.empty() || row == nullptr) return std::nullopt;
  std::size_t flyers = 0;
  for (const Unit& u : sim.units)
    if (u.side == 0 && data::flies(u.kind)) ++flyers;
  std::uint16_t wave = sim.campaign.ai_wave;
  AttackPlan plan;
  // With two or more flying side-0 units, waves 2, 5, 8 and so on become AntiAir. Otherwise the
  // rotation wraps: wave 5 on level 3's four kinds picks index 1, Squad.
  plan.kind = flyers >= 2 && wave % 3 == 2 ? K::AntiAir : pattern[wave % pattern.size()];
  // Wave 0 is not before 14, and each later wave one interval after the previous; with an interval
  // of 20, wave 3 comes at 74.
  plan.not_before = wave * row->send_interval + FIRST_SQUAD_SECONDS;
  return plan;
}

void set_up_campaign_level(Sim& sim, std::uint8_t level) {
  const data::CampaignLevel* row = data::campaign_level(level);
  if (row == nullptr) return;
  const Field& field = field_of_level(level);
  // Set before campaign_next_kind, which reads the arena rather than `level`.
  sim.arena = level;
  sim.path = Path::create(field.road);
  sim.slots = field.slots;
  sim.coins = row->coins;
  sim.lives = row->lives;
  sim.difficulty = Difficulty::Easy;
  sim.campaign.ai_next = level == 1 ? 3.0 : 6.0;
  // Level 1 has a row but no rotation, so its plan is empty here.
  sim.campaign.attack = campaign_next_kind(sim);
}

}  // namespace pel::sim
