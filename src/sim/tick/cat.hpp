#ifndef PEL_SIM_INTERNALS
#error "sim/tick/cat.hpp is internal to the simulation: the client reads the headers the README lists"
#endif
#ifndef PEL_SIM_TICK_CAT_HPP
#define PEL_SIM_TICK_CAT_HPP
// The room cat. It rests on its bed through a cycle of sleeping, waking,
// watching, washing and settling; the hunting fields keep their start values
// but stay in the record, since the digest and the reports carry them.
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "data/kinds.hpp"
#include "sim/event.hpp"
#include "sim/match/random_streams.hpp"
#include "sim/vec.hpp"

namespace pel::sim {

using data::Phase;

struct Path;
struct Unit;

// A sleep lasts CAT_SLEEP_TICKS and a draw below CAT_SLEEP_SPREAD_TICKS more.
inline constexpr std::uint32_t CAT_SLEEP_TICKS = 840;
inline constexpr std::uint32_t CAT_SLEEP_SPREAD_TICKS = 480;
// Ink ticks at which the cat shows fully inked.
inline constexpr std::uint32_t CAT_INK_FULL_TICKS = 1350;
// The other phases of the cycle, in ticks.
inline constexpr std::uint32_t CAT_WAKE_TICKS = 72;
inline constexpr std::uint32_t CAT_WATCH_TICKS = 180;
inline constexpr std::uint32_t CAT_WASH_TICKS = 240;
inline constexpr std::uint32_t CAT_SETTLE_TICKS = 72;
// The top of a jump's arc above the table; the guards read it too, but no
// step ever starts a jump.
inline constexpr double CAT_JUMP_HEIGHT = 4.4;

// What the renderer and the reports read of the cat.
struct CatView {
  float ink = 0;
  std::uint32_t ink_hits = 0;
  float wash_left = 0;  // seconds
  Phase phase = Phase::Sleep;
  float age = 0;  // seconds in the phase
  Vec2 position{};
  double angle = 0;
  std::optional<Vec2> focus;  // where the watched unit is
  std::uint8_t victim_side = 0;
  std::optional<std::uint32_t> target;
  std::uint32_t cycles = 0;
  std::uint8_t swats = 0;
  std::array<std::uint32_t, 2> scattered{};
  float until_wake = 0;  // seconds; 0 when awake
  float speed = 0;
  float turn_rate = 0;
  double travel = 0;
  double turn_travel = 0;
  float alert_time = 0;  // seconds awake
  float height = 0;
  float jump_progress = 0;
  std::uint32_t jumps = 0;
  Vec2 bed{};

  // Moves this (newer) record part of the way back toward `prev`: t = 1
  // keeps this one, t = 0 gives the previous values.
  void blend(const CatView& prev, float t);

  friend bool operator==(const CatView&, const CatView&) = default;
};

struct Jump {
  Vec2 from{};
  Vec2 to{};
  double from_angle = 0;
  double to_angle = 0;
  std::uint32_t ticks = 0;

  friend bool operator==(const Jump&, const Jump&) = default;
};

struct Cat {
  std::uint32_t ink_ticks = 0;
  std::uint32_t ink_hits = 0;
  Phase phase = Phase::Sleep;
  std::uint32_t age = 0;  // ticks in the current phase
  Vec2 position{};
  double angle = 0;
  std::uint8_t victim_side = 0;
  std::optional<std::uint32_t> target;  // unit being watched
  std::uint32_t cycles = 0;
  std::uint8_t swats = 0;
  std::array<std::uint32_t, 2> scattered{};
  std::uint32_t sleep_ticks = 0;
  Rng rng;
  std::uint32_t awake = 0;
  std::uint8_t victims = 0;
  double speed = 0;
  double turn_rate = 0;
  double travel = 0;
  double turn_travel = 0;
  std::optional<Vec2> detour;
  std::uint32_t detour_age = 0;
  std::uint32_t escape = 0;
  std::uint32_t blocked = 0;
  std::vector<std::uint32_t> killed;
  std::vector<std::pair<Vec2, double>> obstacles;
  Vec2 bed{};
  double bed_angle = 0;
  std::optional<Jump> jump;
  std::uint32_t jumps = 0;
  std::uint32_t return_elapsed = 0;
  double return_best = std::numeric_limits<double>::infinity();
  std::uint32_t stalled = 0;
  double stalk_best = std::numeric_limits<double>::infinity();

  // The cat of a new match, asleep on its bed, its stream from the seed.
  static Cat create(std::uint64_t seed);

  // One tick: back to the bed, the idle cycle, and whom to watch.
  void step(const std::vector<Unit>& units, const Path& path, std::vector<SimEvent>& events);
  CatView pose(const std::vector<Unit>& units, const Path& path) const;

  friend bool operator==(const Cat&, const Cat&) = default;
};

// The bed point and heading in table units, from the room layout; computed in
// single precision as the layout stores it.
Vec2 cat_bed_point();
double cat_bed_angle();

}  // namespace pel::sim

#endif  // PEL_SIM_TICK_CAT_HPP
