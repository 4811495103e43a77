// The room around the table, drawn every frame in battle and on the menus.
#include <charconv>
#include <cmath>
#include <numbers>
#include <string_view>

#include "base/fatal.hpp"
#include "data/maths.hpp"
#include "data/room_layout.hpp"
#include "scene/scene.hpp"

namespace pel::scene {
namespace {

using data::PI;

using data::mat4_mul;

// "chair_" then an optional plus sign and decimal digits only: the chair of
// that child figure.
std::optional<unsigned long> chair_number(std::string_view name) {
  if (!name.starts_with("chair_")) return std::nullopt;
  std::string_view rest = name.substr(6);
  if (rest.starts_with('+')) rest.remove_prefix(1);
  if (rest.empty()) return std::nullopt;
  for (char c : rest)
    if (c < '0' || c > '9') return std::nullopt;
  unsigned long n = 0;
  auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
  // Too many digits for a number still names a chair, of no figure.
  if (ec != std::errc{}) return ~0ul;
  return n;
}

class Slots {
 public:
  explicit Slots(MeshSink& sink, std::uint64_t start = 0, RoomLayer layer = RoomLayer::All,
                 const ViewVolume* view = nullptr)
      : sink_(sink), next_(start), layer_(layer), view_(view) {}
  // A part of the `still` or moving layer; one of the other layer only takes its slot.
  void one(const MeshRef& mesh, const Mat4& m, std::array<float, 4> tint = {1, 1, 1, 1}, bool still = false) {
    if (layer_ == RoomLayer::All || (layer_ == RoomLayer::Still) == still) {
      draw(mesh, m, tint);
    }
    ++next_;
  }
  // A moving part that the view, if any, may show; off screen it only takes its slot.
  void seen(const MeshRef& mesh, const PartBounds& b, const Mat4& m) {
    if (layer_ != RoomLayer::Still && (!view_ || part_visible(*view_, b, m))) draw(mesh, m, {1, 1, 1, 1});
    ++next_;
  }
  std::uint64_t used() const { return next_; }

 private:
  void draw(const MeshRef& mesh, const Mat4& m, std::array<float, 4> tint) {
    MeshInstance i = make_instance(m, tint);
    sink_.draw_mesh(mesh, std::span<const MeshInstance>(&i, 1), next_);
  }

  MeshSink& sink_;
  std::uint64_t next_;
  RoomLayer layer_;
  const ViewVolume* view_;
};

}  // namespace

Mat4 room_matrix() {
  const auto& l = data::room_layout();
  float k = 1.0f / l.metres_per_unit;
  return mat4_mul(data::mat4_translation(0, 0, -l.surface_in_metres / l.metres_per_unit), data::mat4_scale(k, k, k));
}

std::uint64_t push_room_parts(Scene& s, bool far_view, MeshSink& sink, bool with_room, RoomLayer layer,
                              const ViewVolume* view) {
  if (!with_room) return 0;
  const auto& layout = data::room_layout();
  const Mat4 mr = room_matrix();
  Slots slots(sink, 0, layer, view);
  // 1. The room with its animated nodes; chairs follow their children.
  const auto& parts = far_view ? s.room_lod_parts : s.room_parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i >= s.room_tracks.size()) base::fatal("у части комнаты нет дорожек");
    const GpuPart& part = parts[i];
    std::optional<Mat4> animated = s.room_tracks[i].track_matrix(0.35f * s.clock);
    Mat4 m = mat4_mul(mr, animated.value_or(part.matrix));
    auto chair = chair_number(part.name);
    if (chair) {
      if (*chair > 1) base::fatal("стул без ребёнка");
      float sgn = *chair == 0 ? -1.0f : 1.0f;
      float c = s.chair_offsets[*chair];
      m = mat4_mul(data::mat4_translation(0, sgn * c * layout.child_scale_metres / layout.metres_per_unit, 0), m);
    }
    slots.one(part.ref(), m, {1, 1, 1, part.name == "room_cutaway" ? -1.0f : 1.0f}, !animated && !chair);
  }
  // 2. The campaign level's field.
  if (s.level_field)
    for (const auto& part : s.level_field->parts) slots.one(part.ref(), mat4_mul(mr, part.matrix), {1, 1, 1, 1}, true);
  // 3. Clock hands about the axle on the wall.
  const Mat4 axle = mat4_mul(mr, data::mat4_translation(0.12f, 2.05f, 1.79f));
  for (std::size_t i = 0; i < s.clock_hands.size(); ++i) {
    const GpuPart& part = s.clock_hands.parts[i];
    std::string_view name = part.name;
    float a = name.ends_with("hour") ? s.clock_angles[0] : name.ends_with("minute") ? s.clock_angles[1] : s.clock_angles[2];
    slots.seen(part.ref(), s.clock_hands.bounds[i], mat4_mul(mat4_mul(axle, data::mat4_rotation_y(a)), part.matrix));
  }
  // 4. Build-slot pads, one slot even when empty.
  slots.one(s.slot_pads.ref(), data::IDENTITY, {1, 1, 1, 1}, true);
  // 5. Gates with their flags swaying.
  for (std::uint8_t side = 0; side < 2; ++side) {
    if (side >= s.gate_models.size()) base::fatal("ворота вне списка моделей");
    const auto& end = s.road_ends[side];
    Mat4 g = mat4_mul(data::mat4_translation(static_cast<float>(end[0]), static_cast<float>(end[1]), 0.08f),
                      data::mat4_rotation_z(side == 0 ? 0.0f : PI));
    const SceneModel& gate = s.gate_models[side];
    for (std::size_t i = 0; i < gate.size(); ++i) {
      const GpuPart& part = gate.parts[i];
      Mat4 pose = part.matrix;
      if (part.name.starts_with("flag")) pose = mat4_mul(pose, data::mat4_rotation_z(0.12f * std::sin(3 * s.clock)));
      slots.seen(part.ref(), gate.bounds[i], mat4_mul(g, pose));
    }
  }
  // 6. Toys; wheels roll with the distance travelled.
  for (const auto& toy : s.room_toys) {
    std::size_t model = toy_model_index(toy.kind);
    if (model >= s.toy_models.size()) base::fatal("игрушка вне списка моделей");
    Mat4 tm = toy_matrix(toy);
    const SceneModel& toy_model = s.toy_models[model];
    for (std::size_t i = 0; i < toy_model.size(); ++i) {
      const GpuPart& part = toy_model.parts[i];
      Mat4 pose = part.matrix;
      if (part.name.starts_with("wheel_")) pose = mat4_mul(pose, data::mat4_rotation_x(toy.travelled / 0.19f));
      slots.seen(part.ref(), toy_model.bounds[i], mat4_mul(tm, pose));
    }
  }
  return slots.used();
}

bool room_far_view(const Scene& s, const ViewVolume& camera, bool battle) { return !battle || far_view(s, camera); }

std::uint64_t compose_room(Scene& s, MeshSink& sink, bool with_room, RoomLayer layer) {
  std::uint64_t used = push_room_parts(s, true, sink, with_room, layer);
  if (s.unit_sets.empty() || s.unit_sets[0].size() < 6) base::fatal("нет моделей солдатиков комнаты");
  // The soldiers on the table move: they belong to the moving layer.
  Slots slots(sink, used, layer == RoomLayer::Still ? RoomLayer::Still : RoomLayer::All);
  const std::size_t places[3] = {1, 4, 5};  // Squad, Sniper, AntiAir of side 0
  for (int i = 0; i < 3; ++i) {
    const SceneModel& model = s.unit_sets[0][places[i]];
    Mat4 m = mat4_mul(mat4_mul(data::mat4_translation(static_cast<float>(i - 1) * 1.55f, -1.1f, 0.08f),
                               data::mat4_rotation_z(2.6f)),
                      data::mat4_scale(1.9f, 1.9f, 1.9f));
    for (std::size_t p = 0; p < model.size(); ++p) {
      Mat4 pose = model.tracks[p].track_matrix(0.3f * s.clock + 0.25f * static_cast<float>(i)).value_or(model.parts[p].matrix);
      slots.one(model.parts[p].ref(), mat4_mul(m, pose));
    }
  }
  return slots.used();
}

}  // namespace pel::scene
