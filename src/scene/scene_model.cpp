/*
 * Turns loaded models into the scene's form: each part's mesh goes to the uploader once, while its
 * tracks, vertex bounds and an empty instance list are pushed at the same index, so parts[i],
 * tracks[i], bounds[i] and instances[i] describe one part. Equal tracks are shared between models
 * through a mutex-guarded table of weak references. Bounds feed part_visible's sphere test, and
 * make_instance and instance_model copy a flat Mat4 into the instance's column-and-row array and
 * back.
 */
#include "scene/scene_model.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <vector>

#include "data/maths.hpp"

namespace pel::scene {

bool all_special(std::span<const data::MeshVertex> vertices) {
  for (const auto& v : vertices)
    if (!(v.roughness >= 1.0f)) return false;
  return true;
}

PartBounds part_bounds(std::span<const data::MeshVertex> vertices) {
  constexpr float INF = std::numeric_limits<float>::infinity();
  // Starting at +inf and -inf lets any vertex replace them, and an empty part keeps min > max.
  PartBounds b{{INF, INF, INF}, {-INF, -INF, -INF}};
  for (const auto& v : vertices)
    for (int k = 0; k < 3; ++k) {
      b.min[k] = std::min(b.min[k], v.pos[k]);
      b.max[k] = std::max(b.max[k], v.pos[k]);
    }
  return b;
}

SharedTrack share_track(data::Track track) {
  // A track with nothing present is shared as null, and PartTracks then reads its empty track.
  if (!track.present()) return nullptr;
  // Models are read on start threads too. The table holds no track alive:
  // one no model keeps goes with its last model.
  static std::mutex mutex;
  static std::vector<std::weak_ptr<const data::Track>> known;
  std::lock_guard lock(mutex);
  // Dead entries are dropped on every call, so the scan compares only live tracks, by value.
  std::erase_if(known, [](const auto& w) { return w.expired(); });
  for (const auto& w : known)
    if (SharedTrack t = w.lock(); t && *t == track) return t;
  auto made = std::make_shared<const data::Track>(std::move(track));
  known.push_back(made);
  return made;
}

bool part_visible(const ViewVolume& view, const PartBounds& b, const Mat4& m) {
  // Catches the inverted box of an empty part; the negated form also rejects NaN bounds.
  if (!(b.min[0] <= b.max[0])) return false;
  Vec3f centre{}, half{};
  for (int k = 0; k < 3; ++k) {
    centre[k] = 0.5f * (b.min[k] + b.max[k]);
    half[k] = 0.5f * (b.max[k] - b.min[k]);
  }
  // The longest axis of the matrix scales the box's half diagonal.
  float scale = std::max({data::length({m[0], m[1], m[2]}), data::length({m[4], m[5], m[6]}),
                          data::length({m[8], m[9], m[10]})});
  // E.g. a matrix scaling x by 2 doubles the sphere radius, whatever it does to y and z.
  return view.sphere_visible(data::transform_point(m, centre), scale * data::length(half));
}

void SceneModel::clear_instances() {
  for (auto& list : instances) list.clear();
}

GpuPart upload_part(MeshUploader& gpu, const data::MeshPart& part) {
  GpuPart g;
  g.name = part.name;
  g.matrix = part.matrix;
  g.buffers = gpu.upload(part.vertices, part.indices);
  g.index_count = static_cast<std::uint32_t>(part.indices.size());
  g.all_special = all_special(part.vertices);
  return g;
}

SceneModel prepare_mesh(data::Model model, MeshUploader& gpu) {
  SceneModel s;
  s.parts.reserve(model.parts.size());
  for (auto& part : model.parts) {
    s.bounds.push_back(part_bounds(part.vertices));
    // The tracks are moved out before upload_part, which reads only the name, matrix, vertices and
    // indices.
    s.tracks.push_back({std::move(part.primary), std::move(part.secondary), std::move(part.alternate)});
    s.parts.push_back(upload_part(gpu, part));
    s.instances.emplace_back();
  }
  return s;
}

MeshInstance make_instance(const Mat4& m, std::array<float, 4> tint, std::array<float, 4> ink) {
  MeshInstance i;
  // m is read as 16 floats column by column: m[c*4 + r] is column c, row r.
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) i.model[c][r] = m[c * 4 + r];
  i.tint = tint;
  i.ink = ink;
  return i;
}

Mat4 instance_model(const MeshInstance& i) {
  Mat4 m{};
  for (int c = 0; c < 4; ++c)
    for (int r = 0; r < 4; ++r) m[c * 4 + r] = i.model[c][r];
  return m;
}

}  // namespace pel::scene
