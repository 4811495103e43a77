// The commander's tower kind at the edges of its army thresholds: more than
// three foot soldiers ask for a Splash, any tank or helicopter for a Beam,
// three or more cars and planes for a Glue, else a Cannon.
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "sim/opponents/commander.hpp"
#include "opponent_fixture.hpp"

namespace pel::sim::opponents::testing {
namespace {

using Units = std::vector<std::pair<UnitKind, int>>;

struct Army {
  Units player;
  Units own;  // the commander's units never count
};

std::string describe(const Army& a) {
  std::string out;
  for (const auto& [k, n] : a.player) out += std::to_string(n) + " " + std::string(data::enum_name(k)) + " ";
  for (const auto& [k, n] : a.own) out += "(own " + std::to_string(n) + " " + std::string(data::enum_name(k)) + ") ";
  return out;
}

TEST(CommanderTowerChoice, ArmyThresholdBoundaries) {
  using K = UnitKind;
  struct Case {
    Army army;
    TowerKind kind;
  };
  const Case cases[] = {
      {{Units{}, Units{}}, TowerKind::Cannon},
      {{Units{{K::Squad, 3}}, Units{}}, TowerKind::Cannon},
      {{Units{{K::Squad, 4}}, Units{}}, TowerKind::Splash},
      {{Units{{K::Squad, 1}, {K::Sniper, 1}, {K::AntiAir, 1}}, Units{}}, TowerKind::Cannon},
      {{Units{{K::Squad, 1}, {K::Sniper, 1}, {K::AntiAir, 1}, {K::Guard, 1}}, Units{}}, TowerKind::Splash},
      {{Units{{K::Tank, 1}}, Units{}}, TowerKind::Beam},
      {{Units{{K::Helicopter, 1}}, Units{}}, TowerKind::Beam},
      {{Units{{K::Car, 2}}, Units{}}, TowerKind::Cannon},
      {{Units{{K::Car, 3}}, Units{}}, TowerKind::Glue},
      {{Units{{K::Car, 2}, {K::Plane, 1}}, Units{}}, TowerKind::Glue},
      {{Units{{K::Plane, 2}}, Units{}}, TowerKind::Cannon},
      // Foot before heavy before fast.
      {{Units{{K::Squad, 4}, {K::Tank, 1}, {K::Car, 3}}, Units{}}, TowerKind::Splash},
      {{Units{{K::Squad, 3}, {K::Tank, 1}, {K::Car, 3}}, Units{}}, TowerKind::Beam},
      {{Units{{K::Squad, 3}, {K::Car, 3}}, Units{}}, TowerKind::Glue},
      // Its own army is not the player's.
      {{Units{{K::Squad, 3}}, Units{{K::Squad, 5}, {K::Tank, 2}, {K::Car, 4}}}, TowerKind::Cannon},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(describe(c.army));
    // Hard at 30 s on sectors 20..39, a Cannon and a Barracks up: no Bank yet
    // and no second Barracks, so the army decides.
    Sim sim = match_at(Difficulty::Hard, 30);
    split_territory(sim, 19);
    sim.coins[1] = 1000;
    std::vector<std::uint8_t> slots = own_ground_slots(sim, 1);
    ASSERT_GE(slots.size(), 3u);
    put_tower(sim, 1, slots[0], TowerKind::Cannon);
    put_tower(sim, 1, slots[1], TowerKind::Barracks);
    for (const auto& [kind, n] : c.army.player)
      for (int i = 0; i < n; ++i) sim.units.push_back(make_unit(0, kind, 5));
    for (const auto& [kind, n] : c.army.own)
      for (int i = 0; i < n; ++i) sim.units.push_back(make_unit(1, kind, 40));
    AiCommander ai = sim.ai;
    ai.known_levels[slots[0]] = ai.known_levels[slots[1]] = 1;
    // A stream whose first draw skips the random kind.
    while (Rng(ai.rng).unit() < 0.18) ai.rng.next();
    auto built = ai_tower_step(ai, sim);
    ASSERT_TRUE(built.has_value());
    ASSERT_TRUE(std::holds_alternative<SimCommand::Build>(built->body));
    EXPECT_EQ(std::get<SimCommand::Build>(built->body).kind, c.kind);
  }
}

}  // namespace
}  // namespace pel::sim::opponents::testing
