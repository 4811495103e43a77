// The scene's clock and everything that moves with it.
#include <algorithm>

#include "scene/scene.hpp"

namespace pel::scene {
namespace {

template <class T>
void keep_newest(std::vector<T>& list, std::size_t cap) {
  if (list.size() > cap) list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - cap));
}

}  // namespace

bool age_effect(SceneEffect& e, float dt) {
  auto& p = e.p;
  switch (e.shape) {
    case EffectShape::Line:
      p[6] -= dt;
      return p[6] > 0;
    case EffectShape::DoubleLine:
      // A beam has no life of its own: it is made after one advance and
      // drawn before the next, so it goes at the second advance it meets,
      // having been drawn once.
      p[10] += 1;
      return p[10] < 2;
    case EffectShape::ExpandingRing:
      p[6] += dt;
      p[5] -= dt;
      return p[5] > 0;
    case EffectShape::ShrinkingDisc:
      p[4] += dt;
      p[3] -= dt;
      return p[3] > 0;
    case EffectShape::Streak:
      p[6] += dt;
      p[5] -= 3.4f * dt;
      p[0] += dt * p[3];
      p[1] += dt * p[4];
      p[2] += dt * p[5];
      return p[6] < p[7];
    case EffectShape::Puff:
      p[6] += dt;
      p[0] += dt * p[3];
      p[1] += dt * p[4];
      p[2] += dt * p[5];
      return p[6] < p[7];
    case EffectShape::SidePulse:
      p[0] += dt;
      return p[0] < 0.5f;
    case EffectShape::SpawnDisc:
      p[3] += dt;
      return p[3] < 0.4f;
  }
  return false;
}

void advance_scene(Scene& s, float dt) {
  s.clock += dt;
  s.debris.step(dt, s.quality == 1 ? 32 : 96);
  for (auto& [slot, t] : s.slot_timers) t += dt;
  for (auto& toy : s.room_toys) step_room_toy(toy, dt);
  for (auto& piece : s.projectile_visuals) step_thrown_toy(piece, std::min(dt, 0.05f));
  std::erase_if(s.projectile_visuals, [](const ProjectileVisual& p) { return !(p.life > p.age); });
  keep_newest(s.projectile_visuals, s.quality == 1 ? 72 : s.quality == 2 ? 160 : 320);
  keep_newest(s.effects, s.quality == 1 ? 100 : s.quality == 2 ? 220 : 480);
  std::erase_if(s.effects, [dt](SceneEffect& e) { return !age_effect(e, dt); });
}

}  // namespace pel::scene
