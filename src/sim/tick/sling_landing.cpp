// The slingshot's landing on gates and towers.
#include "sim/tick/sling_landing.hpp"

#include <algorithm>
#include <cmath>

#include "base/exact_math.hpp"
#include "sim/match/balance.hpp"
#include "sim/sim.hpp"
#include "sim/tick/damage.hpp"

namespace pel::sim {

namespace {

// A cast strikes a tower only between these heights: lower it has hit the
// table, higher it flies over the roof.
constexpr double TOWER_STRIKE_LOW = 0.05;
constexpr double TOWER_STRIKE_HIGH = 1.5699999999999998;

bool strike_gate(Sim& sim, const Projectile& p) {
  auto gate = static_cast<std::uint8_t>(1 - p.side);
  for (const Box& box : gate_box(sim.arena, gate)) {
    if (!(p.pos[0] >= box[0] && p.pos[0] <= box[3] && p.pos[1] >= box[1] && p.pos[1] <= box[4])) continue;
    Vec3 c = box_center(box);
    double dx = c[0] - p.pos[0], dy = c[1] - p.pos[1], dz = c[2] - p.pos[2];
    if (!(dx * dx + dy * dy + dz * dz < 1e-8)) return false;
    sim.sling_rng.next();
    std::uint8_t before = sim.lives[gate];
    // The slingshot's own stream decides whether the gate gives way.
    if (sim.sling_rng.x % GATE_CAST_ODDS == 0) {
      sim.lives[gate] = static_cast<std::uint8_t>(std::max(before - GATE_CAST_LIVES, 0));
      if (sim.lives[gate] < before) sim.gate_hits[gate] += 1;
    }
    SimEvent e = SimEvent::make(EventKind::SlingGateHit, gate);
    e.put_u8(2, static_cast<std::uint8_t>(before - sim.lives[gate]));
    e.put_f32(4, static_cast<float>(p.pos[0]));
    e.put_f32(8, static_cast<float>(p.pos[1]));
    e.put_f32(12, static_cast<float>(p.pos[2]));
    sim.push_event(e);
    return true;
  }
  return false;
}

bool strike_tower(Sim& sim, const Projectile& p) {
  if (!(p.pos[2] >= TOWER_STRIKE_LOW && p.pos[2] <= TOWER_STRIKE_HIGH)) return false;
  auto slot = sling_tower_at(sim, p.side, p.pos[0], p.pos[1]);
  if (!slot) return false;
  auto& cell = sim.towers[*slot / SLOTS_PER_SIDE][*slot % SLOTS_PER_SIDE];
  Tower& t = *cell;
  if (t.sling_hits < 255) t.sling_hits += 1;
  auto left = static_cast<std::uint8_t>(std::max(t.level - t.sling_hits, 0));
  const Vec2 at = sim.slots[*slot / SLOTS_PER_SIDE][*slot % SLOTS_PER_SIDE];

  SimEvent e = SimEvent::make(EventKind::SlingTowerHit, t.side);
  e.put_u8(2, *slot);
  e.put_u8(3, t.level);
  e.put_u8(4, left);
  e.put_u8(5, data::enum_id(t.kind));
  e.put_f64(8, t.branch.cooldown);
  e.put_u8(16, t.branch.path);
  e.put_u8(17, t.branch.rank);
  e.put_u8(18, t.branch.burst);
  e.put_f64(24, at[0]);
  e.put_f64(32, at[1]);
  if (t.target) {
    e.put_u32(40, 1);
    if (const Unit* u = unit_by_id(sim.units, *t.target)) {
      Vec2 aim = aim_point(sim.path, *u);
      e.put_f32(44, static_cast<float>(base::exact::atan2(aim[1] - at[1], aim[0] - at[0])));
    }
  }
  // A tower that has taken as many casts as it has levels falls, without refund.
  if (t.sling_hits >= t.level) cell.reset();
  sim.push_event(e);
  return true;
}

}  // namespace

bool sling_landing_strikes(Sim& sim, const Projectile& landed) {
  if (landed.side > 1) return false;
  if (landed.radius == 0) return strike_gate(sim, landed);
  return strike_tower(sim, landed);
}

}  // namespace pel::sim
