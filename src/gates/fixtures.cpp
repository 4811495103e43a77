#include "gates/fixtures.hpp"

#include <array>
#include <vector>

#include "base/log.hpp"
#include "gates/branch_gate.hpp"
#include "sim/fixture.hpp"

namespace pel::gates {

namespace {

using sim::UnitKind;

// Enough for every build, upgrade and branch of the gate several times over.
constexpr double FIXTURE_COINS = 20000.0;
constexpr double PLAYER_TARGET_HP = 60000.0;
constexpr double ENEMY_TARGET_HP = 100000.0;
constexpr double TARGET_MAX_HP = 100000.0;
// Longer than any run: the squads stand as targets and never shoot.
constexpr double HOLD_FIRE_SECONDS = 10000.0;
constexpr double START_COUNTDOWN = 3.0;

// A squad of the fixture world: its kind, side and road distance from the
// stage slot. The player's stand behind the slot, the computer's ahead of it.
struct Target {
  UnitKind kind;
  std::uint8_t side;
  double offset;
};
constexpr std::array<Target, 7> TARGETS{{
    {UnitKind::Tank, 0, -1.4},
    {UnitKind::Car, 0, -3.4},
    {UnitKind::Car, 1, 1.2},
    {UnitKind::Helicopter, 1, 1.7},
    {UnitKind::Car, 1, 2.6},
    {UnitKind::Car, 1, 3.4},
    {UnitKind::Tank, 1, 4.3},
}};

}  // namespace

std::optional<sim::Sim> test_world(std::string_view script, std::uint64_t seed) {
  if (script == "guard-passage" || script == "planned-retreat") {
    sim::Sim world = sim::Sim::create(seed);
    sim::fixture::set_computer(world, false);
    return world;
  }
  if (script == "branches-world") {
    base::logger("pelmark")->warn("BRANCH_VISUAL_FIXTURE: запас монет/здоровья целей, без ИИ; не проверка баланса");
    return specialization_fixture(seed);
  }
  return std::nullopt;
}

sim::Sim specialization_fixture(std::uint64_t seed) {
  namespace fx = sim::fixture;
  sim::Sim world = sim::Sim::create(seed);
  fx::set_computer(world, false);
  // Squads are sent only once play has started.
  fx::set_countdown(world, 0.0);
  fx::set_coins(world, {FIXTURE_COINS, FIXTURE_COINS});
  const double stage = fx::slot_road_distance(world, BRANCH_STAGE_SLOT);
  // The stage slot starts on neutral ground, where nothing may be built.
  fx::claim_road(world, 0, stage);
  for (const Target& target : TARGETS) {
    for (std::uint32_t id : fx::send_squad(world, target.side, target.kind)) {
      fx::place_unit(world, id, stage + target.offset);
      fx::set_unit_health(world, id, target.side == 0 ? PLAYER_TARGET_HP : ENEMY_TARGET_HP, TARGET_MAX_HP);
      fx::hold_fire(world, id, HOLD_FIRE_SECONDS);
    }
  }
  fx::keep_cat_asleep(world);
  fx::set_countdown(world, START_COUNTDOWN);
  fx::set_coins(world, {FIXTURE_COINS, FIXTURE_COINS});
  fx::set_army_income(world, {0.0, 0.0});
  fx::drop_events(world);
  return world;
}

}  // namespace pel::gates
