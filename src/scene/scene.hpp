#pragma once
// The battlefield as drawn: the room and arena meshes, every prepared model,
// the room toys and the scene's own clocks. Built once at GPU start-up; the
// room meshes are swapped when the arena level changes. It only reads the
// match (views and events), never writes to it.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "data/mesh.hpp"
#include "scene/cat_render.hpp"
#include "scene/child_figures.hpp"
#include "scene/debris.hpp"
#include "scene/room_toys.hpp"
#include "scene/scene_effects.hpp"
#include "scene/thrown_pieces.hpp"
#include "scene/view_volume.hpp"
#include "scene/scene_model.hpp"
#include "scene/territory_render.hpp"
#include "sim/arena.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::scene {

// Unit models are kept in the kinds' list order (data::UNIT_LIST_ORDER);
// this gives a UnitKind id's place in that list.
std::size_t unit_list_position(std::uint8_t kind_id);

struct Scene {
  // Room and arena, replaced when the arena level changes.
  std::vector<GpuPart> room_parts;
  std::vector<PartTracks> room_tracks;  // parallel to room_parts
  std::vector<GpuPart> room_lod_parts;
  std::optional<SceneModel> level_field;
  GpuMesh slot_pads;
  sim::Path road;
  Territory territory;
  std::array<std::array<double, 2>, 2> road_ends{};  // where gate 0 and gate 1 stand
  std::array<float, 2> road_extent{};                // largest |x| and |y| of the road
  std::uint8_t level = 0;
  // Counts every swap of the room, field or pads: a picture of the still
  // room drawn before a swap is stale.
  std::uint64_t room_revision = 0;

  // Models, built once.
  SceneModel clock_hands;
  std::vector<std::vector<SceneModel>> unit_sets;      // [side][list place]
  std::vector<std::vector<SceneModel>> unit_lod_sets;  // the far-view twins
  std::vector<SceneModel> tower_models;                // by TowerKind id
  std::vector<SceneModel> tower_lod_models;            // the far-view twins
  std::vector<SceneModel> branch_models;               // catalog order, index id - 1
  std::vector<SceneModel> guard_models;                // barracks path - 1
  std::vector<SceneModel> guard_lod_models;
  SceneModel owner_flag;
  SceneModel owner_flag_lod;  // the far-view twin
  SceneModel pellet_lod;      // the far view of projectile 0, for pellets and ink drops
  std::vector<SceneModel> gate_models;  // by side
  std::vector<SceneModel> toy_models;   // ball, block, car
  std::vector<SceneModel> projectile_models;
  SceneModel child_table;

  // Dynamic state.
  std::vector<RoomToy> room_toys;
  std::vector<SceneEffect> effects;
  Debris debris;
  std::vector<ProjectileVisual> projectile_visuals;
  std::unordered_map<std::uint8_t, float> slot_timers;  // seconds since the slot's tower was built
  float clock = 0;
  std::array<float, 3> clock_angles{};  // hour, minute, second hand
  std::uint8_t quality = 3;
  // Below this zoom the battle draws the far views (far_view_zoom).
  float far_zoom = 2.1f;
  // The battle's inked and dissolving mesh variants have been drawn once
  // (compose_battle does it where nothing shows).
  bool battle_variants_warmed = false;
  // How far each child has pushed back its chair (the figure poses write
  // it); the room's chair_0 and chair_1 follow.
  std::array<float, 2> chair_offsets{};

  // The children at the table ends and the cat on its cushion: skinned
  // figures drawn through their own pipeline, after the meshes.
  ChildFigures children;
  CatRender cat;
  // What the figures added to the last frame's draws and triangles.
  std::uint64_t figure_draw_calls = 0;
  std::uint64_t figure_triangles = 0;
};

// Everything from the embedded meshes and models; a broken built-in model
// stops the program, except the skirmish room, which falls back to a room
// made in code.
// With FigureLoad::Later the children and the cat are left for
// attach_figures.
enum class FigureLoad : std::uint8_t { Now, Later };
Scene build_scene(MeshUploader& gpu, FigureLoad figures = FigureLoad::Now);

// Swaps in the room, field, pads, road and territory of an arena level
// (0 skirmish, 1..10 campaign). Nothing happens for the current level.
void load_room_meshes(Scene& scene, MeshUploader& gpu, std::uint8_t level);

// The build-slot pads of an arena as one mesh in world units.
data::Model slot_pad_model(std::uint8_t level);
GpuMesh build_arena_slots(MeshUploader& gpu, std::uint8_t level);

// The skirmish room from embedded bytes, or the room made in code (with a
// warning) when they do not read.
data::Model room_or_procedural(std::span<const std::uint8_t> bytes);
// One part "room", in room metres like the modelled rooms.
data::Model procedural_room();

// Hour, minute and second hand angles for a time of day in seconds.
std::array<float, 3> clock_angles_at(double seconds_of_day);

// Poses the children and the cat for this frame from the newest match view
// (null without a match) and moves the chairs with the children.
void update_figures(Scene& scene, const sim::SimView* view, float dt);

// Moves everything time-based on by dt seconds: the clock, ink drops, flag
// timers, toys, thrown pieces and effects, and trims the lists by quality.
void advance_scene(Scene& scene, float dt);

// Turns the view's new events into effects, thrown pieces, ink drops and
// flag timers.
void apply_sim_events(Scene& scene, const sim::SimView& view);

// The room splits in two layers: the still one (furniture without tracks,
// the field, the pads) changes only with the camera, the light and the arena,
// so a frame may draw it from a picture kept from an earlier one; the moving
// one (animated furniture, chairs, clock hands, gates, toys) is drawn anew.
enum class RoomLayer : std::uint8_t { All, Still, Moving };

// What the render profile leaves out.
struct RenderFlags {
  bool room = true;      // the room, field, clock, pads, gates and toys
  bool world_fx = true;  // the ink drops
  // Which of the room's layers this pass draws (Moving: the still layer is
  // already in the target).
  RoomLayer room_layer = RoomLayer::All;
};

// The battle's world pass: room, towers with their add-ons and flags, units,
// thrown pieces, projectiles and ink drops. Returns the slots used.
std::uint64_t compose_battle(Scene& scene, MeshSink& sink, const ViewVolume& camera, const sim::SimView& view,
                             RenderFlags flags = {});
// Whether the far-view models are drawn: at low quality or zoomed out
// below the scene's far_zoom.
bool far_view(const Scene& scene, const ViewVolume& camera);
// The zoom below which units stand on a 3D target `target_height` pixels
// high no taller than at zoom 2.1 on one of 960: the far views are made for
// that size, a taller target shows the full models sooner.
float far_view_zoom(std::uint32_t target_height);

// Pokes and picks on the scene's toys.
void nudge_room_toy(Scene& scene, std::uint8_t id, float x, float y);
std::optional<std::pair<std::uint8_t, std::array<float, 2>>> pick_room_toy(const Scene& scene,
                                                                           const data::Mat4& inverse_view_proj,
                                                                           float ndc_x, float ndc_y);

// The room frame: room metres to world units (table top at z = 0).
Mat4 room_matrix();

// Room composition: the furniture, field, clock, pads, gates and toys, one
// instance per draw from slot 0; returns the slots used. With `with_room`
// false (the render profile without the room) nothing is drawn. A layer
// other than All draws only its own parts; every part keeps its slot, so the
// two layers of one frame never share one. Given a `view`, the clock hands,
// gates and toys it cannot show are left out (their slots kept).
std::uint64_t push_room_parts(Scene& scene, bool far_view, MeshSink& sink, bool with_room = true,
                              RoomLayer layer = RoomLayer::All, const ViewVolume* view = nullptr);
// The whole world pass with no battle shown (the far-view room and three toy
// soldiers on the table); the children and the cat draw through their own
// pipelines. Returns the slots used.
std::uint64_t compose_room(Scene& scene, MeshSink& sink, bool with_room = true, RoomLayer layer = RoomLayer::All);
// Which room the world pass shows: the menus always the far view.
bool room_far_view(const Scene& scene, const ViewVolume& camera, bool battle);

// The most instances the frame will submit; without a view, the room screen.
std::uint64_t count_instances(const Scene& scene, const sim::SimView* view);

}  // namespace pel::scene
