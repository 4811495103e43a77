#pragma once
// Small match set-ups shared by the simulation tests.
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "sim/sim.hpp"

namespace pel::sim::fixtures {

inline constexpr double INF = std::numeric_limits<double>::infinity();

inline double dist(Vec2 a, Vec2 b) { return std::hypot(a[0] - b[0], a[1] - b[1]); }

// Gives every sector to `side`, all joined to its base.
inline void own_all(Sim& sim, std::uint8_t side) {
  for (Sector& s : sim.territory.sectors) {
    s.owner = side;
    s.connected = true;
  }
}

// A match past its countdown, with the computer side off.
inline Sim playing_sim(std::uint64_t seed = 1) {
  Sim sim = Sim::create(seed);
  sim.countdown = 0;
  sim.ai_enabled = false;
  return sim;
}

inline Unit make_unit(std::uint8_t side, UnitKind kind, double s, double lateral = 0) {
  Unit u;
  u.side = side;
  u.kind = kind;
  u.s = s;
  u.lateral = lateral;
  u.hp = u.max_hp = unit_spec(kind).hp;
  return u;
}

// A unit on the road, paid for and with its rocket ready.
inline Unit& add_unit(Sim& sim, std::uint8_t side, UnitKind kind, double s, double lateral = 0) {
  Unit u = make_unit(side, kind, s, lateral);
  u.id = sim.next_id++;
  u.paid_value = unit_spec(kind).price / unit_spec(kind).squad;
  u.rocket_left = true;
  sim.units.push_back(u);
  return sim.units.back();
}

inline Unit* unit_by_id(Sim& sim, std::uint32_t id) {
  return const_cast<Unit*>(sim::unit_by_id(std::as_const(sim.units), id));
}

inline Unit make_guard(std::uint8_t side, double s, Vec2 post) {
  Unit u = make_unit(side, UnitKind::Guard, s);
  u.guard = GuardDuty{};
  u.guard->pos = post;
  return u;
}

// A finished, powered tower of `side` in slot id `slot`.
inline Tower& put_tower(Sim& sim, std::uint8_t side, std::uint8_t slot, TowerKind kind, std::uint8_t level = 1) {
  Tower t;
  t.slot = slot;
  t.side = side;
  t.kind = kind;
  t.level = level;
  t.power = 35;
  auto& cell = sim.towers[slot / SLOTS_PER_SIDE][slot % SLOTS_PER_SIDE];
  cell = t;
  return *cell;
}

// As put_tower, by index in the side's own row, with a construction time on
// record.
inline Tower& add_tower(Sim& sim, std::uint8_t side, TowerKind kind, std::size_t index, std::uint8_t level = 1) {
  Tower& t = put_tower(sim, side, static_cast<std::uint8_t>(side * SLOTS_PER_SIDE + index), kind, level);
  t.build_total = 2.5;
  return t;
}

// Sectors 0..last0 are side 0's and the rest side 1's, all connected.
inline void split_territory(Sim& sim, std::size_t last0) {
  for (std::size_t j = 0; j < sim.territory.sectors.size(); ++j) sim.territory.sectors[j].owner = j <= last0 ? 0 : 1;
  sim.territory.refresh_connected();
}

inline std::size_t count_events(const Sim& sim, EventKind kind) {
  std::size_t n = 0;
  for (const SimEvent& e : sim.events) n += e.kind() == kind;
  return n;
}

}  // namespace pel::sim::fixtures
