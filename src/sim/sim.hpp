#pragma once
// The whole state of one match. Created from a seed by Sim::create, advanced
// by Sim::step and by the orders, owned by the simulation thread.
//
// Fields stand in declaration order, which is also the digest order; the
// event list and the order bookkeeping at the end are not digested.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/arena.hpp"
// The records below are the simulation's own; they are read here for the
// complete types the match holds, and stay closed to direct includes.
#pragma push_macro("PEL_SIM_INTERNALS")
#undef PEL_SIM_INTERNALS
#define PEL_SIM_INTERNALS 1
#include "sim/digest/state_hasher.hpp"
#include "sim/event.hpp"
#include "sim/match/balance.hpp"
#include "sim/match/random_streams.hpp"
#include "sim/opponents/commander.hpp"
#include "sim/orders/receipts.hpp"
#include "sim/territory.hpp"
#include "sim/tick/cat.hpp"
#include "sim/tick/projectiles.hpp"
#include "sim/tick/sling.hpp"
#include "sim/tick/unit_combat.hpp"
#include "sim/tick/wave_queue.hpp"
#pragma pop_macro("PEL_SIM_INTERNALS")
#include "sim/tower.hpp"
#include "sim/unit.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

// The campaign opponent's next squad.
struct AttackPlan {
  UnitKind kind = UnitKind::Car;
  double not_before = 0;  // match time

  friend bool operator==(const AttackPlan&, const AttackPlan&) = default;
};

// Campaign counters and the campaign opponent's state. Counters stop at 65535.
struct Stats {
  // Units sent by side 0, per kind in the order Car, Squad, Tank, Plane,
  // Sniper, AntiAir, Guard, Helicopter.
  std::array<std::uint16_t, data::enum_count<UnitKind>()> orders{};
  std::array<std::uint16_t, data::enum_count<TowerKind>()> built{};  // towers built per tower kind
  std::uint16_t upgrades = 0;
  std::uint16_t kills = 0;
  std::uint16_t rallied = 0;
  std::uint16_t planned = 0;
  std::uint16_t branched = 0;
  double ai_next = 0;  // the campaign opponent's next decision time
  std::uint16_t ai_wave = 0;
  std::optional<AttackPlan> attack;

  friend bool operator==(const Stats&, const Stats&) = default;

  // Where `orders` counts a unit kind (the kinds' own order differs).
  static constexpr std::size_t send_index(UnitKind kind) { return data::unit_list_position(kind); }
  // Squads of the kind side 0 has sent.
  constexpr std::uint16_t sends(UnitKind kind) const { return orders[send_index(kind)]; }
};

struct Assault {
  double remaining = 0;  // seconds the running assault still lasts
  double cooldown = 0;   // seconds until another may start
  std::uint32_t used = 0;

  friend bool operator==(const Assault&, const Assault&) = default;
};

// Winner code (0 = side 0 won, 1 = side 1 won, 2 = draw) and the result text.
using MatchResult = std::pair<std::uint8_t, std::string>;

inline constexpr std::uint64_t SLING_SEED_MIX = 0x736C696E675F3930ULL;  // "sling_90"

struct SimView;

struct Sim {
  std::uint8_t arena = 0;  // 0 = built-in arena, 1..10 = campaign level
  Stats campaign;
  std::vector<PaintField> fields;
  Territory territory;
  Cat cat;
  std::uint64_t tick = 0;  // every call of step counts
  Rng rng;                 // match stream
  Rng sling_rng;           // slingshot stream
  Path path;
  SlotLayout slots;        // up to 16 positions per side
  std::array<double, 2> coins{};
  std::array<std::uint8_t, 2> lives{};
  std::array<double, 2> army_income{};  // coins per second from units sent
  double t = 0;            // match clock, runs after the countdown
  double countdown = 0;    // seconds before play starts
  std::vector<Unit> units;        // on the road, and guards
  std::vector<Unit> deployments;  // sent, not yet on the road
  std::array<std::vector<QueuedWave>, 2> wave_queues;
  std::uint32_t next_wave_id = 1;
  // Slot index i of side s has slot id s * 16 + i.
  std::array<std::array<std::optional<Tower>, SLOTS_PER_SIDE>, 2> towers;
  std::vector<Projectile> projectiles;
  std::vector<SlingCast> sling_casts;
  std::array<double, 2> sling_cd{};
  std::uint64_t shots_fired = 0;
  std::uint64_t shots_hit = 0;
  std::array<std::uint32_t, 2> slings_used{};
  std::array<std::uint32_t, 2> gate_hits{};
  std::array<Assault, 2> assaults{};
  std::uint32_t next_projectile = 1;
  std::uint32_t next_id = 1;
  AiCommander ai;
  Difficulty difficulty = Difficulty::Hard;
  bool ai_enabled = true;  // the computer plays side 1 inside the tick
  std::optional<MatchResult> result;
  std::array<std::uint32_t, 2> leaked{};
  // Not digested from here on.
  std::vector<SimEvent> events;  // since the last view
  OrderBook order_book;
  // Ranged unit shots queued by movement and launched in the same tick.
  std::vector<QueuedUnitShot> unit_shot_queue;
  // Where the slots meet the road; projected again only after either changed.
  SlotDistances slot_distances;

  // A fresh match in the built-in arena.
  static Sim create(std::uint64_t seed);

  // One fixed tick of 1/30 s.
  void step();
  // Applies the commands in order, each completely before the next; orders
  // get their receipts, every other command is skipped.
  void apply_commands(const std::vector<SimCommand>& commands);

  void push_event(const SimEvent& e) { events.push_back(e); }

  // The render view after the due ticks; takes the events out (sim/view.hpp).
  SimView view();

  // Appends a projectile and its launch event.
  void launch(std::uint8_t side, ProjectileKind kind, Vec3 from, Vec3 to, std::optional<std::uint32_t> target,
              double damage, double radius);
  // Coins per second a side earns now.
  double income(std::uint8_t side) const;
  // What one squad of the kind costs the side now.
  double unit_price(std::uint8_t side, UnitKind kind) const;
  // How many more units of the kind's class the side may have waiting.
  std::uint64_t send_room(std::uint8_t side, UnitKind kind) const;
  // The Send order's rule without its receipt: the unlocks, the room, the
  // price and the payment, then the squad into the deployments.
  void send_squad(std::uint8_t side, UnitKind kind);
  // Spawns a paid squad into the deployments.
  void deploy_squad(std::uint8_t side, UnitKind kind, double price);
  // Empties the slot with a refund, if it holds a tower of the side.
  void remove_tower(std::uint8_t side, std::uint8_t slot);

  // Feeds every digested field into `h` in declaration order; the caller
  // reads h.state afterwards (state_digest.hpp).
  DigestResult digest(StateHasher& h) const;

  friend bool operator==(const Sim&, const Sim&) = default;
};

// Where a slot of the match's layout stands; a slot id past the layout is a
// broken invariant (every tower and every slot the opponents score has one).
const Vec2& slot_position(const Sim& sim, std::size_t slot);

}  // namespace pel::sim
