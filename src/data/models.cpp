/*
 * Resolves model names to embedded mesh blobs and, where a blob is missing, builds small models in
 * code from MeshBuilder primitives. Every blob lookup goes through model_blob, which scans
 * MODEL_TABLE for an exact name, fetches the asset bytes and decodes them with read_pmsh; model()
 * keeps those results under a mutex for the life of the process. The per-object lookups (gate,
 * unit, tower, far view) first build a name such as "tank_1" or "tower_glue_lod" and try the blob.
 * If that fails, they fall back to the procedural builders at the end of the file or stop the
 * program with base::fatal. Procedural models take their colours from a two-entry palette chosen
 * by side and are wrapped into named parts, whose matrices place pieces such as wheels, turrets
 * and propellers.
 */
#include "data/models.hpp"

#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>

#include <fmt/format.h>

#include "base/assets.hpp"
#include "base/fatal.hpp"
#include "base/once_cell.hpp"
#include "data/mesh_builder.hpp"

namespace pel::data {
namespace {

// Names on one line share one blob.
constexpr ModelEntry MODEL_TABLE[] = {
    {"slot", "models/slot.pmsh"},
    {"gate_0", "models/gate_0.pmsh"},
    {"gate_1", "models/gate_1.pmsh"},
    {"play_ball", "models/play_ball.pmsh"},
    {"play_block", "models/play_block.pmsh"},
    {"play_ribbon", "models/play_ribbon.pmsh"},
    {"child_chair", "models/child_chair.pmsh"},
    {"projectile_ink", "models/projectile_ink.pmsh"},
    {"projectile_brick", "models/projectile_brick.pmsh"},
    {"projectile_pellet", "models/projectile_pellet.pmsh"},
    {"projectile_pencil", "models/projectile_pencil.pmsh"},
    {"projectile_rocket", "models/projectile_rocket.pmsh"},
    {"car_0", "models/car_0.pmsh"},
    {"car_1", "models/car_1.pmsh"},
    {"car_0_lod", "models/car_0_lod.pmsh"},
    {"car_1_lod", "models/car_1_lod.pmsh"},
    {"tank_0", "models/tank_0.pmsh"},
    {"tank_1", "models/tank_1.pmsh"},
    {"tank_0_lod", "models/tank_0_lod.pmsh"},
    {"tank_1_lod", "models/tank_1_lod.pmsh"},
    {"plane_0", "models/plane_0.pmsh"},
    {"plane_1", "models/plane_1.pmsh"},
    {"plane_0_lod", "models/plane_0_lod.pmsh"},
    {"plane_1_lod", "models/plane_1_lod.pmsh"},
    {"helicopter_0", "models/helicopter_0.pmsh"},
    {"helicopter_1", "models/helicopter_1.pmsh"},
    {"helicopter_0_lod", "models/helicopter_0_lod.pmsh"},
    {"helicopter_1_lod", "models/helicopter_1_lod.pmsh"},
    {"soldier_0", "models/soldier.pmsh"}, {"soldier_1", "models/soldier.pmsh"},
    {"sniper_0", "models/sniper.pmsh"}, {"sniper_1", "models/sniper.pmsh"},
    {"assault_lod", "models/assault_lod.pmsh"},
    {"sniper_lod", "models/sniper_lod.pmsh"},
    {"antiair_0", "models/antiair.pmsh"}, {"antiair_1", "models/antiair.pmsh"},
    {"antiair_lod", "models/antiair_lod.pmsh"},
    {"guard", "models/guard.pmsh"}, {"guard_0", "models/guard.pmsh"}, {"guard_1", "models/guard.pmsh"},
    {"guard_lod", "models/guard_lod.pmsh"},
    {"guard_sentinels", "models/guard_sentinels.pmsh"},
    {"guard_sentinels_lod", "models/guard_sentinels_lod.pmsh"},
    {"guard_rangers", "models/guard_rangers.pmsh"},
    {"guard_rangers_lod", "models/guard_rangers_lod.pmsh"},
    {"guard_medics", "models/guard_medics.pmsh"},
    {"guard_medics_lod", "models/guard_medics_lod.pmsh"},
    {"tower_cannon", "models/tower_cannon.pmsh"},
    {"tower_splash", "models/tower_splash.pmsh"},
    {"tower_glue", "models/tower_glue.pmsh"},
    {"tower_beam", "models/tower_beam.pmsh"},
    {"tower_barracks", "models/tower_barracks.pmsh"},
    {"tower_bank", "models/tower_bank.pmsh"},
    {"tower_cannon_lod", "models/tower_cannon_lod.pmsh"},
    {"tower_splash_lod", "models/tower_splash_lod.pmsh"},
    {"tower_glue_lod", "models/tower_glue_lod.pmsh"},
    {"tower_beam_lod", "models/tower_beam_lod.pmsh"},
    {"tower_barracks_lod", "models/tower_barracks_lod.pmsh"},
    {"tower_bank_lod", "models/tower_bank_lod.pmsh"},
    {"owner_flag", "models/owner_flag.pmsh"},
    {"child_table", "models/child_table.pmsh"},
    {"play_car", "models/play_car.pmsh"},
    {"branch_cannon_ricochet", "models/branch_cannon_ricochet.pmsh"},
    {"branch_cannon_pencil", "models/branch_cannon_pencil.pmsh"},
    {"branch_cannon_drum", "models/branch_cannon_drum.pmsh"},
    {"branch_splash_confetti", "models/branch_splash_confetti.pmsh"},
    {"branch_splash_ink", "models/branch_splash_ink.pmsh"},
    {"branch_splash_paint", "models/branch_splash_paint.pmsh"},
    {"branch_glue_frost", "models/branch_glue_frost.pmsh"},
    {"branch_glue_web", "models/branch_glue_web.pmsh"},
    {"branch_glue_bubbles", "models/branch_glue_bubbles.pmsh"},
    {"branch_beam_prism", "models/branch_beam_prism.pmsh"},
    {"branch_beam_marker", "models/branch_beam_marker.pmsh"},
    {"branch_beam_pulse", "models/branch_beam_pulse.pmsh"},
    {"branch_barracks_sentinels", "models/branch_barracks_sentinels.pmsh"},
    {"branch_barracks_rangers", "models/branch_barracks_rangers.pmsh"},
    {"branch_barracks_medics", "models/branch_barracks_medics.pmsh"},
    {"branch_bank_interest", "models/branch_bank_interest.pmsh"},
    {"branch_bank_market", "models/branch_bank_market.pmsh"},
    {"branch_bank_salvage", "models/branch_bank_salvage.pmsh"},
};

// The scene's own meshes: the rooms with their far views, the campaign fields
// and the clock hands. Read by name only by the scene, never by the match.
constexpr ModelEntry SCENE_MESH_TABLE[] = {
    {"room", "models/room.pmsh"},
    {"room_lod", "models/room_lod.pmsh"},
    {"campaign_room", "models/campaign_room.pmsh"},
    {"campaign_room_lod", "models/campaign_room_lod.pmsh"},
    {"field_1", "models/field_1.pmsh"},
    {"field_2", "models/field_2.pmsh"},
    {"field_3", "models/field_3.pmsh"},
    {"field_4", "models/field_4.pmsh"},
    {"field_5", "models/field_5.pmsh"},
    {"field_6", "models/field_6.pmsh"},
    {"field_7", "models/field_7.pmsh"},
    {"field_8", "models/field_8.pmsh"},
    {"field_9", "models/field_9.pmsh"},
    {"field_10", "models/field_10.pmsh"},
    {"clock_hands", "models/clock_hands.pmsh"},
    {"owner_flag_lod", "models/owner_flag_lod.pmsh"},
    {"projectile_pellet_lod", "models/projectile_pellet_lod.pmsh"},
};

// Indexed by UnitKind value. unit_model and lod_model append "_<variant>" or "_<side>_lod" to
// these names, so "tank" with side 1 looks up "tank_1" and "tank_1_lod"; renaming one here means
// renaming its table entries too.
constexpr auto UNIT_MODEL_NAMES = per_value<UnitKind, std::string_view>(
    {"car", "tank", "soldier", "plane", "sniper", "antiair", "guard", "helicopter"});

// One side's colours for the procedural models: the main body, the light accents, the tank hull
// and the infantry uniform.
struct Palette {
  Vec3f main, light, tank_hull, uniform;
};

// Variant 0 gets the first set; every other value, not only 1, gets the second set.
Palette palette(std::uint8_t variant) {
  if (variant == 0) return {rgb(66, 160, 240), rgb(168, 224, 252), rgb(96, 140, 150), rgb(96, 168, 108)};
  return {rgb(242, 108, 78), rgb(255, 196, 120), rgb(190, 120, 80), rgb(202, 116, 84)};
}

// Colours shared by several builders whatever the side.
const Vec3f DARK = rgb(40, 42, 50);
const Vec3f WOOD = rgb(196, 148, 92);
const Vec3f DARKER_WOOD = rgb(150, 106, 62);

// Applies `f` to the position and normal of every vertex from `first` on.
void reshape(MeshBuilder& m, std::size_t first, const std::function<Vec3f(Vec3f)>& f) {
  // Starting at `first` limits the change to primitives appended after that point. Normals go
  // through the same function, so `f` must be linear with no translation (an axis swap or
  // rotation), or the normals would be shifted as well.
  for (std::size_t i = first; i < m.vertices.size(); ++i) {
    m.vertices[i].pos = f(m.vertices[i].pos);
    m.vertices[i].normal = f(m.vertices[i].normal);
  }
}

// barrel_mesh numbers its indices from 0, so each index is rebased by the vertex count before
// appending; with 24 vertices already present, barrel index 0 becomes 24. Only positions get the
// offset, because normals are directions.
void add_barrel(MeshBuilder& m, float radius, float length, std::uint32_t n, Vec3f colour, Vec3f offset) {
  MeshBuilder b = barrel_mesh(radius, length, n, colour);
  auto base = static_cast<std::uint32_t>(m.vertices.size());
  for (auto v : b.vertices) {
    v.pos = {v.pos[0] + offset[0], v.pos[1] + offset[1], v.pos[2] + offset[2]};
    m.vertices.push_back(v);
  }
  for (auto i : b.indices) m.indices.push_back(base + i);
}

// Wraps a builder into a named MeshPart through ProceduralPart::into_part; `matrix` places the
// part inside the model.
MeshPart part(std::string name, MeshBuilder mesh, Mat4 matrix = IDENTITY) {
  return ProceduralPart{std::move(name), matrix, std::move(mesh)}.into_part();
}

// The car's frame has y forward (the two headlight boxes sit at y = 0.25) and z up from the ground
// at z = 0.
Model procedural_car(const Palette& p) {
  MeshBuilder body;
  body.add_box({0, 0, 0.1f}, {0.26f, 0.48f, 0.12f}, p.main);
  body.add_box({0, 0.02f, 0.2f}, {0.22f, 0.24f, 0.1f}, p.light);
  body.add_box({0, -0.06f, 0.21f}, {0.18f, 0.06f, 0.07f}, DARK);
  body.add_box({0.07f, 0.25f, 0.12f}, {0.05f, 0.03f, 0.04f}, rgb(255, 236, 150));
  body.add_box({-0.07f, 0.25f, 0.12f}, {0.05f, 0.03f, 0.04f}, rgb(255, 236, 150));
  Model m;
  m.parts.push_back(part("body", std::move(body)));
  MeshBuilder wheel;
  // The cylinder is built along +z; mapping (x, y, z) to (z, y, -x) sends its axis (0, 0, 1) to
  // (1, 0, 0), so the wheel turns about the car's sideways x axis.
  wheel.add_cylinder({0, 0, 0}, 0.062f, 0.05f, 10, DARK);
  reshape(wheel, 0, [](Vec3f v) { return Vec3f{v[2], v[1], -v[0]}; });
  const std::pair<const char*, Vec3f> wheels[] = {{"wheel_fl", {0.15f, 0.16f, 0.062f}},
                                                 {"wheel_fr", {-0.15f, 0.16f, 0.062f}},
                                                 {"wheel_rl", {0.15f, -0.16f, 0.062f}},
                                                 {"wheel_rr", {-0.15f, -0.16f, 0.062f}}};
  // part takes its builder by value, so the named `wheel` is copied into all four parts. Each
  // translation lifts the wheel centre to z = 0.062, its radius, so the wheel rests on the ground.
  for (const auto& [name, at] : wheels) m.parts.push_back(part(name, wheel, mat4_translation(at[0], at[1], at[2])));
  return m;
}

Model procedural_tank(const Palette& p) {
  MeshBuilder body;
  body.add_box({0, 0, 0.13f}, {0.3f, 0.56f, 0.14f}, p.tank_hull);
  // Two dark track boxes at x = ±0.19, each topped by five cross bars at z = 0.165, which gives
  // ten bar boxes.
  body.add_box({0.19f, 0, 0.09f}, {0.1f, 0.66f, 0.12f}, DARK);
  body.add_box({-0.19f, 0, 0.09f}, {0.1f, 0.66f, 0.12f}, DARK);
  for (float x : {0.19f, -0.19f})
    for (float y : {-0.24f, -0.12f, 0.0f, 0.12f, 0.24f}) body.add_box({x, y, 0.165f}, {0.115f, 0.03f, 0.03f}, rgb(70, 72, 80));
  MeshBuilder turret;
  // The turret is its own part so it can turn apart from the hull: a cylinder from z = 0.2 up to
  // 0.32, capped by a sphere centred at 0.32.
  turret.add_cylinder({0, 0, 0.2f}, 0.13f, 0.12f, 12, p.main);
  turret.add_sphere({0, 0, 0.32f}, 0.05f, 8, 10, p.light);
  // The offset moves the barrel's starting end to y = 0.22.
  add_barrel(turret, 0.035f, 0.36f, 10, DARK, {0, 0.22f, 0});
  Model m;
  m.parts.push_back(part("body", std::move(body)));
  m.parts.push_back(part("turret", std::move(turret)));
  return m;
}

Model procedural_plane(const Palette& p) {
  MeshBuilder body;
  // The fuselage is a barrel whose start is shifted to y = 0.02, with a sphere at y = 0.26 as the
  // nose.
  add_barrel(body, 0.055f, 0.44f, 12, p.main, {0, 0.02f, 0});
  body.add_sphere({0, 0.26f, 0}, 0.05f, 8, 10, rgb(255, 214, 90));
  body.add_box({0, -0.02f, 0}, {0.62f, 0.11f, 0.02f}, p.light);
  body.add_box({0, -0.2f, 0.02f}, {0.22f, 0.08f, 0.02f}, p.light);
  body.add_box({0, -0.2f, 0.06f}, {0.02f, 0.08f, 0.08f}, p.main);
  body.add_sphere({0, 0.06f, 0.03f}, 0.045f, 8, 10, rgb(150, 220, 255));
  MeshBuilder prop;
  prop.add_box({0, 0, 0}, {0.2f, 0.02f, 0.03f}, DARK);
  prop.add_box({0, 0, 0}, {0.03f, 0.02f, 0.2f}, DARK);
  Model m;
  m.parts.push_back(part("body", std::move(body)));
  // The propeller is a separate part 0.31 ahead on y so it can spin; its two thin boxes cross in
  // the x–z plane.
  m.parts.push_back(part("prop", std::move(prop), mat4_translation(0, 0.31f, 0)));
  return m;
}

// A leg of the beam tower: leans out by 0.35 rad toward angle a.
void add_beam_leg(MeshBuilder& m, float a) {
  // Records where this leg's vertices begin, so the loop below rotates only them.
  std::size_t first = m.vertices.size();
  m.add_box({0, 0, 0.12f}, {0.035f, 0.035f, 0.28f}, rgb(90, 96, 110));
  // k is the horizontal unit axis perpendicular to the direction (cos a, sin a).
  Vec3f k{-std::sin(a), std::cos(a), 0.0f};
  float c = std::cos(0.35f), s = std::sin(0.35f);
  // Rodrigues' rotation by 0.35 rad about k: v·c + (k×v)·s + k(k·v)(1−c). For v = +z this gives
  // (s·cos a, s·sin a, c), so the top of the leg leans outward toward angle a.
  auto rotate = [&](Vec3f v) {
    float kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    Vec3f kxv{k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
    Vec3f r;
    for (int i = 0; i < 3; ++i) r[i] = v[i] * c + kxv[i] * s + k[i] * kv * (1.0f - c);
    return r;
  };
  for (std::size_t i = first; i < m.vertices.size(); ++i) {
    Vec3f p = rotate(m.vertices[i].pos);
    // After rotating about the origin, the leg is pushed 0.1 outward along angle a; normals are
    // only rotated.
    m.vertices[i].pos = {p[0] + 0.1f * std::cos(a), p[1] + 0.1f * std::sin(a), p[2]};
    m.vertices[i].normal = rotate(m.vertices[i].normal);
  }
}

// The named blob when it reads, otherwise whatever `otherwise` builds.
Model load_or(std::string_view name, const std::function<Model()>& otherwise) {
  if (auto m = model_blob(name)) return std::move(*m);
  return otherwise();
}

}  // namespace

// Spans over the constexpr arrays, valid for the whole process.
std::span<const ModelEntry> model_table() { return MODEL_TABLE; }

std::span<const ModelEntry> scene_mesh_table() { return SCENE_MESH_TABLE; }

// Linear search, so the first entry with the exact name wins. Unlike model_blob, a decode failure
// is passed back inside the PmshRead as it is, and an unknown name gives an empty model with a
// message that names it.
PmshRead read_scene_mesh(std::string_view name) {
  for (const auto& e : SCENE_MESH_TABLE) {
    if (e.name != name) continue;
    auto bytes = base::find_asset(e.asset);
    return read_pmsh(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  }
  return {std::nullopt, fmt::format("нет встроенного меша «{}»", name)};
}

std::string_view field_mesh_name(std::uint8_t level) {
  constexpr std::string_view NAMES[] = {"field_1", "field_2", "field_3", "field_4", "field_5",
                                        "field_6", "field_7", "field_8", "field_9", "field_10"};
  // Level n maps to index n − 1, so level 3 gives "field_3"; level 0 or anything above 10 gives an
  // empty view.
  return level >= 1 && level <= 10 ? NAMES[level - 1] : std::string_view{};
}

// Names that share a blob, such as soldier_0 and soldier_1, decode the same bytes into separate
// Model objects on every call.
std::optional<Model> model_blob(std::string_view name) {
  for (const auto& e : MODEL_TABLE) {
    if (e.name != name) continue;
    auto bytes = base::find_asset(e.asset);
    auto read = read_pmsh(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
    if (!read) return std::nullopt;
    return std::move(read.model);
  }
  return std::nullopt;
}

// The lock covers the lookup and the decode, so concurrent first calls for different names run one
// after another. unique_ptr keeps each Model at a fixed address, so returned references stay valid
// as the map grows. std::less<> lets find take the string_view without building a std::string.
// Only successful reads are stored; a failure goes to base::fatal.
const Model& model(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, std::unique_ptr<Model>, std::less<>> cache;
  std::lock_guard lock(mutex);
  auto it = cache.find(name);
  if (it != cache.end()) return *it->second;
  auto m = model_blob(name);
  if (!m) base::fatal(fmt::format("нет встроенной модели «{}»", name));
  return *cache.emplace(std::string(name), std::make_unique<Model>(std::move(*m))).first->second;
}

// `kind` must be one of the eight kinds listed in UNIT_MODEL_NAMES.
std::string_view unit_model_name(UnitKind kind) { return UNIT_MODEL_NAMES[static_cast<std::size_t>(kind)]; }

// The side is formatted as a number, so only sides 0 and 1 have table entries; any other side, or
// a blob that fails to read, gets procedural_gate.
Model gate_model(std::uint8_t side) { return load_or(fmt::format("gate_{}", side), procedural_gate); }

// Tries "<name>_<variant>" first, for example "plane_1". Vehicles are then rebuilt in code with
// the variant's palette, and all three infantry kinds share the procedural soldier. The guard
// tries the shared "guard" blob and the helicopter tries "helicopter_0"; if those fail, the
// program stops.
Model unit_model(UnitKind kind, std::uint8_t variant) {
  if (auto m = model_blob(fmt::format("{}_{}", unit_model_name(kind), variant))) return std::move(*m);
  switch (kind) {
    case UnitKind::Car:
    case UnitKind::Tank:
    case UnitKind::Plane:
      return procedural_vehicle(kind, variant);
    case UnitKind::Squad:
    case UnitKind::Sniper:
    case UnitKind::AntiAir:
      return procedural_soldier(variant);
    case UnitKind::Guard:
      if (auto m = model_blob("guard")) return std::move(*m);
      base::fatal("Экспорт защитника из Blender");
    case UnitKind::Helicopter:
      if (auto m = model_blob("helicopter_0")) return std::move(*m);
      base::fatal("Экспорт вертолёта из Blender");
  }
  base::fatal("неизвестный вид отряда");
}

Model tower_model(TowerKind kind) {
  // The name is "tower_<lower>", with the lowercase kind taken from TOWER_KIND_LOWER.
  auto lower = TOWER_KIND_LOWER[static_cast<std::size_t>(kind)];
  if (auto m = model_blob(fmt::format("tower_{}", lower))) return std::move(*m);
  // Barracks and Bank have no procedural form, so for them a missing blob stops the program; the
  // other kinds fall back to procedural_tower.
  if (kind == TowerKind::Barracks || kind == TowerKind::Bank) base::fatal("Модель нового здания обязательно вшита");
  return procedural_tower(kind);
}

Model tower_lod_model(TowerKind kind) {
  auto lower = TOWER_KIND_LOWER[static_cast<std::size_t>(kind)];
  // With no far view, this falls back to tower_model and so returns the full model.
  if (auto m = model_blob(fmt::format("tower_{}_lod", lower))) return std::move(*m);
  return tower_model(kind);
}

Model lod_model(UnitKind kind, std::uint8_t side) {
  std::string name;
  // The infantry kinds and the guard use one far-view model for both sides, and `side` is ignored
  // for them. The vehicles and the helicopter have one per side, for example Tank with side 0
  // gives "tank_0_lod". There is no procedural fallback.
  switch (kind) {
    case UnitKind::Squad: name = "assault_lod"; break;
    case UnitKind::Sniper: name = "sniper_lod"; break;
    case UnitKind::AntiAir: name = "antiair_lod"; break;
    case UnitKind::Guard: name = "guard_lod"; break;
    case UnitKind::Car:
    case UnitKind::Tank:
    case UnitKind::Plane:
    case UnitKind::Helicopter: name = fmt::format("{}_{}_lod", unit_model_name(kind), side); break;
  }
  if (auto m = model_blob(name)) return std::move(*m);
  base::fatal("модель общего плана из Blender");
}

// Takes the largest distance from the z axis over every vertex, after applying its part's matrix,
// times `scale`, plus a margin of 0.08. A vertex at (0.3, 0.4) with scale 2 gives 0.5 × 2 = 1.0,
// so the result is 1.08; a model with no vertices gives 0.08.
double model_footprint_radius(const Model& model, float scale) {
  float widest = 0.0f;
  for (const auto& p : model.parts) {
    for (const auto& v : p.vertices) {
      Vec3f w = transform_point(p.matrix, v.pos);
      // fmax skips a NaN length.
      widest = std::fmax(widest, std::sqrt(w[0] * w[0] + w[1] * w[1]) * scale);
    }
  }
  return 0.08 + static_cast<double>(widest);
}

// Both radii come from variant 0 at the kind's world scale, and each call builds the two models
// afresh.
std::pair<double, double> model_footprint_radii(UnitKind a, UnitKind b) {
  return {model_footprint_radius(unit_model(a, 0), unit_model_scale(a)),
          model_footprint_radius(unit_model(b, 0), unit_model_scale(b))};
}

const std::pair<double, double>& model_footprint() {
  static base::OnceCell<std::pair<double, double>> cell;
  // OnceCell runs the computation on the first call and returns the same pair afterwards, with the
  // plane first and the helicopter second.
  return cell.get([] { return model_footprint_radii(UnitKind::Plane, UnitKind::Helicopter); });
}

Model procedural_gate() {
  MeshBuilder m;
  // Two posts at x = ±0.98, each made of three stacked cubes of size 0.476 whose centres are 0.49
  // apart on z.
  for (float x : {-0.98f, 0.98f})
    for (float z : {0.266f, 0.756f, 1.246f}) m.add_box({x, 0, z}, {0.476f, 0.476f, 0.476f}, WOOD);
  Model model;
  model.parts.push_back(part("body", std::move(m)));
  return model;
}

Model procedural_vehicle(UnitKind kind, std::uint8_t variant) {
  Palette p = palette(variant);
  // Every kind is listed so the switch covers the whole enum. The non-vehicle kinds break out and
  // reach the car below.
  switch (kind) {
    case UnitKind::Tank: return procedural_tank(p);
    case UnitKind::Plane: return procedural_plane(p);
    case UnitKind::Car: return procedural_car(p);
    case UnitKind::Squad:
    case UnitKind::Sniper:
    case UnitKind::AntiAir:
    case UnitKind::Guard:
    case UnitKind::Helicopter: break;
  }
  // Only the car, the tank and the plane are built from boxes.
  return procedural_car(p);
}

// One "body" part: a torso box, a head sphere, a cylinder on the head, a thin dark box and a light
// band, with the torso and cylinder in the variant's uniform colour.
Model procedural_soldier(std::uint8_t variant) {
  Palette p = palette(variant);
  MeshBuilder m;
  m.add_box({0, 0, 0.045f}, {0.055f, 0.04f, 0.09f}, p.uniform);
  m.add_sphere({0, 0, 0.115f}, 0.042f, 8, 10, rgb(255, 219, 186));
  m.add_cylinder({0, 0, 0.135f}, 0.045f, 0.03f, 10, p.uniform);
  m.add_box({0.03f, 0.03f, 0.095f}, {0.015f, 0.12f, 0.015f}, DARK);
  m.add_box({0, 0, 0.09f}, {0.07f, 0.03f, 0.045f}, p.light);
  Model model;
  model.parts.push_back(part("body", std::move(m)));
  return model;
}

// Two parts: "base", which holds the stand, and "barrel", whose barrel_at lifts it so the barrel
// turns about its own origin at that height.
Model procedural_tower(TowerKind kind) {
  MeshBuilder stand;
  stand.add_cylinder({0, 0, 0}, 0.26f, 0.06f, 16, WOOD);
  stand.add_cylinder({0, 0, 0.06f}, 0.22f, 0.02f, 16, DARKER_WOOD);
  MeshBuilder barrel;
  Mat4 barrel_at = IDENTITY;
  switch (kind) {
    case TowerKind::Cannon:
      stand.add_box({0, 0, 0.14f}, {0.18f, 0.22f, 0.12f}, rgb(98, 108, 124));
      stand.add_cylinder({0, 0, 0.22f}, 0.09f, 0.06f, 10, rgb(70, 78, 92));
      barrel_at = mat4_translation(0, 0, 0.25f);
      add_barrel(barrel, 0.05f, 0.4f, 12, rgb(58, 64, 76), {0, 0.2f, 0});
      break;
    case TowerKind::Splash:
      stand.add_box({0, 0, 0.16f}, {0.16f, 0.3f, 0.14f}, rgb(64, 190, 178));
      stand.add_box({0, -0.02f, 0.3f}, {0.1f, 0.1f, 0.1f}, rgb(52, 160, 150));
      stand.add_sphere({0, 0.06f, 0.36f}, 0.09f, 10, 12, rgb(120, 210, 255));
      stand.add_box({0, -0.12f, 0.08f}, {0.06f, 0.1f, 0.12f}, rgb(52, 160, 150));
      barrel_at = mat4_translation(0, 0, 0.22f);
      add_barrel(barrel, 0.035f, 0.18f, 10, rgb(240, 246, 250), {0, 0.22f, 0});
      break;
    case TowerKind::Glue:
      stand.add_box({0, 0, 0.15f}, {0.14f, 0.28f, 0.13f}, rgb(250, 190, 48));
      stand.add_cylinder({0.055f, -0.06f, 0.34f}, 0.035f, 0.1f, 8, rgb(240, 240, 244));
      stand.add_box({0, -0.13f, 0.1f}, {0.05f, 0.09f, 0.14f}, rgb(230, 160, 30));
      barrel_at = mat4_translation(0, 0, 0.16f);
      barrel.add_cylinder({0, 0.14f, 0}, 0.045f, 0.14f, 10, rgb(240, 246, 250));
      barrel.add_sphere({0, 0.24f, 0}, 0.035f, 8, 10, rgb(160, 255, 140));
      break;
    case TowerKind::Beam:
      for (int i = 0; i < 3; ++i)
        add_beam_leg(stand, 2.0f * PI * static_cast<float>(i) / 3.0f + 0.5f);
      // Beam leaves barrel_at at identity, so these pieces are placed at their absolute heights
      // inside the barrel part.
      barrel.add_cylinder({0, 0, 0.3f}, 0.1f, 0.14f, 12, rgb(120, 128, 142));
      barrel.add_disc({0, 0}, 0.09f, 0.375f, 12, rgb(255, 80, 80));
      barrel.add_cylinder({0, 0, 0.24f}, 0.04f, 0.07f, 8, rgb(90, 96, 110));
      break;
    case TowerKind::Barracks:
    case TowerKind::Bank:
      base::fatal("Модель нового здания обязательно вшита");
  }
  Model m;
  m.parts.push_back(part("base", std::move(stand)));
  m.parts.push_back(part("barrel", std::move(barrel), barrel_at));
  return m;
}

}  // namespace pel::data
