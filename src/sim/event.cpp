/*
 * Decodes the 64-byte event record into its typed records. Each accessor first checks that byte 0
 * names its own kind, then reads fixed offsets through the little-endian getters. Those getters
 * range-check every field against the record's size. Most kinds take their side from byte 1, and
 * points are read as f64 pairs or f32 triples as the tick wrote them. Kinds with no accessor here
 * carry nothing beyond their kind and side.
 */
#include "sim/event.hpp"

#include <fmt/format.h>

#include "base/fatal.hpp"

namespace pel::sim {

// A mismatch is fatal rather than a wrong read. The message gives the stored kind byte and the
// number of the kind that was asked for.
void SimEvent::expect(EventKind k) const {
  if (kind() != k) {
    base::fatal(fmt::format("событие вида {} прочитано как вид {}", bytes[0], static_cast<unsigned>(k)));
  }
}

TowerSpecialisedEvent SimEvent::tower_specialised() const {
  expect(EventKind::TowerSpecialised);
  // Layout: side at 1, path at 2, rank at 3, tower kind at 4, bytes 5 to 7 unused, and the f64
  // pair at 8 to 23.
  return {side(), u8_at(2), u8_at(3), static_cast<data::TowerKind>(u8_at(4)), point_at(8)};
}

BranchEffectEvent SimEvent::branch_effect() const {
  expect(EventKind::BranchEffect);
  // Byte 1 holds the branch id here, not a side, so side() is not called.
  return {u8_at(1), point3_at(4), point3_at(16)};
}

UnsentDustEvent SimEvent::unsent_dust() const {
  expect(EventKind::UnsentDust);
  // Only the point is decoded, since this kind has no side to report.
  return {point_at(8)};
}

ArmyIncomeEvent SimEvent::army_income() const {
  expect(EventKind::ArmyIncome);
  return {side(), static_cast<data::UnitKind>(u8_at(2)), f64_at(8)};
}

ProjectileLaunchedEvent SimEvent::projectile_launched() const {
  expect(EventKind::ProjectileLaunched);
  return {u8_at(1), point3_at(4), point3_at(16)};
}

SlingGateHitEvent SimEvent::sling_gate_hit() const {
  expect(EventKind::SlingGateHit);
  // Byte 1, read as side(), is the gate's side, and byte 2 is the count of lives lost.
  return {side(), u8_at(2), point3_at(4)};
}

SlingTowerHitEvent SimEvent::sling_tower_hit() const {
  expect(EventKind::SlingTowerHit);
  // Fields are filled one by one because the offsets skip bytes 6 and 7 and bytes 19 to 23. Aimed
  // is true when the u32 at 40 is nonzero, and the heading follows at 44.
  SlingTowerHitEvent r;
  r.side = side();
  r.slot = u8_at(2);
  r.level = u8_at(3);
  r.levels_left = u8_at(4);
  r.tower = static_cast<data::TowerKind>(u8_at(5));
  r.cooldown = f64_at(8);
  r.path = u8_at(16);
  r.rank = u8_at(17);
  r.burst = u8_at(18);
  r.at = point_at(24);
  r.aimed = u32_at(40) != 0;
  r.aim_heading = f32_at(44);
  return r;
}

TowerFiredEvent SimEvent::tower_fired() const {
  expect(EventKind::TowerFired);
  return {side(), static_cast<data::UnitKind>(u8_at(2)), static_cast<data::TowerKind>(u8_at(3)), point_at(8),
          point_at(24)};
}

BeamBurnEvent SimEvent::beam_burn() const {
  expect(EventKind::BeamBurn);
  return {side(), static_cast<data::UnitKind>(u8_at(2)), point3_at(4), point_at(16)};
}

UnsentSplashEvent SimEvent::unsent_splash() const {
  expect(EventKind::UnsentSplash);
  // Like UnsentDust, this kind has no side; the radius comes first, then the point at 16.
  return {f64_at(8), point_at(16)};
}

GlueHitEvent SimEvent::glue_hit() const {
  expect(EventKind::GlueHit);
  return {side(), f64_at(8), point_at(16)};
}

UnitDiedEvent SimEvent::unit_died() const {
  expect(EventKind::UnitDied);
  // The record runs to byte 58: f32s from 8 to 19, the point at 24 to 39, the knock pair at 40 and
  // 44, and the f64 cooldown at 48.
  UnitDiedEvent r;
  r.side = side();
  r.level = u8_at(2);
  r.unit = u8_at(3);
  r.id = u32_at(4);
  r.heading = f32_at(8);
  r.anim = f32_at(12);
  r.ink = f32_at(16);
  r.at = point_at(24);
  r.knock = {f32_at(40), f32_at(44)};
  r.cooldown = f64_at(48);
  r.guard_path = u8_at(56);
  r.guard_rank = u8_at(57);
  r.guard_burst = u8_at(58);
  return r;
}

ProjectileLandedEvent SimEvent::projectile_landed() const {
  expect(EventKind::ProjectileLanded);
  // Any nonzero byte 2 decodes as a hit.
  return {u8_at(1), u8_at(2) != 0, point3_at(4), f32_at(16)};
}

PointEvent SimEvent::melee_strike() const {
  expect(EventKind::MeleeStrike);
  return {side(), point_at(8)};
}

TowerBuiltEvent SimEvent::tower_built() const {
  expect(EventKind::TowerBuilt);
  return {side(), static_cast<data::TowerKind>(u8_at(2)), point_at(8)};
}

TowerUpgradedEvent SimEvent::tower_upgraded() const {
  expect(EventKind::TowerUpgraded);
  return {side(), u8_at(2), static_cast<data::TowerKind>(u8_at(3)), point_at(8)};
}

PointEvent SimEvent::tower_removed() const {
  expect(EventKind::TowerRemoved);
  return {side(), point_at(8)};
}

TowerUnpoweredEvent SimEvent::tower_unpowered() const {
  expect(EventKind::TowerUnpowered);
  return {side(), u8_at(2)};
}

CoinsCreditedEvent SimEvent::coins_credited() const {
  expect(EventKind::CoinsCredited);
  return {side(), f64_at(8)};
}

UnitEnteredEvent SimEvent::unit_entered() const {
  expect(EventKind::UnitEntered);
  return {side(), static_cast<data::UnitKind>(u8_at(2)), point_at(8)};
}

}  // namespace pel::sim
