#ifndef PEL_SIM_INTERNALS
#error "sim/tick/wave_queue.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_WAVE_QUEUE_HPP
#define PEL_SIM_TICK_WAVE_QUEUE_HPP
// Prepaid squads waiting in a side's queue, and how squads reach the road.
#include <cstdint>
#include <string>
#include <vector>

#include "sim/match/balance.hpp"

namespace pel::sim {

struct Sim;
struct Unit;

struct QueuedWave {
  std::uint32_t id = 0;
  UnitKind kind = UnitKind::Car;
  std::uint32_t wait_ticks = 0;  // ticks still to wait
  double paid = 0;               // coins paid for the squad

  friend bool operator==(const QueuedWave&, const QueuedWave&) = default;
};

// Free waiting places of one class, flying or not, of a side.
std::uint64_t waiting_room(const Sim& sim, std::uint8_t side, bool flying);

// Whether the unit on the road keeps the candidate from entering.
bool entry_blocked(const Unit& candidate, const Unit& on_road, const Sim& sim);
// Every waiting unit that fits enters the road, in order.
void entry_step(Sim& sim);

// The log line written when the campaign opponent's squad is deployed.
std::string campaign_deploy_line(std::uint8_t arena, std::uint16_t wave, UnitKind kind, double t, double price);

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_WAVE_QUEUE_HPP
