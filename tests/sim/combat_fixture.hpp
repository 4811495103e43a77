#pragma once
// A match in play with nothing on the board, and helpers to put units and
// towers on it.
#include "sim/sim.hpp"

namespace pel::sim::testing {

// Play has started, the computer side is off, the board is empty.
inline Sim empty_match(std::uint64_t seed = 1) {
  Sim sim = Sim::create(seed);
  sim.countdown = 0;
  sim.ai_enabled = false;
  return sim;
}

inline Unit& add_unit(Sim& sim, std::uint8_t side, UnitKind kind, double s, double lateral = 0) {
  Unit u;
  u.id = sim.next_id++;
  u.side = side;
  u.kind = kind;
  u.s = s;
  u.lateral = lateral;
  u.hp = u.max_hp = unit_spec(kind).hp;
  u.paid_value = unit_spec(kind).price / unit_spec(kind).squad;
  u.rocket_left = true;
  sim.units.push_back(u);
  return sim.units.back();
}

inline Unit* unit_by_id(Sim& sim, std::uint32_t id) {
  for (Unit& u : sim.units)
    if (u.id == id) return &u;
  return nullptr;
}

// A finished, powered tower of the side in slot index `index` of its own row.
inline Tower& add_tower(Sim& sim, std::uint8_t side, TowerKind kind, std::size_t index, std::uint8_t level = 1) {
  Tower t;
  t.side = side;
  t.kind = kind;
  t.level = level;
  t.slot = static_cast<std::uint8_t>(side * SLOTS_PER_SIDE + index);
  t.power = 35;
  t.build_left = 0;
  t.build_total = 2.5;
  sim.towers[side][index] = t;
  return *sim.towers[side][index];
}

inline std::size_t count_events(const Sim& sim, EventKind kind) {
  std::size_t n = 0;
  for (const SimEvent& e : sim.events) n += e.kind() == kind ? 1 : 0;
  return n;
}

}  // namespace pel::sim::testing
