// The passage gate: a Barracks for each side near its own end of the road,
// then for the player and after it for the computer side one Tank, filmed
// with a burst as it passes its own Barracks' post. The match is the test
// world without the computer commander, so only these orders move it.
#include <algorithm>
#include <cmath>
#include <optional>

#include "base/log.hpp"
#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "gates/step_batch.hpp"

namespace pel::gates {

namespace {

using sim::TowerKind;
using sim::UnitKind;

constexpr std::string_view LOG_TARGET = "pelmark::planned_gate";

constexpr float WAIT = 0.3F;
// Where along the road each side's Barracks goes, as a share of its length.
constexpr std::array<double, 2> BARRACKS_AT{0.13, 0.87};
// The Tank is filmed once it is this close to the post (road units).
constexpr double PASSAGE_REACH = 3.6;
constexpr float CAMERA_ZOOM = 4.0F;
constexpr float BURST_INTERVAL = 0.55F;
constexpr std::uint8_t BURST_LAST = 18;  // frames 00 to 18
// The burst lasts 18 x 0.55 s; the next side starts after it.
constexpr float BURST_TIME = 12.0F;

constexpr std::array<std::string_view, 2> BURST_NAMES{"player-passage", "enemy-passage"};

// The side's own slot nearest along the road to the share; on equal
// distances the lower slot.
std::optional<std::uint8_t> barracks_slot(const sim::SimView& view, std::uint8_t side) {
  const sim::Path& road = arena_road(view);
  const double want = BARRACKS_AT[side] * road.total;
  std::optional<std::uint8_t> best;
  double best_gap = 0;
  for (std::uint8_t slot = 0; slot < SLOT_IDS; ++slot) {
    std::optional<sim::Vec2> p = slot_position(view, slot);
    if (slot_owner(view, slot) != side || !p) continue;
    double gap = std::fabs(road_distance(road, *p) - want);
    if (!best || gap < best_gap) {
      best = slot;
      best_gap = gap;
    }
  }
  return best;
}

void build_posts(GateFrame& f, const sim::SimView& view) {
  std::optional<std::uint8_t> slot0 = barracks_slot(view, 0);
  std::optional<std::uint8_t> slot1 = barracks_slot(view, 1);
  if (!slot0 || !slot1) {
    base::logger(LOG_TARGET)->error("PASSAGE_GATE_FAILED: у стороны {} нет своего слота для поста", slot0 ? 1 : 0);
    return;
  }
  StepBatch(f)
      .event(0.0F, sim::SimCommand::Build{0, *slot0, TowerKind::Barracks})
      .event(0.0F, sim::SimCommand::Build{1, *slot1, TowerKind::Barracks})
      .add(3.2F, action::PassageCheck{0, 1})
      .sort();
}

const sim::TowerView* finished_barracks(const sim::SimView& view, std::uint8_t side) {
  for (const sim::TowerView& t : view.towers)
    if (t.side == side && t.kind == TowerKind::Barracks && finished(t)) return &t;
  return nullptr;
}

const sim::UnitView* first_tank(const sim::SimView& view, std::uint8_t side) {
  for (const sim::UnitView& u : view.units)
    if (u.side == side && u.kind == UnitKind::Tank) return &u;
  return nullptr;
}

bool burst_pending(const GateScript& script) {
  return std::any_of(script.steps.begin(), script.steps.end(),
                     [](const GateStep& s) { return std::holds_alternative<action::Burst>(s.action); });
}

// Whether the Tank has come within reach of the post: the player's Tank
// comes up the road toward it, the computer's down.
bool passage_reached(std::uint8_t side, double m) { return side == 0 ? m <= PASSAGE_REACH : m >= -PASSAGE_REACH; }

}  // namespace

void run_action(GateFrame& f, const GateStep&, const action::PassageCheck& a) {
  const sim::SimView* view = f.view();
  if (!view) {
    f.append(WAIT, a);
    return;
  }
  const std::uint8_t side = a.side > 0 ? std::uint8_t{1} : std::uint8_t{0};
  switch (a.stage) {
    case 0:
      return build_posts(f, *view);
    case 1:
      if (!finished_barracks(*view, side)) return f.append(WAIT, a);
      StepBatch(f)
          .event(0.0F, sim::SimCommand::Send{side, UnitKind::Tank})
          .add(0.5F, action::PassageCheck{side, 2})
          .sort();
      return;
    case 2: {
      const sim::TowerView* barracks = first_tower(*view, side, TowerKind::Barracks);
      const sim::UnitView* tank = first_tank(*view, side);
      if (!barracks || !tank) return f.append(WAIT, a);
      const sim::Path& road = arena_road(*view);
      double m = road_distance(road, barracks->rally) - static_cast<double>(tank->progress) * road.total;
      if (!passage_reached(side, m)) return f.append(WAIT, a);
      StepBatch(f)
          .camera(0.0F, barracks->rally, CAMERA_ZOOM)
          .add(0.8F, action::Burst{BURST_NAMES[side], BURST_INTERVAL, 0, BURST_LAST})
          .add(BURST_TIME, action::PassageCheck{side, 3})
          .sort();
      return;
    }
    case 3:
      if (side == 0) {
        StepBatch(f).add(0.0F, action::PassageCheck{1, 1}).sort();
      } else if (burst_pending(f.script)) {
        // A slow machine writes the burst late: the run ends once its last
        // frame is asked for.
        f.append(WAIT, a);
      } else {
        StepBatch(f).quit(0.0F).sort();
      }
      return;
    default:
      return;
  }
}

}  // namespace pel::gates
