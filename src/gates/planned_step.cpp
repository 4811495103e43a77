// The planned step: the player's first paid squad order withdrawn, as the
// wave planner's cancel button would. It runs once and never polls.
#include "base/log.hpp"
#include "gates/checks.hpp"

namespace pel::gates {

void run_action(GateFrame& f, const GateStep&, const action::PlannedStep&) {
  const sim::SimView* view = f.view();
  const std::uint8_t side = f.host.local_side();
  if (view && side < view->wave_queues.size() && !view->wave_queues[side].empty()) {
    f.queue(app_command::Ui{data::UiAction::wave_cancel(view->wave_queues[side].front().id)});
    return;
  }
  base::logger("pelmark::bus_gate")->error("FORMATION_GATE: нет оплаченного заказа для отмены");
}

}  // namespace pel::gates
