#pragma once
// Short-lived marks the match's events leave on the battlefield: lines,
// rings, discs, sparks, puffs and pulses. Aged by the scene's advance, drawn
// as world overlays.
#include <array>
#include <cstdint>

#include "data/kinds.hpp"
#include "sim/match/balance.hpp"

namespace pel::scene {

enum class EffectShape : std::uint8_t {
  Line = 0,           // a p0..2, b p3..5, remaining p6, colour p7..10
  DoubleLine = 1,     // a p0..2, b p3..5, colour p6..9; p10 counts advances seen
  ExpandingRing = 2,  // centre p0..2, start radius p3, end radius p4, remaining p5, age p6, thickness p7, colour p8..11
  ShrinkingDisc = 3,  // centre p0..2, remaining p3, age p4, radius p5, colour p6..9
  Streak = 4,         // position p0..2, velocity p3..5, age p6, life p7, size p8, colour p9..12
  Puff = 5,           // position p0..2, velocity p3..5, age p6, life p7, size p8
  SidePulse = 6,      // age p0; the side picks the road end and colour
  SpawnDisc = 7,      // centre p0..2, age p3, colour p4..7
};

struct SceneEffect {
  EffectShape shape = EffectShape::Line;
  std::uint8_t side = 0;
  std::array<float, 13> p{};
};

// Height of the point a beam aims at: the match's own aim point.
constexpr float aim_height(data::UnitKind kind) { return static_cast<float>(sim::aim_height(kind)); }

// How high a unit rides: on the table, or at a flyer's cruising height.
inline constexpr float GROUND_HEIGHT = 0.08f;
inline constexpr float PLANE_HEIGHT = 2.1f;
inline constexpr float HELICOPTER_HEIGHT = 2.35f;
constexpr float ride_height(data::UnitKind kind) {
  switch (kind) {
    case data::UnitKind::Plane: return PLANE_HEIGHT;
    case data::UnitKind::Helicopter: return HELICOPTER_HEIGHT;
    case data::UnitKind::Car:
    case data::UnitKind::Tank:
    case data::UnitKind::Squad:
    case data::UnitKind::Sniper:
    case data::UnitKind::AntiAir:
    case data::UnitKind::Guard: return GROUND_HEIGHT;
  }
  return GROUND_HEIGHT;
}

// Ages one effect by dt; false when it is over.
bool age_effect(SceneEffect& e, float dt);

}  // namespace pel::scene
