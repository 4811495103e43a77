// The room gate, two reviews picked by the stage it starts at. Below 10: the
// local side's tower nearest its own end, built and raised to level 3
// through the interface, framed at each level and again at low quality; then,
// as at the end of the table tour and the combat script, the first of the
// side's towers with an enemy in its range is framed once it has fired, so
// the review sees a tower fire.
// From 10: the two sides of a networked match take turns hitting the other
// side's gate with the slingshot, side 0 first, framing the arc and the
// gate's reaction.
#include <array>
#include <optional>

#include <fmt/format.h>

#include "base/log.hpp"
#include "data/room_layout.hpp"
#include "gates/checks.hpp"
#include "gates/scripts.hpp"
#include "gates/step_batch.hpp"
#include "sim/arena.hpp"
#include "sim/match/balance.hpp"

namespace pel::gates {

namespace {

using data::UiAction;
using data::UiActionId;
using enum data::UiActionId;

constexpr std::string_view LOG_TARGET = "pelmark::room_gate";

constexpr float NO_VIEW_WAIT = 0.3F;
constexpr float WAIT = 0.5F;
constexpr std::uint8_t LAST_TOWER_STAGE = 9;
constexpr std::uint8_t FIRE_STAGE = ROOM_TOWER_FIRE_STAGE;
constexpr float FIRE_POLL = 0.2F;
// A cannon fires at once and about once a second after; a pellet lands in a
// fifth of a second. The frame comes once the side's towers have hurt an
// enemy, and no sooner than a second after the camera went to the tower, so
// the view has arrived; a squad passes a tower by the gate in two or three
// seconds. Towers that hurt nobody are framed after eight seconds, for the
// check to say what they did.
constexpr std::uint8_t FIRE_SETTLE_POLLS = 5;
constexpr std::uint8_t FIRE_GIVE_UP_POLLS = 40;
constexpr float FIRE_QUIT_AFTER = 0.6F;
constexpr std::uint8_t TOP_LEVEL = 3;
constexpr float TOWER_ZOOM = 4.5F;
constexpr float GATE_ZOOM = 3.8F;
constexpr double SLING_COINS = 1000.0;
constexpr std::uint8_t BRICK = 3;
constexpr float FINAL_QUIT = 4.0F;

// The end of the table where side s's child sits.
sim::Vec2 home(std::uint8_t s) {
  const data::Layout& layout = data::room_layout();
  const double d = static_cast<double>(layout.child_y_metres / layout.metres_per_unit);
  return {0.0, s == 0 ? -d : d};
}

double squared_distance(const sim::Vec2& a, const sim::Vec2& b) {
  const double dx = a[0] - b[0];
  const double dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

UiAction slot_action(std::uint8_t slot) { return UiAction::with(Slot, slot); }

void wait(GateFrame& f, float d, std::uint8_t stage) { f.poll_again(d, action::RoomCheck{stage}); }

// The first free slot of side s's row nearest its end.
std::optional<std::uint8_t> free_home_slot(const sim::SimView& view, std::uint8_t s) {
  const std::vector<sim::Vec2>& row = sim::tower_slot_layout()[s];
  std::optional<std::uint8_t> best;
  double best_distance = 0;
  for (std::size_t n = 0; n < row.size() && n < sim::SLOTS_PER_SIDE; ++n) {
    const auto slot = static_cast<std::uint8_t>(s * sim::SLOTS_PER_SIDE + n);
    bool taken = false;
    for (const sim::TowerView& t : view.towers) taken = taken || t.slot == slot;
    if (taken) continue;
    const double d = squared_distance(row[n], home(s));
    if (!best || d < best_distance) {
      best = slot;
      best_distance = d;
    }
  }
  return best;
}

bool enemy_in_range(const sim::SimView& view, const sim::TowerView& tower) {
  for (const sim::UnitView& u : view.units) {
    if (u.side != tower.side && u.health > 0 && squared_distance(u.pos, tower.pos) <= tower.range * tower.range) {
      return true;
    }
  }
  return false;
}

// The first finished tower of side s with an enemy in its range is framed
// once the side's towers have hurt an enemy, and the run ends. A match that
// is over has nothing more to come: it is framed at once (the frame's
// document tells what the towers did) rather than left to the watchdog.
void tower_fire(GateFrame& f, const sim::SimView& view, std::uint8_t s, std::uint8_t polls) {
  if (view.result) {
    StepBatch(f).capture(0.0F, "10-tower-fire").quit(FIRE_QUIT_AFTER);
    return;
  }
  if (polls > 0) {
    const capture::TowerFireTally fire = f.host.tower_fire();
    const bool hurt = fire.fired(s) && fire.hurt[s] > 0;
    if ((hurt && polls >= FIRE_SETTLE_POLLS) || polls >= FIRE_GIVE_UP_POLLS) {
      StepBatch(f).capture(0.0F, "10-tower-fire").quit(FIRE_QUIT_AFTER);
      return;
    }
    f.poll_again(FIRE_POLL, action::RoomCheck{FIRE_STAGE, static_cast<std::uint8_t>(polls + 1)});
    return;
  }
  for (const sim::TowerView& t : view.towers) {
    const bool fights = t.kind != data::TowerKind::Barracks && t.kind != data::TowerKind::Bank;
    if (t.side != s || !fights || t.build < 1.0F || !enemy_in_range(view, t)) continue;
    StepBatch(f).camera(0.0F, t.pos, TOWER_ZOOM).add(FIRE_POLL, action::RoomCheck{FIRE_STAGE, 1});
    return;
  }
  wait(f, FIRE_POLL, FIRE_STAGE);
}

void tower_review(GateFrame& f, const sim::SimView& view, std::uint8_t s, std::uint8_t k) {
  const sim::TowerView* own = nullptr;
  double own_distance = 0;
  for (const sim::TowerView& t : view.towers) {
    if (t.side != s) continue;
    const double d = squared_distance(t.pos, home(s));
    if (!own || d < own_distance) {
      own = &t;
      own_distance = d;
    }
  }
  if (!own) {
    if (k != 0) return wait(f, WAIT, k);
    std::optional<std::uint8_t> slot = free_home_slot(view, s);
    if (!slot) return wait(f, WAIT, 0);
    StepBatch(f)
        .ui(0.0F, slot_action(*slot))
        .capture(0.3F, "02-build-glass")
        .ui(0.5F, BuildCannon)
        .add(1.0F, action::RoomCheck{1});
    return;
  }
  if (k == 0) return wait(f, NO_VIEW_WAIT, 1);
  const std::uint8_t level = own->level;
  if (level < TOP_LEVEL && k >= level) {
    const double cost = sim::tower_spec(own->kind).price[level];
    if (view.coins[s] < cost) return wait(f, WAIT, k);
    const bool first = k == 1;
    StepBatch(f)
        .camera(0.0F, own->pos, TOWER_ZOOM)
        .ui(0.5F, slot_action(own->slot))
        .capture(0.8F, first ? "03-level-1-glass" : "05-level-2-glass")
        .ui(1.1F, TowerUpgrade)
        .capture(1.8F, first ? "04-level-2" : "06-level-3")
        .add(2.0F, action::RoomCheck{static_cast<std::uint8_t>(k + 1)});
    return;
  }
  if (level >= TOP_LEVEL) {
    StepBatch(f)
        .ui(0.0F, slot_action(own->slot))
        .capture(0.4F, "07-level-3-glass")
        .ui(0.6F, BuildCancel)
        .ui(0.8F, MenuToggle)
        .ui(1.0F, MenuSettings)
        .ui(1.2F, SettingsVideo)
        .ui(1.4F, QualityLow)
        .ui(1.6F, MenuBack)
        .ui(1.8F, MenuResume)
        .ui(2.0F, slot_action(own->slot))
        .capture(2.4F, "08-glass-low")
        .ui(2.6F, BuildCancel)
        .ui(2.8F, ViewReset)
        .capture(3.4F, "09-overview-low")
        .add(3.6F, action::RoomCheck{FIRE_STAGE});
    return;
  }
  wait(f, WAIT, k);
}

std::string pair_text(const auto& pair) { return fmt::format("[{}, {}]", pair[0], pair[1]); }

// A hit still on its way: a cast being drawn or a brick in the air.
bool sling_in_flight(const sim::SimView& view) {
  if (!view.casts.empty()) return true;
  for (const sim::ProjectileView& p : view.projectiles) {
    if (static_cast<std::uint8_t>(p.kind) == BRICK) return true;
  }
  return false;
}

void gate_hits(GateFrame& f, const sim::SimView& view, std::uint8_t s, std::uint8_t k) {
  if (view.gate_hits[0] != 0 && view.gate_hits[1] != 0) {
    const std::array<unsigned, 2> lives{view.lives[0], view.lives[1]};
    base::logger(LOG_TARGET)->info("ROOM_GATE_COMPLETE hits={} used={} lives={} BUS_ONLY=1", pair_text(view.gate_hits),
                                   pair_text(view.slings_used), pair_text(lives));
    StepBatch batch(f);
    batch.ui(0.0F, ViewReset).capture(1.0F, "gate-final");
    // The guest's check may still be looking at its last brick: the host
    // keeps the match up until the guest has gone.
    if (s == 0) {
      batch.leave_last(FINAL_QUIT);
    } else {
      batch.quit(FINAL_QUIT);
    }
    return;
  }
  // Side 0 slings first; side 1 once its own gate has been hit and not the
  // other's.
  const std::uint8_t c = view.gate_hits[0] == 0 && view.gate_hits[1] != 0 ? 1 : 0;
  if (sling_in_flight(view) || s != c || view.coins[c] < SLING_COINS || view.sling_cd[c] > 0) {
    return wait(f, WAIT, k);
  }
  const auto other = static_cast<std::uint8_t>(1 - c);
  const sim::Vec3 g = sim::gate_center(view.arena, other);
  StepBatch(f)
      .camera(0.0F, home(other), GATE_ZOOM)
      .ui(0.5F, SlingshotAim)
      .add(0.7F, action::TapWorld{{static_cast<float>(g[0]), static_cast<float>(g[1]), static_cast<float>(g[2])}})
      .camera(0.85F, home(c), GATE_ZOOM)
      .add(0.9F, action::Burst{"gate-draw", 0.4F, 0, 7})
      .ui(4.0F, ViewReset)
      .capture(4.4F, "gate-arc-overview")
      .camera(5.3F, home(other), GATE_ZOOM)
      .add(5.8F, action::Burst{"gate-reaction", 0.25F, 0, 24})
      .add(12.5F, action::RoomCheck{k});
}

}  // namespace

void run_action(GateFrame& f, const GateStep&, const action::RoomCheck& a) {
  const sim::SimView* view = f.view();
  // The gate hits are played by two: they end with the networked match.
  const bool hits = a.stage > LAST_TOWER_STAGE;
  if (hits && (f.networked_match_gone() || (view && view->result))) {
    f.give_up(LOG_TARGET, "ROOM_GATE_FAILED: матч закончился до удара по обоим воротам");
    return;
  }
  if (!view) return wait(f, NO_VIEW_WAIT, a.stage);
  const std::uint8_t s = f.host.local_side() & 1;
  if (a.stage == FIRE_STAGE) {
    tower_fire(f, *view, s, a.polls);
  } else if (hits) {
    gate_hits(f, *view, s, a.stage);
  } else {
    tower_review(f, *view, s, a.stage);
  }
}

}  // namespace pel::gates
