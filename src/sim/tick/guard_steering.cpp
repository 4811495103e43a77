// Guard steering: each barracks guard holds a post near its rally point,
// goes for enemies that come near it, and walks back when none is left.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "base/exact_math.hpp"
#include "data/branch_catalog.hpp"
#include "data/models.hpp"
#include "data/tower_footprint.hpp"
#include "sim/geometry/angles.hpp"
#include "sim/geometry/cat_contact.hpp"
#include "sim/geometry/float_key.hpp"
#include "sim/sim.hpp"
#include "sim/tick/damage.hpp"
#include "sim/tick/garrison.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/unit_movement.hpp"

namespace pel::sim {

namespace sp = data::specialization;

namespace {

// Reach of a guard without a crossbow.
constexpr double GUARD_REACH = 0.9;
// How hard guards closer than GUARD_SPACING push each other apart.
constexpr double GUARD_PUSH = 2.2;
// A step may not bring a guard this close to another one.
constexpr double GUARD_BODY = 0.66;
// The golden angle spreads guards standing on one point in id-fixed directions.
constexpr double GOLDEN_ANGLE = 2.399963;
// Clearance of a passing road unit: the guard's half width, the margin road
// units keep from each other, and slack.
constexpr double PASSING_CLEARANCE = SOLDIER_HALF_WIDTH + GROUND_SEPARATION_MARGIN + GUARD_PASSING_SLACK;
// Six radians per second, in ticks.
constexpr double MAX_TURN = 0.20000001043081284;
constexpr std::array<double, 11> HEADING_TURNS{0.0, 0.4, -0.4, 0.8, -0.8, 1.2, -1.2, 1.6, -1.6, 2.0, -2.0};

struct LiveUnit {
  std::size_t unit = 0;  // index in Sim::units
  std::uint32_t id = 0;
  std::uint8_t side = 0;
  bool flying = false;
};

struct LiveGuard {
  std::uint32_t id = 0;
  Vec2 point{};
};

struct RoadUnit {
  std::size_t live = 0;  // index in SteeringLists::live
  double half_width = 0;
  double half_length = 0;
  double s = 0;
  std::uint8_t side = 0;
  double speed = 0;
};

struct Footprint {
  Vec2 centre{};
  double radius = 0;
};

Vec2 left_normal(Vec2 tangent) { return {-tangent[1], tangent[0]}; }
Vec2 turned(Vec2 v, double a) {
  double c = base::exact::cos(a), s = base::exact::sin(a);
  return {c * v[0] - s * v[1], s * v[0] + c * v[1]};
}

// The unit vector of v, or nothing when 1 / |v| is no finite positive normal number.
std::optional<Vec2> unit_of(Vec2 v) { return unit_vector(v, length(v)); }

// Radius of a tower's footprint, widened by a guard's body.
double footprint_radius(const Tower& tower) {
  float grow = base::exact::pow(1.1f, static_cast<float>(std::clamp<int>(tower.level, 1, 3) - 1));
  return data::tower_model_scale(tower.kind) * data::TOWER_FOOTPRINT_FACTOR * static_cast<double>(grow) + 0.32;
}

bool inside_any(const std::vector<Footprint>& footprints, Vec2 p) {
  return std::any_of(footprints.begin(), footprints.end(), [&](const Footprint& f) {
    return !surely_beyond(p[0] - f.centre[0], p[1] - f.centre[1], f.radius) && distance(p, f.centre) < f.radius;
  });
}

// The cat's body is off limits unless it is high in a jump.
bool cat_in_the_air(const Cat& cat) {
  if (!cat.jump) return false;
  double p = (static_cast<double>(cat.age) / static_cast<double>(cat.jump->ticks) - 0.18) / 0.68;
  p = std::fmax(0.0, std::fmin(p, 1.0));
  return 4 * p * (1 - p) * CAT_JUMP_HEIGHT >= 1.8;
}

struct SteeringLists {
  std::vector<LiveUnit> live;
  // Positions of the live units. The guards' are taken at once, as they move
  // during the phase; nothing else moves in it, so the rest are taken when
  // first needed.
  std::vector<std::optional<Vec2>> points;
  std::vector<LiveGuard> guards;
  std::vector<RoadUnit> road;
  std::vector<Footprint> footprints;
};

// The enemies by one barracks' rally point that a guard of the given kind
// would go for, in live order. Nothing in the phase moves the live list or
// the rally points, so guards of one barracks share the list.
struct EnemyWatch {
  std::uint8_t slot = 0;
  std::uint8_t side = 0;
  bool ranger = false;
  double engage = 0;
  std::vector<std::uint32_t> near;  // indices into SteeringLists::live
};

// Work shared by the guards of one phase.
struct SteeringScratch {
  std::array<std::optional<double>, 2 * SLOTS_PER_SIDE> s_rally;
  std::vector<EnemyWatch> watches;
  std::vector<Footprint> near_footprints;
  std::vector<LiveGuard> near_guards;
};

const Vec2& point_of(const Sim& sim, SteeringLists& l, std::size_t live) {
  std::optional<Vec2>& p = l.points[live];
  if (!p) p = sim.units[l.live[live].unit].position(sim.path);
  return *p;
}

const std::vector<std::uint32_t>& enemies_near(const Sim& sim, SteeringScratch& scratch, SteeringLists& l,
                                               const Unit& u, const Tower& barracks, bool ranger, double engage) {
  const std::uint8_t slot = u.guard->slot;
  for (const EnemyWatch& w : scratch.watches)
    if (w.slot == slot && w.side == u.side && w.ranger == ranger && w.engage == engage) return w.near;
  EnemyWatch& w = scratch.watches.emplace_back();
  w.slot = slot;
  w.side = u.side;
  w.ranger = ranger;
  w.engage = engage;
  const Vec2 rally = barracks.rally;
  for (std::size_t i = 0; i < l.live.size(); ++i) {
    const LiveUnit& c = l.live[i];
    if (c.side == u.side || (c.flying && !ranger)) continue;
    const Vec2& point = point_of(sim, l, i);
    if (surely_beyond(point[0] - rally[0], point[1] - rally[1], engage)) continue;
    if (!(distance(point, rally) <= engage)) continue;
    w.near.push_back(static_cast<std::uint32_t>(i));
  }
  return w.near;
}

SteeringLists take_lists(const Sim& sim) {
  SteeringLists l;
  l.live.reserve(sim.units.size());
  l.points.reserve(sim.units.size());
  l.road.reserve(sim.units.size());
  for (std::size_t i = 0; i < sim.units.size(); ++i) {
    const Unit& u = sim.units[i];
    if (!u.alive()) continue;
    bool flying = data::flies(u.kind);
    l.live.push_back({i, u.id, u.side, flying});
    l.points.push_back(u.guard ? std::optional<Vec2>{u.position(sim.path)} : std::nullopt);
    if (u.guard) {
      l.guards.push_back({u.id, add(u.guard->pos, u.avoid)});
    } else if (!flying) {
      double assault = u.side < 2 && sim.assaults[u.side].remaining > 0 ? ASSAULT_SPEED : 1.0;
      l.road.push_back({l.live.size() - 1, unit_half_width(u.kind), unit_half_length(u.kind), u.s, u.side,
                        unit_spec(u.kind).speed * assault});
    }
  }
  for (std::size_t row = 0; row < 2; ++row)
    for (std::size_t i = 0; i < SLOTS_PER_SIDE; ++i) {
      const std::optional<Tower>& t = sim.towers[row][i];
      if (!t || row >= sim.slots.size() || i >= sim.slots[row].size()) continue;
      l.footprints.push_back({sim.slots[row][i], footprint_radius(*t)});
    }
  return l;
}

// Where a guard stands when nothing draws it away: its post along the road
// by the rally point, members 0 and 2 flanking member 1.
struct GuardPost {
  double s = 0;   // road distance of the post
  Vec2 home{};    // the standing point
  Vec2 normal{};  // the road's left normal there
};

GuardPost post_by_rally(const Sim& sim, const GuardDuty& duty, const Tower& barracks, double sigma,
                        SteeringScratch& scratch) {
  std::optional<double>& rally_at = scratch.s_rally[duty.slot];
  if (!rally_at) rally_at = sim.path.project(barracks.rally[0], barracks.rally[1]).first;
  double s_rally = *rally_at;
  GuardPost post;
  post.s = s_rally + (1.0 - static_cast<double>(duty.member)) * GUARD_POST_SPACING * sigma;
  auto [road_point, tangent] = sim.path.sample(post.s);
  post.normal = left_normal(tangent);
  post.home = add(road_point, scaled(post.normal, duty.member == 1 ? 0.08 : -0.04));
  return post;
}

// The enemy a guard goes for: the nearest of those by the rally point, the
// lower id on a tie.
struct GuardEnemy {
  const LiveUnit* unit = nullptr;
  Vec2 point{};
};

GuardEnemy nearest_enemy(const Sim& sim, SteeringScratch& scratch, SteeringLists& l, const Unit& u,
                         const Tower& barracks, bool ranger, double engage, Vec2 pos) {
  GuardEnemy enemy;
  std::uint64_t best_key = 0;
  for (std::uint32_t i : enemies_near(sim, scratch, l, u, barracks, ranger, engage)) {
    const LiveUnit& c = l.live[i];
    const Vec2& point = *l.points[i];
    std::uint64_t key = total_order_key(length_sq(sub(point, pos)));
    if (enemy.unit == nullptr || key < best_key || (key == best_key && c.id < enemy.unit->id)) {
      enemy.unit = &c;
      enemy.point = point;
      best_key = key;
    }
  }
  return enemy;
}

// Guards standing too close push each other apart.
Vec2 spacing_push(const SteeringLists& l, const Unit& u, Vec2 pos) {
  Vec2 push{};
  for (const LiveGuard& g : l.guards) {
    if (g.id == u.id) continue;
    Vec2 away = sub(pos, g.point);
    double d = length(away);
    if (!(d <= 1.5 && d < GUARD_SPACING)) continue;
    std::optional<Vec2> dir = unit_of(away);
    if (!dir) {
      // Both guards of the pair find the same angle; the higher id takes the
      // opposite way, or the two would be pushed along together.
      double a = static_cast<double>(static_cast<std::uint32_t>(u.id + g.id)) * GOLDEN_ANGLE;
      double way = u.id < g.id ? 1.0 : -1.0;
      dir = Vec2{way * base::exact::cos(a), way * base::exact::sin(a)};
    }
    push = add(push, scaled(*dir, (GUARD_SPACING - d) * GUARD_PUSH));
  }
  return push;
}

// Without an enemy the guard holds its post, stepping aside for friendly
// road units passing it.
Vec2 post_or_aside(const Sim& sim, SteeringLists& l, const Unit& u, const GuardPost& post, double sigma) {
  double clear = 0;
  for (const RoadUnit& r : l.road) {
    if (r.side != u.side) continue;
    double q = (post.s - r.s) * sigma;
    if (!(q >= -0.6 - r.half_length && q <= r.half_length + r.speed * 1.6)) continue;
    double across =
        std::fabs(dot(sub(point_of(sim, l, r.live), post.home), post.normal)) + r.half_width + PASSING_CLEARANCE;
    clear = std::fmax(clear, across);
  }
  if (!(clear > 0)) return post.home;
  double side_sign = u.guard->member == 1 ? -sigma : sigma;
  Vec2 first = add(post.home, scaled(post.normal, clear * side_sign));
  Vec2 second = sub(post.home, scaled(post.normal, clear * side_sign));
  if (inside_any(l.footprints, first) && !inside_any(l.footprints, second)) return second;
  return first;
}

// Only footprints and guards within a step of the guard can block a
// heading; the rest are left out with a margin far beyond rounding (which
// stays small while the numbers do). Neither the guard itself nor a guard it
// already stands against blocks it.
void gather_blockers(const SteeringLists& l, const Unit& u, Vec2 pos, double step, SteeringScratch& scratch) {
  const double pad = std::fabs(step) + 1e-6;
  const bool bounded = std::fabs(pos[0]) <= 1e6 && std::fabs(pos[1]) <= 1e6 && std::fabs(step) <= 1e6;
  std::vector<Footprint>& near_footprints = scratch.near_footprints;
  near_footprints.clear();
  for (const Footprint& f : l.footprints) {
    if (bounded && f.radius <= 1e6 && distance(pos, f.centre) > f.radius + pad) continue;
    near_footprints.push_back(f);
  }
  std::vector<LiveGuard>& near_guards = scratch.near_guards;
  near_guards.clear();
  for (const LiveGuard& g : l.guards) {
    if (g.id == u.id) continue;
    double d = distance(pos, g.point);
    if (d < GUARD_BODY) continue;
    if (bounded && d > GUARD_BODY + pad) continue;
    near_guards.push_back(g);
  }
}

// The step's end: the unblocked heading nearest the aim, turning as little
// as it can, the guard's member choosing which way it tries first; the guard
// stays where it is when every heading is blocked.
Vec2 choose_step(const SteeringScratch& scratch, std::uint8_t member, Vec2 pos, Vec2 aim, double step) {
  Vec2 heading = unit_of(sub(aim, pos)).value_or(Vec2{0.0, 1.0});
  std::optional<Vec2> chosen;
  double best_score = 0;
  for (double base_turn : HEADING_TURNS) {
    double turn = member == 1 ? -base_turn : base_turn;
    Vec2 cand = add(pos, scaled(turned(heading, turn), step));
    bool blocked = std::any_of(scratch.near_footprints.begin(), scratch.near_footprints.end(),
                               [&](const Footprint& f) { return distance(cand, f.centre) < f.radius - 1e-5; });
    if (!blocked)
      blocked = std::any_of(scratch.near_guards.begin(), scratch.near_guards.end(),
                            [&](const LiveGuard& g) { return distance(cand, g.point) < GUARD_BODY; });
    if (!blocked) {
      double score = std::fabs(turn) * 6e-5 + length_sq(sub(cand, aim));
      if (!chosen || score < best_score) {
        chosen = cand;
        best_score = score;
      }
    }
    // Without a step every heading lands on the guard's own point (up to the
    // sign of a zero): the first is blocked exactly when all are, and a later
    // one never scores lower.
    if (step == 0) break;
  }
  return chosen.value_or(pos);
}

// Out of any tower footprint the step ends in, along the way out of it.
Vec2 out_of_footprints(const SteeringLists& l, Vec2 next, Vec2 normal) {
  for (const Footprint& f : l.footprints) {
    Vec2 out = sub(next, f.centre);
    if (surely_beyond(out[0], out[1], f.radius)) continue;
    double d = length(out);
    if (!(d < f.radius)) continue;
    Vec2 dir = d == 0 ? normal : scaled(out, 1 / d);
    next = add(f.centre, scaled(dir, f.radius));
  }
  return next;
}

// A guard may leave the cat's body but never walk deeper into it.
Vec2 off_the_cat(const Cat& cat, Vec2 pos, Vec2 next) {
  if (cat_in_the_air(cat)) return next;
  double after = cat_clearance(cat.position[0], cat.position[1], cat.angle, next[0], next[1], 0.2);
  double before = cat_clearance(cat.position[0], cat.position[1], cat.angle, pos[0], pos[1], 0.2);
  return after < std::fmin(before, 0.0) ? pos : next;
}

// The guard turns at most MAX_TURN a tick toward its enemy, else toward
// where it walks, else down the road.
void turn_toward(const Sim& sim, const Unit& u, GuardDuty& duty, const GuardEnemy& enemy, Vec2 pos, Vec2 next,
                 bool moved, double sigma) {
  Vec2 look{};
  if (enemy.unit != nullptr) {
    look = sub(enemy.point, next);
  } else if (!moved) {
    look = scaled(sim.path.sample(u.s).second, sigma);
  } else {
    look = sub(next, pos);
  }
  if (length_sq(look) > 1e-6) {
    double diff = wrap_angle(base::exact::atan2(look[1], look[0]) - duty.facing);
    duty.facing += std::clamp(diff, -MAX_TURN, MAX_TURN);
  }
}

// One guard's walk in the tick: its post, the enemy it goes for, the push of
// the guards around it, then one step toward the goal past the towers,
// the other guards and the cat, and the turn toward what it faces.
void steer_guard(Sim& sim, Unit& u, const Tower& barracks, SteeringLists& l, SteeringScratch& scratch) {
  GuardDuty& duty = *u.guard;
  const bool ranger = duty.branch.path == 2;
  double reach = GUARD_REACH;
  if (ranger && duty.branch.rank > 0)
    reach = sp::at_rank(sp::branch_by_kind_path(TowerKind::Barracks, 2)->radius, duty.branch.rank);
  const double sigma = u.side == 0 ? 1.0 : -1.0;
  const Vec2 pos = duty.pos;

  const GuardPost post = post_by_rally(sim, duty, barracks, sigma, scratch);
  double engage = ranger ? reach * 0.5 + ENGAGE_RADIUS : ENGAGE_RADIUS;
  const GuardEnemy enemy = nearest_enemy(sim, scratch, l, u, barracks, ranger, engage, pos);
  const Vec2 push = spacing_push(l, u, pos);

  Vec2 goal = post.home;
  if (enemy.unit != nullptr) {
    // A ranger in bow reach holds its ground.
    if (!(ranger && distance(pos, enemy.point) <= 0.88 * reach)) goal = enemy.point;
  } else {
    goal = post_or_aside(sim, l, u, post, sigma);
  }

  Vec2 aim = add(goal, push);
  double slow = u.slow_t > 0 ? 1 - u.slow_amt : 1.0;
  double step = std::min(std::max(distance(aim, pos) - 0.035, 0.0), slow * GUARD_SPEED * TICK_SECONDS);
  if (!ranger && enemy.unit != nullptr && distance(aim, pos) <= 0.77 && length(push) < 0.025) step = 0;

  gather_blockers(l, u, pos, step, scratch);
  Vec2 next = choose_step(scratch, duty.member, pos, aim, step);
  next = out_of_footprints(l, next, post.normal);
  next = off_the_cat(sim.cat, pos, next);

  duty.pos = next;
  bool moved = distance(next, pos) > 1e-4;
  turn_toward(sim, u, duty, enemy, pos, next, moved, sigma);

  auto [s, lateral] = sim.path.project(next[0], next[1]);
  u.s = s;
  u.lateral = lateral;
  u.moving = moved;
  u.anim += moved ? 0.045f : 0.033333335f;
  u.walk_blend += ((moved ? 1.0f : 0.0f) - u.walk_blend) * 0.2f;
}

}  // namespace

void guard_walk_phase(Sim& sim) {
  bool any = std::any_of(sim.units.begin(), sim.units.end(), [](const Unit& u) { return u.guard && u.alive(); });
  if (!any) return;
  SteeringLists lists = take_lists(sim);
  SteeringScratch scratch;
  for (Unit& u : sim.units) {
    if (!u.guard) continue;
    if (u.effects.frozen > 0) {
      u.moving = false;
      u.walk_blend *= 0.8f;
      continue;
    }
    if (!u.alive() || u.guard->slot >= 2 * SLOTS_PER_SIDE) continue;
    const std::optional<Tower>& barracks = sim.towers[u.guard->slot / SLOTS_PER_SIDE][u.guard->slot % SLOTS_PER_SIDE];
    if (!barracks) continue;
    steer_guard(sim, u, *barracks, lists, scratch);
  }
}

}  // namespace pel::sim
