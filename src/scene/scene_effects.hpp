#pragma once
// Short-lived marks the match's events leave on the battlefield: lines,
// rings, discs, sparks, puffs and pulses. Aged by the scene's advance, drawn
// as world overlays.
#include <array>
#include <cstdint>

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

// Height of the point a beam aims at, by UnitKind id.
inline constexpr std::array<float, 8> AIM_HEIGHT{0.94f, 0.67f, 0.56f, 2.35f, 0.56f, 0.56f, 0.56f, 3.2f};

// Ages one effect by dt; false when it is over.
bool age_effect(SceneEffect& e, float dt);

}  // namespace pel::scene
