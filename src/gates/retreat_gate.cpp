// The retreat gate: a Bank of the player in the middle of the front, filmed
// as the ground under it is lost, as its reserve runs down and once it has
// packed up. The computer commander is off in its test world; the gate
// itself sends the computer side's squads that take the ground.
#include "base/log.hpp"
#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "gates/step_batch.hpp"
#include "sim/territory.hpp"

namespace pel::gates {

namespace {

using sim::TowerKind;
using sim::UnitKind;

constexpr std::string_view LOG_TARGET = "pelmark::planned_gate";

constexpr float WAIT = 0.5F;
// The middle five of the 40 road sectors.
constexpr std::size_t FRONT_FIRST = 18;
constexpr std::size_t FRONT_LAST = 22;
constexpr double BANK_COINS = 130.0;
// The computer side plans its next squads once it can pay for them.
constexpr double ENEMY_PLAN_COINS = 230.0;
// The countdown frame: under this share of the tower's power left.
constexpr float COUNTDOWN_RESERVE = 0.45F;

// Waiting: the computer side keeps a plan queued while it can pay for one,
// and the step comes back later.
void wait(GateFrame& f, const sim::SimView& view, const action::RetreatCheck& a) {
  if (view.wave_queues[1].empty() && view.coins[1] >= ENEMY_PLAN_COINS) {
    sim::SimCommand::Plan plan{1, {{UnitKind::Tank, 0}, {UnitKind::Sniper, 5}, {UnitKind::Squad, 5}}, {}};
    StepBatch(f).event(0.0F, std::move(plan));
  }
  f.append(WAIT, a);
}

// The script's Tank takes the front for the player. When it was refused
// (the first frames of a slow machine can put it into the countdown), or
// once it is gone before any front slot was won, another is sent.
void resend_tank(GateFrame& f, const sim::SimView& view) {
  if (view.countdown > 0.0F || view.deploying[0] > 0) return;
  for (const sim::UnitView& u : view.units)
    if (u.side == 0) return;
  StepBatch(f).event(0.0F, sim::SimCommand::Send{0, UnitKind::Tank});
}

// Stage 0: a Bank on the player's first slot in the middle sectors.
void bank_on_front(GateFrame& f, const sim::SimView& view, const action::RetreatCheck& a) {
  const sim::Path& road = arena_road(view);
  for (std::uint8_t slot = 0; slot < SLOT_IDS; ++slot) {
    std::optional<sim::Vec2> p = slot_position(view, slot);
    if (slot_owner(view, slot) != 0 || !p) continue;
    std::size_t sector = sim::sector_of(road_distance(road, *p), road.total);
    if (sector < FRONT_FIRST || sector > FRONT_LAST) continue;
    // The first front slot or none: a later one is not tried this pass.
    if (view.coins[0] < BANK_COINS) return f.append(WAIT, a);
    StepBatch(f)
        .event(0.0F, sim::SimCommand::Build{0, slot, TowerKind::Bank})
        .capture(3.0F, "retreat-00-bank-on-front")
        .add(3.5F, action::RetreatCheck{1, slot});
    return;
  }
  resend_tank(f, view);
  f.append(WAIT, a);
}

}  // namespace

void run_action(GateFrame& f, const GateStep&, const action::RetreatCheck& a) {
  const sim::SimView* view = f.view();
  if (!view) {
    f.append(WAIT, a);
    return;
  }
  if (a.stage == 0) return bank_on_front(f, *view, a);
  auto log = base::logger(LOG_TARGET);
  const sim::TowerView* tower = tower_on(*view, a.slot);
  if (!tower) {
    if (a.stage == 1) return wait(f, *view, a);
    log->info("RETREAT_PACKED slot={} t={} coins={}", unsigned{a.slot}, view->t, view->coins[0]);
    StepBatch(f).ui(0.0F, data::UiActionId::BuildCancel).capture(0.3F, "retreat-03-packed").quit(0.8F);
    return;
  }
  if (tower->side != 0) {
    log->error("RETREAT_FAILED: башня сменила владельца");
    StepBatch(f).quit(0.0F);
    return;
  }
  if (a.stage == 1 && tower->supplied == 0) {
    log->info("RETREAT_LOST slot={} t={} reserve={}", unsigned{a.slot}, view->t, tower->power);
    StepBatch(f)
        .ui(0.0F, data::UiAction::with(data::UiActionId::Slot, a.slot))
        .capture(0.3F, "retreat-01-grace")
        .add(0.5F, action::RetreatCheck{2, a.slot});
    return;
  }
  if (a.stage == 2 && tower->power < COUNTDOWN_RESERVE) {
    StepBatch(f).capture(0.3F, "retreat-02-countdown").add(0.5F, action::RetreatCheck{3, a.slot});
    return;
  }
  wait(f, *view, a);
}

}  // namespace pel::gates
