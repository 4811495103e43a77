#pragma once
// The units that came through each side's gate onto the road, by kind, read
// from the views' entry events as they come. The state documents report it
// so that a gate can hold what left a gate (a queued wave, a squad sent) to
// what was ordered, without the match's own counters.
#include <array>
#include <cstdint>

#include "data/kinds.hpp"

namespace pel::sim {
struct SimView;
}

namespace pel::capture {

struct UnitsEntered {
  // Per side, per unit kind id: units that entered the road.
  std::array<std::array<std::uint64_t, data::UNIT_KIND_LOWER.size()>, 2> count{};

  void observe(const sim::SimView& now);
};

}  // namespace pel::capture
