#pragma once
// The room around the table: how table units map to room metres, where the
// children, the cat and the rug are. Table units have their origin at the
// centre of the table top; the room's origin is on the floor below it.
#include <array>
#include <string_view>

namespace pel::data {

struct Layout {
  float metres_per_unit = 0;
  float surface_in_metres = 0;
  std::array<float, 2> table_size_metres{};
  float room_half_width = 0;
  float room_half_length = 0;
  float wall_height = 0;
  float child_scale_metres = 0;
  float child_y_metres = 0;
  std::array<float, 3> cat_position_metres{};
  float cat_scale_metres = 0;
  float cat_yaw_degrees = 0;
  float pitch_degrees = 0;
  std::array<float, 2> rug_size_metres{};
  float rug_center_y_metres = 0;
  std::array<float, 4> rug_crop{};

  // A room point in metres as table units.
  std::array<float, 3> room_to_table(std::array<float, 3> metres) const;
  // A point in table units as room metres.
  std::array<float, 3> table_to_room(std::array<float, 3> units) const;
  // Half the table top's width (x) and length (y) in table units.
  std::array<float, 2> table_half_extents() const;
  // The table top's height above the floor in table units.
  float table_height_units() const;
  // Where a side's child stands, in table units (side 0 at negative y).
  std::array<float, 3> child_position(int side) const;
  // One child-figure unit in table units.
  float child_scale_units() const;
  // The cat's resting place in table units.
  std::array<float, 3> cat_place() const;
  // One cat-model unit in table units; scales the cat outline.
  float cat_scale_units() const;
  // Picture coordinates (u, v) of the rug at floor point (x, y) metres.
  std::array<float, 2> rug_uv(float x, float y) const;
};

// Reads a layout document; stops with "Опоры комнаты Blender: <error>".
Layout parse_layout(std::string_view text);

// The built-in room layout, read once on first use.
const Layout& room_layout();

}  // namespace pel::data
