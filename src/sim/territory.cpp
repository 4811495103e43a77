// Territory: the 40 sectors along the road.
#include "sim/territory.hpp"

#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

Territory Territory::start() {
  Territory t;
  t.sectors.resize(SECTOR_COUNT);
  for (std::size_t j = 0; j < SECTOR_COUNT; ++j) {
    Sector& s = t.sectors[j];
    s.owner = j < 8 ? 0 : j >= 32 ? 1 : 2;
    s.claimant = 2;
    s.progress = 0;
    s.contested = false;
    s.connected = j < 8 || j >= 32;
  }
  return t;
}

void territory_phase(Sim&) {}

}  // namespace pel::sim
