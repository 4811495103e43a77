#include "scene/child_figures.hpp"

#include <cmath>
#include <numbers>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "data/child_poses.hpp"
#include "data/room_layout.hpp"
#include "scene/view_volume.hpp"
#include "sim/view.hpp"

namespace pel::scene {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

// The clip named `name`; the built-in model has every clip the rules name.
const render::SkinClip& clip_of(const render::SkinModel& model, std::string_view name) {
  const render::SkinClip* c = model.find_clip(name);
  if (!c) base::fatal("нет клипа фигуры " + std::string(name));
  return *c;
}

void change_clip(Character& c, std::string_view name) {
  c.from_pose = c.pose;
  c.chair_from = c.chair;
  c.clip = name;
  c.time = 0;
  c.blend = 0;
}

void update_one(const render::SkinModel& model, Character& c, float dt) {
  c.time += dt;
  c.idle_timer -= dt;
  c.blend = std::min(c.blend + 4 * dt, 1.0f);
  c.hold = std::max(c.hold - dt, 0.0f);

  // A clip that has ended gives way to idle.
  const render::SkinClip& playing = clip_of(model, c.clip);
  if (c.clip != "idle" && c.time >= playing.duration) change_clip(c, "idle");
  if (c.clip == "idle" && c.idle_timer <= 0) {
    c.seed = c.seed * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
    static constexpr const char* FIDGETS[] = {"scratch", "tap", "shift"};
    change_clip(c, FIDGETS[(c.seed >> 32) % 3]);
    c.idle_timer = 3.4f + 0.01f * static_cast<float>((c.seed >> 16) % 350);
  }

  model.sample(c.clip, c.time, c.pose);
  render::cross_fade(c.from_pose, c.pose, c.blend);
  c.chair = c.chair_from + (data::chair_track_value(c.clip, c.time) - c.chair_from) * c.blend;
}

}  // namespace

Character idle_actor(const render::SkinModel& model, int index) {
  Character c;
  c.time = 2.17f * static_cast<float>(index);
  model.sample("idle", c.time, c.pose);
  c.from_pose = c.pose;
  c.clip = "idle";
  c.blend = 1;
  c.idle_timer = 1.3f * static_cast<float>(index) + 2.6f;
  c.seed = 163 * static_cast<std::uint64_t>(index) + 17;
  c.lives_seen = {30, 30};
  c.facing = index == 0 ? PI : 0.0f;
  model.palette(c.pose, c.globals, c.palette);
  return c;
}

ChildFigures load_child_figures() {
  ChildFigures f;
  f.model = render::load_skin_model(base::asset_bytes(render::CHILD_SKIN_ASSET), "ребёнка");
  for (int i = 0; i < 2; ++i) f.figures[i] = idle_actor(f.model, i);
  f.showcase = idle_actor(f.model, 0);
  return f;
}

render::Mat4 figure_matrix(int index, float facing) {
  const data::Layout& l = data::room_layout();
  std::array<float, 3> p = l.child_position(index);
  float k = l.child_scale_units();
  return data::mat4_mul(data::mat4_translation(p[0], p[1], p[2]),
                        data::mat4_mul(data::mat4_rotation_z(facing), data::mat4_scale(k, k, k)));
}

void update_actor_poses(ChildFigures& figures, const sim::SimView* view, float dt) {
  (void)view;
  for (Character& c : figures.figures) update_one(figures.model, c, dt);
}

std::uint32_t prepare_skinned_actors(ChildFigures& figures, const ViewVolume& camera,
                                     const std::array<float, 16>& vp, const std::array<float, 3>& eye_direction) {
  if (!figures.renderer) return 0;
  const data::Layout& l = data::room_layout();
  const float radius = 0.85f * l.child_scale_units();
  std::uint32_t drawn = 0;
  for (std::uint32_t i = 0; i < 2; ++i) {
    Character& c = figures.figures[i];
    render::Mat4 m = figure_matrix(static_cast<int>(i), c.facing);
    if (!camera.sphere_visible(data::transform_point(m, {0, 0, 0.55f}), radius)) continue;
    figures.model.palette(c.pose, c.globals, c.palette);
    figures.model.twist_upper_body(c.globals, c.palette, c.torso_yaw);
    render::FigureLook look;
    look.shirt = i == 0 ? SHIRT_SIDE_0 : SHIRT_SIDE_1;
    look.layer2 = c.clip == "cry";
    look.layer3 = c.clip == "sling" && c.time >= 0.45f && c.time < 3.2f;
    if (figures.renderer->prepare(i, vp, eye_direction, m, c.palette, look)) ++drawn;
  }
  return drawn;
}

}  // namespace pel::scene
