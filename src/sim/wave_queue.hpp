#pragma once
// Prepaid squads waiting in a side's queue.
#include <cstdint>

#include "sim/balance.hpp"

namespace pel::sim {

struct QueuedWave {
  std::uint32_t id = 0;
  UnitKind kind = UnitKind::Car;
  std::uint32_t wait_ticks = 0;  // ticks still to wait
  double paid = 0;               // coins paid for the squad

  friend bool operator==(const QueuedWave&, const QueuedWave&) = default;
};

}  // namespace pel::sim
