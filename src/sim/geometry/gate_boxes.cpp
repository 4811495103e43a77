// The gates' hit boxes, from the two gate models.
#include <optional>

#include "base/fatal.hpp"
#include "base/once_cell.hpp"
#include "data/models.hpp"
#include "sim/arena.hpp"
#include "sim/geometry/campaign_fields.hpp"

namespace pel::sim {

// Built on first call and cached. A missing model stops the program, and only gate 1's boxes are
// built with the second argument true.
const std::array<GateBoxes, 2>& gate_model_boxes() {
  static base::OnceCell<std::array<GateBoxes, 2>> cell;
  return cell.get([] {
    std::array<GateBoxes, 2> out;
    for (std::uint8_t gate = 0; gate < 2; ++gate) {
      std::optional<data::Model> model = data::model_blob(gate == 0 ? "gate_0" : "gate_1");
      if (!model) base::fatal("Модель деревянных ворот из Blender");
      out[gate] = gate_boxes_of(*model, gate == 1);
    }
    return out;
  });
}

Vec3 box_center(const Box& box) {
  // Boxes are [min x, min y, min z, max x, max y, max z], which is how hit_in reads them; the
  // centre is the midpoint of each pair.
  return {(box[0] + box[3]) / 2.0, (box[1] + box[4]) / 2.0, (box[2] + box[5]) / 2.0};
}

namespace {

GateBoxes gate_box_on(const std::vector<Vec2>& road, std::uint8_t gate) {
  if (road.empty()) base::fatal("ворота без дороги");
  if (gate > 1) base::fatal("номер ворот больше 1");
  // Gate 0 stands at the road's first point and gate 1 at its last.
  const Vec2& at = gate == 0 ? road.front() : road.back();
  // A copy of the cached model boxes, shifted onto the gate point in x and y, with both z bounds
  // raised by 0.08.
  GateBoxes boxes = gate_model_boxes()[gate];
  for (Box& box : boxes) {
    box[0] += at[0];
    box[1] += at[1];
    box[2] += 0.08;
    box[3] += at[0];
    box[4] += at[1];
    box[5] += 0.08;
  }
  return boxes;
}

std::optional<Vec3> hit_in(const GateBoxes& boxes, double x, double y) {
  for (const Box& box : boxes)
    if (x >= box[0] && x <= box[3] && y >= box[1] && y <= box[4]) return box_center(box);
  return std::nullopt;
}

}  // namespace

GateBoxes gate_box(const Path& road, std::uint8_t gate) { return gate_box_on(road.pts, gate); }

std::optional<Vec3> gate_hit(const Path& road, std::uint8_t gate, double x, double y) {
  return hit_in(gate_box(road, gate), x, y);
}

// The centre of the first box only.
Vec3 gate_center(const Path& road, std::uint8_t gate) { return box_center(gate_box(road, gate)[0]); }

// The road comes from field_of_level, so any level above 10 uses level 10's road.
GateBoxes gate_box(std::uint8_t level, std::uint8_t gate) { return gate_box_on(field_of_level(level).road, gate); }

std::optional<Vec3> gate_hit(std::uint8_t level, std::uint8_t gate, double x, double y) {
  return hit_in(gate_box(level, gate), x, y);
}

Vec3 gate_center(std::uint8_t level, std::uint8_t gate) { return box_center(gate_box(level, gate)[0]); }

}  // namespace pel::sim
