#pragma once
// Match states the gate scripts start from instead of a normal match.
#include <cstdint>

#include "sim/sim.hpp"

namespace pel::gates {

// "branches-world": both sides with deep coin reserves and no computer
// commander, so every tower branch can be bought and looked at.
sim::Sim specialization_fixture(std::uint64_t seed);

}  // namespace pel::gates
