#include "gates/online_gate.hpp"

#include <fmt/format.h>

#include "base/env.hpp"

namespace pel::gates {

namespace {

using enum data::UiActionId;

constexpr std::string_view LOG_TARGET = "pelmark::bus_gate";

// The scenario variables in the order the gate reads them; the first one set
// decides.
constexpr const char* SCENARIO_VARIABLES[] = {"PEL_ONLINE_PLANNED", "PEL_ONLINE_BRANCHES", "PEL_ONLINE_DIAG",
                                              "PEL_ONLINE_LIBRARY", "PEL_ONLINE_FRONTIER", "PEL_ONLINE_TOWERS",
                                              "PEL_ONLINE_GATES",   "PEL_ONLINE_CAT"};

GateStep ui(float at, data::UiActionId id) { return {at, action::Ui{data::UiAction::plain(id)}}; }
GateStep capture(float at, std::string_view name) { return {at, action::Capture{name}}; }

}  // namespace

std::vector<GateStep> online_default_match(bool host, std::uint8_t side) {
  std::vector<GateStep> steps{
      capture(0.3F, "04_started"),
      ui(1.0F, UnitSquad),
      {1.6F, action::Event{sim::SimCommand::Build{side, 3, data::TowerKind::Cannon}}},
      ui(2.0F, UnitSniper),
      capture(5.0F, "05_match"),
      ui(6.0F, UnitTank),
      ui(8.0F, Assault),
      capture(10.0F, "06_army"),
      capture(13.5F, "07_pause"),
      capture(17.5F, "08_resume"),
      capture(22.0F, "09_final"),
      capture(27.0F, "10_disconnect"),
      {29.0F, action::Event{app_command::Quit{}}},
  };
  if (host) {
    steps.push_back(ui(12.0F, MenuToggle));
    steps.push_back(ui(16.0F, MenuResume));
    steps.push_back(ui(24.0F, MenuToggle));
    steps.push_back(ui(24.2F, MenuLeave));
    steps.push_back(ui(24.4F, MenuConfirmLeave));
  }
  return steps;
}

void online_check(GateFrame& f, const action::OnlineCheck& check) {
  const SessionView lobby = f.host.session();
  if (!lobby.running) {
    if (lobby.verified && lobby.ready_phase && !lobby.ready[lobby.side & 1]) {
      f.queue(app_command::Ui{data::UiAction::plain(OnlineReady)});
    }
    f.poll_again(ONLINE_POLL_SECONDS, check);
    return;
  }
  const sim::SimView* view = f.view();
  if (!view || view->tick == 0) {
    f.poll_again(ONLINE_POLL_SECONDS, check);
    return;
  }
  for (const char* name : SCENARIO_VARIABLES) {
    if (base::env(name)) {
      f.fail(LOG_TARGET, fmt::format("GATE_FAILED: сценарий {} онлайн-проверки этой сборкой не поддержан", name));
      return;
    }
  }
  if (check.stage != 0) {
    // The victory variant: the guest plays on, both watch for the result.
    push_steps_at(f.script.steps,
                  {{1.0F, action::OnlineMatchWatch{}}, capture(8.0F, "win_army"), capture(35.0F, "win_march")},
                  f.now);
    return;
  }
  push_steps_at(f.script.steps, online_default_match(lobby.host, lobby.side), f.now);
}

}  // namespace pel::gates
