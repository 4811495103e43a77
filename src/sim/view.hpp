#pragma once
// The render view: what the screen, the sound, the interface, the lessons and
// the reports read of a match, built on the simulation thread after a batch
// of ticks and only read afterwards. Two views in a row blend into the view a
// frame draws, so motion between ticks is smooth.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "data/weapon.hpp"
#include "sim/event.hpp"
// The records below are the simulation's own; they are read here for the
// complete types the match holds, and stay closed to direct includes.
#pragma push_macro("PEL_SIM_INTERNALS")
#undef PEL_SIM_INTERNALS
#define PEL_SIM_INTERNALS 1
#include "sim/orders/receipts.hpp"
#include "sim/sim.hpp"
#include "sim/territory.hpp"
#include "sim/tick/cat.hpp"
#include "sim/tick/projectiles.hpp"
#include "sim/tick/wave_queue.hpp"
#pragma pop_macro("PEL_SIM_INTERNALS")
#include "sim/tower.hpp"
#include "sim/unit.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

// Whether a unit at road progress `progress` stands close to the gate of
// `gate_side` (side 0's gate at progress 0, side 1's at 1): what the HUD's
// advice and the commentators call a threat.
constexpr bool near_gate(std::uint8_t gate_side, float progress) {
  return gate_side == 0 ? progress < 0.16f : progress > 0.84f;
}

// One unit as drawn.
struct UnitView {
  std::uint32_t id = 0;
  UnitKind kind = UnitKind::Car;
  std::uint8_t side = 0;
  Vec2 pos{};           // world position, separation offset included
  float heading = 0;    // facing, radians counter-clockwise from +x
  float aim = 0;        // a helicopter's rocket aim while reloading, else the heading
  float progress = 0;   // share of the road behind it, 0..1 (see near_gate)
  float health = 0;     // 0..1
  float slow = 0;
  float ink = 0;
  float anim = 0;
  float walk_blend = 0;
  float melee_phase = 0;
  float recoil = 0;
  bool moving = false;
  bool attacking = false;
  bool melee = false;
  std::optional<std::uint32_t> attack_target;
  UnitEffects effects;
  BranchState guard_branch;  // all zero for anyone but a guard
  std::optional<std::uint8_t> guard_slot;
  std::optional<std::uint8_t> guard_member;
  std::uint8_t guard_level = 1;
  float guard_pitch = 0;  // a ranger guard's bow pitch

  friend bool operator==(const UnitView&, const UnitView&) = default;
};

// One built tower as drawn.
struct TowerView {
  std::uint32_t aimed = 0;  // 1 when its target is on the field
  float aim = 0;            // toward the target; meaningful only when aimed
  BranchState branch;
  double range = 0;
  Vec2 rally{};
  Vec2 pos{};  // the slot's position
  float build = 0;  // 0 just ordered, 1 finished
  float power = 0;  // share of full power left
  std::array<float, 3> guard_respawn{};
  float flash = 0;
  std::uint8_t supplied = 0;  // 1 on connected ground of its own side
  TowerKind kind = TowerKind::Cannon;
  std::uint8_t slot = 0;
  std::uint8_t side = 0;
  std::uint8_t level = 1;
  std::uint8_t sling_hits = 0;

  friend bool operator==(const TowerView&, const TowerView&) = default;
};

struct ProjectileView {
  std::uint32_t id = 0;
  std::array<float, 3> pos{};
  std::array<float, 3> dir{};  // unit direction of flight
  float age = 0;
  std::uint8_t side = 0;
  ProjectileKind kind = ProjectileKind::Pellet;

  friend bool operator==(const ProjectileView&, const ProjectileView&) = default;
};

struct CastView {
  Vec2 target{};  // the aim on the table
  float progress = 0;
  std::uint8_t side = 0;

  friend bool operator==(const CastView&, const CastView&) = default;
};

// What the weapon mounts read of a drawn unit, for its shot origin:
// data::unit_shot_origin(shooter_pose(unit.pose(sim)), aim).
data::ShooterPose shooter_pose(const UnitView& unit);

struct SimView;

// Where each record of one view stands in its lists, for finding the partner
// of a record of the next view.
struct ViewIndex {
  std::unordered_map<std::uint32_t, std::size_t> units;        // unit id
  std::unordered_map<std::uint32_t, std::size_t> projectiles;  // projectile id
  std::unordered_map<std::uint8_t, std::size_t> towers;        // slot id

  static ViewIndex of(const SimView& view);
};

struct SimView {
  CatView cat;
  std::vector<PaintField> fields;
  std::vector<Sector> sectors;
  std::vector<UnitView> units;  // in the match's unit order
  std::array<std::vector<QueuedWave>, 2> wave_queues;
  std::vector<TowerView> towers;  // row 0 then row 1, each in slot order
  std::vector<ProjectileView> projectiles;
  std::vector<CastView> casts;
  std::vector<SimEvent> events;  // since the view before
  Stats campaign;
  // Shared by every copy of the view; never copied entry by entry.
  std::shared_ptr<const std::vector<OrderLogEntry>> command_receipts;
  std::uint64_t commands_applied = 0;
  std::array<double, 2> unit_discounts{};  // market power per side
  std::array<std::array<std::uint8_t, SLOTS_PER_SIDE>, 2> slot_owners{};  // 2 = neutral or no slot
  std::array<double, 2> bank_bonus{};
  std::uint64_t tick = 0;
  double t = 0;
  float countdown = 0;
  std::array<double, 2> coins{};
  std::array<double, 2> army_income{};
  std::array<double, 2> income{};  // coins per second now
  std::array<std::uint64_t, 2> deploying{};
  // Free waiting places: ground and air of side 0, then of side 1.
  std::array<std::uint64_t, 4> deployment_space{};
  std::array<double, 2> sling_cd{};
  std::uint64_t shots_fired = 0;
  std::uint64_t shots_hit = 0;
  std::array<std::uint32_t, 2> slings_used{};
  std::array<std::uint32_t, 2> gate_hits{};
  std::array<Assault, 2> assaults{};
  std::array<std::uint32_t, 2> leaked{};
  std::optional<MatchResult> result;
  std::array<std::uint8_t, 2> lives{};
  std::uint8_t arena = 0;

  // The frame's view between `prev` and `cur`: a copy of `cur` with motion
  // taken back toward `prev` by 1 - u. `index` describes `prev`; a record
  // whose entry is missing or stale has no partner and is left as it is.
  static SimView clone(const SimView& prev, const SimView& cur, float u, const ViewIndex& index);
};

}  // namespace pel::sim
