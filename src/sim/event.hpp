#pragma once
// The 64-byte event record the tick appends for the view, the scene, the
// sound and the interface, and its one decoder into typed records.
//
// The raw bytes are what the digest and the wire carry. Every reader goes
// through the named accessors below (`SimEvent::tower_fired` and the rest),
// switching on `EventKind` without a default, so that a kind nobody handles
// stops the build (-Werror=switch).
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "base/little_endian.hpp"
#include "data/kinds.hpp"

namespace pel::sim {

enum class EventKind : std::uint8_t {
  TowerSpecialised = 0,
  BranchEffect = 1,      // byte 1 = branch id, f32 start at 4, 8, 12, f32 end at 16, 20, 24
  CatWoke = 2,
  // Never sent by the match; the scene draws it as a dust disc (f64 pair at
  // 8) and the battle sounds play "build" for it.
  UnsentDust = 3,
  ArmyIncome = 4,        // byte 2 = UnitKind, f64 at 8 = coins per second added
  AssaultStarted = 5,
  ProjectileLaunched = 6,  // byte 1 = ProjectileKind, f32 origin at 4..12, f32 unit direction at 16..24
  SlingGateHit = 7,
  SlingTowerHit = 8,
  TowerFired = 9,        // Cannon or Splash: byte 2 = target UnitKind, byte 3 = TowerKind,
                         // f64 tower position at 8, 16, f64 target point at 24, 32
  BeamBurn = 10,         // byte 2 = target UnitKind, f32 start at 4..12, f64 target point at 16, 24
  // Never sent by the match; the scene draws a splash ring (f64 radius at 8,
  // f64 point at 16, 24) and the battle sounds play "splash_hit" for it.
  UnsentSplash = 11,
  GlueHit = 12,          // f64 radius at 8, f64 target point at 16, 24
  UnitDied = 13,         // see deaths.cpp for the full record
  ProjectileLanded = 14,  // byte 1 = ProjectileKind, byte 2 = hit, f32 point at 4..12, f32 radius at 16
  MeleeStrike = 15,      // f64 target aim point at 8, 16
  GateBreached = 16,
  TowerBuilt = 17,
  TowerUpgraded = 18,
  TowerRemoved = 19,     // f64 pair at 8 = slot position
  NotEnoughCoins = 20,
  NoRoom = 21,
  // Never sent by the match (the cat's paw on a slot); the HUD and the
  // battle sounds still answer it.
  UnsentSlotTakenByCat = 22,
  NotOwnTerritory = 23,
  RallySet = 24,
  TowerUnpowered = 25,   // byte 2 = slot id
  CoinsCredited = 26,    // f64 at 8 = amount
  UnitEntered = 27,      // byte 2 = UnitKind, f64 pair at 8 = world position
};

// ---------------------------------------------------------------------------
// Typed records, one per kind that carries more than its side. Points stay in
// the precision the tick wrote them in: f64 pairs on the table, f32 triples in
// space.

using EventPoint = std::array<double, 2>;
using EventPoint3 = std::array<float, 3>;

struct TowerSpecialisedEvent {
  std::uint8_t side = 0;
  std::uint8_t path = 0;
  std::uint8_t rank = 0;
  data::TowerKind tower = data::TowerKind::Cannon;
  EventPoint at{};
};
struct BranchEffectEvent {
  std::uint8_t branch = 0;  // catalogue id of the branch that struck
  EventPoint3 from{};
  EventPoint3 to{};
};
struct UnsentDustEvent {
  EventPoint at{};
};
struct ArmyIncomeEvent {
  std::uint8_t side = 0;
  data::UnitKind unit = data::UnitKind::Car;
  double added = 0;  // coins per second
};
struct ProjectileLaunchedEvent {
  std::uint8_t projectile = 0;  // ProjectileKind
  EventPoint3 origin{};
  EventPoint3 direction{};  // unit length
};
struct SlingGateHitEvent {
  std::uint8_t gate = 0;  // the side whose gate was struck
  std::uint8_t lives_lost = 0;
  EventPoint3 point{};
};
struct SlingTowerHitEvent {
  std::uint8_t side = 0;  // the tower's owner
  std::uint8_t slot = 0;
  std::uint8_t level = 0;
  std::uint8_t levels_left = 0;  // 0: destroyed
  data::TowerKind tower = data::TowerKind::Cannon;
  double cooldown = 0;
  std::uint8_t path = 0;
  std::uint8_t rank = 0;
  std::uint8_t burst = 0;
  EventPoint at{};
  bool aimed = false;
  float aim_heading = 0;
};
struct TowerFiredEvent {
  std::uint8_t side = 0;
  data::UnitKind target = data::UnitKind::Car;
  data::TowerKind tower = data::TowerKind::Cannon;
  EventPoint from{};
  EventPoint target_point{};
};
struct BeamBurnEvent {
  std::uint8_t side = 0;
  data::UnitKind target = data::UnitKind::Car;
  EventPoint3 start{};
  EventPoint target_point{};
};
struct UnsentSplashEvent {
  double radius = 0;
  EventPoint at{};
};
struct GlueHitEvent {
  std::uint8_t side = 0;
  double radius = 0;
  EventPoint at{};
};
struct UnitDiedEvent {
  std::uint8_t side = 0;
  std::uint8_t level = 0;
  std::uint8_t unit = 0;  // UnitKind; a value past the list is the reader's to refuse
  std::uint32_t id = 0;
  float heading = 0;
  float anim = 0;
  float ink = 0;
  EventPoint at{};
  std::array<float, 2> knock{};
  double cooldown = 0;
  std::uint8_t guard_path = 0;
  std::uint8_t guard_rank = 0;
  std::uint8_t guard_burst = 0;
};
struct ProjectileLandedEvent {
  std::uint8_t projectile = 0;  // ProjectileKind
  bool hit = false;
  EventPoint3 point{};
  float radius = 0;
};
struct PointEvent {
  std::uint8_t side = 0;
  EventPoint at{};
};
struct TowerBuiltEvent {
  std::uint8_t side = 0;
  data::TowerKind tower = data::TowerKind::Cannon;
  EventPoint at{};
};
struct TowerUpgradedEvent {
  std::uint8_t side = 0;
  std::uint8_t level = 0;
  data::TowerKind tower = data::TowerKind::Cannon;
  EventPoint at{};
};
struct TowerUnpoweredEvent {
  std::uint8_t side = 0;
  std::uint8_t slot = 0;
};
struct CoinsCreditedEvent {
  std::uint8_t side = 0;
  double amount = 0;
};
struct UnitEnteredEvent {
  std::uint8_t side = 0;
  data::UnitKind unit = data::UnitKind::Car;
  EventPoint at{};
};

// Byte 0 is the kind, byte 1 the side (unless the kind says otherwise); the
// rest is kind-specific, numbers little-endian.
struct SimEvent {
  std::array<std::uint8_t, 64> bytes{};

  static SimEvent make(EventKind kind, std::uint8_t side) {
    SimEvent e;
    e.bytes[0] = static_cast<std::uint8_t>(kind);
    e.bytes[1] = side;
    return e;
  }

  EventKind kind() const { return static_cast<EventKind>(bytes[0]); }
  std::uint8_t side() const { return bytes[1]; }

  // The record of the event's own kind; asking an event for another kind's
  // record is a broken invariant (event.cpp).
  TowerSpecialisedEvent tower_specialised() const;
  BranchEffectEvent branch_effect() const;
  UnsentDustEvent unsent_dust() const;
  ArmyIncomeEvent army_income() const;
  ProjectileLaunchedEvent projectile_launched() const;
  SlingGateHitEvent sling_gate_hit() const;
  SlingTowerHitEvent sling_tower_hit() const;
  TowerFiredEvent tower_fired() const;
  BeamBurnEvent beam_burn() const;
  UnsentSplashEvent unsent_splash() const;
  GlueHitEvent glue_hit() const;
  UnitDiedEvent unit_died() const;
  ProjectileLandedEvent projectile_landed() const;
  PointEvent melee_strike() const;  // the struck unit's aim point
  TowerBuiltEvent tower_built() const;
  TowerUpgradedEvent tower_upgraded() const;
  PointEvent tower_removed() const;  // the slot's position
  TowerUnpoweredEvent tower_unpowered() const;
  CoinsCreditedEvent coins_credited() const;
  UnitEnteredEvent unit_entered() const;

  void put_u8(std::size_t at, std::uint8_t v) { bytes.at(at) = v; }
  void put_u32(std::size_t at, std::uint32_t v) { put_le(at, v); }
  void put_f32(std::size_t at, float v) { put_le(at, std::bit_cast<std::uint32_t>(v)); }
  void put_f64(std::size_t at, double v) { put_le(at, std::bit_cast<std::uint64_t>(v)); }

  std::uint8_t u8_at(std::size_t at) const { return bytes.at(at); }
  std::uint32_t u32_at(std::size_t at) const { return get_le<std::uint32_t>(at); }
  float f32_at(std::size_t at) const { return std::bit_cast<float>(get_le<std::uint32_t>(at)); }
  double f64_at(std::size_t at) const { return std::bit_cast<double>(get_le<std::uint64_t>(at)); }

  friend bool operator==(const SimEvent&, const SimEvent&) = default;

 private:
  void expect(EventKind kind) const;
  EventPoint point_at(std::size_t at) const { return {f64_at(at), f64_at(at + 8)}; }
  EventPoint3 point3_at(std::size_t at) const { return {f32_at(at), f32_at(at + 4), f32_at(at + 8)}; }
  // `at`, once its `n` bytes lie within the record.
  std::size_t in_bounds(std::size_t at, std::size_t n) const {
    if (at > bytes.size() || n > bytes.size() - at) throw std::out_of_range("event field past the record");
    return at;
  }
  template <class T>
  void put_le(std::size_t at, T v) {
    static_assert(std::is_unsigned_v<T>);
    base::store_le(bytes.data() + in_bounds(at, sizeof(T)), v);
  }
  template <class T>
  T get_le(std::size_t at) const {
    return base::load_le<T>(bytes.data() + in_bounds(at, sizeof(T)));
  }
};

}  // namespace pel::sim
