#pragma once
// A scene built once for the suite (without a GPU) and a sink that records
// every draw.
#include <numbers>
#include <string>
#include <vector>

#include "base/fatal.hpp"
#include "scene/scene.hpp"

namespace pel::scene::fixture {

struct Draw {
  std::string name;
  std::vector<MeshInstance> instances;
  std::uint64_t first_slot = 0;
  std::uint32_t index_count = 0;
};

class RecordingSink final : public MeshSink {
 public:
  void draw_mesh(const MeshRef& mesh, std::span<const MeshInstance> instances, std::uint64_t first_slot) override {
    draws.push_back({std::string(mesh.name), {instances.begin(), instances.end()}, first_slot, mesh.index_count});
  }
  std::vector<Draw> draws;
  std::uint64_t instances() const {
    std::uint64_t n = 0;
    for (const auto& d : draws) n += d.instances.size();
    return n;
  }
  const Draw* find(std::string_view name) const {
    for (const auto& d : draws)
      if (d.name == name) return &d;
    return nullptr;
  }
};

inline constexpr float PI = std::numbers::pi_v<float>;

// A scene built on first use, one for each `Owner`: a test file names a tag
// of its own, so what its tests change in the scene stays in that file.
template <class Owner>
Scene& scene_of() {
  static NullUploader gpu;
  static Scene s = build_scene(gpu);
  return s;
}

// A fresh scene per call (building reads every model: a few ms).
inline Scene make_scene(NullUploader& gpu) { return build_scene(gpu); }

inline std::string fatal_message(auto&& body) {
  try {
    body();
  } catch (const base::FatalError& e) {
    return e.message();
  }
  return "(no stop)";
}

}  // namespace pel::scene::fixture
