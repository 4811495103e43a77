#include "scene/cat_render.hpp"

#include <cmath>

#include "base/assets.hpp"
#include "data/room_layout.hpp"
#include "scene/view_volume.hpp"

namespace pel::scene {

CatRender load_cat() {
  CatRender c;
  c.model = render::load_skin_model(base::asset_bytes(render::CAT_SKIN_ASSET), "кота");
  const data::Layout& l = data::room_layout();
  std::array<float, 3> place = l.cat_place();
  c.pose.position = {place[0], place[1]};
  c.pose.angle = l.cat_yaw_degrees * 0.017453292f;
  c.base_height = place[2];
  c.model.sample("sleep", 0, c.current);
  c.from_pose = c.current;
  return c;
}

void update_cat(CatRender& cat, const sim::CatView* pose, float dt) {
  cat.clock += dt;
  if (pose) cat.pose = *pose;
  cat.time = cat.clock;
  cat.model.sample(cat.clip, cat.time, cat.current);
}

render::Mat4 cat_matrix(const CatRender& cat) {
  float k = data::room_layout().cat_scale_units();
  auto x = static_cast<float>(cat.pose.position[0]);
  auto y = static_cast<float>(cat.pose.position[1]);
  return data::mat4_mul(
      data::mat4_translation(x, y, cat.base_height + cat.pose.height),
      data::mat4_mul(data::mat4_rotation_z(static_cast<float>(cat.pose.angle)), data::mat4_scale(k, k, k)));
}

std::uint32_t prepare_cat(CatRender& cat, const ViewVolume& camera, const std::array<float, 16>& vp,
                          const std::array<float, 3>& eye_direction) {
  if (!cat.renderer) return 0;
  render::Mat4 m = cat_matrix(cat);
  float k = data::room_layout().cat_scale_units();
  if (!camera.sphere_visible(data::transform_point(m, {0, 0, 0.2f}), k)) return 0;
  cat.model.palette(cat.current, cat.globals, cat.palette);
  render::FigureLook look;
  look.ink = cat.pose.ink;
  return cat.renderer->prepare(0, vp, eye_direction, m, cat.palette, look) ? 1 : 0;
}

}  // namespace pel::scene
