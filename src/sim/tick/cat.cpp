// The room cat.
#include "sim/tick/cat.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/exact_math.hpp"
#include "base/saturating.hpp"
#include "data/room_layout.hpp"
#include "sim/arena.hpp"
#include "sim/geometry/angles.hpp"
#include "sim/geometry/float_key.hpp"
#include "sim/sim.hpp"
#include "sim/tick/phases.hpp"
#include "sim/unit.hpp"

namespace pel::sim {

namespace {
// The eight ASCII bytes "cat_room" read as a big-endian number.
constexpr std::uint64_t CAT_SEED_MIX = 0x6361745F726F6F6DULL;

// The sleep length is CAT_SLEEP_TICKS plus the next draw modulo CAT_SLEEP_SPREAD_TICKS, so with
// 840 and 480 it falls in 840..1319 ticks. Each call advances the cat's own stream, so it also
// shifts every later draw.
std::uint32_t draw_sleep_ticks(Rng& rng) {
  return static_cast<std::uint32_t>(CAT_SLEEP_TICKS + rng.next() % CAT_SLEEP_SPREAD_TICKS);
}

}  // namespace

// Metres become table units by dividing by metres_per_unit. The point is worked out again from the
// layout on every call rather than kept.
Vec2 cat_bed_point() {
  const data::Layout& room = data::room_layout();
  // Single precision, as the layout stores it; z drops out of the plane.
  float x = room.cat_position_metres[0] / room.metres_per_unit;
  float y = room.cat_position_metres[1] / room.metres_per_unit;
  return {static_cast<double>(x), static_cast<double>(y)};
}

double cat_bed_angle() {
  const data::Layout& room = data::room_layout();
  // The yaw is turned into radians in float and only then widened, so the heading carries the same
  // single-precision rounding as the bed point.
  return static_cast<double>(room.cat_yaw_degrees * RADIANS_PER_DEGREE_F32);
}

// The order of draws is part of the result: the first draw gives the victim side and the second
// the first sleep length. Swapping them changes every cat built from the same seed.
Cat Cat::create(std::uint64_t seed) {
  Cat cat;
  cat.rng = Rng::from_seed(seed ^ CAT_SEED_MIX);
  // The low bit of the first draw picks side 0 or side 1.
  cat.victim_side = static_cast<std::uint8_t>(cat.rng.next() & 1);
  cat.sleep_ticks = draw_sleep_ticks(cat.rng);
  cat.bed = cat_bed_point();
  cat.bed_angle = cat_bed_angle();
  cat.position = cat.bed;
  cat.angle = cat.bed_angle;
  cat.phase = Phase::Sleep;
  return cat;
}

// `killed` and `target` are cleared first, so they only ever hold this tick's outcome.
// settle_deaths reads `killed` later in the tick to withhold bounties.
void Cat::step(const std::vector<Unit>& units, const Path& path, std::vector<SimEvent>& events) {
  killed.clear();
  target.reset();
  // Nothing moves the cat from its bed.
  position = cat_bed_point();
  angle = cat_bed_angle();
  speed = 0;
  turn_rate = 0;
  // Saturating, so a phase that never ends holds age at the largest value instead of wrapping to
  // 0.
  age = base::saturating_add(age, 1u);
  if (phase != Phase::Sleep && phase != Phase::Settle) awake = base::saturating_add(awake, 1u);

  std::optional<Phase> next;
  switch (phase) {
    case Phase::Sleep:
      // Age is raised before this test and reset to 0 on every change. With sleep_ticks 900, the
      // cat sleeps through 899 steps, and the 900th switches it to Wake and emits CatWoke.
      if (age >= sleep_ticks) {
        next = Phase::Wake;
        awake = 0;
        events.push_back(SimEvent::make(EventKind::CatWoke, 0));
      }
      break;
    case Phase::Wake:
      if (age >= CAT_WAKE_TICKS) next = Phase::Watch;
      break;
    case Phase::Watch:
      if (age >= CAT_WATCH_TICKS) next = Phase::Wash;
      break;
    case Phase::Wash:
      if (age >= CAT_WASH_TICKS) next = Phase::Settle;
      break;
    case Phase::Settle:
    default:
      // The hunting phases are never entered on purpose; one found here
      // ends at once like a finished settle.
      if (phase != Phase::Settle || age >= CAT_SETTLE_TICKS) {
        next = Phase::Sleep;
        cycles += 1;
        sleep_ticks = draw_sleep_ticks(rng);
      }
      break;
  }
  // Any change of phase zeroes the age and the detour, escape and blocked counters, so the new
  // phase counts from 1 on the next step.
  if (next) {
    phase = *next;
    age = 0;
    detour.reset();
    detour_age = 0;
    escape = 0;
    blocked = 0;
  }

  // Only Watch picks a target; in every other phase it stays empty after the reset above. The
  // squared distance is enough because only the order of distances matters. With no living unit,
  // no target is set.
  if (phase == Phase::Watch) {
    std::optional<std::uint64_t> best;
    for (const Unit& u : units) {
      if (!u.alive()) continue;
      Vec2 p = u.position(path);
      double dx = p[0] - position[0], dy = p[1] - position[1];
      std::uint64_t key = total_order_key(dy * dy + dx * dx);
      // Strictly nearer: of equal distances the earlier unit stays.
      if (!best || key < *best) {
        best = key;
        target = u.id;
      }
    }
  }
}

// Tick counts become seconds by dividing by TICKS_PER_SECOND. Ink follows pow(ink_ticks /
// CAT_INK_FULL_TICKS, 0.45): at 675 of 1350 ticks it shows about 0.73.
CatView Cat::pose(const std::vector<Unit>& units, const Path& path) const {
  CatView v;
  v.ink = base::exact::pow(static_cast<float>(ink_ticks) / static_cast<float>(CAT_INK_FULL_TICKS), 0.45f);
  v.ink_hits = ink_hits;
  v.wash_left = static_cast<float>(ink_ticks) / TICKS_PER_SECOND;
  v.phase = phase;
  v.age = static_cast<float>(age) / TICKS_PER_SECOND;
  v.position = position;
  v.angle = angle;
  // A focus point is given only while the watched unit is still alive.
  if (target)
    if (const Unit* u = living_unit(units, *target)) v.focus = u->position(path);
  v.victim_side = victim_side;
  v.target = target;
  v.cycles = cycles;
  v.swats = swats;
  v.scattered = scattered;
  if (phase == Phase::Sleep) {
    // Guards the unsigned subtraction: once age reaches sleep_ticks, the time left is 0.
    std::uint32_t left = sleep_ticks > age ? sleep_ticks - age : 0;
    v.until_wake = static_cast<float>(left) / TICKS_PER_SECOND;
  }
  v.speed = static_cast<float>(speed);
  v.turn_rate = static_cast<float>(turn_rate);
  v.travel = travel;
  v.turn_travel = turn_travel;
  v.alert_time = static_cast<float>(awake) / TICKS_PER_SECOND;
  if (jump) {
    // A jump of no length has already landed.
    float progress = jump->ticks > 0 ? static_cast<float>(age) / static_cast<float>(jump->ticks) : 1.0f;
    v.jump_progress = std::fmin(progress, 1.0f);
    double ratio = jump->ticks > 0 ? static_cast<double>(age) / static_cast<double>(jump->ticks) : 1.0;
    // m maps the ratio 0.18..0.86 onto 0..1, and 4m(1-m) peaks at m = 0.5, that is at a ratio of
    // 0.52. There the height is the full CAT_JUMP_HEIGHT, and it is 0 before 0.18 and after 0.86.
    double m = std::clamp((ratio - 0.18) / 0.68, 0.0, 1.0);
    v.height = static_cast<float>(CAT_JUMP_HEIGHT * 4.0 * m * (1.0 - m));
  }
  v.jumps = jumps;
  v.bed = bed;
  return v;
}

// mix(a, b) = b + (a - b) * t, so with t = 0.25, a = 8 and b = 4 it gives 5.
void CatView::blend(const CatView& prev, float t) {
  auto mix = [t](float a, float b) { return b + (a - b) * t; };
  double td = static_cast<double>(t);
  auto mixd = [td](double a, double b) { return b + (a - b) * td; };

  position = {mixd(position[0], prev.position[0]), mixd(position[1], prev.position[1])};
  travel = mixd(travel, prev.travel);
  turn_travel = mixd(turn_travel, prev.turn_travel);
  // The short way round.
  angle = wrap_angle(angle - prev.angle) * td + prev.angle;
  // Age and jump progress restart with each phase, so they are blended only within one phase.
  // Otherwise the newer values stand.
  if (phase == prev.phase) {
    age = mix(age, prev.age);
    jump_progress = mix(jump_progress, prev.jump_progress);
  }
  speed = mix(speed, prev.speed);
  turn_rate = mix(turn_rate, prev.turn_rate);
  height = mix(height, prev.height);
  ink = mix(ink, prev.ink);
  // A cat that has just woken shows its fresh count at once.
  if (!(alert_time < prev.alert_time)) alert_time = mix(alert_time, prev.alert_time);
  // The focus is blended only when both records have one; otherwise the newer record's focus, or
  // its absence, stands.
  if (focus && prev.focus) *focus = {mixd((*focus)[0], (*prev.focus)[0]), mixd((*focus)[1], (*prev.focus)[1])};
}

// The tick phase hands the cat the sim's units, path and event list.
void cat_phase(Sim& sim) { sim.cat.step(sim.units, sim.path, sim.events); }

}  // namespace pel::sim
