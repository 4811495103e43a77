#pragma once
// The orders Specialize, Rally, Sling and Assault, and the rally rule that
// the tap handler and the scenario gates test before sending a Rally.
#include <cstdint>

#include "sim/command.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

struct Sim;
struct Path;
struct Territory;

// A rally target is acceptable when it is finite, within `radius` of the
// anchor, within 0.62 of the road, and on a road sector the side holds
// connected.
bool rally_point_allowed(const Path& road, const Territory& territory, std::uint8_t side, Vec2 anchor, double radius,
                         Vec2 target);

void apply_specialize(Sim& sim, const SimCommand::Specialize& c);
void apply_rally(Sim& sim, const SimCommand::Rally& c);
void apply_sling(Sim& sim, const SimCommand::Sling& c);
void apply_assault(Sim& sim, const SimCommand::Assault& c);

}  // namespace pel::sim
