#pragma once
// The match section of the state document: one tick of the latest match view
// as the main thread holds it (counters, per-side pairs, every unit, tower,
// projectile and paint field, the cat, the campaign bookkeeping, a short
// battle reading, the result), and the element records of its lists. Written
// straight into the document's text: a busy battle's hundred units cost no
// value tree.
//
// Forms: f32 fields widened to f64; floats that are not finite written as
// null; per-side values as [side 0, side 1]; kind names in these records in
// lower case ("car", "cannon", "pellet").
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "capture/tower_fire.hpp"
#include "capture/units_entered.hpp"
#include "data/kinds.hpp"

namespace pel::base::json {
class Writer;
}
namespace pel::sim {
struct SimView;
struct UnitView;
struct TowerView;
struct ProjectileView;
struct Assault;
struct PaintField;
}  // namespace pel::sim

namespace pel::capture {

using base::json::Writer;

// The section for `view` seen from `local_side` (0 or 1); `save_failed` is
// the settings store's flag at the moment of the call; `tower_fire` what the
// towers did so far in the match, `units_entered` the units each side's gate
// let onto the road so far (all zero when none is given).
void match_state_json(Writer& w, const sim::SimView& view, std::uint8_t local_side, bool save_failed,
                      const TowerFireTally* tower_fire = nullptr, const UnitsEntered* units_entered = nullptr);

// One record per element, appended to the array under construction.
void unit_state_json(Writer& w, const sim::UnitView& unit);
void tower_state_json(Writer& w, std::span<const sim::TowerView> towers);
void projectile_state_json(Writer& w, std::span<const sim::ProjectileView> projectiles);
void assault_state_json(Writer& w, std::span<const sim::Assault> assaults);
void effect_state_json(Writer& w, std::span<const sim::PaintField> fields);

// Enemy units near each side's gate (sim::near_gate): [units not of side 0
// near gate 0, units not of side 1 near gate 1].
std::array<std::uint64_t, 2> gate_threat(const sim::SimView& view);

// The ground radius of a unit: Car 0.43, Tank 0.54, AntiAir 0.23, the foot
// soldiers 0.18, the two aircraft their models' footprints.
double unit_body_radius(data::UnitKind kind);

// "pellet", "pencil", "rocket", "brick", "ink" for projectile kinds 0 to 4.
std::string_view projectile_kind_name(std::uint8_t kind_id);

}  // namespace pel::capture
