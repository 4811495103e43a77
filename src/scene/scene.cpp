/*
 * Builds the Scene: meshes for the room, units, towers, gates, toys, branches, guards, flags and
 * projectiles are uploaded through MeshUploader, and the road data is recorded. build_scene
 * prepares level 0. load_room_meshes later replaces the parts that depend on the level and clears
 * the visual state kept for each level. Most required assets stop the program through base::fatal
 * when missing; only the skirmish room falls back to a room built in code. count_instances adds up
 * the instances to draw from the scene's models and, when a SimView is given, from its towers and
 * units. Toy picking and nudging on a Scene pass through to the span versions.
 */
#include "scene/scene.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/log.hpp"
#include "data/branch_catalog.hpp"
#include "data/maths.hpp"
#include "data/mesh_builder.hpp"
#include "data/models.hpp"
#include "data/room_layout.hpp"
#include "sim/geometry/campaign_fields.hpp"
#include "sim/view.hpp"

namespace pel::scene {

namespace {

using data::Model;

// A required built-in mesh of the scene; a read error stops with `message`.
Model scene_mesh_or_stop(std::string_view name, std::string_view message) {
  // The read result carries either a model or an error text, and the error is appended to
  // `message`.
  auto read = data::read_scene_mesh(name);
  if (!read) base::fatal(fmt::format("{}: {}", message, read.error));
  return std::move(*read.model);
}

// Unlike scene_mesh_or_stop, a failure here reports only `message`, with no detail.
Model model_or_stop(std::string_view name, std::string_view message) {
  auto m = data::model_blob(name);
  if (!m) base::fatal(std::string(message));
  return std::move(*m);
}

// Both this and tracks_of walk m.parts in order, so room_parts[i] and room_tracks[i] belong to the
// same part.
std::vector<GpuPart> upload_parts(MeshUploader& gpu, const Model& m) {
  std::vector<GpuPart> out;
  for (const auto& p : m.parts) out.push_back(upload_part(gpu, p));
  return out;
}

std::vector<PartTracks> tracks_of(const Model& m) {
  std::vector<PartTracks> out;
  for (const auto& p : m.parts) out.push_back({p.primary, p.secondary, p.alternate});
  return out;
}

// The road of an arena and what the scene keeps of it.
void set_road(Scene& s, const std::vector<sim::Vec2>& pts) {
  // Stops on empty input before front() and back() are used. road_extent is the largest absolute x
  // and y over all points. Example: points (-3,1) and (2,-4) give (3,4).
  if (pts.empty()) base::fatal("дорога арены пуста");
  s.road_ends = {pts.front(), pts.back()};
  float ex = 0, ey = 0;
  for (const auto& p : pts) {
    ex = std::max(ex, static_cast<float>(std::abs(p[0])));
    ey = std::max(ey, static_cast<float>(std::abs(p[1])));
  }
  s.road_extent = {ex, ey};
  s.road = sim::Path::create(pts);
  // territory_cells reads s.road, so it must come after the assignment above.
  s.territory = territory_cells(s.road);
}

// Index [side][i] follows UNIT_LIST_ORDER, which is the position unit_list_position returns for
// count_instances; `far` selects the LOD models.
std::vector<std::vector<SceneModel>> unit_models(MeshUploader& gpu, bool far) {
  std::vector<std::vector<SceneModel>> sets(2);
  for (std::uint8_t side = 0; side < 2; ++side)
    for (data::UnitKind k : data::UNIT_LIST_ORDER) {
      sets[side].push_back(prepare_mesh(far ? data::lod_model(k, side) : data::unit_model(k, side), gpu));
    }
  return sets;
}

// count_instances reads guard_models[path-1], so branch path 1 is sentinels, 2 rangers and 3
// medics.
std::vector<SceneModel> build_branch_models(MeshUploader& gpu, bool far) {
  std::vector<SceneModel> out;
  for (const char* key : {"sentinels", "rangers", "medics"})
    out.push_back(prepare_mesh(model_or_stop(fmt::format("guard_{}{}", key, far ? "_lod" : ""), "Защитник Blender"), gpu));
  return out;
}

// Room-set names by level: the skirmish room for 0, the campaign room else.
std::string_view room_name(std::uint8_t level) { return level == 0 ? "room" : "campaign_room"; }
std::string_view room_lod_name(std::uint8_t level) { return level == 0 ? "room_lod" : "campaign_room_lod"; }

}  // namespace

// Maps a unit kind id to its index in UNIT_LIST_ORDER, or stops the program if the id names no
// kind.
std::size_t unit_list_position(std::uint8_t kind_id) {
  if (auto kind = data::enum_from_id<data::UnitKind>(kind_id)) return data::unit_list_position(*kind);
  base::fatal(fmt::format("вид отряда {} вне списка моделей", kind_id));
}

// Builds the floor from 98 planks at a pitch of about 0.6186, each 0.6036 wide and centred from
// about -30.0, so together they span -30.3125 to 30.3125. The colour index (7i+3)%5 runs 3,0,2,4,1
// and so uses every colour once in each five planks.
Model procedural_room() {
  const auto& layout = data::room_layout();
  data::MeshBuilder m;
  const data::Vec3f wood[5] = {data::rgb(204, 156, 98), data::rgb(190, 142, 88), data::rgb(212, 166, 108),
                               data::rgb(184, 138, 84), data::rgb(198, 150, 96)};
  for (int i = 0; i < 98; ++i) {
    float x = -30.3125f + (static_cast<float>(i) + 0.5f) * 0.6186224f;
    data::Vec3f c = wood[(7 * i + 3) % 5];
    m.add_box({x, 0, -0.02f}, {0.6036f, 68.75f, 0.04f}, c);
    data::Vec3f grain{c[0] * 0.85f, c[1] * 0.85f, c[2] * 0.85f};
    for (float y = -33.6f; y < 34.0f; y += 2.1f)
      m.add_quad({x - 0.2f, y, 0.001f}, {x + 0.2f, y + 0.05f, 0.001f}, {x - 0.1f, y + 0.9f, 0.001f},
                 {x - 0.1f, y + 0.9f, 0.001f}, grain);
  }
  // Five rings of 40 segments each, 0.06 wide and centred on radius r.
  for (float r : {4.3f, 4.05f, 2.75f, 2.5f, 2.3f}) {
    for (int k = 0; k < 40; ++k) {
      float a0 = data::TAU * static_cast<float>(k) / 40, a1 = data::TAU * static_cast<float>(k + 1) / 40;
      auto p = [&](float rr, float a) { return data::Vec3f{rr * std::cos(a), rr * std::sin(a), 0.004f}; };
      m.add_quad(p(r - 0.03f, a0), p(r - 0.03f, a1), p(r + 0.03f, a1), p(r + 0.03f, a0), data::rgb(150, 106, 62));
    }
  }
  auto road = sim::builtin_road();
  // Two ribbons: the second has the smaller width argument and a higher z.
  m.add_ribbon(road, 1.26, 0.012f, data::rgb(120, 150, 186));
  m.add_ribbon(road, 1.12, 0.02f, data::rgb(150, 178, 210));
  // Puts arrows every 0.62 along the road, and the spacing carries over from one segment to the
  // next. `along` is the length before segment i and `next` is the arc length of the next arrow.
  // With segment lengths 1 and 1, arrows fall at t=0.62, then at 0.24 and 0.86 on the second
  // segment. `len > 0` avoids division by zero and an endless loop on repeated points.
  double along = 0, next = 0.62;
  for (std::size_t i = 0; i + 1 < road.size(); ++i) {
    double dx = road[i + 1][0] - road[i][0], dy = road[i + 1][1] - road[i][1];
    double len = std::sqrt(dx * dx + dy * dy);
    while (len > 0 && next <= along + len) {
      double t = (next - along) / len;
      float cx = static_cast<float>(road[i][0] + dx * t), cy = static_cast<float>(road[i][1] + dy * t);
      float ux = static_cast<float>(dx / len) * 0.16f, uy = static_cast<float>(dy / len) * 0.16f;
      // (nx, ny) is the unit normal to the road direction times 0.012, so each arrow runs 0.16
      // back from its centre to a base 0.024 wide and 0.16 forward to its tip.
      float nx = -uy / 0.16f * 0.012f, ny = ux / 0.16f * 0.012f;
      data::Vec3f tip{cx + ux, cy + uy, 0.032f};
      m.add_quad({cx - ux - nx, cy - uy - ny, 0.032f}, tip, {cx - ux + nx, cy - uy + ny, 0.032f}, {cx - ux + nx, cy - uy + ny, 0.032f},
                 data::rgb(250, 250, 240));
      next += 0.62;
    }
    along += len;
  }
  const auto& layout_slots = sim::tower_slot_layout();
  const data::Vec3f side_colour[2] = {data::rgb(66, 160, 240), data::rgb(242, 108, 78)};
  for (int side = 0; side < 2; ++side)
    for (const auto& s : layout_slots[static_cast<std::size_t>(side)]) {
      auto x = static_cast<float>(s[0]), y = static_cast<float>(s[1]);
      // For each side's tower slot, a white disc at z 0.02 sits on a side-coloured disc that is
      // 0.08 wider.
      m.add_disc({x, y}, 0.34f, 0.01f, 36, side_colour[side]);
      m.add_disc({x, y}, 0.26f, 0.02f, 30, data::rgb(250, 246, 236));
    }
  auto half = layout.table_half_extents();
  const data::Vec3f edge = data::rgb(150, 106, 62);
  // The long edge boards are 0.6 longer than the table so they cover the corners.
  m.add_box({0, half[1], -0.3f}, {2 * half[0] + 0.6f, 0.6f, 0.6f}, edge);
  m.add_box({0, -half[1], -0.3f}, {2 * half[0] + 0.6f, 0.6f, 0.6f}, edge);
  m.add_box({half[0], 0, -0.3f}, {0.6f, 2 * half[1], 0.6f}, edge);
  m.add_box({-half[0], 0, -0.3f}, {0.6f, 2 * half[1], 0.6f}, edge);
  // The floor lies one table height below the table surface, and the furniture sits relative to
  // it.
  float floor = -layout.table_height_units();
  m.add_box({-24, -4, floor + 4}, {8, 14, 8}, data::rgb(90, 130, 170));
  m.add_box({22, 26, floor + 15}, {10, 8, 30}, data::rgb(236, 226, 206));
  m.add_sphere({-18, -22, floor + 1.6f}, 1.6f, 8, 12, data::rgb(220, 56, 48));
  // Modelled in world units, stored in room metres like the modelled rooms,
  // so the one room matrix places both.
  float mpu = layout.metres_per_unit;
  // Scales by metres_per_unit and lifts by surface_in_metres.
  for (auto& v : m.vertices) v.pos = {v.pos[0] * mpu, v.pos[1] * mpu, v.pos[2] * mpu + layout.surface_in_metres};
  Model room;
  room.parts.push_back(data::ProceduralPart{"room", data::IDENTITY, std::move(m)}.into_part());
  return room;
}

Model room_or_procedural(std::span<const std::uint8_t> bytes) {
  auto read = data::read_pmsh(bytes);
  if (read) return std::move(*read.model);
  base::logger("pelmark::scene")->warn("room.pmsh не читается ({}) — процедурная комната", read.error);
  return procedural_room();
}

// The level is clamped to 10. Each slot gets a copy of every part of the slot model, placed at z
// 0.08. Normals are multiplied by the upper 3x3 of the column-major matrix and renormalised, which
// keeps them correct for rotation and uniform scale. Colours are tinted by (0.94, 0.83, 0.52).
// Each copy's indices are offset by the vertex count before it.
Model slot_pad_model(std::uint8_t level) {
  Model slot = model_or_stop("slot", "площадка из Blender");
  const auto& field = sim::field_of_level(std::min<std::uint8_t>(level, 10));
  data::MeshBuilder m;
  for (const auto& row : field.slots) {
    for (const auto& pos : row) {
      Mat4 at = data::mat4_translation(static_cast<float>(pos[0]), static_cast<float>(pos[1]), 0.08f);
      for (const auto& part : slot.parts) {
        Mat4 mm = data::mat4_mul(at, part.matrix);
        auto base = static_cast<std::uint32_t>(m.vertices.size());
        for (auto v : part.vertices) {
          v.pos = data::transform_point(mm, v.pos);
          Vec3f n{mm[0] * v.normal[0] + mm[4] * v.normal[1] + mm[8] * v.normal[2],
                  mm[1] * v.normal[0] + mm[5] * v.normal[1] + mm[9] * v.normal[2],
                  mm[2] * v.normal[0] + mm[6] * v.normal[1] + mm[10] * v.normal[2]};
          float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
          if (len > 0) n = {n[0] / len, n[1] / len, n[2] / len};
          v.normal = n;
          v.color = {v.color[0] * 0.94f, v.color[1] * 0.83f, v.color[2] * 0.52f};
          m.vertices.push_back(v);
        }
        for (auto i : part.indices) m.indices.push_back(base + i);
      }
    }
  }
  Model out;
  out.parts.push_back(data::ProceduralPart{"slot_pads", data::IDENTITY, std::move(m)}.into_part());
  return out;
}

// slot_pad_model always returns exactly one part, so parts[0] holds every pad.
GpuMesh build_arena_slots(MeshUploader& gpu, std::uint8_t level) {
  Model pads = slot_pad_model(level);
  const auto& p = pads.parts[0];
  GpuMesh mesh;
  mesh.buffers = gpu.upload(p.vertices, p.indices);
  mesh.index_count = static_cast<std::uint32_t>(p.indices.size());
  mesh.all_special = all_special(p.vertices);
  return mesh;
}

// Loads everything for level 0 and sets level to 0 last, so a later load_room_meshes(…, 0) returns
// at once. The children and the cat are loaded only with FigureLoad::Now.
Scene build_scene(MeshUploader& gpu, FigureLoad figures) {
  Scene s;
  // 1. The skirmish room; the only model with a fallback.
  auto room_bytes = base::find_asset("models/room.pmsh");
  Model room = room_or_procedural(std::span<const std::uint8_t>(room_bytes.data(), room_bytes.size()));
  s.room_parts = upload_parts(gpu, room);
  // 2-4.
  s.unit_sets = unit_models(gpu, false);
  // Towers are enumerated by kind index, which is the index count_instances uses through
  // static_cast<size_t>(t.kind).
  for (std::size_t k = 0; k < data::enum_count<data::TowerKind>(); ++k) {
    s.tower_models.push_back(prepare_mesh(data::tower_model(static_cast<data::TowerKind>(k)), gpu));
    s.tower_lod_models.push_back(prepare_mesh(data::tower_lod_model(static_cast<data::TowerKind>(k)), gpu));
  }
  for (std::uint8_t side = 0; side < 2; ++side) s.gate_models.push_back(prepare_mesh(data::gate_model(side), gpu));
  // 5-6, 8: pads, road, territory.
  s.slot_pads = build_arena_slots(gpu, 0);
  set_road(s, sim::builtin_road());
  // 7.
  s.clock_hands = prepare_mesh(scene_mesh_or_stop("clock_hands", "Стрелки часов Blender"), gpu);
  // 9-10.
  s.room_tracks = tracks_of(room);
  s.room_lod_parts = upload_parts(gpu, scene_mesh_or_stop("room_lod", "общий план комнаты"));
  // 13-19.
  s.child_table = prepare_mesh(model_or_stop("child_table", "торец стола и стул из Blender"), gpu);
  s.unit_lod_sets = unit_models(gpu, true);
  s.room_toys = load_room_toys();
  for (const char* name : {"play_ball", "play_block", "play_car"})
    s.toy_models.push_back(prepare_mesh(model_or_stop(name, "игрушка окружения из Blender"), gpu));
  // Models follow catalog order, and count_instances looks each one up by spec->id - 1 after
  // checking that the id lies in 1..size.
  for (const auto& b : data::specialization::branch_catalog().branches)
    s.branch_models.push_back(
        prepare_mesh(model_or_stop(fmt::format("branch_{}_{}", b.kind, b.key), "Проверенная ветка Blender"), gpu));
  s.guard_models = build_branch_models(gpu, false);
  s.guard_lod_models = build_branch_models(gpu, true);
  s.owner_flag = prepare_mesh(model_or_stop("owner_flag", "Флажок из Blender"), gpu);
  s.owner_flag_lod = prepare_mesh(scene_mesh_or_stop("owner_flag_lod", "общий план флажка"), gpu);
  s.pellet_lod = prepare_mesh(scene_mesh_or_stop("projectile_pellet_lod", "общий план снаряда"), gpu);
  // 21.
  for (const char* name : {"pellet", "pencil", "rocket", "brick", "ink"})
    s.projectile_models.push_back(
        prepare_mesh(model_or_stop(fmt::format("projectile_{}", name), "снаряд из Blender"), gpu));
  // 11, 12. The children and the cat.
  if (figures == FigureLoad::Now) {
    s.children = load_child_figures();
    s.cat = load_cat();
  }
  s.level = 0;
  return s;
}

// Resets this frame's figure counters before posing. A null view gives the cat a null state. Chair
// offsets are copied only after the children's poses are updated.
void update_figures(Scene& scene, const sim::SimView* view, float dt) {
  scene.figure_draw_calls = 0;
  scene.figure_triangles = 0;
  update_actor_poses(scene.children, view, dt);
  update_cat(scene.cat, view ? &view->cat : nullptr, dt);
  for (int i = 0; i < 2; ++i) scene.chair_offsets[i] = scene.children.figures[i].chair;
}

// Does nothing for the current level. The room and its LOD are read again only when moving between
// level 0 and any other level, because levels 1–10 share the campaign room. Both are read before
// the scene is touched.
void load_room_meshes(Scene& scene, MeshUploader& gpu, std::uint8_t level) {
  if (level == scene.level) return;
  // Checked before anything changes: there is no field beyond level 10.
  if (level > 10) base::fatal(fmt::format("Поле Blender: уровня {} нет", level));
  if ((level == 0) != (scene.level == 0)) {
    auto room = data::read_scene_mesh(room_name(level));
    if (!room) base::fatal(fmt::format("Общая комната Blender: {}", room.error));
    auto lod = data::read_scene_mesh(room_lod_name(level));
    if (!lod) base::fatal(fmt::format("Общий LOD комнаты: {}", lod.error));
    scene.room_tracks = tracks_of(*room.model);
    scene.room_parts = upload_parts(gpu, *room.model);
    scene.room_lod_parts = upload_parts(gpu, *lod.model);
  }
  scene.level = level;
  // room_revision rises on every real level change, whether or not the room meshes were replaced.
  ++scene.room_revision;
  scene.level_field.reset();
  // Only levels above 0 have a field mesh; the reset above drops the previous one.
  if (level != 0) scene.level_field = prepare_mesh(scene_mesh_or_stop(data::field_mesh_name(level), "Поле Blender"), gpu);
  scene.slot_pads = build_arena_slots(gpu, level);
  set_road(scene, sim::field_of_level(level).road);
  scene.effects.clear();
  scene.projectile_visuals.clear();
  scene.slot_timers.clear();
}

// Maps seconds to hand angles: the hour hand makes a full turn every 43200 s, the minute hand
// every 3600 s and the second hand every 60 s. Example: 5400 s gives TAU/8, a half turn and 0.
// fmod keeps the sign, so negative seconds give negative angles.
std::array<float, 3> clock_angles_at(double s) {
  constexpr double TAU = data::TAU_F64;
  return {static_cast<float>(TAU * std::fmod(s, 43200.0) / 43200.0), static_cast<float>(TAU * std::fmod(s, 3600.0) / 3600.0),
          static_cast<float>(TAU * std::fmod(s, 60.0) / 60.0)};
}


void nudge_room_toy(Scene& scene, std::uint8_t id, float x, float y) { nudge_room_toy(std::span<RoomToy>(scene.room_toys), id, x, y); }

std::optional<std::pair<std::uint8_t, std::array<float, 2>>> pick_room_toy(const Scene& scene, const data::Mat4& inv,
                                                                           float ndc_x, float ndc_y) {
  return pick_room_toy(std::span<const RoomToy>(scene.room_toys), inv, ndc_x, ndc_y);
}

// Without a view, it requires at least six side-0 unit models and counts the ones at positions 1,
// 4 and 5. With a view, it adds one per projectile and debris drop, the model, flag and any branch
// model for each tower, and either the guard branch model or the ordinary unit model for each
// unit.
std::uint64_t count_instances(const Scene& s, const sim::SimView* view) {
  std::uint64_t n = 1;  // the slot pads
  for (const auto& m : s.toy_models) n += m.size();
  for (const auto& m : s.gate_models) n += m.size();
  n += s.room_parts.size();
  if (s.level_field) n += s.level_field->size();
  n += s.clock_hands.size();
  for (const auto& piece : s.projectile_visuals) n += piece.parts.size();
  if (view == nullptr) {
    if (s.unit_sets.empty() || s.unit_sets[0].size() < 6) base::fatal("нет моделей солдатиков комнаты");
    for (std::size_t i : {1, 4, 5}) n += s.unit_sets[0][i].size();
    return n;
  }
  n += view->projectiles.size() + s.debris.drops.size();
  if (!s.battle_variants_warmed) n += 2;
  for (const auto& t : view->towers) {
    auto kind = static_cast<std::size_t>(t.kind);
    if (kind >= s.tower_models.size()) base::fatal("вид башни вне списка моделей");
    n += s.tower_models[kind].size() + s.owner_flag.size();
    if (t.branch.path > 3) base::fatal("путь ветки вне 1..3");
    // Path 0 means no branch model, and 1–3 map to catalog entries.
    if (t.branch.path >= 1) {
      const auto* spec = data::specialization::branch_by_kind_path(t.kind, t.branch.path);
      if (spec == nullptr || spec->id < 1 || spec->id > s.branch_models.size()) base::fatal("ветки нет в каталоге");
      n += s.branch_models[spec->id - 1].size();
    }
  }
  for (const auto& u : view->units) {
    auto kind = static_cast<std::uint8_t>(u.kind);
    std::uint8_t g = u.guard_branch.path;
    // A guard with path 0 falls through to the ordinary unit model; at() throws on a position
    // outside the set.
    if (u.kind == data::UnitKind::Guard && g >= 1) {
      if (g > s.guard_models.size()) base::fatal("модель защитника вне списка");
      n += s.guard_models[g - 1].size();
    } else {
      if (u.side >= s.unit_sets.size()) base::fatal("сторона отряда вне списка моделей");
      n += s.unit_sets[u.side].at(unit_list_position(kind)).size();
    }
  }
  return n;
}

}  // namespace pel::scene
