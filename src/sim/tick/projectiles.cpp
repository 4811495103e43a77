// Projectiles: launch, flight and landing.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "data/branch_catalog.hpp"
#include "sim/sim.hpp"
#include "sim/tick/branch_effects.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/sling_landing.hpp"

namespace pel::sim {

namespace spec = data::specialization;

namespace {

struct Flight {
  double speed;
  double arc;
};

// By ProjectileKind; the slingshot's speed depends on the distance.
constexpr auto FLIGHT =
    data::per_value<ProjectileKind, Flight>({{17, 0.02}, {9, 0.65}, {7.5, 0.55}, {0, 9}, {8.5, 1.4}});
// Even a shot at its own feet takes a few ticks, so it can be seen.
constexpr double MIN_FLIGHT_SECONDS = 0.075;
constexpr double SLING_FLIGHT_SECONDS = 1.85;
constexpr double SLING_MIN_SPEED = 0.1;
constexpr double DIRECT_HIT_DISTANCE = 0.8;

bool homes(ProjectileKind k) {
  switch (k) {
    case ProjectileKind::Flak:
    case ProjectileKind::Rocket: return true;
    case ProjectileKind::Pellet:
    case ProjectileKind::Shell:
    case ProjectileKind::Sling: return false;
  }
  return false;
}

double clamp01(double v) { return std::fmin(std::fmax(v, 0.0), 1.0); }

// Unit vector from a to b, or the fallback when the distance is 0 or not finite.
Vec3 direction(Vec3 a, Vec3 b, Vec3 fallback) {
  Vec3 d{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  if (!(len > 0) || !std::isfinite(len)) return fallback;
  return {d[0] / len, d[1] / len, d[2] / len};
}

double knock_strength(ProjectileKind k) {
  switch (k) {
    case ProjectileKind::Pellet:
    case ProjectileKind::Flak:
      return 1.8;
    case ProjectileKind::Shell:
      return 4.0;
    case ProjectileKind::Sling:
    case ProjectileKind::Rocket:
      return 9.0;
  }
  return 1.8;
}

// Aim points of the units, each taken at most once in the phase: nothing in
// it moves a unit or changes the unit list.
struct AimPoints {
  const Sim& sim;
  std::vector<Vec2> points;
  std::vector<bool> known;

  explicit AimPoints(const Sim& s) : sim(s), points(s.units.size()), known(s.units.size(), false) {}

  Vec2 at(std::size_t i) {
    if (!known[i]) {
      points[i] = aim_point(sim.path, sim.units[i]);
      known[i] = true;
    }
    return points[i];
  }
};

// Index of the first live unit with the id, in unit order. Units mostly keep
// the order their rising ids were given in; then a binary search finds it.
std::optional<std::size_t> live_unit_index(const Sim& sim, bool ids_rising, std::uint32_t id) {
  const std::vector<Unit>& units = sim.units;
  if (ids_rising) {
    auto it = std::lower_bound(units.begin(), units.end(), id, [](const Unit& u, std::uint32_t v) { return u.id < v; });
    if (it == units.end() || it->id != id || !(it->hp > 0)) return std::nullopt;
    return static_cast<std::size_t>(it - units.begin());
  }
  const Unit* u = living_unit(units, id);
  if (u == nullptr) return std::nullopt;
  return static_cast<std::size_t>(u - units.data());
}

void land(Sim& sim, const Projectile& p, AimPoints& aims) {
  const bool sling = p.kind == ProjectileKind::Sling;
  std::vector<std::uint32_t> hits;
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    Unit& u = sim.units[i];
    if (u.side == p.side || !(u.hp > 0)) continue;
    // Neither a direct hit nor splash can reach a unit that is not the
    // target of a shot without splash.
    if (!(p.target && *p.target == u.id) && !(p.radius > 0)) continue;
    Vec2 a = aims.at(i);
    Vec3 a3 = lifted(a, u.kind);
    double d3 = distance_3d(a3, p.pos);
    double r = sling ? distance(a, {p.pos[0], p.pos[1]}) : d3;
    bool direct = p.target && *p.target == u.id && d3 < DIRECT_HIT_DISTANCE;
    bool splash = p.radius > 0 && r <= p.radius;
    if (!direct && !splash) continue;
    double scale = sling ? 1 - 0.4 * clamp01(r / p.radius) : 1.0;
    double bonus = 1;
    if (p.branch.effect == spec::PENCIL && data::is_vehicle(u.kind)) {
      const spec::BranchSpec* b = spec::branch_by_id(spec::PENCIL);
      if (b != nullptr) bonus = spec::at_rank(b->power, p.branch.rank);
    }
    damage_unit(u, scale * p.damage * bonus);
    hits.push_back(u.id);
    if (p.kind == ProjectileKind::Rocket) u.ink = 1.0f;
    double strength = knock_strength(p.kind);
    Vec3 push = direction({p.from[0], p.from[1], 0}, {a[0], a[1], 0}, {0, 1, 0});
    u.hit_impulse = {strength * push[0], strength * push[1]};
    u.recoil = 1.0f;
  }
  bool struck = false;
  if (sling) struck = sling_landing_strikes(sim, p);
  projectile_landing_effect(sim, p, hits);
  const bool hit = !hits.empty() || struck;
  if (hit) sim.shots_hit += 1;
  SimEvent e = SimEvent::make(EventKind::ProjectileLanded, static_cast<std::uint8_t>(p.kind));
  e.put_u8(2, hit ? 1 : 0);
  e.put_f32(4, static_cast<float>(p.pos[0]));
  e.put_f32(8, static_cast<float>(p.pos[1]));
  e.put_f32(12, static_cast<float>(p.pos[2]));
  e.put_f32(16, static_cast<float>(p.radius));
  sim.push_event(e);
}

}  // namespace

Vec3 Projectile::point_at(double at) const {
  double v = clamp01(at / duration);
  double w = 1 - v;
  return {v * to[0] + w * from[0], v * to[1] + w * from[1], v * to[2] + w * from[2] + 4 * arc * v * w};
}

std::pair<Vec3, Vec3> Projectile::position_at() const {
  Vec3 ahead = point_at(age + 0.025);
  Vec3 heading = direction(pos, ahead, direction(from, to, {0, 1, 0}));
  return {pos, heading};
}

void Sim::launch(std::uint8_t side, ProjectileKind kind, Vec3 from, Vec3 to, std::optional<std::uint32_t> target,
                 double damage, double radius) {
  double d = distance_3d(from, to);
  Flight f = FLIGHT.at(static_cast<std::size_t>(kind));
  if (kind == ProjectileKind::Sling) f.speed = std::fmax(d / SLING_FLIGHT_SECONDS, SLING_MIN_SPEED);
  // fmax drops a NaN; an infinite flight would never land, so it gets the
  // shortest one instead.
  double duration = std::fmax(d / f.speed, MIN_FLIGHT_SECONDS);
  if (!std::isfinite(duration)) duration = MIN_FLIGHT_SECONDS;

  Projectile p;
  p.id = next_projectile;
  p.side = side;
  p.kind = kind;
  p.from = from;
  p.to = to;
  p.pos = from;
  p.age = 0;
  p.duration = duration;
  p.arc = f.arc;
  p.target = target;
  p.damage = damage;
  p.radius = radius;
  projectiles.push_back(p);
  next_projectile += 1;
  shots_fired += 1;

  Vec3 dir = direction(from, to, {0, 1, 0});
  SimEvent e = SimEvent::make(EventKind::ProjectileLaunched, static_cast<std::uint8_t>(kind));
  e.put_f32(4, static_cast<float>(from[0]));
  e.put_f32(8, static_cast<float>(from[1]));
  e.put_f32(12, static_cast<float>(from[2]));
  e.put_f32(16, static_cast<float>(dir[0]));
  e.put_f32(20, static_cast<float>(dir[1]));
  e.put_f32(24, static_cast<float>(dir[2]));
  push_event(e);
}

void projectile_phase(Sim& sim) {
  std::vector<Projectile> landed;
  std::vector<Projectile> flying;
  flying.reserve(sim.projectiles.size());
  AimPoints aims(sim);
  const bool ids_rising = std::adjacent_find(sim.units.begin(), sim.units.end(), [](const Unit& a, const Unit& b) {
                            return !(a.id < b.id);
                          }) == sim.units.end();
  for (Projectile& p : sim.projectiles) {
    if (homes(p.kind) && p.target) {
      if (std::optional<std::size_t> i = live_unit_index(sim, ids_rising, *p.target)) {
        p.to = lifted(aims.at(*i), sim.units[*i].kind);
      }
    }
    p.age += TICK_SECONDS;
    p.pos = p.point_at(p.age);
    // Written so that a NaN age or duration lands the shot rather than keeping it.
    if (!(p.age < p.duration)) {
      landed.push_back(p);
    } else {
      flying.push_back(p);
    }
  }
  sim.projectiles = std::move(flying);
  for (const Projectile& p : landed) land(sim, p, aims);
}

}  // namespace pel::sim
