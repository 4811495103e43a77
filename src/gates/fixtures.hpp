#pragma once
// The test worlds scripted runs play in instead of a normal match, built on
// the simulation's fixture interface (sim/fixture.hpp).
#include <cstdint>
#include <optional>
#include <string_view>

#include "sim/sim.hpp"

namespace pel::gates {

// The match a run of the script `script` (its PEL_BUSTEST name) starts
// instead of a normal one; none for every other script. "guard-passage" and
// "planned-retreat": a fresh match without the computer commander, so only
// the gate's orders move it; "branches-world": specialization_fixture, with
// a warning that its numbers are no balance test.
std::optional<sim::Sim> test_world(std::string_view script, std::uint64_t seed);

// "branches-world": both sides with deep coin reserves and no computer
// commander, the player's ground reaching the branch gate's slot, the cat
// asleep, and long-lived squads that do not fight standing
// behind (the player's) and ahead of (the computer's) the branch gate's slot,
// as targets for every branch's effect.
sim::Sim specialization_fixture(std::uint64_t seed);

}  // namespace pel::gates
