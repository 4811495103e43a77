// The frontier gate: the player's first buildings on the front and the
// frontier between the two territories. One step, FrontierCheck, walks
// stages 0 to 6; each stage waits or appends a timed batch that ends with
// the next stage, and the last hands over to the living gate.
#include <algorithm>
#include <array>

#include "base/env.hpp"
#include "base/log.hpp"
#include "gates/checks.hpp"
#include "gates/match_reading.hpp"
#include "gates/step_batch.hpp"
#include "sim/orders/tactical_orders.hpp"

namespace pel::gates {

namespace {

using data::UiAction;
using data::UiActionId;
using sim::TowerKind;

constexpr std::string_view LOG_TARGET = "pelmark::frontier_gate";

constexpr float WAIT = 0.35F;
constexpr float NO_VIEW_WAIT = 0.5F;
constexpr double BANK_COINS = 130.0;
constexpr double BANK_UPGRADE_COINS = 100.0;
// The rally tap lands on the road, a little above the table.
constexpr float RALLY_TAP_HEIGHT = 0.08F;
// Road distances tried for the new rally point, from the current one.
constexpr std::array<double, 4> RALLY_STEPS{1.0, -1.0, 0.5, -0.5};

UiAction slot_action(std::uint8_t slot) { return UiAction::with(UiActionId::Slot, slot); }

void wait(GateFrame& f, std::uint8_t stage) { f.append(WAIT, action::FrontierCheck{stage}); }

void no_slot(std::uint8_t stage) {
  base::logger(LOG_TARGET)->error("FRONTIER_GATE_FAILED: у игрока нет свободного слота, этап {}", unsigned{stage});
}

// Stage 0: a Barracks on the player's slot farthest along the road.
void first_building(GateFrame& f, const sim::SimView& view) {
  const sim::Path& road = arena_road(view);
  std::optional<std::uint8_t> best;
  double best_distance = 0;
  for (std::uint8_t slot = 0; slot < SLOT_IDS; ++slot) {
    std::optional<sim::Vec2> p = slot_position(view, slot);
    if (slot_owner(view, slot) != 0 || !p) continue;
    double d = road_distance(road, *p);
    // On equal distances the later slot wins.
    if (!best || d >= best_distance) {
      best = slot;
      best_distance = d;
    }
  }
  if (!best) return no_slot(0);
  StepBatch(f)
      .tap(0.0F, slot_action(*best))
      .capture(0.5F, "02-six-buildings")
      .tap(0.8F, UiActionId::BuildBarracks)
      .capture(1.4F, "03-delivery")
      .add(4.5F, action::FrontierCheck{1})
      .sort();
}

// Stage 1: the finished Barracks and its guards, close up.
void guards(GateFrame& f, const sim::SimView& view) {
  const sim::TowerView* barracks = first_tower(view, 0, TowerKind::Barracks);
  if (!barracks || !finished(*barracks)) return wait(f, 1);
  StepBatch(f)
      .camera(0.0F, barracks->pos, 3.2F)
      .capture(0.9F, "04-three-guards")
      .add(1.0F, action::Burst{"guard-idle", 0.2F, 0, 12})
      .ui(3.9F, UiActionId::ViewReset)
      .add(4.6F, action::FrontierCheck{2})
      .sort();
}

// Stage 2: a Bank on the player's first free slot once it can be paid.
void bank(GateFrame& f, const sim::SimView& view) {
  if (view.coins[0] < BANK_COINS) return wait(f, 2);
  for (std::uint8_t slot = 0; slot < SLOT_IDS; ++slot) {
    if (slot_owner(view, slot) != 0 || tower_on(view, slot)) continue;
    StepBatch(f)
        .tap(0.0F, slot_action(slot))
        .tap(0.3F, UiActionId::BuildBank)
        .ui(1.0F, UiActionId::UnitSquad)
        .capture(1.5F, "05-bank-delivery")
        .add(4.5F, action::FrontierCheck{3})
        .sort();
    return;
  }
  no_slot(2);
}

// Stage 3: the Barracks' menu and the rally aim.
void rally_menu(GateFrame& f, const sim::SimView& view) {
  const sim::TowerView* barracks = first_tower(view, 0, TowerKind::Barracks);
  const sim::TowerView* bank = first_tower(view, 0, TowerKind::Bank);
  if (!barracks || !bank || !finished(*bank)) return wait(f, 3);
  StepBatch(f)
      .camera(0.0F, barracks->pos, 3.3F)
      .tap(0.9F, slot_action(barracks->slot))
      .capture(1.2F, "06-post-actions")
      .tap(1.5F, UiActionId::TowerRally)
      .capture(1.8F, "07-guard-aim")
      .add(2.0F, action::Event{app_command::PanZoom{{0.05F, 0.03F}, {0.0F, 0.0F}, 1.06F}})
      .capture(2.4F, "08-aim-after-navigation")
      .add(2.7F, action::FrontierCheck{4})
      .sort();
}

double barracks_range(const sim::TowerView& barracks) {
  std::size_t level = std::clamp<std::size_t>(barracks.level, 1, 3);
  return sim::tower_spec(TowerKind::Barracks).range[level - 1];
}

// Stage 4: a new rally point a step along the road, tapped on the field.
void new_rally_point(GateFrame& f, const sim::SimView& view) {
  const sim::TowerView* barracks = first_tower(view, 0, TowerKind::Barracks);
  if (!barracks) return;
  const sim::Path& road = arena_road(view);
  double d = road_distance(road, barracks->rally);
  double r = barracks_range(*barracks);
  sim::Territory territory;
  territory.sectors = view.sectors;
  sim::Vec2 target = barracks->rally;
  for (double step : RALLY_STEPS) {
    sim::Vec2 p = road.sample(d + step).first;
    if (sim::rally_point_allowed(road, territory, 0, barracks->pos, r, p)) {
      target = p;
      break;
    }
  }
  StepBatch batch(f);
  batch.add(0.0F, action::TapWorld{{static_cast<float>(target[0]), static_cast<float>(target[1]), RALLY_TAP_HEIGHT}})
      .capture(0.9F, "09-rally-changed")
      .ui(1.1F, UiActionId::ViewReset)
      .add(2.0F, action::FrontierCheck{5});
  // A run of the interface alone ends two seconds after the rally frame.
  if (base::env("PEL_FRONTIER_UI_ONLY")) {
    std::erase_if(f.script.steps, [](const GateStep& s) {
      const auto* check = std::get_if<action::FrontierCheck>(&s.action);
      return check && check->stage == 5;
    });
    batch.quit(2.0F);
  }
  batch.sort();
}

// Stage 5: the Barracks up to level 3, one upgrade a pass.
void barracks_upgrades(GateFrame& f, const sim::SimView& view) {
  const sim::TowerView* barracks = first_tower(view, 0, TowerKind::Barracks);
  if (!barracks) return;
  if (barracks->level > 2) {
    StepBatch(f).add(0.0F, action::FrontierCheck{6}).sort();
    return;
  }
  std::size_t level = std::max<std::size_t>(barracks->level, 1);
  if (view.coins[0] < sim::tower_spec(TowerKind::Barracks).price[level]) return wait(f, 5);
  StepBatch(f)
      .camera(0.0F, barracks->pos, 3.4F)
      .tap(0.9F, slot_action(barracks->slot))
      .tap(1.2F, UiActionId::TowerUpgrade)
      .capture(1.7F, level == 1 ? "10-post-level-2" : "11-post-level-3")
      .ui(2.0F, UiActionId::BuildCancel)
      .add(2.3F, action::FrontierCheck{5})
      .sort();
}

// Stage 6: the Bank upgraded and sold, the encyclopedia over the battle,
// then the living gate plays on.
void bank_and_library(GateFrame& f, const sim::SimView& view) {
  const sim::TowerView* bank = first_tower(view, 0, TowerKind::Bank);
  if (!bank) return;
  if (view.coins[0] < BANK_UPGRADE_COINS) return wait(f, 6);
  StepBatch(f)
      .camera(0.0F, bank->pos, 3.6F)
      .tap(0.9F, slot_action(bank->slot))
      .tap(1.2F, UiActionId::TowerUpgrade)
      .capture(1.7F, "12-bank-level-2")
      .capture(2.3F, "13-sell-visible")
      .tap(2.5F, UiActionId::TowerSell)
      .capture(2.9F, "14-slot-released")
      .ui(3.2F, UiActionId::ViewReset)
      .capture(4.0F, "15-frontier-battle")
      .ui(4.5F, UiActionId::LibraryOpen)
      .ui(4.8F, UiAction::with(UiActionId::LibraryEntry, 21))
      .capture(5.4F, "16-library-pauses-capture")
      .ui(5.8F, UiActionId::LibraryClose)
      .ui(6.1F, UiActionId::ViewReset)
      .capture(6.8F, "17-resumed")
      .add(7.0F, action::LivingCheck{})
      .sort();
}

}  // namespace

void run_action(GateFrame& f, const GateStep&, const action::FrontierCheck& a) {
  const sim::SimView* view = f.view();
  if (!view) {
    f.append(NO_VIEW_WAIT, a);
    return;
  }
  switch (a.stage) {
    case 0: return first_building(f, *view);
    case 1: return guards(f, *view);
    case 2: return bank(f, *view);
    case 3: return rally_menu(f, *view);
    case 4: return new_rally_point(f, *view);
    case 5: return barracks_upgrades(f, *view);
    case 6: return bank_and_library(f, *view);
    default: return;
  }
}

}  // namespace pel::gates
