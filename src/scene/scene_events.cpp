// The match's events turned into the scene's cosmetic marks.
#include <cmath>
#include <numbers>

#include "base/fatal.hpp"
#include "data/branch_catalog.hpp"
#include "data/maths.hpp"
#include "data/models.hpp"
#include "data/room_layout.hpp"
#include "scene/cosmetic_random.hpp"
#include "scene/part_rules.hpp"
#include "scene/scene.hpp"
#include "sim/view.hpp"

namespace pel::scene {
namespace {

using V3 = std::array<float, 3>;
using C4 = std::array<float, 4>;
using sim::EventKind;
using sim::SimEvent;

using data::PI;

// A table point of an event, narrowed for drawing.
std::array<float, 2> flat(const sim::EventPoint& p) { return {static_cast<float>(p[0]), static_cast<float>(p[1])}; }

// Queues an expanding ring with the start and end radius in p3 and p4, the whole life as the
// remaining time in p5 and age 0 in p6; the last slot stays unused.
void ring(Scene& s, V3 c, float r0, float r1, float life, float thick, C4 colour) {
  SceneEffect e{EffectShape::ExpandingRing, 0, {}};
  e.p = {c[0], c[1], c[2], r0, r1, life, 0, thick, colour[0], colour[1], colour[2], colour[3], 0};
  s.effects.push_back(e);
}

// The same ring, lifted from a table point to height h.
void ring_at(Scene& s, std::array<float, 2> xy, float h, float r0, float r1, float life, float thick, C4 colour) {
  ring(s, {xy[0], xy[1], h}, r0, r1, life, thick, colour);
}

// Queues a shrinking disc whose remaining time starts at `life` and whose age starts at 0; the
// three trailing slots stay unused.
void disc(Scene& s, V3 c, float life, float radius, C4 colour) {
  SceneEffect e{EffectShape::ShrinkingDisc, 0, {}};
  e.p = {c[0], c[1], c[2], life, 0, radius, colour[0], colour[1], colour[2], colour[3], 0, 0, 0};
  s.effects.push_back(e);
}

// A straight line from a to b that lasts `remaining` seconds, counted down in p6 as the scene
// advances.
void line(Scene& s, V3 a, V3 b, float remaining, C4 colour) {
  SceneEffect e{EffectShape::Line, 0, {}};
  e.p = {a[0], a[1], a[2], b[0], b[1], b[2], remaining, colour[0], colour[1], colour[2], colour[3], 0, 0};
  s.effects.push_back(e);
}

// Every parameter stays 0, so the pulse starts at age 0 and ends once p0 reaches 0.5 seconds; only
// the side tells the drawing which road end and colour to use.
void side_pulse(Scene& s, std::uint8_t side) {
  SceneEffect e{EffectShape::SidePulse, side, {}};
  s.effects.push_back(e);
}

// Throws streaks from p, then adds one flash disc and, for kind 3 with a radius, a ring on the
// table. The seed h is the same for every event of one tick, so each streak's direction depends
// only on its index and the tick.
void spark_burst(Scene& s, std::uint32_t h, std::uint8_t kind, std::uint8_t hit, V3 p, float radius) {
  // Streak count: kind 2 gives 18, kind 4 gives 12, kind 3 gives 28 with a blast radius and 2
  // without, and any other kind gives 4·hit+3, so 7 on a hit and 3 on a miss.
  std::uint32_t n = kind == 2 ? 18 : kind == 3 ? (radius > 0 ? 28 : 2) : kind == 4 ? 12 : 4u * hit + 3;
  C4 colour = kind == 2   ? C4{1, 0.34f, 0.04f, 1}
              : kind == 3 ? C4{1, 0.72f, 0.1f, 1}
              : kind == 4 ? C4{0.11f, 0.045f, 0.55f, 0.85f}
                          : C4{1, 0.85f, 0.35f, 0.95f};
  for (std::uint32_t i = 0; i < n; ++i) {
    V3 d = signed_triple((i * 0x85EBCA6Bu) ^ h);
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    float inv = 1.0f / len;
    // The direction is normalised; a zero vector gives an infinite inverse, so that streak gets
    // zero velocity and stays at p instead of carrying NaNs.
    V3 u = std::isfinite(inv) && inv > 0 ? V3{d[0] * inv, d[1] * inv, d[2] * inv} : V3{0, 0, 0};
    // Blasts throw faster: radius 2 gives 0.5·2+2.5 = 3.5 units a second, while bursts without a
    // radius move at 1.
    float speed = radius > 0 ? 0.5f * radius + 2.5f : 1.0f;
    SceneEffect e{EffectShape::Streak, 0, {}};
    // Streaks from a blast live 0.7 s at size 0.09, others 0.25 s at size 0.045; age starts at 0
    // and the colour fills p9..12.
    e.p = {p[0], p[1], p[2], u[0] * speed, u[1] * speed, u[2] * speed, 0, radius > 0 ? 0.7f : 0.25f,
           radius > 0 ? 0.09f : 0.045f, colour[0], colour[1], colour[2], colour[3]};
    s.effects.push_back(e);
  }
  // The flash lasts 0.18 s and is 0.55 wide for a blast, 0.12 otherwise.
  disc(s, p, 0.18f, radius > 0 ? 0.55f : 0.12f, colour);
  // The blast ring sits at a fixed height of 0.085 rather than at the landing point's height.
  if (kind == 3 && radius > 0) ring(s, {p[0], p[1], 0.085f}, 0.2f, radius, 0.55f, 0.1f, {1, 0.75f, 0.18f, 0.65f});
}

// A launch flash at the origin and a few smoke puffs along the direction; projectile kind 3 gets
// neither.
void shot(Scene& s, const sim::ProjectileLaunchedEvent& e) {
  std::uint8_t kind = e.projectile;
  if (kind == 3) return;
  V3 o = e.origin, d = e.direction;
  disc(s, o, 0.07f, kind == 1 ? 0.19f : 0.1f, {1, 0.79f, 0.24f, 0.85f});
  // Quality 1 makes one puff, any other quality three.
  int puffs = s.quality == 1 ? 1 : 3;
  for (int k = 0; k < puffs; ++k) {
    float fk = static_cast<float>(k);
    SceneEffect p{EffectShape::Puff, 0, {}};
    // Puff k starts 0.035·k further along the direction, drifts at 0.3 times it plus an extra
    // upward 0.3+0.12·k, and lives 0.34+0.05·k s; e.g. k = 2 rises an extra 0.54 and lives 0.44 s.
    p.p = {o[0] + 0.035f * fk * d[0], o[1] + 0.035f * fk * d[1], o[2] + 0.035f * fk * d[2], 0.3f * d[0], 0.3f * d[1],
           0.3f * d[2] + 0.3f + 0.12f * fk, 0, 0.34f + 0.05f * fk, kind == 1 ? 0.1f : 0.065f, 0, 0, 0, 0};
    s.effects.push_back(p);
  }
}

// Breaks a felled tower into thrown pieces: one group per shown part of its body, posed as it
// stood at match time t, then, when it has a branch, the add-on's parts as a second spawn. An
// unknown tower kind, a path above 3 or a missing branch model stops the program.
void tower_flies_apart(Scene& s, const sim::SlingTowerHitEvent& e, std::uint32_t tick, float t) {
  std::uint8_t side = e.side, slot = e.slot, level = e.level, kind = static_cast<std::uint8_t>(e.tower);
  std::uint8_t path = e.path, rank = e.rank;
  // The slot no longer holds a tower, so its build timer is dropped.
  s.slot_timers.erase(slot);
  if (kind >= s.tower_models.size()) base::fatal("сбитая башня без модели");
  if (path > 3) base::fatal("путь ветки вне 1..3");
  TowerPartPose pose;
  pose.aim = e.aimed;
  pose.aim_heading = e.aim_heading;
  pose.cooldown = e.cooldown;
  pose.path = path;
  pose.rank = rank;
  pose.kind = kind;
  pose.side = side;
  auto at = flat(e.at);
  V3 start{at[0], at[1], 0.18f};
  // The level, clamped to 1..3, scales the pieces by 1.1 per level above 1: level 3 gives 1.21,
  // and level 0 is treated as 1.
  float scale = std::pow(1.1f, static_cast<float>(std::clamp<int>(level, 1, 3) - 1));
  // The seed mixes tick and slot, so two towers felled on the same tick get different seeds.
  std::uint32_t hash = tick ^ (static_cast<std::uint32_t>(slot) * 8191u);
  const SceneModel& tower = s.tower_models[kind];
  std::vector<PieceGroup> groups;
  for (std::size_t i = 0; i < tower.size(); ++i) {
    const std::string& name = tower.parts[i].name;
    if (hidden_by_level(name, level)) continue;
    // Tower kind 0 on path 2 throws no "barrel" part.
    if (kind == 0 && path == 2 && name == "barrel") continue;
    groups.push_back({{i, turret_part_transform(pose, name, tower.tracks[i], tower.parts[i].matrix, t)}});
  }
  // The body's pieces start 0.18 above the table at the tower's point, unrotated and with no
  // knock.
  auto pieces = spawn_projectile_visual(static_cast<std::uint16_t>((kind << 8) | PIECE_TOWER), side, hash, start,
                                        {0, 0, 0, 1}, scale, groups, tower.bounds, {0, 0});
  s.projectile_visuals.insert(s.projectile_visuals.end(), pieces.begin(), pieces.end());
  // Path 0 means no branch, so there is no add-on to throw.
  if (path == 0) return;
  const auto* spec = data::specialization::branch_by_kind_path(static_cast<data::TowerKind>(kind), path);
  // Branch ids count from 1 and index id-1 into branch_models; an id of 0 or past the list stops
  // the program.
  if (spec == nullptr || spec->id < 1 || spec->id > s.branch_models.size()) base::fatal("ветки сбитой башни нет");
  const SceneModel& addon = s.branch_models[spec->id - 1];
  groups.clear();
  for (std::size_t i = 0; i < addon.size(); ++i) {
    const std::string& name = addon.parts[i].name;
    if (hidden_by_rank(name, rank)) continue;
    groups.push_back({{i, tower_part_transform(pose, name, addon.tracks[i], addon.parts[i].matrix, t)}});
  }
  // The add-on spawns from the same point with the seed altered and its own code.
  pieces = spawn_projectile_visual(static_cast<std::uint16_t>((path << 8) | kind), side, hash ^ 0x47u, start,
                                   {0, 0, 0, 1}, scale, groups, addon.bounds, {0, 0});
  s.projectile_visuals.insert(s.projectile_visuals.end(), pieces.begin(), pieces.end());
}

// Breaks a dead unit into thrown pieces at its ride height, turned to its heading and pushed by
// its knock; every piece carries the unit's ink.
void unit_flies_apart(Scene& s, const sim::UnitDiedEvent& e) {
  std::uint8_t side = e.side, level = e.level, kind = e.unit;
  std::uint32_t id = e.id;
  float heading = e.heading, anim = e.anim, ink = e.ink;
  auto at = flat(e.at);
  std::array<float, 2> knock = e.knock;
  std::uint8_t guard_path = e.guard_path, guard_rank = e.guard_rank;
  using data::UnitKind;
  if (kind >= data::enum_count<UnitKind>()) base::fatal("вид отряда вне списка моделей");
  const auto unit = static_cast<UnitKind>(kind);
  // Only a guard with barracks path 1..3 uses a guard model; other guards and all units use their
  // side's model at the kind's list place, and at() throws for a place past the list.
  bool guard_model = unit == UnitKind::Guard && guard_path >= 1 && guard_path <= 3;
  const SceneModel* model = nullptr;
  if (guard_model) {
    if (guard_path > s.guard_models.size()) base::fatal("модель защитника вне списка");
    model = &s.guard_models[guard_path - 1];
  } else {
    if (side >= s.unit_sets.size()) base::fatal("сторона отряда вне списка моделей");
    model = &s.unit_sets[side].at(unit_list_position(kind));
  }
  bool foot = data::on_foot(unit);
  // A foot soldier hit softly falls whole: knock (3, 4) has length 5 < 7.5, so all its shown parts
  // go into one group; any other unit or harder knock splits into one piece per part.
  bool whole = foot && std::hypot(knock[0], knock[1]) < 7.5f;
  std::vector<PieceGroup> groups;
  for (std::size_t i = 0; i < model->size(); ++i) {
    if (!unit_part_visible(kind, model->parts, level, guard_rank, i)) continue;
    const PartTracks& tr = model->tracks[i];
    Mat4 pose = model->parts[i].matrix;
    // Foot soldiers freeze in the pose blending their two tracks at 1.2·anim and 0.2 half and
    // half, helicopters take their primary track at anim, and others keep the rest matrix; where a
    // track yields nothing, the rest matrix stays.
    if (foot) pose = tr.blend_matrix(1.2f * anim, 0.2f, 0.5f).value_or(pose);
    else if (unit == UnitKind::Helicopter) pose = tr.track_matrix(anim).value_or(pose);
    if (whole && !groups.empty()) groups.back().emplace_back(i, pose);
    else groups.push_back({{i, pose}});
  }
  float h = ride_height(unit);
  // The heading turned back a quarter turn becomes a rotation about z as quaternion (x, y, z, w):
  // heading π/2 gives q = 0 and the identity {0, 0, 0, 1}.
  float q = heading - PI / 2;
  float scale = guard_model ? 1.0f : data::unit_model_scale(kind);
  std::uint16_t code = guard_model ? static_cast<std::uint16_t>((guard_path << 8) + PIECE_GUARD)
                                   : static_cast<std::uint16_t>((kind << 8) + PIECE_UNIT);
  auto pieces = spawn_projectile_visual(code, side, id, {at[0], at[1], h}, {0, 0, std::sin(q / 2), std::cos(q / 2)},
                                        scale, groups, model->bounds, knock);
  for (auto& p : pieces) p.ink = ink;
  s.projectile_visuals.insert(s.projectile_visuals.end(), pieces.begin(), pieces.end());
}

// Line colour by branch family; every family not listed shares the orange default.
C4 hit_line_colour(std::uint8_t family) {
  switch (family) {
    case 7: return {0.58f, 0.88f, 1, 0.65f};
    case 8: return {0.78f, 0.92f, 1, 0.48f};
    case 9: return {0.32f, 0.86f, 1, 0.55f};
    case 10: return {0.65f, 0.41f, 1, 0.7f};
    case 12: return {0.53f, 0.78f, 1, 0.75f};
    case 15: return {0.34f, 0.94f, 0.61f, 0.55f};
    default: return {1, 0.7f, 0.23f, 0.65f};
  }
}

}  // namespace

// Walks only the events of this view, in order; the tick seeds the spark bursts and felled towers,
// and t poses the felled towers.
void apply_sim_events(Scene& s, const sim::SimView& view) {
  const auto tick = static_cast<std::uint32_t>(view.tick);
  const std::uint32_t h = tick * 0x9E3779B9u;
  const auto t = static_cast<float>(view.t);
  for (const SimEvent& e : view.events) {
    switch (e.kind()) {
      case EventKind::TowerSpecialised:
        ring_at(s, flat(e.tower_specialised().at), 0.08f, 0.1f, 0.45f, 0.45f, 0.1f, {0.6f, 1, 0.7f, 0.6f});
        break;
      case EventKind::TowerUpgraded:
        ring_at(s, flat(e.tower_upgraded().at), 0.08f, 0.1f, 0.45f, 0.45f, 0.1f, {0.6f, 1, 0.7f, 0.6f});
        break;
      case EventKind::BranchEffect: {
        sim::BranchEffectEvent b = e.branch_effect();
        C4 c = hit_line_colour(b.branch);
        line(s, b.from, b.to, 0.12f, c);
        // Families 9 and 15 end in a ring reaching 0.5, family 12 in one reaching 1.2, and others
        // end in none.
        float end = b.branch == 9 || b.branch == 15 ? 0.5f : b.branch == 12 ? 1.2f : 0.0f;
        if (end > 0) ring(s, b.to, 0.15f, end, 0.45f, 0.035f, c);
        break;
      }
      case EventKind::UnsentDust: {
        auto p = flat(e.unsent_dust().at);
        disc(s, {p[0], p[1], 0.16f}, 0.12f, 0.2f, {0.95f, 0.91f, 0.78f, 0.32f});
        break;
      }
      case EventKind::AssaultStarted: {
        const auto& l = data::room_layout();
        // The child's distance from the table centre, in world units; side 0's ring goes at -d,
        // the other side's at +d.
        float d = l.child_y_metres / l.metres_per_unit;
        bool zero = e.side() == 0;
        ring(s, {0, zero ? -d : d, 0.12f}, 0.35f, 2.8f, 0.75f, 0.05f,
             zero ? C4{0.18f, 0.78f, 1, 0.75f} : C4{1, 0.43f, 0.14f, 0.75f});
        break;
      }
      case EventKind::ProjectileLaunched:
        shot(s, e.projectile_launched());
        break;
      case EventKind::SlingGateHit: {
        sim::SlingGateHitEvent g = e.sling_gate_hit();
        disc(s, g.point, 0.12f, 0.18f, {1, 0.91f, 0.55f, 0.55f});
        if (g.lives_lost != 0) side_pulse(s, g.gate);
        break;
      }
      case EventKind::SlingTowerHit: {
        sim::SlingTowerHitEvent hit = e.sling_tower_hit();
        // Only a tower with no levels left flies apart; every hit still leaves a ring.
        if (hit.levels_left == 0) tower_flies_apart(s, hit, tick, t);
        ring_at(s, flat(hit.at), 0.08f, 0.25f, 0.9f, 0.65f, 0.08f, {1, 0.48f, 0.16f, 0.65f});
        break;
      }
      case EventKind::BeamBurn: {
        sim::BeamBurnEvent b = e.beam_burn();
        auto target = flat(b.target_point);
        // The event's kind byte is read back unchecked: a kind it does not name aims as a soldier.
        float aim = static_cast<std::size_t>(b.target) < data::enum_count<data::UnitKind>() ? aim_height(b.target) : 0.56f;
        SceneEffect d{EffectShape::DoubleLine, 0, {}};
        // Target at the unit's aim height, colour (1, 0.35, 0.3, 0.85) in p6..9, and the advance
        // count in p10 starting at 0.
        d.p = {b.start[0], b.start[1], b.start[2], target[0], target[1], aim, 1, 0.35f, 0.3f, 0.85f, 0, 0, 0};
        s.effects.push_back(d);
        break;
      }
      case EventKind::UnsentSplash: {
        sim::UnsentSplashEvent splash = e.unsent_splash();
        auto r = static_cast<float>(splash.radius);
        auto p = flat(splash.at);
        ring_at(s, p, 0.08f, 0.3f * r, r, 0.3f, 0.09f, {0.5f, 0.85f, 1, 0.55f});
        disc(s, {p[0], p[1], 0.15f}, 0.25f, 0.16f, {0.7f, 0.95f, 1, 0.9f});
        break;
      }
      case EventKind::GlueHit: {
        sim::GlueHitEvent glue = e.glue_hit();
        auto r = static_cast<float>(glue.radius);
        ring_at(s, flat(glue.at), 0.08f, 0.5f * r, r, 0.35f, 0.12f, {0.65f, 1, 0.5f, 0.4f});
        break;
      }
      case EventKind::UnitDied:
        unit_flies_apart(s, e.unit_died());
        break;
      case EventKind::ProjectileLanded: {
        sim::ProjectileLandedEvent landed = e.projectile_landed();
        // Projectile 4 also scatters debris at the landing point.
        if (landed.projectile == 4) s.debris.burst(landed.point, tick);
        spark_burst(s, h, landed.projectile, landed.hit ? 1 : 0, landed.point, landed.radius);
        break;
      }
      case EventKind::MeleeStrike: {
        auto p = flat(e.melee_strike().at);
        disc(s, {p[0], p[1], 0.52f}, 0.13f, 0.13f, {1, 0.9f, 0.68f, 0.6f});
        break;
      }
      case EventKind::GateBreached:
        side_pulse(s, e.side());
        break;
      case EventKind::TowerBuilt: {
        sim::EventPoint at = e.tower_built().at;
        // Finds the built tower by its position, within 0.01 units, and restarts its slot timer;
        // when no tower matches, no timer starts, but the ring still shows.
        for (const auto& tw : view.towers)
          if (std::abs(tw.pos[0] - at[0]) < 0.01 && std::abs(tw.pos[1] - at[1]) < 0.01) {
            s.slot_timers[tw.slot] = 0;
            break;
          }
        ring_at(s, flat(at), 0.08f, 0.15f, 0.55f, 0.4f, 0.1f, {1, 0.9f, 0.5f, 0.55f});
        break;
      }
      case EventKind::UnitEntered: {
        auto p = flat(e.unit_entered().at);
        SceneEffect d{EffectShape::SpawnDisc, 0, {}};
        // The spawn disc sits on the table at age 0 with colour (0.95, 0.92, 0.85, 0.5).
        d.p = {p[0], p[1], 0.08f, 0, 0.95f, 0.92f, 0.85f, 0.5f, 0, 0, 0, 0, 0};
        s.effects.push_back(d);
        break;
      }
      // Nothing to draw.
      case EventKind::CatWoke:
      case EventKind::ArmyIncome:
      case EventKind::TowerFired:
      case EventKind::TowerRemoved:
      case EventKind::NotEnoughCoins:
      case EventKind::NoRoom:
      case EventKind::UnsentSlotTakenByCat:
      case EventKind::NotOwnTerritory:
      case EventKind::RallySet:
      case EventKind::TowerUnpowered:
      case EventKind::CoinsCredited:
        break;
    }
  }
}

}  // namespace pel::scene
