/*
 * Converts between room metres and table units with a layout read once from an embedded JSON
 * document. Table units divide every axis by metres_per_unit, and z is also measured from the
 * table top rather than the floor. parse_layout reads the fields in a fixed order and turns any
 * JSON error into a fatal stop; room_layout caches the result.
 */
#include "data/room_layout.hpp"

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/json.hpp"
#include "base/once_cell.hpp"

namespace pel::data {
namespace json = base::json;

std::array<float, 3> Layout::room_to_table(std::array<float, 3> m) const {
  // The surface height is subtracted before dividing, so the table top lands at z = 0. With 0.5
  // metres per unit and the surface at 0.8, a room z of 1.0 becomes 0.4. table_to_room is the
  // exact inverse.
  return {m[0] / metres_per_unit, m[1] / metres_per_unit, (m[2] - surface_in_metres) / metres_per_unit};
}

std::array<float, 3> Layout::table_to_room(std::array<float, 3> u) const {
  return {u[0] * metres_per_unit, u[1] * metres_per_unit, u[2] * metres_per_unit + surface_in_metres};
}

std::array<float, 2> Layout::table_half_extents() const {
  // The table size is stored as full widths in metres, so it is halved and then converted.
  return {table_size_metres[0] / 2.0f / metres_per_unit, table_size_metres[1] / 2.0f / metres_per_unit};
}

float Layout::table_height_units() const { return surface_in_metres / metres_per_unit; }

std::array<float, 3> Layout::child_position(int side) const {
  float y = child_y_metres / metres_per_unit;
  // x is 0 and y is ±child_y; z is the floor, which lies −surface/metres_per_unit below the table
  // top.
  return {0.0f, side == 0 ? -y : y, -surface_in_metres / metres_per_unit};
}

float Layout::child_scale_units() const { return child_scale_metres / metres_per_unit; }

std::array<float, 3> Layout::cat_place() const { return room_to_table(cat_position_metres); }

float Layout::cat_scale_units() const { return cat_scale_metres / metres_per_unit; }

std::array<float, 2> Layout::rug_uv(float x, float y) const {
  // s and t run from 0 to 1 across the rug, with 0.5 at its centre.
  float s = x / rug_size_metres[0] + 0.5f;
  float t = (y - rug_center_y_metres) / rug_size_metres[1] + 0.5f;
  // rug_crop[0] and [1] offset and scale u, and [2] and [3] do the same for v, which is flipped.
  // With crop {0, 1, 0, 1}, the rug centre maps to (0.5, 0.5).
  return {s * rug_crop[1] + rug_crop[0], 1.0f - t * rug_crop[3] - rug_crop[2]};
}

Layout parse_layout(std::string_view text) {
  try {
    json::Value v = json::parse(text);
    // f[i] follows the order of this name list, so the list and the reads below must stay aligned.
    json::Fields f(v,
                   {"metres_per_unit", "surface_in_metres", "table_size_metres", "room_half_width",
                    "room_half_length", "wall_height", "child_scale_metres", "child_y_metres",
                    "cat_position_metres", "cat_scale_metres", "cat_yaw_degrees", "pitch_degrees",
                    "rug_size_metres", "rug_center_y_metres", "rug_crop"},
                   "struct Layout");
    Layout l;
    l.metres_per_unit = json::read_f32(f[0]);
    l.surface_in_metres = json::read_f32(f[1]);
    l.table_size_metres = json::read_fixed<float, 2>(f[2], json::read_f32);
    l.room_half_width = json::read_f32(f[3]);
    l.room_half_length = json::read_f32(f[4]);
    l.wall_height = json::read_f32(f[5]);
    l.child_scale_metres = json::read_f32(f[6]);
    l.child_y_metres = json::read_f32(f[7]);
    l.cat_position_metres = json::read_fixed<float, 3>(f[8], json::read_f32);
    l.cat_scale_metres = json::read_f32(f[9]);
    l.cat_yaw_degrees = json::read_f32(f[10]);
    l.pitch_degrees = json::read_f32(f[11]);
    l.rug_size_metres = json::read_fixed<float, 2>(f[12], json::read_f32);
    l.rug_center_y_metres = json::read_f32(f[13]);
    l.rug_crop = json::read_fixed<float, 4>(f[14], json::read_f32);
    return l;
  } catch (const json::Error& e) {
    // Any JSON error becomes a fatal stop, with the parser's message appended.
    base::fatal(std::string("Опоры комнаты Blender: ") + e.what());
  }
}

const Layout& room_layout() {
  static base::OnceCell<Layout> cell;
  // OnceCell parses on the first call; later calls return the same Layout.
  return cell.get([] { return parse_layout(base::asset_text("data/room_layout.json")); });
}

}  // namespace pel::data
