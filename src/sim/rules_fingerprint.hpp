#pragma once
// The rules fingerprint: one 64-bit number over the road, the documents that
// shape play, the model geometry that shots start from and the balance
// numbers. Both players send it in the hello and refuse a peer whose number
// differs, so other rules are turned away before a match can diverge.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "sim/match/balance.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

// Any fixed constant; this one spells "pelmark" after a zero byte.
inline constexpr std::uint64_t FINGERPRINT_START = 0x0070656C6D61726BULL;

// The balance numbers of the match and of the cat, in the order the
// fingerprint takes them.
struct RulesNumbers {
  std::array<std::uint64_t, 3> branch_limits{};
  std::uint32_t cat_ink_ticks = 0;
  std::array<double, 12> cat_values{};
  std::array<std::uint32_t, 14> cat_ticks{};
  std::array<double, 15> first{};
  std::array<double, 11> second{};
  std::array<std::uint64_t, 4> territory{};
  std::array<double, 21> third{};

  // Read from the constants of this build.
  static RulesNumbers builtin();
};

// Everything the fingerprint takes, so that one input can be varied alone.
struct RulesInputs {
  std::vector<Vec2> road;
  std::string_view specialization_catalog;
  std::string_view branch_mounts;  // the weapon mounts of the specialisation add-ons
  // The blobs of "branch_cannon_pencil", "guard_rangers", "helicopter_0" and "plane_0".
  std::array<std::span<const unsigned char>, 4> models;
  std::string_view cat_outline;
  std::string_view child_contact_poses;
  std::string_view child_figure;
  std::string_view room_layout;
  std::string_view unit_mounts;  // the weapon mounts of units and towers
  std::string_view cat_bone_anchor;
  Vec2 cat_bed{};
  std::array<UnitSpec, data::enum_count<UnitKind>()> unit_specs{};    // by kind id
  std::array<TowerSpec, data::enum_count<TowerKind>()> tower_specs{};  // by kind id, the Bank last
  RulesNumbers numbers;
  // The simulation's own maths at fixed points: a build whose sine or power
  // gives other bits would drift apart within a match.
  std::vector<double> maths;

  // The inputs of this build; loads the room layout for the bed point.
  static RulesInputs builtin();
};

// Receives each input as it enters the hash, in order, with a short label.
using RulesSink = std::function<void(std::string_view label, std::span<const unsigned char> bytes)>;

void feed_rules(const RulesInputs& in, const RulesSink& sink);
std::uint64_t rules_fingerprint(const RulesInputs& in);

// Computed once, on first use from any thread.
std::uint64_t builtin_rules_fingerprint();

// The built-in road narrowed to single precision, for the room toys.
const std::vector<std::array<float, 2>>& road_points_f32();

}  // namespace pel::sim
