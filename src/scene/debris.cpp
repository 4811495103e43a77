/*
 * Ink drops as a small particle system: burst appends drops at a point, step moves and retires
 * them, and push_instances rebuilds the instance list from the survivors. The drops vector stays
 * oldest first, which step's trimming relies on.
 */
#include "scene/debris.hpp"

#include <algorithm>
#include <cmath>

#include "scene/cosmetic_random.hpp"

namespace pel::scene {

void Debris::burst(std::array<float, 3> point, std::uint32_t seed) {
  for (std::uint32_t i = 0; i < DROPS_PER_BURST; ++i) {
    auto [u, m, w] = signed_triple((i * 0x85EBCA6Bu) ^ (seed * 0x9E3779B9u));
    // Speed runs from 1.8 to 3.8, since |w| is at most 1.
    float k = 1.8f + 2.0f * std::abs(w);
    float len = std::sqrt(u * u + m * m + w * w);
    float inv = 1.0f / len;
    InkDrop d;
    // A zero-length triple makes inv infinite, so that drop flies straight up at k + 0.5 instead.
    if (std::isfinite(inv) && inv > 0)
      d.velocity = {k * u * inv, k * m * inv, k * w * inv + 0.5f};
    else
      d.velocity = {0, 0, k + 0.5f};
    d.position = point;
    d.life = 1.2f + 0.8f * std::abs(u);
    d.size = 0.045f + 0.045f * std::abs(w);
    d.id = seed + i;
    drops.push_back(d);
  }
}

void Debris::step(float dt, std::size_t cap) {
  // A long frame moves the drops by 0.05 s at most.
  dt = std::min(dt, 0.05f);
  for (auto& d : drops) {
    d.age += dt;
    d.velocity[2] -= 9.8f * dt;
    d.position[0] += dt * d.velocity[0];
    d.position[1] += dt * d.velocity[1];
    d.position[2] += dt * d.velocity[2];
    if (d.position[2] < REST_HEIGHT) {
      d.position[2] = REST_HEIGHT;
      d.velocity = {0, 0, 0};
    }
  }
  // Written as !(life > age) so that a NaN life or age also retires the drop.
  std::erase_if(drops, [](const InkDrop& d) { return !(d.life > d.age); });
  // Bursts append, so the front holds the oldest drops; a cap of 0 empties the list.
  if (drops.size() > cap) drops.erase(drops.begin(), drops.begin() + static_cast<std::ptrdiff_t>(drops.size() - cap));
}

const std::vector<MeshInstance>& Debris::push_instances(float s, const ViewVolume& view) {
  instances.clear();
  for (const auto& d : drops) {
    // Just above REST_HEIGHT, so every landed drop draws as a flat splat.
    bool splat = d.position[2] <= 0.086f;
    std::array<float, 3> f = splat ? std::array<float, 3>{1.7f, 1.4f, 0.08f}
                                   : std::array<float, 3>{0.85f, 0.85f, 1.15f + 0.06f * std::abs(d.velocity[2])};
    if (!view.sphere_visible(d.position, std::max({f[0], f[1], f[2]}) * d.size)) continue;
    // Dividing by s makes the mesh's half extent equal the drop's size.
    float k = d.size / std::max(s, 0.001f);
    Mat4 m = data::mat4_mul(data::mat4_translation(d.position[0], d.position[1], d.position[2]),
                            data::mat4_scale(f[0] * k, f[1] * k, f[2] * k));
    // Fades over the last 0.6 s: with a life of 2 and an age of 1.7, fade is 0.5.
    float fade = std::clamp((d.life - d.age) / 0.6f, 0.0f, 1.0f);
    instances.push_back(make_instance(m, {0.16f, 0.09f, 0.75f, fade}, {1, 0.17f * static_cast<float>(d.id), 0, 0}));
  }
  return instances;
}

}  // namespace pel::scene
