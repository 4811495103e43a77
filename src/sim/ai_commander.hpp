#pragma once
// The computer commander's record. It plays side 1 inside the tick; the match
// only creates it, holds it and digests it.
#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/command.hpp"
#include "sim/deterministic_state.hpp"
#include "sim/state_hasher.hpp"

namespace pel::sim {

struct Sim;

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
  // most one order command for side 1. Changes only the commander; defined
  // with the computer opponents (src/ai).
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
