// Wave queues and deployment.
#include "sim/tick/wave_queue.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/fatal.hpp"
#include "base/log.hpp"
#include "base/number_text.hpp"
#include "base/saturating.hpp"
#include "data/enum_names.hpp"
#include "sim/geometry/angles.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"
#include "sim/tick/unit_movement.hpp"

namespace pel::sim {

namespace {

// Lateral jitter of a new unit; tanks are wide and keep to their line.
double jitter_amplitude(UnitKind k) { return k == UnitKind::Tank ? 0.014 : 0.035; }

// Extra clearance between two aircraft at the road's end.
constexpr double FLYING_ENTRY_MARGIN = 0.3;

void write_number(std::string& out, double v) { out += std::isfinite(v) ? base::format_f64(v) : "null"; }

}  // namespace

std::uint64_t waiting_room(const Sim& sim, std::uint8_t side, bool flying) {
  std::uint64_t waiting = 0;
  for (const Unit& u : sim.deployments)
    if (u.side == side && data::flies(u.kind) == flying) waiting += 1;
  std::uint64_t cap = flying ? FLYING_UNIT_CAP : GROUND_UNIT_CAP;
  return waiting >= cap ? 0 : cap - waiting;
}

std::uint64_t Sim::send_room(std::uint8_t side, UnitKind kind) const {
  return waiting_room(*this, side, data::flies(kind));
}

std::string campaign_deploy_line(std::uint8_t arena, std::uint16_t wave, UnitKind kind, double t, double price) {
  std::string out = "CAMPAIGN_DEPLOY {\"arena\":";
  out += std::to_string(arena);
  out += ",\"wave\":";
  out += std::to_string(wave);
  out += ",\"kind\":\"";
  out += data::enum_name(kind);
  out += "\",\"t\":";
  write_number(out, t);
  out += ",\"price\":";
  write_number(out, price);
  out += '}';
  return out;
}

namespace {

bool flying_entry_blocked(const Unit& c, const Vec2& c_at, const Unit& p, const Vec2& p_at) {
  return distance(c_at, p_at) < unit_half_width(p.kind) + unit_half_width(c.kind) + FLYING_ENTRY_MARGIN;
}

// entry_blocked with the entering unit's position given (read only when it
// flies); the cheap road-distance test goes first.
bool entry_blocked_at(const Unit& c, const Vec2& c_at, const Unit& p, const Sim& sim) {
  if (data::flies(c.kind)) {
    if (!data::flies(p.kind)) return false;
    return flying_entry_blocked(c, c_at, p, p.position(sim.path));
  }
  return std::fabs(p.s - c.s) < unit_half_length(p.kind) + unit_half_length(c.kind) + UNIT_GAP && units_overlap(c, p);
}

// No two ground units stand in each other's way farther apart along the road
// than this: twice the longest half length and the gap, with room to spare.
double entry_reach() {
  static const double reach = [] {
    double longest = 0;
    for (int k = 0; k < 256; ++k) longest = std::max(longest, unit_half_length(static_cast<UnitKind>(k)));
    double r = longest + longest + UNIT_GAP + 1.0;
    return std::isnan(r) ? std::numeric_limits<double>::infinity() : r;
  }();
  return reach;
}

// The field units that could keep a waiting unit off the road: for each road
// distance the waiting ground units stand at, the ground units near it, and
// every flying unit with its position. Whether a unit is blocked does not
// depend on the order it is tested in, so only these need the exact test.
class EntryCandidates {
 public:
  explicit EntryCandidates(const Sim& sim) : reach_(entry_reach()) {
    for (const Unit& c : sim.deployments) {
      if (data::flies(c.kind)) {
        any_flying_ = true;
      } else if (!find(c.s)) {
        points_.push_back({c.s, {}});
      }
    }
    for (std::size_t i = 0; i < sim.units.size(); ++i) add(sim, i, {}, false);
  }

  // A unit appended to the field, its position given when it flies.
  void add(const Sim& sim, std::size_t i, const Vec2& at, bool at_known) {
    const Unit& p = sim.units[i];
    if (data::flies(p.kind)) {
      if (any_flying_) fliers_.push_back({i, at_known ? at : p.position(sim.path)});
      return;
    }
    // The same subtraction as the exact test, against a wider bound.
    for (Point& e : points_)
      if (std::fabs(p.s - e.s) < reach_) e.near.push_back(i);
  }

  bool blocked(const Sim& sim, const Unit& c, const Vec2& c_at) const {
    if (data::flies(c.kind)) {
      for (const auto& [i, p_at] : fliers_)
        if (flying_entry_blocked(c, c_at, sim.units[i], p_at)) return true;
      return false;
    }
    const Point* e = find(c.s);
    if (!e) return false;
    for (std::size_t i : e->near)
      if (entry_blocked_at(c, c_at, sim.units[i], sim)) return true;
    return false;
  }

 private:
  struct Point {
    double s;
    std::vector<std::size_t> near;
  };

  // Matched by bits, so a NaN distance finds its own entry.
  const Point* find(double s) const {
    for (const Point& e : points_)
      if (std::bit_cast<std::uint64_t>(e.s) == std::bit_cast<std::uint64_t>(s)) return &e;
    return nullptr;
  }

  double reach_;
  bool any_flying_ = false;
  std::vector<Point> points_;
  std::vector<std::pair<std::size_t, Vec2>> fliers_;
};

}  // namespace

bool entry_blocked(const Unit& c, const Unit& p, const Sim& sim) {
  Vec2 c_at = data::flies(c.kind) ? c.position(sim.path) : Vec2{};
  return entry_blocked_at(c, c_at, p, sim);
}

void entry_step(Sim& sim) {
  if (sim.deployments.empty()) return;
  EntryCandidates candidates(sim);
  // The units still waiting close up in place, in their order.
  std::vector<Unit>& deployments = sim.deployments;
  std::size_t waiting = 0;
  for (std::size_t i = 0; i < deployments.size(); ++i) {
    Unit& c = deployments[i];
    Vec2 c_at = data::flies(c.kind) ? c.position(sim.path) : Vec2{};
    if (candidates.blocked(sim, c, c_at)) {
      if (waiting != i) deployments[waiting] = std::move(c);
      waiting += 1;
      continue;
    }
    Vec2 at = c.position(sim.path);
    SimEvent e = SimEvent::make(EventKind::UnitEntered, c.side);
    e.put_u8(2, static_cast<std::uint8_t>(c.kind));
    e.put_f64(8, at[0]);
    e.put_f64(16, at[1]);
    // At once, so that the rest of the pass is tested against it too.
    sim.units.push_back(std::move(c));
    candidates.add(sim, sim.units.size() - 1, at, true);
    sim.push_event(e);
  }
  deployments.resize(waiting);
}

void Sim::deploy_squad(std::uint8_t side, UnitKind kind, double paid) {
  if (side > 1) base::fatal("отряд отправлен несуществующей стороной");
  if (arena >= 1 && arena <= 10) {
    if (side == 0) {
      std::uint16_t& n = campaign.orders[Stats::send_index(kind)];
      n = base::saturating_add<std::uint16_t>(n, 1);
    } else if (arena >= 2) {
      auto log = base::logger("pelmark::campaign_ai");
      if (log->should_log(spdlog::level::debug))
        log->debug("{}", campaign_deploy_line(arena, campaign.ai_wave, kind, t, paid));
    }
  }

  double before = army_income[side];
  army_income[side] = std::min(before + ARMY_INCOME_SHARE * paid, ARMY_INCOME_CAP);
  SimEvent raised = SimEvent::make(EventKind::ArmyIncome, side);
  raised.put_u8(2, static_cast<std::uint8_t>(kind));
  raised.put_f64(8, army_income[side] - before);
  push_event(raised);

  // Squads sent late in a match are tougher.
  const UnitSpec& us = unit_spec(kind);
  double k = std::max((t - LATE_START_SECONDS) / LATE_STEP_SECONDS, 0.0);
  double hp = us.hp * late_strength(k);
  double d = side == 0 ? 1.0 : -1.0;
  std::uint8_t n = us.squad;
  for (std::uint8_t m = 1; m <= n; ++m) {
    // Members alternate right and left of the line; an odd squad's last
    // member walks in the middle.
    double offset = 0;
    if (n > 1 && !(m == n && n % 2 == 1)) offset = m % 2 == 1 ? -us.lateral : us.lateral;
    double v = rng.unit() - 0.5;
    double w = rng.unit();
    Unit u;
    u.side = side;
    u.kind = kind;
    u.s = side == 0 ? 0.0 : path.total;
    u.lateral = d * (v * jitter_amplitude(kind) + offset);
    u.hp = hp;
    u.max_hp = hp;
    u.paid_value = paid / n;
    u.rocket_cd = 0.8;
    u.rocket_aim = side == 0 ? PI_F32 / 2 : -PI_F32 / 2;
    u.anim = static_cast<float>(w) * TAU_F32;
    u.walk_blend = 1;
    u.rocket_left = true;
    u.moving = true;
    u.effects.hit_age = 100;
    u.id = next_id;
    next_id += 1;
    deployments.push_back(std::move(u));
  }
  entry_step(*this);
}

void wave_queue_phase(Sim& sim) {
  for (std::uint8_t side = 0; side < 2; ++side) {
    auto& queue = sim.wave_queues[side];
    if (queue.empty()) continue;
    QueuedWave& head = queue.front();
    bool due = head.wait_ticks == 0;
    if (!due) {
      head.wait_ticks -= 1;
      due = head.wait_ticks == 0;
    }
    // Strictly from the head: a wave that does not fit holds up the rest.
    if (!due || sim.send_room(side, head.kind) < unit_spec(head.kind).squad) continue;
    QueuedWave wave = head;
    queue.erase(queue.begin());
    sim.deploy_squad(side, wave.kind, wave.paid);
  }
}

void deployment_phase(Sim& sim) { entry_step(sim); }

}  // namespace pel::sim
