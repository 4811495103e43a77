// The battle's world pass: the room, then every tower, add-on, flag, unit,
// thrown piece, projectile and ink drop of the view as mesh instances.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "data/maths.hpp"
#include "data/models.hpp"
#include "scene/part_rules.hpp"
#include "scene/scene.hpp"
#include "sim/view.hpp"

namespace pel::scene {
namespace {

using data::mat4_mul;
using V3 = std::array<float, 3>;
using C4 = std::array<float, 4>;

using data::PI;
constexpr C4 WHITE{1, 1, 1, 1};
constexpr C4 UNPOWERED{0.45f, 0.48f, 0.52f, 1};

// Hands meshes to the sink under a running draw number that starts where the room parts ended.
// Each instance takes one number, so used() is the start plus every instance drawn: from 40, a
// list of 3 and then one() leave 44.
class Drawer {
 public:
  Drawer(MeshSink& sink, std::uint64_t start) : sink_(sink), next_(start) {}
  // A single instance wrapped in a one-element span; the ink defaults to all zero.
  void one(const MeshRef& mesh, const Mat4& m, C4 tint = WHITE, C4 ink = {}) {
    MeshInstance i = make_instance(m, tint, ink);
    sink_.draw_mesh(mesh, std::span<const MeshInstance>(&i, 1), next_);
    ++next_;
  }
  // An empty list makes no sink call and takes no number.
  void list(const MeshRef& mesh, std::span<const MeshInstance> instances) {
    if (instances.empty()) return;
    sink_.draw_mesh(mesh, instances, next_);
    next_ += instances.size();
  }
  // Part i's mesh is drawn with the instances gathered for it in instances[i]; parts that gathered
  // none are skipped by list().
  void model_lists(const SceneModel& m) {
    for (std::size_t i = 0; i < m.size(); ++i) list(m.parts[i].ref(), m.instances[i]);
  }
  std::uint64_t used() const { return next_; }

 private:
  MeshSink& sink_;
  std::uint64_t next_;
};

// Rotation by `angle` about `axis` by Rodrigues' formula; the axis must be of unit length, as the
// plane's (cos h, sin h, 0) is.
Mat4 axis_rotation(V3 axis, float angle) {
  float c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  float x = axis[0], y = axis[1], z = axis[2];
  return {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0, t * x * y - s * z, t * y * y + c,
          t * y * z + s * x, 0,                 t * x * z + s * y, t * y * z - s * x, t * z * z + c, 0,
          0,                 0,                 0,                 1};
}

// Reuses the track code's matrix for a key that sets only the rotation, leaving TrackKey's other
// fields at their defaults.
Mat4 quat_matrix(std::array<float, 4> q) {
  data::TrackKey k;
  k.rotation = q;
  return data::key_matrix(k);
}

// The turn that takes the model's +x onto the flight direction.
std::array<float, 4> shortest_arc_from_x(V3 d) {
  // A zero, NaN or infinite direction gives the identity.
  float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(len > 0) || !std::isfinite(len)) return {0, 0, 0, 1};
  d = {d[0] / len, d[1] / len, d[2] / len};
  // Within a hair of +x no turn is needed. Within a hair of -x the general formula's w nears 0 and
  // its axis vanishes, so a half turn about z is used. Otherwise the quaternion is built from the
  // cross product x × d = (0, -dz, dy) with w = 1 + dx: d = (0, 1, 0) gives {0, 0, 1, 1},
  // normalised a quarter turn about z.
  if (d[0] > 0.99999976f) return {0, 0, 0, 1};
  if (d[0] < -0.99999976f) return {0, 0, 1, 0};
  return data::quat_normalize({0, -d[2], d[1], 1 + d[0]});
}

TowerPartPose tower_pose(const sim::TowerView& t) {
  TowerPartPose p;
  p.aim = t.aimed != 0;
  p.aim_heading = t.aim;
  p.cooldown = t.branch.cooldown;
  p.path = t.branch.path;
  p.rank = t.branch.rank;
  p.recoil = t.flash;
  // Powered only with power above zero and the supply flag set; otherwise the parts get the
  // UNPOWERED tint.
  p.powered = t.power > 0 && t.supplied != 0 ? 1 : 0;
  p.kind = static_cast<std::uint8_t>(t.kind);
  p.side = t.side;
  return p;
}

// Catalogue ids are 1-based: id n is branch_models[n - 1]. A path above 3, a kind that is not a
// branch piece, or an id outside 1..size is fatal.
SceneModel& branch_model(Scene& s, std::uint8_t kind, std::uint8_t path) {
  if (path > 3) base::fatal("путь ветки вне 1..3");
  const auto* spec = is_branch_piece(kind)
                         ? data::specialization::branch_by_kind_path(static_cast<data::TowerKind>(kind), path)
                         : nullptr;
  if (spec == nullptr || spec->id < 1 || spec->id > s.branch_models.size()) base::fatal("ветки нет в каталоге");
  return s.branch_models[spec->id - 1];
}

using data::UnitKind;

// A unit's height above the table, with the car's rattle and the plane's
// bob, and its model scale.
std::pair<float, float> unit_placement(UnitKind kind, float a, float clock) {
  float h = ride_height(kind);
  switch (kind) {
    // Only cars and planes move off their ride height: a 0.012 rattle following the animation, and
    // a 0.05 bob on the scene clock whose phase is offset by it.
    case UnitKind::Car: h += 0.012f * std::sin(3 * a); break;
    case UnitKind::Plane: h += 0.05f * std::sin(2.2f * clock + a); break;
    case UnitKind::Tank:
    case UnitKind::Squad:
    case UnitKind::Sniper:
    case UnitKind::AntiAir:
    case UnitKind::Guard:
    case UnitKind::Helicopter: break;
  }
  return {h, data::unit_model_scale(kind)};
}

}  // namespace

// Quality 1 always draws the far view; otherwise it is drawn below the scene's far zoom.
bool far_view(const Scene& s, const ViewVolume& camera) { return s.quality == 1 || camera.zoom() < s.far_zoom; }

float far_view_zoom(std::uint32_t target_height) {
  // Scales with the target's height, which is treated as at least 1: height 960 gives 2.1, height
  // 480 gives 4.2. A smaller target switches to the far view at a higher zoom.
  return 2.1f * 960.0f / static_cast<float>(std::max<std::uint32_t>(target_height, 1));
}

namespace {

// The models the battle draws from this frame, the far view's where it has its own.
struct BattleModels {
  // References into the Scene, so gathering through them fills the scene's own models.
  decltype(Scene::tower_models)& towers;
  SceneModel& flag;
  decltype(Scene::unit_sets)& sets;
  decltype(Scene::guard_models)& guards;
};

BattleModels battle_models(Scene& s, bool far) {
  // The flag falls back to the full model when its far version has no parts; towers, units and
  // guards switch on `far` alone.
  return {far ? s.tower_lod_models : s.tower_models, far && s.owner_flag_lod.size() > 0 ? s.owner_flag_lod : s.owner_flag,
          far ? s.unit_lod_sets : s.unit_sets, far ? s.guard_lod_models : s.guard_models};
}

std::pair<int, float> tower_scale(const sim::TowerView& tw) {
  // The level is clamped to 1..3, and each level above the first grows the tower by 10%: scales 1,
  // 1.1, 1.21.
  int level = std::clamp<int>(tw.level, 1, 3);
  return std::pair{level, std::pow(1.1f, static_cast<float>(level - 1))};
}

bool tower_visible(const ViewVolume& cam, const sim::TowerView& tw) {
  // A sphere of radius 3.8 at height 1 around the tower's centre.
  return cam.sphere_visible({static_cast<float>(tw.pos[0]), static_cast<float>(tw.pos[1]), 1.0f}, 3.8f);
}

// Towers, gathered per part: towers of one kind share their meshes, and
// each draw costs the software driver more than its instances.
void gather_towers(decltype(Scene::tower_models)& towers, const ViewVolume& cam, const sim::SimView& view, float t) {
  // Cleared first so that a tower gone since the last frame leaves no instances.
  for (auto& m : towers) m.clear_instances();
  for (const auto& tw : view.towers) {
    if (!tower_visible(cam, tw)) continue;
    auto kind = static_cast<std::size_t>(tw.kind);
    if (kind >= towers.size()) base::fatal("вид башни вне списка моделей");
    SceneModel& model = towers[kind];
    auto [level, k] = tower_scale(tw);
    // Build progress squashes only the height. The floor of 0.015 keeps a tower at build 0 from
    // collapsing to a flat matrix: level 1 then gets a z scale of 0.015.
    float p = std::clamp(tw.build, 0.0f, 1.0f);
    Mat4 m = mat4_mul(data::mat4_translation(static_cast<float>(tw.pos[0]), static_cast<float>(tw.pos[1]), 0.18f),
                      data::mat4_scale(k, k, k * std::max(p, 0.015f)));
    TowerPartPose pose = tower_pose(tw);
    for (std::size_t i = 0; i < model.size(); ++i) {
      const std::string& name = model.parts[i].name;
      if (hidden_by_level(name, static_cast<std::uint8_t>(level))) continue;
      // A kind 0 tower on branch path 2 is drawn without its "barrel" part.
      if (kind == 0 && tw.branch.path == 2 && name == "barrel") continue;
      Mat4 part = turret_part_transform(pose, name, model.tracks[i], model.parts[i].matrix, t);
      model.instances[i].push_back(make_instance(mat4_mul(m, part), pose.powered ? WHITE : UNPOWERED));
    }
  }
}

// Branch add-ons, gathered per part.
void gather_branch_addons(Scene& s, const ViewVolume& cam, const sim::SimView& view, float t) {
  for (auto& m : s.branch_models) m.clear_instances();
  for (const auto& tw : view.towers) {
    // Towers without a branch path have no add-on. The add-on is scaled evenly, without the build
    // squash of the tower under it.
    if (tw.branch.path == 0 || !tower_visible(cam, tw)) continue;
    SceneModel& model = branch_model(s, static_cast<std::uint8_t>(tw.kind), tw.branch.path);
    auto [level, k] = tower_scale(tw);
    Mat4 m = mat4_mul(data::mat4_translation(static_cast<float>(tw.pos[0]), static_cast<float>(tw.pos[1]), 0.18f),
                      data::mat4_scale(k, k, k));
    TowerPartPose pose = tower_pose(tw);
    for (std::size_t i = 0; i < model.size(); ++i) {
      const std::string& name = model.parts[i].name;
      if (hidden_by_rank(name, tw.branch.rank)) continue;
      Mat4 part = tower_part_transform(pose, name, model.tracks[i], model.parts[i].matrix, t);
      C4 tint = charge_lamp_colour(pose, name, t);
      // The alpha is forced to 1 whatever the lamp colour gives.
      tint[3] = 1;
      model.instances[i].push_back(make_instance(mat4_mul(m, part), tint));
    }
  }
}

// Owner flags rise over 0.4 s after the tower is built.
void gather_owner_flags(const Scene& s, SceneModel& flag, const ViewVolume& cam, const sim::SimView& view, float t) {
  flag.clear_instances();
  for (const auto& tw : view.towers) {
    if (!tower_visible(cam, tw)) continue;
    auto it = s.slot_timers.find(tw.slot);
    // A slot without a timer counts as risen long ago.
    float timer = it == s.slot_timers.end() ? 1.0f : it->second;
    // An ease-out over 0.4 s: at timer 0.2 the fraction is 0.5 and h = 1 - 0.5³ = 0.875. The
    // flag's height never drops below 0.01.
    float h = 1 - std::pow(1 - std::clamp(timer / 0.4f, 0.0f, 1.0f), 3.0f);
    Mat4 m = mat4_mul(data::mat4_translation(static_cast<float>(tw.pos[0]) + 0.51f, static_cast<float>(tw.pos[1]) - 0.29f, 0.18f),
                      data::mat4_scale(0.85f, 0.85f, std::max(h, 0.01f) * 0.85f));
    C4 tint = tw.side == 0 ? C4{0.035f, 0.52f, 1.0f, 1} : C4{1.0f, 0.15f, 0.035f, 1};
    for (std::size_t i = 0; i < flag.size(); ++i) {
      // Each slot shifts its animation time by 0.11 per slot number, so neighbouring flags are out
      // of step. A part without a track key keeps its rest matrix.
      Mat4 pose = flag.tracks[i].track_matrix(static_cast<float>(tw.slot) * 0.11f + t).value_or(flag.parts[i].matrix);
      flag.instances[i].push_back(make_instance(mat4_mul(m, pose), tint));
    }
  }
}

// The turret's turn towards the unit `u` attacks, from its heading `h`.
std::optional<float> turret_turn(const sim::UnitView& u, float h, const sim::SimView& view) {
  // A linear search among the view's units. A target missing from the view gives no turn. The
  // angle is relative to the heading and is not wrapped.
  std::optional<float> turret;
  if (u.attack_target)
    for (const auto& other : view.units)
      if (other.id == *u.attack_target) {
        turret = std::atan2(static_cast<float>(other.pos[1] - u.pos[1]), static_cast<float>(other.pos[0] - u.pos[0])) - h;
        break;
      }
  return turret;
}

// Units, gathered per part.
void gather_units(const Scene& s, BattleModels& models, const ViewVolume& cam, const sim::SimView& view) {
  auto& sets = models.sets;
  auto& guards = models.guards;
  for (auto& set : sets)
    for (auto& m : set) m.clear_instances();
  for (auto& m : guards) m.clear_instances();
  for (const auto& u : view.units) {
    const UnitKind kind = u.kind;
    bool flying = data::flies(kind);
    float x = static_cast<float>(u.pos[0]), y = static_cast<float>(u.pos[1]);
    // The visibility sphere sits at height 3 for flying units and 0.8 for ground units.
    if (!cam.sphere_visible({x, y, flying ? 3.0f : 0.8f}, 3.3f)) continue;
    std::uint8_t g = u.guard_branch.path;
    SceneModel* model = nullptr;
    // Only guards with a branch path use the guard models, indexed by path - 1; a guard on path 0
    // takes its model from its side's set like any other unit.
    if (kind == UnitKind::Guard && g >= 1) {
      if (g > guards.size()) base::fatal("модель защитника вне списка");
      model = &guards[g - 1];
    } else {
      if (u.side >= sets.size()) base::fatal("сторона отряда вне списка моделей");
      model = &sets[u.side].at(unit_list_position(data::enum_id(kind)));
    }
    float a = u.anim, h = u.heading;
    auto [z, scale] = unit_placement(kind, a, s.clock);
    // Recoil pushes the unit back along its heading by 0.045 per unit of recoil.
    if (u.recoil > 0) {
      x += -0.045f * u.recoil * std::cos(h);
      y += -0.045f * u.recoil * std::sin(h);
    }
    // Turning by h - π/2 points the model's +y along the heading h.
    Mat4 m = mat4_mul(mat4_mul(data::mat4_translation(x, y, z), data::mat4_rotation_z(h - PI / 2)),
                      data::mat4_scale(scale, scale, scale));
    // The plane rolls about its heading axis, up to 0.15 rad, following its animation.
    if (kind == UnitKind::Plane) m = mat4_mul(m, axis_rotation({std::cos(h), std::sin(h), 0}, 0.15f * std::sin(0.7f * a)));
    // Frozen takes precedence over slowed.
    C4 tint = u.effects.frozen > 0 ? C4{0.62f, 0.95f, 1.25f, 1} : u.slow > 0 ? C4{0.75f, 1.15f, 0.75f, 1} : WHITE;
    C4 ink{u.ink, static_cast<float>(u.id) * 0.37f, 0, 0};
    std::optional<float> turret = turret_turn(u, h, view);
    // The second time for the blend. Guards use their animation. Attacking units pull it from 0.23
    // towards 0 as recoil nears 1, so recoil 0.5 gives 0.115. All others hold 0.23.
    float b = kind == UnitKind::Guard ? a : u.attacking ? 0.23f * (1 - std::clamp(u.recoil, 0.0f, 1.0f)) : 0.23f;
    for (std::size_t i = 0; i < model->size(); ++i) {
      if (model->parts[i].index_count == 0) continue;  // a far view's part carried by another
      const std::string& name = model->parts[i].name;
      if (kind == UnitKind::Guard && (hidden_by_level(name, u.guard_level) || hidden_by_rank(name, u.guard_branch.rank))) continue;
      const PartTracks& tr = model->tracks[i];
      Mat4 pose = kind == UnitKind::Helicopter ? tr.track_matrix(a).value_or(model->parts[i].matrix)
                                     : tr.blend_matrix(1.2f * a, b, u.walk_blend).value_or(model->parts[i].matrix);
      if (kind == UnitKind::Guard && g == 2 && u.attacking && name == "guard_bow")
        pose = mat4_mul(pose, data::mat4_rotation_x(std::clamp(u.guard_pitch, -0.4f, 1.2f)));
      // When the alternate track has a key, it replaces every pose step above. The wheel, turret,
      // rocket and prop turns below are still applied on top.
      if (u.melee)
        if (auto alt = tr.alt_track_matrix(u.melee_phase * 32.0f / 30.0f)) pose = *alt;
      // Wheels spin with the animation, at 0.15 of that rate when the unit is not moving.
      if (name.starts_with("wheel_")) pose = mat4_mul(pose, data::mat4_rotation_x((u.moving ? 1.0f : 0.15f) * a));
      // Without a target the turret sweeps ±0.5 rad on the animation and the scene clock.
      if (name == "turret") pose = mat4_mul(pose, data::mat4_rotation_z(turret.value_or(0.5f * std::sin(0.13f * a + 0.8f * s.clock))));
      if (kind == UnitKind::Helicopter && name.size() >= 7 && name.starts_with("rocket_"))
        pose = mat4_mul(pose, data::mat4_rotation_z(u.aim - h));
      if (name == "prop") pose = mat4_mul(pose, data::mat4_rotation_y(28 * s.clock + a));
      model->instances[i].push_back(make_instance(mat4_mul(m, pose), tint, ink));
    }
  }
}

// Thrown pieces: tower and add-on pieces at once, unit and guard pieces
// gathered with the units.
void gather_thrown_pieces(Scene& s, BattleModels& models, const ViewVolume& cam) {
  auto& towers = models.towers;
  auto& sets = models.sets;
  auto& guards = models.guards;
  for (const auto& piece : s.projectile_visuals) {
    // The bounding radius is the length of the half extents times the piece's scale.
    float r = std::sqrt(piece.half_extents[0] * piece.half_extents[0] + piece.half_extents[1] * piece.half_extents[1] +
                        piece.half_extents[2] * piece.half_extents[2]) *
              piece.scale;
    if (!cam.sphere_visible(piece.position, r)) continue;
    Mat4 vm = instance_matrix(piece);
    // The piece fades over the last 1.25 s of its life: with 0.5 s left the alpha is 0.4.
    float fade = std::clamp((piece.life - piece.age) / 1.25f, 0.0f, 1.0f);
    C4 tint{1, 1, 1, fade};
    SceneModel* model = nullptr;
    bool unit = false;
    if (piece.kind == PIECE_TOWER) {
      // Tower families above 5 all use model 5.
      model = &towers.at(std::min<std::size_t>(piece.family, 5));
    } else if (is_branch_piece(piece.kind)) {
      model = &branch_model(s, piece.kind, piece.family);
    } else if (piece.kind == PIECE_GUARD) {
      if (piece.family < 1 || piece.family > guards.size()) base::fatal("модель защитника вне списка");
      model = &guards[piece.family - 1];
      unit = true;
    } else if (piece.kind == PIECE_UNIT) {
      if (piece.side >= sets.size()) base::fatal("сторона отряда вне списка моделей");
      model = &sets[piece.side].at(unit_list_position(piece.family));
      unit = true;
    } else {
      base::fatal("неизвестный вид брошенной детали");
    }
    // Pieces join the same per-part lists as the live towers and units, so draw_gathered draws
    // both in one call per part.
    for (const auto& [index, part] : piece.parts) {
      if (index >= model->size()) base::fatal("часть брошенной детали вне модели");
      Mat4 m = mat4_mul(vm, part);
      // Unit pieces carry their side where live units carry a value derived from their id.
      C4 ink = unit ? C4{piece.ink, static_cast<float>(piece.side), 0, 0} : C4{};
      model->instances[index].push_back(make_instance(m, tint, ink));
    }
  }
}

// Must run after every gather. Its order (towers, add-ons, flag, units, guards) fixes their draw
// numbers.
void draw_gathered(Drawer& draw, const Scene& s, const BattleModels& models) {
  for (const auto& m : models.towers) draw.model_lists(m);
  for (const auto& m : s.branch_models) draw.model_lists(m);
  draw.model_lists(models.flag);
  for (const auto& set : models.sets)
    for (const auto& m : set) draw.model_lists(m);
  for (const auto& m : models.guards) draw.model_lists(m);
}

// Projectiles in flight, gathered per part.
void draw_projectiles(Drawer& draw, Scene& s, bool far, const ViewVolume& cam, const sim::SimView& view) {
  for (auto& m : s.projectile_models) m.clear_instances();
  s.pellet_lod.clear_instances();
  for (const auto& p : view.projectiles) {
    if (!cam.sphere_visible(p.pos, 1.1f)) continue;
    auto kind = static_cast<std::size_t>(p.kind);
    if (kind >= s.projectile_models.size()) base::fatal("снаряд вне списка моделей");
    auto q = shortest_arc_from_x(p.dir);
    float scale = 1;
    Mat4 rot = quat_matrix(q);
    // Kind 3 spins about its own x, the flight direction, at 6 rad per second of age, and is drawn
    // 1.65 times as large.
    if (kind == 3) {
      rot = mat4_mul(rot, data::mat4_rotation_x(6 * p.age));
      scale = 1.65f;
    }
    Mat4 m = mat4_mul(mat4_mul(data::mat4_translation(p.pos[0], p.pos[1], p.pos[2]), rot),
                      data::mat4_scale(scale, scale, scale));
    // In the far view, kind 0 pellets use the pellet's far model when it has parts.
    SceneModel& model = far && kind == 0 && s.pellet_lod.size() > 0 ? s.pellet_lod : s.projectile_models[kind];
    for (std::size_t i = 0; i < model.size(); ++i)
      model.instances[i].push_back(make_instance(mat4_mul(m, model.parts[i].matrix)));
  }
  for (const auto& m : s.projectile_models) draw.model_lists(m);
  draw.model_lists(s.pellet_lod);
}

// Ink drops, drawn with the pellet's mesh (its far view when zoomed out).
void draw_ink_drops(Drawer& draw, Scene& s, bool far, const ViewVolume& cam, RenderFlags flags) {
  // Checked even when world effects are off.
  if (s.projectile_models.empty() || s.projectile_models[0].size() == 0) base::fatal("нет модели капли");
  if (flags.world_fx) {
    const PartBounds& b = s.projectile_models[0].bounds[0];
    // Half the largest extent of the pellet's first part.
    float size = 0.5f * std::max({b.max[0] - b.min[0], b.max[1] - b.min[1], b.max[2] - b.min[2]});
    const SceneModel& drop = far && s.pellet_lod.size() > 0 ? s.pellet_lod : s.projectile_models[0];
    draw.list(drop.parts[0].ref(), s.debris.push_instances(size, cam));
  }
}

// The first battle frame also draws a trooper inked and one dissolving,
// shrunk to a point below the table: the software driver compiles a
// shader variant at its first draw, and these would come with the first
// ink hit and the first thrown piece, a stutter some seconds into the
// match instead of in its opening.
void warm_battle_variants(Drawer& draw, Scene& s, const BattleModels& models) {
  // Runs once per scene.
  if (s.battle_variants_warmed) return;
  const SceneModel& trooper = models.sets.at(0).at(unit_list_position(data::enum_id(UnitKind::Squad)));
  // A zero scale collapses the instance to a point 1000 below the table.
  Mat4 nowhere = mat4_mul(data::mat4_translation(0, 0, -1000), data::mat4_scale(0, 0, 0));
  // The first instance is inked, the second half transparent. Only the trooper's first part that
  // has indices is drawn.
  MeshInstance pair[] = {make_instance(nowhere, WHITE, {1, 0, 0, 0}), make_instance(nowhere, {1, 1, 1, 0.5f})};
  for (const auto& part : trooper.parts)
    if (part.index_count > 0) {
      draw.list(part.ref(), pair);
      break;
    }
  s.battle_variants_warmed = true;
}

}  // namespace

std::uint64_t compose_battle(Scene& s, MeshSink& sink, const ViewVolume& cam, const sim::SimView& view,
                             RenderFlags flags) {
  const bool far = far_view(s, cam);
  // The room's parts come first, and the number they return is where the Drawer starts counting.
  Drawer draw(sink, push_room_parts(s, far, sink, flags.room, flags.room_layer, &cam));
  const auto t = static_cast<float>(view.t);
  BattleModels models = battle_models(s, far);
  // Every gather fills the model lists before draw_gathered reads them. Projectiles and ink drops
  // gather and draw on their own afterwards.
  gather_towers(models.towers, cam, view, t);
  gather_branch_addons(s, cam, view, t);
  gather_owner_flags(s, models.flag, cam, view, t);
  gather_units(s, models, cam, view);
  gather_thrown_pieces(s, models, cam);
  draw_gathered(draw, s, models);
  draw_projectiles(draw, s, far, cam, view);
  draw_ink_drops(draw, s, far, cam, flags);
  warm_battle_variants(draw, s, models);
  // The next free draw number after the room and every instance drawn here.
  return draw.used();
}

}  // namespace pel::scene
