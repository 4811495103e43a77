#pragma once
// Ink drops: twenty drops fly up where an ink shell lands, fall back and lie
// as violet splats on the table until they fade.
#include <array>
#include <cstdint>
#include <vector>

#include "scene/scene_model.hpp"
#include "scene/view_volume.hpp"

namespace pel::scene {

struct InkDrop {
  std::array<float, 3> position{};
  std::array<float, 3> velocity{};
  float age = 0;
  float life = 0;
  float size = 0;
  std::uint32_t id = 0;
};

struct Debris {
  std::vector<InkDrop> drops;
  std::vector<MeshInstance> instances;

  static constexpr std::size_t DROPS_PER_BURST = 20;
  static constexpr float REST_HEIGHT = 0.085f;

  void burst(std::array<float, 3> point, std::uint32_t seed);
  // Moves the drops by at most 0.05 s, retires the expired and keeps the
  // newest `cap`.
  void step(float dt, std::size_t cap);
  // One instance per visible drop; `s` is half the drop mesh's largest extent.
  const std::vector<MeshInstance>& push_instances(float s, const ViewVolume& view);
};

}  // namespace pel::scene
