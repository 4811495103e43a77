#pragma once
// The script builders and what they share. Every builder writes its steps
// in a fixed order and then sorts them stably by time, so steps of equal
// time run in the order written. Times are f32 as the scripts give them;
// a time made by arithmetic is made in f32, in the order written.
#include <string>
#include <utility>
#include <vector>

#include "gates/gate_script.hpp"

namespace pel::gates {

// Collects a script's steps in the order they are written.
class StepList {
 public:
  void add(float at, GateAction action) { steps_.push_back({at, std::move(action)}); }
  void ui(float at, data::UiActionId id) { add(at, action::Ui{data::UiAction::plain(id)}); }
  void ui(float at, data::UiActionId id, std::uint8_t arg) { add(at, action::Ui{data::UiAction::with(id, arg)}); }
  void capture(float at, std::string_view name) { add(at, action::Capture{name}); }
  void event(float at, AppCommand command) { add(at, action::Event{std::move(command)}); }

  // The script, its steps sorted by time.
  GateScript finish(std::string out_dir) && {
    sort_steps(steps_);
    return GateScript{std::move(steps_), std::move(out_dir), false};
  }

 private:
  std::vector<GateStep> steps_;
};

// PEL_BUSTEST "1" and "full": a match against the computer with towers on
// fixed slots and units in a fixed rotation for about 14 minutes.
GateScript bus_test_script(std::string out_dir);
// PEL_BUSTEST "passive": a match in which the player gives no order.
GateScript passive_script(std::string out_dir);
// PEL_BUSTEST "local-host" and "local-guest": a match of two copies of the
// program over the local link, from the nearby-play lobby.
GateScript local_host_script(std::string out_dir);
GateScript local_guest_script(std::string out_dir);
// PEL_BUSTEST "online-host" and "online-guest": a match of two copies of the
// program through the game server, from the online lobby.
GateScript online_host_script(std::string out_dir);
GateScript online_guest_script(std::string out_dir);

}  // namespace pel::gates
