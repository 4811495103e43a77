#pragma once
// The built-in model table: every rigid model by name, the lookups by game
// object (gate, unit, tower, far view) with their procedural fallbacks, the
// unit and tower model scales and the flying units' footprint radii.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "data/enum_table.hpp"
#include "data/kinds.hpp"
#include "data/mesh.hpp"

namespace pel::data {

// One name of the table and the embedded blob it reads (several names may
// share a blob).
struct ModelEntry {
  std::string_view name;
  std::string_view asset;  // path under assets/
};
std::span<const ModelEntry> model_table();

// The scene's meshes apart from the model table: "room", "room_lod",
// "campaign_room", "campaign_room_lod", "field_1".."field_10",
// "clock_hands", and the zoomed-out battle's "owner_flag_lod" and
// "projectile_pellet_lod" (the full ones are in the model table). Rooms and
// fields are in room metres (floor at z = 0).
std::span<const ModelEntry> scene_mesh_table();
// Reads one of them; an unknown name is an error like a broken blob.
PmshRead read_scene_mesh(std::string_view name);
// "field_<level>" for levels 1 to 10, else empty.
std::string_view field_mesh_name(std::uint8_t level);

// Exact, case-sensitive lookup, then read. Absent for an unknown name or a
// blob that does not read. Every call builds a fresh model.
std::optional<Model> model_blob(std::string_view name);
// The same model, read once and kept for the process; an unknown name stops
// the program.
const Model& model(std::string_view name);

Model gate_model(std::uint8_t side);
// The variant is the side, 0 or 1.
Model unit_model(UnitKind kind, std::uint8_t variant);
Model tower_model(TowerKind kind);
// The far view of a tower, with exactly its parts; the full model where
// there is none.
Model tower_lod_model(TowerKind kind);
// The far-view model; it has exactly the parts of the full model.
Model lod_model(UnitKind kind, std::uint8_t side);

// The name a unit kind's models carry: car, tank, soldier, plane, ...
std::string_view unit_model_name(UnitKind kind);

// The uniform scale at which a unit kind's model is placed in the world, by
// kind id; ids outside the table get 1.4.
constexpr auto UNIT_MODEL_SCALE = per_value<UnitKind>({2.0f, 2.2f, 1.4f, 2.2f, 1.4f, 1.4f, 1.0f, 1.26f});
constexpr float unit_model_scale(std::uint8_t kind_id) {
  return kind_id < UNIT_MODEL_SCALE.size() ? UNIT_MODEL_SCALE[kind_id] : 1.4f;
}
constexpr float unit_model_scale(UnitKind kind) { return unit_model_scale(static_cast<std::uint8_t>(kind)); }

// The scale of a tower kind's model, by kind id: the match's footprints,
// guard posts and the cat's clearance grow with it. Exact doubles; the
// places that work in single precision narrow them.
constexpr auto TOWER_MODEL_SCALE = per_value<TowerKind>({1.0, 1.0, 1.0, 1.0, 0.85, 0.95});
constexpr double tower_model_scale(TowerKind kind) { return TOWER_MODEL_SCALE[static_cast<std::size_t>(kind)]; }

// The radius that covers a kind's model seen from above, plus 0.08.
double model_footprint_radius(const Model& model, float scale);
std::pair<double, double> model_footprint_radii(UnitKind a, UnitKind b);
// (plane, helicopter), computed once.
const std::pair<double, double>& model_footprint();

// The small models built in code where a blob is missing.
Model procedural_gate();
Model procedural_vehicle(UnitKind kind, std::uint8_t variant);  // Car, Tank or Plane
Model procedural_soldier(std::uint8_t variant);
Model procedural_tower(TowerKind kind);  // not Barracks or Bank

}  // namespace pel::data
