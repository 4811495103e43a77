#pragma once
// The 64-byte event record the tick appends for the view, the scene, the
// sound and the interface.
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

namespace pel::sim {

enum class EventKind : std::uint8_t {
  TowerSpecialised = 0,
  BranchEffect = 1,      // byte 1 = branch id, f32 start at 4, 8, 12, f32 end at 16, 20, 24
  CatWoke = 2,
  ArmyIncome = 4,        // byte 2 = UnitKind, f64 at 8 = coins per second added
  AssaultStarted = 5,
  ProjectileLaunched = 6,  // byte 1 = ProjectileKind, f32 origin at 4..12, f32 unit direction at 16..24
  SlingGateHit = 7,
  SlingTowerHit = 8,
  TowerFired = 9,        // Cannon or Splash: byte 2 = target UnitKind, byte 3 = TowerKind,
                         // f64 tower position at 8, 16, f64 target point at 24, 32
  BeamBurn = 10,         // byte 2 = target UnitKind, f32 start at 4..12, f64 target point at 16, 24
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
  NotOwnTerritory = 23,
  RallySet = 24,
  TowerUnpowered = 25,   // byte 2 = slot id
  CoinsCredited = 26,    // f64 at 8 = amount
  UnitEntered = 27,      // byte 2 = UnitKind, f64 pair at 8 = world position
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
  template <class T>
  void put_le(std::size_t at, T v) {
    static_assert(std::is_unsigned_v<T>);
    for (std::size_t i = 0; i < sizeof(T); ++i) bytes.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
  }
  template <class T>
  T get_le(std::size_t at) const {
    T v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= static_cast<T>(static_cast<T>(bytes.at(at + i)) << (8 * i));
    return v;
  }
};

}  // namespace pel::sim
