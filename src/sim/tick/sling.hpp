#ifndef PEL_SIM_INTERNALS
#error "sim/tick/sling.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_SLING_HPP
#define PEL_SIM_TICK_SLING_HPP
// The child's slingshot casts.
#include <cstdint>
#include <optional>

#include "sim/match/balance.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Sim;

struct SlingCast {
  std::uint8_t side = 0;
  Vec3 target{};          // the aim point with its height
  double age = 0;         // seconds since the order
  bool released = false;  // the cast has left the slingshot
  bool gate = false;      // aims at the centre of an enemy gate box

  friend bool operator==(const SlingCast&, const SlingCast&) = default;
};

// Where a side's child stands on the table (0, -d) or (0, +d), as (x, y).
Vec2 home_gate_offset(std::uint8_t side);

// Where a cast leaves the slingshot when the side's child aims along the
// planar direction (dir_x, dir_y).
Vec3 sling_release_point(std::uint8_t side, double dir_x, double dir_y);

// How far from its slot a cast still reaches a tower of the level.
double sling_reach(std::uint8_t level);

// The slot id of the other side's tower nearest to (x, y) whose reach holds
// the point; ties go to the lower slot id.
std::optional<std::uint8_t> sling_tower_at(const Sim& sim, std::uint8_t side, double x, double y);

// Seconds before a side may cast again, ordered at match time t.
double sling_cooldown_at(double t);
// What a cast released at match time t deals at its centre.
double sling_damage_at(double t);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_SLING_HPP
