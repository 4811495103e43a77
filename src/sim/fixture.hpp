#pragma once
// Test worlds: the few things scripted runs and tests may set in a match
// before it starts, and nothing the game itself calls. A test world is a
// fresh match (Sim::create) changed only through these, so what a scripted
// run stages can be read off this one header.
//
// Contents: the match (computer, countdown, coins, income, cat, events),
// territory, squads placed on the road, unit state, the road readings a set-up needs.
#include <array>
#include <cstdint>
#include <vector>

#include "sim/sim.hpp"

namespace pel::sim::fixture {

// --- The match ---------------------------------------------------------------

// Whether the computer commander plays side 1 inside the tick.
void set_computer(Sim& sim, bool on);
// Seconds before play starts; 0 starts it at once.
void set_countdown(Sim& sim, double seconds);
void set_coins(Sim& sim, std::array<double, 2> coins);
// The coins per second each side earns from the squads it sent.
void set_army_income(Sim& sim, std::array<double, 2> income);
// The cat sleeps on its bed for the whole match.
void keep_cat_asleep(Sim& sim);
// Forgets the events of the set-up, so the first view reports none of them.
void drop_events(Sim& sim);

// --- Territory -----------------------------------------------------------------

// Gives the side every road sector from its own gate up to the one holding
// the road distance, settled and joined to its home, so that it may build
// there at once.
void claim_road(Sim& sim, std::uint8_t side, double road_distance);

// --- Squads ------------------------------------------------------------------

// Sends a squad of the side by the Send order's rule (unlocks, room, price,
// payment; no receipt) and puts every unit it made on the road at once, in
// the order they were made, after the units already there. Their ids; none
// when the order was refused.
std::vector<std::uint32_t> send_squad(Sim& sim, std::uint8_t side, UnitKind kind);

// --- Unit state (by id; false when no unit on the road has the id) ---------

// Moves the unit to the road distance, held to the road's two ends.
bool place_unit(Sim& sim, std::uint32_t id, double road_distance);
bool set_unit_health(Sim& sim, std::uint32_t id, double hp, double max_hp);
// Seconds before the unit's gun and its rocket may fire again.
bool hold_fire(Sim& sim, std::uint32_t id, double seconds);

// --- Readings ------------------------------------------------------------------

double road_length(const Sim& sim);
// The road distance of the slot's nearest road point; the slot id is
// side * 16 + index, as the towers number them. A slot the layout does not
// have is a broken invariant.
double slot_road_distance(const Sim& sim, std::uint8_t slot);

}  // namespace pel::sim::fixture
