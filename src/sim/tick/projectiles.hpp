#ifndef PEL_SIM_INTERNALS
#error "sim/tick/projectiles.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_PROJECTILES_HPP
#define PEL_SIM_TICK_PROJECTILES_HPP
// Shots in flight and the lasting paint puddles they leave.
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include "data/enum_names.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

// Values are digested and sent in events; the names are ours.
enum class ProjectileKind : std::uint8_t {
  Pellet,   // 0: unit guns, Cannon towers, ricochet bounces
  Shell,    // 1: Tank and Guard shots, pencil Cannons
  Flak,     // 2: AntiAir shots, Splash towers; homes on its target
  Sling,    // 3: slingshot casts
  Rocket,   // 4: Helicopter rockets, ink Splash towers; homes on its target
};

}  // namespace pel::sim

// The names give the kind count, so every table by kind has one entry each.
template <>
struct pel::data::EnumNames<pel::sim::ProjectileKind> {
  static constexpr std::array<std::string_view, 5> NAMES{"Pellet", "Shell", "Flak", "Sling", "Rocket"};
};

namespace pel::sim {

// What a specialised tower's shot carries; all zero for a plain shot.
struct BranchShot {
  std::uint8_t effect = 0;     // catalog branch id 1..18, 0 = none
  std::uint8_t rank = 0;       // 1..3
  std::uint8_t source = 0;     // slot id of the tower that fired
  std::uint8_t remaining = 0;  // ricochet bounces still to come
  std::array<std::uint32_t, 4> visited{};  // unit ids already struck; 0 = free

  friend bool operator==(const BranchShot&, const BranchShot&) = default;
};

struct Projectile {
  BranchShot branch;
  std::uint32_t id = 0;
  std::uint8_t side = 0;
  ProjectileKind kind = ProjectileKind::Pellet;
  Vec3 from{};
  Vec3 to{};   // homing kinds move it every tick
  Vec3 pos{};
  double age = 0;
  double duration = 0;
  double arc = 0;
  std::optional<std::uint32_t> target;
  double damage = 0;
  double radius = 0;  // 0 = only a direct hit counts

  // The point of the flight at `at` seconds after launch.
  Vec3 point_at(double at) const;
  // The current point and the unit heading along the flight, for drawing.
  std::pair<Vec3, Vec3> position_at() const;

  friend bool operator==(const Projectile&, const Projectile&) = default;
};

// A paint puddle on the road.
struct PaintField {
  std::uint8_t side = 0;    // side of the tower that made it
  std::uint8_t source = 0;  // that tower's slot id
  Vec2 pos{};
  double radius = 0;
  double slow = 0;    // slow fraction
  double damage = 0;  // damage per second
  double left = 0;    // seconds left
  double total = 0;   // seconds it lasted at creation

  friend bool operator==(const PaintField&, const PaintField&) = default;
};

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_PROJECTILES_HPP
