// The room cat.
#include "sim/cat.hpp"

#include "data/room_layout.hpp"
#include "sim/sim.hpp"
#include "sim/tick_phases.hpp"

namespace pel::sim {

namespace {
// The eight ASCII bytes "cat_room" read as a big-endian number.
constexpr std::uint64_t CAT_SEED_MIX = 0x6361745F726F6F6DULL;
}  // namespace

Vec2 cat_bed_point() {
  const data::Layout& room = data::ROOM_LAYOUT();
  // Single precision, as the layout stores it; z drops out of the plane.
  float x = room.cat_position_metres[0] / room.metres_per_unit;
  float y = room.cat_position_metres[1] / room.metres_per_unit;
  return {static_cast<double>(x), static_cast<double>(y)};
}

double cat_bed_angle() {
  const data::Layout& room = data::ROOM_LAYOUT();
  return static_cast<double>(room.cat_yaw_degrees * 0.017453292f);
}

Cat Cat::create(std::uint64_t seed) {
  Cat cat;
  cat.rng = Rng::from_seed(seed ^ CAT_SEED_MIX);
  cat.victim_side = static_cast<std::uint8_t>(cat.rng.next() & 1);
  cat.sleep_ticks = static_cast<std::uint32_t>(840 + cat.rng.next() % 480);
  cat.bed = cat_bed_point();
  cat.bed_angle = cat_bed_angle();
  cat.position = cat.bed;
  cat.angle = cat.bed_angle;
  cat.phase = Phase::Sleep;
  return cat;
}

void cat_phase(Sim&) {}

}  // namespace pel::sim
